// Which address a request or an answer names, from one picture of the host: a laptop
// with two segments, a VPN tunnel and an idle container bridge.
#include "discovery/OwnAddress.h"
#include "interfaces.h"

#include <QTest>

namespace {

const std::vector<InterfaceAddress> Laptop = {
    Loopback(),
    Segment("10.77.0.11", "255.255.255.0", 2), // eth0
    Segment("10.78.0.11", "255.255.255.0", 3), // wlan0
    {.address = Ip("10.99.0.11"), .netmask = Ip("255.255.255.255"), .index = 4, .running = true}, // tun0
    {.address = Ip("172.17.0.1"), .netmask = Ip("255.255.0.0"), .index = 5, .broadcast = true}, // docker0, no carrier
    Segment("10.77.5.5", "255.255.255.0", 2), // a second address on eth0
};

// An empty name stands for two states, not found and not looked up yet; lookedUp tells them apart.
HostAddresses Host(std::optional<Ipv4> name, std::vector<InterfaceAddress> interfaces = Laptop, bool lookedUp = true)
{
    HostAddresses host;
    host.interfaces = std::move(interfaces);
    host.nameLookedUp = lookedUp;
    host.nameAddress = name;
    host.broadcastSource = Ip("10.99.0.11"); // the default route goes into the tunnel
    return host;
}

QStringList Legs(const HostAddresses& host)
{
    QStringList broadcasts;
    for (const auto& broadcast : RequestBroadcasts(host))
        broadcasts << QStringLiteral("%1 via %2/%3").arg(QString::fromStdString(broadcast.text),
                                                   QString::fromStdString(broadcast.via.address.toString()))
                    .arg(broadcast.via.index);
    return broadcasts;
}

} // namespace

// Lets a HostAddresses travel in a test-data column, which holds its values as QVariant. It has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(HostAddresses)

class TestOwnAddress : public QObject {
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void answers_data();
    void answers();
};

void TestOwnAddress::requests_data()
{
    QTest::addColumn<HostAddresses>("host");
    QTest::addColumn<QStringList>("broadcasts");

    const QStringList both{"10.77.0.11:ipplz via 10.77.0.11/2", "10.78.0.11:ipplz via 10.78.0.11/3"};
    QTest::newRow("name on a segment") << Host(Ip("10.77.0.11")) << both;
    QTest::newRow("name on loopback, as Debian has it") << Host(Ip("127.0.1.1")) << both;
    QTest::newRow("name on the tunnel") << Host(Ip("10.99.0.11")) << both;
    QTest::newRow("name on an old address") << Host(Ip("10.77.0.99")) << both;
    QTest::newRow("name not found") << Host(std::nullopt) << both;
    QTest::newRow("name not looked up yet") << Host(std::nullopt, Laptop, false) << both;
    QTest::newRow("name is a second address of a segment")
        << Host(Ip("10.77.5.5")) << QStringList{"10.77.5.5:ipplz via 10.77.5.5/2", "10.78.0.11:ipplz via 10.78.0.11/3"};
    QTest::newRow("one segment: one request")
        << Host(Ip("10.77.0.11"), {Laptop[0], Laptop[1], Laptop[3]}) << QStringList{"10.77.0.11:ipplz via 10.77.0.11/2"};
    QTest::newRow("only loopback and a tunnel: none") << Host(Ip("10.77.0.11"), {Laptop[0], Laptop[3]}) << QStringList();
}

void TestOwnAddress::requests()
{
    QFETCH(HostAddresses, host);
    QFETCH(QStringList, broadcasts);
    QCOMPARE(Legs(host), broadcasts);
}

void TestOwnAddress::answers_data()
{
    QTest::addColumn<HostAddresses>("host");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("leavesFrom"); // the routes' source address; empty: unknown
    QTest::addColumn<QString>("named");

    QTest::newRow("asker on one segment") << Host(Ip("127.0.1.1")) << "10.77.0.14" << "" << "10.77.0.11";
    QTest::newRow("asker on the other") << Host(Ip("127.0.1.1")) << "10.78.0.15" << "" << "10.78.0.11";
    QTest::newRow("this host itself") << Host(Ip("127.0.1.1")) << "10.78.0.11" << "" << "10.78.0.11";
    QTest::newRow("name kept on its own segment") << Host(Ip("10.77.5.5")) << "10.77.5.9" << "" << "10.77.5.5";
    QTest::newRow("name kept on its interface's other subnet") << Host(Ip("10.77.5.5")) << "10.77.0.14" << "" << "10.77.5.5";
    QTest::newRow("name on another segment is not named") << Host(Ip("10.78.0.11")) << "10.77.0.14" << "" << "10.77.0.11";
    QTest::newRow("asker over the tunnel") << Host(Ip("10.77.0.11")) << "10.99.0.11" << "" << "10.99.0.11";
    QTest::newRow("loopback asker: the address a request would name")
        << Host(Ip("10.77.0.11")) << "127.0.0.1" << "" << "10.77.0.11";
    QTest::newRow("loopback asker, name on loopback: where broadcasts leave")
        << Host(Ip("127.0.1.1")) << "127.0.0.1" << "" << "10.99.0.11";
    auto nested = Laptop;
    nested.push_back(Segment("10.0.0.2", "255.0.0.0", 6));
    QTest::newRow("the most specific subnet is the route") << Host(std::nullopt, nested) << "10.78.0.200" << "" << "10.78.0.11";
    QTest::newRow("the wider subnet for the rest") << Host(std::nullopt, nested) << "10.1.2.3" << "" << "10.0.0.2";

    // Where the routes say which address an answer leaves from, that is the one named.
    auto twoOnOneSubnet = Laptop;
    twoOnOneSubnet.push_back(Segment("10.77.0.61", "255.255.255.0", 7)); // wlan1, on eth0's subnet
    QTest::newRow("the routes' choice of two interfaces on one subnet")
        << Host(Ip("127.0.1.1"), twoOnOneSubnet) << "10.77.0.14" << "10.77.0.61" << "10.77.0.61";
    QTest::newRow("the name where the routes leave")
        << Host(Ip("10.77.0.11"), twoOnOneSubnet) << "10.77.0.14" << "10.77.0.11" << "10.77.0.11";
    QTest::newRow("the name on the routes' interface, another address")
        << Host(Ip("10.77.5.5")) << "10.77.0.14" << "10.77.0.11" << "10.77.5.5";

    // A program of this machine asks for the machine's address, whatever the routes to
    // loopback say: never empty, never loopback's while there is another.
    const auto routes = [](HostAddresses host, std::optional<Ipv4> broadcastsLeaveFrom) {
        host.broadcastSource = broadcastsLeaveFrom;
        return host;
    };
    QTest::newRow("loopback asker by the routes, name on an interface")
        << Host(Ip("10.78.0.11")) << "127.0.0.1" << "127.0.0.1" << "10.78.0.11";
    QTest::newRow("loopback asker by the routes, name on loopback")
        << Host(Ip("127.0.1.1")) << "127.0.0.1" << "127.0.0.1" << "10.99.0.11";
    QTest::newRow("loopback asker, name off this machine")
        << Host(Ip("10.9.9.9")) << "127.0.0.1" << "127.0.0.1" << "10.99.0.11";
    QTest::newRow("loopback asker, name not found") << Host(std::nullopt) << "127.0.0.1" << "127.0.0.1" << "10.99.0.11";
    QTest::newRow("loopback asker, name not looked up yet")
        << Host(std::nullopt, Laptop, false) << "127.0.0.1" << "127.0.0.1" << "10.99.0.11";
    QTest::newRow("loopback asker, name off this machine, no routes")
        << Host(Ip("10.9.9.9")) << "127.0.0.1" << "" << "10.99.0.11";
    QTest::newRow("loopback asker, no route for broadcasts: an interface that hears them")
        << routes(Host(Ip("127.0.1.1")), std::nullopt) << "127.0.0.1" << "127.0.0.1" << "10.77.0.11";
    QTest::newRow("loopback asker, broadcasts leave from an address gone")
        << routes(Host(Ip("127.0.1.1")), Ip("10.50.0.1")) << "127.0.0.1" << "127.0.0.1" << "10.77.0.11";
    QTest::newRow("loopback asker, only a tunnel besides loopback")
        << routes(Host(Ip("127.0.1.1"), {Laptop[0], Laptop[3]}), std::nullopt) << "127.0.0.1" << "127.0.0.1"
        << "10.99.0.11";
    QTest::newRow("loopback asker, only loopback")
        << routes(Host(Ip("127.0.1.1"), {Laptop[0]}), LoopbackAddress) << "127.0.0.1" << "127.0.0.1" << "127.0.0.1";
    QTest::newRow("loopback asker, no interface at all")
        << routes(Host(std::nullopt, {}), std::nullopt) << "127.0.0.1" << "" << "127.0.0.1";
    QTest::newRow("a source on no interface known yet") << Host(Ip("127.0.1.1")) << "10.77.0.14" << "10.77.0.200"
                                                        << "10.77.0.11";
}

void TestOwnAddress::answers()
{
    QFETCH(HostAddresses, host);
    QFETCH(QString, destination);
    QFETCH(QString, leavesFrom);
    QFETCH(QString, named);
    // An empty column means that the routes' choice is unknown. Text that does not parse would end
    // up the same, so a row's address has to be well formed to test what its name says.
    const std::optional<Ipv4> source = leavesFrom.isEmpty() ? std::nullopt : Ipv4::parse(leavesFrom.toStdString());
    QCOMPARE(QString::fromStdString(GetLocalAddress(host, Ip(qPrintable(destination)), source)), named);
}

QTEST_APPLESS_MAIN(TestOwnAddress)
#include "tst_ownaddress.moc"

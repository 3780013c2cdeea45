/*
 * Checks how a request's payload is split into who asks: the text before the first colon becomes
 * either an IPv4 address or a host name. Each row of the table names one outcome, and the test
 * uses the address column to tell which of the two alternatives the result must hold. The rows pin
 * a strict reading, where whatever is not four plain decimal octets, localhost aside, stays a
 * name.
 */
#include "discovery/Requester.h"

#include <QTest>

class TestRequester : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestRequester::parse_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("address"); // empty when a host name is expected
    QTest::addColumn<QByteArray>("hostName");

    QTest::newRow("host name") << QByteArray("a:ipplz") << "" << QByteArray("a");
    QTest::newRow("address with extra field") << QByteArray("10.0.0.5:ipplz:extra") << "10.0.0.5" << QByteArray();
    QTest::newRow("empty address is a host name") << QByteArray(":ipplz") << "" << QByteArray("");
    QTest::newRow("no colon: the whole text") << QByteArray("hello ipplz") << "" << QByteArray("hello ipplz");
    QTest::newRow("localhost in any case") << QByteArray("LoCaLhOsT:ipplz") << "127.0.0.1" << QByteArray();
    QTest::newRow("localhost prefix is a name") << QByteArray("localhostx:ipplz") << "" << QByteArray("localhostx");
    // A C-style parser would read 020 as octal 16; here it must give 20.
    QTest::newRow("leading zero is decimal") << QByteArray("192.168.1.020:ipplz") << "192.168.1.20" << QByteArray();
    QTest::newRow("hex is a name") << QByteArray("0x0a.0.0.1:ipplz") << "" << QByteArray("0x0a.0.0.1");
    QTest::newRow("short form is a name") << QByteArray("10.1:ipplz") << "" << QByteArray("10.1");
    QTest::newRow("octet above 255 is a name") << QByteArray("999.1.1.1:ipplz") << "" << QByteArray("999.1.1.1");
    // Its value would be 10, yet four digits are too many, while the three of 020 above are
    // accepted.
    QTest::newRow("four-digit octet is a name") << QByteArray("0010.0.0.1:ipplz") << "" << QByteArray("0010.0.0.1");
    QTest::newRow("trailing dot is a name") << QByteArray("10.0.0.1.:ipplz") << "" << QByteArray("10.0.0.1.");
    QTest::newRow("sign is a name") << QByteArray("+10.0.0.1:ipplz") << "" << QByteArray("+10.0.0.1");
    QTest::newRow("limited broadcast") << QByteArray("255.255.255.255:ipplz") << "255.255.255.255" << QByteArray();
}

void TestRequester::parse()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, address);
    QFETCH(QByteArray, hostName);

    const Requester r = ParseRequester(std::string_view(payload.constData(), std::size_t(payload.size())));
    // An empty address column means a name is expected, even an empty one as for ":ipplz", so the
    // alternative is checked before its text.
    if (address.isEmpty()) {
        QVERIFY(std::holds_alternative<std::string>(r));
        QCOMPARE(QByteArray::fromStdString(std::get<std::string>(r)), hostName);
    } else {
        QVERIFY(std::holds_alternative<Ipv4>(r));
        QCOMPARE(QString::fromStdString(std::get<Ipv4>(r).toString()), address);
    }
}

QTEST_APPLESS_MAIN(TestRequester)
#include "tst_requester.moc"

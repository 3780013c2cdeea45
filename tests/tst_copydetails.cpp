// What a terminal and the window tell of a found copy besides its answer: its maker from
// the IEEE registry, its link-layer address from the neighbour table, its name from the
// resolver (several at once, none holding up the rest), and when it came and went.
#include "found/CopyDetails.h"
#include "found/MakerRegistry.h"
#include "found/ReverseNames.h"
#include "found/WatchedCopies.h"
#include "net/NeighbourTable.h"
#include "addresses.h"

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// A registry kept with the sources, so the makers expected below do not depend on what the machine
// has installed.
const char* const Fixture = QUORVEL_SOURCE_DIR "/tests/fixtures/ieee-data";

// A resolver whose look-ups wait at a gate the test opens; counts who is inside.
class GatedResolver {
public:
    ReverseNames::Resolve resolve(std::function<ReverseLookup(Ipv4)> answer)
    {
        return [this, answer = std::move(answer)](Ipv4 address) {
            std::unique_lock lock(mutex_);
            most_ = std::max(most_, ++inside_);
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
            --inside_;
            return answer(address);
        };
    }
    // Waits until `count` look-ups are inside at once; false if they never are.
    bool inside(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return inside_ >= count; });
    }
    int most() const
    {
        std::lock_guard lock(mutex_);
        return most_;
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    int most_ = 0;
    // Nothing sets this back: a gate once opened stays open.
    bool open_ = false;
};

ReverseLookup Named(std::string name) { return {ReverseLookup::Outcome::Named, std::move(name)}; }

// What ReverseNames knows of `addresses` by a minute from now.
std::map<Ipv4, std::string> NamesOf(const ReverseNames& names, const std::vector<Ipv4>& addresses)
{
    return names.namesBy(addresses, ReverseNames::Clock::now() + 60s);
}

FoundCopy Copy(const char* address)
{
    FoundCopy copy;
    copy.address = Ip(address);
    copy.named = address;
    return copy;
}

} // namespace

class TestCopyDetails : public QObject {
    Q_OBJECT
private slots:
    void makers_data();
    void makers();
    void neighbours_data();
    void neighbours();
    void detailsGoToTheirCopies();
    void namesAreCutAndUnknownOnesLeftOut();
    void namesAreCutAtACharacter_data();
    void namesAreCutAtACharacter();
    void namesAreLookedUpAtOnce();
    void aHungLookUpHoldsUpNothing();
    void aFloodOfSourcesCostsBoundedThreads();
    void watchedRounds_data();
    void watchedRounds();
};

void TestCopyDetails::makers_data()
{
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("maker"); // empty: none

    QTest::newRow("a large block, quoted with a comma") << "00:00:0c:01:02:03" << Fixture << "Cisco Systems, Inc";
    QTest::newRow("upper case, dashes") << "00-00-0C-01-02-03" << Fixture << "Cisco Systems, Inc";
    // Registry blocks nest by prefix length: 24 bits, 28 or 36. The longest that fits must win, so
    // 70b3d5a beats 70b3d5 here.
    QTest::newRow("a medium block inside a large one") << "70:b3:d5:a0:00:01" << Fixture << "A \"Quoted\" Maker";
    QTest::newRow("a small block inside both") << "70:b3:d5:ab:10:00" << Fixture << "Smallest Block Ltd";
    // The small block is 70b3d5ab1 and this address starts 70b3d5ab2, so it falls back to the
    // 28-bit block 70b3d5a.
    QTest::newRow("beside the small block") << "70:b3:d5:ab:20:00" << Fixture << "A \"Quoted\" Maker";
    QTest::newRow("only the large block") << "70:b3:d5:10:00:00" << Fixture << "IEEE Registration Authority";
    QTest::newRow("not in the registry") << "00:11:22:33:44:55" << Fixture << "";
    // 0x0a has the 0x02 bit set, which marks an address not given out by the registry; a listed
    // prefix must then be ignored.
    QTest::newRow("locally administered, though listed") << "0a:1b:2c:00:00:01" << Fixture << "";
    // A missing directory means no maker, not an error.
    QTest::newRow("no registry installed") << "00:00:0c:01:02:03" << "/nonexistent/ieee-data" << "";
}

void TestCopyDetails::makers()
{
    QFETCH(QString, mac);
    QFETCH(QString, directory);
    QFETCH(QString, maker);
    const auto address = MacAddress::parse(mac.toStdString());
    QVERIFY(address);
    const auto makers = MakersOf({*address}, directory.toStdString());
    const auto found = makers.find(*address);
    // An address without a maker is absent from the map; it is turned into an empty string to
    // compare with the table.
    QCOMPARE(found == makers.end() ? QString() : QString::fromStdString(found->second), maker);
}

void TestCopyDetails::neighbours_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("mac"); // empty: not taken

    QTest::newRow("complete") << QByteArray("10.9.0.2  0x1  0x2  02:fc:00:00:00:05  *  eth0") << "02:fc:00:00:00:05";
    // Flags are bits: 0x2 is complete and 0x4 published, so 0x6 must pass too. A test for equality
    // with 0x2 would lose this row.
    QTest::newRow("complete and published") << QByteArray("10.9.0.2  0x1  0x6  00:00:0c:00:00:05  *  eth0") << "00:00:0c:00:00:05";
    QTest::newRow("not resolved yet") << QByteArray("10.9.0.2  0x1  0x0  00:00:00:00:00:00  *  eth0") << "";
    // The lowest bit of the first byte, 0x01, marks a group address, which cannot belong to one
    // copy.
    QTest::newRow("a group address") << QByteArray("10.9.0.2  0x1  0x2  01:00:5e:00:00:01  *  eth0") << "";
    QTest::newRow("no address") << QByteArray("10.9.0.2  0x1  0x2") << "";
    QTest::newRow("not an address") << QByteArray("10.9.0  0x1  0x2  02:fc:00:00:00:05  *  eth0") << "";
    QTest::newRow("flags not a number") << QByteArray("10.9.0.2  0x1  zz  02:fc:00:00:00:05  *  eth0") << "";
}

void TestCopyDetails::neighbours()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, mac);
    // The heading comes first as in the kernel's file, so the size checked below also shows that
    // it is not taken for an entry.
    const QByteArray text = "IP address       HW type     Flags       HW address            Mask     Device\n" + line + "\n";
    const NeighbourTable table = ParseProcNetArp(text.toStdString());
    // A failed comparison returns from the test, so at() below is reached only when there is an
    // entry.
    QCOMPARE(table.size(), mac.isEmpty() ? 0u : 1u);
    if (!mac.isEmpty())
        QCOMPARE(QString::fromStdString(table.at(Ip("10.9.0.2")).toString()), mac);
}

void TestCopyDetails::detailsGoToTheirCopies()
{
    // A copy on this segment, one behind a router (no neighbour entry of its own), and
    // one with a random address (no maker).
    std::vector<FoundCopy> copies{Copy("10.9.0.2"), Copy("10.8.0.7"), Copy("10.9.0.3")};
    const NeighbourTable neighbours{{Ip("10.9.0.2"), *MacAddress::parse("00:00:0c:00:00:05")},
                                    {Ip("10.9.0.3"), *MacAddress::parse("32:aa:bb:cc:dd:ee")},
                                    {Ip("10.9.0.1"), *MacAddress::parse("00:00:0c:00:00:01")}};
    KnownMakers makers(Fixture);
    AddDetails(copies, {{Ip("10.8.0.7"), "far.example"}}, neighbours, makers);
    QCOMPARE(copies[0].name, std::string());
    QCOMPARE(copies[0].mac->toString(), std::string("00:00:0c:00:00:05"));
    QCOMPARE(copies[0].maker, std::string("Cisco Systems, Inc"));
    QCOMPARE(copies[1].name, std::string("far.example"));
    QVERIFY(!copies[1].mac);
    QCOMPARE(copies[1].maker, std::string());
    QCOMPARE(copies[2].mac->toString(), std::string("32:aa:bb:cc:dd:ee"));
    QCOMPARE(copies[2].maker, std::string("locally administered"));
}

void TestCopyDetails::namesAreCutAndUnknownOnesLeftOut()
{
    ReverseNames names([](Ipv4 address) -> ReverseLookup {
        switch (address.value & 0xFF) {
        case 1: return Named("one.lan");
        case 2: return Named(std::string(1000, 'x'));
        case 3: return Named(""); // an empty name is none
        case 4: return {ReverseLookup::Outcome::NoSuchName};
        default: return {ReverseLookup::Outcome::Failed};
        }
    });
    std::vector<Ipv4> asked;
    for (const char* address : {"10.9.0.1", "10.9.0.2", "10.9.0.3", "10.9.0.4", "10.9.0.5", "10.9.0.1"}) {
        names.ask(Ip(address));
        asked.push_back(Ip(address));
    }
    const auto found = NamesOf(names, asked);
    QCOMPARE(found.size(), 2u);
    QCOMPARE(found.at(Ip("10.9.0.1")), std::string("one.lan"));
    QCOMPARE(found.at(Ip("10.9.0.2")), std::string(ReverseNames::Limits{}.longestName, 'x'));
    // Only what was asked for is told.
    QCOMPARE(NamesOf(names, {Ip("10.9.0.2")}).size(), 1u);
}

void TestCopyDetails::namesAreCutAtACharacter_data()
{
    // A name as long as a hosts file allows, and the start of it that is kept.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("kept");
    const QByteArray e = "\xc3\xa9"; // é, two bytes
    const QByteArray emoji = "\xf0\x9f\x98\x80"; // four bytes
    QTest::newRow("254 bytes of x") << QByteArray(254, 'x') << QByteArray(253, 'x');
    QTest::newRow("400 bytes of é, the cut inside one") << e.repeated(200) << e.repeated(126);
    QTest::newRow("x then é, the cut after one") << QByteArray(251, 'x') + e.repeated(10) << QByteArray(251, 'x') + e;
    QTest::newRow("280 bytes of emoji") << emoji.repeated(70) << emoji.repeated(63);
    QTest::newRow("emoji, the cut after its first byte") << QByteArray(252, 'x') + emoji << QByteArray(252, 'x');
    QTest::newRow("emoji, the cut before its last byte") << QByteArray(250, 'x') + emoji << QByteArray(250, 'x');
    QTest::newRow("2,000 bytes of é") << e.repeated(1000) << e.repeated(126);
    QTest::newRow("continuation bytes that are no UTF-8") << QByteArray(300, '\x80') << QByteArray(253, '\x80');
    QTest::newRow("exactly 253 bytes ending in é") << QByteArray(251, 'x') + e << QByteArray(251, 'x') + e;
}

void TestCopyDetails::namesAreCutAtACharacter()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, kept);
    ReverseNames names([&](Ipv4) { return Named(name.toStdString()); });
    names.ask(Ip("10.9.0.1"));
    const auto found = NamesOf(names, {Ip("10.9.0.1")});
    QCOMPARE(found.size(), 1u);
    QCOMPARE(QByteArray::fromStdString(found.at(Ip("10.9.0.1"))), kept);
}

void TestCopyDetails::namesAreLookedUpAtOnce()
{
    // Each look-up waits until all ten are inside: they can only end if none waits for
    // another.
    GatedResolver resolver;
    ReverseNames names(resolver.resolve([](Ipv4 address) { return Named(address.toString() + ".lan"); }));
    std::vector<Ipv4> asked;
    for (std::uint32_t i = 1; i <= 10; ++i) {
        asked.push_back(Ipv4{0x0A090000u + i});
        names.ask(asked.back());
    }
    QVERIFY2(resolver.inside(10), "the look-ups did not run at once");
    resolver.open();
    QCOMPARE(NamesOf(names, asked).size(), 10u);
}

void TestCopyDetails::aHungLookUpHoldsUpNothing()
{
    // One name never comes; the other does. Asking for the names by a deadline gives the
    // one that came, and the owner goes without waiting for the hung one.
    auto gate = std::make_shared<GatedResolver>();
    {
        ReverseNames names([gate, hung = gate->resolve([](Ipv4) { return ReverseLookup{}; })](Ipv4 address) {
            if (address == Ip("10.9.0.66"))
                return hung(address);
            return Named("quick.lan");
        });
        names.ask(Ip("10.9.0.66"));
        QVERIFY(gate->inside(1));
        names.ask(Ip("10.9.0.2"));
        const auto found = names.namesBy({Ip("10.9.0.66"), Ip("10.9.0.2")}, ReverseNames::Clock::now() + 200ms);
        QCOMPARE(found.size(), 1u);
        QCOMPARE(found.at(Ip("10.9.0.2")), std::string("quick.lan"));
    }
    // Gone with the thread still stuck; it ends once the resolver lets it.
    gate->open();
}

void TestCopyDetails::aFloodOfSourcesCostsBoundedThreads()
{
    // Far more sources than may be asked about at once, and a resolver that holds each
    // look-up: no more are inside it at once than the limit, however many wait.
    ReverseNames::Limits limits;
    limits.burst = limits.perSecond = 1e6; // the rate is another test's
    GatedResolver resolver;
    ReverseNames names(resolver.resolve([](Ipv4) { return Named("n"); }), limits);
    std::vector<Ipv4> asked;
    for (std::uint32_t i = 0; i < 4 * limits.known; ++i) {
        asked.push_back(Ipv4{0x0A000000u + i});
        names.ask(asked.back());
    }
    QVERIFY(resolver.inside(int(limits.inFlight)));
    resolver.open();
    // Those queued, and those that had started as the asking went on; the rest were let go.
    const std::size_t named = NamesOf(names, asked).size();
    QVERIFY2(named >= limits.queued && named <= limits.inFlight + limits.queued, qPrintable(QString::number(named)));
    QCOMPARE(resolver.most(), int(limits.inFlight));
}

void TestCopyDetails::watchedRounds_data()
{
    // Rounds of answers (addresses, space-separated; "" for none) and the changes each
    // round prints ("+a" appeared, "-a" gone).
    QTest::addColumn<QStringList>("rounds");
    QTest::addColumn<QStringList>("changes");

    QTest::newRow("appears once") << QStringList{"10.0.0.2", "10.0.0.2", "10.0.0.2"} << QStringList{"+10.0.0.2", "", ""};
    QTest::newRow("one round missed is no departure") << QStringList{"10.0.0.2", "", "10.0.0.2"} << QStringList{"+10.0.0.2", "", ""};
    // The first miss is silent, the second reports the departure, and the third must not report it
    // again.
    QTest::newRow("two rounds missed is") << QStringList{"10.0.0.2", "", "", ""} << QStringList{"+10.0.0.2", "", "-10.0.0.2", ""};
    QTest::newRow("back after leaving") << QStringList{"10.0.0.2", "", "", "10.0.0.2"}
                                        << QStringList{"+10.0.0.2", "", "-10.0.0.2", "+10.0.0.2"};
    // Two misses in all, but an answer between them starts the count afresh.
    QTest::newRow("missing rounds count only when running") << QStringList{"10.0.0.2", "", "10.0.0.2", ""}
                                                            << QStringList{"+10.0.0.2", "", "", ""};
    // .9 stays before .2, so the order is not sorted. In the second round .9 has missed only once
    // and .2 is known, which leaves .5 as the one change.
    QTest::newRow("in the order heard") << QStringList{"10.0.0.9 10.0.0.2", "10.0.0.2 10.0.0.5"}
                                        << QStringList{"+10.0.0.9 +10.0.0.2", "+10.0.0.5"};
}

void TestCopyDetails::watchedRounds()
{
    QFETCH(QStringList, rounds);
    QFETCH(QStringList, changes);
    // One object for all rounds of a row, since it carries the known copies and their misses from
    // round to round.
    WatchedCopies watched;
    for (qsizetype i = 0; i < rounds.size(); ++i) {
        std::vector<FoundCopy> answered;
        // Splitting "" would otherwise give one empty part, which Ip() cannot parse.
        for (const QString& address : rounds[i].split(QLatin1Char(' '), Qt::SkipEmptyParts))
            answered.push_back(Copy(qPrintable(address)));
        QStringList seen;
        // A round without answers is passed on as well; that is how a miss gets counted.
        for (const WatchedCopies::Change& change : watched.round(answered))
            seen << (change.kind == WatchedCopies::Change::Kind::Appeared ? "+" : "-") +
                        QString::fromStdString(change.copy.address.toString());
        // Compared after every round, so a change reported a round early or late fails even if the
        // total is right.
        QCOMPARE(seen.join(QLatin1Char(' ')), changes[i]);
    }
}

QTEST_APPLESS_MAIN(TestCopyDetails)
#include "tst_copydetails.moc"

#include "discovery/AnswerPolicy.h"
#include "addresses.h"

#include <QTest>

#include <vector>

using namespace std::chrono_literals;
using Clock = AnswerPolicy::Clock;

namespace {

InterfaceAddress If(const char* address, const char* netmask, bool loopback = false)
{
    return {Ip(address), Ip(netmask), loopback};
}

// lo, a /24 LAN, a second /16 LAN, a /31 link and a /32 address.
const std::vector<InterfaceAddress> Interfaces = {
    If("127.0.0.1", "255.0.0.0", true),
    If("192.168.1.20", "255.255.255.0"),
    If("10.5.0.1", "255.255.0.0"),
    If("172.16.0.0", "255.255.255.254"),
    If("198.51.100.7", "255.255.255.255"),
};

} // namespace

// The expected column keeps its verdicts as QVariant, which needs the type declared.
Q_DECLARE_METATYPE(AnswerVerdict)

class TestPolicy : public QObject {
    Q_OBJECT
private slots:
    void verdict_data();
    void verdict();
    void burstThenDenyThenRefill();
    void overallLimit();
    void manyDestinationsKeepTheTableBounded();
    void lookupsPerSourceThenOverall();
    void foundAddressesAreCheckedLikeNamedOnes();
};

void TestPolicy::verdict_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<AnswerVerdict>("expected");

    const auto ok = AnswerVerdict::Allowed;
    const auto forbidden = AnswerVerdict::DestinationForbidden;
    const auto offLink = AnswerVerdict::SourceOffLink;
    QTest::newRow("same subnet") << "192.168.1.30" << "192.168.1.30" << ok;
    QTest::newRow("other interface's subnet") << "192.168.1.30" << "10.5.200.9" << ok;
    QTest::newRow("own address") << "192.168.1.20" << "192.168.1.20" << ok;
    QTest::newRow("off-link destination") << "192.168.1.30" << "8.8.8.8" << forbidden;
    QTest::newRow("off-link source") << "203.0.113.5" << "192.168.1.30" << offLink;
    QTest::newRow("off-link source naming loopback") << "203.0.113.5" << "127.0.0.1" << offLink;
    QTest::newRow("loopback from lo") << "127.0.0.1" << "127.0.0.1" << ok;
    QTest::newRow("LAN host naming loopback") << "192.168.1.30" << "127.0.0.1" << ok;
    QTest::newRow("this network") << "192.168.1.30" << "0.0.0.0" << forbidden;
    QTest::newRow("this network, nonzero") << "192.168.1.30" << "0.1.2.3" << forbidden;
    QTest::newRow("multicast") << "192.168.1.30" << "224.0.0.251" << forbidden;
    QTest::newRow("reserved") << "192.168.1.30" << "240.0.0.1" << forbidden;
    QTest::newRow("limited broadcast") << "192.168.1.30" << "255.255.255.255" << forbidden;
    QTest::newRow("subnet broadcast") << "192.168.1.30" << "192.168.1.255" << forbidden;
    QTest::newRow("other subnet's broadcast") << "192.168.1.30" << "10.5.255.255" << forbidden;
    QTest::newRow("/31 lower end is a host") << "172.16.0.1" << "172.16.0.0" << ok;
    QTest::newRow("/31 upper end is a host") << "172.16.0.0" << "172.16.0.1" << ok;
    QTest::newRow("/31 neighbour outside") << "172.16.0.1" << "172.16.0.2" << forbidden;
    QTest::newRow("/32 own address") << "198.51.100.7" << "198.51.100.7" << ok;
    QTest::newRow("/32 neighbour is off-link") << "198.51.100.8" << "192.168.1.30" << offLink;
}

void TestPolicy::verdict()
{
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(AnswerVerdict, expected);
    AnswerPolicy policy;
    QCOMPARE(policy.check(Ip(qPrintable(source)), Ip(qPrintable(destination)), Interfaces, Clock::now()), expected);
}

void TestPolicy::burstThenDenyThenRefill()
{
    AnswerPolicy policy;
    const Ipv4 peer = Ip("192.168.1.30");
    const Clock::time_point start{1h};
    for (int i = 0; i < 10; ++i)
        QCOMPARE(policy.check(peer, peer, Interfaces, start), AnswerVerdict::Allowed);
    // Ten answers go out at once and the eleventh is refused. One comes back every 100 ms, so 99
    // ms are too short. Refusals cost nothing, or the one at 99 ms would put off the answer at 100
    // ms.
    QCOMPARE(policy.check(peer, peer, Interfaces, start), AnswerVerdict::RateLimited);
    QCOMPARE(policy.check(peer, peer, Interfaces, start + 99ms), AnswerVerdict::RateLimited);
    QCOMPARE(policy.check(peer, peer, Interfaces, start + 100ms), AnswerVerdict::Allowed);
    QCOMPARE(policy.check(peer, peer, Interfaces, start + 100ms), AnswerVerdict::RateLimited);
    // Another destination has a bucket of its own.
    QCOMPARE(policy.check(peer, Ip("192.168.1.31"), Interfaces, start + 100ms), AnswerVerdict::Allowed);
    // A long quiet spell refills only up to the burst.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(policy.check(peer, peer, Interfaces, start + 1h), AnswerVerdict::Allowed);
    // An hour at ten a second would add up to 36,000 answers; the bucket stops at ten, so the
    // eleventh is refused again.
    QCOMPARE(policy.check(peer, peer, Interfaces, start + 1h), AnswerVerdict::RateLimited);
}

void TestPolicy::overallLimit()
{
    AnswerPolicy policy;
    const Ipv4 peer = Ip("10.5.0.9");
    const Clock::time_point start{1h};
    int allowed = 0;
    for (std::uint32_t i = 0; i < 2000; ++i)
        allowed += policy.check(peer, Ipv4{Ip("10.5.1.0").value + i}, Interfaces, start) == AnswerVerdict::Allowed;
    QCOMPARE(allowed, 1000);
    // This destination is new, so its own bucket is full, and one millisecond is enough for the
    // shared limit to allow another answer.
    QCOMPARE(policy.check(peer, Ip("10.5.200.1"), Interfaces, start + 1ms), AnswerVerdict::Allowed);
}

void TestPolicy::manyDestinationsKeepTheTableBounded()
{
    AnswerPolicy policy;
    const Ipv4 peer = Ip("10.5.0.9");
    Clock::time_point now{1h};
    for (std::uint32_t i = 0; i < 100000; ++i) {
        now += 100us; // 10,000 requests a second, each naming a new destination
        policy.check(peer, Ipv4{Ip("10.5.0.0").value + 1 + i % 65533}, Interfaces, now);
        QVERIFY2(policy.trackedDestinations() <= AnswerPolicy::Limits{}.answers.trackedKeys,
                 qPrintable(QString::number(policy.trackedDestinations())));
    }
}

void TestPolicy::lookupsPerSourceThenOverall()
{
    AnswerPolicy policy;
    const auto start = Clock::now();
    const Ipv4 first = Ip("192.168.1.40");
    for (int i = 0; i < 3; ++i)
        QCOMPARE(policy.checkLookup(first, start), AnswerVerdict::Allowed);
    // A source gets three look-ups at once, then one every two seconds: still refused after 1999
    // ms, allowed after 2 s.
    QCOMPARE(policy.checkLookup(first, start), AnswerVerdict::LookupLimited);
    QCOMPARE(policy.checkLookup(first, start + 1999ms), AnswerVerdict::LookupLimited);
    QCOMPARE(policy.checkLookup(first, start + 2s), AnswerVerdict::Allowed);
    // Each source has its own share, whatever others asked.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(policy.checkLookup(Ipv4{Ip("192.168.1.100").value + std::uint32_t(i)}, start + 2s), AnswerVerdict::Allowed);
    // The rate all look-ups share, dealt out by the worker: ten at once, then two a second.
    int turns = 0;
    for (int i = 0; i < 20; ++i)
        turns += policy.takeLookupTurn(start);
    // Twenty tries at one instant give ten turns, although checkLookup has let 24 look-ups through
    // by now: it does not draw on the shared rate.
    QCOMPARE(turns, 10);
    // At two a second, 490 ms earn 0.98 of a turn, which is not enough.
    QVERIFY(!policy.takeLookupTurn(start + 490ms));
    const auto next = policy.nextLookupTurn(start + 490ms);
    // The turn is due at 500 ms, and the bound leaves one more for rounding. The time has to lie
    // ahead of the one asked about, or a caller waiting until then would not wait at all.
    QVERIFY(next > start + 490ms && next <= start + 501ms);
    QVERIFY(policy.takeLookupTurn(start + 501ms));
}

void TestPolicy::foundAddressesAreCheckedLikeNamedOnes()
{
    AnswerPolicy policy;
    const auto now = Clock::now();
    QCOMPARE(policy.checkSource(Ip("192.168.1.40"), Interfaces), AnswerVerdict::Allowed);
    QCOMPARE(policy.checkSource(Ip("203.0.113.5"), Interfaces), AnswerVerdict::SourceOffLink);
    // The address is judged here without its asker, and the verdicts match those check() gives for
    // the same destinations in verdict_data.
    QCOMPARE(policy.checkFound(Ip("192.168.1.30"), Interfaces, now), AnswerVerdict::Allowed);
    QCOMPARE(policy.checkFound(Ip("192.168.1.255"), Interfaces, now), AnswerVerdict::DestinationForbidden);
    QCOMPARE(policy.checkFound(Ip("8.8.8.8"), Interfaces, now), AnswerVerdict::DestinationForbidden);
}

QTEST_APPLESS_MAIN(TestPolicy)
#include "tst_policy.moc"

// What host-name look-ups found is kept a minute, what they did not find ten seconds,
// in a table of bounded size where names differ only in case.
#include "discovery/LookupCache.h"

#include <QTest>

using namespace std::chrono_literals;
using Clock = LookupCache::Clock;

namespace {
const Ipv4 Found = Ipv4::fromOctets(192, 168, 1, 30);
}

class TestLookupCache : public QObject {
    Q_OBJECT
private slots:
    // The rows sit on either side of each limit: an entry is gone once its age reaches the limit,
    // so 59 s still finds it and 60 s does not.
    void keeps_data();
    void keeps();
    void fullTableTakesNewNames();
};

void TestLookupCache::keeps_data()
{
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<bool>("known");
    QTest::newRow("found, just now") << true << "peer" << 0 << true;
    QTest::newRow("found, 59 s later") << true << "peer" << 59 << true;
    QTest::newRow("found, 60 s later") << true << "peer" << 60 << false;
    QTest::newRow("not found, 9 s later") << false << "peer" << 9 << true;
    QTest::newRow("not found, 10 s later") << false << "peer" << 10 << false;
    QTest::newRow("other case") << true << "PEER" << 1 << true;
    QTest::newRow("other name") << true << "peer2" << 1 << false;
}

void TestLookupCache::keeps()
{
    QFETCH(bool, found);
    QFETCH(QString, asked);
    QFETCH(int, secondsLater);
    QFETCH(bool, known);
    LookupCache cache;
    const auto stored = Clock::now();
    // Stored with a capital so that "peer" and "PEER" both differ from it in case.
    cache.store("Peer", found ? std::optional(Found) : std::nullopt, stored);
    // The time is passed in, so no row has to wait. An empty result means nothing is known of the
    // name; a result with an empty address means the name is known not to have been found.
    const auto result = cache.find(asked.toStdString(), stored + std::chrono::seconds(secondsLater));
    QCOMPARE(result.has_value(), known);
    if (known)
        QCOMPARE(result->address, found ? std::optional(Found) : std::nullopt);
}

void TestLookupCache::fullTableTakesNewNames()
{
    LookupCache cache({.keepFound = 60s, .keepNotFound = 10s, .capacity = 3});
    const auto now = Clock::now();
    for (const char* name : {"a", "b", "c"})
        cache.store(name, Found, now);
    // The table is full and its three entries are a second old, all still live, so one must go to
    // let "d" in.
    cache.store("d", Found, now + 1s);
    QCOMPARE(cache.size(), std::size_t(3));
    QVERIFY(cache.find("d", now + 1s));
    // Expired entries make room before live ones go.
    cache.store("e", std::nullopt, now + 61s);
    // At 61 s "a", "b" and "c" are 61 s old and "d" is exactly 60, so all four have expired and
    // only "e" is left.
    QCOMPARE(cache.size(), std::size_t(1));
    QVERIFY(cache.find("e", now + 61s));
}

QTEST_APPLESS_MAIN(TestLookupCache)
#include "tst_lookupcache.moc"

// Which reverse look-ups start, and when: what was found is kept for its time, a
// failure is asked again after a back-off that doubles, new look-ups start at a bounded
// rate and a bounded number at once, copies that answered here go ahead of a flood,
// and no flood of sources makes the cache hold more than its limit.
#include "found/ReverseNameCache.h"

#include <QTest>

namespace {

using namespace std::chrono_literals;
using Clock = ReverseNameCache::Clock;
using Outcome = ReverseLookup::Outcome;

// Durations in a table's cells.
using Ms = qint64;
template <class Duration>
Ms ToMs(Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

Ipv4 Source(std::uint32_t i) { return Ipv4{0x0A500000u + i}; }

// Starts every look-up that may start at `now` and answers each at once with `answer`;
// returns how many started.
int AnswerAll(ReverseNameCache& cache, Clock::time_point now, const ReverseLookup& answer)
{
    int started = 0;
    while (const std::optional<Ipv4> address = cache.start(now)) {
        cache.answered(*address, answer, now);
        ++started;
    }
    return started;
}

const ReverseLookup Name{Outcome::Named, "copy.lan"};
const ReverseLookup NoName{Outcome::NoSuchName};
const ReverseLookup Failure{Outcome::Failed};

} // namespace

Q_DECLARE_METATYPE(ReverseLookup)

class TestReverseNameCache : public QObject {
    Q_OBJECT
private slots:
    void askedAgainOnlyOnceWhatWasFoundAges_data();
    void askedAgainOnlyOnceWhatWasFoundAges();
    void aFloodIsRationed_data();
    void aFloodIsRationed();
    void boundedAtOnce();
    void copiesThatAnsweredHereGoFirst();
    void anOldNameStaysWhileItIsAskedAgain();
};

void TestReverseNameCache::askedAgainOnlyOnceWhatWasFoundAges_data()
{
    // The answers of look-ups one after another, and when after the last the address
    // is wanted again: whether a look-up starts then.
    QTest::addColumn<QList<ReverseLookup>>("answers");
    QTest::addColumn<Ms>("after");
    QTest::addColumn<bool>("asked");
    const ReverseNameCache::Limits limits;
    QTest::newRow("a name, within its time") << QList{Name} << ToMs(limits.keepName - 1s) << false;
    QTest::newRow("a name, once its time is over") << QList{Name} << ToMs(limits.keepName) << true;
    QTest::newRow("no such name, longer than a failure") << QList{NoName} << ToMs(limits.longestRetry) << false;
    QTest::newRow("no such name, once its time is over") << QList{NoName} << ToMs(limits.keepNoName) << true;
    QTest::newRow("a failure, within its back-off") << QList{Failure} << ToMs(limits.firstRetry - 1ms) << false;
    QTest::newRow("a failure, after its back-off") << QList{Failure} << ToMs(limits.firstRetry) << true;
    QTest::newRow("a second failure waits twice as long") << QList{Failure, Failure} << ToMs(2 * limits.firstRetry - 1ms)
                                                          << false;
    QTest::newRow("a second failure, after its back-off") << QList{Failure, Failure} << ToMs(2 * limits.firstRetry) << true;
    QTest::newRow("many failures wait at most the longest")
        << QList{Failure, Failure, Failure, Failure, Failure, Failure, Failure, Failure, Failure, Failure}
        << ToMs(limits.longestRetry) << true;
    QTest::newRow("a name after a failure starts the back-off over")
        << QList{Failure, Failure, Name, Failure} << ToMs(limits.firstRetry) << true;
}

void TestReverseNameCache::askedAgainOnlyOnceWhatWasFoundAges()
{
    QFETCH(QList<ReverseLookup>, answers);
    QFETCH(Ms, after);
    QFETCH(bool, asked);
    ReverseNameCache cache;
    Clock::time_point now{};
    for (const ReverseLookup& answer : answers) {
        now += 1h; // past any back-off and lifetime
        cache.want(Source(1), false, now);
        QCOMPARE(AnswerAll(cache, now, answer), 1);
        // Wanted again at once, as a list asks four times a second: no look-up.
        cache.want(Source(1), false, now);
        QCOMPARE(AnswerAll(cache, now, answer), 0);
    }
    const Clock::time_point then = now + std::chrono::milliseconds(after);
    cache.want(Source(1), false, then);
    QCOMPARE(AnswerAll(cache, then, Name) == 1, asked);
}

void TestReverseNameCache::aFloodIsRationed_data()
{
    // Sources, each new, wanted every `spacing` for `seconds`; the look-ups a burst and
    // then the steady rate allow, whatever the number of sources.
    QTest::addColumn<qint64>("spacingUs");
    QTest::addColumn<int>("seconds");
    QTest::newRow("5,000 a second for 10 s") << qint64(200) << 10;
    QTest::newRow("100 a second for 60 s") << qint64(10000) << 60;
    QTest::newRow("a thousand at once") << qint64(0) << 0;
}

void TestReverseNameCache::aFloodIsRationed()
{
    QFETCH(qint64, spacingUs);
    QFETCH(int, seconds);
    const std::chrono::microseconds spacing(spacingUs);
    const ReverseNameCache::Limits limits;
    ReverseNameCache cache;
    const Clock::time_point start = Clock::time_point{} + 1h;
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    const int sources = spacingUs == 0 ? 1000 : int((end - start) / spacing);
    int started = 0;
    for (int i = 0; i < sources; ++i) {
        const Clock::time_point now = start + i * spacing;
        cache.want(Source(std::uint32_t(i)), false, now);
        started += AnswerAll(cache, now, Failure);
    }
    started += AnswerAll(cache, end, Failure);
    const int allowed = int(limits.burst + limits.perSecond * seconds);
    QVERIFY2(started <= allowed && started >= allowed - 1,
             qPrintable(QStringLiteral("%1 look-ups for %2 sources, %3 allowed").arg(started).arg(sources).arg(allowed)));
    QVERIFY(cache.known() <= limits.known);
    QVERIFY(cache.queued() <= limits.queued);
}

void TestReverseNameCache::boundedAtOnce()
{
    // A hung name server answers nothing: no more are under way than the limit, and
    // the next starts only as one returns.
    const ReverseNameCache::Limits limits;
    ReverseNameCache cache;
    const Clock::time_point now = Clock::time_point{} + 1h;
    for (std::uint32_t i = 0; i < 200; ++i)
        cache.want(Source(i), false, now);
    std::vector<Ipv4> underWay;
    while (const auto address = cache.start(now))
        underWay.push_back(*address);
    QCOMPARE(underWay.size(), limits.inFlight);
    QCOMPARE(cache.nextStart(now), Clock::time_point::max());
    cache.answered(underWay.front(), Failure, now + 1s);
    QVERIFY(cache.start(now + 1s));
    QVERIFY(!cache.start(now + 1s));
}

void TestReverseNameCache::copiesThatAnsweredHereGoFirst()
{
    // A queue full of strangers' addresses, the rate spent: a copy that answered here
    // takes a stranger's place, and its look-up is the next to start.
    ReverseNameCache::Limits limits;
    limits.burst = 1;
    limits.perSecond = 1;
    limits.queued = 4;
    ReverseNameCache cache(limits);
    const Clock::time_point now = Clock::time_point{} + 1h;
    cache.want(Source(0), false, now);
    QCOMPARE(cache.start(now), std::optional(Source(0)));
    for (std::uint32_t i = 1; i < 10; ++i)
        cache.want(Source(i), false, now);
    QVERIFY(!cache.start(now));
    QCOMPARE(cache.queued(), 4u);
    cache.want(Source(100), true, now);
    cache.want(Source(101), true, now);
    QCOMPARE(cache.queued(), 4u);
    QCOMPARE(cache.nextStart(now), now + 1s);
    QCOMPARE(cache.start(now + 1s), std::optional(Source(100)));
    QCOMPARE(cache.start(now + 2s), std::optional(Source(101)));
    QCOMPARE(cache.start(now + 3s), std::optional(Source(1)));
    // The strangers that gave their place up are asked about when wanted again.
    QVERIFY(!cache.awaited(Source(4)));
    cache.want(Source(4), false, now + 3s);
    QVERIFY(cache.awaited(Source(4)));
}

void TestReverseNameCache::anOldNameStaysWhileItIsAskedAgain()
{
    ReverseNameCache cache;
    Clock::time_point now = Clock::time_point{} + 1h;
    cache.want(Source(1), false, now);
    QVERIFY(cache.awaited(Source(1)));
    QCOMPARE(AnswerAll(cache, now, {Outcome::Named, std::string(300, 'x')}), 1);
    QVERIFY(!cache.awaited(Source(1)));
    QCOMPARE(cache.name(Source(1)), std::optional(std::string(cache.limits().longestName, 'x')));
    // Its time over, a name server that fails takes nothing away; "no such name" does.
    now += cache.limits().keepName;
    cache.want(Source(1), false, now);
    QVERIFY(!cache.awaited(Source(1))); // answered once: nothing to wait for
    QCOMPARE(AnswerAll(cache, now, Failure), 1);
    QVERIFY(cache.name(Source(1)));
    now += cache.limits().firstRetry;
    cache.want(Source(1), false, now);
    QCOMPARE(AnswerAll(cache, now, NoName), 1);
    QVERIFY(!cache.name(Source(1)));
}

QTEST_APPLESS_MAIN(TestReverseNameCache)
#include "tst_reversenamecache.moc"

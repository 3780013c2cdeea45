// Which host-name look-up starts next, on a clock of the test's own: one at a time per
// source, places freed by a return or a deadline, hung look-ups capped, turns in turn.
#include "discovery/LookupSchedule.h"

#include <QTest>

using namespace std::chrono_literals;
using Clock = LookupSchedule::Clock;

namespace {

const Clock::time_point T0{};

Ipv4 Source(int n) { return Ipv4::fromOctets(10, 0, 0, std::uint8_t(n)); }

LookupSchedule::Job Job(const char* name, int source, Clock::duration deadline = 3s)
{
    return {name, Source(source), T0 + deadline};
}

// The name whose turn it is; empty when none may start.
std::string NextName(const LookupSchedule& schedule)
{
    const auto* next = schedule.next();
    return next ? next->name : std::string();
}

// Starts whatever the schedule lets start at `now`, returning each at once; the names
// in the order they started.
QStringList StartAll(LookupSchedule& schedule, Clock::time_point now)
{
    QStringList order;
    while (schedule.hasPlace(now)) {
        const auto* next = schedule.next();
        if (!next)
            break;
        const auto started = schedule.start(*next);
        order << QString::fromStdString(started.name);
        schedule.returned(started.source);
    }
    return order;
}

} // namespace

class TestLookupSchedule : public QObject {
    Q_OBJECT
private slots:
    void oneAtATimePerSource();
    void turnsGoToWhoWaitedLongest();
    void deadlineGivesThePlaceUp();
    void returnFreesThePlaceAtOnce();
    void lateJobsAreDropped();
    void queueIsBounded();
};

void TestLookupSchedule::oneAtATimePerSource()
{
    LookupSchedule schedule({.withinDeadline = 4, .underWay = 16, .queueCapacity = 8});
    schedule.enqueue(Job("a1", 1));
    schedule.enqueue(Job("a2", 1));
    schedule.enqueue(Job("b1", 2));
    QCOMPARE(NextName(schedule), std::string("a1"));
    const auto first = schedule.start(*schedule.next());
    QCOMPARE(NextName(schedule), std::string("b1")); // a2 waits for a1
    schedule.start(*schedule.next());
    QCOMPARE(NextName(schedule), std::string());
    schedule.returned(first.source);
    QCOMPARE(NextName(schedule), std::string("a2"));
}

void TestLookupSchedule::turnsGoToWhoWaitedLongest()
{
    // Source 1 queued many names first; sources 2 and 3 one each, later.
    LookupSchedule schedule({.withinDeadline = 1, .underWay = 16, .queueCapacity = 16});
    for (const char* name : {"a1", "a2", "a3", "a4"})
        schedule.enqueue(Job(name, 1));
    schedule.enqueue(Job("b1", 2));
    schedule.enqueue(Job("c1", 3));
    schedule.enqueue(Job("b2", 2));
    QCOMPARE(StartAll(schedule, T0), (QStringList{"a1", "b1", "c1", "a2", "b2", "a3", "a4"}));
}

void TestLookupSchedule::deadlineGivesThePlaceUp()
{
    LookupSchedule schedule({.withinDeadline = 1, .underWay = 16, .queueCapacity = 8});
    schedule.enqueue(Job("hangs", 1, 1s));
    schedule.enqueue(Job("waits", 2, 10s));
    QCOMPARE(NextName(schedule), std::string("hangs"));
    schedule.start(*schedule.next());
    QVERIFY(!schedule.hasPlace(T0));
    QCOMPARE(schedule.nextPlaceFreed(T0), T0 + 1s + 1ms);
    QVERIFY(schedule.hasPlace(T0 + 1s + 1ms));
    QCOMPARE(NextName(schedule), std::string("waits"));
}

// A look-up that returned frees its place then, not when its thread has ended: nobody
// tells the schedule of that.
void TestLookupSchedule::returnFreesThePlaceAtOnce()
{
    LookupSchedule schedule({.withinDeadline = 4, .underWay = 2, .queueCapacity = 8});
    for (int source = 1; source <= 3; ++source)
        schedule.enqueue(Job("name", source, 1s));
    QVERIFY(schedule.next());
    const auto first = schedule.start(*schedule.next());
    QVERIFY(schedule.next());
    schedule.start(*schedule.next());
    const auto later = T0 + 5s; // both hang past their deadline
    QVERIFY(!schedule.hasPlace(later));
    QCOMPARE(schedule.resolving(), std::size_t(2));
    schedule.returned(first.source);
    QVERIFY(schedule.hasPlace(later));
}

void TestLookupSchedule::lateJobsAreDropped()
{
    LookupSchedule schedule({.withinDeadline = 1, .underWay = 16, .queueCapacity = 8});
    schedule.enqueue(Job("soon", 1, 1s));
    schedule.enqueue(Job("later", 2, 5s));
    const auto dropped = schedule.dropExpired(T0 + 2s);
    QCOMPARE(dropped.size(), std::size_t(1));
    QCOMPARE(dropped.front().name, std::string("soon"));
    QCOMPARE(schedule.queued(), std::size_t(1));
}

void TestLookupSchedule::queueIsBounded()
{
    LookupSchedule schedule({.withinDeadline = 1, .underWay = 16, .queueCapacity = 2});
    schedule.enqueue(Job("a", 1));
    QVERIFY(!schedule.full());
    schedule.enqueue(Job("b", 2));
    QVERIFY(schedule.full());
}

QTEST_APPLESS_MAIN(TestLookupSchedule)
#include "tst_lookupschedule.moc"

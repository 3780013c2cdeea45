// The one way the program's threads stop: stop() wakes and joins; a thread stuck where
// no wake reaches is given until a deadline and left to end alone; a thread whose owner
// goes without stopping it is counted and reported, never silently let go. And the one
// way they wait for each other: a change to a monitor wakes its waiters.
#include "thread/Monitor.h"
#include "thread/StoppableThread.h"

#include <QTest>

#include <atomic>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Flags {
    bool woken = false;
    bool released = false; // for a thread stuck where no wake reaches
};

// What a thread waits on until woken, shared with it.
struct Waiting {
    Monitor<Flags> flags;

    void wake() { flags.change([](Flags& now) { now.woken = true; }); }
    void release() { flags.change([](Flags& now) { now.released = true; }); }
    void untilWoken() { flags.lock().wait([](const Flags& now) { return now.woken; }); }
    void untilReleased() { flags.lock().wait([](const Flags& now) { return now.released; }); }
};

} // namespace

class TestStoppableThread : public QObject {
    Q_OBJECT
private slots:
    void stopWakesAndJoins();
    void requestedThenStopped();
    void aStuckThreadIsLetGoAtItsDeadline();
    void aForgottenThreadIsCountedAndReported();
    void aFinishedThreadIsNoneForgotten();
    void aChangeWakesEveryWaiter();
    void aWaitGivesUpAtItsDeadline();
    void outsideTheLockOthersChangeTheState();
};

void TestStoppableThread::stopWakesAndJoins()
{
    auto waiting = std::make_shared<Waiting>();
    std::atomic<bool> ended{false};
    StoppableThread thread(
        [waiting, &ended] {
            waiting->untilWoken();
            ended = true;
        },
        [waiting] { waiting->wake(); });
    thread.stop();
    QVERIFY(ended);
    QVERIFY(!thread.joinable());
    thread.stop(); // a second stop does nothing
}

void TestStoppableThread::requestedThenStopped()
{
    auto waiting = std::make_shared<Waiting>();
    int wakes = 0;
    StoppableThread thread(
        [waiting] {
            waiting->untilWoken();
        },
        [waiting, &wakes] {
            ++wakes;
            waiting->wake();
        });
    thread.requestStop();
    QVERIFY(thread.stopWithin(60s));
    QCOMPARE(wakes, 1);
}

void TestStoppableThread::aStuckThreadIsLetGoAtItsDeadline()
{
    auto waiting = std::make_shared<Waiting>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const std::size_t forgotten = StoppableThread::Forgotten();
    {
        StoppableThread thread(
            [waiting, ended] {
                waiting->untilReleased(); // deaf to the wake
                *ended = true;
            },
            [waiting] { waiting->wake(); });
        QVERIFY(!thread.stopBy(StoppableThread::Clock::now() + 20ms));
        QVERIFY(!thread.joinable());
    }
    QCOMPARE(StoppableThread::Forgotten(), forgotten); // stopped, not forgotten
    waiting->release();
    QTRY_VERIFY(*ended);
}

void TestStoppableThread::aForgottenThreadIsCountedAndReported()
{
    auto waiting = std::make_shared<Waiting>();
    int reports = 0;
    StoppableThread::OnForgotten([&reports] { ++reports; });
    const std::size_t forgotten = StoppableThread::Forgotten();
    {
        StoppableThread thread(
            [waiting] { waiting->untilReleased(); },
            [waiting] { waiting->wake(); });
    }
    QCOMPARE(StoppableThread::Forgotten(), forgotten + 1);
    QCOMPARE(reports, 1);
    StoppableThread::OnForgotten({});
    waiting->release();
}

void TestStoppableThread::aFinishedThreadIsNoneForgotten()
{
    const std::size_t forgotten = StoppableThread::Forgotten();
    std::atomic<bool> ran{false};
    {
        StoppableThread thread([&ran] { ran = true; });
        QTRY_VERIFY(thread.finished());
    }
    QVERIFY(ran);
    QCOMPARE(StoppableThread::Forgotten(), forgotten);
}

void TestStoppableThread::aChangeWakesEveryWaiter()
{
    auto waiting = std::make_shared<Waiting>();
    std::atomic<int> woken{0};
    std::vector<StoppableThread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([waiting, &woken] {
            if (waiting->flags.lock().waitUntil(Monitor<Flags>::Clock::now() + 60s, [](const Flags& now) { return now.woken; }))
                ++woken;
        });
    waiting->wake();
    for (StoppableThread& waiter : waiters)
        waiter.stop();
    QCOMPARE(woken.load(), 3);
}

void TestStoppableThread::aWaitGivesUpAtItsDeadline()
{
    Monitor<Flags> flags;
    QVERIFY(!flags.lock().waitUntil(Monitor<Flags>::Clock::now() + 20ms, [](const Flags& now) { return now.woken; }));
    flags.change([](Flags& now) { now.woken = true; });
    QVERIFY(flags.lock().waitUntil(Monitor<Flags>::Clock::time_point::min(), [](const Flags& now) { return now.woken; }));
}

void TestStoppableThread::outsideTheLockOthersChangeTheState()
{
    auto waiting = std::make_shared<Waiting>();
    auto locked = waiting->flags.lock();
    StoppableThread other([waiting] { waiting->wake(); });
    // Were the lock still held in there, the other thread's change could not get in and
    // its stop would never return.
    QVERIFY(locked.without([&] { return other.stopWithin(60s); }));
    QVERIFY(locked->woken);
}

QTEST_GUILESS_MAIN(TestStoppableThread)
#include "tst_stoppablethread.moc"

// The one way the program's threads stop: stop() wakes and joins; a thread stuck where
// no wake reaches is given until a deadline and left to end alone; a thread whose owner
// goes without stopping it is counted and reported, never silently let go.
#include "thread/StoppableThread.h"

#include <QTest>

#include <atomic>

namespace {

using namespace std::chrono_literals;

// What a thread waits on until woken, shared with it.
struct Waiting {
    std::mutex mutex;
    std::condition_variable changed;
    bool woken = false;
    bool released = false; // for a thread stuck where no wake reaches

    void wake()
    {
        std::lock_guard lock(mutex);
        woken = true;
        changed.notify_all();
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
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
};

void TestStoppableThread::stopWakesAndJoins()
{
    auto waiting = std::make_shared<Waiting>();
    std::atomic<bool> ended{false};
    StoppableThread thread(
        [waiting, &ended] {
            std::unique_lock lock(waiting->mutex);
            waiting->changed.wait(lock, [&] { return waiting->woken; });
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
            std::unique_lock lock(waiting->mutex);
            waiting->changed.wait(lock, [&] { return waiting->woken; });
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
                std::unique_lock lock(waiting->mutex);
                waiting->changed.wait(lock, [&] { return waiting->released; }); // deaf to the wake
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
            [waiting] {
                std::unique_lock lock(waiting->mutex);
                waiting->changed.wait(lock, [&] { return waiting->released; });
            },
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

QTEST_GUILESS_MAIN(TestStoppableThread)
#include "tst_stoppablethread.moc"

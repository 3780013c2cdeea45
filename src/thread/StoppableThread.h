#pragma once

#include "thread/Monitor.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

// How long an owner that is going waits for a thread stuck in a look-up before it lets
// the thread end on its own.
inline constexpr std::chrono::milliseconds StuckThreadGrace{200};

// Every thread of the program's own is one of these, and all stop one way: the owner
// calls stop() (or stopBy() for one that may be stuck), which runs the thread's wake
// (given with its function: it sets what the function waits on and wakes the call it
// blocks in) and joins. No std::jthread stop token or stop_callback: under MinGW's
// threads a callback that ended on the other thread hung the stop.
//
// A thread that may be stuck in a call nobody can wake it from (a resolver that does
// not answer, a write to a pipe nobody reads) is given until a deadline instead of a
// join and then left to end on its own, so its function must own, by shared pointer,
// everything it touches. A thread whose owner goes without stopping it is let go too,
// but never silently: it is counted (Forgotten()) and said on standard error, a fault of
// ours (a test may take the report instead: OnForgotten()).
//
// The one other thread is the terminals' channel: a QThread, since Qt's local sockets
// need its event loop; it stops by quit() and wait().
class StoppableThread {
public:
    using Clock = std::chrono::steady_clock;
    using Wake = std::function<void()>;

    StoppableThread() = default;
    // Runs `run` until it returns; `wake`, called once by the first stop, makes it
    // return. Without one, the function must end on its own.
    template <class Function>
    explicit StoppableThread(Function run, Wake wake = {})
        : done_(std::make_shared<Done>(false))
        , wake_(std::move(wake))
        , thread_([done = done_, run = std::move(run)]() mutable {
            run();
            done->change([](bool& finished) { finished = true; });
        })
    {
    }
    StoppableThread(StoppableThread&&) noexcept = default;
    StoppableThread& operator=(StoppableThread&& other) noexcept
    {
        letGo();
        done_ = std::move(other.done_);
        wake_ = std::move(other.wake_);
        thread_ = std::move(other.thread_);
        stopped_ = std::exchange(other.stopped_, false);
        return *this;
    }
    ~StoppableThread() { letGo(); }

    bool joinable() const noexcept { return thread_.joinable(); }
    bool finished() const
    {
        return !done_ || *done_->lock();
    }

    // Wakes the thread without waiting for it: for an owner that stops several at once.
    void requestStop()
    {
        if (thread_.joinable() && !stopped_) {
            stopped_ = true;
            if (wake_)
                wake_();
        }
    }
    // Wakes the thread and joins it.
    void stop() { stopBy(Clock::time_point::max()); }
    // Wakes the thread and joins it if it finishes by `deadline`; otherwise lets it end
    // on its own. True when joined.
    bool stopBy(Clock::time_point deadline)
    {
        if (!thread_.joinable())
            return true;
        requestStop();
        const bool finished = done_->lock().waitUntil(deadline, [](bool done) { return done; });
        if (finished)
            thread_.join();
        else
            thread_.detach();
        return finished;
    }
    bool stopWithin(Clock::duration grace) { return stopBy(Clock::now() + grace); }

    // Threads let go while running without a stop, since the program started.
    static std::size_t Forgotten() { return ForgottenCount().load(); }
    // What to do besides counting when one is, in place of saying it.
    static void OnForgotten(std::function<void()> report) { ForgottenReport() = std::move(report); }

private:
    // Whether the function has returned.
    using Done = Monitor<bool>;

    static std::atomic<std::size_t>& ForgottenCount()
    {
        static std::atomic<std::size_t> count{0};
        return count;
    }
    static std::function<void()>& ForgottenReport()
    {
        static std::function<void()> report = [] {
            std::fputs("quorvel: a thread was let go while it ran: its owner went without stopping it\n", stderr);
        };
        return report;
    }

    // A thread that finished is joined; one still running that nobody stopped is counted,
    // reported and let go.
    void letGo() noexcept
    {
        if (!thread_.joinable())
            return;
        if (finished()) {
            thread_.join();
            return;
        }
        ++ForgottenCount();
        if (const auto& report = ForgottenReport())
            report();
        thread_.detach();
    }

    std::shared_ptr<Done> done_;
    Wake wake_;
    std::thread thread_;
    bool stopped_ = false;
};

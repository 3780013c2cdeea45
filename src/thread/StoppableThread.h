#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// How long an owner that is going waits for a thread stuck in a look-up before it lets
// the thread end on its own.
inline constexpr std::chrono::milliseconds StuckThreadGrace{200};

// Every thread of the program's own is one of these, and all stop the same way: the
// owner sets a stop flag of the thread's state (under the state's mutex, notifying its
// condition variable, or an atomic flag and a wake of the call it blocks in), from the
// owner's own thread, and then joins. No std::jthread stop token or stop_callback:
// under MinGW's threads a callback that ended on the other thread hung the stop.
//
// A thread that may be stuck in a call nobody can wake it from (a resolver that does
// not answer, a write to a pipe nobody reads) is given a grace period instead of a
// join and then left to end on its own, so its function must own, by shared pointer,
// everything it touches.
//
// The one other thread is the terminals' channel: a QThread, since Qt's local sockets
// need its event loop; it stops by quit() and wait().
class StoppableThread {
public:
    using Clock = std::chrono::steady_clock;

    StoppableThread() = default;
    template <class Function>
    explicit StoppableThread(Function run)
        : done_(std::make_shared<Done>())
        , thread_([done = done_, run = std::move(run)]() mutable {
            run();
            std::lock_guard lock(done->mutex);
            done->finished = true;
            done->changed.notify_all();
        })
    {
    }
    StoppableThread(StoppableThread&&) noexcept = default;
    StoppableThread& operator=(StoppableThread&& other) noexcept
    {
        finishBy(Clock::now());
        done_ = std::move(other.done_);
        thread_ = std::move(other.thread_);
        return *this;
    }
    // Leaves a thread that has not finished to end on its own.
    ~StoppableThread() { finishBy(Clock::now()); }

    bool joinable() const noexcept { return thread_.joinable(); }
    // For a thread that never blocks beyond its owner's wake.
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

    bool finished() const
    {
        if (!done_)
            return true;
        std::lock_guard lock(done_->mutex);
        return done_->finished;
    }

    // Joins the thread if it finishes by `deadline`, otherwise lets it go. True when joined.
    bool finishBy(Clock::time_point deadline)
    {
        if (!thread_.joinable())
            return true;
        bool finished;
        {
            std::unique_lock lock(done_->mutex);
            finished = done_->changed.wait_until(lock, deadline, [&] { return done_->finished; });
        }
        if (finished)
            thread_.join();
        else
            thread_.detach();
        return finished;
    }
    bool finishWithin(Clock::duration grace) { return finishBy(Clock::now() + grace); }

private:
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
    };
    std::shared_ptr<Done> done_;
    std::thread thread_;
};

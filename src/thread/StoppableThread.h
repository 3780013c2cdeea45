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

// A thread that may be stuck in a call nobody can wake it from (a resolver that does
// not answer, a write to a pipe nobody reads). Asked to finish, it gets a grace period
// and is then left to end on its own, so its function must own, by shared pointer,
// everything it touches.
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

#pragma once

#include <condition_variable> // before <chrono>, which Qt's moc cannot read first
#include <chrono>
#include <mutex>
#include <utility>

// State that threads share and wait on: touched only under its lock, and a thread that
// changed it wakes whoever waits for it to become what they need. The one way a thread
// here waits for another, but for the answering worker's queue of look-ups, which wakes
// its scheduler by hand.
template <class State>
class Monitor {
public:
    using Clock = std::chrono::steady_clock;

    // The state, held: the lock goes with it.
    class Locked {
    public:
        State& operator*() const { return monitor_->state_; }
        State* operator->() const { return &monitor_->state_; }

        // Waits, the lock let go meanwhile, until `ready(state)` holds.
        template <class Ready>
        void wait(Ready ready)
        {
            monitor_->changed_.wait(lock_, [&] { return ready(monitor_->state_); });
        }
        // The same, giving up at `deadline`; true when it holds.
        template <class Ready>
        bool waitUntil(Clock::time_point deadline, Ready ready)
        {
            return monitor_->changed_.wait_until(lock_, deadline, [&] { return ready(monitor_->state_); });
        }
        // Runs `outside` without the lock: a call that may block or take long.
        template <class Outside>
        decltype(auto) without(Outside outside)
        {
            lock_.unlock();
            const Relock relock{lock_};
            return outside();
        }
        // Wakes every waiter, to look again: after a change.
        void changed() const { monitor_->changed_.notify_all(); }

    private:
        friend class Monitor;
        struct Relock {
            std::unique_lock<std::mutex>& lock;
            ~Relock() { lock.lock(); }
        };
        explicit Locked(Monitor& monitor)
            : monitor_(&monitor)
            , lock_(monitor.mutex_)
        {
        }
        Monitor* monitor_;
        std::unique_lock<std::mutex> lock_;
    };

    template <class... Args>
    explicit Monitor(Args&&... args)
        : state_(std::forward<Args>(args)...)
    {
    }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    Locked lock() { return Locked(*this); }
    // Changes the state under the lock and wakes every waiter.
    template <class Change>
    decltype(auto) change(Change change)
    {
        Locked locked = lock();
        struct Wake {
            Locked& locked;
            ~Wake() { locked.changed(); }
        } wake{locked};
        return change(*locked);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_;
};

#pragma once

#include "net/Ipv4.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>

// Whoever waits for answers right now. The receive thread hands each answer to every
// watcher; watches begin and end on any thread. Once a watch has ended, its watcher is
// never called again.
class AnswerWatchers {
public:
    using Watcher = std::function<void(std::string_view payload, Ipv4 source)>;

    class Watch {
    public:
        Watch(AnswerWatchers& owner, std::uint64_t id) : owner_(&owner), id_(id) {}
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        AnswerWatchers* owner_;
        std::uint64_t id_;
    };

    // The watcher runs on the receive thread and must be quick.
    [[nodiscard]] Watch watch(Watcher watcher);
    void deliver(std::string_view payload, Ipv4 source) const;

private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Watcher> watchers_;
    std::uint64_t next_ = 0;
    // Read without the lock: a flood of answers nobody waits for costs one load each.
    std::atomic<bool> any_{false};
};

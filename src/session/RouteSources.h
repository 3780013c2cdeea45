#pragma once

#include "net/Ipv4.h"

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

// The address the routes send from toward each destination, learnt once and kept until
// the system tells of a change (`changes`, a count that grows with every notice), so
// that an answer costs its send and no probe. Safe from any thread; the lock is never
// held while the system is asked.
class RouteSources {
public:
    using Probe = std::function<std::optional<Ipv4>(Ipv4 destination)>;
    static constexpr std::size_t MaxKept = 4096;

    explicit RouteSources(Probe probe);

    std::optional<Ipv4> toward(Ipv4 destination, unsigned changes);

private:
    const Probe probe_;
    std::mutex mutex_;
    unsigned changes_ = 0;
    std::map<Ipv4, std::optional<Ipv4>> known_;
};

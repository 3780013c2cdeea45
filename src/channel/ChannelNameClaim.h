#pragma once

#include <QString>

#include <memory>

// A channel's name held for this copy alone before its server offers it. A Linux name is
// refused to a second program by the system itself, so there the claim holds nothing.
// A Windows pipe takes further instances from anyone its first instance lets in, and a
// terminal lands on any of them: there the claim is the first instance, open to this
// user only, and kept connected to itself, so that no terminal lands on it.
class ChannelNameClaim {
public:
    explicit ChannelNameClaim(const QString& name);
    ~ChannelNameClaim();
    ChannelNameClaim(const ChannelNameClaim&) = delete;
    ChannelNameClaim& operator=(const ChannelNameClaim&) = delete;

    // Whether this copy holds the name: false when another program offers it already.
    bool held() const { return held_; }

private:
    struct Native;
    std::unique_ptr<Native> native_;
    bool held_ = false;
};

#pragma once

#include "channel/ChannelAddress.h"

#include <chrono>
#include <memory>

class DiscoverySession;
class QObject;
class QThread;

// Lets a terminal on this machine ask the running copy to look round (quorvel
// --discover): the copy sends the request a press sends and passes back the answers it
// hears. It serves on a thread of its own, so that no client, however it behaves, holds
// up the receive loop or the window, and each client costs bounded memory and time.
class ChannelServer {
public:
    static constexpr int MaxClients = 16;
    // Between two looks round, whoever asks.
    static constexpr std::chrono::milliseconds Spacing{1000};
    // For a client to ask, and later to take the reply.
    static constexpr std::chrono::milliseconds ClientGrace{2000};

    // Offers `address` for `session`, whose receive loop must be running. Where the
    // name is taken, there is no channel and the copy goes on as it was.
    ChannelServer(DiscoverySession& session, const ChannelAddress& address);
    // Ends every conversation before returning.
    ~ChannelServer();
    ChannelServer(const ChannelServer&) = delete;
    ChannelServer& operator=(const ChannelServer&) = delete;

    bool offered() const { return offered_; }

private:
    std::unique_ptr<QThread> thread_;
    bool offered_ = false;
};

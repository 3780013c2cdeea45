#pragma once

#include "channel/ChannelAddress.h"
#include "channel/ChannelTurns.h"

#include <atomic>
#include <chrono>
#include <memory>

class DiscoverySession;
class QThread;

// What a channel gives each terminal: places and turns, and time to ask and to take a
// reply.
struct ChannelLimits {
    ChannelTurns::Limits turns;
    // For a client to ask, and later to take the reply.
    std::chrono::milliseconds clientGrace{2000};
    // For a client that asked to be given its turn; then it is told "busy".
    std::chrono::milliseconds turnWait{3000};
};

// Lets a terminal on this machine ask the running copy to look round (quorvel
// --discover): the copy sends the request a press sends and passes back the answers it
// hears. It serves on a thread of its own, so that no client, however it behaves, holds
// up the receive loop or the window, and each client costs bounded memory and time.
// Places and turns are shared out per user (ChannelTurns): a terminal that asks while
// another looks round waits for its turn, and is told "busy" only when that takes
// longer than the turn wait.
class ChannelServer {
public:
    using Limits = ChannelLimits;

    // Offers `address` for `session`. What a terminal asks before the session's receive
    // loop runs waits in the socket. Where the name is taken, the copy goes on as it was,
    // one line on standard error says which user holds it, and the name is tried again
    // every few seconds: taken once free, which one more line says.
    ChannelServer(DiscoverySession& session, const ChannelAddress& address, Limits limits = {});
    // Ends every conversation before returning.
    ~ChannelServer();
    ChannelServer(const ChannelServer&) = delete;
    ChannelServer& operator=(const ChannelServer&) = delete;

    // Whether the channel is offered now.
    bool offered() const { return offered_; }

private:
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> offered_{false};
};

/*
 * Registers a callback that times and records each answer, then broadcasts the request; copies_
 * and sent_ are declared before watch_, so both exist when it starts.
 */
#include "discovery/Finding.h"

#include "discovery/DiscoverySession.h"

Finding::Finding(DiscoverySession& session)
    : session_(session)
    , sent_(std::chrono::steady_clock::now())
    , watch_(session.answers().watch([this](std::string_view payload, Ipv4 source) {
        const auto after =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent_);
        copies_.heard(payload, source, after, *session_.addresses());
    }))
{
    session_.broadcastRequest();
}

/*
 * Collects answers through a watch, timing each from just before the request goes out.
 */
#include "session/LookRound.h"

#include "session/DiscoverySession.h"

// watch_ must be initialised last: its callback uses every other member.
LookRound::LookRound(DiscoverySession& session, Heard heard)
    : session_(session)
    , heard_(std::move(heard))
    , sent_(std::chrono::steady_clock::now())
    , watch_(session.answers().watch([this](std::string_view payload, Ipv4 source) {
        const auto after =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent_);
        // Recording comes first, so found() fills even without a callback.
        if (copies_.heard(payload, source, after, *session_.addresses()) && heard_)
            heard_(source);
    }))
{
    session_.broadcastRequest();
}

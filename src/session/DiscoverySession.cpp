#include "session/DiscoverySession.h"

#include "session/AnswerWorker.h"
#include "discovery/Protocol.h"
#include "session/ReceiveLoop.h"
#include "net/SocketError.h"

#include <stdexcept>

DiscoverySession::DiscoverySession() = default;

DiscoverySession::~DiscoverySession()
{
    stopReceiving();
}

QString DiscoverySession::open()
{
    client_.activate();
    server_.activate(AnyAddress, DiscoveryPort);
    return QStringLiteral("Active on host: %1:%2")
        .arg(QString::fromStdString(server_.boundAddress().toString()))
        .arg(server_.boundPort());
}

void DiscoverySession::startReceiving(LogSink& log, bool answering)
{
    if (answering)
        answers_ = std::make_unique<AnswerWorker>(client_, addresses_);
    receiveThread_ = StoppableThread([this, &log] {
        ReceiveLoop(
            server_, log,
            [this](std::string_view payload, Ipv4 source) {
                if (answers_)
                    answers_->AnswerRequest(payload, source);
            },
            [this](std::string_view payload, Ipv4 source) { answerWatchers_.deliver(payload, source); },
            stopping_);
    }, [this] {
        stopping_.store(true, std::memory_order_release);
        server_.wake();
    });
}

void DiscoverySession::stopReceiving(std::chrono::milliseconds lookupGrace)
{
    addresses_.beginStop(lookupGrace);
    receiveThread_.stop();
    answers_.reset();
}

void DiscoverySession::broadcastRequest()
{
    const auto host = addresses_.current();
    if (!host->interfacesUnreadable.empty())
        throw std::runtime_error(UnreadableInterfacesText(host->interfacesUnreadable));
    const auto broadcasts = RequestBroadcasts(*host);
    // Without a segment that hears broadcasts the routes alone would pick the way, a
    // tunnel's as likely as any: for a broadcast there is no network.
    if (broadcasts.empty())
        throw SocketError(WsaNetworkUnreachable);
    const std::lock_guard lock(broadcasting_);
    client_.broadcastEach(broadcasts, DiscoveryPort);
}

#include "session/DiscoverySession.h"

#include "session/AnswerWorker.h"
#include "discovery/Protocol.h"
#include "session/ReceiveLoop.h"
#include "net/SocketError.h"
#include "dnssd/ServiceDiscovery.h"
#include "discovery/OwnAddress.h"

#include <stdexcept>

DiscoverySession::DiscoverySession(CopySettings settings)
    : settings_(std::move(settings))
{
}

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
    if (answering) {
        AnswerWorkerLimits limits;
        limits.answerFrom = settings_.answerFrom;
        answerWorker_ = std::make_unique<AnswerWorker>(client_, addresses_, HostResolver{}, std::move(limits));
        if (settings_.announce) {
            announcement_ = std::make_unique<ServiceDiscovery>();
            announcement_->announce();
        }
    }
    receiveThread_ = StoppableThread([this, &log] {
        ReceiveLoop(
            server_, log,
            [this](std::string_view payload, Ipv4 source) {
                if (answerWorker_)
                    answerWorker_->AnswerRequest(payload, source);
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
    answerWorker_.reset();
    announcement_.reset();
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

void DiscoverySession::askDirectly(Ipv4 target)
{
    const std::string request = GetLocalAddress(*addresses_.current(), target, RouteSourceTo(target)) +
                                std::string(RequestSuffix);
    client_.send(request, target, DiscoveryPort);
}

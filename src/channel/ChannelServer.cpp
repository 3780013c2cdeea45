#include "channel/ChannelServer.h"

#include "channel/ChannelNameClaim.h"
#include "channel/ChannelProtocol.h"
#include "channel/SubordinateIds.h"
#include "net/SocketError.h"
#include "session/DebugCategories.h"
#include "session/DiscoverySession.h"
#include "session/LookRound.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#ifdef __linux__
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

using Clock = ChannelTurns::Clock;
using Ticket = ChannelTurns::Ticket;

// While a copy looks round for a terminal, what it heard goes out this often.
constexpr std::chrono::milliseconds PassOnPeriod{20};
// A name another holds is tried again after this, twice as long each time up to the
// longest: a copy takes it within seconds of its holder letting go, and waking for it
// costs next to nothing.
constexpr std::chrono::milliseconds FirstRetake{1000};
constexpr std::chrono::milliseconds LongestRetake{8000};

class Conversation;

// Hands each connection over as the system gives it, before Qt makes a socket of it:
// one that is refused costs a close, not a socket object, however fast it comes.
class Listener : public QLocalServer {
public:
    Listener(QObject* parent, std::function<void(qintptr)> incoming)
        : QLocalServer(parent), incoming_(std::move(incoming))
    {
    }

protected:
    void incomingConnection(quintptr descriptor) override { incoming_(qintptr(descriptor)); }

private:
    std::function<void(qintptr)> incoming_;
};

// Lives on the channel's thread: the server, the turns and every conversation.
class ChannelHost : public QObject {
public:
    ChannelHost(DiscoverySession& session, ChannelAddress address, const ChannelServer::Limits& limits,
                std::atomic<bool>& offered)
        : session_(session), address_(std::move(address)), limits_(limits), turns_(limits.turns), offered_(offered)
    {
    }
    // The conversations go first: they give back their places and turns as they go.
    ~ChannelHost() override { delete server_; }

    // Offers the name, or, where another holds it, says so and tries again until it is free.
    void listen();

    DiscoverySession& session() { return session_; }
    const ChannelServer::Limits& limits() const { return limits_; }
    // A conversation's request, and its end, whatever stage it was at.
    void ask(Conversation& conversation);
    void withdraw(Ticket ticket) { turns_.withdraw(ticket); }
    void gone(const Conversation& conversation);

private:
    void accept(qintptr descriptor);
    void serveTurns();
    bool tryListening();
    void sayTaken() const;

    DiscoverySession& session_;
    const ChannelAddress address_;
    const ChannelServer::Limits limits_;
    const UserId self_ = ThisUser();
    // Looked up once: a copy started before the account was made trusts root and itself.
    const std::optional<UserId> service_ = ServiceAccountUser();
    ChannelTurns turns_;
    std::map<Ticket, Conversation*> asking_;
    Ticket nextTicket_ = 1;
    std::unique_ptr<ChannelNameClaim> claim_;
    Listener* server_ = nullptr;
    QTimer* turnTimer_ = nullptr;
    QTimer* retake_ = nullptr;
    std::chrono::milliseconds nextRetake_ = FirstRetake;
    std::atomic<bool>& offered_;
};

// One client, from its request to the end of the reply. A child of its socket: it goes
// when the socket does.
class Conversation : public QObject {
public:
    Conversation(QLocalSocket& socket, ChannelHost& host, UserId asker, Ticket number)
        : QObject(&socket), user(asker), ticket(number), socket_(socket), host_(host)
    {
        socket_.setReadBufferSize(channel::MaxRequestLine);
        connect(&socket_, &QLocalSocket::readyRead, this, [this] { read(); });
        connect(&socket_, &QLocalSocket::disconnected, &socket_, &QObject::deleteLater);
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer); // a coarse timer ends a long wait up to 5 % early
        connect(&timer_, &QTimer::timeout, this, [this] { timedOut(); });
        timer_.start(host_.limits().clientGrace);
        passOn_.setInterval(PassOnPeriod);
        connect(&passOn_, &QTimer::timeout, this, [this] { socket_.write(newRecords()); });
    }
    ~Conversation() override { host_.gone(*this); }

    const UserId user;
    const Ticket ticket;

    // Its turn: looks round, or replies why it cannot. False when it could not.
    bool begin()
    {
        try {
            lookRound_.emplace(host_.session(), LookRound::Heard{}, ask_);
        } catch (const std::exception& e) {
            reply(channel::ErrorLine(QByteArray::fromStdString(OneLine(e.what()))));
            return false;
        }
        qCDebug(lcNet) << "looking round for a terminal for" << wait_.count() << "ms";
        stage_ = Stage::Looking;
        timer_.start(wait_);
        passOn_.start();
        return true;
    }

private:
    enum class Stage { Asking, Waiting, Looking, Replied };

    void read()
    {
        if (stage_ != Stage::Asking) {
            socket_.skip(socket_.bytesAvailable()); // one request a conversation
            return;
        }
        if (!socket_.canReadLine()) {
            if (socket_.bytesAvailable() >= channel::MaxRequestLine)
                reply(channel::ErrorLine(channel::NotARequest));
            return;
        }
        const QByteArray line = channel::WithoutLineEnd(socket_.readLine(channel::MaxRequestLine + 1));
        const std::optional<channel::Request> request = channel::ParseDiscoverRequest(line);
        if (!request) {
            reply(channel::ErrorLine(channel::NotARequest));
            return;
        }
        if (request->version != channel::Version) {
            reply(channel::ErrorLine(channel::OtherVersionText(request->version)));
            return;
        }
        ask_ = channel::AskedAddresses(request->ask);
        wait_ = request->wait + LookRound::AskingTime(ask_.size());
        stage_ = Stage::Waiting;
        timer_.start(host_.limits().turnWait);
        host_.ask(*this);
    }

    void timedOut()
    {
        switch (stage_) {
        case Stage::Asking:   // it never asked
        case Stage::Replied:  // it never took its reply
            socket_.abort();
            socket_.deleteLater();
            return;
        case Stage::Waiting:
            host_.withdraw(ticket);
            reply(channel::BusyLine(std::chrono::milliseconds(1000)));
            return;
        case Stage::Looking:
            reply(newRecords() + channel::EndLine());
            return;
        }
    }

    // The copies heard since the last call, and those changed since (found by a record,
    // they answered), as records: a terminal gets each as it is heard, to start what it
    // does with it (a name look-up) at once.
    QByteArray newRecords()
    {
        QByteArray text;
        const std::vector<FoundCopy> found = lookRound_->found();
        passedOn_.resize(found.size());
        for (std::size_t i = 0; i < found.size(); ++i)
            if (passedOn_[i] != found[i]) {
                passedOn_[i] = found[i];
                text += channel::FoundLine(found[i]);
            }
        return text;
    }

    void reply(const QByteArray& text)
    {
        passOn_.stop();
        lookRound_.reset();
        stage_ = Stage::Replied;
        socket_.write(text);
        socket_.disconnectFromServer(); // once what was written has gone
        timer_.start(host_.limits().clientGrace);
    }

    QLocalSocket& socket_;
    ChannelHost& host_;
    QTimer timer_;
    Stage stage_ = Stage::Asking;
    std::chrono::milliseconds wait_{0};
    std::vector<Ipv4> ask_;
    std::optional<LookRound> lookRound_;
    QTimer passOn_;
    std::vector<FoundCopy> passedOn_; // as last told
};

void ChannelHost::listen()
{
    server_ = new Listener(this, [this](qintptr descriptor) { accept(descriptor); });
    turnTimer_ = new QTimer(this);
    turnTimer_->setSingleShot(true);
    turnTimer_->setTimerType(Qt::PreciseTimer);
    connect(turnTimer_, &QTimer::timeout, this, [this] { serveTurns(); });
    server_->setSocketOptions(ServerOptions(address_));
    if (tryListening())
        return;
    sayTaken();
    retake_ = new QTimer(this);
    retake_->setSingleShot(true);
    connect(retake_, &QTimer::timeout, this, [this] {
        if (tryListening()) {
            std::fprintf(stderr, "quorvel: the name %s is free again: this copy's channel for terminals is open\n",
                         qPrintable(address_.name));
            return;
        }
        nextRetake_ = std::min(nextRetake_ * 2, LongestRetake);
        retake_->start(nextRetake_);
    });
    retake_->start(nextRetake_);
}

bool ChannelHost::tryListening()
{
    claim_ = std::make_unique<ChannelNameClaim>(address_.name);
    offered_ = claim_->held() && server_->listen(address_.name);
    if (!offered_)
        claim_.reset();
    return offered_;
}

void ChannelHost::sayTaken() const
{
    if (const std::optional<ChannelPeer> holder = HolderOf(address_))
        std::fprintf(stderr,
                     "quorvel: %s holds the name %s of this copy's channel for terminals; quorvel --discover "
                     "cannot ask this copy until it is free\n",
                     holder->name.c_str(), qPrintable(address_.name));
    else
        std::fprintf(stderr,
                     "quorvel: no channel for terminals (%s: %s); quorvel --discover cannot ask this copy until it "
                     "can be offered\n",
                     qPrintable(address_.name),
                     server_->errorString().isEmpty() ? "another program holds the name"
                                                      : qPrintable(server_->errorString()));
}

void ChannelHost::accept(qintptr descriptor)
{
    const std::optional<UserId> user = PeerUser(descriptor);
    const bool served = user && Serves(address_, *user, self_);
    const bool trusted = user && (*user == 0 || *user == self_ || *user == service_);
    // Places and turns go to people: the ids of one user's own namespace are that user.
    const UserId person = user ? PersonOf(*user) : 0;
    if (!served || !turns_.admit(person, trusted)) {
#ifdef __linux__
        // One the copy would serve is told why not, in one write that never waits.
        if (served) {
            const std::optional<UserId> busiest = turns_.busiest();
            const QByteArray line = channel::ErrorLine(
                "every place on this channel is taken" +
                (busiest ? QByteArray(", most of them by user id ") + QByteArray::number(*busiest) : QByteArray()) +
                "; try again in a moment");
            [[maybe_unused]] const auto sent = ::send(int(descriptor), line.constData(), std::size_t(line.size()),
                                                      MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        ::close(int(descriptor));
#else
        // A pipe's handle is Qt's to close.
        QLocalSocket refused;
        refused.setSocketDescriptor(descriptor);
        refused.abort();
#endif
        return;
    }
    // A child of the server: it goes, with its conversation, before the turns do.
    auto* socket = new QLocalSocket(server_);
    socket->setSocketDescriptor(descriptor);
    new Conversation(*socket, *this, person, nextTicket_++);
}

void ChannelHost::ask(Conversation& conversation)
{
    asking_[conversation.ticket] = &conversation;
    turns_.ask(conversation.ticket, conversation.user);
    serveTurns();
}

void ChannelHost::gone(const Conversation& conversation)
{
    asking_.erase(conversation.ticket);
    turns_.withdraw(conversation.ticket);
    turns_.leave(conversation.user);
}

void ChannelHost::serveTurns()
{
    const Clock::time_point now = Clock::now();
    while (const std::optional<Ticket> ticket = turns_.next(now)) {
        const auto found = asking_.find(*ticket);
        if (found == asking_.end())
            continue;
        Conversation& conversation = *found->second;
        asking_.erase(found);
        if (conversation.begin()) {
            // Only a look round that went out spaces the next; a failed one is no turn.
            turns_.lookedRound(now);
            break;
        }
    }
    if (const std::optional<Clock::time_point> at = turns_.nextAt())
        turnTimer_->start(*at <= now ? std::chrono::milliseconds(0) : std::chrono::ceil<std::chrono::milliseconds>(*at - now));
    else
        turnTimer_->stop();
}

} // namespace

ChannelServer::ChannelServer(DiscoverySession& session, const ChannelAddress& address, Limits limits)
    : thread_(std::make_unique<QThread>())
{
    thread_->setObjectName(QStringLiteral("channel"));
    auto* host = new ChannelHost(session, address, limits, offered_);
    host->moveToThread(thread_.get());
    // Whatever lives on the thread goes with it, before the session can.
    QObject::connect(thread_.get(), &QThread::finished, host, &QObject::deleteLater);
    thread_->start();
    QMetaObject::invokeMethod(host, [host] { host->listen(); }, Qt::BlockingQueuedConnection);
}

ChannelServer::~ChannelServer()
{
    thread_->quit();
    thread_->wait();
}

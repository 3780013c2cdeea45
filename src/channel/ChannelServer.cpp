#include "channel/ChannelServer.h"

#include "channel/ChannelProtocol.h"
#include "discovery/DiscoverySession.h"
#include "discovery/Finding.h"
#include "discovery/DebugCategories.h"

#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <exception>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// What all conversations share: the session, who may talk, and when the copy last
// looked round.
struct Shared {
    DiscoverySession& session;
    bool everyone;
    int clients = 0;
    std::optional<Clock::time_point> lastLook = {};
};

// One client, from its request to the end of the reply. A child of its socket: it goes
// when the socket does.
class Conversation : public QObject {
public:
    Conversation(QLocalSocket& socket, Shared& shared) : QObject(&socket), socket_(socket), shared_(shared)
    {
        ++shared_.clients;
        socket_.setReadBufferSize(channel::MaxRequestLine);
        connect(&socket_, &QLocalSocket::readyRead, this, [this] { read(); });
        connect(&socket_, &QLocalSocket::disconnected, &socket_, &QObject::deleteLater);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { timedOut(); });
        timer_.start(ChannelServer::ClientGrace);
    }
    ~Conversation() override { --shared_.clients; }

private:
    void read()
    {
        if (finding_ || replied_) {
            socket_.skip(socket_.bytesAvailable()); // one request a conversation
            return;
        }
        if (!socket_.canReadLine()) {
            if (socket_.bytesAvailable() >= channel::MaxRequestLine)
                reply("error not a request: discover MS expected\n");
            return;
        }
        QByteArray line = socket_.readLine(channel::MaxRequestLine + 1);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        const auto wait = channel::ParseDiscoverRequest(line);
        if (!wait) {
            reply("error not a request: discover MS expected\n");
            return;
        }
        const Clock::time_point now = Clock::now();
        if (shared_.lastLook && now - *shared_.lastLook < ChannelServer::Spacing) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(ChannelServer::Spacing - (now - *shared_.lastLook));
            reply("busy " + QByteArray::number(qint64(left.count())) + '\n');
            return;
        }
        shared_.lastLook = now;
        try {
            finding_.emplace(shared_.session);
        } catch (const std::exception& e) {
            reply("error " + QByteArray(e.what()).replace("\r\n", " ") + '\n');
            return;
        }
        qCDebug(lcNet) << "looking round for a terminal for" << wait->count() << "ms";
        timer_.start(*wait);
    }

    void timedOut()
    {
        if (replied_) {
            socket_.abort(); // it never took its reply
            socket_.deleteLater();
        } else if (finding_) {
            QByteArray text;
            for (const FoundCopy& copy : finding_->found())
                text += "found " + QJsonDocument(ToJson(copy)).toJson(QJsonDocument::Compact) + '\n';
            reply(text + "end\n");
        } else {
            socket_.abort(); // it never asked
            socket_.deleteLater();
        }
    }

    void reply(const QByteArray& text)
    {
        finding_.reset();
        replied_ = true;
        socket_.write(text);
        socket_.disconnectFromServer(); // once what was written has gone
        timer_.start(ChannelServer::ClientGrace);
    }

    QLocalSocket& socket_;
    Shared& shared_;
    QTimer timer_;
    std::optional<Finding> finding_;
    bool replied_ = false;
};

// Lives on the channel's thread: the server and every conversation.
class ChannelHost : public QObject {
public:
    ChannelHost(DiscoverySession& session, bool everyone) : shared_{session, everyone} {}

    bool listen(const ChannelAddress& address)
    {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(ServerOptions(address));
        if (!server_->listen(address.name)) {
            qCDebug(lcNet) << "no channel for terminals:" << address.name << server_->errorString();
            return false;
        }
        connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
        return true;
    }

private:
    void accept()
    {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            if (shared_.clients >= ChannelServer::MaxClients || (!shared_.everyone && !SameUserAtOtherEnd(*socket))) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            new Conversation(*socket, shared_);
        }
    }

    Shared shared_;
    QLocalServer* server_ = nullptr;
};

} // namespace

ChannelServer::ChannelServer(DiscoverySession& session, const ChannelAddress& address)
    : thread_(std::make_unique<QThread>())
{
    thread_->setObjectName(QStringLiteral("channel"));
    auto* host = new ChannelHost(session, address.everyone);
    host->moveToThread(thread_.get());
    // Whatever lives on the thread goes with it, before the session can.
    QObject::connect(thread_.get(), &QThread::finished, host, &QObject::deleteLater);
    thread_->start();
    QMetaObject::invokeMethod(host, [this, host, &address] { offered_ = host->listen(address); },
                              Qt::BlockingQueuedConnection);
}

ChannelServer::~ChannelServer()
{
    thread_->quit();
    thread_->wait();
}

#include "channel/ChannelClient.h"

#include "channel/ChannelProtocol.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <thread>

#include <algorithm>
#include <variant>

namespace {

using namespace std::chrono_literals;

// Beyond the wait, for the copy to send its reply.
constexpr std::chrono::milliseconds ReplyGrace = 5s;
// A copy that looked round a moment ago is asked again this often at most.
constexpr int BusyRetries = 5;
constexpr qint64 MaxReplyLine = 4096;

struct Busy {
    std::chrono::milliseconds retryIn;
};

// One conversation: the copies found, or that the copy was busy.
std::variant<std::vector<FoundCopy>, Busy> Converse(QLocalSocket& socket, std::chrono::milliseconds wait)
{
    socket.write(channel::DiscoverRequest(wait));
    const QDeadlineTimer deadline(wait + ReplyGrace);
    std::vector<FoundCopy> found;
    for (;;) {
        while (!socket.canReadLine()) {
            if (socket.state() != QLocalSocket::ConnectedState)
                throw ChannelRefused("the running copy ended the conversation without a reply");
            if (deadline.hasExpired())
                throw ChannelRefused("the running copy did not reply in time");
            socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        QByteArray line = socket.readLine(MaxReplyLine);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line == "end")
            return found;
        if (line.startsWith("found ")) {
            const FoundCopy copy = FoundCopyFromJson(QJsonDocument::fromJson(line.sliced(6)).object());
            if (copy.address != Ipv4{} && found.size() < FoundCopies::MaxCopies)
                found.push_back(copy);
        } else if (line.startsWith("busy ")) {
            return Busy{std::clamp(std::chrono::milliseconds(line.sliced(5).toLongLong()), 1ms, 1000ms)};
        } else if (line.startsWith("error ")) {
            throw ChannelRefused("the running copy could not look round: " + line.sliced(6).toStdString());
        } else {
            throw ChannelRefused("the running copy replied in a way this version does not know");
        }
    }
}

} // namespace

std::optional<std::vector<FoundCopy>> LookRoundThrough(const ChannelAddress& address, std::chrono::milliseconds wait)
{
    for (int attempt = 0;; ++attempt) {
        QLocalSocket socket;
        socket.setSocketOptions(SocketOptions());
        socket.connectToServer(address.name);
        if (!socket.waitForConnected(1000))
            return std::nullopt;
        // A name any local program could take is trusted only from this user's own.
        if (!address.everyone && !SameUserAtOtherEnd(socket))
            return std::nullopt;
        auto reply = Converse(socket, wait);
        if (auto* found = std::get_if<std::vector<FoundCopy>>(&reply))
            return std::move(*found);
        if (attempt == BusyRetries)
            throw ChannelRefused("the running copy is busy looking round for others; try again");
        std::this_thread::sleep_for(std::get<Busy>(reply).retryIn);
    }
}

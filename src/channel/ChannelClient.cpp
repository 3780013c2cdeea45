#include "channel/ChannelClient.h"

#include "channel/ChannelProtocol.h"
#include "channel/ChannelServer.h"
#include "log/TerminalText.h"
#include "net/Interfaces.h"
#include "session/LookRound.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

#include <algorithm>
#include <string>
#include <thread>
#include <variant>

namespace {

using namespace std::chrono_literals;

// Beyond the wait, for the copy to give this terminal its turn and send its reply: the
// whole ask, every retry after "busy" included.
const std::chrono::milliseconds ReplyGrace = ChannelServer::Limits{}.turnWait + 2s;
// The longest line a copy sends: one record, with room to spare.
constexpr qint64 MaxReplyLine = 4096;
// Of what a copy says when it cannot look round, a terminal is shown this much.
constexpr qsizetype MaxReasonShown = 200;

struct Busy {
    std::chrono::milliseconds retryIn;
};

std::string Shown(const QByteArray& text)
{
    return ToTerminalField(QString::fromUtf8(text.left(MaxReasonShown))).toStdString();
}

// One conversation: the copies found, or that the copy was busy.
// `longest`: the wait and the time its asking alone takes, the most a record's time can be.
std::variant<std::vector<FoundCopy>, Busy> Converse(QLocalSocket& socket, std::chrono::milliseconds wait,
                                                    const std::vector<Subnet>& ask, std::chrono::milliseconds longest,
                                                    const QDeadlineTimer& deadline,
                                                    const std::function<void(const FoundCopy&)>& heard)
{
    socket.write(channel::DiscoverRequest(wait, ask));
    const std::vector<InterfaceAddress> here = UpInterfaceAddresses();
    std::vector<FoundCopy> found;
    for (;;) {
        while (!socket.canReadLine()) {
            if (socket.bytesAvailable() > MaxReplyLine)
                throw ChannelRefused("the running copy sent a line longer than " + std::to_string(MaxReplyLine) +
                                     " bytes");
            if (socket.state() != QLocalSocket::ConnectedState)
                throw ChannelRefused("the running copy ended the conversation without a reply");
            if (deadline.hasExpired())
                throw ChannelRefused("the running copy did not reply in time");
            socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        // The line and its line feed (readLine keeps room for a terminating zero).
        const QByteArray line = channel::WithoutLineEnd(socket.readLine(MaxReplyLine + 2));
        const channel::Reply reply = channel::ParseReplyLine(line, longest, here);
        switch (reply.kind) {
        case channel::Reply::Kind::End: return found;
        case channel::Reply::Kind::Found:
            if (found.size() >= FoundCopies::MaxCopies)
                throw ChannelRefused("the running copy listed more than " + std::to_string(FoundCopies::MaxCopies) +
                                     " copies");
            if (!reply.copy)
                throw ChannelRefused("the running copy sent a record this version does not take: " + Shown(line));
            // A copy told of again has changed: found by its record first, it answered since.
            if (auto known = std::find_if(found.begin(), found.end(),
                                          [&](const FoundCopy& c) { return c.address == reply.copy->address; });
                known != found.end()) {
                *known = *reply.copy;
            } else {
                found.push_back(*reply.copy);
                if (heard)
                    heard(*reply.copy);
            }
            break;
        case channel::Reply::Kind::Busy: return Busy{reply.retryIn};
        case channel::Reply::Kind::Error:
            if (channel::FromVersionOne(reply.text))
                throw ChannelRefused("the running copy speaks version 1 of the channel and this terminal version " +
                                     std::to_string(channel::Version) +
                                     ": restart the running copy, which is older than the terminal");
            throw ChannelRefused("the running copy could not look round: " + Shown(reply.text));
        case channel::Reply::Kind::Unknown:
            throw ChannelRefused("the running copy replied in a way this version does not know");
        }
    }
}

} // namespace

std::optional<std::vector<FoundCopy>> LookRoundThrough(const ChannelAddress& address, std::chrono::milliseconds wait,
                                                       const std::vector<Subnet>& ask,
                                                       const std::function<void(const FoundCopy&)>& heard)
{
    const std::chrono::milliseconds asking = LookRound::AskingTime(channel::AskedAddresses(ask).size());
    const QDeadlineTimer deadline(wait + asking + ReplyGrace);
    for (;;) {
        QLocalSocket socket;
        socket.setSocketOptions(SocketOptions());
        // Nothing a holder sends is held beyond one line's worth, its line feed and one
        // byte more, which tells a line too long.
        socket.setReadBufferSize(MaxReplyLine + 2);
        socket.connectToServer(address.name);
        if (!socket.waitForConnected(1000))
            return std::nullopt;
        // Anyone may take a name; what they say is read only once the system has said who.
        const std::optional<ChannelPeer> holder = ServerOf(socket);
        if (!holder)
            throw ChannelRefused("the system does not say who holds the channel " + address.name.toStdString() +
                                 ": its results are not shown");
        if (!Believed(address, holder->standing))
            throw ChannelRefused(NotBelievedText(address, *holder));
        auto reply = Converse(socket, wait, ask, wait + asking, deadline, heard);
        if (auto* found = std::get_if<std::vector<FoundCopy>>(&reply))
            return std::move(*found);
        // Asked again only while a look round could still end in time.
        const std::chrono::milliseconds retryIn = std::get<Busy>(reply).retryIn;
        if (std::chrono::milliseconds(deadline.remainingTime()) < retryIn + wait + asking)
            throw ChannelRefused("the running copy is busy looking round for others; try again");
        std::this_thread::sleep_for(retryIn);
    }
}

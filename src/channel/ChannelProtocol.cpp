#include "channel/ChannelProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace channel {

namespace {

bool AllDigits(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

QByteArray DiscoverRequest(std::chrono::milliseconds wait, const std::vector<Subnet>& ask)
{
    QByteArray line = "discover " + QByteArray::number(qint64(wait.count())) + " v" + QByteArray::number(Version);
    for (std::size_t i = 0; i < ask.size(); ++i)
        line += (i == 0 ? " ask " : ",") + QByteArray::fromStdString(ask[i].toString());
    return line + '\n';
}

std::vector<Ipv4> AskedAddresses(const std::vector<Subnet>& ask)
{
    std::vector<Ipv4> addresses;
    for (const Subnet& subnet : ask) {
        if (addresses.size() + subnet.hostCount() > MaxAskAddresses)
            break;
        for (const Ipv4 address : subnet.hosts())
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
                addresses.push_back(address);
    }
    return addresses;
}

QByteArray WithoutLineEnd(QByteArray line)
{
    // Takes off a whole run of endings: "end\r\n" becomes "end".
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

std::optional<Request> ParseDiscoverRequest(QByteArrayView line)
{
    constexpr QByteArrayView Verb("discover ");
    if (!line.startsWith(Verb))
        return std::nullopt;
    QByteArrayView number = line.sliced(Verb.size());
    int version = 1;
    std::vector<Subnet> ask;
    if (const qsizetype space = number.indexOf(' '); space >= 0) {
        QByteArrayView tag = number.sliced(space + 1);
        constexpr QByteArrayView Ask(" ask ");
        if (const qsizetype asks = tag.indexOf(Ask); asks >= 0) {
            const QByteArrayView list = tag.sliced(asks + Ask.size());
            const auto subnets = ParseSubnets(std::string_view(list.data(), std::size_t(list.size())));
            std::uint64_t count = 0;
            for (const Subnet& subnet : subnets.value_or(std::vector<Subnet>{}))
                count += subnet.hostCount();
            if (!subnets || count > MaxAskAddresses)
                return std::nullopt;
            ask = *subnets;
            tag = tag.first(asks);
        }
        if (!tag.startsWith('v') || tag.size() < 2 || tag.size() > 4 || !AllDigits(tag.sliced(1)) || tag[1] == '0')
            return std::nullopt;
        version = int(tag.sliced(1).toInt());
        number = number.first(space);
    }
    if (number.size() > 5 || !AllDigits(number))
        return std::nullopt;
    const std::chrono::milliseconds wait{number.toLongLong()};
    if (wait < ShortestWait || wait > LongestWait)
        return std::nullopt;
    // Asking alone came with version 3: an earlier one naming it is no request.
    if (!ask.empty() && version < 3)
        return std::nullopt;
    return Request{wait, version, std::move(ask)};
}

QByteArray EndLine()
{
    return "end\n";
}

QByteArray BusyLine(std::chrono::milliseconds retryIn)
{
    return "busy " + QByteArray::number(qint64(retryIn.count())) + '\n';
}

QByteArray ErrorLine(QByteArrayView text)
{
    QByteArray line = "error " + text.toByteArray();
    line.replace('\n', ' ').replace('\r', ' ');
    return line + '\n';
}

QByteArray OtherVersionText(int terminals)
{
    const QByteArray ours = QByteArray::number(Version);
    const QByteArray theirs = QByteArray::number(terminals);
    return terminals < Version
        ? "this copy speaks version " + ours + " of the channel and the terminal version " + theirs +
              ": use the quorvel command that came with the running copy"
        : "this copy speaks version " + ours + " of the channel and the terminal version " + theirs +
              ": restart the running copy, which is older than the terminal";
}

bool FromVersionOne(QByteArrayView text)
{
    return text == QByteArrayView("not a request: discover MS expected");
}

Reply ParseReplyLine(QByteArrayView line, std::chrono::milliseconds longest,
                     const std::vector<InterfaceAddress>& interfaces)
{
    Reply reply;
    if (line == QByteArrayView("end")) {
        reply.kind = Reply::Kind::End;
    } else if (line.startsWith("found ")) {
        reply.kind = Reply::Kind::Found;
        reply.copy = ParseFoundRecord(line.sliced(6), longest, interfaces);
    } else if (line.startsWith("busy ")) {
        using std::chrono::milliseconds;
        reply.kind = Reply::Kind::Busy;
        const QByteArrayView number = line.sliced(5);
        const qint64 ms = AllDigits(number) && number.size() <= 7 ? number.toLongLong() : 0;
        reply.retryIn = std::clamp(milliseconds(ms), milliseconds(1), milliseconds(1000));
    } else if (line.startsWith("error ")) {
        reply.kind = Reply::Kind::Error;
        reply.text = line.sliced(6).toByteArray();
    }
    return reply;
}

QByteArray FoundLine(const FoundCopy& copy)
{
    const QJsonObject record{
        {QStringLiteral("address"), QString::fromStdString(copy.address.toString())},
        {QStringLiteral("ms"), copy.answered() ? QJsonValue(qint64(copy.after.count())) : QJsonValue()},
        {QStringLiteral("named"), NamedText(copy)},
        {QStringLiteral("via"), QString::fromStdString(ViaText(copy.via))},
        {QStringLiteral("announced"), copy.announced.empty() ? QJsonValue() : QJsonValue(QString::fromUtf8(copy.announced))},
    };
    return "found " + QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<FoundCopy> ParseFoundRecord(QByteArrayView record, std::chrono::milliseconds longest,
                                          const std::vector<InterfaceAddress>& interfaces)
{
    const QJsonDocument document = QJsonDocument::fromJson(record.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue address = object.value(QStringLiteral("address"));
    const QJsonValue ms = object.value(QStringLiteral("ms"));
    const QJsonValue named = object.value(QStringLiteral("named"));
    const QJsonValue viaText = object.value(QStringLiteral("via"));
    const QJsonValue announcedAs = object.value(QStringLiteral("announced"));
    if (!address.isString() || !(ms.isDouble() || ms.isNull()) || !named.isString() || !viaText.isString() ||
        !(announcedAs.isString() || announcedAs.isNull() || announcedAs.isUndefined()))
        return std::nullopt;
    const auto source = Ipv4::parse(address.toString().toStdString());
    if (!source || !CouldBeCopy(*source, interfaces))
        return std::nullopt;
    const std::optional<FoundVia> via = ParseVia(viaText.toString().toStdString());
    const bool answered = via && (via->broadcast || via->asked);
    if (!via || ms.isNull() == answered)
        return std::nullopt;
    const double after = ms.toDouble();
    if (!(after >= 0 && after <= double(longest.count())) || after != double(qint64(after)))
        return std::nullopt;
    const QByteArray instance = announcedAs.toString().toUtf8();
    if (instance.size() > 63)
        return std::nullopt;
    const QString text = named.toString();
    if (std::size_t(text.size()) > MaxNamedBytes ||
        std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; }))
        return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    FoundCopy copy = SeenFromHere(*source, {bytes.constData(), std::size_t(bytes.size())},
                                  std::chrono::milliseconds(qint64(after)), interfaces);
    copy.via = *via;
    copy.announced = instance.toStdString();
    return copy;
}

} // namespace channel

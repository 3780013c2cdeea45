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

QByteArray DiscoverRequest(std::chrono::milliseconds wait)
{
    return "discover " + QByteArray::number(qint64(wait.count())) + " v" + QByteArray::number(Version) + '\n';
}

QByteArray WithoutLineEnd(QByteArray line)
{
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
    if (const qsizetype space = number.indexOf(' '); space >= 0) {
        const QByteArrayView tag = number.sliced(space + 1);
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
    return Request{wait, version};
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
        {QStringLiteral("ms"), qint64(copy.after.count())},
        {QStringLiteral("named"), NamedText(copy)},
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
    if (!address.isString() || !ms.isDouble() || !named.isString())
        return std::nullopt;
    const auto source = Ipv4::parse(address.toString().toStdString());
    if (!source || !CouldBeCopy(*source, interfaces))
        return std::nullopt;
    const double after = ms.toDouble();
    if (!(after >= 0 && after <= double(longest.count())) || after != double(qint64(after)))
        return std::nullopt;
    const QString text = named.toString();
    if (std::size_t(text.size()) > FoundCopies::MaxNamed ||
        std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; }))
        return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    return SeenFromHere(*source, {bytes.constData(), std::size_t(bytes.size())},
                        std::chrono::milliseconds(qint64(after)), interfaces);
}

} // namespace channel

/*
 * Writes and reads the lines that cross the channel. What DiscoverRequest writes,
 * ParseDiscoverRequest reads; what FoundLine writes, ParseFoundRecord reads once the caller has
 * cut off "found ". Both parsers refuse a bad value rather than correct it.
 */
#include "channel/ChannelProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace channel {

QByteArray DiscoverRequest(std::chrono::milliseconds wait)
{
    return "discover " + QByteArray::number(qint64(wait.count())) + '\n';
}

QByteArray WithoutLineEnd(QByteArray line)
{
    // Takes off a whole run of endings: "end\r\n" becomes "end".
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

std::optional<std::chrono::milliseconds> ParseDiscoverRequest(QByteArrayView line)
{
    constexpr QByteArrayView Verb("discover ");
    if (!line.startsWith(Verb))
        return std::nullopt;
    const QByteArrayView number = line.sliced(Verb.size());
    // Five digits hold the longest wait, 60000, and cannot overflow; signs and spaces are refused.
    // "99999" passes here but fails the range below.
    if (number.isEmpty() || number.size() > 5 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::chrono::milliseconds wait{number.toLongLong()};
    if (wait < ShortestWait || wait > LongestWait)
        return std::nullopt;
    return wait;
}

QByteArray FoundLine(const FoundCopy& copy)
{
    const QJsonObject record{
        {QStringLiteral("address"), QString::fromStdString(copy.address.toString())},
        {QStringLiteral("ms"), qint64(copy.after.count())},
        {QStringLiteral("named"), NamedText(copy)},
    };
    // Compact JSON escapes line feeds within strings, so a record stays one line.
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
    // Written as a negation so that NaN fails too. The range comes first because casting a double
    // too large for qint64 is undefined; then 12.5 is refused, as it casts to 12.
    if (!(after >= 0 && after <= double(longest.count())) || after != double(qint64(after)))
        return std::nullopt;
    const QString text = named.toString();
    // Up to 0xFF each character becomes exactly one byte, so the length checked here is also the
    // byte count.
    if (std::size_t(text.size()) > FoundCopies::MaxNamed ||
        std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; }))
        return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    return SeenFromHere(*source, {bytes.constData(), std::size_t(bytes.size())},
                        std::chrono::milliseconds(qint64(after)), interfaces);
}

} // namespace channel

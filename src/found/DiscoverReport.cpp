#include "found/DiscoverReport.h"

#include "log/TerminalText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

std::string Field(QStringView text)
{
    return ToTerminalField(text).toStdString();
}

// Names and makers are UTF-8 as the system gives them; bytes that are not show as U+FFFD.
QString Utf8(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

std::string KnownOrDash(const std::string& text)
{
    return text.empty() ? std::string("-") : Field(Utf8(text));
}

} // namespace

std::string PlainLine(const FoundCopy& copy, std::optional<std::chrono::milliseconds> after)
{
    const std::string address = copy.address.toString();
    std::string line = address;
    line += '\t' + KnownOrDash(copy.heardOn);
    line += '\t' + (after ? std::to_string(after->count()) + " ms" : std::string("-"));
    line += '\t' + KnownOrDash(copy.name);
    line += '\t' + (copy.mac ? copy.mac->toString() : std::string("-"));
    line += '\t' + KnownOrDash(copy.maker);
    line += '\t' + (ViaText(copy.via).empty() ? std::string("-") : ViaText(copy.via));
    if (copy.own)
        line += "\tthis machine";
    if (copy.answered() && copy.named != address)
        line += "\tnames \"" + Field(NamedText(copy)) + '"';
    if (!copy.announced.empty())
        line += "\tannounced \"" + Field(Utf8(copy.announced)) + '"';
    return line;
}

namespace {

QJsonValue StringOrNull(const std::string& text)
{
    return text.empty() ? QJsonValue() : QJsonValue(Utf8(text));
}

QJsonObject ReportObject(const FoundCopy& copy)
{
    return {
        {QStringLiteral("address"), QString::fromStdString(copy.address.toString())},
        {QStringLiteral("interface"), QString::fromStdString(copy.heardOn)},
        {QStringLiteral("ms"), copy.answered() ? QJsonValue(qint64(copy.after.count())) : QJsonValue()},
        {QStringLiteral("own"), copy.own},
        {QStringLiteral("named"), copy.answered() ? QJsonValue(NamedText(copy)) : QJsonValue()},
        {QStringLiteral("via"), QString::fromStdString(ViaText(copy.via))},
        {QStringLiteral("announced"), StringOrNull(copy.announced)},
        {QStringLiteral("name"), StringOrNull(copy.name)},
        {QStringLiteral("mac"), copy.mac ? QJsonValue(QString::fromStdString(copy.mac->toString())) : QJsonValue()},
        {QStringLiteral("maker"), StringOrNull(copy.maker)},
    };
}

} // namespace

std::string PlainReport(const std::vector<FoundCopy>& copies)
{
    std::string out;
    for (const FoundCopy& copy : copies)
        out += PlainLine(copy, copy.answered() ? std::optional(copy.after) : std::nullopt) + '\n';
    return out;
}

std::string JsonReport(const std::vector<FoundCopy>& copies)
{
    QJsonArray array;
    for (const FoundCopy& copy : copies)
        array.append(ReportObject(copy));
    return ToTerminalJson(QJsonDocument(array).toJson(QJsonDocument::Indented)).toStdString();
}

int DiscoverStatus(const std::vector<FoundCopy>& copies)
{
    // A record alone may outlive its copy: only an answer tells that one runs.
    return std::any_of(copies.begin(), copies.end(), [](const FoundCopy& c) { return !c.own && c.answered(); }) ? 0 : 1;
}

std::string NobodyAnswered(const std::vector<FoundCopy>& copies, std::chrono::milliseconds wait,
                           const std::vector<InterfaceAddress>& interfaces)
{
    if (DiscoverStatus(copies) == 0)
        return {};
    std::vector<std::string> names;
    for (const InterfaceAddress& i : interfaces)
        if (i.carriesBroadcasts() && std::find(names.begin(), names.end(), i.name) == names.end())
            names.push_back(i.name);
    std::string where;
    for (std::size_t i = 0; i < names.size(); ++i)
        where += (i == 0 ? " on " : i + 1 == names.size() ? " and " : ", ") + ToTerminalField(QString::fromStdString(names[i])).toStdString();
    // Seconds as --wait takes them: up to three decimals, no trailing zeros.
    std::string seconds = QString::number(double(wait.count()) / 1000, 'f', 3).toStdString();
    seconds.erase(seconds.find_last_not_of('0') + 1);
    if (seconds.back() == '.')
        seconds.pop_back();
    const bool ownAnswered = std::any_of(copies.begin(), copies.end(), [](const FoundCopy& c) { return c.own && c.answered(); });
    return std::string(ownAnswered ? "no other copy" : "no copy") + " answered within " + seconds + " s" + where;
}

std::string WatchLine(std::string_view event, const FoundCopy& copy, bool json)
{
    if (!json)
        return std::string(event) + '\t' + PlainLine(copy, copy.answered() ? std::optional(copy.after) : std::nullopt) + '\n';
    QJsonObject object = ReportObject(copy);
    object.insert(QStringLiteral("event"), QString::fromUtf8(event.data(), qsizetype(event.size())));
    return ToTerminalJson(QJsonDocument(object).toJson(QJsonDocument::Compact)).toStdString() + '\n';
}

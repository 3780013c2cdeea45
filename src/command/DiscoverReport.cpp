#include "command/DiscoverReport.h"

#include "log/TerminalText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

std::string Field(QStringView text)
{
    return ToTerminalField(text).toStdString();
}

} // namespace

std::string PlainReport(const std::vector<FoundCopy>& copies)
{
    std::string out;
    for (const FoundCopy& copy : copies) {
        const std::string address = copy.address.toString();
        out += address;
        out += '\t';
        out += copy.heardOn.empty() ? std::string("-") : Field(QString::fromStdString(copy.heardOn));
        out += '\t';
        out += std::to_string(copy.after.count()) + " ms";
        if (copy.own)
            out += "\tthis machine";
        if (copy.named != address) {
            out += "\tnames \"" + Field(QString::fromLatin1(copy.named.data(), qsizetype(copy.named.size()))) + '"';
        }
        out += '\n';
    }
    return out;
}

std::string JsonReport(const std::vector<FoundCopy>& copies)
{
    QJsonArray array;
    for (const FoundCopy& copy : copies)
        array.append(ToJson(copy));
    return QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
}

int DiscoverStatus(const std::vector<FoundCopy>& copies)
{
    // This machine's own copy does not count, so an empty list and a list of own copies both give
    // 1.
    return std::any_of(copies.begin(), copies.end(), [](const FoundCopy& c) { return !c.own; }) ? 0 : 1;
}

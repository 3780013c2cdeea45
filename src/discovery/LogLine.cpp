#include "LogLine.h"

void AppendLogLine(QString& out, QStringView time, std::string_view payload)
{
    if (const auto zero = payload.find('\0'); zero != std::string_view::npos)
        payload = payload.substr(0, zero);
    out += QLatin1Char('[');
    out += time;
    out += QLatin1String("] Received: ");
    // Bytes pass as Latin-1 in runs; only CR needs rewriting, LF already breaks the line.
    while (!payload.empty()) {
        const auto cr = payload.find('\r');
        out += QLatin1StringView(payload.data(), static_cast<qsizetype>(cr == std::string_view::npos ? payload.size() : cr));
        if (cr == std::string_view::npos)
            break;
        out += QLatin1Char('\n');
        payload.remove_prefix(cr + 1);
        if (!payload.empty() && payload.front() == '\n')
            payload.remove_prefix(1);
    }
}

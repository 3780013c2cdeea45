#include "log/LogLine.h"

void AppendLogLine(QString& out, QStringView time, std::string_view payload)
{
    if (const auto zero = payload.find('\0'); zero != std::string_view::npos)
        payload = payload.substr(0, zero);
    out += QLatin1Char('[');
    out += time;
    out += QLatin1String("] Received: ");
    // Bytes pass as Latin-1 in runs. Each line break is written as LF and followed by
    // the indent, so that no payload can make a line that reads as another entry.
    while (!payload.empty()) {
        const auto brk = payload.find_first_of("\r\n");
        out += QLatin1StringView(payload.data(), static_cast<qsizetype>(brk == std::string_view::npos ? payload.size() : brk));
        if (brk == std::string_view::npos)
            break;
        out += QLatin1Char('\n');
        out += ContinuationIndent;
        const bool crlf = payload[brk] == '\r' && brk + 1 < payload.size() && payload[brk + 1] == '\n';
        payload.remove_prefix(brk + (crlf ? 2 : 1));
    }
}

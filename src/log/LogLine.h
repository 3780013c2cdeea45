#pragma once

#include <QString>

#include <string_view>

// The log's first line, before the program has done anything.
inline constexpr QLatin1StringView FirstLogLine("Here be packets!");

// Marks the lines that a line break inside a payload starts: only the program's own
// lines begin with "[time] Received: ".
inline constexpr QLatin1StringView ContinuationIndent("  ");

// Appends the log line for one datagram as the log view shows it: "[" + time +
// "] Received: " + payload. The payload's bytes are characters of the 8-bit code page;
// it shows up to its first zero byte, and each CR LF, CR or LF in it starts a new,
// indented line.
void AppendLogLine(QString& out, QStringView time, std::string_view payload);

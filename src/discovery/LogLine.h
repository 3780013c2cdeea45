#pragma once

#include <QString>

#include <string_view>

// Appends the log line for one datagram as the log view shows it: "[" + time +
// "] Received: " + payload. The payload's bytes are characters of the 8-bit code page;
// it shows up to its first zero byte, and each CR LF, CR or LF in it starts a new line.
void AppendLogLine(QString& out, QStringView time, std::string_view payload);

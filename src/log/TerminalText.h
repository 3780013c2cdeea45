#pragma once

#include <QByteArray>
#include <QStringView>

// A log line as a terminal or a journal may safely show it: UTF-8, with control
// characters (which a hostile payload could use to drive a terminal) drawn as symbols.
QByteArray ToTerminalText(QStringView line);

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

// A log line as a terminal or a journal may safely show it: UTF-8, with control
// characters (which a hostile payload could use to drive a terminal) drawn as symbols,
// and the marks that reorder text on screen (bidirectional overrides), C1 controls and
// the Unicode line separators shown as U+FFFD.
QByteArray ToTerminalText(QStringView line);

// One field of a line that others' text fills (a peer's, a channel's): as
// ToTerminalText, and no tab or line break of theirs may split the line either.
QByteArray ToTerminalField(QStringView text);

// JSON text as QJsonDocument writes it (C0 controls escaped), with DEL, C1 controls,
// the marks that reorder text and the line separators escaped too (\u009b, \u202e):
// the same values, and nothing in it can drive a terminal or split a line.
QByteArray ToTerminalJson(QByteArrayView json);

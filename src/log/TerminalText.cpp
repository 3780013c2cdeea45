#include "log/TerminalText.h"

#include <QString>

QByteArray ToTerminalText(QStringView line)
{
    QString shown;
    shown.reserve(line.size());
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\t')
            shown += c;
        else if (u < 0x20)
            shown += QChar(char16_t(0x2400 + u)); // the Control Pictures block
        else if (u == 0x7F)
            shown += QChar(char16_t(0x2421));
        else if (u >= 0x80 && u < 0xA0)
            shown += QChar(char16_t(0xFFFD)); // C1 controls have no pictures
        else
            shown += c;
    }
    return shown.toUtf8();
}

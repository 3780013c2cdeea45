#include "log/TerminalText.h"

#include <QString>

namespace {

// Marks that make a terminal show what follows in another order (Unicode's bidi
// embeddings, overrides, isolates and the invisible direction marks).
bool ReordersText(char16_t u)
{
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// Characters that end a line where text is split the Unicode way, besides the C0 ones.
bool SeparatesLines(char16_t u)
{
    return u == 0x2028 || u == 0x2029;
}

// What has no picture of its own and may not be shown as itself: C1 controls (NEL and
// CSI among them), the marks that reorder text, and the line separators.
bool Unshowable(char16_t u)
{
    return (u >= 0x80 && u < 0xA0) || ReordersText(u) || SeparatesLines(u);
}

QByteArray Shown(QStringView text, bool keepBreaks)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (keepBreaks && (u == u'\n' || u == u'\t'))
            shown += c;
        else if (u < 0x20)
            shown += QChar(char16_t(0x2400 + u)); // the Control Pictures block
        else if (u == 0x7F)
            shown += QChar(char16_t(0x2421));
        else if (Unshowable(u))
            shown += QChar(char16_t(0xFFFD));
        else
            shown += c;
    }
    return shown.toUtf8();
}

} // namespace

QByteArray ToTerminalText(QStringView line)
{
    return Shown(line, true);
}

QByteArray ToTerminalField(QStringView text)
{
    return Shown(text, false);
}

QByteArray ToTerminalJson(QByteArrayView json)
{
    // Only strings hold such characters, and within a string an escape means the same.
    const QString text = QString::fromUtf8(json);
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x7F || Unshowable(u))
            escaped += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped.toUtf8();
}

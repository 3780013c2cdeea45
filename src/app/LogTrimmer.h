#pragma once

#include "log/LogTime.h"

#include <QString>

#include <cstddef>

class QPlainTextEdit;
class QTextBlock;

// The line that stands in the log for lines the window fell too far behind to show.
QString WindowBehindNote(qint64 dropped);

// Keeps the log view within a memory budget: past it, the oldest lines leave the view,
// and one line at the top says since when and how many went. What a line costs is
// counted as it comes and measured again from its block as it goes; what only the
// trimmer knows of a line (the lines a note stands for, the wrapped rows counted)
// rides on its block, so it leaves with the line.
class LogTrimmer {
public:
    LogTrimmer(QPlainTextEdit& view, std::size_t budgetBytes);

    // Counts what was just appended to the view: `lines` entries holding `breaks` line
    // separators in `characters`. Past the budget, drops the oldest lines until a quarter
    // of it is free again, so that trimming is rare.
    void appended(qsizetype characters, qsizetype lines, qsizetype breaks);
    // Counts the line just appended last to the view as standing for `dropped` lines.
    void appendedWindowBehindNote(qint64 dropped);

    qint64 droppedLines() const noexcept { return dropped_; }

    // What lines cost the view: their text as UTF-16, each entry's record in the document
    // and the layout the view keeps for every entry it has shown, each line break's
    // laid-out line. Measured as resident memory under X11 and offscreen while the
    // trimmer runs (so with the churn of lines leaving): a 1-byte payload's line costs
    // about 450 bytes and 300 more once shown, an 8 KB one about 5 bytes a character,
    // one full of breaks 100 more a break once shown.
    static constexpr qint64 BytesPerCharacter = 5;
    static constexpr qint64 BytesPerLine = 750;
    static constexpr qint64 BytesPerBreak = 100;
    static constexpr qint64 EstimatedBytes(qint64 characters, qint64 lines, qint64 breaks)
    {
        return characters * BytesPerCharacter + lines * BytesPerLine + breaks * BytesPerBreak;
    }
    // A shown entry wider than the window is laid out as one line per row it wraps into,
    // and keeps them: a line of tabs wraps every few characters. Counted once seen.
    static constexpr qint64 BytesPerWrappedRow = 64;
    // The rows past its own line breaks that `block` has been laid out in.
    static qint64 WrappedRows(const QTextBlock& block);

private:
    void countWrappedRows(qsizetype lastBlocks);
    void dropOldest();
    void showNote(bool replace);

    QPlainTextEdit& view_;
    const qint64 budget_;
    qint64 bytes_ = 0;
    qint64 dropped_ = 0;
    qsizetype appendedLast_ = 0; // entries of the previous append, laid out since perhaps
    QString since_;
    LogClock clock_;
};

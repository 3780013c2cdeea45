#include "LogTrimmer.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

QString WindowBehindNote(qint64 dropped)
{
    return QStringLiteral("%1 lines dropped: the window fell behind").arg(dropped);
}

const QRegularExpression& WindowBehindPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+) lines dropped: the window fell behind$"));
    return pattern;
}

LogTrimmer::LogTrimmer(QPlainTextEdit& view, std::size_t budgetBytes)
    : view_(view)
    , budget_(qint64(budgetBytes))
    , bytes_(EstimatedBytes(view.document()->characterCount(), view.document()->blockCount(), 0))
{
}

void LogTrimmer::appended(qsizetype characters, qsizetype lines, qsizetype breaks)
{
    bytes_ += EstimatedBytes(characters, lines, breaks);
    if (bytes_ > budget_)
        dropOldest();
}

void LogTrimmer::dropOldest()
{
    QTextDocument* document = view_.document();
    QTextBlock block = document->firstBlock();
    if (dropped_ > 0)
        block = block.next(); // the note stays on top
    const int firstPosition = block.position();
    const qint64 target = budget_ - budget_ / 4;
    qint64 freed = 0;
    qint64 count = 0;
    // The newest line always stays, whatever it costs.
    while (block.isValid() && block != document->lastBlock() && bytes_ - freed > target) {
        const QString text = block.text();
        freed += EstimatedBytes(block.length(), 1, text.count(QChar::LineSeparator));
        // A line that told of lines dropped on the way stands for all of them.
        const auto behind = WindowBehindPattern().match(text);
        count += behind.hasMatch() ? behind.captured(1).toLongLong() : 1;
        block = block.next();
    }
    if (count == 0)
        return;
    QTextCursor cursor(document);
    cursor.setPosition(firstPosition);
    cursor.setPosition(block.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    bytes_ -= freed;
    const bool noteShown = dropped_ > 0;
    if (!noteShown)
        since_ = clock_.now();
    dropped_ += count;
    showNote(noteShown);
}

void LogTrimmer::showNote(bool replace)
{
    const QString note = QStringLiteral("%1 earlier lines dropped since %2 to keep the log within %3 MB")
                             .arg(dropped_)
                             .arg(since_)
                             .arg(budget_ / (1024 * 1024));
    QTextCursor cursor(view_.document());
    cursor.movePosition(QTextCursor::Start);
    if (replace) {
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(note);
    } else {
        cursor.insertText(note);
        cursor.insertBlock();
        bytes_ += EstimatedBytes(note.size(), 1, 0);
    }
}

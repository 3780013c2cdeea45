#include "app/LogTrimmer.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <limits>

QString WindowBehindNote(qint64 dropped)
{
    return QStringLiteral("%1 lines dropped: the window fell behind").arg(dropped);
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

void LogTrimmer::appendedWindowBehindNote(qint64 dropped)
{
    // The block's own state carries the count, and goes with the block.
    view_.document()->lastBlock().setUserState(int(std::min<qint64>(dropped, std::numeric_limits<int>::max())));
    const QString note = WindowBehindNote(dropped);
    appended(note.size(), 1, 0);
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
        freed += EstimatedBytes(block.length(), 1, block.text().count(QChar::LineSeparator));
        // A line that told of lines dropped on the way stands for all of them.
        count += block.userState() > 0 ? block.userState() : 1;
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
    const QString note = QStringLiteral("Keeping the newest %1 MB since %2: %3 older lines dropped")
                             .arg(budget_ / (1024 * 1024))
                             .arg(since_)
                             .arg(dropped_);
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

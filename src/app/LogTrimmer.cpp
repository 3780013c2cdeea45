#include "app/LogTrimmer.h"

#include "log/LogBudget.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// On the line that told of lines the window fell behind on: how many it stands for.
struct StandsForLines final : QTextBlockUserData {
    explicit StandsForLines(qint64 lines) : count(lines) {}
    const qint64 count;
};

qint64 LinesStoodFor(const QTextBlock& block)
{
    const auto* note = dynamic_cast<const StandsForLines*>(block.userData());
    return note ? note->count : 1;
}

// The wrapped rows already counted for a block, kept in its user state.
qint64 CountedRows(const QTextBlock& block)
{
    return std::max(block.userState(), 0);
}

} // namespace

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

qint64 LogTrimmer::WrappedRows(const QTextBlock& block)
{
    const int rows = block.lineCount(); // 1 until the view lays the block out
    return rows <= 1 ? 0 : std::max<qint64>(rows - 1 - block.text().count(QChar::LineSeparator), 0);
}

void LogTrimmer::appended(qsizetype characters, qsizetype lines, qsizetype breaks)
{
    bytes_ += EstimatedBytes(characters, lines, breaks);
    // The view lays out what it shows when it paints, after this: the previous append's
    // entries are looked at again now.
    countWrappedRows(lines + std::exchange(appendedLast_, lines));
    if (bytes_ > budget_)
        dropOldest();
}

void LogTrimmer::appendedWindowBehindNote(qint64 dropped)
{
    // The block carries the count, and it goes with the block.
    view_.document()->lastBlock().setUserData(new StandsForLines(dropped));
    const QString note = WindowBehindNote(dropped);
    appended(note.size(), 1, 0);
}

void LogTrimmer::countWrappedRows(qsizetype lastBlocks)
{
    QTextBlock block = view_.document()->lastBlock();
    for (qsizetype i = 0; i < lastBlocks && block.isValid(); ++i, block = block.previous()) {
        const qint64 rows = WrappedRows(block);
        const qint64 counted = CountedRows(block);
        if (rows > counted) {
            bytes_ += (rows - counted) * BytesPerWrappedRow;
            block.setUserState(int(std::min<qint64>(rows, std::numeric_limits<int>::max())));
        }
    }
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
        freed += EstimatedBytes(block.length(), 1, block.text().count(QChar::LineSeparator)) +
                 CountedRows(block) * BytesPerWrappedRow;
        // A line that told of lines dropped on the way stands for all of them.
        count += LinesStoodFor(block);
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
        since_ = clock_.timeOfDayText();
    dropped_ += count;
    showNote(noteShown);
}

void LogTrimmer::showNote(bool replace)
{
    const QString note = QStringLiteral("Keeping the newest %1 MB since %2: %3 older lines dropped")
                             .arg(budget_ / qint64(BytesPerMegabyte))
                             .arg(since_)
                             .arg(dropped_);
    QTextDocument* document = view_.document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    if (replace) {
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(note);
        return;
    }
    // Split at its start, the line on top may leave what it carries (how many lines it
    // stands for, the rows counted) with the part before, which becomes the note: read
    // it first, and give it back to the line.
    const QTextBlock top = document->firstBlock();
    const qint64 standsFor = LinesStoodFor(top);
    const int rows = top.userState();
    cursor.insertText(note);
    cursor.insertBlock();
    QTextBlock noteBlock = document->firstBlock();
    noteBlock.setUserData(nullptr);
    noteBlock.setUserState(-1);
    QTextBlock line = noteBlock.next();
    line.setUserData(standsFor != 1 ? new StandsForLines(standsFor) : nullptr);
    line.setUserState(rows);
    bytes_ += EstimatedBytes(note.size(), 1, 0);
}

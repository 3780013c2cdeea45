#include "LogView.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

void AppendToLogView(QPlainTextEdit& view, const QString& lines)
{
    QTextDocument* document = view.document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // A new line starts unless the last one is already empty.
    if (document->lastBlock().length() > 1)
        cursor.insertBlock();
    cursor.insertText(lines);
    view.setTextCursor(cursor);
    view.ensureCursorVisible();
}

/*
 * Inserts through a cursor of its own, so text selected in the view is not overwritten.
 */
#include "app/LogView.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

void AppendToLogView(QPlainTextEdit& view, const QString& lines)
{
    QTextDocument* document = view.document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block; another would leave a blank first line.
    if (!document->isEmpty())
        cursor.insertBlock();
    cursor.insertText(lines);
    view.setTextCursor(cursor);
    view.ensureCursorVisible();
}

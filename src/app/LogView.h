#pragma once

#include <QString>

class QPlainTextEdit;

// Adds lines ("\n"-separated) on a new line after whatever the view holds, typed text
// included; the caret ends after them and the view scrolls to it.
void AppendToLogView(QPlainTextEdit& view, const QString& lines);

#pragma once

#include <QString>

// The program's title as the error box shows it: its file name up to the first ".",
// first letter capital, the rest lower case.
QString ApplicationTitle(const QString& executablePath);

// The message with a full stop added when its last character sorts after ".".
QString WithFullStop(const QString& message);

// A modal box with the error icon, on the window's thread.
void ShowErrorBox(const QString& message);

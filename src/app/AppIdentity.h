#pragma once

class QWidget;

// Names the program to the desktop, so that docks and task bars tie its window to its
// menu entry: application name and version, the entry's id (the Wayland app id), and
// on X11 a WM_CLASS of "quorvel", "Quorvel" (the entry's StartupWMClass).
void SetApplicationIdentity();

// Our icon, built in, as the window's.
void SetWindowIcon(QWidget& window);

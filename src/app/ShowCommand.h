#pragma once

class QWidget;

// The window states a start-up show command asks for.
enum class StartState { Normal, Maximized, Minimized, MinimizedInactive };

// What Windows' show command `command` (STARTUPINFO.wShowWindow) asks of the main
// window: 3 maximised; 2, 6 and 11 minimised; 7 minimised without activation; any
// other the normal state.
StartState StartStateFor(int command);

// Shows the main window as the process was asked to start (Windows), else normally.
void ShowAsStarted(QWidget& window);

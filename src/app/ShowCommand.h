#pragma once

class QWidget;

// Shows the main window as the process was asked to start: maximised for a maximised
// start, minimised without activation for a minimised one, otherwise normally.
void ShowAsStarted(QWidget& window);

// The anchor for the window's start-up and idle figures: a bare Qt window with the same
// widgets as the real one (a log with one line, the focused one, and a push button), in
// the same places, and nothing behind them. Runs until it is stopped.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(542, 304);
    auto* log = new QPlainTextEdit(&window);
    log->setGeometry(40, 16, 457, 217);
    log->setPlainText(QStringLiteral("Here be packets!\nActive on host: 0.0.0.0:34567"));
    auto* button = new QPushButton(QStringLiteral("Broadcast"), &window);
    button->setGeometry(224, 240, 75, 25);
    window.setTabOrder(log, button);
    window.show();
    log->setFocus();
    return application.exec();
}

// The real window, offscreen, driven line by line over stdin for tests on the LAN:
//   press  -> Button1Click, answers "pressed"
//   log    -> each line of the log as "log: LINE", then "end"
// It prints "ready" once started and "error: MESSAGE" for each error box (CR LF as \r\n).
#include "TForm1.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void Say(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    TForm1 form([](const QString& message) {
        Say(QStringLiteral("error: ") + QString(message).replace(QLatin1String("\r\n"), QLatin1String("\\r\\n")));
    });
    form.show();
    Say(QStringLiteral("ready"));

    QThread* commands = QThread::create([&] {
        std::string command;
        while (std::getline(std::cin, command)) {
            QMetaObject::invokeMethod(&form, [&form, command] {
                if (command == "press") {
                    form.Button1Click();
                    Say(QStringLiteral("pressed"));
                } else if (command == "log") {
                    for (const QString& line : form.Memo1->toPlainText().split(QLatin1Char('\n')))
                        Say(QStringLiteral("log: ") + line);
                    Say(QStringLiteral("end"));
                }
            }, Qt::BlockingQueuedConnection);
        }
        QMetaObject::invokeMethod(&application, &QApplication::quit, Qt::QueuedConnection);
    });
    commands->start();
    const int status = application.exec();
    commands->wait();
    delete commands;
    return status;
}

// Start-up to a usable window: "bare" shows an empty Qt window, "quorvel" the real one
// with its "Active on host" line. Either exits at the first turn of the event loop
// after the window is shown; time the whole process from outside.
#include "app/TForm1.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    const bool bare = argc > 1 && std::strcmp(argv[1], "bare") == 0;
    QApplication application(argc, argv);
    std::unique_ptr<QWidget> window;
    if (bare) {
        window = std::make_unique<QWidget>();
        window->resize(542, 304);
    } else {
        auto form = std::make_unique<TForm1>([](const QString& m) { std::fprintf(stderr, "%s\n", qPrintable(m)); });
        if (!form->Memo1->toPlainText().contains(QLatin1String("Active on host: ")))
            return 1;
        window = std::move(form);
    }
    window->show();
    QTimer::singleShot(0, &application, &QApplication::quit);
    return application.exec();
}

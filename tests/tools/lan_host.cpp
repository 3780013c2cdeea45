// The real window, offscreen, driven line by line over stdin for tests on the LAN:
//   press  -> Button1Click, answers "pressed"
//   log    -> each line of the log as "log: LINE", then "end"
//   count  -> "count: N", the number of lines in the log
//   last   -> "last: LINE", the log's last line
//   rss    -> "rss: KB", the resident memory of the process
//   held   -> "held: BYTES", what the log view holds as the log's trimmer costs it
//   behind -> "behind: N", the lines that never reached the view: the window fell behind
//   lag    -> "lag: P99 MAX" in ms: how late a 10 ms timer on the window's thread ran
//             since the previous "lag"
//   found  -> opens the "Found copies" list as Ctrl+L does and prints each row as
//             "found: " and the row as Ctrl+C copies it, then "end"
//   empty  -> opens the list and prints "empty: " and what it says in place of rows
//   shot   -> saves the whole screen as shot.png in the working folder, answers "shot"
//   shot-list -> saves the open list alone, as the docs show it, as list.png, answers "shot"
//   listed -> opens the list and prints "listed: " and the count below its rows
//   notes  -> opens the list and prints "note: ADDRESS<TAB>NOTE" for each row, then "end"
// It prints "ready" once started and "error: MESSAGE" for each error box (CR LF as \r\n).
// After Qt's own options it takes the program's --log-budget MB.
#include "app/FoundCopiesModel.h"
#include "app/FoundCopiesWindow.h"
#include "app/LogHandoff.h"
#include "app/LogTrimmer.h"
#include "app/TForm1.h"
#include "net/UdpClient.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QScreen>
#include <QTextBlock>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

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

QString ResidentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return QString::fromLatin1(line.mid(6).trimmed().split(' ').front());
    return QStringLiteral("0");
}

// How late a periodic timer fires on the window's thread: the event loop's lag.
class LagProbe : public QObject {
public:
    LagProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0)
                lateness_.push_back(std::max<qint64>(0, now - last_ - Period * 1000000));
            last_ = now;
        });
        clock_.start();
        timer_.start(Period);
    }
    QString takeReport()
    {
        std::vector<qint64> samples;
        samples.swap(lateness_);
        if (samples.empty())
            return QStringLiteral("0 0");
        std::sort(samples.begin(), samples.end());
        const auto ms = [](qint64 ns) { return QString::number(double(ns) / 1e6, 'f', 2); };
        return ms(samples[samples.size() * 99 / 100]) + QLatin1Char(' ') + ms(samples.back());
    }

private:
    static constexpr int Period = 10;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    std::vector<qint64> lateness_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::size_t budget = DefaultLogBudgetMegabytes;
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--log-budget")); at > 0 && at + 1 < arguments.size())
        budget = arguments[at + 1].toULongLong();
    TForm1 form(
        [](const QString& message) {
            Say(QStringLiteral("error: ") + QString(message).replace(QLatin1String("\r\n"), QLatin1String("\\r\\n")));
        },
        nullptr, LogBudgetBytes(budget));
    form.show();
    LagProbe lag;
    Say(QStringLiteral("ready"));

    QThread* commands = QThread::create([&] {
        std::string command;
        while (std::getline(std::cin, command)) {
            QMetaObject::invokeMethod(&form, [&form, &lag, command] {
                if (command == "press") {
                    form.Button1Click();
                    Say(QStringLiteral("pressed"));
                } else if (command == "log") {
                    for (const QString& line : form.Memo1->toPlainText().split(QLatin1Char('\n')))
                        Say(QStringLiteral("log: ") + line);
                    Say(QStringLiteral("end"));
                } else if (command == "count") {
                    Say(QStringLiteral("count: %1").arg(form.Memo1->blockCount()));
                } else if (command == "last") {
                    Say(QStringLiteral("last: ") + form.Memo1->document()->lastBlock().text());
                } else if (command == "permitted") {
                    Say(QStringLiteral("permitted: ") +
                        QLatin1String(form.IdUDPClient1.broadcastPermitted() ? "yes" : "no"));
                } else if (command == "rss") {
                    Say(QStringLiteral("rss: ") + ResidentKilobytes());
                } else if (command == "held") {
                    const QTextDocument* document = form.Memo1->document();
                    qint64 held = LogTrimmer::EstimatedBytes(document->characterCount(), document->blockCount(),
                                                             document->toRawText().count(QChar::LineSeparator));
                    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next())
                        held += LogTrimmer::WrappedRows(block) * LogTrimmer::BytesPerWrappedRow;
                    Say(QStringLiteral("held: %1").arg(held));
                } else if (command == "behind") {
                    Say(QStringLiteral("behind: %1").arg(form.findChild<LogHandoff*>()->droppedBehind()));
                } else if (command == "found") {
                    FoundCopiesWindow& list = form.showFoundCopies();
                    list.refresh();
                    for (int row = 0; row < list.model().rowCount(); ++row)
                        Say(QStringLiteral("found: ") + list.model().linesOf({row}).chopped(1));
                    Say(QStringLiteral("end"));
                } else if (command == "listed") {
                    FoundCopiesWindow& list = form.showFoundCopies();
                    list.refresh();
                    Say(QStringLiteral("listed: ") + list.countText());
                } else if (command == "notes") {
                    FoundCopiesWindow& list = form.showFoundCopies();
                    list.refresh();
                    for (int row = 0; row < list.model().rowCount(); ++row)
                        Say(QStringLiteral("note: ") + list.model().text(row, FoundCopiesModel::Address) + '\t' +
                            list.model().text(row, FoundCopiesModel::Note));
                    Say(QStringLiteral("end"));
                } else if (command == "empty") {
                    FoundCopiesWindow& list = form.showFoundCopies();
                    list.refresh();
                    Say(QStringLiteral("empty: ") + list.emptyText());
                } else if (command == "shot") {
                    QApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("shot.png"));
                    Say(QStringLiteral("shot"));
                } else if (command == "shot-list") {
                    form.showFoundCopies().grab().save(QStringLiteral("list.png"));
                    Say(QStringLiteral("shot"));
                } else if (command == "lag") {
                    Say(QStringLiteral("lag: ") + lag.takeReport());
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

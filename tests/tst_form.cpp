// The real window, offscreen, alone in a network namespace with loopback only.
#include "ErrorBox.h"
#include "LogHandoff.h"
#include "LogTrimmer.h"
#include "TForm1.h"
#include "UdpClient.h"
#include "UdpServer.h"
#include "loopback.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <thread>

namespace {

struct Errors {
    QStringList shown;
    ErrorPresenter presenter()
    {
        return [this](const QString& message) { shown.append(message); };
    }
};

QStringList LogLines(const TForm1& form) { return form.Memo1->toPlainText().split(QLatin1Char('\n')); }

} // namespace

class TestForm : public QObject {
    Q_OBJECT
private slots:
    void startsWithTheTwoLines();
    void portTakenShowsTheBoxAndStaysUsable();
    void storedDesign();
    void resizingMovesNothing();
    void broadcastWithoutRouteShowsTheBox();
    void burstArrivesCompleteAndInOrder();
    void linesGoAfterTypedText();
    void handoffKeepsLinesAcrossSlices();
    void logKeepsWithinItsBudget();
    void windowFallingBehindDropsTheOldestQueued();
    void handoffKeepsGoingWhateverTheClock_data();
    void handoffKeepsGoingWhateverTheClock();
    void closesDuringFlood();
    void title_data();
    void title();
    void fullStop_data();
    void fullStop();
};

void TestForm::startsWithTheTwoLines()
{
    Errors errors;
    TForm1 form(errors.presenter());
    QCOMPARE(Form1, &form);
    QCOMPARE(errors.shown, QStringList());
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("Here be packets!\nActive on host: 0.0.0.0:34567"));
    QVERIFY(form.ReceiveThread.joinable());
}

void TestForm::portTakenShowsTheBoxAndStaysUsable()
{
    UdpServer holder;
    holder.activate(AnyAddress, DiscoveryPort);
    Errors errors;
    TForm1 form(errors.presenter());
    QCOMPARE(errors.shown, QStringList{"Could not bind socket. Address and port are already in use."});
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("Here be packets!"));
    QVERIFY(!form.ReceiveThread.joinable());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.Button1->isEnabled());
}

void TestForm::storedDesign()
{
    TForm1 form([](const QString&) {});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Quorvel"));
    // Once the frame is known, the outer rectangle is the stored one.
    QTRY_COMPARE(form.frameGeometry(), QRect(209, 246, 542, 304));
    QCOMPARE(form.font().pixelSize(), 13);
    QCOMPARE(form.Memo1->geometry(), QRect(40, 16, 457, 217));
    QCOMPARE(form.Button1->geometry(), QRect(224, 240, 75, 25));
    QCOMPARE(form.Button1->text(), QStringLiteral("Broadcast"));
    QCOMPARE(form.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(!form.Memo1->isReadOnly());
    QVERIFY(!form.Memo1->isUndoRedoEnabled());
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.Button1));
}

void TestForm::resizingMovesNothing()
{
    TForm1 form([](const QString&) {});
    form.show();
    form.resize(900, 700);
    QCOMPARE(form.Memo1->geometry(), QRect(40, 16, 457, 217));
    QCOMPARE(form.Button1->geometry(), QRect(224, 240, 75, 25));
    form.showMaximized();
    QCOMPARE(form.Memo1->geometry(), QRect(40, 16, 457, 217));
}

void TestForm::broadcastWithoutRouteShowsTheBox()
{
    Errors errors;
    TForm1 form(errors.presenter());
    form.show();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(errors.shown, QStringList{"Socket Error # 10051\r\nNetwork is unreachable."});
    QVERIFY(form.isVisible());
    QVERIFY(!form.IdUDPClient1.broadcastPermitted());
}

void TestForm::burstArrivesCompleteAndInOrder()
{
    TForm1 form([](const QString&) {});
    constexpr int Count = 5000;
    UdpSocket sender;
    for (int i = 0; i < Count; ++i)
        SendRaw(sender, "burst " + std::to_string(i));
    QTRY_COMPARE_WITH_TIMEOUT(LogLines(form).size(), Count + 2, 60000);
    const QStringList lines = LogLines(form);
    for (int i = 0; i < Count; ++i)
        QVERIFY2(lines[i + 2].endsWith(QStringLiteral("] Received: burst %1").arg(i)), qPrintable(lines[i + 2]));
}

void TestForm::linesGoAfterTypedText()
{
    TForm1 form([](const QString&) {});
    form.show();
    form.Memo1->setFocus();
    form.Memo1->moveCursor(QTextCursor::Start);
    QTest::keyClicks(form.Memo1, "typed ");
    QTextCursor end = form.Memo1->textCursor();
    end.movePosition(QTextCursor::End);
    form.Memo1->setTextCursor(end);
    QTest::keyClicks(form.Memo1, "tail");

    UdpSocket sender;
    SendRaw(sender, "after typing");
    QTRY_COMPARE(LogLines(form).size(), 3);
    const QStringList lines = LogLines(form);
    QCOMPARE(lines[0], QStringLiteral("typed Here be packets!"));
    QCOMPARE(lines[1], QStringLiteral("Active on host: 0.0.0.0:34567tail"));
    QVERIFY(lines[2].endsWith(QStringLiteral("] Received: after typing")));
    QCOMPARE(form.Memo1->textCursor().position(), form.Memo1->document()->characterCount() - 1);
}

void TestForm::handoffKeepsLinesAcrossSlices()
{
    // Lines with breaks of their own, and one ending in a break, straddle slice borders.
    QPlainTextEdit view;
    view.setPlainText(QStringLiteral("first"));
    LogHandoff handoff(view);
    QStringList expected{"first"};
    const int count = LogHandoff::LinesPerSlice * 2 + 7;
    for (int i = 0; i < count; ++i) {
        QString line = QStringLiteral("line %1").arg(i);
        if (i % 333 == 0)
            line += QStringLiteral("\nmore");
        if (i == LogHandoff::LinesPerSlice - 1)
            line += QLatin1Char('\n');
        handoff.append(line);
        expected.append(line);
    }
    QTRY_COMPARE(view.toPlainText(), expected.join(QLatin1Char('\n')));
}

void TestForm::logKeepsWithinItsBudget()
{
    // A budget of 64 KB, passed many times over, one line at a time.
    QPlainTextEdit view;
    view.setPlainText(QStringLiteral("first"));
    constexpr std::size_t Budget = 64 * 1024;
    LogHandoff handoff(view, nullptr, {}, Budget);
    const QString payload(100, QLatin1Char('p'));
    for (int i = 0; i < 5000; ++i) {
        handoff.append(QStringLiteral("line %1 ").arg(i, 4, 10, QLatin1Char('0')) + payload);
        if (i % 100 == 99)
            QTest::qWait(20);
    }
    QTRY_VERIFY(view.document()->lastBlock().text().startsWith(QStringLiteral("line 4999 ")));
    const QStringList lines = view.toPlainText().split(QLatin1Char('\n'));
    static const QRegularExpression note(
        QStringLiteral("^(\\d+) earlier lines dropped since \\d{1,2}:\\d\\d:\\d\\d( [AaPp][Mm])? to keep the log within 0 MB$"));
    const auto top = note.match(lines.first());
    QVERIFY2(top.hasMatch(), qPrintable(lines.first()));
    // Every line is either shown, in order and up to the newest, or counted: at the top,
    // or where the window fell behind.
    qint64 accounted = top.captured(1).toLongLong();
    int previous = -1;
    for (const QString& line : lines.mid(1)) {
        if (const auto behind = WindowBehindPattern().match(line); behind.hasMatch()) {
            accounted += behind.captured(1).toLongLong();
        } else {
            const int number = line.section(QLatin1Char(' '), 1, 1).toInt();
            QVERIFY2(number > previous, qPrintable(line.left(20)));
            previous = number;
            ++accounted;
        }
    }
    QCOMPARE(accounted, 5000 + 1); // with the first line
    QVERIFY(LogTrimmer::EstimatedBytes(view.document()->characterCount(), view.document()->blockCount(), 0) <= qint64(Budget));
}

void TestForm::windowFallingBehindDropsTheOldestQueued()
{
    // The window takes nothing while 200,000 lines arrive: far more than it could
    // append in a second. The oldest queued go; the newest all reach the view.
    QPlainTextEdit view;
    LogHandoff handoff(view);
    constexpr int Count = 200000;
    for (int i = 0; i < Count; ++i)
        handoff.append(QStringLiteral("line %1 of the flood, with some text to make it a line").arg(i));
    QTRY_VERIFY_WITH_TIMEOUT(view.document()->lastBlock().text().startsWith(QStringLiteral("line %1 ").arg(Count - 1)), 10000);
    const QStringList lines = view.toPlainText().split(QLatin1Char('\n'));
    const auto behind = WindowBehindPattern().match(lines[0]);
    QVERIFY2(behind.hasMatch(), qPrintable(lines[0]));
    const qint64 dropped = behind.captured(1).toLongLong();
    QCOMPARE(dropped + lines.size() - 1, Count);
    QVERIFY(lines[1].startsWith(QStringLiteral("line %1 ").arg(dropped)));
}

void TestForm::handoffKeepsGoingWhateverTheClock_data()
{
    // How far the clock moves each time the hand-off reads it: a thread delayed around
    // the frame's length between two reads once stopped the log for good.
    QTest::addColumn<int>("step");
    for (int step : {1, LogHandoff::FrameMilliseconds - 1, LogHandoff::FrameMilliseconds,
                     LogHandoff::FrameMilliseconds + 1, 1000})
        QTest::addRow("%d ms a read", step) << step;
    QTest::newRow("clock going backwards") << -5;
}

void TestForm::handoffKeepsGoingWhateverTheClock()
{
    QFETCH(int, step);
    QPlainTextEdit view;
    qint64 now = 1000000;
    LogHandoff handoff(view, nullptr, [&] { return now += step; });
    QStringList expected;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 3; ++i) {
            expected.append(QStringLiteral("line %1.%2").arg(round).arg(i));
            handoff.append(expected.back());
        }
        QTRY_COMPARE_WITH_TIMEOUT(view.toPlainText(), expected.join(QLatin1Char('\n')), 2000);
    }
}

void TestForm::closesDuringFlood()
{
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        UdpSocket sender;
        while (flooding)
            SendRaw(sender, "10.0.0.1:ipplz flood");
    });
    {
        TForm1 form([](const QString&) {});
        form.show();
        QTRY_VERIFY(LogLines(form).size() > 100);
        form.close();
    } // a hang here is caught by the test's time-out
    flooding = false;
    flood.join();
    QCOMPARE(Form1, nullptr);
}

void TestForm::title_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("installed") << "/usr/bin/quorvel" << "Quorvel";
    QTest::newRow("extension dropped") << "C:/Apps/Quorvel.exe" << "Quorvel";
    QTest::newRow("from the first dot") << "/opt/QUORVEL.test.bin" << "Quorvel";
    QTest::newRow("renamed") << "/tmp/port-Watch" << "Port-watch";
}

void TestForm::title()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle(path), title);
}

void TestForm::fullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("already ends in a full stop") << "Cannot allocate socket." << "Cannot allocate socket.";
    QTest::newRow("letter gets one") << "Socket Error # 10051\r\nNetwork is unreachable" << "Socket Error # 10051\r\nNetwork is unreachable.";
    QTest::newRow("line break sorts before it") << "Socket Error # 2\r\n" << "Socket Error # 2\r\n";
    QTest::newRow("digit gets one") << "Error 7" << "Error 7.";
    QTest::newRow("bang sorts before it") << "Stop!" << "Stop!";
    QTest::newRow("empty stays empty") << "" << "";
}

void TestForm::fullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(WithFullStop(message), shown);
}

QTEST_MAIN(TestForm)
#include "tst_form.moc"

// The real window, offscreen, alone in a network namespace with loopback only.
#include "app/FoundCopiesWindow.h"
#include "app/ScreenFit.h"
#include "app/TForm1.h"
#include "net/UdpClient.h"
#include "net/UdpServer.h"
#include "loopback.h"
#include "deadlines.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTableView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <thread>

namespace {

// The presenter's lambda holds a pointer to this object, so an Errors has to outlive the form it
// is given to; the tests declare it before the form for that reason. Comparing the whole list
// checks the number of messages as well as their text.
struct Errors {
    QStringList shown;
    ErrorPresenter presenter()
    {
        return [this](const QString& message) { shown.append(message); };
    }
};

// Split keeps empty parts, so the size is the number of line breaks plus one, and an empty log
// still counts as one line.
QStringList LogLines(const TForm1& form) { return form.Memo1->toPlainText().split(QLatin1Char('\n')); }

// The shown top-level window of this title, if any.
QWidget* ShownWindow(const QString& title)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == title)
            return window;
    return nullptr;
}

} // namespace

class TestForm : public QObject {
    Q_OBJECT
private slots:
    void startsWithTheTwoLines();
    void portTakenShowsTheBoxAndStaysUsable();
    void aSecondWindowGoesBesideTheFirst_data();
    void aSecondWindowGoesBesideTheFirst();
    void storedDesign();
    void resizingMovesNothing();
    void broadcastWithoutRouteShowsTheBox();
    void burstArrivesCompleteAndInOrder();
    void linesGoAfterTypedText();
    void closesDuringFlood();
    void foundCopiesFromTheKeyboard();
};

void TestForm::startsWithTheTwoLines()
{
    Errors errors;
    TForm1 form(errors.presenter());
    QCOMPARE(Form1, &form);
    QCOMPARE(errors.shown, QStringList());
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("Here be packets!\nActive on host: 0.0.0.0:34567"));
    // Joinable means the thread was started and nobody has joined it yet; after a failed bind the
    // next test expects the opposite.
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
    QVERIFY(QTest::qWaitForWindowExposed(&form, WindowShownDeadline()));
    QVERIFY(form.Button1->isEnabled());
    // Most likely a second copy: its window goes beside the first's, not over it, and
    // its list says why it hears nothing.
    const QRect available = form.screen()->availableGeometry();
    QTRY_COMPARE(form.frameGeometry(), BesideOnScreen(QRect(209, 246, 542, 304), QRect(209, 246, 542, 304), available));
    QVERIFY(form.frameGeometry().topLeft() != QPoint(209, 246));
    QVERIFY(available.contains(form.frameGeometry()));
    const QString why = form.showFoundCopies().emptyText();
#ifdef _WIN32
    const QString heldBy = QStringLiteral("another program."); // where the system does not say whose
#else
    const QString heldBy = QStringLiteral("another program of yours");
#endif
    QVERIFY2(why.startsWith(QStringLiteral("This copy hears no answers: UDP port 34567 is held by ") + heldBy),
             qPrintable(why));
}

void TestForm::aSecondWindowGoesBesideTheFirst_data()
{
    // The first window's outer rectangle and the screen, and where the second goes.
    QTest::addColumn<QRect>("first");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("second");
    const QRect stored(209, 246, 542, 304);
    QTest::newRow("room on the right") << stored << QRect(0, 0, 1920, 1080) << QRect(767, 246, 542, 304);
    QTest::newRow("room on the left only") << QRect(700, 100, 542, 304) << QRect(0, 0, 1280, 1024)
                                           << QRect(142, 100, 542, 304);
    QTest::newRow("room below only") << stored << QRect(0, 0, 800, 1024) << QRect(209, 566, 542, 304);
    QTest::newRow("no room: a little down and right, on screen") << QRect(0, 0, 542, 304) << QRect(0, 0, 640, 480)
                                                                 << QRect(48, 48, 542, 304);
}

void TestForm::aSecondWindowGoesBesideTheFirst()
{
    QFETCH(QRect, first);
    QFETCH(QRect, screen);
    QFETCH(QRect, second);
    QCOMPARE(BesideOnScreen(first, first, screen), second);
}

void TestForm::storedDesign()
{
    TForm1 form([](const QString&) {});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, WindowShownDeadline()));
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
    QVERIFY(QTest::qWaitForWindowActive(&form, WindowShownDeadline()));
    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.Button1));
}

void TestForm::resizingMovesNothing()
{
    TForm1 form([](const QString&) {});
    form.show();
    // Larger than the stored 542 by 304, so a layout or anchor that followed the window would show
    // up in the two rectangles.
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
    // The click is delivered synchronously, so the failed send has reached the presenter by the
    // next line and no wait is needed. The failure itself depends on the network having no route
    // beyond loopback.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(errors.shown, QStringList{"Socket Error # 10051\r\nNetwork is unreachable."});
    QVERIFY(form.isVisible());
    // A failed send may not leave the permission to broadcast switched on.
    QVERIFY(!form.IdUDPClient1.broadcastPermitted());
}

void TestForm::burstArrivesCompleteAndInOrder()
{
    TForm1 form([](const QString&) {});
    constexpr int Count = 5000;
    UdpSocket sender;
    for (int i = 0; i < Count; ++i)
        SendRaw(sender, "burst " + std::to_string(i));
    // The two extra lines are those written at start, so 5000 messages make 5002 lines. One lost
    // datagram keeps the count short until the 60 seconds run out.
    QTRY_COMPARE_WITH_TIMEOUT(LogLines(form).size(), Count + 2, 60000);
    const QStringList lines = LogLines(form);
    // Message i stands at index i + 2: "burst 0" in lines[2], "burst 4999" in lines[5001]. Only
    // the end is compared, because what precedes the bracket varies.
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
    // textCursor() returns a copy; moving it changes nothing in the memo until setTextCursor()
    // hands it back.
    QTextCursor end = form.Memo1->textCursor();
    end.movePosition(QTextCursor::End);
    form.Memo1->setTextCursor(end);
    QTest::keyClicks(form.Memo1, "tail");

    UdpSocket sender;
    SendRaw(sender, "after typing");
    QTRY_COMPARE(LogLines(form).size(), 3);
    const QStringList lines = LogLines(form);
    QCOMPARE(lines[0], QStringLiteral("typed Here be packets!"));
    // "tail" was typed at the end of the last line, and the received text still starts a line of
    // its own after it.
    QCOMPARE(lines[1], QStringLiteral("Active on host: 0.0.0.0:34567tail"));
    QVERIFY(lines[2].endsWith(QStringLiteral("] Received: after typing")));
    // The character count includes the final paragraph separator, so the last position a cursor
    // can take is one less: the cursor has followed the new line.
    QCOMPARE(form.Memo1->textCursor().position(), form.Memo1->document()->characterCount() - 1);
}

void TestForm::closesDuringFlood()
{
    // Shared by two threads, hence atomic, and declared before the thread that reads it by
    // reference.
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        UdpSocket sender;
        while (flooding)
            SendRaw(sender, "10.0.0.1:ipplz flood");
    });
    {
        // The inner scope destroys the form while datagrams are still coming in, which is the case
        // under test.
        TForm1 form([](const QString&) {});
        form.show();
        QTRY_VERIFY(LogLines(form).size() > 100);
        form.close();
    } // a hang here is caught by the test's time-out
    // Cleared only after the form is gone; earlier, the form would close in silence.
    flooding = false;
    flood.join();
    QCOMPARE(Form1, nullptr);
}




void TestForm::foundCopiesFromTheKeyboard()
{
    TForm1 form([](const QString&) {});
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form, WindowShownDeadline()));
    QTRY_COMPARE(form.frameGeometry(), QRect(209, 246, 542, 304));
    // Three copies answer from addresses of this machine's loopback. Wine sends from
    // 127.0.0.1 whatever a socket is bound to: there, they are one copy.
#ifdef _WIN32
    const QStringList sources{"127.0.0.1"};
#else
    const QStringList sources{"127.0.0.1", "127.0.0.9", "127.0.0.10"};
#endif
    for (const char* source : {"127.0.0.10", "127.0.0.9", "127.0.0.1"}) {
        const UdpSocket sender = BoundSocket(*Ipv4::parse(source), 0);
        SendRaw(sender, std::string(source) + ":myip");
    }
    QTRY_COMPARE(LogLines(form).size(), 5);

    // The log's menu offers the list, under the keys that open it.
    emit form.Memo1->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = form.findChild<QMenu*>();
    QVERIFY(menu);
    const QList<QAction*> entries = menu->actions();
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [](QAction* a) { return a->text() == QStringLiteral("Found copies\u2026"); });
    QVERIFY(entry != entries.end());
    QCOMPARE((*entry)->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    menu->close();

    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, Qt::Key_L, Qt::ControlModifier);
    QWidget* list = ShownWindow(QStringLiteral("Found copies \u2014 Quorvel"));
    QVERIFY(list);
    auto* table = list->findChild<QTableView*>();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(table));
    QCOMPARE(table->accessibleName(), QStringLiteral("Found copies"));
    // By address as numbers, every row copied as a line of text.
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    QStringList addresses;
    for (const QString& line : QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        addresses << line.section(QLatin1Char('\t'), 0, 0);
    QCOMPARE(addresses, sources);

    // Closing it leaves the main window as it was.
    QTest::keyClick(table, Qt::Key_Escape);
    QTRY_VERIFY(!list->isVisible());
    QVERIFY(form.isVisible());
    QCOMPARE(form.frameGeometry(), QRect(209, 246, 542, 304));
    QCOMPARE(form.Memo1->geometry(), QRect(40, 16, 457, 217));
    QCOMPARE(form.Button1->geometry(), QRect(224, 240, 75, 25));
}

// Supplies a main() that creates the QApplication widgets need; the moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestForm)
#include "tst_form.moc"

// The real window on a real X server under a real window manager (tests/desktop/
// xsession.sh): where it opens and how big, on screens that hold it and screens that do
// not; the keyboard; what a screen reader and a dock learn of it; and what happens when
// the window system destroys it. Runs on host 1 of a test LAN (10.77.0.11).
#include "app/AppIdentity.h"
#include "app/ScreenFit.h"
#include "app/TForm1.h"
#include "deadlines.h"
#include "discovery/Protocol.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include "net/UdpServer.h"

namespace {

const QRect Stored(209, 246, 542, 304);

QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool WindowManagerRuns() { return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); }

// Starts the real program; its X window's id, once it has one (empty if none in 10 s).
QString StartProgram(QProcess& program)
{
    program.start(QStringLiteral(QUORVEL_SOURCE_DIR "/tests/tools/run-copy.sh"), {QStringLiteral(QUORVEL_BINARY)});
    if (!program.waitForStarted())
        return {};
    for (QDeadlineTimer deadline(Deadline(10000)); !deadline.hasExpired(); QTest::qWait(50)) {
        const QString found = Run("xdotool", {"search", "--pid", QString::number(program.processId())});
        if (!found.isEmpty())
            return found.section('\n', -1);
    }
    return {};
}

// Whether X shows `window` now (xwininfo's map state).
bool Viewable(const QString& window)
{
    return Run("xwininfo", {"-id", window}).contains(QLatin1String("Map State: IsViewable"));
}

// Ends a program the test started, whichever way the test ends.
struct Ended {
    QProcess& program;
    ~Ended()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }
};

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensWhollyOnScreen();
    void enterAndReturnPressBroadcast_data();
    void enterAndReturnPressBroadcast();
    void namedForScreenReaders();
    void dockFindsItsEntry();
    void destroyedWindowEndsTheProgram();
    void errorBoxIsCaptionedAsTheCommand();
};

void TestDesktop::initTestCase()
{
    SetApplicationIdentity();
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestDesktop::opensWhollyOnScreen()
{
    TForm1 form([](const QString&) {});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, WindowShownDeadline()));
    const QRect available = form.screen()->availableGeometry();
    const bool fits = available.contains(Stored);
    const QRect expected = fits ? Stored : FitOnScreen(Stored, available);
    QTRY_COMPARE_WITH_TIMEOUT(form.frameGeometry(), expected, 3000);
    qInfo("screen %dx%d, window manager %s: outer %d,%d %dx%d", available.width(), available.height(),
          WindowManagerRuns() ? "yes" : "no", form.frameGeometry().x(), form.frameGeometry().y(),
          form.frameGeometry().width(), form.frameGeometry().height());
    QVERIFY(available.contains(form.frameGeometry()));
    // The button is within reach wherever the window had to go.
    QVERIFY(available.contains(form.Button1->geometry().translated(form.geometry().topLeft())));
    if (fits && WindowManagerRuns())
        QVERIFY(form.frameGeometry() != form.geometry()); // the frame was counted
}

void TestDesktop::enterAndReturnPressBroadcast_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void TestDesktop::enterAndReturnPressBroadcast()
{
    QFETCH(int, key);
    QStringList errors;
    TForm1 form([&](const QString& message) { errors << message; });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, WindowShownDeadline()));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form, WindowShownDeadline()));
    form.Button1->setFocus();
    QTest::keyClick(form.Button1, Qt::Key(key));
    // The request went out on the LAN and came back to the copy's own log.
    QTRY_VERIFY2(form.Memo1->toPlainText().contains(QStringLiteral("] Received: 10.77.0.11:ipplz")),
                 qPrintable(form.Memo1->toPlainText() + errors.join('\n')));
    QCOMPARE(errors, QStringList());
}

void TestDesktop::namedForScreenReaders()
{
    TForm1 form([](const QString&) {});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, WindowShownDeadline()));
    for (QWidget* widget : {static_cast<QWidget*>(form.Memo1), static_cast<QWidget*>(form.Button1)}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible);
        QVERIFY2(!accessible->text(QAccessible::Description).isEmpty(), widget->metaObject()->className());
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(form.Memo1)->text(QAccessible::Name), QStringLiteral("Log"));
    QCOMPARE(QAccessible::queryAccessibleInterface(form.Button1)->text(QAccessible::Name), QStringLiteral("Broadcast"));
}

void TestDesktop::dockFindsItsEntry()
{
    // The real program: its WM_CLASS is what the menu entry says, and its icon is ours.
    QProcess program;
    const Ended ended{program};
    const QString window = StartProgram(program);
    QVERIFY2(!window.isEmpty(), "the program showed no window");
    const QString wmClass = Run("xprop", {"-id", window, "WM_CLASS"});
    const QSettings entry(QStringLiteral(QUORVEL_SOURCE_DIR "/packaging/org.quorvel.Quorvel.desktop"),
                          QSettings::IniFormat);
    const QString startupClass = entry.value("Desktop Entry/StartupWMClass").toString();
    QVERIFY(!startupClass.isEmpty());
    // Wayland compositors match the app id, which is the desktop file name.
    QCOMPARE(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"),
             QFileInfo(QStringLiteral(QUORVEL_SOURCE_DIR "/packaging/org.quorvel.Quorvel.desktop")).fileName());
    QVERIFY2(wmClass.endsWith(QStringLiteral(", \"%1\"").arg(startupClass)), qPrintable(wmClass));
    // The icon may be set a moment after the window appears.
    QTRY_VERIFY_SCALED(Run("xprop", {"-id", window, "_NET_WM_ICON"}).contains("Icon (64 x 64)"), 5000);
}

void TestDesktop::destroyedWindowEndsTheProgram()
{
    QProcess program;
    const Ended ended{program};
    const QString window = StartProgram(program);
    QVERIFY2(!window.isEmpty(), "the program showed no window");
    QTRY_VERIFY2_WITH_TIMEOUT(Viewable(window), qPrintable("window " + window + " was never shown"), Deadline(10000));
    QProcess::execute("xdotool", {"windowclose", window});
    QVERIFY2(program.waitForFinished(Deadline(5000)), "the program went on without its window");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    UdpServer listener;
    listener.activate(AnyAddress, DiscoveryPort); // the port is free again
}

void TestDesktop::errorBoxIsCaptionedAsTheCommand()
{
    // The port taken: the real command's start-up fails, and its box is captioned by
    // the program the user started, not by the window part it became.
    UdpServer holder;
    holder.activate(AnyAddress, DiscoveryPort);
    QProcess program;
    const Ended ended{program};
    const QString box = StartProgram(program);
    QVERIFY2(!box.isEmpty(), "the program showed no window");
    // The box is named a moment after its window exists.
    QString name;
    QTRY_VERIFY2_WITH_TIMEOUT((name = Run("xdotool", {"getwindowname", box})) == QLatin1String("Quorvel"),
                              qPrintable("the box's name was \"" + name + "\", not \"Quorvel\""), Deadline(10000));
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"

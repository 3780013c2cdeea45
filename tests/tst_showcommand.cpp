// The show command a Windows process is started with, as the real window takes it: each
// command starts a copy of this program that shows the window and reports its state.
#include "app/ShowCommand.h"
#include "app/TForm1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <windows.h>

namespace {

// Started with `--child FILE`: shows the window as asked and writes what it became.
int RunChild(int argc, char** argv)
{
    QApplication application(argc, argv);
    TForm1 form([](const QString&) {});
    ShowAsStarted(form);
    // The timer runs only once exec() has started the event loop, and the delay lets the window
    // reach its final state first. The locals captured by reference outlive it, since exec()
    // returns only after quit().
    QTimer::singleShot(1500, &form, [&] {
        const HWND window = reinterpret_cast<HWND>(form.winId());
        QFile out(QString::fromLocal8Bit(argv[2]));
        out.open(QIODevice::WriteOnly);
        // Four fields parted by spaces: iconic, zoomed, foreground, Qt's own window state. A
        // maximised window in the foreground gives "0 1 1 2". The window() test picks fields by
        // position, so their order matters.
        out.write(QByteArray::number(IsIconic(window) ? 1 : 0) + ' ' + QByteArray::number(IsZoomed(window) ? 1 : 0) +
                  ' ' + QByteArray::number(GetForegroundWindow() == window ? 1 : 0) + ' ' +
                  QByteArray::number(int(form.windowState())));
        out.close();
        application.quit();
    });
    return application.exec();
}

// Starts this program's child with show command `command`; its report, or empty.
QString StartWithShowCommand(int command)
{
    const QString report = QDir::temp().filePath(QStringLiteral("quorvel-show-%1.txt").arg(command));
    // A report left by an earlier run would otherwise pass for this child's.
    QFile::remove(report);
    // The quotes keep a path with spaces in one argument, so that the child finds the report's
    // path in argv[2].
    std::wstring line = L"\"" + QCoreApplication::applicationFilePath().toStdWString() + L"\" --child \"" +
                        QDir::toNativeSeparators(report).toStdWString() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag Windows ignores wShowWindow.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = WORD(command);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    // The failure text is not empty, so it shows up in the caller's comparison.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return QStringLiteral("CreateProcess failed");
    // Ample for a child that reports after 1.5 seconds, yet a hung one cannot block the test for
    // good.
    WaitForSingleObject(process.hProcess, 20000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    QFile file(report);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

} // namespace

class TestShowCommand : public QObject {
    Q_OBJECT
private slots:
    void meaning_data();
    void meaning();
    void window_data();
    void window();
};

void TestShowCommand::meaning_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("state");
    const int normal = int(StartState::Normal), maximized = int(StartState::Maximized);
    const int minimized = int(StartState::Minimized), inactive = int(StartState::MinimizedInactive);
    // The first element fixes the pair type for the rest. Hiding (0) counts as normal too, so the
    // window is shown even then.
    for (const auto& [command, state] : {std::pair{0, normal}, {1, normal}, {2, minimized}, {3, maximized},
                                         {4, normal}, {5, normal}, {6, minimized}, {7, inactive},
                                         {8, normal}, {9, normal}, {10, normal}, {11, minimized}})
        QTest::addRow("SW %d", command) << command << state;
}

void TestShowCommand::meaning()
{
    QFETCH(int, command);
    QFETCH(int, state);
    QCOMPARE(int(StartStateFor(command)), state);
}

void TestShowCommand::window_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("iconicZoomed"); // IsIconic and IsZoomed of the window, read back
    QTest::newRow("1 normal") << 1 << "0 0";
    QTest::newRow("3 maximised") << 3 << "0 1";
    QTest::newRow("2 minimised") << 2 << "1 0";
    QTest::newRow("6 minimised") << 6 << "1 0";
    QTest::newRow("7 minimised, not active") << 7 << "1 0";
    QTest::newRow("11 minimised") << 11 << "1 0";
    QTest::newRow("10 default: normal") << 10 << "0 0";
}

void TestShowCommand::window()
{
    QFETCH(int, command);
    QFETCH(QString, iconicZoomed);
    const QString report = StartWithShowCommand(command);
    QVERIFY2(!report.isEmpty(), "the child wrote no report");
    // Fields 0 and 1 only: "0 1 1 2" is compared as "0 1".
    QCOMPARE(report.section(' ', 0, 1), iconicZoomed);
    // The foreground is checked for this command alone, because Windows itself decides whether a
    // newly started process may take it.
    if (command == 7)
        QCOMPARE(report.section(' ', 2, 2), QStringLiteral("0")); // did not take the foreground
}

int main(int argc, char** argv)
{
    // This comes before the test's own QApplication, since the child creates one and a process may
    // have only one. QTest would also reject --child as an unknown option.
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv);
    QApplication application(argc, argv);
    TestShowCommand test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_showcommand.moc"

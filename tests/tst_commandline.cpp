// The real program's command line: what it prints and how it exits, with and without a
// display. Nothing here opens a window or sends a datagram.
#include "deadlines.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Drives the built command from outside, a fresh process for each row, and judges it only by exit
// code, standard output and standard error. The table in run_data() carries both the arguments and
// the display, so run() holds no case of its own; a new option needs only new rows. The missing
// window part has its own test because it needs the command copied elsewhere, not other arguments.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void run_data();
    void run();
    void windowPartMissingIsOneLine();
};

void TestCommandLine::run_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display"); // DISPLAY; empty: none at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");     // a pattern the standard output matches
    QTest::addColumn<QString>("err");     // a pattern the one line of standard error matches; empty: none

    QTest::newRow("help") << QStringList{"--help"} << "" << 0
                          << "^Usage: quorvel \\[options\\][\\s\\S]*--headless[\\s\\S]*--log-budget <MB>[\\s\\S]*default 256"
                          << "";
    QTest::newRow("short help") << QStringList{"-h"} << "" << 0 << "^Usage: quorvel" << "";
    QTest::newRow("version") << QStringList{"--version"} << "" << 0 << "^quorvel \\d+\\.\\d+\\.\\d+\\n$" << "";
    QTest::newRow("toolkit option left to the toolkit") << QStringList{"-platform", "offscreen", "--version"} << ""
                                                        << 0 << "^quorvel " << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "" << 2 << "^$"
                                    << "^quorvel: unknown option '--bogus' \\(see quorvel --help\\)$";
    QTest::newRow("unknown single-dash option") << QStringList{"-x"} << "" << 2 << "^$" << "unknown option '-x'";
    QTest::newRow("stray argument") << QStringList{"somewhere"} << "" << 2 << "^$" << "unexpected argument 'somewhere'";
    QTest::newRow("budget without a number") << QStringList{"--log-budget"} << "" << 2 << "^$" << "--log-budget needs";
    QTest::newRow("budget not a number") << QStringList{"--log-budget", "lots"} << "" << 2 << "^$" << "'lots'";
    QTest::newRow("budget far above the cap is a budget") << QStringList{"--log-budget", "99999999999999999", "--version"}
                                                         << "" << 0 << "^quorvel " << "";
    QTest::newRow("negative budget") << QStringList{"--log-budget=-1"} << "" << 2 << "^$" << "'-1'";
    QTest::newRow("toolkit option without its value") << QStringList{"-platform"} << "" << 2 << "^$" << "needs a value";
    QTest::newRow("wait without --discover") << QStringList{"--wait", "2"} << "" << 2 << "^$" << "--wait goes with --discover";
    QTest::newRow("json without --discover") << QStringList{"--json"} << "" << 2 << "^$" << "--json goes with --discover";
    QTest::newRow("discover and headless") << QStringList{"--discover", "--headless"} << "" << 2 << "^$" << "do not go together";
    QTest::newRow("open channel with a window") << QStringList{"--open-channel"} << "" << 2 << "^$" << "goes with --headless";
    QTest::newRow("wait without seconds") << QStringList{"--discover", "--wait"} << "" << 2 << "^$" << "--wait needs";
    for (const char* wait : {"0", "0.09", "60.001", "61", "-1", "1e3", "2s", "", " 2", "0x10", "nan", "inf", "1.2345"})
        QTest::addRow("wait '%s'", wait) << QStringList{"--discover", "--wait", wait} << "" << 2 << "^$"
                                         << QRegularExpression::escape(
                                                QStringLiteral("seconds, with up to three decimals, from 0.1 to 60, not '%1'").arg(wait));
    QTest::newRow("watch without --discover") << QStringList{"--watch"} << "" << 2 << "^$" << "--watch goes with --discover";
    QTest::newRow("every without --watch") << QStringList{"--discover", "--every", "10"} << "" << 2 << "^$"
                                           << "--every goes with --watch";
    QTest::newRow("every without seconds") << QStringList{"--discover", "--watch", "--every"} << "" << 2 << "^$"
                                           << "--every needs a number of seconds";
    for (const char* every : {"4", "0", "86401", "-5", "5.5", "1e2", "", " 30", "999999"})
        QTest::addRow("every '%s'", every) << QStringList{"--discover", "--watch", "--every", every} << "" << 2 << "^$"
                                           << QRegularExpression::escape(
                                                  QStringLiteral("--every takes whole seconds from 5 to 86400, not '%1'").arg(every));
    QTest::newRow("ask without --discover") << QStringList{"--ask", "10.78.0.5"} << "" << 2 << "^$" << "--ask goes with --discover";
    QTest::newRow("ask without targets") << QStringList{"--discover", "--ask"} << "" << 2 << "^$" << "--ask needs a list";
    QTest::newRow("ask past the most") << QStringList{"--discover", "--ask", "10.78.0.0/21"} << "" << 2 << "^$"
                                       << "--ask names 2046 addresses; at most 1024";
    QTest::newRow("ask past the most in all") << QStringList{"--discover", "--ask", "10.78.0.0/22,10.79.0.1", "--ask", "a,b,c"}
                                              << "" << 2 << "^$" << "--ask names 1026 addresses";
    for (const char* target : {"10.78.0.0/33", "10.78.0/24", "10.78.0.0/", "10.78.0.5,-x", "a b", "host_name,", "300.1.1.1"})
        QTest::addRow("ask '%s'", target) << QStringList{"--discover", "--ask", target} << "" << 2 << "^$"
                                          << "--ask takes IPv4 addresses, host names and subnets";
    QTest::newRow("answer from with --discover") << QStringList{"--discover", "--answer-from", "10.78.0.0/24"} << "" << 2
                                                 << "^$" << "--answer-from is for a copy that answers";
    QTest::newRow("no announce with --discover") << QStringList{"--discover", "--no-announce"} << "" << 2 << "^$"
                                                 << "--no-announce is for a copy that answers";
    QTest::newRow("answer from no subnet") << QStringList{"--headless", "--answer-from", "attic"} << "" << 2 << "^$"
                                           << "--answer-from takes subnets like 10.78.0.0/24, split by commas, not 'attic'";
    QTest::newRow("no display") << QStringList{} << "" << 1 << "^$"
                                << "^quorvel: no display .*; use --headless to run without a window$";
    QTest::newRow("display that does not answer") << QStringList{} << ":97" << 1 << "^$"
                                                  << "^quorvel: no display could be opened \\(DISPLAY=:97\\); use --headless";
    QTest::newRow("platform that does not exist") << QStringList{"-platform", "nosuch:opt=1"} << ":97" << 1 << "^$"
                                                  << "^quorvel: there is no platform plugin 'nosuch' \\(there are: .*offscreen.*\\); use --headless";
    QTest::newRow("platform without a screen") << QStringList{"-platform", "linuxfb:fb=/nonexistent"} << "" << 1 << "^$"
                                               << "^quorvel: the window could not be made \\(.*\\); use --headless";
}

void TestCommandLine::run()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Taken out of the inherited environment so that a desktop session, or a platform chosen for
    // the test run itself, cannot give the program a screen the row says it lacks.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    // An empty column leaves DISPLAY unset, which is not the same as setting it to an empty
    // string.
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess program;
    program.setProcessEnvironment(environment);
    // The script gets the binary as its first argument and the row's arguments after it.
    program.start(QStringLiteral(QUORVEL_SOURCE_DIR "/tests/tools/run-copy.sh"), QStringList{QUORVEL_BINARY} + arguments);
    QVERIFY2(program.waitForFinished(Deadline(10000)), "the program did not exit");
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit); // no abort, whatever the display
    const QString stdOut = QString::fromUtf8(program.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitCode(), exitCode);
    // hasMatch() searches anywhere in the text, so a row that wants the whole output must anchor
    // its pattern itself. On failure the actual output is shown.
    QVERIFY2(QRegularExpression(out).match(stdOut).hasMatch(), qPrintable(stdOut));
    // An empty pattern would match any text, so "none" has to be compared as a string.
    if (err.isEmpty()) {
        QCOMPARE(stdErr, QString());
    } else {
        // One newline, at the very end: a toolkit warning printed beside the program's own message
        // fails the row.
        QVERIFY2(stdErr.endsWith(QLatin1Char('\n')) && stdErr.count(QLatin1Char('\n')) == 1, qPrintable(stdErr));
        QVERIFY2(QRegularExpression(err).match(stdErr.chopped(1)).hasMatch(), qPrintable(stdErr));
    }
}

void TestCommandLine::windowPartMissingIsOneLine()
{
    // The command alone, as on a server with only its package installed.
    QTemporaryDir alone;
    const QString command = alone.filePath(QStringLiteral("quorvel"));
    // QFile::copy carries the permissions over, so the copy can be run.
    QVERIFY(QFile::copy(QStringLiteral(QUORVEL_BINARY), command));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With a platform that needs no display, exit code 1 cannot come from a missing screen.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUORVEL_SOURCE_DIR "/tests/tools/run-copy.sh"), {command});
    QVERIFY2(program.waitForFinished(Deadline(10000)), "the command did not exit");
    QCOMPARE(program.exitCode(), 1);
    // Compared whole, not by pattern, so extra text or a second line fails.
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
             QStringLiteral("quorvel: the window is not installed: install the package quorvel-desktop, "
                            "or run quorvel --headless\n"));
}

// No application object is made, so the test itself needs no display; QProcess's waiting calls
// work without an event loop.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

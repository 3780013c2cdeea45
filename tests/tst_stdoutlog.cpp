// The headless log's writer against a reader that does not read: what it holds for the
// reader, queued and being written together, never passes its bound; and against one
// that goes away, every line is counted as unwritten, those a note stood for included.
#include "headless/StdoutLog.h"

#include <QTest>
#include <QThread>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

class TestStdoutLog : public QObject {
    Q_OBJECT
private slots:
    void slowReaderCostsAtMostTheBound();
    void readerGoneWhileTellingOfDropsCountsThemAll();
};

void TestStdoutLog::slowReaderCostsAtMostTheBound()
{
    std::signal(SIGPIPE, SIG_IGN); // the reader goes away at the end
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    constexpr std::size_t Bound = 1024 * 1024;
    const QString line(1023, QLatin1Char('x'));
    {
        StdoutLog log(ends[1], Bound);
        // Enough for the writer to take a large batch and block in the full pipe with it...
        for (int i = 0; i < 600; ++i)
            log.append(line);
        QThread::msleep(100);
        // ...while more lines come than the bound leaves room for beside it.
        for (int i = 0; i < 1500; ++i)
            log.append(line);
        qInfo("held at most %zu bytes for a bound of %zu", log.heldAtMost(), Bound);
        QVERIFY(log.heldAtMost() > Bound / 2); // the reader was slow enough to matter
        QVERIFY(log.heldAtMost() <= Bound);
        ::close(ends[0]);
        // The writer ends on the closed pipe; until it has, its descriptor is not closed,
        // or the next test's pipe could take the number and get the rest of its writes.
        log.close(std::chrono::seconds(30));
    }
    ::close(ends[1]);
}

void TestStdoutLog::readerGoneWhileTellingOfDropsCountsThemAll()
{
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    // A pipe of one page: one line of a page fills it.
    QCOMPARE(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
    const auto full = [&] { int n = 0; return ::ioctl(ends[0], FIONREAD, &n) == 0 && n == 4096; };
    const QString line(4095, QLatin1Char('x'));
    {
        StdoutLog log(ends[1], 5000);
        log.append(line);
        QTRY_VERIFY(full());
        log.append(line); // waits for room
        for (int i = 0; i < 5; ++i)
            log.append(line); // past the bound: dropped, to be told of in a note
        // Room for the waiting line; then the pipe is full again, and the note waits...
        QByteArray page(4096, '\0');
        QCOMPARE(::read(ends[0], page.data(), 4096), 4096);
        QTRY_VERIFY(full());
        ::close(ends[0]); // ...for a reader that has gone
        log.close(std::chrono::seconds(30));
        QCOMPARE(log.unwritten(), std::size_t(5));
    }
    ::close(ends[1]);
}

QTEST_GUILESS_MAIN(TestStdoutLog)
#include "tst_stdoutlog.moc"

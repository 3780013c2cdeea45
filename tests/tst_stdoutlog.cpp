// The headless log's writer against a reader that does not read: what it holds for the
// reader, queued and being written together, never passes its bound.
#include "headless/StdoutLog.h"

#include <QTest>
#include <QThread>

#include <csignal>
#include <unistd.h>

class TestStdoutLog : public QObject {
    Q_OBJECT
private slots:
    void slowReaderCostsAtMostTheBound();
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
    }
    ::close(ends[1]);
}

QTEST_GUILESS_MAIN(TestStdoutLog)
#include "tst_stdoutlog.moc"

// The hand-off from the receive thread to the view, on a view of its own: lines arrive
// whole and in order whatever the slices and the clock, and when the window falls behind
// the oldest queued go and one line counts them.
#include "app/LogHandoff.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

namespace {

// The line that counts what the window fell too far behind to show.
const QRegularExpression& WindowBehind()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+) lines dropped: the window fell behind$"));
    return pattern;
}

} // namespace

class TestLogHandoff : public QObject {
    Q_OBJECT
private slots:
    void handoffKeepsLinesAcrossSlices();
    void windowFallingBehindDropsTheOldestQueued();
    void handoffKeepsGoingWhateverTheClock_data();
    void handoffKeepsGoingWhateverTheClock();
};

void TestLogHandoff::handoffKeepsLinesAcrossSlices()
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

void TestLogHandoff::windowFallingBehindDropsTheOldestQueued()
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
    const auto behind = WindowBehind().match(lines[0]);
    QVERIFY2(behind.hasMatch(), qPrintable(lines[0]));
    const qint64 dropped = behind.captured(1).toLongLong();
    QCOMPARE(dropped + lines.size() - 1, Count);
    QVERIFY(lines[1].startsWith(QStringLiteral("line %1 ").arg(dropped)));
}

void TestLogHandoff::handoffKeepsGoingWhateverTheClock_data()
{
    // How far the clock moves each time the hand-off reads it: a thread delayed around
    // the frame's length between two reads once stopped the log for good.
    QTest::addColumn<int>("step");
    for (int step : {1, LogHandoff::FrameMilliseconds - 1, LogHandoff::FrameMilliseconds,
                     LogHandoff::FrameMilliseconds + 1, 1000})
        QTest::addRow("%d ms a read", step) << step;
    QTest::newRow("clock going backwards") << -5;
}

void TestLogHandoff::handoffKeepsGoingWhateverTheClock()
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

QTEST_MAIN(TestLogHandoff)
#include "tst_loghandoff.moc"

// The log's memory budget, on a view of its own: past it the oldest lines go and the
// first line counts them, with the lines the window fell behind on; what it counts is
// the program's own, whatever the user types.
#include "app/LogHandoff.h"
#include "app/LogTrimmer.h"
#include "app/LogView.h"
#include "deadlines.h"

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

const QRegularExpression& TopNote()
{
    static const QRegularExpression pattern(
        QStringLiteral("^Keeping the newest 0 MB since \\d{1,2}:\\d\\d:\\d\\d( [AaPp][Mm])?: (\\d+) older lines dropped$"));
    return pattern;
}

} // namespace

class TestLogTrimmer : public QObject {
    Q_OBJECT
private slots:
    void everyLineIsShownOrCounted_data();
    void everyLineIsShownOrCounted();
    void noteOnTopOfTheTrimmedKeepsItsCount();
    void wrappedRowsCount();
};

void TestLogTrimmer::everyLineIsShownOrCounted_data()
{
    // A budget of 64 KB, passed many times over, one line at a time.
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("count");
    QTest::newRow("the program's first line") << "first" << 5000;
    // Text that reads like a note the program wrote counts as the one line it is.
    QTest::newRow("a typed line that reads like a note") << "5000 lines dropped: the window fell behind" << 2000;
}

void TestLogTrimmer::everyLineIsShownOrCounted()
{
    QFETCH(QString, first);
    QFETCH(int, count);
    QPlainTextEdit view;
    view.setPlainText(first);
    constexpr std::size_t Budget = 64 * 1024;
    LogHandoff handoff(view, nullptr, {}, Budget);
    const QString payload(100, QLatin1Char('p'));
    for (int i = 0; i < count; ++i) {
        handoff.append(QStringLiteral("line %1 ").arg(i, 4, 10, QLatin1Char('0')) + payload);
        if (i % 100 == 99)
            QTest::qWait(20);
    }
    QTRY_VERIFY(view.document()->lastBlock().text().startsWith(QStringLiteral("line %1 ").arg(count - 1)));
    const QStringList lines = view.toPlainText().split(QLatin1Char('\n'));
    const auto top = TopNote().match(lines.first());
    QVERIFY2(top.hasMatch(), qPrintable(lines.first()));
    // Every line is either shown, in order and up to the newest, or counted: at the top,
    // or where the window fell behind.
    qint64 accounted = top.captured(2).toLongLong();
    int previous = -1;
    for (const QString& line : lines.mid(1)) {
        if (const auto behind = WindowBehind().match(line); behind.hasMatch()) {
            accounted += behind.captured(1).toLongLong();
        } else {
            const int number = line.section(QLatin1Char(' '), 1, 1).toInt();
            QVERIFY2(number > previous, qPrintable(line.left(20)));
            previous = number;
            ++accounted;
        }
    }
    QCOMPARE(accounted, count + 1); // with the first line
    QVERIFY(LogTrimmer::EstimatedBytes(view.document()->characterCount(), view.document()->blockCount(), 0) <= qint64(Budget));
}

// The first trim leaves a line that tells of lines the window fell behind on at the top,
// under the new note: that line still stands for all of them when it goes in turn.
void TestLogTrimmer::noteOnTopOfTheTrimmedKeepsItsCount()
{
    QPlainTextEdit view;
    constexpr std::size_t Budget = 128 * 1024;
    // A first line of half the budget: the first trim, once more lines came after the
    // note, takes it alone.
    view.setPlainText(QString(Budget / 2 / LogTrimmer::BytesPerCharacter, QLatin1Char('f')));
    LogTrimmer trimmer(view, Budget);
    AppendToLogView(view, WindowBehindNote(500));
    trimmer.appendedWindowBehindNote(500);
    qint64 appended = 0;
    const QString line(1000, QLatin1Char('l'));
    while (trimmer.droppedLines() < 100) {
        AppendToLogView(view, line);
        trimmer.appended(line.size(), 1, 0);
        ++appended;
    }
    const QStringList lines = view.toPlainText().split(QLatin1Char('\n'));
    const auto top = TopNote().match(lines.first());
    QVERIFY2(top.hasMatch(), qPrintable(lines.first()));
    QVERIFY2(lines.filter(WindowBehind()).isEmpty(), "the fixture did not trim the note away");
    // The first line, the 500 the note stood for, and every line appended.
    QCOMPARE(top.captured(2).toLongLong() + lines.size() - 1, 1 + 500 + appended);
}

// A line much wider than the view is laid out in a row per wrap once shown, each kept:
// lines of tabs shown one by one must keep within the budget with their rows.
void TestLogTrimmer::wrappedRowsCount()
{
    QPlainTextEdit view;
    view.resize(200, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, WindowShownDeadline()));
    constexpr std::size_t Budget = 256 * 1024;
    LogHandoff handoff(view, nullptr, {}, Budget);
    const QString tabs(2000, QLatin1Char('\t'));
    constexpr int Count = 60;
    for (int i = 0; i < Count; ++i) {
        handoff.append(QStringLiteral("line %1").arg(i) + tabs);
        QTest::qWait(2 * LogHandoff::FrameMilliseconds);
    }
    QTRY_VERIFY(view.document()->lastBlock().text().startsWith(QStringLiteral("line %1").arg(Count - 1)));
    const QTextDocument& document = *view.document();
    qint64 rows = 0;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next())
        rows += LogTrimmer::WrappedRows(block);
    QVERIFY2(rows > 0, "the lines did not wrap: the fixture shows nothing");
    const qint64 held = LogTrimmer::EstimatedBytes(document.characterCount(), document.blockCount(), 0) +
                        rows * LogTrimmer::BytesPerWrappedRow;
    QVERIFY2(held <= qint64(Budget), qPrintable(QStringLiteral("%1 bytes held, %2 in wrapped rows").arg(held).arg(rows)));
}

QTEST_MAIN(TestLogTrimmer)
#include "tst_logtrimmer.moc"

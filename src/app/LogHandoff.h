#pragma once

#include "log/LogBudget.h"
#include "log/LogSink.h"
#include "app/LogTrimmer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <atomic>
#include <mutex>

class QPlainTextEdit;

// Carries log lines from the receive thread to the window's thread. Lines queue in
// order and are appended in batches; the receive thread never waits for the window.
// The view keeps within the memory budget, and so does the queue: when the window falls
// far behind, the oldest queued lines go, and one line in their place says how many.
class LogHandoff final : public QObject, public LogSink {
    Q_OBJECT
public:
    // Milliseconds from any fixed point; a test may put in a clock of its own.
    using Clock = std::function<qint64()>;

    explicit LogHandoff(QPlainTextEdit& view, QObject* parent = nullptr, Clock clock = {},
                        std::size_t budgetBytes = LogBudgetBytes(DefaultLogBudgetMegabytes));

    void append(QStringView line) override;

    // Appends the next slice of what has queued up, and comes back for the rest once
    // the window has had its turn; runs on the window's thread.
    void flush();

    // Per turn of the window's event loop, at most this many lines or characters are
    // appended, so that a flood cannot freeze the window.
    static constexpr int LinesPerSlice = 250;
    static constexpr qsizetype CharactersPerSlice = 16 * 1024;

    // New lines are taken at most once a frame: a request every few milliseconds then
    // costs one repaint a frame, not one each, leaving the processor to the receive loop.
    static constexpr int FrameMilliseconds = 16;

    // The queue holds what the window appends in half a second, as it has measured its
    // own pace (laying out long lines costs several times more per byte than short
    // ones), so that it catches up within a second after a flood: at least 1 MB, and no
    // more than a quarter of the budget where that is more.
    static constexpr qint64 CatchUpNanoseconds = 500'000'000;
    static constexpr qint64 MinPendingBytes = 1024 * 1024;

    const LogTrimmer& trimmer() const { return trimmer_; }
    // Lines that never reached the view because the window fell behind, since the start.
    qint64 droppedBehind() const noexcept { return droppedBehind_; }

private:
    QPlainTextEdit& view_;
    void dropOldestPending();

    void measurePace(qint64 bytes, qint64 nanoseconds);

    const qint64 budgetQuarter_;
    std::atomic<qint64> pendingBound_;
    double nanosecondsPerByte_ = 20; // until measured: about what short lines cost
    std::mutex mutex_;
    QString pending_;      // filled by the receive thread
    qint64 pendingBytes_ = 0;   // what pending_ will cost the view
    qint64 droppedPending_ = 0; // the oldest queued lines, gone since the window fell behind
    qint64 droppedBehind_ = 0;  // all of those, as the window has learnt of them
    bool flushPosted_ = false;
    QString backlog_;      // taken from pending_, being appended slice by slice
    qsizetype backlogAt_ = 0;
    Clock clock_;
    qint64 takenAt_ = -1; // when lines were last taken from pending_
    LogTrimmer trimmer_;
};

#include "app/LogHandoff.h"

#include "app/LogView.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

LogHandoff::LogHandoff(QPlainTextEdit& view, QObject* parent, Clock clock, std::size_t budgetBytes)
    : QObject(parent)
    , view_(view)
    , budgetQuarter_(std::max<qint64>(qint64(budgetBytes / 4), MinPendingBytes))
    , pendingBound_(std::min<qint64>(budgetQuarter_, CatchUpNanoseconds / 20))
    , clock_(std::move(clock))
    , trimmer_(view, budgetBytes)
{
    if (!clock_) {
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        clock_ = [started] { return started->elapsed(); };
    }
}

void LogHandoff::append(QStringView line)
{
    std::lock_guard lock(mutex_);
    if (!pending_.isEmpty())
        pending_ += QLatin1Char('\n');
    const qsizetype start = pending_.size();
    pending_ += line;
    // A payload's own line breaks stay within its entry: one block of the view each,
    // not one per break, which would cost the document a record per break.
    qsizetype breaks = 0;
    for (qsizetype i = start; i < pending_.size(); ++i) {
        if (pending_[i] == QLatin1Char('\n')) {
            pending_[i] = QChar::LineSeparator;
            ++breaks;
        }
    }
    pendingBytes_ += LogTrimmer::EstimatedBytes(line.size(), 1, breaks);
    if (pendingBytes_ > pendingBound_.load(std::memory_order_relaxed))
        dropOldestPending();
    if (!flushPosted_) {
        flushPosted_ = true;
        QMetaObject::invokeMethod(this, &LogHandoff::flush, Qt::QueuedConnection);
    }
}

void LogHandoff::dropOldestPending()
{
    // The older half goes, whole lines only; the newest line always stays.
    const qsizetype cut = pending_.indexOf(QLatin1Char('\n'), pending_.size() / 2);
    if (cut < 0)
        return;
    droppedPending_ += pending_.first(cut).count(QLatin1Char('\n')) + 1;
    const qint64 kept = pending_.size() - (cut + 1);
    pendingBytes_ = pendingBytes_ * kept / std::max<qint64>(pending_.size(), 1);
    pending_.remove(0, cut + 1);
}

void LogHandoff::measurePace(qint64 bytes, qint64 nanoseconds)
{
    if (bytes < 64 * 1024)
        return; // too little to time
    nanosecondsPerByte_ = 0.7 * nanosecondsPerByte_ + 0.3 * double(nanoseconds) / double(bytes);
    const qint64 bound = qint64(double(CatchUpNanoseconds) / std::max(nanosecondsPerByte_, 0.1));
    pendingBound_.store(std::clamp(bound, MinPendingBytes, budgetQuarter_), std::memory_order_relaxed);
}

void LogHandoff::flush()
{
    if (backlogAt_ >= backlog_.size()) {
        // Read once: a second read could pass the frame and make the wait negative,
        // which the timer refuses, and no flush would ever come again.
        const qint64 now = clock_();
        const qint64 since = now - takenAt_;
        if (takenAt_ >= 0 && since >= 0 && since < FrameMilliseconds) {
            QTimer::singleShot(int(FrameMilliseconds - since), Qt::PreciseTimer, this, &LogHandoff::flush);
            return;
        }
        takenAt_ = now;
        // The emptied buffer goes back with its capacity, so that the receive thread
        // does not grow a buffer from nothing, copying it again and again, each batch.
        backlog_.resize(0);
        std::lock_guard lock(mutex_);
        backlog_.swap(pending_);
        pendingBytes_ = 0;
        const qint64 dropped = std::exchange(droppedPending_, 0);
        backlogAt_ = 0;
        if (backlog_.isEmpty()) {
            flushPosted_ = false;
            return;
        }
        if (dropped > 0) {
            droppedBehind_ += dropped;
            // They were older than everything taken now, and newer than the view's lines.
            AppendToLogView(view_, WindowBehindNote(dropped));
            trimmer_.appendedWindowBehindNote(dropped);
        }
    }
    qsizetype end = backlogAt_;
    int lines = 0;
    while (lines < LinesPerSlice && end < backlog_.size() && end - backlogAt_ < CharactersPerSlice) {
        end = backlog_.indexOf(QLatin1Char('\n'), end);
        end = end < 0 ? backlog_.size() : end + 1;
        ++lines;
    }
    // Within the backlog a slice ends after a separating "\n", which the view adds itself.
    const qsizetype length = end - backlogAt_ - (end < backlog_.size() ? 1 : 0);
    if (lines > 0) {
        const QString slice = backlog_.mid(backlogAt_, length);
        const qsizetype breaks = slice.count(QChar::LineSeparator);
        QElapsedTimer took;
        took.start();
        AppendToLogView(view_, slice);
        measurePace(LogTrimmer::EstimatedBytes(length, lines, breaks), took.nsecsElapsed());
        trimmer_.appended(length, lines, breaks);
    }
    backlogAt_ = end;
    // The receive thread, woken for a datagram on this processor while a slice is laid
    // out, would wait for the scheduler's next tick (milliseconds) to run: it goes first.
    QThread::yieldCurrentThread();
    QMetaObject::invokeMethod(this, &LogHandoff::flush, Qt::QueuedConnection);
}

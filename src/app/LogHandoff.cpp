#include "LogHandoff.h"

#include "LogView.h"

#include <memory>

#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

LogHandoff::LogHandoff(QPlainTextEdit& view, QObject* parent, Clock clock)
    : QObject(parent)
    , view_(view)
    , clock_(std::move(clock))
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
    pending_ += line;
    if (!flushPosted_) {
        flushPosted_ = true;
        QMetaObject::invokeMethod(this, &LogHandoff::flush, Qt::QueuedConnection);
    }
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
        backlogAt_ = 0;
        if (backlog_.isEmpty()) {
            flushPosted_ = false;
            return;
        }
    }
    qsizetype end = backlogAt_;
    for (int lines = 0; lines < LinesPerSlice && end < backlog_.size(); ++lines) {
        end = backlog_.indexOf(QLatin1Char('\n'), end);
        end = end < 0 ? backlog_.size() : end + 1;
    }
    // Within the backlog a slice ends after a separating "\n", which the view adds itself.
    const qsizetype length = end - backlogAt_ - (end < backlog_.size() ? 1 : 0);
    AppendToLogView(view_, backlog_.mid(backlogAt_, length));
    backlogAt_ = end;
    QMetaObject::invokeMethod(this, &LogHandoff::flush, Qt::QueuedConnection);
}

#pragma once

#include "LogSink.h"

#include <QObject>
#include <QString>

#include <functional>
#include <mutex>

class QPlainTextEdit;

// Carries log lines from the receive thread to the window's thread. Lines queue in
// order and are appended in batches; the receive thread never waits for the window.
class LogHandoff final : public QObject, public LogSink {
    Q_OBJECT
public:
    // Milliseconds from any fixed point; a test may put in a clock of its own.
    using Clock = std::function<qint64()>;

    explicit LogHandoff(QPlainTextEdit& view, QObject* parent = nullptr, Clock clock = {});

    void append(QStringView line) override;

    // Appends the next slice of what has queued up, and comes back for the rest once
    // the window has had its turn; runs on the window's thread.
    void flush();

    // Lines appended per turn of the window's event loop, so that a flood cannot
    // freeze the window.
    static constexpr int LinesPerSlice = 1000;

    // New lines are taken at most once a frame: a request every few milliseconds then
    // costs one repaint a frame, not one each, leaving the processor to the receive loop.
    static constexpr int FrameMilliseconds = 16;

private:
    QPlainTextEdit& view_;
    std::mutex mutex_;
    QString pending_;      // filled by the receive thread
    bool flushPosted_ = false;
    QString backlog_;      // taken from pending_, being appended slice by slice
    qsizetype backlogAt_ = 0;
    Clock clock_;
    qint64 takenAt_ = -1; // when lines were last taken from pending_
};

#pragma once

#include "LogSink.h"

#include <QObject>
#include <QString>

#include <mutex>

class QPlainTextEdit;

// Carries log lines from the receive thread to the window's thread. Lines queue in
// order and are appended in batches; the receive thread never waits for the window.
class LogHandoff final : public QObject, public LogSink {
    Q_OBJECT
public:
    explicit LogHandoff(QPlainTextEdit& view, QObject* parent = nullptr);

    void append(QStringView line) override;

    // Appends what has queued up; runs on the window's thread.
    void flush();

private:
    QPlainTextEdit& view_;
    std::mutex mutex_;
    QString pending_;
    bool flushPosted_ = false;
};

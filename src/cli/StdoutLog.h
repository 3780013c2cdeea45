#pragma once

#include "LogSink.h"

#include <QByteArray>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

// Log lines to a file descriptor (standard output), written by a thread of its own as
// soon as they come, in order. The receive thread never waits for the reader: when more
// than `bound` bytes wait, further lines are counted instead, and one line saying how
// many were dropped takes their place once the reader has caught up.
class StdoutLog final : public LogSink {
public:
    StdoutLog(int fd, std::size_t bound);
    // Writes whatever is still queued, then returns.
    ~StdoutLog() override;
    StdoutLog(const StdoutLog&) = delete;
    StdoutLog& operator=(const StdoutLog&) = delete;

    void append(QStringView line) override;

    // Writes whatever is queued and stops the writer; later lines are not written.
    void close();

private:
    void run();
    void writeAll(const QByteArray& bytes);

    const int fd_;
    const std::size_t bound_;
    std::mutex mutex_;
    std::condition_variable changed_;
    QByteArray pending_;
    std::size_t dropped_ = 0;
    bool closing_ = false;
    std::thread writer_;
};

// A log line as a terminal or a journal may safely show it: UTF-8, with control
// characters (which a hostile payload could use to drive a terminal) drawn as symbols.
QByteArray ToTerminalText(QStringView line);

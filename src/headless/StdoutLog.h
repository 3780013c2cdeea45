#pragma once

#include "log/LogSink.h"
#include "thread/StoppableThread.h"

#include <QByteArray>

#include <chrono>
#include <cstddef>
#include <memory>

// Log lines to a file descriptor (standard output), written by a thread of its own as
// soon as they come, in order. The receive thread never waits for the reader: when more
// than `bound` bytes wait or are being written, further lines are counted instead, and
// one line saying how many were dropped takes their place once the reader has caught
// up. Once the reader has gone (a closed pipe), lines are only counted.
class StdoutLog final : public LogSink {
public:
    StdoutLog(int fd, std::size_t bound);
    // As close() with a short grace.
    ~StdoutLog() override;
    StdoutLog(const StdoutLog&) = delete;
    StdoutLog& operator=(const StdoutLog&) = delete;

    void append(QStringView line) override;

    // Writes whatever is queued and stops the writer, waiting at most `grace` for a
    // reader that does not read; what is still unwritten then is left. Later lines are
    // not written.
    void close(std::chrono::milliseconds grace);

    // Lines not written because the reader had gone.
    std::size_t unwritten() const;

    // The most bytes held for the reader so far, queued and being written together.
    std::size_t heldAtMost() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    StoppableThread writer_;
};


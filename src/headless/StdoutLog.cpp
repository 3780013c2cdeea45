#include "headless/StdoutLog.h"

#include "log/TerminalText.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

long WriteSome(int fd, const char* data, std::size_t size)
{
#ifdef _WIN32
    return ::_write(fd, data, static_cast<unsigned>(size));
#else
    return static_cast<long>(::write(fd, data, size));
#endif
}

// False when the reader has gone (or the descriptor cannot be written at all).
bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* at = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const long written = WriteSome(fd, at, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += written;
        left -= std::size_t(written);
    }
    return true;
}

} // namespace

// Shared with the writer, which a reader that never reads may keep past the log's end.
struct StdoutLog::State {
    State(int descriptor, std::size_t limit)
        : fd(descriptor)
        , bound(limit)
    {
    }

    const int fd;
    const std::size_t bound;
    mutable std::mutex mutex;
    std::condition_variable changed;
    QByteArray pending;
    std::size_t writing = 0; // bytes of the batch being written, within the bound too
    std::size_t dropped = 0; // lines dropped for a slow reader, not yet told of
    std::size_t unwritten = 0;
    std::size_t heldAtMost = 0; // queued and being written together, at their most
    bool readerGone = false;
    bool closing = false;

    void append(QByteArray bytes)
    {
        std::lock_guard lock(mutex);
        if (readerGone) {
            ++unwritten;
            return;
        }
        if (closing)
            return;
        // Once dropping, keep dropping until the note has gone out, so lines keep their order.
        if (dropped > 0 || std::size_t(pending.size()) + writing + std::size_t(bytes.size()) > bound) {
            ++dropped;
            return;
        }
        const bool wasEmpty = pending.isEmpty();
        pending += bytes;
        heldAtMost = std::max(heldAtMost, std::size_t(pending.size()) + writing);
        if (wasEmpty)
            changed.notify_one();
    }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return closing || !pending.isEmpty() || dropped > 0; });
            QByteArray batch;
            std::size_t batchLines = 0; // the log lines the batch stands for
            if (pending.isEmpty() && dropped > 0) {
                // The reader has caught up with everything queued before the drop.
                batch = QByteArray::number(qulonglong(dropped)) + " lines dropped: standard output was read too slowly\n";
                batchLines = dropped;
                dropped = 0;
            } else if (pending.isEmpty()) {
                return; // closing, and everything is written
            } else {
                // Moved, not swapped: a buffer that once held a whole budget is not kept.
                batch = std::move(pending);
                pending = QByteArray();
                batchLines = std::size_t(batch.count('\n'));
            }
            writing = std::size_t(batch.size());
            lock.unlock();
            const bool written = WriteAll(fd, batch);
            lock.lock();
            writing = 0;
            if (!written) {
                readerGone = true;
                unwritten += batchLines + std::size_t(pending.count('\n')) + dropped;
                pending = QByteArray();
                dropped = 0;
                lock.unlock();
                std::fputs("quorvel: standard output was closed; requests are still answered, log lines only counted\n",
                           stderr);
                return;
            }
        }
    }
};

StdoutLog::StdoutLog(int fd, std::size_t bound)
    : state_(std::make_shared<State>(fd, bound))
    , writer_([state = state_] { state->run(); },
              [state = state_] {
                  {
                      std::lock_guard lock(state->mutex);
                      state->closing = true;
                  }
                  state->changed.notify_all();
              })
{
}

StdoutLog::~StdoutLog()
{
    close(std::chrono::milliseconds(500));
}

void StdoutLog::close(std::chrono::milliseconds grace)
{
    // It may be stuck writing to a pipe nobody reads.
    writer_.stopWithin(grace);
}

void StdoutLog::append(QStringView line)
{
    QByteArray bytes = ToTerminalText(line);
    bytes += '\n';
    state_->append(std::move(bytes));
}

std::size_t StdoutLog::unwritten() const
{
    std::lock_guard lock(state_->mutex);
    return state_->unwritten;
}

std::size_t StdoutLog::heldAtMost() const
{
    std::lock_guard lock(state_->mutex);
    return state_->heldAtMost;
}

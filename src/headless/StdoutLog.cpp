#include "headless/StdoutLog.h"

#include "log/TerminalText.h"
#include "thread/Monitor.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>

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

// What the writer is given to write, and what became of it.
struct WriterQueue {
    QByteArray pending;
    std::size_t writing = 0; // bytes of the batch being written, within the bound too
    std::size_t dropped = 0; // lines dropped for a slow reader, not yet told of
    std::size_t unwritten = 0;
    std::size_t heldAtMost = 0; // queued and being written together, at their most
    bool readerGone = false;
    bool closing = false;
};

// Shared with the writer, which a reader that never reads may keep past the log's end.
struct StdoutLog::State {
    State(int descriptor, std::size_t limit)
        : fd(descriptor)
        , bound(limit)
    {
    }

    const int fd;
    const std::size_t bound;
    Monitor<WriterQueue> queue;

    void append(QByteArray bytes)
    {
        auto q = queue.lock();
        if (q->readerGone) {
            ++q->unwritten;
            return;
        }
        if (q->closing)
            return;
        // Once dropping, keep dropping until the note has gone out, so lines keep their order.
        if (q->dropped > 0 || std::size_t(q->pending.size()) + q->writing + std::size_t(bytes.size()) > bound) {
            ++q->dropped;
            return;
        }
        const bool wasEmpty = q->pending.isEmpty();
        q->pending += bytes;
        q->heldAtMost = std::max(q->heldAtMost, std::size_t(q->pending.size()) + q->writing);
        // The writer waits only for a queue that was empty.
        if (wasEmpty)
            q.changed();
    }

    void run()
    {
        auto q = queue.lock();
        for (;;) {
            q.wait([](const WriterQueue& w) { return w.closing || !w.pending.isEmpty() || w.dropped > 0; });
            QByteArray batch;
            std::size_t batchLines = 0; // the log lines the batch stands for
            if (q->pending.isEmpty() && q->dropped > 0) {
                // The reader has caught up with everything queued before the drop.
                batch = QByteArray::number(qulonglong(q->dropped)) + " lines dropped: standard output was read too slowly\n";
                batchLines = q->dropped;
                q->dropped = 0;
            } else if (q->pending.isEmpty()) {
                return; // closing, and everything is written
            } else {
                // Moved, not swapped: a buffer that once held a whole budget is not kept.
                batch = std::move(q->pending);
                q->pending = QByteArray();
                batchLines = std::size_t(batch.count('\n'));
            }
            q->writing = std::size_t(batch.size());
            const bool written = q.without([&] { return WriteAll(fd, batch); });
            q->writing = 0;
            if (!written) {
                q->readerGone = true;
                q->unwritten += batchLines + std::size_t(q->pending.count('\n')) + q->dropped;
                q->pending = QByteArray();
                q->dropped = 0;
                q.without([] {
                    std::fputs("quorvel: standard output was closed; requests are still answered, log lines only "
                               "counted\n",
                               stderr);
                });
                return;
            }
        }
    }
};

StdoutLog::StdoutLog(int fd, std::size_t bound)
    : state_(std::make_shared<State>(fd, bound))
    , writer_([state = state_] { state->run(); },
              [state = state_] { state->queue.change([](WriterQueue& q) { q.closing = true; }); })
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
    return state_->queue.lock()->unwritten;
}

std::size_t StdoutLog::heldAtMost() const
{
    return state_->queue.lock()->heldAtMost;
}

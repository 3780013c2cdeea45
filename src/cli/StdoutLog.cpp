/*
 * Passes log lines from the threads that append them to one writer thread through a byte queue,
 * pending_, guarded by mutex_. append() only converts, queues or counts; run() takes the whole
 * queue at once and writes it with the mutex free, so a slow reader holds up the writer alone.
 * close() sets a flag, lets run() empty the queue and joins it.
 */
#include "StdoutLog.h"

#include <QString>

#include <cerrno>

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

} // namespace

QByteArray ToTerminalText(QStringView line)
{
    QString shown;
    shown.reserve(line.size());
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        // An escape, 0x1B, becomes U+241B, its visible symbol; line breaks and tabs stay.
        if (u == u'\n' || u == u'\t')
            shown += c;
        else if (u < 0x20)
            shown += QChar(char16_t(0x2400 + u)); // the Control Pictures block
        else if (u == 0x7F)
            shown += QChar(char16_t(0x2421));
        else if (u >= 0x80 && u < 0xA0)
            shown += QChar(char16_t(0xFFFD)); // C1 controls have no pictures
        else
            shown += c;
    }
    return shown.toUtf8();
}

// The thread starts in the initializer list; writer_ is declared last, so every member run() uses
// exists by then.
StdoutLog::StdoutLog(int fd, std::size_t bound)
    : fd_(fd)
    , bound_(bound)
    , writer_([this] { run(); })
{
}

StdoutLog::~StdoutLog()
{
    close();
}

void StdoutLog::close()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    // False on a second call, such as the destructor's after an explicit close().
    if (writer_.joinable())
        writer_.join();
}

void StdoutLog::append(QStringView line)
{
    QByteArray bytes = ToTerminalText(line);
    bytes += '\n';
    std::lock_guard lock(mutex_);
    if (closing_)
        return;
    // Once dropping, keep dropping until the note has gone out, so lines keep their order.
    if (dropped_ > 0 || std::size_t(pending_.size()) + std::size_t(bytes.size()) > bound_) {
        // With a bound of 100 and 90 bytes waiting, a line of 20 is dropped, and so is a line of 5
        // after it.
        ++dropped_;
        return;
    }
    // A queue with bytes in it needs no wake-up: the writer has had one already or will see them
    // before it waits.
    const bool wasEmpty = pending_.isEmpty();
    pending_ += bytes;
    if (wasEmpty)
        changed_.notify_one();
}

void StdoutLog::run()
{
    QByteArray batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return closing_ || !pending_.isEmpty() || dropped_ > 0; });
        if (pending_.isEmpty() && dropped_ > 0) {
            // The reader has caught up with everything queued before the drop.
            batch = QByteArray::number(qulonglong(dropped_)) +
                    " lines dropped: standard output was read too slowly\n";
            dropped_ = 0;
        } else if (pending_.isEmpty()) {
            return; // closing, and everything is written
        } else {
            batch.resize(0);
            batch.swap(pending_);
        }
        lock.unlock();
        writeAll(batch);
        lock.lock();
    }
}

void StdoutLog::writeAll(const QByteArray& bytes)
{
    const char* at = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const long written = WriteSome(fd_, at, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return; // nobody reads any more: the lines are lost, not the program
        }
        at += written;
        left -= std::size_t(written);
    }
}

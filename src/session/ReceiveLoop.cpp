#include "session/ReceiveLoop.h"

#include "log/LogLine.h"
#include "session/DebugCategories.h"
#include "log/LogTime.h"
#include "discovery/Protocol.h"
#include "net/UdpServer.h"

#include <chrono>
#include <thread>

void ReceiveLoop(UdpServer& server, LogSink& log, const DatagramHook& onRequest, const DatagramHook& onAnswer,
                 const std::atomic<bool>& stopping)
{
    ReceiveBatch batch;
    LogClock clock;
    QString line;
    while (!stopping.load(std::memory_order_acquire)) {
        try {
            server.receive(batch);
        } catch (const std::exception& e) {
            // A failed read loses at most that datagram; pause so a lasting fault
            // cannot spin the thread.
            qCDebug(lcNet) << "read failed:" << e.what();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        } catch (...) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // What was read is logged even when asked to stop: it has been received.
        for (const Datagram& d : batch.datagrams()) {
            if (d.payload.empty())
                continue;
            if (d.truncated)
                qCDebug(lcNet) << "a datagram from" << d.source.toString().c_str() << "was longer than"
                               << d.payload.size() << "bytes: logged and answered cut to them";
            // Answering first keeps the window's wake-up for the line off the answer's
            // path; the log reads the same either way.
            if (IsRequest(d.payload) && onRequest) {
                try {
                    onRequest(d.payload, d.source);
                } catch (...) {
                    // Answering is best effort; the log goes on.
                }
            } else if (IsAnswer(d.payload) && onAnswer) {
                try {
                    onAnswer(d.payload, d.source);
                } catch (...) {
                    // Whoever waits for answers misses one; the log goes on.
                }
            }
            line.clear();
            AppendLogLine(line, clock.timeOfDayText(), d.payload);
            log.append(line);
        }
    }
}

#pragma once

#include "session/AnswerWatchers.h"
#include "session/HostAddressMonitor.h"
#include "net/UdpClient.h"
#include "net/UdpServer.h"
#include "session/CopySettings.h"
#include "thread/StoppableThread.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class AnswerWorker;
class LogSink;
class ServiceDiscovery;


// One copy's part in the exchange, whatever shows its log: the two endpoints, this
// host's addresses, the receive thread and the answering.
class DiscoverySession {
public:
    explicit DiscoverySession(CopySettings settings = {});
    // Stops receiving before anything the loop uses is freed.
    ~DiscoverySession();
    DiscoverySession(const DiscoverySession&) = delete;
    DiscoverySession& operator=(const DiscoverySession&) = delete;

    UdpClient& client() { return client_; }
    UdpServer& server() { return server_; }
    const StoppableThread& receiveThread() const { return receiveThread_; }

    // Activates the sending endpoint, then the listening one on 0.0.0.0 and the
    // discovery port, and returns the log's line for it: "Active on host: " with the
    // bound address and port. Throws the failing step's error.
    QString open();

    // Starts the receive loop on its own thread, logging to `log`, which must outlive
    // the loop (stopReceiving), and, unless `answering` is off, answering requests and
    // announcing the copy as its settings say; the listening endpoint must be active. A look round from a terminal answers nobody:
    // it is no copy, and must not be listed as one.
    void startReceiving(LogSink& log, bool answering = true);
    // Wakes and joins the receive loop; every line it read has then gone to its log.
    // What runs beside it winds down at the same time, each part's grace for a hung
    // look-up (`lookupGrace`) running side by side: the session is then only to be
    // destroyed.
    void stopReceiving(std::chrono::milliseconds lookupGrace = StuckThreadGrace);

    // Sends one request out of every interface that hears broadcasts, each naming this
    // host's address there. Throws "Network is unreachable" (10051) when there is none,
    // sending nothing (std::runtime_error saying why when the interfaces cannot be
    // read), and the failure when no request could leave. Any thread.
    void broadcastRequest();
    // Sends the request to `target` alone, naming this host's address toward it: for a
    // copy past a router, which no broadcast reaches. Any thread.
    void askDirectly(Ipv4 target);

    // Answers as the receive loop hears them, for as long as a watch lasts.
    AnswerWatchers& answerWatchers() { return answerWatchers_; }
    HostAddressMonitor::Snapshot addresses() const { return addresses_.current(); }
    // See HostAddressMonitor::tellReadability.
    void tellInterfacesReadability(HostAddressMonitor::ReadabilityTold told)
    {
        addresses_.tellReadability(std::move(told));
    }

private:
    const CopySettings settings_;
    UdpClient client_;
    UdpServer server_;
    HostAddressMonitor addresses_;
    std::unique_ptr<AnswerWorker> answerWorker_;
    std::unique_ptr<ServiceDiscovery> announcement_;
    AnswerWatchers answerWatchers_;
    // A press and a terminal's request may come at once; each turns the broadcast
    // permission on and off around its sends.
    std::mutex broadcasting_;
    std::atomic<bool> stopping_{false};
    StoppableThread receiveThread_;
};

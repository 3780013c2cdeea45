#pragma once

#include "HostAddressMonitor.h"
#include "UdpClient.h"
#include "UdpServer.h"

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class AnswerWorker;
class LogSink;

// One copy's part in the exchange, whatever shows its log: the two endpoints, this
// host's addresses, the receive thread and the answering.
class DiscoverySession {
public:
    DiscoverySession();
    // Stops receiving before anything the loop uses is freed.
    ~DiscoverySession();
    DiscoverySession(const DiscoverySession&) = delete;
    DiscoverySession& operator=(const DiscoverySession&) = delete;

    UdpClient& client() { return client_; }
    UdpServer& server() { return server_; }
    const std::thread& receiveThread() const { return receiveThread_; }

    // "Active on host: " with the listening endpoint's bound address and port.
    QString activeLine() const;

    // Starts the receive loop on its own thread, logging to `log` and answering
    // requests; the listening endpoint must be active.
    void startReceiving(LogSink& log);
    // Wakes and joins the receive loop; every line it read has then gone to its log.
    void stopReceiving();

    // Sends one request out of every interface that hears broadcasts, each naming this
    // host's address there; where there is none, one by the routes alone. Throws the
    // failure only when no request could leave.
    void broadcastRequest();

private:
    UdpClient client_;
    UdpServer server_;
    HostAddressMonitor addresses_;
    std::unique_ptr<AnswerWorker> answers_;
    std::atomic<bool> stopping_{false};
    std::thread receiveThread_;
};

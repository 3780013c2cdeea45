#pragma once

#include "net/Ipv4.h"
#include "log/LogSink.h"

#include <atomic>
#include <functional>
#include <string_view>

class UdpServer;

using DatagramHook = std::function<void(std::string_view payload, Ipv4 source)>;

// Logs every datagram that carries data with the time of day, and passes requests and
// answers on. Blocks in the endpoint without a time-out; returns once `stopping` is set
// and the endpoint woken. No failure ends it.
void ReceiveLoop(UdpServer& server, LogSink& log, const DatagramHook& onRequest, const DatagramHook& onAnswer,
                 const std::atomic<bool>& stopping);

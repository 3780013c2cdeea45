#pragma once

#include <QLoggingCategory>

// Why work was dropped on purpose, for whoever wonders why a request went unanswered.
// Off by default; QT_LOGGING_RULES="quorvel.*.debug=true" turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery) // quorvel.discovery: answers refused, look-ups dropped
Q_DECLARE_LOGGING_CATEGORY(lcNet)       // quorvel.net: reads and sends that failed, datagrams cut
// quorvel.thread: a thread whose owner went without stopping it (a fault of ours: said
// as a warning, on by default).
Q_DECLARE_LOGGING_CATEGORY(lcThread)

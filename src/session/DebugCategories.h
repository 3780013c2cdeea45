#pragma once

#include <QLoggingCategory>

// Why work was dropped on purpose, for whoever wonders why a request went unanswered.
// Off by default; QT_LOGGING_RULES="quorvel.*.debug=true" turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery) // quorvel.discovery: answers refused, look-ups dropped
Q_DECLARE_LOGGING_CATEGORY(lcNet)       // quorvel.net: reads and sends that failed, datagrams cut

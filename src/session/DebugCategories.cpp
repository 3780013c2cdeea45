#include "session/DebugCategories.h"

#include "thread/StoppableThread.h"

Q_LOGGING_CATEGORY(lcDiscovery, "quorvel.discovery", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNet, "quorvel.net", QtInfoMsg)
Q_LOGGING_CATEGORY(lcThread, "quorvel.thread", QtInfoMsg)

namespace {
// Every program that runs a session says so when one of its threads is forgotten.
const bool ForgottenThreadsSaid = (StoppableThread::OnForgotten([] {
    qCWarning(lcThread) << "a thread was let go while it ran: its owner went without stopping it";
}), true);
} // namespace

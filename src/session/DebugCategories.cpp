#include "session/DebugCategories.h"

Q_LOGGING_CATEGORY(lcDiscovery, "quorvel.discovery", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNet, "quorvel.net", QtInfoMsg)

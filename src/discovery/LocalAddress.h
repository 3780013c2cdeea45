#pragma once

#include <string>

// This machine's IPv4 address as dotted-quad text, or empty text when none is found.
// Looked up afresh on every call. Never throws.
std::string GetLocalAddress();

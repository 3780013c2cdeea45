#pragma once

#include <cstdint>

// A socket as the system names it, without the system's headers: Winsock's SOCKET is a
// UINT_PTR (SocketApi.h checks that they agree).
#ifdef _WIN32
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

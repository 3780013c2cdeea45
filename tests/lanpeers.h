#pragma once
// Everything a LAN test needs, by concern: processes and the LAN itself, copies of the
// program, raw peers, the kernel's counts, a name server, a terminal's look round.
#include "lan/copies.h"
#include "lan/kernel.h"
#include "lan/lookround.h"
#include "lan/nameserver.h"
#include "lan/peers.h"
#include "lan/processes.h"

#include "command/OutputReader.h"

#include <thread>

// A closed pipe shows at the next write.
bool OutputReadUntil(std::chrono::steady_clock::time_point deadline)
{
    std::this_thread::sleep_until(deadline);
    return true;
}

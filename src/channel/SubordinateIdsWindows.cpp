#include "channel/SubordinateIds.h"

// Windows has no subordinate ids.
UserId PersonOf(UserId id)
{
    return id;
}

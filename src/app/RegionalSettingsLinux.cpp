/*
 * Does nothing, so that start-up code can call it unconditionally.
 */
#include "app/RegionalSettings.h"

void FollowRegionalSettings() {}

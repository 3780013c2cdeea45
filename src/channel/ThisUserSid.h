#pragma once

#include <string>

// Windows: this process's user as a SID string ("S-1-5-21-…"), for an access list that
// names it; empty when the system does not say.
std::wstring ThisUserSidText();

#pragma once

// Makes the log's time follow a change of the regional settings while the program runs:
// Windows announces one to every window (WM_SETTINGCHANGE, "intl"), and the format is
// read again. Elsewhere a process's locale is fixed at its start, and this does nothing.
// Call once, after the application object exists.
void FollowRegionalSettings();

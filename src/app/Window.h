#pragma once

struct CommandLine;

// Opens the window for the command line `options` (its mode is Window) and runs it until
// it closes. Returns the exit status: 0 when closed, 1 when no window could be made.
int RunWindow(const CommandLine& options);

#pragma once

// SIGINT, SIGTERM and SIGHUP (a logout, `kill`, Ctrl+C in the terminal that started it)
// close the window as its close button does: the receive loop stops and the program
// exits 0. Call once the application object exists.
void CloseOnStopSignals();

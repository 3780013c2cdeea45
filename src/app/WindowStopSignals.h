#pragma once

// SIGINT, SIGTERM and SIGHUP (a logout, `kill`, Ctrl+C in the terminal that started it)
// close the window as its close button does: the receive loop stops and the program
// exits 0. Call once the application object exists. One that comes while a box is open
// (a start-up failure's, before the window runs) closes the box too.
void CloseOnStopSignals();
// Whether one came: a window that is not running yet is then not to run.
bool StopSignalCame();

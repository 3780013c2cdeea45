#pragma once

// SIGINT and SIGTERM (Ctrl+C and Ctrl+Break on Windows) as a request to stop.
// Call BlockStopSignals() before any thread starts, so that none of them takes the
// signal; WaitForStopSignal() then returns once one arrives.
void BlockStopSignals();
void WaitForStopSignal();

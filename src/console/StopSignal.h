#pragma once

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, Ctrl+Break and a closed console on Windows) as a
// request to stop. Call BlockStopSignals() before any thread starts, so that none of
// them takes the signal; WaitForStopSignal() then returns once one arrives. A closed
// pipe on standard output (SIGPIPE) is left to the writer, which sees it as an error.
void BlockStopSignals();
// Lets them through again, with the effect they had before: for a program that held
// them in case it would run headless and does not.
void UnblockStopSignals();
void WaitForStopSignal();
// Makes a WaitForStopSignal() on another thread return as a stop signal would, for an
// owner that stops the thread waiting there (it sends this process SIGTERM, which only
// that wait takes once the signals are held).
void WakeStopSignalWait();

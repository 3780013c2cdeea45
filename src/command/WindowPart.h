#pragma once

struct CommandLine;

// The package that holds the window part, for the line that says it is missing.
inline constexpr const char* WindowPackage = "quorvel-desktop";

// Opens the window for `options`. Where the window is a program of its own (Linux), this
// process becomes it, with the same command line `argv`; returns only when that fails,
// having said why in one line. Where it is built in (Windows), runs it. Returns the exit
// status.
int StartWindowPart(const CommandLine& options, char* argv[]);

#pragma once

#include <string>

// Opens the null device on whichever of standard input, output and error the program
// was started without (`quorvel >&-`), so that the next descriptors the program makes,
// its sockets, never take their numbers and receive what is meant for them.
void OpenStandardStreams();

// Whether standard error goes to a terminal, where a person reads it.
bool StandardErrorIsTerminal();

// `message` on standard error, each of its lines after "quorvel: ".
void SayOnStandardError(const std::string& message);

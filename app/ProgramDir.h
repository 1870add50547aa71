#pragma once

#include <string>

// The folder of the running program, with its trailing separator.
std::string programDirectory();

// DIR given on the command line, with a trailing separator added when it lacks one; the
// folder is made when it does not exist yet.
std::string asDirectory(std::string dir);

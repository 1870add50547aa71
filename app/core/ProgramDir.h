#pragma once

#include <string>

// The folder of the running program, with its trailing separator.
std::string programDirectory();

// Where tarvela.ini, tarvela.gdb and the simulated registers' memory live when no --dir is
// given: the program's own folder when the user may write there, else the user's data folder
// ($XDG_DATA_HOME/tarvela, default ~/.local/share/tarvela), made on first start.
std::string dataDirectory();

// DIR given on the command line, with a trailing separator added when it lacks one; the
// folder is made when it does not exist yet.
std::string asDirectory(std::string dir);

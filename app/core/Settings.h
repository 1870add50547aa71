// tarvela.ini: six KEY=value lines, each ending in CR LF, and a seventh, PORT=, only for a port
// that is not a COM number (a device path or tcp://HOST:PORT; COM PORT INDEX is then -1), and
// DATABASE=, DB USER=, DB PASSWORD= only for a database on a server.
#pragma once

#include <string>

#include "ByteText.h"

struct Settings {
    int ComPortIndex = 0;      // ComboBox1
    int SpeedIndex = 1;        // ComboBox2
    int TipUredjajaIndex = 0;  // TipKase
    std::string IBFK = "000020";
    int JezikIndex = 0;        // ComboBox3
    std::string IBSA = "4071938265530817";
    std::string Port;  // a port that is not a COM number (empty: ComPortIndex chooses)
    // A database on a Firebird server ("host:/path", "host/port:alias") with its user and
    // password (empty: the local tarvela.gdb in the data folder).
    std::string Database, DbUser, DbPassword;
    // The agent's HTTP interface ([http] listen=ADDR:PORT, cert=, key=; none: it does not serve).
    std::string HttpListen, HttpCert, HttpKey;
};

// Applies the file's content over `s` in the program's order. Keys are the text before the
// first "=", matched without regard to case; a missing key reads as empty. The first index
// that is not a whole number ends the reading silently, leaving the rest as they were.
void applyIni(const std::string& content, Settings& s);

std::string formatIni(const Settings& s);

// The port the settings choose: their port when it is not a COM number, else COM<n>.
std::string portNameOf(const Settings& s);

// The choices as the window shows them: an index past its list (9 ports, 2 speeds, 2 code
// pages) is no choice (-1), a device type past the last of `models` is the last.
void fitToChoices(Settings& s, int models);

using device::parseInt;

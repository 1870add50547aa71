// The serial devices of this machine as a user would pick them: USB and ACM adapters by their
// stable /dev/serial/by-id/ names (they survive replugging and reboots), ttyS ports that have a
// real UART by their own names.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

struct FoundPort {
    std::string name;         // what the port list shows and the settings keep
    std::string description;  // the adapter's own description, if it gives one
};

// Asks the system's serial port enumeration.
std::vector<FoundPort> SerialPortsFound();

// The devices an enumeration found, each under its stable name from `byIdFolder` where a link
// there points at it, in the order found.
std::vector<FoundPort> StableNames(const std::vector<FoundPort>& devices, const std::string& byIdFolder);

// Why a search for registers must leave the serial device `device` alone, or empty when it may
// be tried: the system console, a virtual terminal, or a device another process has open (as
// far as /proc shows this user's processes; a port held exclusively by anyone else refuses
// the opening anyway).
std::string PortLeftAlone(const std::string& device);

// A serial device's line settings (termios and modem lines) as found, put back exactly when
// this goes: a search changes speed, mode and echo and must leave each port as it was.
class LineSettingsKept {
public:
    explicit LineSettingsKept(const std::string& device);
    ~LineSettingsKept();
    LineSettingsKept(const LineSettingsKept&) = delete;
    LineSettingsKept& operator=(const LineSettingsKept&) = delete;

private:
    int fd_ = -1;
    bool haveTermios_ = false, haveModem_ = false;
    int modem_ = 0;
    termios termios_{};
};

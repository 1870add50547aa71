// The serial devices of this machine as a user would pick them: USB and ACM adapters by their
// stable /dev/serial/by-id/ names (they survive replugging and reboots), ttyS ports that have a
// real UART by their own names.
#pragma once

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

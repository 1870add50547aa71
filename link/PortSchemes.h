// Ports reached by an address instead of a serial device: one row per scheme, with its prefix
// and how to make its port. A new transport is a class implementing Port and one row here; the
// link, the command line's --port and the window's port list all go by this table.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Port.h"

struct PortScheme {
    const char* prefix;   // "tcp://"
    const char* pattern;  // how a user writes an address, for help and messages
    std::function<std::unique_ptr<Port>()> make;
};

const std::vector<PortScheme>& PortSchemes();
// The scheme `name` is an address of (none: a serial device, a COM name or a path).
const PortScheme* SchemeOf(const std::string& name);
// Whether `name` is such an address rather than a serial device.
inline bool IsNetworkPort(const std::string& name) { return SchemeOf(name) != nullptr; }

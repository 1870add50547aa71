// Finding a register: the ports a search tries, and each model's identification on each.
#pragma once

#include <string>
#include <vector>

#include "CoreState.h"

class RegisterSearch : CorePart {
public:
    explicit RegisterSearch(CoreState& core) : CorePart(core) {}

    struct FoundRegister {
        std::string port;
        int speedIndex;  // as settings.SpeedIndex: 0 9600, 1 57600
        int model;       // the registry position
        std::string ibo;
    };
    // The ports a search tries: the COM names (as TARVELA_COM<n> points them), the serial
    // devices found, and the `network` addresses given; each device once.
    std::vector<std::string> PortsToSearch(const std::vector<std::string>& network) const;
    // Tries each port at 57600 and 9600 baud with each model's identification (the settings'
    // IBFK and IBSA) and reports every register that answered, in the log too. A port that
    // cannot be opened is skipped with its reason; a silent port costs one read limit per
    // speed and model.
    std::vector<FoundRegister> FindRegisters(const std::vector<std::string>& ports);
};

// A simulated register for people without the hardware: the simulator of the selected device
// model on a pty, the selected COM port pointed at it, its memory kept in the data folder so it
// remembers between runs.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace sim {
class PtyDevice;
}

class SimulatedRegister {
public:
    explicit SimulatedRegister(std::string directory);
    ~SimulatedRegister();
    // Starts the simulator of device model `model` (its position in the registry) if it is not
    // running and points "COM<comIndex + 1>" at its pty.
    void PointAt(int model, int comIndex);

private:
    std::string dir_;
    std::map<int, std::unique_ptr<sim::PtyDevice>> running_;
};

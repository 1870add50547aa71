/*
 * Keeps one simulated device per device model on a pseudo-terminal. Each is created on first use,
 * with its memory file in the given directory, and stays alive in running_ until the object is
 * destroyed. PointAt sets the environment variable TARVELA_COM<n> to that pty's path.
 */
#include "Simulator.h"

#include <cstdlib>

#include "PtyDevice.h"
#include "Registry.h"

namespace {
constexpr unsigned Baud = 57600;  // answers come at the pace of the real line
}

SimulatedRegister::SimulatedRegister(std::string directory) : dir_(std::move(directory)) {}
SimulatedRegister::~SimulatedRegister() = default;

void SimulatedRegister::PointAt(int model, int comIndex) {
    const auto& rows = device::Models();
    // A model index outside the registry falls back to the first model. dir_ is joined to the file
    // name without a separator, so it must end with one.
    if (model < 0 || model >= static_cast<int>(rows.size())) model = 0;
    auto& pty = running_[model];
    if (!pty) {
        const device::ModelRow& row = rows[static_cast<size_t>(model)];
        pty = std::make_unique<sim::PtyDevice>(row.simulate(dir_ + "simulator-" + row.key + ".mem"), Baud);
    }
    // comIndex 0 sets TARVELA_COM1. The last argument 1 overwrites an earlier value, so pointing
    // the same port at another model replaces it.
    setenv(("TARVELA_COM" + std::to_string(comIndex + 1)).c_str(), pty->Path().c_str(), 1);
}

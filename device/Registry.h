// The device models the program serves, one row each. The row feeds the device-type choice
// (its caption and position), the settings file (the position), --device (the key) and the
// simulated register. A new model is a folder implementing DeviceModel and a row appended here;
// the simulator program's model list, the tests' rig and the fuzz list still name the models
// one by one as well.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceModel.h"
#include "PtyDevice.h"

class TF_Podesavanje;
class Tdm_db;
class THostWindow;

namespace device {

struct ModelRow {
    const char* key;      // --device and the simulator's memory file
    const char* caption;  // the device-type choice
    Limits limits;
    Capabilities can;
    Pacing pacing;
    std::function<std::unique_ptr<DeviceModel>(TF_Podesavanje&, Tdm_db&, THostWindow&)> make;
    // A simulated register of the model: its IBO, and the device served on a pty that keeps
    // its memory in the given file.
    const char* simulatedIbo;
    std::function<sim::PtyDevice::Device(const std::string& memoryFile)> simulate;
};

// In the order of the device-type choice: its index is the row's position.
const std::vector<ModelRow>& Models();
// The position of the row with `key` (-1: none).
int ModelIndex(std::string_view key);

// Keys of the rows whose request operations carry the commands that only one model has: the
// advertising lines go as Orbella text lines, whatever the device type, and an operator's
// password is set with the Markon request.
inline constexpr std::string_view AdLinesModel = "orbella";
inline constexpr std::string_view PasswordModel = "markon";

}  // namespace device

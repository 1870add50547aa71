// Finding a register: the ports a search tries, and each model's identification on each.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "RegisterSearch.h"

#include "DeviceModel.h"
#include "DeviceRun.h"
#include "PortList.h"
#include "Registry.h"
#include "U_Podesavanje.h"

// ---- finding a register ------------------------------------------------------------------------

std::vector<std::string> RegisterSearch::PortsToSearch(const std::vector<std::string>& network) const {
    std::vector<std::string> ports;
    std::vector<std::filesystem::path> devices;  // what is already in the list
    auto add = [&](const std::string& name, const std::string& device) {
        std::error_code ec;
        const std::filesystem::path real = std::filesystem::canonical(device, ec);
        if (!ec && std::find(devices.begin(), devices.end(), real) != devices.end()) return;
        if (!ec) devices.push_back(real);
        if (std::find(ports.begin(), ports.end(), name) == ports.end()) ports.push_back(name);
    };
    for (int n = 1; n <= 9; ++n) add("COM" + std::to_string(n), TCustomComm::ResolveDeviceName("COM" + std::to_string(n)));
    // USB and ACM adapters; of the built-in ttyS ports only those the COM names reach.
    for (const FoundPort& p : SerialPortsFound()) {
        std::error_code ec;
        const std::string real = std::filesystem::canonical(p.name, ec).filename().string();
        if (real.rfind("ttyS", 0) != 0) add(p.name, p.name);
    }
    for (const std::string& a : network) add(a, a);
    return ports;
}

std::vector<RegisterSearch::FoundRegister> RegisterSearch::FindRegisters(const std::vector<std::string>& ports) {
    std::vector<FoundRegister> found;
    DeviceRun run(core_, "detect", false);  // failed exchanges are what a search mostly meets: no summary
    if (!run.started()) return found;
    if (core_.Connected) {
        log("Kasa je spojena: odspojite se prije trazenja kase");
        return found;
    }
    const auto& rows = device::Models();
    std::vector<int> models;
    for (int m = 0; m < static_cast<int>(rows.size()); ++m) {
        if (const std::string problem = model(m).PrepareIdentity(core_.settings.IBFK); !problem.empty())
            log(std::string(rows[static_cast<size_t>(m)].caption) + " se ne trazi: " + problem);
        else
            models.push_back(m);
    }
    const int speeds[] = {1, 0};  // 57600 first, the speed registers leave the factory with
    log("Trazim kasu na " + std::to_string(ports.size()) + " portova");
    // A silent port costs one read limit per speed and model, not every read an answer may take.
    struct SilenceLimit {
        TF_Podesavanje& link;
        ~SilenceLimit() { link.SilenceLimitMs = 0; }
    } limit{link_};
    link_.SilenceLimitMs = core_.ConnectReadTimeout;
    ProgressSteps steps(progress_, static_cast<int>(ports.size() * 2 * models.size()));
    for (const std::string& port : ports) {
        bool done = false;  // answered, cannot be opened, or left alone
        // The console, a terminal and a port another program uses are not ours to send to;
        // every other port gets back the line settings it had once its search is over.
        std::unique_ptr<LineSettingsKept> kept;
        if (!IsNetworkPort(port) && !steps.stopped()) {
            const std::string device = TCustomComm::ResolveDeviceName(port);
            if (const std::string why = PortLeftAlone(device); !why.empty()) {
                log("Port " + port + " preskocen: " + why);
                done = true;
            } else {
                kept = std::make_unique<LineSettingsKept>(device);
            }
        }
        for (int speed : speeds) {
            for (int m : models) {
                if (!done && !steps.stopped()) {
                    link_.AdresaKase = {0x01, 0x11};
                    link_.IBO.clear();
                    link_.IBSA = core_.settings.IBSA;
                    link_.ReadTimeout = core_.ConnectReadTimeout;
                    model(m).PrepareIdentity(core_.settings.IBFK);
                    DeviceAnswered = false;
                    try {
                        link_.OpenPort({port, speed == 0 ? br9600 : br57600});
                        model(m).Probe();
                    } catch (const EDeviceError& e) {
                        log("Port " + port + " preskocen: " + (e.SystemReason.empty() ? e.what() : e.SystemReason));
                        done = true;
                    }
                    if (link_.CurrentPort().IsOpen()) link_.CurrentPort().Close();
                    if (DeviceAnswered) {
                        found.push_back({port, speed, m, link_.IBO});
                        log("Kasa pronadjena: " + port + ", " + (speed == 0 ? "9600" : "57600") + ", " +
                            rows[static_cast<size_t>(m)].caption + ", IBO = " + link_.IBO);
                        done = true;
                    }
                }
                steps.step();
            }
        }
    }
    log(found.empty() ? "Kasa nije pronadjena" : "Pronadjeno kasa: " + std::to_string(found.size()));
    return found;
}


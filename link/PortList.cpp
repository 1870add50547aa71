#include "PortList.h"

#include <libserialport.h>

#include <filesystem>
#include <map>
#include <memory>

namespace fs = std::filesystem;

std::vector<FoundPort> StableNames(const std::vector<FoundPort>& devices, const std::string& byIdFolder) {
    std::map<fs::path, std::string> stable;  // device -> its by-id link
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(byIdFolder, ec)) {
        const fs::path target = fs::canonical(entry.path(), ec);
        if (!ec) stable.emplace(target, entry.path().string());
    }
    std::vector<FoundPort> named;
    for (const FoundPort& d : devices) {
        const fs::path real = fs::canonical(d.name, ec);
        auto s = ec ? stable.end() : stable.find(real);
        named.push_back({s == stable.end() ? d.name : s->second, d.description});
    }
    return named;
}

std::vector<FoundPort> SerialPortsFound() {
    sp_port** list = nullptr;
    if (sp_list_ports(&list) != SP_OK) return {};
    std::unique_ptr<sp_port*, void (*)(sp_port**)> owned(list, sp_free_port_list);
    std::vector<FoundPort> devices;
    for (sp_port** p = list; *p; ++p) {
        const char* description = sp_get_port_description(*p);
        devices.push_back({sp_get_port_name(*p), description ? description : ""});
    }
    return StableNames(devices, "/dev/serial/by-id");
}

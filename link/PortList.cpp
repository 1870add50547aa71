/*
 * Lists the machine's serial devices through libserialport and renames each to its
 * /dev/serial/by-id link when that link resolves to the same canonical device. It also decides
 * whether a register search must skip a device, by checking console devices and the open
 * descriptors of other processes in /proc. LineSettingsKept reads a line's termios and modem state
 * when it is built and writes them back in its destructor. SerialPortsFound feeds StableNames,
 * while PortLeftAlone and LineSettingsKept are used per device, independently of each other.
 */
#include "PortList.h"

#include <libserialport.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>

namespace fs = std::filesystem;

// Maps each link's canonical target to the link's own path, then looks each device up by its
// canonical path. A device whose path cannot be resolved, or that has no link, keeps its name.
// When two links point at one device, emplace keeps the first one iterated. A missing folder
// leaves the map empty, so every name stays as found.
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

// A failed enumeration gives an empty list, not an error. The unique_ptr frees the port list on
// return, after each name and description has been copied into a std::string; a null description
// becomes empty.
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

namespace {

// Whether `real` (a canonical device path) is a console of the system: /dev/console, the
// controlling terminal's alias, a virtual terminal, or a device the kernel writes its console to.
bool isConsole(const fs::path& real) {
    const std::string name = real.filename().string();
    if (real == "/dev/console" || real == "/dev/tty") return true;
    // Only tty followed by nothing but digits counts here: ttyS0 and ttyUSB0 fail the digit test.
    // A bare tty is excluded by the size test and is already caught by the check above.
    if (name.size() > 3 && name.compare(0, 3, "tty") == 0 &&
        name.find_first_not_of("0123456789", 3) == std::string::npos)
        return true;  // tty0, tty1 ...: virtual terminals
    // The kernel names its active console devices in this file, separated by spaces. If the file
    // is missing, nothing is read and the check ends in false.
    std::ifstream active("/sys/class/tty/console/active");
    std::string word;
    while (active >> word)
        if (word == name) return true;
    return false;
}

}  // namespace

// A path that does not resolve gives no reason, so the open reports the error. Otherwise each
// numeric /proc entry other than this process is searched for a descriptor whose link target is
// the canonical path. The first match is named from that process's comm file. Processes whose fd
// folder cannot be read are skipped through fe.
std::string PortLeftAlone(const std::string& device) {
    std::error_code ec;
    const fs::path real = fs::canonical(device, ec);
    if (ec) return {};  // opening it will say what is wrong
    if (isConsole(real)) return "sistemska konzola";
    const std::string self = std::to_string(::getpid());
    for (const auto& proc : fs::directory_iterator("/proc", ec)) {
        const std::string pid = proc.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        std::error_code fe;
        for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fe)) {
            std::error_code le;
            // A link that cannot be read gives an empty path, which never equals a canonical
            // device path.
            if (fs::read_symlink(fd.path(), le) != real) continue;
            std::ifstream comm(proc.path() / "comm");
            std::string name;
            std::getline(comm, name);
            return "otvoren u drugom programu (" + name + ", PID " + pid + ")";
        }
    }
    return {};
}

LineSettingsKept::LineSettingsKept(const std::string& device) {
    // O_NONBLOCK keeps the open from waiting on the modem lines, and O_NOCTTY stops the device
    // from becoming this process's controlling terminal. A failed open leaves fd_ at -1, so the
    // destructor does nothing.
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    haveTermios_ = ::tcgetattr(fd_, &termios_) == 0;
    haveModem_ = ::ioctl(fd_, TIOCMGET, &modem_) == 0;
}

LineSettingsKept::~LineSettingsKept() {
    if (fd_ < 0) return;
    // Each part is written back only if it was read, so a device that refused TIOCMGET is not
    // given a zeroed modem state.
    if (haveTermios_) ::tcsetattr(fd_, TCSANOW, &termios_);
    if (haveModem_) ::ioctl(fd_, TIOCMSET, &modem_);
    ::close(fd_);
}

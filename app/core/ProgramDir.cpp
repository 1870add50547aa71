#include "ProgramDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

std::string programDirectory() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return asDirectory(exe.parent_path().string());
}

std::string dataDirectory() {
    const std::string own = programDirectory();
    // Run from where it was built (or unpacked), the program keeps its data beside itself.
    if (::access(own.c_str(), W_OK) == 0) return own;
    // Installed (/usr/bin is no user's to write): the user's data folder.
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.local/share";
    else return own;
    return asDirectory(base + "/tarvela");
}

std::string asDirectory(std::string dir) {
    if (dir.empty()) return "./";
    if (dir.back() != '/') dir += '/';
    // A new data folder is made on first use, the user's alone (it holds the shop's data and
    // perhaps a database password); if that fails, opening the database says why.
    std::error_code ec;
    const std::filesystem::path folder(dir.substr(0, dir.size() - 1));
    if (!std::filesystem::exists(folder, ec)) {
        if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
        ::mkdir(folder.c_str(), 0700);
    }
    return dir;
}

#include "ProgramDir.h"

#include <filesystem>

std::string programDirectory() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return asDirectory(exe.parent_path().string());
}

std::string asDirectory(std::string dir) {
    if (dir.empty()) return "./";
    if (dir.back() != '/') dir += '/';
    // A new data folder is made on first use; if that fails, opening the database says why.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// A spreadsheet file as anyone could hand it to the import: read as the import reads it.
// Built twice: for .xlsx (our reader over libzip and the XML parser) and for .xls (the legacy
// reader in its child process, which must keep any failure of its own to itself).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        std::string p = "/tmp/tarvela-fuzz-book-" + std::to_string(getpid());
        return p;
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    // The reader is chosen by the file's signature.
    static const char magic[] = {LEGACY_XLS ? '\xD0' : 'P', LEGACY_XLS ? '\xCF' : 'K', LEGACY_XLS ? '\x11' : '\x03',
                                 LEGACY_XLS ? '\xE0' : '\x04'};
    std::fwrite(magic, 1, sizeof magic, f);
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        workbook::Sheet s = workbook::Read(path);
        for (const auto& [at, text] : s.Cells())
            if (at.first < 1 || at.second < 1 || at.first > 1048576 || at.second > 16384) __builtin_trap();
    } catch (const workbook::Error&) {
    }
    return 0;
}

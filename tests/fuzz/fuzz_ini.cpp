// tarvela.ini as any file could hold it: read over the defaults, written, read again.
#include <string>

#include "Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Settings s;
    applyIni(std::string(reinterpret_cast<const char*>(data), size), s);
    Settings again;
    applyIni(formatIni(s), again);
    if (formatIni(again) != formatIni(s)) __builtin_trap();  // what is written reads back the same
    return 0;
}

// A Markon answer frame as a register sends it: 01, length, sequence, command, data, 04, the
// status bytes (six 0x80 unless given), 05, checksum, 03. Shared by the tests and the fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MarkonFrame.h"

inline markon::Bytes markonAnswer(uint8_t seq, uint8_t cmd, const std::string& data,
                                  std::vector<uint8_t> status = {}) {
    if (status.empty()) status.assign(6, 0x80);
    markon::Bytes f{0x01, 0, seq, cmd};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(0x04);
    f.insert(f.end(), status.begin(), status.end());
    f.push_back(0x05);
    f[1] = static_cast<uint8_t>(0x20 + f.size() - 1);
    uint32_t sum = 0;
    for (size_t i = 1; i < f.size(); ++i) sum += f[i];
    auto c = markon::ChecksumChars(sum);
    f.insert(f.end(), c.begin(), c.end());
    f.push_back(0x03);
    return f;
}

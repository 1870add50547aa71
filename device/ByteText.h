// Small helpers over the single-byte texts every layer handles.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace device {

// Stored bytes with blanks (every byte up to and including the space) cut from both ends,
// otherwise exactly as they are.
inline std::string trimmedBytes(const std::string& bytes) {
    size_t b = 0, e = bytes.size();
    while (b < e && static_cast<uint8_t>(bytes[b]) <= 0x20) ++b;
    while (e > b && static_cast<uint8_t>(bytes[e - 1]) <= 0x20) --e;
    return bytes.substr(b, e - b);
}

// A bar code as the register and a scanner tell it apart: blanks and leading zeros aside
// ("03830001234567" is "3830001234567"). Empty for none: fourteen zeros are how an article
// without a bar code is stored and sent.
inline std::string barcodeKey(const std::string& bytes) {
    const std::string b = trimmedBytes(bytes);
    const size_t digits = b.find_first_not_of('0');
    return digits == std::string::npos ? std::string() : b.substr(digits);
}

// Text as a whole number (leading blanks and a plus sign allowed); false when it is not one.
inline bool parseInt(const std::string& text, int& value) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    const char* b = text.data() + i;
    const char* e = text.data() + text.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, value);
    return r.ec == std::errc() && r.ptr == e && b != e;
}

}  // namespace device

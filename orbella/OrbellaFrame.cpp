/*
 * Implements the Orbella frame layer as stateless functions over bytes. BuildFrame wraps a
 * request's data in the header, two checksums and CR. AssembleAnswer collects received bytes into
 * an answer frame one byte at a time, ProvjeriOdziv then checks that frame's address, end mark and
 * checksums, and AnswersRecord matches its record number against the request's. Two translation
 * tables, one per code page, are built on first use: UKasuTekst and IzKaseTekst map text through
 * them, and NotHeld reports the characters that would not survive the trip. Little-endian and
 * hexadecimal helpers serve the answer handlers.
 */
#include "OrbellaFrame.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace orbella {

// Low byte first: the bytes 34 12 give 0x1234.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Each byte is widened to uint32_t before shifting, so the top byte shifted by 24 stays unsigned;
// only the final result is reinterpreted, so FF FF FF FF gives -1.
int32_t le32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
}

void putLe16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void putLe32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes BuildFrame(const std::array<uint8_t, 2>& adresa, const std::array<uint8_t, 3>& ibfk,
                 uint8_t sequence, uint8_t command, const Bytes& data) {
    // Checked before anything is built, because the single length byte would otherwise wrap: 256
    // data bytes would be announced as 0.
    if (data.size() > MaxData) throw std::length_error("Orbella frame data over 255 bytes");
    // The buffer is sized for the trailer, then cut back to header plus data, so the checksum loop
    // covers only those bytes and the trailer is appended after it.
    Bytes f(9 + data.size() + 3);
    const uint8_t head[9] = {0xAA, adresa[0], adresa[1], ibfk[0], ibfk[1], ibfk[2], sequence, command,
                             static_cast<uint8_t>(data.size())};
    std::copy(head, head + 9, f.begin());
    std::copy(data.begin(), data.end(), f.begin() + 9);
    f.resize(9 + data.size());
    // Both checksums run from the 0xAA through the last data byte; the sum wraps modulo 256.
    uint8_t sum = 0, x = 0;
    for (uint8_t b : f) {
        sum = static_cast<uint8_t>(sum + b);
        x ^= b;
    }
    f.push_back(sum);
    f.push_back(x);
    f.push_back(0x0D);
    return f;
}

int32_t NextSequence(int32_t brojPaketa) {
    int32_t n = brojPaketa + 1;
    // 254 is followed by 1, so 255 is never sent; 0 occurs only as a starting value, since
    // NextSequence(0) gives 1.
    return n == 255 ? 1 : n;
}

bool ProvjeriOdziv(const uint8_t* b, size_t size, const std::array<uint8_t, 2>& adresa) {
    if (size < 12) return false;
    // The total length comes from the data length. With n = 2 the frame is 14 bytes: bytes 0..10
    // are checksummed, the sum is at 11, the XOR at 12 and CR at 13.
    const size_t len = size_t{b[8]} + 12;
    if (len > size) return false;
    // Bytes past the length-given end are never looked at, so trailing noise in the buffer does
    // not fail the check.
    if (b[1] != adresa[0] || b[2] != adresa[1] || b[len - 1] != 0x0D) return false;
    uint8_t sum = 0, x = 0;
    for (size_t i = 0; i <= len - 4; ++i) {
        sum = static_cast<uint8_t>(sum + b[i]);
        x ^= b[i];
    }
    return sum == b[len - 3] && x == b[len - 2];
}

std::string HexText(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 0x0F];
    }
    return s;
}

bool HexPair(const char* two, uint8_t& out) {
    int v = 0;
    for (int j = 0; j < 2; ++j) {
        char c = two[j];
        int d = c >= '0' && c <= '9' ? c - '0'
              : c >= 'A' && c <= 'F' ? c - 'A' + 10  // upper case only, as the device writes it
                                     : -1;
        if (d < 0) return false;
        v = v * 16 + d;
    }
    out = static_cast<uint8_t>(v);
    return true;
}

bool IbfkBytes(const std::string& ibfk, std::array<uint8_t, 3>& out) {
    // The length is checked first so that HexPair never reads past the string; "000020" yields 00
    // 00 20.
    if (ibfk.size() != 6) return false;
    for (int i = 0; i < 3; ++i)
        if (!HexPair(ibfk.data() + 2 * i, out[i])) return false;
    return true;
}

namespace {
// The Cyrillic table: the register's letters 0x80..0x9F (upper case; lower case 0x20 higher)
// in Windows-1251.
const uint8_t CyrillicUpper[32] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xA3, 0xCA,
                                   0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5,
                                   0xD6, 0xD7, 0xD8, 0x8F, 0x80, 0xDB, 0x8E, 0xDD, 0x8C, 0x8A};
const uint8_t CyrillicLower[32] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xBC, 0xEA,
                                   0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5,
                                   0xF6, 0xF7, 0xF8, 0x9F, 0x90, 0xFB, 0x9E, 0xFD, 0x9C, 0x9A};
// The Latin table: the register's letters with diacritics in Windows-1250.
const std::pair<uint8_t, uint8_t> Latin[] = {{0x5B, 0xD0}, {0x5C, 0xC6}, {0x5D, 0xC8}, {0x5E, 0x8A},
                                             {0x5F, 0x8E}, {0x60, 0xB9}, {0x7B, 0xF0}, {0x7C, 0xE6},
                                             {0x7D, 0xE8}, {0x7E, 0x9A}, {0x7F, 0x9E}};

// One table as a pair of byte maps, register -> PC and its exact inverse PC -> register; a
// byte the table does not list maps to itself.
struct Table {
    uint8_t toPc[256], toRegister[256];
    bool listedPc[256] = {}, listedRegister[256] = {};
    Table() {
        for (int i = 0; i < 256; ++i) toPc[i] = toRegister[i] = static_cast<uint8_t>(i);
    }
    void add(uint8_t reg, uint8_t pc) {
        toPc[reg] = pc;
        toRegister[pc] = reg;
        listedRegister[reg] = listedPc[pc] = true;
    }
};

// Each table is built once, on the first call; index 0 selects the Latin table and every other
// index the Cyrillic one.
const Table& tableFor(int codePageIndex) {
    static const Table latin = [] {
        Table t;
        for (const auto& [reg, pc] : Latin) t.add(reg, pc);
        return t;
    }();
    static const Table cyrillic = [] {
        Table t;
        for (int i = 0; i < 32; ++i) {
            t.add(static_cast<uint8_t>(0x80 + i), CyrillicUpper[i]);
            t.add(static_cast<uint8_t>(0xA0 + i), CyrillicLower[i]);
        }
        return t;
    }();
    return codePageIndex == 0 ? latin : cyrillic;
}

// Works byte by byte, so the length never changes; the cast to uint8_t keeps bytes above 0x7F from
// indexing the map with a negative value.
std::string mapped(const std::string& text, const uint8_t (&map)[256]) {
    std::string out = text;
    for (char& ch : out) ch = static_cast<char>(map[static_cast<uint8_t>(ch)]);
    return out;
}
}  // namespace

std::string UKasuTekst(const std::string& text, int codePageIndex) {
    return mapped(text, tableFor(codePageIndex).toRegister);
}

std::string IzKaseTekst(const std::string& text, int codePageIndex) {
    return mapped(text, tableFor(codePageIndex).toPc);
}

std::string NotHeld(const std::string& text, int codePageIndex) {
    const Table& t = tableFor(codePageIndex);
    std::string found;
    for (char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        // Held: a letter of the table, or a plain character the table leaves to itself; 0xFF
        // is the register's own mark of an empty field.
        const bool plain = (c >= 0x20 && c < 0x7F && !t.listedRegister[c]) || c == 0xFF;
        // Each offending byte is reported once, in order of first appearance: a text holding the
        // same unheld byte three times yields it once.
        if (!t.listedPc[c] && !plain && found.find(ch) == std::string::npos) found += ch;
    }
    return found;
}

bool ImaTeksta(const std::string& text) {
    // The last character is never examined: "X" gives false, "X " gives true, and an empty string
    // gives false without entering the loop.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        auto c = static_cast<uint8_t>(text[i]);
        if (c != 0x00 && c != 0xFF && c != 0x20) return true;
    }
    return false;
}

Assembled AssembleAnswer(uint8_t b, uint8_t* frame, size_t capacity, int32_t& count) {
    if (count == 0) {
        if (b != 0xAA) return Assembled::Skipped;
    } else if (count == 1 || count == 2) {
        // Position 1 must be 0x01 and position 2 must be 0x11. A mismatch resets the count and
        // clears the start bytes, and the mismatching byte is not itself retried as a new 0xAA.
        if (b != (count == 1 ? 0x01 : 0x11)) {
            count = 0;
            frame[0] = frame[1] = frame[2] = 0;
            return Assembled::BrokenStart;
        }
    } else if (static_cast<size_t>(count) >= capacity) {
        return Assembled::More;  // never written past the end
    }
    frame[count++] = b;
    // The count of at least 10 guarantees the length byte at position 8 has arrived. With frame[8]
    // = 3 the frame completes on its 15th byte if that byte is CR; otherwise assembly continues.
    if (count >= 10 && b == 0x0D && count == frame[8] + 12) return Assembled::Complete;
    return Assembled::More;
}

}  // namespace orbella

bool orbella::AnswersRecord(const uint8_t* answer, size_t size, uint8_t request, const Bytes& data) {
    // An answer to another command, such as an acknowledgement, or one too short to show its
    // command, passes; matching the command itself is left to AnswersRequest.
    if (size < 9 || answer[7] != request) return true;
    size_t keyBytes = 0;
    switch (request) {
        case 0x73: case 0x74: keyBytes = 2; break;  // article: its slot, little-endian
        case 0x6F: case 0x70: case 0x75: case 0x76: case 0x6B: case 0x6C: case 0x65: case 0x66: keyBytes = 1; break;
        default: return true;
    }
    // Fails when the request carries no key, the answer's announced data is shorter than the key,
    // or the buffer ends before the key.
    if (data.size() < keyBytes || answer[8] < keyBytes || size < 9 + keyBytes) return false;
    // The request's leading key bytes must equal the answer's first data bytes: reading article 5
    // sends 05 00, so the answer's data must start 05 00.
    return std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(keyBytes), answer + 9);
}

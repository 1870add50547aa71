// The Orbella frame as pure functions over bytes: building a request, checking an answer,
// and the text forms the handlers give results in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orbella {

using Bytes = std::vector<uint8_t>;

// The largest data part a frame can carry: its length travels in one byte.
constexpr size_t MaxData = 255;

// AA, address, IBFK, sequence, command, n, data, additive and XOR checksums, CR.
// The data must not exceed MaxData bytes.
Bytes BuildFrame(const std::array<uint8_t, 2>& adresa, const std::array<uint8_t, 3>& ibfk,
                 uint8_t sequence, uint8_t command, const Bytes& data);

// The sequence number after `brojPaketa`: 1, 2, ... 254, 1, ...
int32_t NextSequence(int32_t brojPaketa);

// The answer check on a buffer holding an answer from position 0: the address, the CR at the
// length-given end, and both checksums. `size` bounds what is read.
bool ProvjeriOdziv(const uint8_t* buffer, size_t size, const std::array<uint8_t, 2>& adresa);
// Whether an answer with command code `answer` answers the request `request`: its own code, or
// the register's plain acknowledgements (ready 0x1C, confirmed 0x1F), which store nothing.
constexpr bool AnswersRequest(uint8_t answer, uint8_t request) {
    return answer == request || answer == 0x1C || answer == 0x1F;
}
// Whether an answer that carries a record number (an article's two bytes, a group's, operator's,
// rate's or text line's one) carries the one the request asked about. Answers without a record
// (the acknowledgements, identification) pass.
bool AnswersRecord(const uint8_t* answer, size_t size, uint8_t request, const Bytes& data);

// How the assembly of an answer frame stands after one more byte.
enum class Assembled {
    Skipped,      // a byte before the start byte 0xAA: not part of any frame
    More,         // taken; the frame is not complete yet
    Complete,     // the frame's last byte: its length byte (position 8) plus 12, ending in CR
    BrokenStart,  // the start byte was not followed by the address 01 11: the frame is cleared
};

// One received byte into the answer frame being assembled in `frame` (`capacity` bytes,
// `count` of them taken so far). A frame that never completes keeps its first `capacity`
// bytes; later bytes are dropped.
Assembled AssembleAnswer(uint8_t b, uint8_t* frame, size_t capacity, int32_t& count);

// Each byte as two upper-case hexadecimal characters, no separators.
std::string HexText(const uint8_t* bytes, size_t n);

// Two characters read as a two-place hexadecimal number; false when they are not one.
bool HexPair(const char* two, uint8_t& out);

// IBFK of six decimal figures as three packed-BCD bytes ("000020" gives 00 00 20): each pair
// of characters is read as a two-place hexadecimal number. False when one is not.
bool IbfkBytes(const std::string& ibfk, std::array<uint8_t, 3>& out);

// The highest price the register keeps: 32-bit hundredths.
constexpr double MaxPrice = 21474836.47;

uint16_t le16(const uint8_t* p);
int32_t le32(const uint8_t* p);
void putLe16(Bytes& b, uint16_t v);
void putLe32(Bytes& b, uint32_t v);

// ---- text fields and characters of the device ----------------------------------------------

// The register keeps one character set: its Cyrillic letters at 0x80..0xBF and its Latin
// letters Đ Ć Č Š Ž ą đ ć č š ž at [ \ ] ^ _ ` { | } ~ 0x7F. "Latinica" (code page index 0,
// Windows-1250) reads with the Latin table, "Cirilica" (any other index, Windows-1251) with the
// Cyrillic one, and text goes to the register through the exact inverse, so that a name written
// and read back under one choice comes back byte for byte and prints as the letter typed. Bytes
// a table does not list pass unchanged both ways.
std::string UKasuTekst(const std::string& text, int codePageIndex);
std::string IzKaseTekst(const std::string& text, int codePageIndex);
// The distinct bytes of `text` the register cannot hold as that character under the code page
// (they are sent unchanged and come back, or print, as something else); empty when none. 0xFF,
// the mark of an empty field, is not counted.
std::string NotHeld(const std::string& text, int codePageIndex);
// Whether a name field holds a name: a character other than 0x00, 0xFF and space anywhere
// but in the last place.
bool ImaTeksta(const std::string& text);

}  // namespace orbella

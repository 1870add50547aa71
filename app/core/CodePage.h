// The shop's single-byte texts shown to a person: Windows-1250 ("Latinica") or
// Windows-1251 ("Cirilica"), converted only here, at the display edge.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "ByteText.h"

enum class CodePage { Latinica = 1250, Cirilica = 1251 };

QString decodeText(const std::string& bytes, CodePage cp);
// Characters the code page cannot hold become '?'.
std::string encodeText(const QString& text, CodePage cp);
// The characters of `text` that the code page cannot hold, and the control codes (tab, escape,
// a NUL ...), each once and named, joined by ", "; empty when there are none. Text typed by a
// person is refused with these named rather than stored as '?' or sent as a command.
QString lettersNotHeld(const QString& text, CodePage cp);

// A text as a search compares it: letter case and diacritics aside (Č, Ć, č and c are one letter;
// Đ and đ are d), Cyrillic letters by case alone.
QString searchFolded(const QString& text);

// How two stored texts compare in the shop's alphabet (the locale's collation for the code page:
// a, b, c, č, ć, d, dž, đ ... for Latinica; а, б, в, г, д, ђ ... for Cirilica): <0, 0 or >0.
// The function keeps the collation's keys of the texts it has seen, so sorting a long list
// converts each name once.
std::function<int(const std::string&, const std::string&)> alphabetOrder(CodePage cp);

// A plain ASCII text of the system's own (a number, a setting) as bytes.
std::string latin1Bytes(const QString& text);

using device::trimmedBytes;

// A line for a person (the status log, an error dialog) that holds text of the system (file
// paths and the engine's messages, in UTF-8) or stored bytes: read as UTF-8 when it is valid
// UTF-8, else in the code page.
QString displayText(const std::string& text, CodePage cp);

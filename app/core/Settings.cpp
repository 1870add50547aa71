/*
 * Reads and writes the settings file's KEY=VALUE text, and keeps the chosen indexes within their
 * lists. applyIni folds each section's name into the keys under it and looks each key up with
 * valueOf. formatIni writes the same keys back, with the [http] section last, so that reading the
 * result maps LISTEN, CERT and KEY to HTTP LISTEN, HTTP CERT and HTTP KEY again.
 */
#include "Settings.h"

#include <cctype>
#include <charconv>
#include <sstream>
#include <vector>

namespace {

// A line matches when the text before its first '=' equals key after uppercasing; key must itself
// be uppercase. Spaces around '=' are not trimmed, the first match wins, and a missing key gives
// "".
std::string valueOf(const std::vector<std::string>& lines, const std::string& key) {
    for (const auto& line : lines) {
        auto eq = line.find('=');
        if (eq == std::string::npos || eq != key.size()) continue;
        bool same = true;
        for (size_t i = 0; i < eq && same; ++i)
            same = std::toupper(static_cast<unsigned char>(line[i])) == key[i];
        if (same) return line.substr(eq + 1);
    }
    return {};
}

}  // namespace

void applyIni(const std::string& content, Settings& s) {
    std::vector<std::string> lines;
    std::istringstream in(content);
    // The keys of a section ([http]) are read with its name before them ("HTTP LISTEN").
    std::string section;
    for (std::string line; std::getline(in, line);) {
        // Strips the CR of CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // "[http]" becomes "HTTP ", which prefixes every later line up to the next section;
            // lines before any section get no prefix.
            section = line.substr(1, line.size() - 2) + " ";
            for (char& c : section) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            continue;
        }
        lines.push_back(section + line);
    }
    // The port when it is not a COM number: a file without the line means a COM port.
    s.Port = valueOf(lines, "PORT");
    s.Database = valueOf(lines, "DATABASE");
    s.DbUser = valueOf(lines, "DB USER");
    s.DbPassword = valueOf(lines, "DB PASSWORD");
    s.HttpListen = valueOf(lines, "HTTP LISTEN");
    s.HttpCert = valueOf(lines, "HTTP CERT");
    s.HttpKey = valueOf(lines, "HTTP KEY");
    int* indexes[] = {&s.ComPortIndex, &s.SpeedIndex, &s.TipUredjajaIndex, &s.JezikIndex};
    const char* keys[] = {"COM PORT INDEX", "COM PORT SPEED INDEX", "TIP UREDJAJA INDEX", "JEZIK INDEX"};
    for (int k = 0; k < 4; ++k) {
        int v;
        // The first index that is missing or not a number stops reading, so the later indexes,
        // IBFK and IBSA keep what s held before.
        if (!parseInt(valueOf(lines, keys[k]), v)) return;
        *indexes[k] = v;
    }
    s.IBFK = valueOf(lines, "IBFK");
    s.IBSA = valueOf(lines, "IBSA");
}

std::string formatIni(const Settings& s) {
    // The DB user and password are written only together with a database name.
    return "COM PORT INDEX=" + std::to_string(s.ComPortIndex) + "\r\n" +
           "COM PORT SPEED INDEX=" + std::to_string(s.SpeedIndex) + "\r\n" +
           "TIP UREDJAJA INDEX=" + std::to_string(s.TipUredjajaIndex) + "\r\n" +
           "IBFK=" + s.IBFK + "\r\n" + "JEZIK INDEX=" + std::to_string(s.JezikIndex) + "\r\n" +
           "IBSA=" + s.IBSA + "\r\n" + (s.Port.empty() ? "" : "PORT=" + s.Port + "\r\n") +
           (s.Database.empty() ? "" : "DATABASE=" + s.Database + "\r\nDB USER=" + s.DbUser + "\r\nDB PASSWORD=" + s.DbPassword + "\r\n") +
           // Last: the keys after a section's name belong to it.
           (s.HttpListen.empty() && s.HttpCert.empty() && s.HttpKey.empty()
                ? ""
                : "[http]\r\nLISTEN=" + s.HttpListen + "\r\nCERT=" + s.HttpCert + "\r\nKEY=" + s.HttpKey + "\r\n");
}

void fitToChoices(Settings& s, int models) {
    auto fit = [](int& i, int count) {
        // An index outside 0..count-1 becomes -1, meaning no choice.
        if (i < 0 || i >= count) i = -1;
    };
    fit(s.ComPortIndex, 9);
    fit(s.SpeedIndex, 2);
    fit(s.JezikIndex, 2);
    // The model index is capped only from above: a negative one stays as it is, and with 0 models
    // it becomes -1.
    if (s.TipUredjajaIndex >= models) s.TipUredjajaIndex = models - 1;
}

std::string portNameOf(const Settings& s) {
    // Without a Port line the name comes from the index: index 2 gives "COM3".
    return s.Port.empty() ? "COM" + std::to_string(s.ComPortIndex + 1) : s.Port;
}

/*
 * Simulates a Markon register. Receive cuts the incoming byte stream into request frames, Answer
 * turns one request into the reply bytes, and handle interprets the command against an in-memory
 * store of articles, operators, departments, tax rates and text lines. Every change the handler
 * accepts is written at once by Save to the memory file, which the constructor reads back through
 * load, so a restarted simulator keeps its contents. A Fault passed to Answer bends the reply: a
 * NAK, silence, the wrong sequence, a bad checksum, another status count, another record or a
 * refused write.
 */
#include "MarkonDevice.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

// Zero-pads to the given width: pad(7, 4) gives "0007". A wider value is not cut.
std::string pad(int v, int width) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*d", width, v);
    return b;
}

std::string toHex(const std::string& s) {
    static const char d[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

// The bytes a hex text stands for; false for anything else (the memory file is read back as
// untrusted text: a damaged line is skipped, never the end of the simulator).
bool fromHex(const std::string& h, std::string& s) {
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    // An odd length fails; both upper and lower case digits are accepted.
    if (h.size() % 2) return false;
    s.clear();
    for (size_t i = 0; i < h.size(); i += 2) {
        const int hi = digit(h[i]), lo = digit(h[i + 1]);
        if (hi < 0 || lo < 0) return false;
        s += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Empty fields are kept: "a||b" gives three parts and "" gives one empty part, so the record field
// counts in load can be checked exactly.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

bool number(const std::string& s, int& v) {
    // At most nine digits, so std::stoi cannot overflow an int; signs, blanks and the empty string
    // are refused.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9) return false;
    v = std::stoi(s);
    return true;
}

bool validLine(int n) { return (n >= 40 && n <= 47) || (n >= 60 && n <= 64) || (n >= 600 && n <= 609); }

}  // namespace

MarkonDevice::MarkonDevice(std::string ibo, std::string memoryFile)
    : ibo_(std::move(ibo)), file_(std::move(memoryFile)) {
    load();
}

void MarkonDevice::load() {
    if (file_.empty()) return;
    std::ifstream f(file_);
    // Each line is one record with fields separated by '|'. Lines of unknown kind or with a field
    // that does not parse are skipped, and a later line for the same number replaces an earlier
    // one.
    for (std::string line; std::getline(f, line);) {
        auto p = split(line, '|');
        if (p.size() < 2) continue;
        int n = 0, x = 0, y = 0;
        std::string text;
        // Article line: A|code|hex name|bar code|tax|department|price. The tax must be below 256
        // because it is kept as one char; the bar code and price text are kept as read.
        if (p[0] == "A" && p.size() == 7 && number(p[1], n) && fromHex(p[2], text) && number(p[4], x) && x < 256 &&
            number(p[5], y)) {
            mem_.articles[n] = Article{text, p[3], static_cast<char>(x), y, p[6]};
        } else if (p[0] == "O" && p.size() == 4 && number(p[1], n) && n <= Operators && fromHex(p[2], text) &&
                   number(p[3], x)) {
            mem_.operators[n] = {text, x};
        } else if (p[0] == "D" && p.size() == 4 && number(p[1], n) && n <= Departments && fromHex(p[2], text) &&
                   number(p[3], x) && x < 256) {
            mem_.departments[n] = {text, static_cast<uint8_t>(x)};
        } else if (p[0] == "R" && p.size() == 5) {
            // The four rate texts are taken as they are, without parsing.
            for (int i = 0; i < 4; ++i) mem_.rates[i] = p[i + 1];
        } else if (p[0] == "L" && p.size() == 3 && number(p[1], n) && fromHex(p[2], text)) {
            mem_.lines[n] = text;
        }
    }
}

void MarkonDevice::Save() const {
    if (file_.empty()) return;
    // Writes to a side file and renames it over the real one only if every write succeeded, so a
    // failed save leaves the previous file in place.
    std::ofstream f(file_ + ".new", std::ios::trunc);
    for (const auto& [n, a] : mem_.articles)
        f << "A|" << n << '|' << toHex(a.name) << '|' << a.barcode << '|' << int(static_cast<uint8_t>(a.tax))
          << '|' << a.department << '|' << a.price << '\n';
    // All operator and department slots from 1 to their count are written, including empty ones,
    // while articles and lines are written only where stored.
    for (int n = 1; n <= Operators; ++n)
        f << "O|" << n << '|' << toHex(mem_.operators[n].name) << '|' << mem_.operators[n].password << '\n';
    for (int n = 1; n <= Departments; ++n)
        f << "D|" << n << '|' << toHex(mem_.departments[n].name) << '|' << int(mem_.departments[n].tax) << '\n';
    f << "R|" << mem_.rates[0] << '|' << mem_.rates[1] << '|' << mem_.rates[2] << '|' << mem_.rates[3] << '\n';
    for (const auto& [n, l] : mem_.lines) f << "L|" << n << '|' << toHex(l) << '\n';
    f.close();
    if (f) std::rename((file_ + ".new").c_str(), file_.c_str());
}

std::vector<Bytes> MarkonDevice::Receive(const uint8_t* bytes, size_t n) {
    const auto now = std::chrono::steady_clock::now();
    // A gap of more than 100 ms discards leftover bytes, so the remains of a broken frame cannot
    // merge with the next one.
    if (now - lastBytes_ > std::chrono::milliseconds(100)) pending_.clear();
    lastBytes_ = now;
    pending_.insert(pending_.end(), bytes, bytes + n);
    std::vector<Bytes> out;
    size_t at = 0;
    for (;;) {
        while (at < pending_.size() && pending_[at] != 0x01) ++at;
        if (pending_.size() - at < 2) break;
        // The second byte holds the position of the closing 0x05 plus 0x20; values below 0x24
        // cannot start a frame, so that 0x01 is skipped. For example, 0x2A gives post 10 and a
        // 16-byte frame: 0x05 at 10, four check digits at 11..14 and 0x03 at 15.
        const size_t post = pending_[at + 1] >= 0x24 ? size_t(pending_[at + 1] - 0x20) : 0;
        if (post == 0) {
            ++at;
            continue;
        }
        const size_t len = post + 6;
        if (pending_.size() - at < len) break;
        const uint8_t* f = &pending_[at];
        uint32_t sum = 0;
        // The sum covers bytes 1 through post, including the 0x05. Each check digit is 0x30 plus
        // one nibble, high nibble first, so a sum of 0x1A3 must appear as 30 31 3A 33.
        for (size_t i = 1; i <= post; ++i) sum += f[i];
        bool ok = f[post] == 0x05 && f[len - 1] == 0x03;
        for (int i = 0; i < 4 && ok; ++i) ok = f[post + 1 + i] == 0x30 + ((sum >> (12 - 4 * i)) & 0xF);
        if (ok) {
            out.emplace_back(f, f + len);
            at += len;
        } else {
            // Scanning resumes one byte later, so a real start byte inside a bad frame is still
            // found.
            out.emplace_back();  // a frame that does not check: answered with NAK
            at += 1;
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
    // The 4096-byte cap keeps a stream that never forms a frame from growing without bound.
    if (pending_.size() > 4096) pending_.clear();
    return out;
}

Bytes MarkonDevice::frame(const Bytes& request, uint8_t command, const std::string& data, bool refused,
                          Fault fault) const {
    const int statusCount = fault == Fault::FiveStatus ? 5 : fault == Fault::SevenStatus ? 7 : 6;
    // Byte 1 is a placeholder until the frame's length is known.
    Bytes f{0x01, 0, static_cast<uint8_t>(request[2] + (fault == Fault::WrongSequence ? 1 : 0)), command};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(0x04);
    for (int i = 0; i < statusCount; ++i) {
        uint8_t s = 0x80;
        if (refused && i == 0) s |= 0x20;
        // A refusal sets 0x20 in the first status byte and puts error number 5 in the low bits of
        // the fourth.
        if (refused && i == 3) s = 0x80 | 0x05;  // error number 5
        f.push_back(s);
    }
    f.push_back(0x05);
    // f.size() - 1 is the index of the 0x05. With no data and six status bytes the frame has 11
    // bytes here, giving 0x2A, which is what Receive expects.
    f[1] = static_cast<uint8_t>(0x20 + f.size() - 1);
    uint32_t sum = 0;
    for (size_t i = 1; i < f.size(); ++i) sum += f[i];
    if (fault == Fault::BadChecksum) ++sum;
    // Same check-digit form as Receive checks; with BadChecksum the sum is one too high, so the
    // digits no longer match.
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(0x30 + ((sum >> (12 - 4 * i)) & 0xF)));
    f.push_back(0x03);
    return f;
}

Bytes MarkonDevice::Answer(const Bytes& request, Fault fault) {
    if (request.empty() || fault == Fault::Nak) return {0x15};
    if (fault == Fault::Silence) return {};
    if (fault == Fault::GeneralAck) {
        // The Markon's general answer reports the command done (no refusal bit): so it is.
        handle(request, Fault::None);
        return frame(request, request[3], "", false, fault);
    }
    Bytes a = handle(request, fault);
    return a;
}

Bytes MarkonDevice::handle(const Bytes& r, Fault fault) {
    const uint8_t cmd = r[3];
    // The data runs from after the command up to, but not including, the byte at the position the
    // length byte gives.
    std::string data(r.begin() + 4, r.begin() + (r[1] - 0x20));
    int n = 0;
    if (fault == Fault::OtherRecord && (cmd == 107 || cmd == 131) && data.size() > 1 && data[0] == 'R' &&
        number(data.substr(1), n))
        data = "R" + pad(n + 1, static_cast<int>(data.size()) - 1);  // the answer is about the next one
    auto general = [&](bool ok) { return frame(r, cmd, "", !ok, fault); };
    auto pf = [&](bool ok) { return frame(r, cmd, ok ? "P" : "F", !ok, fault); };
    switch (cmd) {
        case 163:
            session_.sequence = r[2];
            // The sequence is taken either way; the command counts as accepted only with exactly
            // 16 data bytes.
            return general(data.size() == 16);
        case 99: return frame(r, cmd, ibo_ + "\t" + "IPO" + ibo_.substr(0, 3) + "\t", false, fault);
        case 74: return frame(r, cmd, std::string(6, '\x80'), false, fault);
        case 96: {
            auto p = split(data, ',');
            if (p.size() != 4) return pf(false);
            for (int i = 0; i < 4; ++i) mem_.rates[i] = p[i];
            Save();
            return pf(true);
        }
        case 97: return frame(r, cmd, mem_.rates[0] + "," + mem_.rates[1] + "," + mem_.rates[2] + "," + mem_.rates[3], false, fault);
        case 101: {
            auto p = split(data, ',');
            int old = 0, fresh = 0;
            // The change is refused unless the old password matches the stored one.
            if (p.size() != 3 || !number(p[0], n) || n < 1 || n > Operators || !number(p[1], old) ||
                !number(p[2], fresh) || mem_.operators[n].password != old)
                return pf(false);
            mem_.operators[n].password = fresh;
            Save();
            return pf(true);
        }
        case 102: {
            size_t c1 = data.find(','), c2 = data.find(',', c1 + 1);
            int pw = 0;
            if (c1 == std::string::npos || c2 == std::string::npos || !number(data.substr(0, c1), n) || n < 1 ||
                n > Operators || !number(data.substr(c1 + 1, c2 - c1 - 1), pw))
                return general(false);
            // Everything after the second comma becomes the name, commas included.
            mem_.operators[n] = {data.substr(c2 + 1), pw};
            Save();
            return general(true);
        }
        case 112: {
            if (!number(data, n) || n < 1 || n > Operators) return general(false);
            return frame(r, cmd, "12,3;150.50,0;0.00,0;0.00,1;2.00," + mem_.operators[n].name + "\t0;0.00", false, fault);
        }
        case 107: {
            const char sub = data.empty() ? ' ' : data[0];
            if (sub == 'R') {
                if (!number(data.substr(1), n) || n < 1 || n > Articles) return pf(false);
                auto it = mem_.articles.find(n);
                // A missing article is answered as an empty slot: blank name, tax byte 0xC0 and
                // price 0.00.
                Article a = it == mem_.articles.end() ? Article{"", "", '\xC0', 0, "0.00"} : it->second;
                return frame(r, cmd,
                             "PR" + pad(n, 4) + ",0," + std::string(1, a.tax) + "," + a.price + ",0.00,1.000," + a.name +
                                 "\n" + a.barcode + "," + pad(a.department, 2) + ",1,999999.999",
                             false, fault);
            }
            if (sub == 'D') {
                if (!number(data.substr(1), n) || n < 1 || n > Articles) return pf(false);
                mem_.articles.erase(n);
                Save();
                return frame(r, cmd, "P" + pad(n, 4) + ",", false, fault);
            }
            if (sub == 'P' && fault != Fault::RefuseWrite) {
                // P, tax byte, nnnn "," price "," name LF bar "," dd "," 1 "," quantity
                size_t lf = data.find('\n');
                // After 'P' and the tax byte, head is number, price and name. The name is cut by
                // offset after the second comma, so it may contain commas; tail must be exactly
                // bar code, department, 1 and quantity.
                auto head = split(data.substr(2, lf == std::string::npos ? 0 : lf - 2), ',');
                auto tail = split(lf == std::string::npos ? "" : data.substr(lf + 1), ',');
                int dept = 0;
                if (lf != std::string::npos && head.size() >= 3 && tail.size() == 4 && number(head[0], n) &&
                    n >= 1 && n <= Articles && number(tail[1], dept)) {
                    std::string name = data.substr(2 + head[0].size() + 1 + head[1].size() + 1,
                                                   lf - (2 + head[0].size() + 1 + head[1].size() + 1));
                    mem_.articles[n] = {name, tail[0], data[1], dept, head[1]};
                    Save();
                    return frame(r, cmd, "P" + pad(n, 4) + ",", false, fault);
                }
            }
            return pf(false);
        }
        case 131: {
            if (data.size() < 2 || data[0] != 'R' || !number(data.substr(1), n) || n < 1 || n > Departments)
                return pf(false);
            const Department& d = mem_.departments[n];
            return frame(r, cmd,
                         "PR" + pad(n, 2) + "," + d.name + "\n" + std::string(1, static_cast<char>(d.tax)) +
                             ",0,1.000,2.50,3.000,0,",
                         false, fault);
        }
        case 149: {
            // Only line numbers that validLine accepts are read; a valid line never stored answers
            // with empty text.
            if (data.size() < 2 || data[0] != 'R' || !number(data.substr(1), n) || !validLine(n)) return pf(false);
            auto it = mem_.lines.find(n);
            return frame(r, cmd, it == mem_.lines.end() ? std::string() : it->second, false, fault);
        }
    }
    // Any command not listed above is accepted with a general answer and changes nothing.
    return general(true);
}

}  // namespace sim

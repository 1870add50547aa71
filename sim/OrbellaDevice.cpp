/*
 * Simulates an Orbella register over a byte stream. Receive collects bytes in pending_ and cuts
 * out frames that start with 0xAA, whose length is data length plus 12 and whose checksums hold.
 * Answer switches on the command byte, reads from Memory or writes into it through storeWrite, and
 * builds each reply with frame. Every successful write saves the whole memory to the file, and the
 * constructor loads it back. Faults turn the answer into silence, a general acknowledgement, a bad
 * checksum, a refused article write, or an answer naming the next record.
 */
#include "OrbellaDevice.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace sim {

namespace {

// load ignores a file that does not begin with these eight bytes, so the reset defaults stay.
constexpr char Magic[8] = {'T', 'V', 'S', 'I', 'M', 'O', 'R', '1'};

// Both writers are little-endian, matching get16 and get32.
void put16(Bytes& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}

void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

uint32_t get16(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }

// Byte 0 (0xAA) is checked by the caller. The last three bytes are the additive sum and the XOR of
// every byte before them, then CR. Receive always passes len of at least 12, so len - 3 never
// reaches the header.
bool checks(const uint8_t* f, size_t len) {
    if (f[1] != 0x01 || f[2] != 0x11 || f[len - 1] != 0x0D) return false;
    uint8_t sum = 0, x = 0;
    for (size_t i = 0; i + 3 < len; ++i) {
        sum += f[i];
        x ^= f[i];
    }
    return f[len - 3] == sum && f[len - 2] == x;
}

}  // namespace

OrbellaDevice::OrbellaDevice(std::string ibo, std::string memoryFile)
    : ibo_(std::move(ibo)), file_(std::move(memoryFile)) {
    // Padded with spaces or cut to exactly 13 bytes, because the identification answer appends it
    // verbatim.
    ibo_.resize(13, ' ');
    // reset runs before load, so a missing or rejected file leaves these defaults.
    reset();
    load();
}

void OrbellaDevice::reset() {
    for (auto& a : mem_.articles) {
        std::memset(a.name, 0xFF, 36);
        a.name[36] = 0;
        std::memset(a.barcode, 0, 7);
        a.tax = a.group = 0;
        a.price = 0;
    }
    for (auto& g : mem_.groups) {
        std::memset(g.name, ' ', 18);
        g.name[18] = 0;
        g.tax = 0;
        g.amount = 0;
    }
    for (auto& o : mem_.operators) {
        std::memset(o.name, 0xFF, 18);
        o.password = 0;
    }
    mem_.rates[0] = 0;
    // Rates are in hundredths of a percent: 1700 is 17%, and 0xFFFF marks a rate as not set.
    mem_.rates[1] = 1700;
    mem_.rates[2] = mem_.rates[3] = 0xFFFF;
    for (auto& l : mem_.lines) std::memset(l, ' ', 18);
}

void OrbellaDevice::load() {
    if (file_.empty()) return;
    std::ifstream f(file_, std::ios::binary);
    char magic[8];
    // The raw struct is read into a temporary first, so a short file leaves mem_ untouched.
    Memory m;
    if (f.read(magic, 8) && std::memcmp(magic, Magic, 8) == 0 &&
        f.read(reinterpret_cast<char*>(&m), sizeof m))
        mem_ = m;
}

void OrbellaDevice::Save() const {
    if (file_.empty()) return;
    std::ofstream f(file_ + ".new", std::ios::binary | std::ios::trunc);
    f.write(Magic, 8);
    f.write(reinterpret_cast<const char*>(&mem_), sizeof mem_);
    f.close();
    // The old file is replaced only when every write and the close succeeded. A failed save leaves
    // the previous memory file whole.
    if (f) std::rename((file_ + ".new").c_str(), file_.c_str());
}

std::vector<Bytes> OrbellaDevice::Receive(const uint8_t* bytes, size_t n) {
    const auto now = std::chrono::steady_clock::now();
    // A pause of over 100 ms drops any partial frame, so a stale fragment cannot join the next
    // request.
    if (now - lastBytes_ > std::chrono::milliseconds(100)) pending_.clear();
    lastBytes_ = now;
    pending_.insert(pending_.end(), bytes, bytes + n);
    std::vector<Bytes> frames;
    size_t at = 0;
    for (;;) {
        while (at < pending_.size() && pending_[at] != 0xAA) ++at;
        if (pending_.size() - at < 9) break;
        // The 9-byte header plus a 3-byte trailer gives the length. For example, a length byte of
        // 2 means a 14-byte frame.
        size_t len = size_t{pending_[at + 8]} + 12;
        // The incomplete frame waits for more bytes. Only the bytes before it are erased below.
        if (pending_.size() - at < len) break;
        if (checks(&pending_[at], len)) {
            frames.emplace_back(pending_.begin() + at, pending_.begin() + at + len);
            at += len;
        } else {
            // Stepping one byte lets a 0xAA inside the rejected bytes start a real frame.
            ++at;  // not a frame after all: look for the next start byte
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + at);
    if (pending_.size() > 4096) pending_.clear();  // a device's receive buffer is bounded
    return frames;
}

Bytes OrbellaDevice::frame(const Bytes& request, uint8_t command, const Bytes& data, Fault fault) const {
    // Request bytes 3..6, including the sequence byte at 6, are echoed so the answer pairs with
    // its request.
    const uint8_t head[9] = {0xAA, 0x01, 0x11, request[3], request[4], request[5], request[6], command,
                             static_cast<uint8_t>(data.size())};
    Bytes f(head, head + 9);
    f.resize(9 + data.size());
    std::copy(data.begin(), data.end(), f.begin() + 9);
    uint8_t sum = 0, x = 0;
    for (uint8_t b : f) {
        sum += b;
        x ^= b;
    }
    // Only the sum is spoiled by BadChecksum; the XOR stays correct.
    f.push_back(fault == Fault::BadChecksum ? uint8_t(sum + 1) : sum);
    f.push_back(x);
    f.push_back(0x0D);
    return f;
}

Bytes OrbellaDevice::Answer(const Bytes& request, Fault fault) {
    const uint8_t cmd = request[7];
    const size_t n = request[8];
    const uint8_t* d = request.data() + 9;
    if (fault == Fault::Silence) return {};
    if (fault == Fault::GeneralAck) return frame(request, 0x1F, {}, fault);
    if (fault == Fault::OtherRecord) {
        // Done as asked, but the answer names the next record.
        Bytes answer = Answer(request, Fault::None);
        if (answer.size() < 13 || answer[8] < 1) return answer;
        Bytes data(answer.begin() + 9, answer.end() - 3);
        ++data[0];
        return frame(request, answer[7], data, Fault::None);
    }
    Bytes data;
    switch (cmd) {
        case 0x67: {  // identification
            // Kept for SessionStartSequence. The data is 4 + 4 + 3 bytes plus the 13-byte IBO, 24
            // bytes in all.
            session_.sequence = request[6];
            put32(data, 1);
            put32(data, 0);
            data.push_back(0);
            data.push_back(1);  // wholesale mode on
            data.push_back(0);  // retail mode off
            data.insert(data.end(), ibo_.begin(), ibo_.end());
            return frame(request, 0x67, data, fault);
        }
        case 0x79: return frame(request, 0x79, {}, fault);
        case 0x73: {
            // The article index is the 16-bit little-endian pair at the start of the data. A short
            // request or an index out of range breaks out to the general acknowledgement. The
            // reply is 65 bytes: index, name, barcode, tax, group, price, a fixed quantity of
            // 5.000 and zero fields.
            if (n < 2 || get16(d) >= Articles) break;
            const Article& a = mem_.articles[get16(d)];
            data.assign(d, d + 2);
            data.insert(data.end(), a.name, a.name + 37);
            data.insert(data.end(), a.barcode, a.barcode + 7);
            data.push_back(a.tax);
            // storeWrite keeps only the low nibble, so a group written and read back is unchanged.
            data.push_back(static_cast<uint8_t>(0x50 | a.group));  // high nibble: device's own
            put32(data, static_cast<uint32_t>(a.price));
            put32(data, 5000);  // quantity, thousandths
            put32(data, 0);
            put32(data, 0);
            data.push_back(0);
            return frame(request, 0x73, data, fault);
        }
        case 0x6F: {
            if (n < 1 || d[0] >= Groups) break;
            const Group& g = mem_.groups[d[0]];
            data.push_back(d[0]);
            data.insert(data.end(), g.name, g.name + 19);
            data.push_back(g.tax);
            put32(data, static_cast<uint32_t>(g.amount));
            return frame(request, 0x6F, data, fault);
        }
        case 0x75: {
            if (n < 1 || d[0] >= Operators) break;
            const Operator& o = mem_.operators[d[0]];
            data.push_back(d[0]);
            data.insert(data.end(), o.name, o.name + 18);
            data.push_back(0);
            put32(data, static_cast<uint32_t>(o.password));
            return frame(request, 0x75, data, fault);
        }
        case 0x6B: {
            if (n < 1 || d[0] >= 4) break;
            // With the default rates, index 1 yields 01 00 00 A4 06, since 1700 is 0x06A4.
            data = {d[0], 0, 0};
            put16(data, mem_.rates[d[0]]);
            return frame(request, 0x6B, data, fault);
        }
        case 0x65: {
            if (n < 1 || d[0] >= Lines) break;
            data.push_back(d[0]);
            data.insert(data.end(), mem_.lines[d[0]], mem_.lines[d[0]] + 18);
            return frame(request, 0x65, data, fault);
        }
        case 0x74: {
            // A refused write never reaches storeWrite, so memory is unchanged. The reply still
            // echoes the index and adds 0xEE.
            bool ok = fault != Fault::RefuseWrite && storeWrite(cmd, d, n);
            data.assign(d, d + std::min<size_t>(n, 2));
            if (!ok) data.push_back(0xEE);  // refused: the echo carries an error byte
            return frame(request, 0x74, data, fault);
        }
        case 0x70:
        case 0x76:
        case 0x6C:
        case 0x66:
            // Invalid writes fall through to the general acknowledgement. Valid ones echo the
            // record number, and d[0] exists because storeWrite checked n.
            if (!storeWrite(cmd, d, n)) break;
            return frame(request, cmd, {d[0]}, fault);
    }
    return frame(request, 0x1F, {}, fault);  // anything else: the general acknowledgement
}

// Each case checks the data length and record number, copies fields at fixed offsets, and returns
// false without saving when the checks fail. Articles take the name at 2, barcode at 39, tax at
// 46, group at 47 and price at 48. After any accepted write the whole Memory is saved.
bool OrbellaDevice::storeWrite(uint8_t cmd, const uint8_t* d, size_t n) {
    switch (cmd) {
        case 0x74: {
            if (n < 56 || get16(d) >= Articles) return false;
            Article& a = mem_.articles[get16(d)];
            std::memcpy(a.name, d + 2, 37);
            std::memcpy(a.barcode, d + 39, 7);
            a.tax = d[46] & 0x0F;
            a.group = d[47] & 0x0F;
            a.price = static_cast<int32_t>(get32(d + 48));
            break;
        }
        case 0x70: {
            if (n < 25 || d[0] >= Groups) return false;
            Group& g = mem_.groups[d[0]];
            std::memcpy(g.name, d + 1, 19);
            g.tax = d[20];
            g.amount = static_cast<int32_t>(get32(d + 21));
            break;
        }
        case 0x76: {
            if (n < 24 || d[0] >= Operators) return false;
            Operator& o = mem_.operators[d[0]];
            std::memcpy(o.name, d + 1, 18);
            o.password = static_cast<int32_t>(get32(d + 20));
            break;
        }
        case 0x6C:
            if (n < 5 || d[0] >= 4) return false;
            // Data bytes 1..2 are skipped, which mirrors the read answer, where the rate follows
            // two zero bytes.
            mem_.rates[d[0]] = static_cast<uint16_t>(get16(d + 3));
            break;
        case 0x66:
            if (n < 19 || d[0] >= Lines) return false;
            std::memcpy(mem_.lines[d[0]], d + 1, 18);
            break;
        default: return false;
    }
    Save();
    return true;
}

// Maps a lowercase name to its Fault; an unknown name gives nullopt.
std::optional<Fault> faultNamed(const std::string& name) {
    static const std::pair<const char*, Fault> names[] = {
        {"none", Fault::None},           {"silence", Fault::Silence},
        {"noise", Fault::Noise},         {"split", Fault::Split},
        {"bytewise", Fault::ByteByByte}, {"checksum", Fault::BadChecksum},
        {"ack", Fault::GeneralAck},      {"refuse", Fault::RefuseWrite},
        {"nak", Fault::Nak},             {"sequence", Fault::WrongSequence},
        {"status5", Fault::FiveStatus},  {"status7", Fault::SevenStatus},
        {"syn", Fault::SynRun},          {"flood", Fault::Flood},
        {"hangup", Fault::HangUp},       {"other", Fault::OtherRecord}};
    for (auto [n, f] : names)
        if (name == n) return f;
    return std::nullopt;
}

// Lists the same names as the table in faultNamed, separated by spaces, so the two must be changed
// together.
const char* faultNames() {
    return "none silence noise split bytewise checksum ack refuse nak sequence status5 status7 syn flood hangup other";
}

}  // namespace sim

/*
 * Builds request frames for the register and decodes its answers into the link's fields,
 * StatusText and sink_. Each request method formats its data and calls send. send advances the
 * sequence number and builds a Protocol whose assemble gathers the answer bytes, and whose
 * checkFrame accepts only a checked frame for the same command and, where given, the same record
 * key. Accepted answers go to IspitajFunkciju3, which tries the general answer first and otherwise
 * picks a decoder by the command byte. Each decoder starts with KomandaOK cleared and sets it only
 * once every field it expects is present. The thread_local StatusHex and CitaniOperater carry
 * state between a request and its decoder.
 */
#include "Markon.h"

#include <algorithm>

#include <cstdint>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

#include "DM_db_source.h"
#include "ByteText.h"
#include "Dispatch.h"
#include "HostWindow.h"

// The hex of the six status bytes from the last general or status answer; each thread keeps its
// own.
thread_local std::string StatusHex;
// The operator number CitajOperatera last asked for, read by OdgovorFn112 when it reports the
// answer. It is 0 on a thread that has made no such request.
thread_local int32_t CitaniOperater = 0;

using namespace markon;

namespace {

// The length byte of an answer without data. dataLength() subtracts 43 (0x2B), so this byte gives
// 0 and 0x2C gives 1.
constexpr uint8_t NoData = 0x2B;
const std::string CRLF = "\r\n";

// width is a minimum: zeroPad(7, 4) gives "0007", but zeroPad(12345, 4) gives "12345". Callers
// reduce the value with a modulo first.
std::string zeroPad(int64_t v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    return buf;
}

// A decoder's bounded copy of the answer, read field by field from position 4. No field
// reaches past the 0x04 that ends the data.
class Answer {
public:
    Answer(const uint8_t* b, size_t copy) : s_(reinterpret_cast<const char*>(b), copy) {
        // The search starts at 4, so the header bytes never count as the end. With no 0x04, end_
        // is the size: hasEnd is false and a field ended by 0x04 fails.
        end_ = s_.find('\x04', 4);
        if (end_ == std::string::npos) end_ = s_.size();
    }
    // Reads byte 1, so every decoder passes a copy length well above 2.
    uint8_t lengthByte() const { return static_cast<uint8_t>(s_[1]); }
    bool noData() const { return lengthByte() == NoData; }
    int dataLength() const { return lengthByte() - 43; }
    // Past the copy it returns '\0' instead of reading outside the string.
    char at(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
    bool hasEnd() const { return end_ < s_.size(); }
    // The next field up to `sep` (the separator is consumed); false when it is missing.
    bool field(char sep, std::string& out) {
        // A 0x04 field ends at the end found at construction; other separators are searched from
        // pos_. Example: "12,34" then 0x04 gives "12" for ','; a following field for 0x04 gives
        // "34".
        size_t e = sep == '\x04' ? end_ : s_.find(sep, pos_);
        // A separator found beyond end_ is refused. So is the missing terminator, where end_
        // equals the size.
        if (e == std::string::npos || e > end_ || e >= s_.size()) return false;
        out = s_.substr(pos_, e - pos_);
        pos_ = e + 1;
        return true;
    }
    bool take(size_t n, std::string& out) {
        // Takes exactly n bytes with no separator, and never past end_.
        if (pos_ + n > end_) return false;
        out = s_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    // Not checked here; later field and take calls are still bounded by end_.
    void seek(size_t pos) { pos_ = pos; }
    size_t pos() const { return pos_; }

private:
    std::string s_;
    size_t end_;
    size_t pos_ = 4;
};

// Rules 1 to 3 of every decoder: KomandaOK cleared, a bounded copy of the answer, and the
// report of an answer without data (then there is nothing to decode).
std::optional<Answer> decoderStart(TF_Podesavanje& link, const uint8_t* b, size_t copy) {
    // Cleared first, so every early return leaves the command reported as not done.
    link.KomandaOK = 0;
    Answer a(b, copy);
    // An answer without data is only reported; the caller gets nothing to decode.
    if (a.noData()) {
        StatusText = "Nema podataka-ponovi upit!";
        return std::nullopt;
    }
    return a;
}

std::string badMessage(int code) { return "Neispravna poruka za funkciju " + std::to_string(code); }

}  // namespace

TMarkon::TMarkon(TF_Podesavanje& link, Tdm_db& dm, THostWindow& host)
    : link_(link), dm_(dm), host_(host) {}

TF_Podesavanje::Protocol markon::ProtocolFor(TF_Podesavanje& link) {
    TF_Podesavanje::Protocol p;
    p.reads = 41;  // busy bytes may hold the answer back for long
    p.shortWrite = [](uint32_t) { return std::string("Nekorektno slanje podataka"); };
    // The dispatch does not depend on the frame check; whether the exchange counts as
    // answered does.
    p.checkWhateverCame = true;
    // Received bytes go one at a time to CollectAnswer, which fills the link's InputBuffer and
    // InputCount. At the byte that completes the answer, the rest of that chunk is not fed.
    p.assemble = [&link](const uint8_t* chunk, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            if (CollectAnswer(chunk[i], link.InputBuffer.data(), link.InputBuffer.size(), link.InputCount))
                return TF_Podesavanje::Assembly::Complete;
        return TF_Podesavanje::Assembly::More;
    };
    return p;
}

void TMarkon::send(uint8_t command, const std::string& data, bool valid, const std::string& record) {
    // The sequence moves on even for a refused request, so the next request never reuses a number.
    link_.BrojPaketa = NextSequence(link_.BrojPaketa);
    if (!valid) {
        // Nothing is sent; the link records the refusal instead.
        link_.RefuseBeforeSending();
        return;
    }
    const auto sequence = static_cast<uint8_t>(link_.BrojPaketa);
    // The frame belongs to this call: a request started while this one waits (the window lets
    // events run) must not replace the bytes still being written.
    const Bytes frame = BuildFrame(sequence, command, data);
    // A copy of the frame kept as the last request.
    lastRequest_ = frame;
    TF_Podesavanje::Protocol p = markon::ProtocolFor(link_);
    // Only an answer that passed every check of its frame (length, status bytes, sequence,
    // checksum) and answers this very command reaches the decoders, which store what it holds:
    // anything else is a failed exchange that changes nothing.
    auto accepted = std::make_shared<bool>(false);
    auto otherRecord = std::make_shared<bool>(false);
    p.checkFrame = [this, sequence, command, record, accepted, otherRecord] {
        // Cleared on every check, so a frame that fails never leaves an earlier exchange's
        // acceptance standing.
        link_.ArtikalPrihvacen = 0;
        // Byte 3 of the answer must be the command just sent. An answer to another command fails
        // even when its frame checks.
        const bool frameOk = ProvjeriOkvir(link_.InputBuffer.data(), link_.InputBuffer.size(), sequence) &&
                             link_.InputBuffer[3] == command;
        *otherRecord = frameOk && !answersRecord(record);
        *accepted = frameOk && !*otherRecord;
        if (*accepted) link_.ArtikalPrihvacen = 1;
        return *accepted;
    };
    // An accepted answer goes to IspitajFunkciju3. Otherwise the second handler explains the
    // failure: another record, first byte 0 for no answer, 0x15 for a refusal, anything else for a
    // bad answer.
    p.dispatch = device::Dispatch(link_, accepted, [this](const device::Answer& b) { IspitajFunkciju3(b); },
                                  [this, otherRecord](const device::Answer& b) {
                                      StatusText = *otherRecord ? "Kasa je odgovorila za drugi zapis, ne za trazeni: odgovor odbacen"
                                                   : b[0] == 0      ? "Nema odgovora od kase"
                                                   : b[0] == 0x15 ? "Kasa je odbila zahtjev (NAK)"
                                                                  : "Neispravan odgovor kase: odgovor odbacen";
                                  });
    link_.Send_Fn3(frame.data(), static_cast<int32_t>(frame.size()), true, p);
}

bool TMarkon::answersRecord(const std::string& record) const {
    // An empty key is used by every request except the article and department reads.
    if (record.empty()) return true;
    // The frame check moved the answer to position 0: data from byte 4 up to the 0x04.
    const auto& b = link_.InputBuffer;
    // The data runs from byte 4 up to the first 0x04, or to the end of the buffer if there is
    // none.
    const auto end = std::find(b.begin() + 4, b.end(), uint8_t{0x04});
    const std::string data(b.begin() + 4, end);
    // A refusal ("F") or a bare "P" names no record: its decoder reports it.
    if (data.empty() || data[0] != 'P' || data.size() <= 2) return true;
    // Example: reading article 12 sends key "0012". A 'P' answer whose data from index 2 starts
    // with "0012" matches; another number is discarded as another record.
    return data.compare(2, record.size(), record) == 0;
}

// ---- general answer and dispatch -----------------------------------------------------------------

bool TMarkon::OpstiOdgovor(const uint8_t* b) {
    link_.KomandaOK = 0;
    // A general answer without data: the status bytes start at 5. Success means bit 0x20 is clear
    // in both b[5] and b[9]. KomandaOK here only means the form was recognised.
    if (b[1] == 0x2B) {
        StatusHex = Hex(b + 5, 6);
        link_.KomandaOK = 1;
        return !(b[5] & 0x20) && !(b[9] & 0x20);
    }
    // A general answer with one data byte at 4, 'P' or 'F', and status bytes from 6. Any other
    // byte makes it no general answer.
    if (b[1] == 0x2C) {
        StatusHex = Hex(b + 6, 6);
        if (b[4] != 'P' && b[4] != 'F') return false;
        link_.KomandaOK = 1;
        return b[4] == 'P';
    }
    // Other lengths are specific answers: KomandaOK stays 0 and the caller moves on to the
    // decoders.
    return false;
}

void TMarkon::IspitajFunkciju3(const TF_Podesavanje::Buffer& buffer) {
    const uint8_t* b = buffer.data();
    StatusText = "Analiziram odgovor od kase";
    const bool success = OpstiOdgovor(b);
    // A general answer that reports a refusal is no acceptance, even in a frame that checked:
    // the article commands must not take a refused write or delete for a done one.
    if (link_.KomandaOK && !success) link_.ArtikalPrihvacen = 0;
    // From here KomandaOK means success. A recognised refusal and a specific answer both go on to
    // the decoders.
    link_.KomandaOK = success;
    if (link_.KomandaOK) {
        StatusText = "Kasa je dala opsti odgovor";
        return;
    }
    StatusText = "Analiziram specificne odgovore";
    // Codes 48 and 56 share one decoder, 64 and 69 differ only in the trailing field, and 150 and
    // 151 differ in what they return.
    switch (b[3]) {
        case 48: OdgovorFn48(b, 48); break;
        case 51: link_.OdzivTekst = OdgovorFn51(b); break;
        case 50: OdgovorFn50(b); break;
        case 53: OdgovorFn53(b); break;
        case 56: OdgovorFn48(b, 56); break;
        case 62: link_.OdzivTekst = OdgovorFn62(b); break;
        case 64: OdgovorFn64(b, true, 64); break;
        case 68: OdgovorFn68(b); break;
        case 69: OdgovorFn64(b, false, 69); break;
        case 72: OdgovorFn72(b); break;
        case 74: OdgovorFn74(b); break;
        case 90: OdgovorFn90(b); break;
        case 91: OdgovorFn91(b); break;
        case 96: OdgovorFn96(b); break;
        case 97: OdgovorFn97(b); break;
        case 99: OdgovorFn99(b); break;
        case 107: OdgovorFn107(b); break;
        case 112: OdgovorFn112(b); break;
        case 114: case 128: case 152: break;  // accepted, nothing decoded
        case 131: OdgovorFn131(b); break;
        case 149: link_.OdzivTekst = OdgovorFn149(b); break;
        case 150: link_.OdzivTekst = OdgovorFn150(b, true); break;
        case 151: OdgovorFn150(b, false); break;
        case 160: link_.OdzivTekst = OdgovorFn160(b); break;
        case 102: StatusText = "Stigao odgovor na komandu upis operatera!"; break;
        case 101: StatusText = "Stigao odgovor na komandu upis sifre operatera!"; break;
        default: break;
    }
}

// ---- connect -------------------------------------------------------------------------------------

void TMarkon::PosaljiIBSA() { send(0xA3, link_.IBSA, link_.IBSA.size() == 16); }

void TMarkon::CitajIBO() {
    // Cleared before sending, so only a data-carrying answer to this request sets it again.
    DeviceAnswered = false;
    send(99, "");
}

void TMarkon::OdgovorFn99(const uint8_t* b) {
    auto start = decoderStart(link_, b, 100);
    if (!start) return;
    Answer& a = *start;
    // Set as soon as the answer carries data, even if its fields then turn out to be missing.
    DeviceAnswered = true;
    std::string ibo, ipo;
    if (!a.field('\t', ibo)) return;
    // IBO is stored before the second field is checked. KomandaOK is set only when both fields are
    // present; the second is read only to require it.
    link_.IBO = ibo;
    if (!a.field('\t', ipo)) return;
    StatusText = "IBO broj ocitan";
    link_.KomandaOK = 1;
}

void TMarkon::OdgovorFn74(const uint8_t* b) {
    link_.KomandaOK = 0;
    // The status answer must have length byte 0x31, that is six data bytes (0x31 - 43), found at 4
    // to 9.
    if (b[1] != 0x31) {
        StatusText = "Status se ne moze procitati-provjerite konekciju!";
        return;
    }
    StatusHex = Hex(b + 4, 6);
    // The error number is the low seven bits of b[7], and only when bit 0x20 is set in b[4] or
    // b[8]; otherwise it is 0.
    int err = ((b[4] & 0x20) || (b[8] & 0x20)) ? (b[7] & 0x7F) : 0;
    StatusText = "VelmarStatus=$" + StatusHex + " ;  ErrNumberFD=" + std::to_string(err);
    link_.KomandaOK = 1;
}

// ---- tax rates -----------------------------------------------------------------------------------

void TMarkon::UpisiPoreskeStope() {
    std::string data;
    for (int i = 0; i < 4; ++i) {
        // 99.99 goes out as -1, and OdgovorFn97 maps -1 back. The link's own value is changed in
        // place.
        if (link_.PoreskeStope[i] == 99.99) link_.PoreskeStope[i] = -1;
        if (i) data += ',';
        data += FormatGeneral(link_.PoreskeStope[i]);
    }
    StatusText.clear();
    send(96, data);
}

void TMarkon::OdgovorFn96(const uint8_t* b) {
    auto start = decoderStart(link_, b, 100);
    if (!start) return;
    Answer& a = *start;
    if (a.at(4) == 'P') {
        StatusText = "Upis poreskih stopa uspjesan!";
        link_.KomandaOK = 1;
    } else if (a.at(4) == 'F') {
        StatusText = "Upis poreskih stopa nije izvrsen";
    }
}

void TMarkon::CitajPoreskeStope() { send(97, ""); }

void TMarkon::OdgovorFn97(const uint8_t* b) {
    auto start = decoderStart(link_, b, 100);
    if (!start) return;
    Answer& a = *start;
    std::string f[4];
    for (int i = 0; i < 4; ++i)
        if (!a.field(i < 3 ? ',' : '\x04', f[i])) {
            StatusText = badMessage(97);
            return;
        }
    for (int i = 0; i < 4; ++i) {
        double v = 0;
        // An unparsable rate counts as 0.
        if (!TryParseNumber(f[i], v)) v = 0;
        link_.PoreskeStope[i] = v == -1 ? 99.99 : v;
    }
    // The sink hears each rate only after all four are stored.
    for (int i = 0; i < 4; ++i) sink_->Rate(i, link_.PoreskeStope[static_cast<size_t>(i)]);
    link_.KomandaOK = 1;
    StatusText.clear();
}

// ---- operators -----------------------------------------------------------------------------------

void TMarkon::PostaviLozinkuOperatera(int32_t newPassword) {
    // Example: operator 7 with password 1234 sends "0007,001234," followed by the new password.
    // The new password is sent as it is, with no range check.
    send(101, zeroPad(link_.OpSifra % 10000, 4) + "," + zeroPad(link_.OpLozinka % 1000000, 6) + "," +
                  std::to_string(newPassword));
}

void TMarkon::UpisTrenutnogOperatera() {
    const db::Table& t = dm_.f_operateri;
    UpisOperatera(static_cast<int32_t>(t.fieldByName(db::col::OperatorNumber).asInt()),
                  t.fieldByName(db::col::OperatorName).asString(), t.fieldByName(db::col::OperatorPassword).asString());
}

void TMarkon::UpisOperatera(int32_t number, const std::string& name, const std::string& passwordText) {
    link_.OpSifra = number;
    link_.OpNaziv = device::trimmedBytes(name);
    const std::string password = device::trimmedBytes(passwordText);
    // An empty password stands for the operator's own number.
    const int64_t value = password.empty() ? link_.OpSifra : ParseInteger(password);
    // The column holds 16 digits, the session field 32 bits: a password that does not fit
    // would wrap to another one and that one would be programmed.
    if (value < 0 || value > INT32_MAX) {
        StatusText = "Lozinka operatera broj " + std::to_string(link_.OpSifra) +
                     " je prevelika: nije poslata kasi";
        link_.RefuseBeforeSending();
        return;
    }
    link_.OpLozinka = static_cast<int32_t>(value);
    // Only the upper limit is checked here.
    if (link_.OpSifra > 20) {
        // Nothing went out: no verdict of an earlier exchange may stand for this one.
        StatusText = "Markon prima operatere 1 do 20: operater broj " + std::to_string(link_.OpSifra) + " nije poslat";
        link_.RefuseBeforeSending();
        return;
    }
    StatusText = "Komanda upis operatera";
    UpisiOperatera();
}

void TMarkon::UpisiOperatera() {
    // The name is cut to 18 bytes before the code-page conversion, and the converted name is
    // stored back.
    link_.OpNaziv = KonvertujTekst(link_.OpNaziv.substr(0, 18), 'K', link_.KodnaStrana);
    StatusText = "Saljem komandu upis operatera";
    send(102, zeroPad(link_.OpSifra % 10000, 4) + "," + zeroPad(link_.OpLozinka % 1000000, 6) + "," +
                  link_.OpNaziv);
}

void TMarkon::CitajOperatera(int32_t number) {
    // A number outside 1..20 is refused through send with valid false: the sequence advances and
    // nothing goes out.
    if (number < 1 || number > 20) {
        StatusText = "Nepravilna komanda 112!";
        send(112, "", false);
        return;
    }
    // Remembered for OdgovorFn112, which names the slot it reports.
    CitaniOperater = number;
    StatusText.clear();
    send(112, zeroPad(number, 2));
}

void TMarkon::CitajTrenutnogOperatera() { CitajOperatera(link_.OpSifra); }

void TMarkon::OdgovorFn112(const uint8_t* b) {
    auto start = decoderStart(link_, b, 221);
    if (!start) return;
    Answer& a = *start;
    // The twelve fields in answer order, each with the separator that ends it. The unnamed one is
    // the operator name, ended by a tab and kept rather than parsed.
    struct Field {
        const char* name;
        char sep;
        bool integer;
    } fields[] = {{"Receipts", ',', true},        {"NumbOfSales", ';', true},  {"Total", ',', false},
                  {"NumbOfDiscount", ';', true},  {"Discount", ',', false},    {"NumbOfsurcharge", ';', true},
                  {"Surcharge", ',', false},      {"NumbOfVoid", ';', true},   {"Void", ',', false},
                  {nullptr, '\t', false},         {"NumbOfRefund", ';', true}, {"Refund", '\x04', false}};
    std::string name;
    for (const Field& f : fields) {
        std::string v;
        // A missing field ends decoding quietly, with KomandaOK still 0.
        if (!a.field(f.sep, v)) return;
        if (!f.name) {
            name = v;
            continue;
        }
        bool ok = true;
        try {
            // The values are parsed only to validate them; the results are discarded.
            if (f.integer) ParseInteger(v);
            else ParseNumber(v);
        } catch (const std::invalid_argument&) {
            ok = false;
        }
        if (!ok) {
            StatusText = std::string("Markon funkcija 112-Neispravan podatak -") + f.name;
            return;
        }
    }
    // OpNaziv gets the name as received; only the sink gets the converted text.
    link_.OpNaziv = name;
    // A slot the register answers with no name holds no operator.
    if (device::trimmedBytes(name).empty()) sink_->EmptyOperator(CitaniOperater);
    else sink_->Operator({CitaniOperater, KonvertujTekst(name, 'P', link_.KodnaStrana), {}}, false);
    link_.KomandaOK = 1;
}

// ---- articles ------------------------------------------------------------------------------------

void TMarkon::CitajArtikl(int32_t number) {
    // Example: number 12345 gives key "2345". The key is also what answersRecord compares against.
    const std::string key = zeroPad(number % 10000, 4);
    send(107, "R" + key, true, key);
}

// A delete sends the number unpadded and passes no record key.
void TMarkon::ObrisiArtikl(int32_t number) { send(107, "D" + std::to_string(number)); }

void TMarkon::UpisiArtikl() {
    // ArtStopa indexes OznakeStopa, so only 0 to 3 are allowed.
    if (link_.ArtStopa < 0 || link_.ArtStopa > 3) {
        StatusText = "Poreska stopa robe nije u dozvoljenim granicama";
        send(107, "", false);
        return;
    }
    // NaN and infinity fail isfinite, so they are refused along with prices out of range. The
    // reason is also logged.
    if (!std::isfinite(link_.ArtCijena) || link_.ArtCijena < 0 || link_.ArtCijena > markon::MaxPrice) {
        StatusText = "Cijena artikla " + std::to_string(link_.ArtSifra) +
                     " je van granica kase (0 do 9999999999.99): artikal nije poslat";
        host_.AddLog(StatusText);
        send(107, "", false);
        return;
    }
    std::string data = "P";
    data += static_cast<char>(KonvertujStopu(OznakeStopa[link_.ArtStopa], 'K'));
    data += zeroPad(link_.ArtSifra % 10000, 4) + ",";
    data += FormatFixed(link_.ArtCijena, 2) + ",";
    // Cut to 18 bytes before conversion; the converted name is stored back.
    link_.ArtNaziv = KonvertujTekst(link_.ArtNaziv.substr(0, 18), 'K', link_.KodnaStrana);
    data += link_.ArtNaziv + "\n";
    std::string bar = device::trimmedBytes(link_.ArtBarKod);
    // An empty bar code is sent as "0". The size check in the next loop keeps a lone "0" from
    // being stripped away.
    if (bar.empty()) bar = "0";
    // The leading zeros go before the cut to 13: the program keeps bar codes padded to 14 with
    // zeros, and cutting first would drop the last digit of every 13-digit code.
    while (bar.size() > 1 && bar[0] == '0') bar.erase(0, 1);
    bar = bar.substr(0, 13);
    link_.ArtBarKod = bar;
    data += bar + ",";
    // Only the last two digits of the department are sent.
    data += zeroPad(link_.ArtOdjeljenje % 100, 2) + ",";
    data += "1,";
    data += FormatFixed(999999.999, 3);
    send(107, data);
}

void TMarkon::OdgovorFn107(const uint8_t* b) {
    auto start = decoderStart(link_, b, 121);
    if (!start) return;
    Answer& a = *start;
    const char first = a.at(4);
    // A refusal clears acceptance, even though the frame check had set it.
    if (first == 'F') {
        StatusText = "Markon-Funkcija 107 nije izvrsena";
        link_.ArtikalPrihvacen = 0;
        return;
    }
    // Six data bytes with 'P' answer a write or a delete. A record read is longer.
    if (a.dataLength() == 6 && first == 'P') {
        StatusText = "Markon-Funkcija 107 UPIS/BRISANJE ARTIKALA izvrsena uspjesno!";
        link_.ArtikalPrihvacen = 1;
        link_.KomandaOK = 1;
        return;
    }
    if (first != 'P') {
        StatusText = "Artikl nije nadjen-Komanda nije izvrsena";
        link_.ArtikalPrihvacen = 0;
        return;
    }
    // The record starts at 6; byte 5 is skipped.
    a.seek(6);
    std::string number, skipped, tax, price, amount, quantity, name, bar, department, quantity2;
    if (!a.field(',', number)) return;
    // Only the first four characters of the number field are parsed.
    link_.ArtSifra = static_cast<int32_t>(ParseInteger(number.substr(0, 4)));
    if (!a.field(',', skipped) || !a.field(',', tax)) return;
    const std::string letter(1, static_cast<char>(KonvertujStopu(tax.substr(0, 1), 'P')));
    // IndeksStope counts from 1, so the first rate gives 0, the range UpisiArtikl accepts.
    link_.ArtStopa = IndeksStope(letter) - 1;
    if (!a.field(',', price)) return;
    link_.ArtCijena = ParseNumber(price);
    if (!a.field(',', amount)) return;
    const double money = ParseNumber(amount);
    if (!a.field(',', quantity)) return;
    const double qty = ParseNumber(quantity);
    // The name ends at a newline, not a comma.
    if (!a.field('\n', name)) return;
    link_.ArtNaziv = device::trimmedBytes(KonvertujTekst(name, 'P', link_.KodnaStrana));
    if (!a.field(',', bar)) return;
    link_.ArtBarKod = bar;
    // The department is exactly two bytes. One byte and a comma-ended field follow it and are
    // skipped, and the last field runs to the end.
    if (!a.take(2, department)) return;
    link_.ArtOdjeljenje = static_cast<int32_t>(ParseInteger(department));
    if (!a.take(1, skipped) || !a.field(',', skipped) || !a.field('\x04', quantity2)) return;
    const double qty2 = ParseNumber(quantity2);

    char text[256];
    // A fixed-width line: number, name left-aligned to 18, bar code right-aligned to 13,
    // department, rate index, price, the two quantities and the amount.
    std::snprintf(text, sizeof text, "%05d %-18s %13s %02d %d %s %s %s %s", link_.ArtSifra,
                  link_.ArtNaziv.substr(0, 18).c_str(), link_.ArtBarKod.substr(0, 13).c_str(),
                  link_.ArtOdjeljenje, link_.ArtStopa, FormatPattern(link_.ArtCijena, 10, 2).c_str(),
                  FormatPattern(qty2, 9, 3).c_str(), FormatPattern(qty, 9, 3).c_str(),
                  FormatPattern(money, 10, 2).c_str());
    link_.OdzivTekst = text;
    link_.KomandaOK = 1;

    const bool noName = link_.ArtNaziv.empty();
    // KomandaOK is already set. An all-empty slot, or a number below 1, is simply not reported to
    // the sink.
    if ((noName && link_.ArtOdjeljenje == 0 && link_.ArtCijena == 0) || link_.ArtSifra < 1) return;
    // A slot with no name but other values is reported as empty.
    if (noName) sink_->EmptyArticle(link_.ArtSifra);
    else
        sink_->Article({link_.ArtSifra, link_.ArtNaziv, link_.ArtBarKod, link_.ArtOdjeljenje, link_.ArtStopa,
                        link_.ArtCijena});
}

// ---- departments and text lines ------------------------------------------------------------------

void TMarkon::CitajOdjeljenje(int32_t number) {
    // Only the last two digits form the key, which answersRecord also checks.
    const std::string key = zeroPad(number % 100, 2);
    send(131, "R" + key, true, key);
}

void TMarkon::OdgovorFn131(const uint8_t* b) {
    auto start = decoderStart(link_, b, 100);
    if (!start) return;
    Answer& a = *start;
    // A single 'P' byte gets a status text only; KomandaOK stays 0.
    if (a.dataLength() == 1 && a.at(4) == 'P') {
        StatusText = "VelmarMarkon-Funkcija 131 CITANJE ODJELJENJA izvrsena uspjesno!";
        return;
    }
    if (a.at(4) != 'P') {
        StatusText = "Odjeljenje nije nadjeno-Komanda nije izvrsena";
        return;
    }
    // The department digits sit at 6 and 7, and the name starts at 9.
    const int department = static_cast<int>(ParseInteger(std::string{a.at(6), a.at(7)}));
    a.seek(9);
    std::string name, letterField, rest;
    // A name longer than 18 bytes is refused as a bad message.
    if (!a.field('\n', name) || name.size() > 18) {
        StatusText = "Neispravna poruka!";
        return;
    }
    name = KonvertujTekst(name, 'P', link_.KodnaStrana);
    link_.GrupaNaziv = name;
    if (!a.take(1, letterField)) {
        StatusText = "Neispravna poruka!";
        return;
    }
    const char letter = static_cast<char>(KonvertujStopu(letterField, 'P'));
    std::string separator;
    if (!a.take(1, separator) || !a.field('\x04', rest)) {
        StatusText = "Neispravna poruka!";
        return;
    }
    // rest needs at least five comma-ended parts. Only parts 1 to 3 are used, and an unparsable
    // one counts as 0.
    std::string parts[5];
    size_t from = 0;
    for (auto& part : parts) {
        size_t comma = rest.find(',', from);
        if (comma == std::string::npos) {
            StatusText = "Neispravna poruka!";
            return;
        }
        part = rest.substr(from, comma - from);
        from = comma + 1;
    }
    double n[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        if (!TryParseNumber(parts[i + 1], n[i])) n[i] = 0;
    char text[160];
    std::snprintf(text, sizeof text, "%02d %-18s %c %s %s %s", department, name.c_str(), letter,
                  FormatPattern(n[0], 9, 3).c_str(), FormatPattern(n[1], 10, 2).c_str(),
                  FormatPattern(n[2], 9, 3).c_str());
    link_.OdzivTekst = text;
    link_.KomandaOK = 1;
    // Department 0 or an empty name gives the text line only.
    if (department == 0 || name.empty()) return;
    const int index = IndeksStope(std::string(1, letter));
    // index - 1 is the rate position. The flag is true only when IndeksStope gives at most 4.
    sink_->Group({department, name, index - 1}, index <= 4, 1);
}

void TMarkon::CitajTekstLiniju(int32_t line) {
    const bool valid = (line >= 40 && line <= 47) || (line >= 60 && line <= 64) || (line >= 600 && line <= 609);
    send(149, "R" + std::to_string(line), valid);
}

std::string TMarkon::OdgovorFn149(const uint8_t* b) {
    link_.KomandaOK = 0;
    // There is no decoderStart here, so an answer without data returns empty and leaves StatusText
    // as it was.
    Answer a(b, 100);
    if (a.noData()) return {};
    std::string line;
    if (!a.field('\x04', line)) {
        StatusText = badMessage(149);
        return {};
    }
    link_.KomandaOK = 1;
    return KonvertujTekst(line, 'P', link_.KodnaStrana);
}

std::string TMarkon::OdgovorFn150(const uint8_t* b, bool returnsText) {
    const int code = returnsText ? 150 : 151;
    auto start = decoderStart(link_, b, 100);
    if (!start) return {};
    Answer& a = *start;
    std::string data;
    if (!a.field('\x04', data)) {
        StatusText = badMessage(code);
        return {};
    }
    // The data must be a number, a comma and text. Without a comma, or without an integer before
    // it, the result is empty and KomandaOK stays 0.
    size_t comma = data.find(',');
    if (comma == std::string::npos) return {};
    try {
        ParseInteger(data.substr(0, comma));
    } catch (const std::invalid_argument&) {
        return {};
    }
    link_.KomandaOK = 1;
    // Code 151 returns an empty string even on success.
    return returnsText ? data.substr(comma + 1) : std::string();
}

// ---- fiscal receipt, report and service answers --------------------------------------------------

void TMarkon::OdgovorFn48(const uint8_t* b, int code) {
    auto start = decoderStart(link_, b, 100);
    if (!start) return;
    Answer& a = *start;
    std::string total, shift;
    // Both fields must be present; their values are not stored.
    if (!a.field(',', total) || !a.field('\x04', shift)) {
        StatusText = badMessage(code);
        return;
    }
    link_.KomandaOK = 1;
}

void TMarkon::OdgovorFn50(const uint8_t* b) {
    auto start = decoderStart(link_, b, 100);
    if (!start) return;
    Answer& a = *start;
    // The end marker must be there before any field is read.
    if (!a.hasEnd()) {
        StatusText = badMessage(50);
        return;
    }
    if (a.at(4) == 'F') {
        StatusText = "Markon-Funkcija 50 CITAJ PORESKE STOPE nije uspjesno izvrsena!";
        return;
    }
    // The fields start at 5, after the letter at 4.
    a.seek(5);
    std::string v;
    for (int i = 0; i < 4; ++i) {
        if (!a.field(',', v)) return;
        // Parsed only to validate.
        ParseNumber(v);
    }
    if (!a.field('\x04', v)) return;
    link_.KomandaOK = 1;
}

std::string TMarkon::OdgovorFn51(const uint8_t* b) {
    // "0" is what the caller stores whenever decoding fails.
    std::string result = "0";
    auto start = decoderStart(link_, b, 151);
    if (!start) return result;
    Answer& a = *start;
    if (!a.hasEnd()) {
        StatusText = badMessage(51);
        return result;
    }
    std::string v;
    for (int i = 0; i < 5; ++i) {
        if (!a.field(',', v)) return result;
        double amount = ParseNumber(v);
        // Only the first of the five amounts is kept, formatted in thousands.
        if (i == 0) result = FormatThousands(amount);
    }
    link_.KomandaOK = 1;
    return result;
}

void TMarkon::OdgovorFn53(const uint8_t* b) {
    auto start = decoderStart(link_, b, 100);
    if (!start) return;
    Answer& a = *start;
    std::string data;
    if (!a.field('\x04', data) || data.empty()) {
        StatusText = badMessage(53);
        return;
    }
    const char letter = data[0];
    // The letter is data[0] and the amount is the rest. The amount is parsed even when the letter
    // is 'F'.
    const double amount = ParseNumber(data.substr(1));
    if (letter == 'F') {
        StatusText = "Markon-Funkcija 53 PLACANJE nije izvrsena" + CRLF + "kod F";
        return;
    }
    std::string reason;
    // An unknown letter gives an empty reason, yet the command still counts as done.
    switch (letter) {
        case 'D': reason = "Ukupna uplacena suma manja od racuna"; break;
        case 'E': reason = "Negativan medjurezultat"; break;
        case 'I': reason = "Neka od suma po poreskoj stopi negativna"; break;
        case 'R': reason = "Ukupna uplacena suma veca ili jednaka od racuna"; break;
    }
    link_.KomandaOK = 1;
    StatusText = "Markon-Funkcija 53 PLACANJE izvrsena" + CRLF + reason + " , Iznos =" + FormatFixed(amount, 2);
}

std::string TMarkon::OdgovorFn62(const uint8_t* b) {
    auto start = decoderStart(link_, b, 100);
    if (!start) return {};
    Answer& a = *start;
    std::string data;
    if (!a.field('\x04', data)) {
        StatusText = badMessage(62);
        return {};
    }
    link_.KomandaOK = 1;
    return data;
}

void TMarkon::OdgovorFn64(const uint8_t* b, bool withDate, int code) {
    auto start = decoderStart(link_, b, 201);
    if (!start) return;
    Answer& a = *start;
    if (!a.hasEnd()) {
        StatusText = badMessage(code);
        return;
    }
    std::string v;
    // Ten comma-ended fields; the first is an integer, the rest are numbers.
    for (int i = 0; i < 10; ++i) {
        if (!a.field(',', v)) return;
        if (i == 0) ParseInteger(v);
        else ParseNumber(v);
    }
    // Only code 64 needs a final field before the end marker.
    if (withDate && !a.field('\x04', v)) return;
    link_.KomandaOK = 1;
}

void TMarkon::OdgovorFn68(const uint8_t* b) {
    auto start = decoderStart(link_, b, 201);
    if (!start) return;
    Answer& a = *start;
    if (!a.hasEnd()) {
        StatusText = badMessage(68);
        return;
    }
    std::string v;
    // Only the first field is required and checked.
    if (!a.field(',', v)) return;
    ParseInteger(v);
    link_.KomandaOK = 1;
}

void TMarkon::OdgovorFn72(const uint8_t* b) {
    link_.KomandaOK = 0;
    // Done only when exactly one data byte came (length byte 0x2C).
    if (b[1] - 43 == 1) link_.KomandaOK = 1;
}

void TMarkon::OdgovorFn90(const uint8_t* b) {
    auto start = decoderStart(link_, b, 100);
    if (!start) return;
    Answer& a = *start;
    std::string version, date, time, sum, sw, country, serial, fiscal;
    // Version and date end at spaces, the next five fields at commas, and the fiscal field at the
    // end marker.
    if (!a.field(' ', version) || !a.field(' ', date) || !a.field(',', time) || !a.field(',', sum) ||
        !a.field(',', sw) || !a.field(',', country) || !a.field(',', serial) || !a.field('\x04', fiscal))
        return;
    StatusText = "Markon funkcija 90 DIAGNOSTICKE INFORMACIJE izvrsena!" + CRLF + "Verzija softvera =" +
                 version + CRLF + "Datum =" + date + CRLF + "Vrijeme =" + time + CRLF + "Cek suma =" + sum +
                 CRLF + "Sw =" + sw + CRLF + "Drzava =" + country + CRLF + "Serijski broj =" + serial +
                 CRLF + "Fiskalni broj =" + fiscal + CRLF;
    link_.KomandaOK = 1;
}

void TMarkon::OdgovorFn91(const uint8_t* b) {
    auto start = decoderStart(link_, b, 100);
    if (!start) return;
    Answer& a = *start;
    // A one-byte answer is taken without a status text, and KomandaOK stays 0.
    if (a.dataLength() == 1) return;
    std::string country;
    if (!a.field('\x04', country)) {
        StatusText = badMessage(91);
        return;
    }
    StatusText = "Markon funkcija 91 UNOS SERIJSKOG BROJA FM izvrsena!" + CRLF + "Naziv drzave =" + country + CRLF;
    link_.KomandaOK = 1;
}

std::string TMarkon::OdgovorFn160(const uint8_t* b) {
    link_.KomandaOK = 0;
    // Only an answer with length byte 0x74 (73 data bytes) is decoded. StatusText is left alone
    // otherwise.
    if (b[1] != 0x74) return {};
    Answer a(b, 100);
    std::string data;
    if (!a.field('\x04', data)) {
        StatusText = badMessage(160);
        return {};
    }
    size_t comma = data.find(',');
    if (comma == std::string::npos) return {};
    link_.KomandaOK = 1;
    // The part before the comma goes into the status text; the rest is returned.
    StatusText = "Adresa " + data.substr(0, comma) + " ocitana  ";
    return data.substr(comma + 1);
}

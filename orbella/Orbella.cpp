/*
 * Sends the Orbella register's requests and stores its answers. Each Zahtjev method packs link
 * fields or its arguments into little-endian data, adds the IBSA to writes, and calls send. send
 * numbers and frames the request and hands the link a protocol whose frame check admits only a
 * checked answer to this command and this record. Admitted answers reach IspitajFunkciju2, which
 * picks an Odziv handler by the answer's code. The handlers set KomandaOK, ArtikalPrihvacen,
 * StatusText or OdzivTekst and pass read records to sink_, which must be set before any read;
 * callers check these fields once the request returns.
 */
#include "Orbella.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

#include "DM_db_source.h"
#include "ByteText.h"
#include "Dispatch.h"
#include "HostWindow.h"

using orbella::Bytes;

namespace {

// A field with no zero within `max` bytes is taken whole; one starting with zero gives an empty
// string.
std::string upToZero(const uint8_t* p, size_t max) {
    size_t n = 0;
    while (n < max && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

void appendText(Bytes& data, const std::string& s) {
    data.insert(data.end(), s.begin(), s.end());
}

// Money and amounts in hundredths, rounded to the nearest, halves to the even neighbour.
uint32_t hundredths(double v) {
    // For example 19.99 times 100 is a hair under 1999 and comes out as 1999.
    return static_cast<uint32_t>(static_cast<int64_t>(std::nearbyint(v * 100.0)));
}

}  // namespace

// Settings for one Orbella exchange. Ten reads are allowed, events run first, the command is
// noted, and the text for a short write names the byte count.
TF_Podesavanje::Protocol orbella::ProtocolFor(TF_Podesavanje& link) {
    TF_Podesavanje::Protocol p;
    p.reads = 10;
    p.letEventsRunFirst = true;
    p.noteCommand = true;
    p.shortWrite = [](uint32_t written) { return "Nekorektan Poziv Poslato " + std::to_string(written) + " bajta"; };
    p.beforeDispatch = "Analiziram prijem od kase";
    p.checkWhateverCame = false;
    // Feeds the chunk to AssembleAnswer one byte at a time, building the answer in the link's
    // InputBuffer. It returns at the first complete or broken answer, so any later bytes of the
    // chunk are not looked at.
    p.assemble = [&link](const uint8_t* chunk, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            switch (AssembleAnswer(chunk[i], link.InputBuffer.data(), link.InputBuffer.size(), link.InputCount)) {
                case Assembled::Complete: return TF_Podesavanje::Assembly::Complete;
                case Assembled::BrokenStart: return TF_Podesavanje::Assembly::Broken;
                case Assembled::Skipped:
                case Assembled::More: break;
            }
        }
        return TF_Podesavanje::Assembly::More;
    };
    return p;
}

// Pause defaults to sleeping the calling thread and can be replaced, for example in tests.
TOrbella::TOrbella(TF_Podesavanje& link, Tdm_db& dm, THostWindow& host)
    : Pause([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      link_(link),
      dm_(dm),
      host_(host) {}

// The IBSA goes unconverted, byte for byte.
void TOrbella::appendIbsa(Bytes& data) const { appendText(data, link_.IBSA); }

// Only logs: characters the current code page cannot hold are still sent unchanged.
void TOrbella::noteNotHeld(const std::string& text, const std::string& what) {
    if (const std::string bad = orbella::NotHeld(text, host_.CodePageIndex()); !bad.empty())
        host_.AddLog("Kasa ne moze sacuvati znakove \"" + bad + "\" u " + what + ": salju se kako jesu");
}

std::string TOrbella::toRegister(const std::string& field) const {
    return orbella::UKasuTekst(field, host_.CodePageIndex());
}

// Every request goes through here. Nothing else builds a frame or touches the sequence number.
void TOrbella::send(uint8_t command, const Bytes& data) {
    // An oversized request is refused before a sequence number is taken or any byte is written.
    if (data.size() > orbella::MaxData) {
        StatusText = "IBSA je predugacak (" + std::to_string(link_.IBSA.size()) +
                     " znakova): komanda nije poslata kasi";
        link_.RefuseBeforeSending();
        return;
    }
    // The sequence is advanced and stored on the link before framing, so each sent request carries
    // the next number.
    link_.BrojPaketa = orbella::NextSequence(link_.BrojPaketa);
    // The frame belongs to this call: a request started while this one waits (the window lets
    // events run) must not replace the bytes still being written.
    const Bytes frame = orbella::BuildFrame(link_.AdresaKase, link_.IBFKBajtovi,
                                            static_cast<uint8_t>(link_.BrojPaketa), command, data);
    // Keeps a copy of the last frame built.
    lastRequest_ = frame;
    // The protocol is built per call because its frame check captures this request's command and
    // data.
    TF_Podesavanje::Protocol p = orbella::ProtocolFor(link_);
    // Only a whole answer that passed its frame check and answers this very request reaches the
    // handlers: the answer's own command code decides what a handler stores, so an answer to
    // another request (a confused or hostile peer) must change nothing.
    // An answer about another record than the one asked for (another slot) is no answer either.
    auto accepted = std::make_shared<bool>(false);
    // Both flags are shared pointers so the frame check and the dispatch handlers, which are
    // copied into the protocol, read the same values.
    auto otherRecord = std::make_shared<bool>(false);
    p.checkFrame = [this, command, data, accepted, otherRecord] {
        const uint8_t* b = link_.InputBuffer.data();
        const size_t size = link_.InputBuffer.size();
        // b[7] is the answer's command code. AnswersRecord then compares the answer's record with
        // the one in `data`.
        const bool frameOk = orbella::ProvjeriOdziv(b, size, link_.AdresaKase) && orbella::AnswersRequest(b[7], command);
        *otherRecord = frameOk && !orbella::AnswersRecord(b, size, command, data);
        *accepted = frameOk && !*otherRecord;
        return *accepted;
    };
    // The first handler stores an accepted answer. The second only words StatusText for one that
    // was not taken: another record, no answer (0x00), or a well-formed answer to another command.
    p.dispatch = device::Dispatch(
        link_, accepted, [this](const device::Answer& b) { IspitajFunkciju2(b); },
        [this, command, otherRecord](const device::Answer& b) {
            if (*otherRecord) {
                StatusText = "Kasa odgovorila za drugi zapis, ne za trazeni: odziv odbacen";
            } else if (b[0] == 0x00) {
                StatusText = "Nema odziva od kase!";
            } else if (b[0] == 0xAA) {
                StatusText = orbella::ProvjeriOdziv(b.data(), b.size(), link_.AdresaKase)
                                 ? "Kasa odgovorila na komandu " + std::to_string(b[7]) + " umjesto " +
                                       std::to_string(command) + ": odziv odbacen"
                                 : "Neispravan format odziva!";
            }
        });
    link_.Send_Fn2(frame.data(), static_cast<int32_t>(frame.size()), true, p);
}

// ---- dispatch ------------------------------------------------------------------------------------

void TOrbella::IspitajFunkciju2(const TF_Podesavanje::Buffer& buffer) {
    const uint8_t* b = buffer.data();
    // The first byte tells the cases apart. 0x00 means nothing came back, 0xAA starts an answer,
    // and any other value changes nothing.
    if (b[0] == 0x00) {
        StatusText = "Nema odziva od kase!";
        return;
    }
    if (b[0] != 0xAA) return;
    // Cleared before any handler runs, so only an article-write answer (0x74) can set it.
    link_.ArtikalPrihvacen = 0;
    if (!orbella::ProvjeriOdziv(b, buffer.size(), link_.AdresaKase)) {
        StatusText = "Neispravan format odziva!";
        return;
    }
    const uint8_t code = b[7];
    StatusText = "Kasa odgovorila na komandu odziv " + std::to_string(code);
    // Handlers that set KomandaOK start by clearing it. A handler that returns early, or a code
    // with no handler, leaves the previous value.
    switch (code) {
        case 0x1C: link_.KomandaOK = 1; break;  // OdzivSpreman
        case 0x1F: link_.KomandaOK = 1; break;  // OdzivPotvrda: the general acknowledgement
        // These answers are kept only as hexadecimal text in OdzivTekst.
        case 0x33: case 0x35: case 0x36: case 0x37: case 0x38: case 0x3A:
        case 0x3D: case 0x3E: case 0x3F: case 0x40: case 0x41: case 0x42: case 0x43: case 0x44:
        case 0x45: case 0x46: case 0x47: case 0x48: case 0x49: case 0x4A:
            link_.OdzivTekst = OdzivHex(b);
            break;
        // The OdzivBlok arguments are the expected length byte, the first data byte and the byte
        // count. Here 64 bytes from b[11] become 128 characters.
        case 0x62: link_.OdzivTekst = OdzivBlok(b, 0x42, 2, 64, false); break;
        case 0x63: link_.OdzivTekst = OdzivBlok(b, 0x41, 1, 64, false); break;
        case 0x65: OdzivCitajRedZaglavlja(b); break;
        case 0x66: OdzivUpisRedaZaglavlja(b); break;
        case 0x67: OdzivIdentifikacija(b); break;
        case 0x6B: OdzivCitajPoreskuStopu(b); break;
        case 0x6C: OdzivUpisPoreskihStopa(b); break;
        case 0x6F: OdzivCitajGrupu(b); break;
        case 0x70: OdzivUpisGrupe(b); break;
        case 0x71: OdzivCitajOdjeljenje(b); break;
        // Taken only when the echoed department byte equals ArtOdjeljenje.
        case 0x72: link_.KomandaOK = b[9] == static_cast<uint8_t>(link_.ArtOdjeljenje); break;
        case 0x73: OdzivCitajArtikal(b); break;
        case 0x74: link_.ArtikalPrihvacen = OdzivUpisArtikla(b); break;
        case 0x75: OdzivCitajOperatera(b); break;
        case 0x76: OdzivUpisOperatera(b); break;
        case 0x77: link_.KomandaOK = 1; break;  // Odziv77
        // Counts only when the last command was the exit, so a late exit answer to another request
        // is not an acknowledgement.
        case 0x79: link_.KomandaOK = LastCommand == 0x79; break;  // OdzivIzlazVezaSaPC
        case 0x7B: link_.OdzivTekst = OdzivBlok(b, 0x3F, 3, 60, false); break;
        case 0x7C:
            link_.OdzivTekst.clear();
            // Any length byte is taken. 26 bytes give 52 characters, padded with six "00" pairs to
            // 64.
            link_.OdzivTekst = OdzivBlok(b, -1, 0, 26, true);
            break;
        case 0x7D: break;  // Odziv7D
        case 0x7F: link_.OdzivTekst = OdzivBlok(b, 0x74, 2, 114, false); break;
        default: break;
    }
}

// Builds hex of n + 1, the command code, then n data bytes from b[9], where n is b[8]. With n = 3
// that is "04", the code and six characters.
std::string TOrbella::OdzivHex(const uint8_t* b) {
    link_.KomandaOK = 0;
    const uint8_t n = b[8];
    std::string s = orbella::HexText(std::array<uint8_t, 1>{static_cast<uint8_t>(n + 1)}.data(), 1);
    s += orbella::HexText(b + 7, 1);
    s += orbella::HexText(b + 9, n);
    link_.KomandaOK = 1;
    return s;
}

// Dumps `count` data bytes from data byte `first` when n is `n` (any n when n < 0).
std::string TOrbella::OdzivBlok(const uint8_t* b, int n, int first, int count, bool padTo64) {
    link_.KomandaOK = 0;
    // A length byte other than `n` gives an empty text and leaves KomandaOK at 0.
    if (n >= 0 && b[8] != n) return {};
    std::string s = orbella::HexText(b + 9 + first, static_cast<size_t>(count));
    if (padTo64)
        while (s.size() < 64) s += "00";
    link_.KomandaOK = 1;
    return s;
}

// ---- identification and end of link --------------------------------------------------------------

void TOrbella::ZahtjevIdentifikacija() {
    // Cleared first, so DeviceAnswered turns true only when the 0x67 answer is handled.
    DeviceAnswered = false;
    send(0x67, {});
}

void TOrbella::OdzivIdentifikacija(const uint8_t* b) {
    DeviceAnswered = true;
    link_.KomandaOK = 0;
    // The IBO is the 13 bytes at b[20], taken as they stand, zero bytes included.
    link_.IBO.assign(reinterpret_cast<const char*>(b + 20), 13);
}

void TOrbella::ZahtjevIzlazVezaSaPC() { send(0x79, {}); }

// ---- articles ------------------------------------------------------------------------------------

void TOrbella::ZahtjevCitajArtikal(int32_t code) {
    // Codes 1 to 11999 map to register slots 0 to 11998. Outside that range nothing is sent and
    // the link is left as it was.
    if (code - 1 < 0 || code >= 12000) return;
    Bytes data;
    orbella::putLe16(data, static_cast<uint16_t>(code - 1));
    send(0x73, data);
}

void TOrbella::OdzivCitajArtikal(const uint8_t* b) {
    link_.KomandaOK = 0;
    link_.OdzivTekst.clear();
    // The slot goes back to the program's code, so slot 0 is article 1.
    link_.ArtSifra = orbella::le16(b + 9) + 1;
    link_.ArtNaziv = upToZero(b + 11, 37);
    // A slot whose name has no text counts as empty. It still counts as answered (KomandaOK 1).
    if (!orbella::ImaTeksta(link_.ArtNaziv)) {
        link_.KomandaOK = 1;
        // An empty slot removes the local article; a database that refuses it stops the read
        // like a refused store does (on a shared database the server may have gone).
        try {
            // A refused removal is kept in StoreError rather than thrown, so the read finishes
            // normally.
            sink_->EmptyArticle(link_.ArtSifra);
        } catch (const std::exception& e) {
            link_.StoreError = e.what();
        }
        // Cleared so a caller comparing ArtSifra with the code it asked for sees no article.
        link_.ArtSifra = 0;
        return;
    }
    link_.ArtNaziv = orbella::IzKaseTekst(link_.ArtNaziv, host_.CodePageIndex());
    // Department and rate are the low nibbles of b[56] and b[55]. The department is zero-based on
    // the register, so it gets + 1.
    link_.ArtOdjeljenje = (b[56] & 0x0F) + 1;
    // The price is kept as little-endian hundredths, so 1999 reads as 19.99.
    link_.ArtCijena = orbella::le32(b + 57) / 100.0;
    link_.ArtStopa = b[55] & 0x0F;
    // Seven bytes give 14 hex digits. Every F nibble becomes a space, so bytes 12 34 5F FF FF FF
    // FF read as "12345" followed by nine spaces.
    link_.ArtBarKod = orbella::HexText(b + 48, 7);
    for (char& c : link_.ArtBarKod)
        if (c == 'F') c = ' ';

    // A refused store is logged and kept in StoreError, but the answer itself still counts as
    // handled.
    try {
        sink_->Article({link_.ArtSifra, link_.ArtNaziv, link_.ArtBarKod, link_.ArtOdjeljenje, link_.ArtStopa,
                        link_.ArtCijena});
    } catch (const std::exception& e) {
        host_.AddLog("Greska upisa u tabelu roba!");
        link_.StoreError = e.what();
    }
    link_.KomandaOK = 1;
}

void TOrbella::ZahtjevUpisArtikla() {
    // Cleared first, so a write refused before sending is never reported as accepted.
    link_.ArtikalPrihvacen = 0;
    // The register keeps a price as 32-bit hundredths: a larger one would wrap into another
    // price (50 000 000 became 7 050 327.04), which the read-back would then store.
    if (!std::isfinite(link_.ArtCijena) || link_.ArtCijena < 0 || link_.ArtCijena > orbella::MaxPrice) {
        StatusText = "Cijena artikla " + std::to_string(link_.ArtSifra) +
                     " je van granica kase (0 do 21474836.47): artikal nije poslat";
        host_.AddLog(StatusText);
        link_.RefuseBeforeSending();
        return;
    }
    // An empty name becomes 36 0xFF bytes.
    std::string name = device::trimmedBytes(link_.ArtNaziv);
    noteNotHeld(name, "nazivu artikla " + std::to_string(link_.ArtSifra));
    if (name.empty()) name.assign(36, '\xFF');
    // Every name is padded or cut to exactly 36 bytes, and then a zero makes the 37-byte field the
    // read side scans.
    if (name.size() < 36) name.append(36 - name.size(), ' ');
    name.resize(36);
    name += '\0';
    // ArtNaziv is replaced by the register's form of the name.
    link_.ArtNaziv = toRegister(name);

    // Left-pads with zeros and keeps the last 14 digits, so "12345" becomes "00000000012345".
    std::string bar = "00000000000000" + device::trimmedBytes(link_.ArtBarKod);
    if (bar.size() > 14) bar = bar.substr(bar.size() - 14);
    link_.ArtBarKod = bar;
    std::array<uint8_t, 7> packed{};
    // Two hex digits go into each byte. A pair that is not hex throws with its text, after using
    // up the sequence number.
    for (int i = 0; i < 7; ++i)
        if (!orbella::HexPair(bar.data() + 2 * i, packed[i])) {
            // Refused before sending, but the sequence number is used up as for a sent request.
            link_.BrojPaketa = orbella::NextSequence(link_.BrojPaketa);
            link_.RefuseBeforeSending();
            throw std::invalid_argument(std::string("'").append(bar, 2 * i, 2) +
                                        "' is not a valid hexadecimal number");
        }

    // Data layout: slot (16-bit), 37-byte name, 7 barcode bytes, rate, zero-based department,
    // price in 32-bit hundredths, four zero bytes, then the IBSA.
    Bytes data;
    orbella::putLe16(data, static_cast<uint16_t>(link_.ArtSifra - 1));
    appendText(data, link_.ArtNaziv);
    data.insert(data.end(), packed.begin(), packed.end());
    data.push_back(static_cast<uint8_t>(link_.ArtStopa));
    data.push_back(static_cast<uint8_t>(link_.ArtOdjeljenje - 1));
    orbella::putLe32(data, hundredths(link_.ArtCijena));
    orbella::putLe32(data, 0);
    appendIbsa(data);
    send(0x74, data);
}

bool TOrbella::OdzivUpisArtikla(const uint8_t* b) {
    link_.KomandaOK = 0;
    // Accepted only when the length byte is 2 and the echoed slot belongs to the article just
    // written.
    bool accepted = b[8] == 2 && orbella::le16(b + 9) + 1 == link_.ArtSifra;
    if (accepted) {
        link_.KomandaOK = 1;
        StatusText = "Prihvaceno";
    } else {
        StatusText = "Odbijeno";
    }
    return accepted;
}

// A delete is a write of the empty article through the same path, so the same price check and
// barcode packing apply.
void TOrbella::ObrisiArtikal(int32_t code) {
    link_.SetEmptyArticle(code);
    ZahtjevUpisArtikla();
}

// ---- groups --------------------------------------------------------------------------------------

void TOrbella::ZahtjevCitajGrupu(int32_t index) { send(0x6F, {static_cast<uint8_t>(index)}); }

void TOrbella::OdzivCitajGrupu(const uint8_t* b) {
    link_.KomandaOK = 0;
    link_.OdzivTekst.clear();
    // The register's group index is zero-based.
    link_.ArtOdjeljenje = b[9] + 1;
    StatusText = "Ocitana grupa robe " + std::to_string(link_.ArtOdjeljenje);
    // Nineteen bytes are checked for text, but only the first 18 form the name.
    std::string field(reinterpret_cast<const char*>(b + 10), 19);
    if (!orbella::ImaTeksta(field.substr(0, 19))) {
        link_.GrupaNaziv.clear();
        link_.KomandaOK = 1;
        sink_->EmptyGroup(link_.ArtOdjeljenje);
        return;
    }
    link_.GrupaNaziv = orbella::IzKaseTekst(field.substr(0, 18), host_.CodePageIndex());
    // The Orbella's groups are filed under register number 0.
    sink_->Group({link_.ArtOdjeljenje, link_.GrupaNaziv, b[29] & 0x0F}, true, 0);
    link_.KomandaOK = 1;
}

void TOrbella::ZahtjevUpisGrupe(const std::string& name, int32_t number, int32_t high, int32_t tax,
                                double amount) {
    // `number` goes into the first byte unchanged. The logged group number is `number` + 1.
    Bytes data{static_cast<uint8_t>(number)};
    noteNotHeld(name, "nazivu grupe " + std::to_string(number + 1));
    std::string field = name;
    // The name is padded or cut to 18 bytes and then ends with a zero byte.
    if (field.size() < 18) field.append(18 - field.size(), ' ');
    field.resize(18);
    field += '\0';
    appendText(data, toRegister(field));
    // `high` goes in the upper nibble and `tax` in the lower: high 1 and tax 2 give 0x12.
    data.push_back(static_cast<uint8_t>(high * 16 + tax));
    orbella::putLe32(data, hundredths(amount));
    appendIbsa(data);
    send(0x70, data);
}

void TOrbella::OdzivUpisGrupe(const uint8_t* b) {
    const int k = b[9];
    // The echoed group byte is compared as it stands with ArtOdjeljenje.
    if (k == link_.ArtOdjeljenje) {
        link_.KomandaOK = 1;
        StatusText = "Upis Odjeljenja-podgrupe broj " + std::to_string(k) + " uradjen korektno ";
    } else {
        link_.KomandaOK = 0;
        StatusText = "Upis odjeljenja-podgrupe broj " + std::to_string(k) + " nije uradjen ";
    }
}

// An empty name gives just the two-digit number. Otherwise the text is number, name right-aligned
// to 18, and amount. Number 3, name "PICE", whole 12 and b[35] = 5 give "03", fourteen spaces,
// "PICE 0000000012.05".
void TOrbella::OdzivCitajOdjeljenje(const uint8_t* b) {
    link_.KomandaOK = 0;
    link_.OdzivTekst.clear();
    char number[8];
    std::snprintf(number, sizeof number, "%02d", b[9]);
    std::string name = upToZero(b + 10, 19);
    if (!orbella::ImaTeksta(name)) {
        link_.OdzivTekst = number;
        link_.KomandaOK = 1;
        return;
    }
    name = orbella::IzKaseTekst(name, host_.CodePageIndex()).substr(0, 18);
    int32_t whole = orbella::le32(b + 31);
    // b[35] holds the hundredths, and they take the sign of the whole part: whole -12 with 5 gives
    // -12.05, printed as "-0000000012.05".
    double amount = whole + (whole < 0 ? -1 : 1) * b[35] / 100.0;
    char text[96];
    std::snprintf(text, sizeof text, "%s %18s %s%013.2f", number, name.c_str(), amount < 0 ? "-" : "",
                  std::fabs(amount));
    link_.OdzivTekst = text;
    link_.KomandaOK = 1;
}

// ---- operators -----------------------------------------------------------------------------------

void TOrbella::ZahtjevCitajOperatera(int32_t number) {
    // Operator numbers are one-based in the program and zero-based on the register.
    send(0x75, {static_cast<uint8_t>(number - 1)});
}

void TOrbella::OdzivCitajOperatera(const uint8_t* b) {
    link_.KomandaOK = 0;
    link_.OdzivTekst.clear();
    link_.OpSifra = b[9] + 1;
    // An empty name means no such operator. The slot is reported empty, yet the answer counts as
    // handled.
    link_.OpNaziv = upToZero(b + 10, 18);
    if (!orbella::ImaTeksta(link_.OpNaziv)) {
        StatusText = "Ne postoji operater broj " + std::to_string(link_.OpSifra);
        link_.KomandaOK = 1;
        sink_->EmptyOperator(link_.OpSifra);
        return;
    }
    link_.OpNaziv = orbella::IzKaseTekst(link_.OpNaziv, host_.CodePageIndex());
    // The password is a 32-bit little-endian number at b[29]. It is passed on as decimal text.
    link_.OpLozinka = orbella::le32(b + 29);
    StatusText = "Operater broj " + std::to_string(link_.OpSifra) + " ocitan iz kase";
    sink_->Operator({link_.OpSifra, link_.OpNaziv, std::to_string(link_.OpLozinka)}, true);
    link_.KomandaOK = 1;
}

void TOrbella::ZahtjevUpisOperatera() {
    // Data layout: slot, 18-byte name, a zero byte, 32-bit password, then the IBSA.
    Bytes data{static_cast<uint8_t>(link_.OpSifra - 1)};
    std::string name = link_.OpNaziv;
    noteNotHeld(name, "nazivu operatera " + std::to_string(link_.OpSifra));
    // An empty name becomes 18 0xFF bytes. The converted name is cut back to 18 bytes.
    if (name.empty()) name.assign(18, '\xFF');
    if (name.size() < 18) name.append(18 - name.size(), ' ');
    link_.OpNaziv = toRegister(name).substr(0, 18);
    appendText(data, link_.OpNaziv);
    data.push_back(0x00);
    orbella::putLe32(data, static_cast<uint32_t>(link_.OpLozinka));
    appendIbsa(data);
    send(0x76, data);
}

void TOrbella::OdzivUpisOperatera(const uint8_t* b) {
    // Taken only when the echoed slot, made one-based, equals the operator written.
    const int k = b[9] + 1;
    if (k == link_.OpSifra) {
        link_.KomandaOK = 1;
        StatusText = "Upis operatera broj " + std::to_string(k) + " uradjen korektno ";
    } else {
        link_.KomandaOK = 0;
        StatusText = "Upis operatera broj " + std::to_string(k) + " nije uradjen ";
    }
}

// ---- tax rates -----------------------------------------------------------------------------------

void TOrbella::ZahtjevCitajPoreskuStopu(int32_t index) { send(0x6B, {static_cast<uint8_t>(index)}); }

void TOrbella::OdzivCitajPoreskuStopu(const uint8_t* b) {
    link_.KomandaOK = 0;
    StatusText = "Potvrda citanja poreske stope " + std::to_string(b[9]);
    // The rate is kept in hundredths at b[12]. 0xFFFF reads as 99.99.
    const uint16_t v = orbella::le16(b + 12);
    sink_->Rate(b[9], v == 0xFFFF ? 99.99 : v / 100.0);
    link_.KomandaOK = 1;
}

void TOrbella::ZahtjevUpisPoreskihStopa() {
    bool all = true;
    for (int i = 0; i < 4; ++i) {
        // StopaIndeks is set before each send so the answer handler can check the echoed index.
        link_.StopaIndeks = i;
        Bytes data{static_cast<uint8_t>(i), 0, 0};
        // The cast cuts off anything below a hundredth. Only an exact 9999 is sent as FF FF, the
        // value the read side turns into 99.99.
        const auto r = static_cast<int64_t>(link_.PoreskeStope[i] * 100.0);  // truncated
        if (r == 9999) {
            data.push_back(0xFF);
            data.push_back(0xFF);
        } else {
            orbella::putLe16(data, static_cast<uint16_t>(r));
        }
        appendIbsa(data);
        send(0x6C, data);
        // Each rate's answer is folded in. The register gets a 100 ms pause after every rate.
        all = all && link_.KomandaOK;
        Pause(100);
    }
    // The four rates are one record to the program: taken when the register took each one.
    link_.KomandaOK = all;
}

void TOrbella::OdzivUpisPoreskihStopa(const uint8_t* b) {
    // Taken only when the echoed index is the rate just sent.
    link_.KomandaOK = b[9] == link_.StopaIndeks;
    host_.AddLog("Upis poreske stope " + std::to_string(b[9]));
}

// ---- text lines ----------------------------------------------------------------------------------

void TOrbella::ZahtjevCitajRedZaglavlja(int32_t line) { send(0x65, {static_cast<uint8_t>(line)}); }

void TOrbella::OdzivCitajRedZaglavlja(const uint8_t* b) {
    link_.KomandaOK = 0;
    // Eighteen raw bytes from b[10]. Conversion from the register's code page is left to the
    // caller.
    link_.OdzivTekst.assign(reinterpret_cast<const char*>(b + 10), 18);
    link_.KomandaOK = 1;
}

void TOrbella::ZahtjevUpisRedaZaglavlja(int32_t line) {
    Bytes data{static_cast<uint8_t>(line)};
    link_.RedBroj = line;
    noteNotHeld(link_.OdzivTekst, "redu teksta " + std::to_string(line));
    // The line is padded to 18 bytes. OdzivTekst is then replaced by its register form, and only
    // its first 18 bytes are sent.
    if (link_.OdzivTekst.size() < 18) link_.OdzivTekst.append(18 - link_.OdzivTekst.size(), ' ');
    link_.OdzivTekst = toRegister(link_.OdzivTekst);
    appendText(data, link_.OdzivTekst.substr(0, 18));
    appendIbsa(data);
    send(0x66, data);
}

void TOrbella::OdzivUpisRedaZaglavlja(const uint8_t* b) {
    StatusText = "Unesen red zaglavlja broj =" + std::to_string(b[9]);
    // Counts as done whatever line number is echoed.
    link_.KomandaOK = 1;
}

void TOrbella::CitajZaglavljeUObjekat() {
    std::string lines[5];
    for (int k = 0; k < 5; ++k) {
        link_.OdzivTekst.clear();
        ZahtjevCitajRedZaglavlja(k);
        // A line that did not come back must not blank the stored one.
        if (link_.LastOutcome != TF_Podesavanje::Outcome::Answered) {
            host_.AddLog("Red zaglavlja " + std::to_string(k) + " nije ocitan: zaglavlje nije promijenjeno");
            return;
        }
        lines[k] = orbella::IzKaseTekst(link_.OdzivTekst, host_.CodePageIndex());
    }
    using device::trimmedBytes;
    // The register's lines: shop, phone, company, address, statistics number.
    sink_->Header({trimmedBytes(lines[0]), trimmedBytes(lines[1]), trimmedBytes(lines[2]), trimmedBytes(lines[3]),
                   trimmedBytes(lines[4])});
}

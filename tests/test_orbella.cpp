// The Orbella protocol: byte examples as tables, the handlers on crafted answers, and the
// whole path over a pty against the simulated Orbella with an embedded database.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "DM_db_source.h"
#include "HostWindow.h"
#include "Orbella.h"
#include "OrbellaDevice.h"
#include "PtyDevice.h"
#include "PtyPeer.h"
#include "TestSupport.h"

using orbella::Bytes;

namespace {

// Turns "AA 01 11" style text into bytes: spaces are skipped and each pair goes through HexPair. A
// lone character at the end is dropped, since a pair needs i + 1 inside the text.
Bytes hex(const std::string& text) {
    Bytes b;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        uint8_t v;
        orbella::HexPair(text.data() + i, v);
        b.push_back(v);
        i += 2;
    }
    return b;
}

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Host stub whose code page index a check can set; every AddLog line is kept in log, which the
// tax-rate check reads.
class TestHost : public THostWindow {
public:
    int CodePageIndex() const override { return codePage; }
    void AddLog(const std::string& line) override { log.push_back(line); }
    int codePage = 0;
    std::vector<std::string> log;
};

// Fixture for request layouts and answer handling: register address 01 11, IBFK bytes 00 00 20, a
// database in a temporary folder, and the link on a pty slave with a one-unit read timeout.
class Orbella : public ::testing::Test {
protected:
    void SetUp() override {
        dm.DatabaseName = dir.file("tarvela.gdb");
        dm.Open();
        dm.froba.open();
        link.AdresaKase = {0x01, 0x11};
        link.IBFKBajtovi = {0x00, 0x00, 0x20};
        link.IBSA = "4071938265530817";
        link.ReadTimeout = 1;  // the silent pty answers nothing: give up at once
        link.XComm1.setDeviceName(pty.slavePath());
        link.XComm1.setBaudRate(br57600);
        // Pause becomes a no-op, so paced requests run without waiting; the tax-rate check swaps
        // in its own version to capture each request.
        o.Pause = [](int) {};
        StatusText.clear();
    }

    // Hands an answer frame with this command and data to the dispatch.
    void answer(uint8_t command, const Bytes& data) {
        // The frame carries sequence 1 and the fixture's address and IBFK, so the address check
        // passes; it sits at the front of a zeroed buffer.
        TF_Podesavanje::Buffer b{};
        Bytes f = orbella::BuildFrame({0x01, 0x11}, {0, 0, 0x20}, 1, command, data);
        std::copy(f.begin(), f.end(), b.begin());
        o.IspitajFunkciju2(b);
    }

    // A frame is 0xAA, two address bytes, three IBFK bytes, the sequence, the command, the length
    // n at index 8, n data bytes, an additive checksum, a XOR checksum and CR, 12 + n in all; the
    // data are indexes 9 to 9 + n.
    Bytes sentData() const {  // data part of the last request
        const Bytes& r = o.LastRequest();
        return Bytes(r.begin() + 9, r.begin() + 9 + r[8]);
    }

    void addArticle(int code, const std::string& name) {
        dm.froba.append();
        dm.froba.setField("F_ID_KASE", 1);
        dm.froba.setField("F_SIFRA_ROBE", code);
        dm.froba.setField("F_NAZIV_ROBE", name);
        dm.froba.post();
    }

    // Builds an article answer: the code minus one as little-endian 16 bits, the 37-byte name,
    // seven bar-code bytes, the tax and group bytes, and the price in hundredths as little-endian
    // 32 bits, zero-filled to 65 bytes.
    Bytes articleAnswer(int code, const Bytes& name37, const Bytes& bar7, uint8_t tax, uint8_t group,
                        int32_t price) {
        Bytes d;
        orbella::putLe16(d, static_cast<uint16_t>(code - 1));
        d.insert(d.end(), name37.begin(), name37.end());
        d.insert(d.end(), bar7.begin(), bar7.end());
        d.push_back(tax);
        d.push_back(group);
        orbella::putLe32(d, static_cast<uint32_t>(price));
        d.resize(65, 0);
        return d;
    }

    TempDir dir;
    PtyPair pty;
    Tdm_db dm;
    TF_Podesavanje link;
    TestHost host;
    TOrbella o{link, dm, host};
};

// ---- frames --------------------------------------------------------------------------------------

// The answer assembler fed one byte at a time, as a line may deliver them.
TEST(OrbellaAssembler, EachByteMovesTheFrameOn) {
    using orbella::Assembled;
    const std::string frame = "AA 01 11 00 00 20 01 67 02 41 42 00 00 0D";  // length 2: 14 bytes
    struct Case {
        const char* name;
        std::string bytes;
        Assembled last;
        int32_t count;  // bytes held after the last one
    } cases[] = {
        {"a whole frame", frame, Assembled::Complete, 14},
        {"noise before the start byte is skipped", "00 55 FF " + frame, Assembled::Complete, 14},
        {"one byte short", frame.substr(0, frame.size() - 3), Assembled::More, 13},
        {"CR before the length says so is data", "AA 01 11 00 00 20 01 67 02 0D 0D 00 00 0D", Assembled::Complete, 14},
        {"a wrong first address byte", "AA 02", Assembled::BrokenStart, 0},
        {"a wrong second address byte", "AA 01 12", Assembled::BrokenStart, 0},
        {"the byte after the frame's length without CR", "AA 01 11 00 00 20 01 67 02 41 42 00 00 0E", Assembled::More, 14},
    };
    // Each case is fed byte by byte, and no byte before the last may complete a frame. A completed
    // frame must equal the input's tail with the noise dropped; a broken start leaves the buffer's
    // first byte at 0.
    for (const auto& c : cases) {
        std::array<uint8_t, 64> buffer{};
        int32_t count = 0;
        Assembled step = Assembled::Skipped;
        const Bytes in = hex(c.bytes);
        for (size_t i = 0; i < in.size(); ++i) {
            step = orbella::AssembleAnswer(in[i], buffer.data(), buffer.size(), count);
            if (i + 1 < in.size()) {
                ASSERT_NE(step, Assembled::Complete) << c.name << " at byte " << i;
            }
        }
        EXPECT_EQ(step, c.last) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        if (c.last == Assembled::Complete) {
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + count), Bytes(in.end() - count, in.end())) << c.name;
        }
        if (c.last == Assembled::BrokenStart) {
            EXPECT_EQ(buffer[0], 0) << c.name;
        }
    }
}

// The length byte 0xFF asks for 255 + 12 = 267 bytes, more than the 16-byte buffer holds. Count
// stops at 16, the first nine bytes stay as received, and 300 more CRs never complete the frame.
TEST(OrbellaAssembler, AFrameLongerThanTheBufferKeepsItsStartAndNeverCompletes) {
    std::array<uint8_t, 16> buffer{};
    int32_t count = 0;
    const Bytes start = hex("AA 01 11 00 00 20 01 73 FF");  // length 255 asks for 267 bytes
    for (uint8_t b : start) orbella::AssembleAnswer(b, buffer.data(), buffer.size(), count);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(orbella::AssembleAnswer(0x0D, buffer.data(), buffer.size(), count), orbella::Assembled::More);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 9), start);
}

TEST_F(Orbella, IdentificationAndDisconnectFramesAreExact) {
    std::array<uint8_t, 3> ibfk{};
    // IbfkBytes reads "000020" as three bytes. In the empty identification request the additive
    // checksum is the low byte of the sum from 0xAA through the length, 0x144 giving 0x44, and the
    // XOR of the same bytes is 0xFC. With no answer, DeviceAnswered stays false.
    ASSERT_TRUE(orbella::IbfkBytes("000020", ibfk));
    EXPECT_EQ(ibfk, (std::array<uint8_t, 3>{0x00, 0x00, 0x20}));
    o.ZahtjevIdentifikacija();
    EXPECT_EQ(o.LastRequest(), hex("AA 01 11 00 00 20 01 67 00 44 FC 0D"));
    EXPECT_EQ(LastCommand, 0x67);
    EXPECT_EQ(StatusText, "Nema odziva od kase!");
    EXPECT_FALSE(DeviceAnswered);
    // The disconnect request 0x79 carries sequence 2, the one after 1: its sum 0x157 gives 0x57,
    // and its XOR gives 0xE1.
    o.ZahtjevIzlazVezaSaPC();
    EXPECT_EQ(o.LastRequest(), hex("AA 01 11 00 00 20 02 79 00 57 E1 0D"));
}

// Sequence numbers cycle from 1 to 254: NextSequence(254) returns 1, and a request sent with
// BrojPaketa at 254 carries 1 at index 6.
TEST_F(Orbella, SequenceNumbersRunFromOneTo254) {
    EXPECT_EQ(orbella::NextSequence(0), 1);
    EXPECT_EQ(orbella::NextSequence(253), 254);
    EXPECT_EQ(orbella::NextSequence(254), 1);
    link.BrojPaketa = 254;
    o.ZahtjevIzlazVezaSaPC();
    EXPECT_EQ(o.LastRequest()[6], 1);
}

// With n = 0 the additive checksum sits at index 9, the XOR one at 10 and CR at 11; changing any
// of them, or the address byte at 2, fails the check, and a length of 11 is shorter than the frame
// claims.
TEST_F(Orbella, TheAnswerCheckWantsAddressCrAndBothChecksums) {
    Bytes good = orbella::BuildFrame({0x01, 0x11}, {0, 0, 0}, 5, 0x77, {});
    ASSERT_EQ(good.size(), 12u) << "n = 0: twelve bytes";
    EXPECT_TRUE(orbella::ProvjeriOdziv(good.data(), good.size(), {0x01, 0x11}));
    struct Case {
        const char* what;
        size_t at;
        int delta;
    } cases[] = {{"additive checksum", 9, 1}, {"xor checksum", 10, 1}, {"CR", 11, 1}, {"address", 2, 1}};
    for (const auto& c : cases) {
        Bytes bad = good;
        bad[c.at] = static_cast<uint8_t>(bad[c.at] + c.delta);
        EXPECT_FALSE(orbella::ProvjeriOdziv(bad.data(), bad.size(), {0x01, 0x11})) << c.what;
    }
    EXPECT_FALSE(orbella::ProvjeriOdziv(good.data(), 11, {0x01, 0x11})) << "shorter than it says";
}

// Dispatch outcomes: a zeroed buffer means no answer, and a stray first byte such as 0x55 leaves
// StatusText untouched. A checksum error reports a bad format and runs no handler. Command 0x50 is
// reported by its decimal number, 80.
TEST_F(Orbella, TheDispatchReportsWhatCame) {
    TF_Podesavanje::Buffer b{};
    o.IspitajFunkciju2(b);
    EXPECT_EQ(StatusText, "Nema odziva od kase!");
    StatusText = "Analiziram prijem od kase";
    b[0] = 0x55;
    o.IspitajFunkciju2(b);
    EXPECT_EQ(StatusText, "Analiziram prijem od kase") << "no message for other bytes";

    Bytes f = orbella::BuildFrame({0x01, 0x11}, {0, 0, 0}, 1, 0x67, Bytes(24, 0x41));
    f[f.size() - 3]++;  // additive checksum off by one
    std::copy(f.begin(), f.end(), b.begin());
    o.IspitajFunkciju2(b);
    EXPECT_EQ(StatusText, "Neispravan format odziva!");
    EXPECT_FALSE(DeviceAnswered) << "no handler ran";

    answer(0x50, {});
    EXPECT_EQ(StatusText, "Kasa odgovorila na komandu odziv 80");
}

// The IBO is the 13 bytes after eleven leading bytes, kept as is with the NUL included, so its
// size is 13; the handler also sets KomandaOK back to 0.
TEST_F(Orbella, IdentificationAnswerTakesTheIboAsItIs) {
    Bytes d(11, 0);  // both mode bytes zero
    Bytes ibo = bytes(std::string("12345\0" "789012X", 13));
    d.insert(d.end(), ibo.begin(), ibo.end());
    link.KomandaOK = 1;
    answer(0x67, d);
    EXPECT_TRUE(DeviceAnswered);
    EXPECT_EQ(link.KomandaOK, 0);
    EXPECT_EQ(link.IBO, std::string("12345\0" "789012X", 13));
    EXPECT_EQ(link.IBO.size(), 13u);
}

TEST_F(Orbella, ResultTextHandlers) {
    // The general answer 0x1F sets KomandaOK and is reported as 31. 0x7C shows its 26 data bytes
    // as 52 hex digits plus twelve zeros, 64 in all. 0x62 needs exactly 66 data bytes and shows 64
    // of them as 128 digits; any other count clears OdzivTekst and KomandaOK.
    link.KomandaOK = 0;
    answer(0x1F, hex("FF 05"));
    EXPECT_EQ(link.KomandaOK, 1);
    EXPECT_EQ(StatusText, "Kasa odgovorila na komandu odziv 31");

    answer(0x40, hex("01 02"));
    EXPECT_EQ(link.OdzivTekst, "03400102");

    Bytes d26;
    for (int i = 0; i < 26; ++i) d26.push_back(static_cast<uint8_t>(0xA0 + i));
    answer(0x7C, d26);
    ASSERT_EQ(link.OdzivTekst.size(), 64u);
    EXPECT_EQ(link.OdzivTekst.substr(0, 4), "A0A1");
    EXPECT_EQ(link.OdzivTekst.substr(52), "000000000000");

    Bytes d66(66, 0x11);
    answer(0x62, d66);
    EXPECT_EQ(link.OdzivTekst, std::string(128, '1'));
    answer(0x62, Bytes(65, 0x11));
    EXPECT_EQ(link.OdzivTekst, "") << "0x62 with n other than 66";
    EXPECT_EQ(link.KomandaOK, 0);

    // A 0x79 answer counts only when LastCommand is 0x79 as well.
    LastCommand = 0x79;
    answer(0x79, {});
    EXPECT_EQ(link.KomandaOK, 1);
    LastCommand = 0x67;
    answer(0x79, {});
    EXPECT_EQ(link.KomandaOK, 0);
}

// ---- articles ------------------------------------------------------------------------------------

TEST_F(Orbella, ArticleReadRequests) {
    // Read requests carry the code minus one as little-endian 16 bits: 1 gives 00 00, and 300
    // gives 299 = 0x012B, sent as 2B 01. Codes 0 and 12000 are refused before sending and leave
    // BrojPaketa as it was.
    o.ZahtjevCitajArtikal(1);
    EXPECT_EQ(sentData(), hex("00 00"));
    o.ZahtjevCitajArtikal(300);
    EXPECT_EQ(sentData(), hex("2B 01"));
    EXPECT_EQ(o.LastRequest()[7], 0x73);
    int seq = link.BrojPaketa;
    Bytes last = o.LastRequest();
    o.ZahtjevCitajArtikal(12000);
    o.ZahtjevCitajArtikal(0);
    EXPECT_EQ(o.LastRequest(), last) << "nothing sent";
    EXPECT_EQ(link.BrojPaketa, seq);
}

// An empty slot has a name of all 0xFF, all blanks or all zeros. Each form sets ArtSifra to 0,
// sets KomandaOK and removes local article 7, so the largest code in f_roba is 0.
TEST_F(Orbella, EmptySlotAnswersRemoveTheLocalArticle) {
    for (const Bytes& name : {Bytes(36, 0xFF), Bytes(36, 0x20), Bytes(36, 0x00)}) {
        addArticle(7, "Stari");
        Bytes n37 = name;
        n37.push_back(0);
        link.ArtSifra = 99;
        answer(0x73, articleAnswer(7, n37, Bytes(7, 0), 0, 0, 0));
        EXPECT_EQ(link.ArtSifra, 0);
        EXPECT_EQ(link.KomandaOK, 1);
        EXPECT_EQ(dm.max("f_roba", "f_sifra_robe", ""), 0);
    }
}

// Group byte 0x23 gives department 4, its low nibble plus one; tax byte 0x12 gives rate 2; and a
// price of 1250 hundredths is 12.5. The seven bar-code bytes are fourteen BCD digits. The name is
// converted under code page index 0 before it reaches froba.
TEST_F(Orbella, AReadArticleIsStoredAsReadFromTheDevice) {
    addArticle(5, "Stari naziv");
    Bytes name = bytes("Hljeb \x5E\x7F");  // the register's Latin Š ž
    name.resize(37, 0);
    answer(0x73, articleAnswer(5, name, hex("00 00 00 03 85 12 34"), 0x12, 0x23, 1250));
    EXPECT_EQ(link.ArtSifra, 5);
    EXPECT_EQ(link.ArtOdjeljenje, 4) << "high nibble ignored";
    EXPECT_EQ(link.ArtStopa, 2);
    EXPECT_EQ(link.ArtCijena, 12.5);
    EXPECT_EQ(link.ArtBarKod, "00000003851234");
    EXPECT_EQ(link.ArtNaziv, "Hljeb \x8A\x9E");
    dm.froba.locate("F_SIFRA_ROBE", 5);
    EXPECT_EQ(dm.froba.fieldByName("F_NAZIV_ROBE").asString(), "Hljeb \x8A\x9E");
    EXPECT_EQ(dm.froba.fieldByName("STAT").asString(), "OCI");
    EXPECT_EQ(dm.froba.fieldByName("F_SIFRA_GRUPA").asString(), "4");
    EXPECT_EQ(dm.froba.fieldByName("F_BAR_CODE").asString(), "00000003851234");
    EXPECT_EQ(dm.froba.recordCount(), 1);

    // A new code is appended rather than overwriting the old row. Nibble F becomes a blank, so FF
    // FF FF FF FF FF F1 gives thirteen blanks and 1, and a price of -5 is -0.05.
    answer(0x73, articleAnswer(6, name, hex("FF FF FF FF FF FF F1"), 0, 0, -5));
    EXPECT_EQ(link.ArtBarKod, std::string(13, ' ') + "1");
    EXPECT_EQ(link.ArtCijena, -0.05);
    EXPECT_EQ(dm.froba.recordCount(), 2) << "a new code is appended";
}

// A write request is 12 + 72 bytes: the code minus one (2), the name (37), the bar code (7), tax,
// group minus one, the price in hundredths (4), four zero bytes and the 16-byte IBSA. Names are
// trimmed, padded with blanks to 36 and given a NUL; an empty name becomes 36 bytes of 0xFF. Bar
// codes are packed right-aligned and keep their last 14 digits. 12.5 becomes 1250 = 0x04E2, and
// 0.125 is cut to 12.
TEST_F(Orbella, ArticleWriteRequestsLayOutTheRecord) {
    struct Case {
        std::string name, bar;
        double price;
        int group, tax;
        Bytes nameField, barField, priceField;
    } cases[] = {
        {"  Hljeb ", "385123", 12.5, 1, 2, bytes("Hljeb" + std::string(31, ' ') + '\0'),
         hex("00 00 00 00 38 51 23"), hex("E2 04 00 00")},
        {"", "", 0.125, 1, 2, [] { Bytes b(36, 0xFF); b.push_back(0); return b; }(),
         hex("00 00 00 00 00 00 00"), hex("0C 00 00 00")},
        {std::string(40, 'N'), "123456789012345678", 0, 1, 2, bytes(std::string(36, 'N') + '\0'),
         hex("56 78 90 12 34 56 78"), hex("00 00 00 00")},
    };
    for (const auto& c : cases) {
        link.ArtSifra = 300;
        link.ArtNaziv = c.name;
        link.ArtBarKod = c.bar;
        link.ArtCijena = c.price;
        link.ArtOdjeljenje = c.group;
        link.ArtStopa = c.tax;
        o.ZahtjevUpisArtikla();
        const Bytes& r = o.LastRequest();
        ASSERT_EQ(r.size(), 84u) << c.name;
        EXPECT_EQ(r[7], 0x74);
        EXPECT_EQ(r[8], 72);
        EXPECT_EQ(Bytes(r.begin() + 9, r.begin() + 11), hex("2B 01"));
        EXPECT_EQ(Bytes(r.begin() + 11, r.begin() + 48), c.nameField) << c.name;
        EXPECT_EQ(Bytes(r.begin() + 48, r.begin() + 55), c.barField) << c.bar;
        EXPECT_EQ(r[55], 0x02);
        EXPECT_EQ(r[56], 0x00);
        EXPECT_EQ(Bytes(r.begin() + 57, r.begin() + 61), c.priceField) << c.price;
        EXPECT_EQ(Bytes(r.begin() + 61, r.begin() + 65), hex("00 00 00 00"));
        EXPECT_EQ(str(Bytes(r.begin() + 65, r.begin() + 81)), link.IBSA);
        EXPECT_EQ(link.ArtNaziv.size(), 37u) << "the sent form stays in the session";
    }
}

// A 0x74 answer is accepted only when its data are exactly the echoed code bytes, 2B 01 for code
// 300; one extra byte is refused, and a general answer clears ArtikalPrihvacen.
TEST_F(Orbella, WriteAnswersAcceptOnlyTheEchoedCode) {
    link.ArtSifra = 300;
    answer(0x74, hex("2B 01"));
    EXPECT_EQ(StatusText, "Prihvaceno");
    EXPECT_EQ(link.ArtikalPrihvacen, 1);
    answer(0x74, hex("2B 01 00"));
    EXPECT_EQ(StatusText, "Odbijeno");
    EXPECT_EQ(link.ArtikalPrihvacen, 0);
    link.ArtikalPrihvacen = 1;
    answer(0x1F, {});
    EXPECT_EQ(link.ArtikalPrihvacen, 0) << "a general acknowledgement is no acceptance";
}

TEST_F(Orbella, ABarCodeThatCannotBePackedStopsTheWrite) {
    // A bar code character outside digits and upper-case hex letters throws invalid_argument
    // before anything is written. The sequence number is still consumed, and ArtikalPrihvacen and
    // LastOutcome record the write as not sent.
    for (const char* bar : {"12G4", "12ab"}) {  // the device's hexadecimal letters are upper case
        link.ArtSifra = 1;
        link.ArtBarKod = bar;
        link.ArtikalPrihvacen = 1;  // as an earlier accepted write leaves it
        Bytes last = o.LastRequest();
        int seq = link.BrojPaketa;
        EXPECT_THROW(o.ZahtjevUpisArtikla(), std::invalid_argument) << bar;
        EXPECT_EQ(o.LastRequest(), last) << bar << ": nothing sent";
        EXPECT_EQ(link.BrojPaketa, orbella::NextSequence(seq)) << bar << ": the sequence number is used up";
        EXPECT_EQ(link.ArtikalPrihvacen, 0) << bar;
        EXPECT_EQ(link.LastOutcome, TF_Podesavanje::Outcome::NotSent) << bar;
    }
}

TEST_F(Orbella, AnIbsaTheFrameCannotCarryIsRefusedBeforeSending) {
    // The data length must fit the length byte: 56 fixed bytes plus the IBSA. So 200 characters
    // would make 256 and are refused with no request and no sequence number used, while 199 make
    // 255 and a 267-byte frame.
    link.IBSA = std::string(200, 'I');  // 56 + 200 data bytes: more than one byte can count
    link.ArtSifra = 1;
    int seq = link.BrojPaketa;
    o.ZahtjevUpisArtikla();
    EXPECT_EQ(StatusText, "IBSA je predugacak (200 znakova): komanda nije poslata kasi");
    EXPECT_TRUE(o.LastRequest().empty());
    EXPECT_EQ(link.BrojPaketa, seq);
    link.IBSA = std::string(199, 'I');  // exactly 255 data bytes still go
    o.ZahtjevUpisArtikla();
    EXPECT_EQ(o.LastRequest().size(), 255u + 12);
}

// ---- groups, operators, tax rates, lines ---------------------------------------------------------

TEST_F(Orbella, GroupsAreReadIntoTheTableAndWritten) {
    // A group read sends the group index as one byte with command 0x6F.
    o.ZahtjevCitajGrupu(0);
    EXPECT_EQ(o.LastRequest()[7], 0x6F);
    EXPECT_EQ(sentData(), hex("00"));

    // Group answer: the index, an 18-byte name plus NUL, then a byte whose low nibble is the tax
    // index, zero-filled to 25. Index 0 is reported as group 1, and the name is stored with its
    // blanks.
    Bytes d{0x00};
    Bytes name = bytes("MLIJEKO");
    name.resize(18, ' ');
    name.push_back(0);
    d.insert(d.end(), name.begin(), name.end());
    d.push_back(0x31);  // tax index 1 in the low nibble
    d.resize(25, 0);
    answer(0x6F, d);
    EXPECT_EQ(StatusText, "Ocitana grupa robe 1");
    dm.f_grupe_roba.first();
    EXPECT_EQ(dm.f_grupe_roba.fieldByName("F_NAZIV_GRUPA").asString(), "MLIJEKO" + std::string(11, ' '));
    EXPECT_EQ(dm.f_grupe_roba.fieldByName("F_ID_KASE").asString(), "0");
    EXPECT_EQ(dm.f_grupe_roba.fieldByName("PORSTOPA").asString(), "1");
    EXPECT_EQ(dm.f_grupe_roba.fieldByName("STAT").asString(), "OCI");

    Bytes empty{0x00};
    empty.resize(20, ' ');
    empty.push_back(0);
    empty.resize(25, 0);
    answer(0x6F, empty);
    EXPECT_TRUE(dm.f_grupe_roba.isEmpty()) << "18 spaces: the group is deleted";

    // The write sends index 2 as one byte, the name cut to 18 plus a NUL, five bytes beginning
    // with 01, then the IBSA: 41 data bytes and a 53-byte frame. An answer echoing 02, the
    // ArtOdjeljenje set here, is reported as done, and 03 as not done.
    link.ArtOdjeljenje = 2;
    o.ZahtjevUpisGrupe(std::string(25, 'G'), 2, 0, 1, 0);
    Bytes expect{0x02};
    Bytes field = bytes(std::string(18, 'G'));
    field.push_back(0);
    expect.insert(expect.end(), field.begin(), field.end());
    Bytes tail = hex("01 00 00 00 00");
    expect.insert(expect.end(), tail.begin(), tail.end());
    Bytes ibsa = bytes(link.IBSA);
    expect.insert(expect.end(), ibsa.begin(), ibsa.end());
    EXPECT_EQ(sentData(), expect);
    EXPECT_EQ(o.LastRequest().size(), 53u);
    answer(0x70, hex("02"));
    EXPECT_EQ(StatusText, "Upis Odjeljenja-podgrupe broj 2 uradjen korektno ");
    answer(0x70, hex("03"));
    EXPECT_EQ(StatusText, "Upis odjeljenja-podgrupe broj 3 nije uradjen ");
}

TEST_F(Orbella, OperatorsAreReadIntoTheTableAndWritten) {
    // Operator write for code 1: index 0, the empty name as eighteen 0xFF bytes between two NULs,
    // the password 12345 = 0x3039 as little-endian 32 bits, then the IBSA, 40 data bytes and 52
    // bytes in all.
    link.OpSifra = 1;
    link.OpNaziv = "";
    link.OpLozinka = 12345;
    o.ZahtjevUpisOperatera();
    Bytes expect(20, 0xFF);
    expect.front() = expect.back() = 0x00;
    Bytes pw = hex("39 30 00 00");
    expect.insert(expect.end(), pw.begin(), pw.end());
    Bytes ibsa = bytes(link.IBSA);
    expect.insert(expect.end(), ibsa.begin(), ibsa.end());
    EXPECT_EQ(sentData(), expect);
    EXPECT_EQ(o.LastRequest().size(), 52u);

    // Answer index 4 is operator 5: the name and password are stored. With an all-blank name the
    // operator is reported missing and the row is removed.
    Bytes d{0x04};
    Bytes name = bytes("Marko");
    name.resize(18, ' ');
    d.insert(d.end(), name.begin(), name.end());
    d.push_back(0);
    d.insert(d.end(), pw.begin(), pw.end());
    answer(0x75, d);
    EXPECT_EQ(StatusText, "Operater broj 5 ocitan iz kase");
    EXPECT_EQ(dm.f_operateri.fieldByName("F_LOZINKA_OPERATERA").asString(), "12345");
    EXPECT_EQ(dm.f_operateri.fieldByName("F_SIFRA_OPERATERA").asString(), "5");

    std::fill(d.begin() + 1, d.begin() + 19, ' ');
    answer(0x75, d);
    EXPECT_EQ(StatusText, "Ne postoji operater broj 5");
    EXPECT_TRUE(dm.f_operateri.isEmpty());

    // A write answer with index 4 is reported for OpSifra 5.
    link.OpSifra = 5;
    answer(0x76, hex("04"));
    EXPECT_EQ(StatusText, "Upis operatera broj 5 uradjen korektno ");
}

TEST_F(Orbella, TaxRatesAreReadIntoTheirColumnsAndWritten) {
    dm.porstope.open();
    // Rate answer: the index, two zero bytes, then the rate in hundredths, little-endian. Index 2
    // with 0x0708 = 1800 stores 18 in J, and FFFF at index 0 stores 99.99 in A.
    answer(0x6B, hex("02 00 00 08 07"));
    EXPECT_EQ(StatusText, "Potvrda citanja poreske stope 2");
    EXPECT_EQ(dm.porstope.fieldByName("J").asString(), "18");
    answer(0x6B, hex("00 00 00 FF FF"));
    EXPECT_EQ(dm.porstope.fieldByName("A").asString(), "99.99");

    link.PoreskeStope = {17, 8, 0, 99.99};
    std::vector<Bytes> sent;
    // Each rate goes in its own request, followed by a pause of 100. The capture shows four
    // 21-byte data parts, five bytes plus the IBSA: 17 as 1700 = 0x06A4, 8 as 800 = 0x0320, 0 as 0
    // and 99.99 as FFFF.
    o.Pause = [&](int ms) {
        EXPECT_EQ(ms, 100);
        sent.push_back(sentData());
    };
    o.ZahtjevUpisPoreskihStopa();
    ASSERT_EQ(sent.size(), 4u);
    const char* rates[] = {"A4 06", "20 03", "00 00", "FF FF"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Bytes(sent[i].begin(), sent[i].begin() + 5),
                  hex("0" + std::to_string(i) + " 00 00 " + rates[i]));
        EXPECT_EQ(sent[i].size(), 21u);
    }
    // 0.29 goes out as 28: the rate times 100 is cut, not rounded.
    link.PoreskeStope = {0.29, 0, 0, 0};
    sent.clear();
    o.ZahtjevUpisPoreskihStopa();
    EXPECT_EQ(Bytes(sent[0].begin() + 3, sent[0].begin() + 5), hex("1C 00")) << "truncated, 28";
    // The 0x6C confirmation for the index in StopaIndeks sets KomandaOK and logs the rate number.
    link.StopaIndeks = 1;
    answer(0x6C, hex("01"));
    EXPECT_EQ(link.KomandaOK, 1);
    EXPECT_EQ(host.log.back(), "Upis poreske stope 1");
}

TEST_F(Orbella, HeaderLinesTravelAsEighteenBytes) {
    // A header line answer is an index byte and 18 bytes, copied to OdzivTekst with their blanks.
    // The write pads OdzivTekst to 18 and adds the IBSA after the index, giving 35 data bytes and
    // 47 in all, and 0x66 echoes the index.
    Bytes d{0x03};
    Bytes line = bytes("SHOP 1" + std::string(12, ' '));
    d.insert(d.end(), line.begin(), line.end());
    answer(0x65, d);
    EXPECT_EQ(link.OdzivTekst, "SHOP 1" + std::string(12, ' '));

    link.OdzivTekst = "Prodavnica";
    o.ZahtjevUpisRedaZaglavlja(6);
    Bytes expect{0x06};
    Bytes text = bytes("Prodavnica" + std::string(8, ' ') + link.IBSA);
    expect.insert(expect.end(), text.begin(), text.end());
    EXPECT_EQ(sentData(), expect);
    EXPECT_EQ(o.LastRequest().size(), 47u);
    answer(0x66, hex("06"));
    EXPECT_EQ(StatusText, "Unesen red zaglavlja broj =6");
}

TEST_F(Orbella, DepartmentAnswers) {
    // Department answer: the index, a 19-byte name, two bytes, a little-endian 32-bit whole part
    // and one byte of hundredths, so 1234 and 50 give 1234.50. OdzivTekst shows the index as two
    // digits and the name right-aligned, and a blank name leaves only the index.
    Bytes d{0x07};
    Bytes name = bytes("PICE");
    name.resize(19, 0);
    d.insert(d.end(), name.begin(), name.end());
    d.insert(d.end(), {0, 0});
    orbella::putLe32(d, 1234);
    d.push_back(50);
    answer(0x71, d);
    EXPECT_EQ(link.OdzivTekst, "07               PICE 0000001234.50");
    std::fill(d.begin() + 1, d.begin() + 20, 0);
    answer(0x71, d);
    EXPECT_EQ(link.OdzivTekst, "07");
}

// ---- characters ----------------------------------------------------------------------------------

// The register keeps one character set: "Latinica" reads its Latin letters, "Cirilica" its
// Cyrillic ones, and text goes out through the exact inverse, so every character the register
// can hold comes back byte for byte under the same choice.
TEST(OrbellaText, CharacterTablesFollowTheCodePageChoice) {
    struct Case {
        std::string device;
        int codePage;
        std::string pc;
    } cases[] = {
        {"\x88\xA0", 1, "\xC8\xE0"}, {"\x5E", 1, "\x5E"},     {"\x5E", 0, "\x8A"},
        {"\x88", 0, "\x88"},         {"\x89\xA9", 1, "\xA3\xBC"}, {"\x9A\xBF", 1, "\x80\x9A"},
        {"[\\]_`{|}~\x7F", 0, "\xD0\xC6\xC8\x8E\xB9\xF0\xE6\xE8\x9A\x9E"}, {"", 0, ""},
    };
    // Each case is checked both ways, from the device and back, under its code page. Every byte
    // from 0x20 to 0xFF that NotHeld passes must then survive the round trip, and the counts of
    // such bytes are fixed: 97 for code page 0 and 160 for code page 1.
    for (const auto& c : cases) {
        EXPECT_EQ(orbella::IzKaseTekst(c.device, c.codePage), c.pc) << c.device;
        EXPECT_EQ(orbella::UKasuTekst(c.pc, c.codePage), c.device) << c.device;
    }
    // Š, ž as the register's Latin codes; И as its Cyrillic one; plain letters as they are.
    EXPECT_EQ(orbella::UKasuTekst("\x8A\x9E" "Ab1", 0), "\x5E\x7F" "Ab1");
    EXPECT_EQ(orbella::UKasuTekst("\xC8", 1), "\x88");
    for (int cp : {0, 1}) {
        int held = 0;
        for (int b = 0x20; b < 0x100; ++b) {
            const std::string one(1, static_cast<char>(b));
            if (!orbella::NotHeld(one, cp).empty()) continue;
            ++held;
            EXPECT_EQ(orbella::IzKaseTekst(orbella::UKasuTekst(one, cp), cp), one) << cp << " " << b;
        }
        EXPECT_EQ(held, cp == 0 ? 95 - 10 + 11 + 1 : 95 + 64 + 1) << "plain characters, the table's letters, 0xFF";
    }
    // What the register cannot hold under a choice is named: "[" is its Đ, Ё it has not.
    EXPECT_EQ(orbella::NotHeld("A[b[", 0), "[");
    EXPECT_EQ(orbella::NotHeld("\xA8\xC0", 1), "\xA8");
    EXPECT_EQ(orbella::NotHeld("\x8A\xD0 ok", 0), "");

    EXPECT_FALSE(orbella::ImaTeksta(std::string(36, '\xFF')));
    EXPECT_FALSE(orbella::ImaTeksta(std::string(18, ' ')));
    EXPECT_FALSE(orbella::ImaTeksta("A"));
    EXPECT_TRUE(orbella::ImaTeksta("A "));
    EXPECT_FALSE(orbella::ImaTeksta(std::string(35, ' ') + "A"));
}

// ---- over a pty against the simulated register --------------------------------------------------

class OrbellaDeviceTest : public Orbella {
protected:
    // Same fixture, run against a simulated register with IBO ORB0000012345 on its own pty; the
    // read timeout rises to 80 so its answers have time to arrive.
    void SetUp() override {
        Orbella::SetUp();
        device = std::make_shared<sim::OrbellaDevice>("ORB0000012345");
        server = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(device), 0);
        link.XComm1.setDeviceName(server->Path());
        link.ReadTimeout = 80;
    }

    // Writes one article with the bar code 3870001, group 3 and rate 1.
    void writeArticle(int code, const std::string& name, double price) {
        link.ArtSifra = code;
        link.ArtNaziv = name;
        link.ArtBarKod = "3870001";
        link.ArtCijena = price;
        link.ArtOdjeljenje = 3;
        link.ArtStopa = 1;
        o.ZahtjevUpisArtikla();
    }

    std::shared_ptr<sim::OrbellaDevice> device;
    std::unique_ptr<sim::PtyDevice> server;
};

TEST_F(OrbellaDeviceTest, IdentificationFindsTheDevice) {
    // Identification stores the simulator's IBO and is reported as 103, which is 0x67; the
    // disconnect request then sets KomandaOK.
    o.ZahtjevIdentifikacija();
    EXPECT_TRUE(DeviceAnswered);
    EXPECT_EQ(link.IBO, "ORB0000012345");
    EXPECT_EQ(StatusText, "Kasa odgovorila na komandu odziv 103");
    o.ZahtjevIzlazVezaSaPC();
    EXPECT_EQ(link.KomandaOK, 1);
}

TEST_F(OrbellaDeviceTest, AnArticleWrittenIsReadBackAndDeletedByAnEmptyWrite) {
    writeArticle(42, "Mlijeko", 1.35);
    EXPECT_EQ(StatusText, "Prihvaceno");
    EXPECT_EQ(link.ArtikalPrihvacen, 1);
    o.ZahtjevCitajArtikal(42);
    ASSERT_TRUE(dm.froba.locate("F_SIFRA_ROBE", 42));
    EXPECT_EQ(dm.froba.fieldByName("F_NAZIV_ROBE").asString(), "Mlijeko" + std::string(25, ' '))
        << "the device's 36 characters, cut to the column's 32";
    EXPECT_EQ(dm.froba.fieldByName("F_CIJENA_ROBE").asString(), "1.35");
    EXPECT_EQ(dm.froba.fieldByName("F_BAR_CODE").asString(), "00000003870001");
    EXPECT_EQ(dm.froba.fieldByName("F_SIFRA_GRUPA").asString(), "3");
    EXPECT_EQ(dm.froba.fieldByName("STAT").asString(), "OCI");

    // ObrisiArtikal is accepted like a write, and the read afterwards finds an empty slot:
    // ArtSifra is 0 and no local row is left.
    o.ObrisiArtikal(42);
    EXPECT_EQ(link.ArtikalPrihvacen, 1);
    o.ZahtjevCitajArtikal(42);
    EXPECT_EQ(link.ArtSifra, 0);
    EXPECT_EQ(dm.max("f_roba", "f_sifra_robe", ""), 0);
}

TEST_F(OrbellaDeviceTest, GroupsOperatorsRatesAndHeaderComeFromTheDevice) {
    // Records placed in the simulator's memory are read back into f_grupe_roba, f_operateri and
    // porstope; operator slot 3 is reported as number 4, and the rates, held in hundredths, show
    // 0xFFFF as 99.99.
    auto& m = device->memory();
    std::memcpy(m.groups[0].name, "MLIJEKO           ", 18);
    m.groups[0].tax = 0x02;
    std::memcpy(m.operators[3].name, "Ana               ", 18);
    m.operators[3].password = 12345;
    m.rates[0] = 1700;
    m.rates[1] = 800;
    m.rates[2] = 0;
    m.rates[3] = 0xFFFF;

    o.ZahtjevCitajGrupu(0);
    EXPECT_EQ(StatusText, "Ocitana grupa robe 1");
    EXPECT_EQ(dm.f_grupe_roba.fieldByName("PORSTOPA").asString(), "2");
    o.ZahtjevCitajOperatera(4);
    EXPECT_EQ(StatusText, "Operater broj 4 ocitan iz kase");
    EXPECT_EQ(dm.f_operateri.fieldByName("F_LOZINKA_OPERATERA").asString(), "12345");
    for (int i = 0; i < 4; ++i) o.ZahtjevCitajPoreskuStopu(i);
    dm.porstope.refresh();
    EXPECT_EQ(dm.porstope.fieldByName("A").asString(), "17");
    EXPECT_EQ(dm.porstope.fieldByName("E").asString(), "8");
    EXPECT_EQ(dm.porstope.fieldByName("J").asString(), "0");
    EXPECT_EQ(dm.porstope.fieldByName("K").asString(), "99.99");

    // Five header lines are written, then CitajZaglavljeUObjekat reads them into f_objekat: the
    // first line's 18 characters, trimmed, become F_NAZIV_OBJEKTA, and the fifth line becomes
    // F_STAT_BROJ.
    const char* header[] = {"Prodavnica Centar Sjever", "051/123-456", "Firma d.o.o.", "Glavna 1", "4400000000001"};
    for (int k = 0; k < 5; ++k) {
        link.OdzivTekst = header[k];
        o.ZahtjevUpisRedaZaglavlja(k);
        EXPECT_EQ(StatusText, "Unesen red zaglavlja broj =" + std::to_string(k));
    }
    o.CitajZaglavljeUObjekat();
    dm.f_objekat.first();
    EXPECT_EQ(dm.f_objekat.fieldByName("F_NAZIV_OBJEKTA").asString(), "Prodavnica Centar")
        << "the line's 18 characters, blanks trimmed";
    EXPECT_EQ(dm.f_objekat.fieldByName("F_STAT_BROJ").asString(), "4400000000001");
    EXPECT_EQ(dm.f_objekat.fieldByName("F_RBR").asString(), "1");
}

TEST_F(OrbellaDeviceTest, InjectedFaultsGiveTheirStatus) {
    // A general answer here leaves the write unaccepted, unlike the Markon case. Noise, split and
    // byte-by-byte delivery still give "Prihvaceno", and the port must be closed after every case.
    struct Case {
        sim::Fault fault;
        std::string status;
        uint8_t accepted;
    } cases[] = {
        {sim::Fault::None, "Prihvaceno", 1},
        {sim::Fault::Silence, "Nema odziva od kase!", 0},
        {sim::Fault::Noise, "Prihvaceno", 1},
        {sim::Fault::Split, "Prihvaceno", 1},
        {sim::Fault::ByteByByte, "Prihvaceno", 1},
        {sim::Fault::BadChecksum, "Neispravan format odziva!", 0},
        {sim::Fault::GeneralAck, "Kasa odgovorila na komandu odziv 31", 0},
        {sim::Fault::RefuseWrite, "Odbijeno", 0},
    };
    for (const auto& c : cases) {
        server->InjectFault(c.fault);
        writeArticle(7, "Sok", 2);
        EXPECT_EQ(StatusText, c.status) << static_cast<int>(c.fault);
        EXPECT_EQ(link.ArtikalPrihvacen, c.accepted) << static_cast<int>(c.fault);
        EXPECT_FALSE(link.XComm1.IsOpen());
    }
}

TEST_F(OrbellaDeviceTest, TheDeviceKeepsItsMemoryInAFile) {
    const std::string file = dir.file("orbella.mem");
    {
        sim::OrbellaDevice d("X", file);
        std::memcpy(d.memory().lines[6], "REKLAMA           ", 18);
        d.Save();
    }
    sim::OrbellaDevice again("X", file);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(again.memory().lines[6]), 7), "REKLAMA");
}

}  // namespace

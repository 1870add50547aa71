// The Markon protocol: byte and answer examples as tables, the decoders on crafted answers, and
// the whole path over a pty against the simulated Markon with an embedded database.
#include <gtest/gtest.h>

#include <array>

#include <memory>

#include "DM_db_source.h"
#include "HostWindow.h"
#include "Markon.h"
#include "MarkonDevice.h"
#include "PtyDevice.h"
#include "PtyPeer.h"
#include "MarkonAnswer.h"
#include "TestSupport.h"

using markon::Bytes;

namespace {

// Host stub for these tests: the code page index is fixed at 0, and every line passed to AddLog is
// kept in log.
class TestHost : public THostWindow {
public:
    int CodePageIndex() const override { return 0; }
    void AddLog(const std::string& line) override { log.push_back(line); }
    std::vector<std::string> log;
};

// Shorthand for markonAnswer that moves the status vector through unchanged; with an empty vector
// the status bytes are whatever markonAnswer supplies, which GeneralAnswers later reads back as
// 808080808080 in StatusHex.
Bytes answerFrame(uint8_t seq, uint8_t cmd, const std::string& data, std::vector<uint8_t> status = {}) {
    return markonAnswer(seq, cmd, data, std::move(status));
}

// Fixture for the request and decoder checks. SetUp opens an embedded database in the fixture's
// temporary folder and points the link at the slave side of a pty pair, so each request is written
// and recorded, and the short read timeout ends the wait soon when no answer comes.
class Markon : public ::testing::Test {
protected:
    void SetUp() override {
        dm.DatabaseName = dir.file("tarvela.gdb");
        dm.Open();
        // Opened once here; the article checks append to and locate in froba without opening it
        // again.
        dm.froba.open();
        // PosaljiIBSA sends nothing for the value "short", so the connect check in the derived
        // fixture depends on this longer value.
        link.IBSA = "4071938265530817";
        link.ReadTimeout = 1;
        link.XComm1.setDeviceName(pty.slavePath());
        link.XComm1.setBaudRate(br57600);
        // StatusText is global and every decoder writes it; clearing it keeps one check's message
        // from satisfying the next.
        StatusText.clear();
    }

    // Feeds an answer as if it had arrived: a frame with sequence 0x21 is copied to the front of a
    // zeroed link buffer and handed to the dispatch IspitajFunkciju3.
    void dispatch(uint8_t cmd, const std::string& data, std::vector<uint8_t> status = {}) {
        TF_Podesavanje::Buffer b{};
        Bytes f = answerFrame(0x21, cmd, data, std::move(status));
        std::copy(f.begin(), f.end(), b.begin());
        m.IspitajFunkciju3(b);
    }

    // Byte 1 of a request is the length byte, 0x20 above the count of bytes in front of the
    // trailer; an empty request has 0x24, so for n data bytes the data run from index 4 to 4 + n.
    std::string sentData() const {
        const Bytes& r = m.LastRequest();
        return std::string(r.begin() + 4, r.begin() + (r[1] - 0x20));
    }

    TempDir dir;
    PtyPair pty;
    Tdm_db dm;
    TF_Podesavanje link;
    TestHost host;
    // Declared last because it takes link, dm and host at construction, and members are
    // initialised in declaration order.
    TMarkon m{link, dm, host};
};

// ---- frames ---------------------------------------------------------------------------------------

// The answer collection fed one byte at a time: everything up to the first end byte 0x03,
// busy bytes and all; what the buffer cannot hold is dropped.
TEST(MarkonCollector, TheFirstEndByteEndsTheAnswer) {
    // Each case stops at the first call that reports completion; count must equal the bytes taken
    // so far, and the buffer must hold them unchanged, busy bytes 0x16 included.
    struct Case {
        const char* name;
        std::string bytes;
        bool complete;
        int32_t count;
    } cases[] = {
        {"a frame", "\x01\x2B\x20\x03", true, 4},
        {"busy bytes stay in front", "\x16\x16\x01\x2B\x03", true, 5},
        {"no end byte yet", "\x01\x2B\x20", false, 3},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 16> buffer{};
        int32_t count = 0;
        bool complete = false;
        for (size_t i = 0; i < c.bytes.size() && !complete; ++i)
            complete = markon::CollectAnswer(static_cast<uint8_t>(c.bytes[i]), buffer.data(), buffer.size(), count);
        EXPECT_EQ(complete, c.complete) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + count), c.bytes.substr(0, static_cast<size_t>(count))) << c.name;
    }
    // A four-byte buffer fed five bytes: the end byte arrives with no room left, so no call
    // reports completion and count stays at the buffer size.
    std::array<uint8_t, 4> small{};
    int32_t count = 0;
    for (char b : std::string("abcd\x03")) EXPECT_FALSE(markon::CollectAnswer(static_cast<uint8_t>(b), small.data(), small.size(), count));
    EXPECT_EQ(count, 4) << "an end byte past the buffer is dropped with the rest";
}

// Sequence numbers start at 32 from 0 and step by one, so 223 calls from 0 reach 32 + 222 = 254,
// and the next call wraps back to 32.
TEST_F(Markon, SequenceNumbersRunFrom32To254) {
    int32_t seq = 0;
    for (int i = 0; i < 223; ++i) seq = markon::NextSequence(seq);
    EXPECT_EQ(seq, 254) << "the 223rd request";
    EXPECT_EQ(markon::NextSequence(seq), 32);
    EXPECT_EQ(markon::NextSequence(0), 32);
}

// A request with empty data is ten bytes: 0x01, the length 0x24, sequence, command, 0x05, four
// checksum characters and 0x03. The sum covers only the length, sequence, command and 0x05 bytes:
// 0x24 + 0x20 + 0x63 + 0x05 = 0xAC.
TEST_F(Markon, RequestFramesAndChecksumCharacters) {
    Bytes f = markon::BuildFrame(0x20, 0x63, "");
    uint32_t sum = 0x24 + 0x20 + 0x63 + 0x05;
    auto c = markon::ChecksumChars(sum);
    EXPECT_EQ(f, (Bytes{0x01, 0x24, 0x20, 0x63, 0x05, c[0], c[1], c[2], c[3], 0x03}));
    // Each nibble, from high to low, becomes 0x30 plus its value, so nibbles above 9 land on
    // punctuation: 0xABEF gives 0x3A, 0x3B, 0x3E and 0x3F.
    auto odd = markon::ChecksumChars(0xABEF);
    EXPECT_EQ(std::string(odd.begin(), odd.end()), ":;>?") << "never letters";
    // 0x1C09 mixes both kinds: nibble 1 gives '1', C gives 0x3C '<', then come '0' and '9'.
    auto digits = markon::ChecksumChars(0x1C09);
    EXPECT_EQ(std::string(digits.begin(), digits.end()), "1<09");

    // With BrojPaketa at 40 the request carries sequence 41 at index 2 and command 99 at index 3;
    // it has no data, hence ten bytes, and LastRequest holds the frame as written.
    link.BrojPaketa = 40;
    m.CitajIBO();
    EXPECT_EQ(m.LastRequest()[2], 41);
    EXPECT_EQ(m.LastRequest()[3], 99);
    EXPECT_EQ(m.LastRequest().size(), 10u);
}

// The check accepts a frame only when its sequence, status length, checksum, end byte and length
// byte all agree, and it moves an accepted frame to the front of the buffer. Noise and a NAK
// (0x15) in front of the 0x01 are passed over, while a NAK with nothing after it is refused.
TEST_F(Markon, TheFrameCheckFindsMovesOrRefusesTheAnswer) {
    const Bytes good = answerFrame(0x30, 0x61, "18,8,0,-1");
    struct Case {
        const char* what;
        Bytes received;
        bool accepted;
    } cases[] = {
        {"the frame alone", good, true},
        {"noise before 0x01", [&] { Bytes b{0x16, 0x16, 0x55, 0x03}; b.insert(b.end(), good.begin(), good.end()); return b; }(), true},
        {"NAK then a frame", [&] { Bytes b{0x15, 0x16}; b.insert(b.end(), good.begin(), good.end()); return b; }(), true},
        {"NAK alone", Bytes{0x15}, false},
        {"wrong sequence", answerFrame(0x31, 0x61, "18,8,0,-1"), false},
        {"five status bytes", answerFrame(0x30, 0x61, "1", std::vector<uint8_t>(5, 0x80)), false},
        {"seven status bytes", answerFrame(0x30, 0x61, "1", std::vector<uint8_t>(7, 0x80)), false},
        {"checksum off", [&] { Bytes b = good; b[b.size() - 2]++; return b; }(), false},
        {"no end byte", Bytes(good.begin(), good.end() - 1), false},
        // 300 data bytes: the length byte wraps and must not match by accident
        {"longer than the length byte counts", answerFrame(0x30, 0x61, std::string(300, '1')), false},
    };
    // Each case is copied into a zeroed link buffer and checked against sequence 0x30.
    for (const auto& c : cases) {
        TF_Podesavanje::Buffer b{};
        std::copy(c.received.begin(), c.received.end(), b.begin());
        EXPECT_EQ(markon::ProvjeriOkvir(b.data(), b.size(), 0x30), c.accepted) << c.what;
        // Whatever came before the 0x01 must be gone, with the frame starting at index 0.
        if (c.accepted) {
            EXPECT_EQ(Bytes(b.begin(), b.begin() + good.size()), good) << c.what << ": moved to position 0";
        }
    }
}

// ---- general answer and dispatch ------------------------------------------------------------------

TEST_F(Markon, GeneralAnswers) {
    // Command 96 with empty data is the general answer: it sets KomandaOK to 1 and shows the
    // status bytes as hex in StatusHex.
    dispatch(96, "");
    EXPECT_EQ(StatusText, "Kasa je dala opsti odgovor");
    EXPECT_EQ(link.KomandaOK, 1);
    EXPECT_EQ(StatusHex, "808080808080");

    dispatch(107, "", {0x20, 0, 0, 0, 0, 0});  // failure bit: handed to the decoder of 107
    // The failure bit clears KomandaOK, even though the decoder of 107 still runs and writes its
    // own message.
    EXPECT_EQ(link.KomandaOK, 0);
    EXPECT_EQ(StatusText, "Nema podataka-ponovi upit!");
    EXPECT_EQ(StatusHex, "200000000000");

    // Data "P" keeps the general-answer message, while "F" is passed on to the decoder, which
    // writes its own failure text.
    dispatch(96, "P");
    EXPECT_EQ(StatusText, "Kasa je dala opsti odgovor");
    dispatch(96, "F");
    EXPECT_EQ(StatusText, "Upis poreskih stopa nije izvrsen") << "F goes on to the decoder";

    // OpstiOdgovor, called directly on a buffer, returns false for data "X" and leaves KomandaOK
    // at 0.
    TF_Podesavanje::Buffer b{};
    Bytes x = answerFrame(0x21, 96, "X");
    std::copy(x.begin(), x.end(), b.begin());
    EXPECT_FALSE(m.OpstiOdgovor(b.data()));
    EXPECT_EQ(link.KomandaOK, 0) << "X is not a general answer";

    // An all-zero buffer has no 0x01 anywhere, so the dispatch leaves its fallback message instead
    // of a decoded one.
    TF_Podesavanje::Buffer nothing{};
    m.IspitajFunkciju3(nothing);
    EXPECT_EQ(StatusText, "Analiziram specificne odgovore") << "no answer at all";
}

TEST_F(Markon, IdentificationAndStatus) {
    // The IBO is taken only from data holding a tab: the text before the first tab becomes the
    // IBO, so "MK12345\tIPO9\t" gives "MK12345". Without a tab the IBO keeps its old value and
    // KomandaOK stays 0, though DeviceAnswered is still set.
    link.IBO = "old";
    dispatch(99, "MK12345");
    EXPECT_TRUE(DeviceAnswered);
    EXPECT_EQ(link.IBO, "old") << "no tab: IBO unchanged";
    EXPECT_EQ(link.KomandaOK, 0);
    dispatch(99, "MK12345\tIPO9\t");
    EXPECT_EQ(link.IBO, "MK12345");
    EXPECT_EQ(StatusText, "IBO broj ocitan");

    // Six bytes of data for command 74 are shown as hex together with an error number; five bytes
    // give the connection message instead.
    dispatch(74, std::string("\x20\x80\x80\x85\x80\x80", 6));
    EXPECT_EQ(StatusText, "VelmarStatus=$208080858080 ;  ErrNumberFD=5");
    dispatch(74, "12345");
    EXPECT_EQ(StatusText, "Status se ne moze procitati-provjerite konekciju!");

    // An IBSA that PosaljiIBSA refuses still uses up a sequence number: BrojPaketa moves on while
    // LastRequest stays empty.
    link.IBSA = "short";
    int before = link.BrojPaketa;
    m.PosaljiIBSA();
    EXPECT_EQ(link.BrojPaketa, markon::NextSequence(before)) << "advanced, though nothing went out";
    EXPECT_TRUE(m.LastRequest().empty());
}

// 'K' and 'P' convert in opposite directions: the first byte that 'K' maps to 0x84 under 238 comes
// back from 0x84 under 'P'. Under code page index 0 text passes unchanged; the other pairs are
// fixed tables checked value for value.
TEST_F(Markon, TextAndRateLetterConversions) {
    EXPECT_EQ(markon::KonvertujTekst("\xC8" "aj", 'K', 0), "\xC8" "aj");
    EXPECT_EQ(markon::KonvertujTekst("\xC8\xC6\xD0\x8A\x8E\xE6\xE8\xF0\x9A\x9E", 'K', 238),
              "\x84\x82\x85\x86\x87\x92\x94\x95\x96\x97");
    EXPECT_EQ(markon::KonvertujTekst("\x84", 'P', 238), "\xC8");
    EXPECT_EQ(markon::KonvertujStopu("J", 'K'), 0xA3);
    EXPECT_EQ(markon::KonvertujStopu("\xCA", 'P'), 'K');
    EXPECT_EQ(markon::IndeksStope("E"), 2);
    EXPECT_EQ(markon::IndeksStope("Z"), 5);
}

// ---- master data ----------------------------------------------------------------------------------

TEST_F(Markon, TaxRatesAreWrittenAndRead) {
    // The rate 99.99 goes out as -1 and is also replaced by -1 in PoreskeStope, so the session
    // keeps the form that was sent.
    link.PoreskeStope = {18, 8, 0, 99.99};
    m.UpisiPoreskeStope();
    EXPECT_EQ(sentData(), "18,8,0,-1");
    EXPECT_EQ(link.PoreskeStope[3], -1);
    // Numbers go out with a point and without trailing zeros: 17.5 as "17.5", 0 as "0".
    link.PoreskeStope = {17.5, 0, 0, 0};
    m.UpisiPoreskeStope();
    EXPECT_EQ(sentData(), "17.5,0,0,0") << "numbers always with the point";

    // Reading rates fills the porstope columns A, E, J and K from the four comma-separated fields;
    // a field that is not a number stores 0, and -1 is stored back as 99.99.
    dm.porstope.open();
    dispatch(97, "18,x,0,-1");
    EXPECT_EQ(link.KomandaOK, 1);
    EXPECT_EQ(dm.porstope.fieldByName("A").asString(), "18");
    EXPECT_EQ(dm.porstope.fieldByName("E").asString(), "0") << "a field that is no number";
    EXPECT_EQ(dm.porstope.fieldByName("K").asString(), "99.99");
    dispatch(97, "18,8;5,0,-1");  // a comma decimal still reads, leniently
    EXPECT_EQ(link.PoreskeStope[1], 0) << "8;5 is no number";
    // Five fields still decode from the first one: 17,5,8,0,-1 stores 17 in A, so the comma is not
    // read as a decimal point.
    dispatch(97, "17,5,8,0,-1");
    EXPECT_EQ(dm.porstope.fieldByName("A").asString(), "17");
}

// Number fields from the device: what parses as "not a number" or infinity is no number in
// the sense of each decoder's rule; and a frame without its 0x04 is reported by decoder 68.
TEST_F(Markon, NumbersANumberColumnCannotHoldAreNoNumbers) {
    dm.porstope.open();
    // "nan", "inf" and "-INFINITY" parse as doubles, yet here they count as no number, so A, E and
    // J get 0 like any bad field while K takes 5.
    dispatch(97, "nan,inf,-INFINITY,5");
    EXPECT_EQ(dm.porstope.fieldByName("A").asString(), "0");
    EXPECT_EQ(dm.porstope.fieldByName("E").asString(), "0");
    EXPECT_EQ(dm.porstope.fieldByName("J").asString(), "0");
    EXPECT_EQ(dm.porstope.fieldByName("K").asString(), "5");

    // For an article price the same words are a conversion error: decoder 107 throws
    // invalid_argument, and no article with code 17 reaches froba.
    for (const char* price : {"nan", "NaN", "inf", "Infinity"}) {
        EXPECT_THROW(dispatch(107, std::string("PR0017,0,\xC0,") + price + ",0.00,0.000,A\n,01,1,0.000"),
                     std::invalid_argument)
            << price;
        EXPECT_FALSE(dm.froba.locate("F_SIFRA_ROBE", 17)) << price << " is not stored";
    }

    // Built by hand without the data part's end byte; the header is 0x01, length 0x30, sequence
    // 0x21 and command 0x44, which is 68. The dispatch reports it as malformed instead of decoding
    // it.
    TF_Podesavanje::Buffer b{};
    const std::string noEnd = "\x01\x30\x21\x44" "12,34";  // decoder 68's data with no 0x04
    std::copy(noEnd.begin(), noEnd.end(), b.begin());
    m.IspitajFunkciju3(b);
    EXPECT_EQ(StatusText, "Neispravna poruka za funkciju 68");
}

// The password travels as a 32-bit number: one that does not fit is refused, not wrapped.
TEST_F(Markon, AnOperatorPasswordTooLargeForTheDeviceIsRefusedBeforeSending) {
    // One operator row for register 1 whose password has eleven digits, more than 2147483647, the
    // largest signed 32-bit value.
    db::Table& t = dm.f_operateri;
    t.open();
    t.append();
    t.setField("F_ID_KASE", 1);
    t.setField("F_SIFRA_OPERATERA", 3);
    t.setField("F_NAZIV_OPERATERA", "Ana");
    t.setField("F_LOZINKA_OPERATERA", "12345678901");
    t.post();
    // The refused write must leave LastRequest as it was and record Outcome::NotSent.
    const Bytes before = m.LastRequest();
    m.UpisTrenutnogOperatera();
    EXPECT_EQ(StatusText, "Lozinka operatera broj 3 je prevelika: nije poslata kasi");
    EXPECT_EQ(m.LastRequest(), before);
    EXPECT_EQ(link.LastOutcome, TF_Podesavanje::Outcome::NotSent);
    // 2147483647 fits and is sent. The password field holds six digits, so its last six, 483647,
    // follow the code 0003.
    t.edit();
    t.setField("F_LOZINKA_OPERATERA", "2147483647");
    t.post();
    m.UpisTrenutnogOperatera();
    EXPECT_EQ(sentData().substr(0, 12), "0003,483647,") << "the largest that fits still goes";
}

// Write layout in each case: the rate byte for ArtStopa 2 right after "P", the code as four
// digits, the price with two decimals, the name cut to 18 characters and then a newline, the bar
// code without leading zeros and cut to its first 13 digits ("0" when nothing is left), the
// department as two digits, then ",1,999999.999".
TEST_F(Markon, ArticleWritesLayOutTheirFields) {
    struct Case {
        std::string name, bar, sentName, sentBar;
    } cases[] = {
        {"Mlijeko", "007", "Mlijeko", "7"},
        {std::string(25, 'N'), "", std::string(18, 'N'), "0"},
        {"X", "12345678901234567890", "X", "1234567890123"},
        {"Y", "0000", "Y", "0"},
        {"Z", "03870000000000", "Z", "3870000000000"},  // as stored: padded to 14, all 13 digits go
    };
    for (const auto& c : cases) {
        link.ArtSifra = 15;
        link.ArtStopa = 2;
        link.ArtOdjeljenje = 3;
        link.ArtCijena = 12.5;
        link.ArtNaziv = c.name;
        link.ArtBarKod = c.bar;
        m.UpisiArtikl();
        EXPECT_EQ(sentData(), "P\xA3" "0015,12.50," + c.sentName + "\n" + c.sentBar + ",03,1,999999.999")
            << c.name;
        // ArtBarKod is overwritten with the form that was sent.
        EXPECT_EQ(link.ArtBarKod, c.sentBar);
    }
    // The read and delete requests differ in padding: R takes a four-digit code, D the bare
    // number.
    m.CitajArtikl(15);
    EXPECT_EQ(sentData(), "R0015");
    m.ObrisiArtikl(15);
    EXPECT_EQ(sentData(), "D15");
}

// A local article with code 15 is stored first, so the answers below can keep, remove or replace
// it.
TEST_F(Markon, ArticleAnswers) {
    dm.froba.append();
    dm.froba.setField("F_ID_KASE", 1);
    dm.froba.setField("F_SIFRA_ROBE", 15);
    dm.froba.setField("F_NAZIV_ROBE", "Stari");
    dm.froba.post();

    // A name that is empty while the department and price are 0 leaves froba as it is; an empty
    // name with a price of 10.00 removes the local article, and repeating that answer adds nothing
    // back.
    dispatch(107, "PR0015,0,\xC0,0.00,0.00,0.000,\n,00,1,0.000");
    EXPECT_EQ(link.KomandaOK, 1);
    EXPECT_EQ(dm.froba.recordCount(), 1) << "empty name, department 0, price 0: nothing changes";
    dispatch(107, "PR0015,0,\xC0,10.00,0.00,0.000,\n,00,1,0.000");
    EXPECT_EQ(dm.froba.recordCount(), 0) << "empty name with a price: the local article goes";
    dispatch(107, "PR0015,0,\xC0,10.00,0.00,0.000,\n,00,1,0.000");
    EXPECT_EQ(dm.froba.recordCount(), 0) << "and nothing is added";

    // A full answer: the name is trimmed of blanks, and OdzivTekst sets the fields out at fixed
    // widths: the code as five digits, the name padded to 18, the bar code right-aligned in 13
    // (3870001 after six blanks), department, rate index, then the numbers zero-padded to 13
    // characters in the order 2.35, 999.999, 1.500, 7.50.
    dispatch(107, "PR0016,0,\xA3,2.35,7.50,1.500,  Sok  \n3870001,04,1,999.999");
    EXPECT_EQ(link.ArtStopa, 2);
    EXPECT_EQ(link.ArtOdjeljenje, 4);
    EXPECT_EQ(link.OdzivTekst, "00016 Sok" + std::string(15, ' ') + " " + std::string(6, ' ') +
                                   "3870001 04 2 0000000002.35 000000999.999 000000001.500 0000000007.50");
    ASSERT_TRUE(dm.froba.locate("F_SIFRA_ROBE", 16));
    EXPECT_EQ(dm.froba.fieldByName("F_NAZIV_ROBE").asString(), "Sok");
    // STAT "OCI" is what read-back articles carry here.
    EXPECT_EQ(dm.froba.fieldByName("STAT").asString(), "OCI");
    EXPECT_EQ(dm.froba.fieldByName("F_CIJENA_ROBE").asString(), "2.35");

    // "P" followed by the code is the success answer for a write or delete, and it sets
    // ArtikalPrihvacen to 1.
    dispatch(107, "P0016,");
    EXPECT_EQ(StatusText, "Markon-Funkcija 107 UPIS/BRISANJE ARTIKALA izvrsena uspjesno!");
    EXPECT_EQ(link.ArtikalPrihvacen, 1);
    link.ArtikalPrihvacen = 1;  // as the frame check leaves it for a frame that checked
    // "F" with status bytes beginning 0xA0 reports the command as not done and clears
    // ArtikalPrihvacen.
    dispatch(107, "F", {0xA0, 0x80, 0x80, 0x85, 0x80, 0x80});
    EXPECT_EQ(StatusText, "Markon-Funkcija 107 nije izvrsena");
    EXPECT_EQ(link.ArtikalPrihvacen, 0) << "a refused write or delete is not accepted";
    // "N" with the code is the not-found answer.
    dispatch(107, "N0016");
    EXPECT_EQ(StatusText, "Artikl nije nadjen-Komanda nije izvrsena");
    EXPECT_THROW(dispatch(107, "PR0017,0,\xC0,1x,0.00,0.000,A\n,01,1,0.000"), std::invalid_argument)
        << "a conversion error reaches the transport";
}

TEST_F(Markon, OperatorsAreReadAndWritten) {
    // CitajOperatera refuses operator 21 with an error text and sends nothing, yet BrojPaketa
    // still advances; operator 3 goes out as two digits, "03", and is remembered in
    // CitaniOperater.
    int before = link.BrojPaketa;
    m.CitajOperatera(21);
    EXPECT_EQ(StatusText, "Nepravilna komanda 112!");
    EXPECT_TRUE(m.LastRequest().empty());
    EXPECT_EQ(link.BrojPaketa, markon::NextSequence(before));
    m.CitajOperatera(3);
    EXPECT_EQ(sentData(), "03");
    EXPECT_EQ(CitaniOperater, 3);

    // The operator answer has comma-separated fields whose values are joined by ";". A bad value
    // makes the decoder name that field in StatusText and store nothing, as the empty table then
    // shows.
    dispatch(112, "12,3;12a,0;0.00,0;0.00,1;2.00,Ana\t0;0.00");
    EXPECT_EQ(StatusText, "Markon funkcija 112-Neispravan podatak -Total");
    dm.f_operateri.open();
    EXPECT_TRUE(dm.f_operateri.isEmpty());
    dispatch(112, "12,3;150.50,0;0.00,x;0.00,1;2.00,Ana\t0;0.00");
    EXPECT_EQ(StatusText, "Markon funkcija 112-Neispravan podatak -NumbOfsurcharge");
    // The valid answer sets KomandaOK and writes the operator, named by the text before the tab,
    // into f_operateri.
    dispatch(112, "12,3;150.50,0;0.00,0;0.00,1;2.00,Ana\t0;0.00");
    EXPECT_EQ(link.KomandaOK, 1);
    EXPECT_EQ(dm.f_operateri.fieldByName("F_NAZIV_OPERATERA").asString(), "Ana");
    EXPECT_EQ(dm.f_operateri.fieldByName("F_SIFRA_OPERATERA").asString(), "3");

    // Write layout: the code as four digits, the password as six, and the name cut to its first 18
    // characters.
    link.OpSifra = 7;
    link.OpLozinka = 1234;
    link.OpNaziv = "Operater s vrlo dugim imenom";
    m.UpisiOperatera();
    EXPECT_EQ(sentData(), "0007,001234,Operater s vrlo du");
    // Setting a password sends the new one, 99999, where the name would go, after the current code
    // and password.
    m.PostaviLozinkuOperatera(99999);
    EXPECT_EQ(sentData(), "0007,001234,99999");
    // Any answer to 102 is reported as received, whatever its data.
    dispatch(102, "x");
    EXPECT_EQ(StatusText, "Stigao odgovor na komandu upis operatera!");
}

TEST_F(Markon, DepartmentsAndTextLines) {
    // Department answer 131: OdzivTekst shows the number, the name padded to 18, the rate as its
    // letter and the three number fields zero-padded, and f_grupe_roba gets the name and rate
    // index 2.
    dispatch(131, "PR05,PICE\n\xA3,0,1.000,2.50,3.000,0,");
    EXPECT_EQ(link.OdzivTekst, "05 PICE               J 000000001.000 0000000002.50 000000003.000");
    dm.f_grupe_roba.first();
    EXPECT_EQ(dm.f_grupe_roba.fieldByName("F_NAZIV_GRUPA").asString(), "PICE");
    EXPECT_EQ(dm.f_grupe_roba.fieldByName("PORSTOPA").asString(), "2");
    // A 19-character name, or data with fewer than five commas, gives the malformed-message text.
    dispatch(131, "PR06," + std::string(19, 'D') + "\n\xA3,0,1,2,3,0,");
    EXPECT_EQ(StatusText, "Neispravna poruka!") << "a 19-character name";
    dispatch(131, "PR06,X\n\xA3,0,1,2,3");
    EXPECT_EQ(StatusText, "Neispravna poruka!") << "fewer than five commas";

    struct Line {
        int n;
        bool valid;
    } lines[] = {{40, true}, {45, true}, {48, false}, {600, true}, {610, false}, {64, true}};
    // For each number the request is compared with what the invalid call left behind; a changed
    // LastRequest means the line number was accepted and sent.
    for (const auto& l : lines) {
        m.CitajTekstLiniju(0);  // an invalid one: clears what was sent before
        Bytes before = m.LastRequest();
        m.CitajTekstLiniju(l.n);
        EXPECT_EQ(m.LastRequest() != before, l.valid) << l.n;
    }
    // A 149 answer is copied into OdzivTekst as it is.
    dispatch(149, "Prodavnica 1");
    EXPECT_EQ(link.OdzivTekst, "Prodavnica 1");
}

// ---- fiscal, report and service answers ----------------------------------------------------------

TEST_F(Markon, ReceiptReportAndServiceAnswers) {
    // Payment answers: the first letter picks the explanation, and the number after it is shown
    // with two decimals, 1500 as 1500.00 and 12.5 as 12.50. "F" reports the payment as not done
    // together with its code, and it clears KomandaOK.
    dispatch(53, "D1500");
    EXPECT_EQ(StatusText, "Markon-Funkcija 53 PLACANJE izvrsena\r\nUkupna uplacena suma manja od racuna , Iznos =1500.00");
    dispatch(53, "X12.5");
    EXPECT_EQ(StatusText, "Markon-Funkcija 53 PLACANJE izvrsena\r\n , Iznos =12.50");
    dispatch(53, "F0");
    EXPECT_EQ(StatusText, "Markon-Funkcija 53 PLACANJE nije izvrsena\r\nkod F");
    EXPECT_EQ(link.KomandaOK, 0);

    // For 72, one byte of data sets KomandaOK and two bytes clear it.
    dispatch(72, "4");
    EXPECT_EQ(link.KomandaOK, 1);
    dispatch(72, "45");
    EXPECT_EQ(link.KomandaOK, 0);

    // A fifth field that is not a number makes a 64 answer throw invalid_argument with KomandaOK
    // left at 0; the same answer with a number sets it to 1.
    EXPECT_THROW(dispatch(64, "12,1.00,1,2,x,4,0,0,0,0,010125"), std::invalid_argument);
    EXPECT_EQ(link.KomandaOK, 0);
    dispatch(64, "12,1.00,1,2,3,4,0,0,0,0,010125");
    EXPECT_EQ(link.KomandaOK, 1);

    // A 160 answer needs an address and a comma. 72 bytes with no comma are ignored and leave
    // OdzivTekst empty, while "1234," plus 68 bytes puts the 68 bytes in OdzivTekst and the
    // address in StatusText.
    link.OdzivTekst = "old";
    dispatch(160, std::string(72, 'A'));
    EXPECT_EQ(link.OdzivTekst, "") << "72 data bytes: ignored";
    dispatch(160, "1234," + std::string(68, 'C'));
    EXPECT_EQ(link.OdzivTekst, std::string(68, 'C'));
    EXPECT_EQ(StatusText, "Adresa 1234 ocitana  ");

    // The first field of a 51 answer is shown with thousands separators and two decimals,
    // 1234567.5 as 1,234,567.50. Three fields leave KomandaOK at 0, the longer answer sets it, and
    // a single field shows as "0".
    dispatch(51, "1234.5,1,2");
    EXPECT_EQ(link.OdzivTekst, "1,234.50");
    EXPECT_EQ(link.KomandaOK, 0);
    dispatch(51, "12");
    EXPECT_EQ(link.OdzivTekst, "0");
    dispatch(51, "1234567.5,1,2,3,4,");
    EXPECT_EQ(link.OdzivTekst, "1,234,567.50");
    EXPECT_EQ(link.KomandaOK, 1);

    // Data "100" is refused as malformed for 48.
    dispatch(48, "100");
    EXPECT_EQ(StatusText, "Neispravna poruka za funkciju 48");
    // Diagnostic answer 90: its fields are comma-separated, and the sixth, FN1, is reported as the
    // fiscal number in the multi-line StatusText.
    dispatch(90, "V1.2 010125 1200,ABCD,SW1,BiH,SN1,FN1");
    EXPECT_EQ(StatusText.substr(0, 53), "Markon funkcija 90 DIAGNOSTICKE INFORMACIJE izvrsena!");
    EXPECT_NE(StatusText.find("Fiskalni broj =FN1\r\n"), std::string::npos);
}

// ---- over a pty against the simulated register -------------------------------------------------

class MarkonDeviceTest : public Markon {
protected:
    // Same fixture, but the link now talks to a simulated register with IBO MK0000000042, served
    // on its own pty; the read timeout rises to 60 so its answers have time to arrive.
    void SetUp() override {
        Markon::SetUp();
        // A shared_ptr, because Serve takes the device while the checks also reach
        // device->memory() to preload records.
        device = std::make_shared<sim::MarkonDevice>("MK0000000042");
        server = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(device), 0);
        link.XComm1.setDeviceName(server->Path());
        link.ReadTimeout = 60;
    }

    // Writes one article with the fixed bar code 3870001, rate 1 and department 2, changing only
    // the code, name and price.
    void writeArticle(int number, const std::string& name, double price) {
        link.ArtSifra = number;
        link.ArtNaziv = name;
        link.ArtBarKod = "3870001";
        link.ArtCijena = price;
        link.ArtStopa = 1;
        link.ArtOdjeljenje = 2;
        m.UpisiArtikl();
    }

    std::shared_ptr<sim::MarkonDevice> device;
    std::unique_ptr<sim::PtyDevice> server;
};

TEST_F(MarkonDeviceTest, ConnectSendsTheIbsaThenReadsTheIbo) {
    // Connecting takes two exchanges: the IBSA, which gets a general answer, then the IBO read;
    // the port is closed when they end.
    m.PosaljiIBSA();
    EXPECT_EQ(StatusText, "Kasa je dala opsti odgovor");
    m.CitajIBO();
    EXPECT_TRUE(DeviceAnswered);
    EXPECT_EQ(link.IBO, "MK0000000042");
    EXPECT_EQ(StatusText, "IBO broj ocitan");
    EXPECT_FALSE(link.XComm1.IsOpen());
}

TEST_F(MarkonDeviceTest, AnArticleIsWrittenReadAndDeleted) {
    // The written article is read back into froba with every field the write set and marked OCI;
    // after a delete, reading the same code leaves ArtNaziv empty.
    writeArticle(15, "Mlijeko", 1.35);
    EXPECT_EQ(StatusText, "Markon-Funkcija 107 UPIS/BRISANJE ARTIKALA izvrsena uspjesno!");
    EXPECT_EQ(link.ArtikalPrihvacen, 1);
    m.CitajArtikl(15);
    ASSERT_TRUE(dm.froba.locate("F_SIFRA_ROBE", 15));
    EXPECT_EQ(dm.froba.fieldByName("F_NAZIV_ROBE").asString(), "Mlijeko");
    EXPECT_EQ(dm.froba.fieldByName("F_CIJENA_ROBE").asString(), "1.35");
    EXPECT_EQ(dm.froba.fieldByName("F_SIFRA_POR_STOPE").asString(), "1");
    EXPECT_EQ(dm.froba.fieldByName("F_SIFRA_GRUPA").asString(), "2");
    EXPECT_EQ(dm.froba.fieldByName("F_BAR_CODE").asString(), "3870001");
    EXPECT_EQ(dm.froba.fieldByName("STAT").asString(), "OCI");
    m.ObrisiArtikl(15);
    EXPECT_EQ(link.ArtikalPrihvacen, 1);
    m.CitajArtikl(15);
    EXPECT_EQ(link.ArtNaziv, "");
}

TEST_F(MarkonDeviceTest, OperatorsDepartmentsRatesAndLinesComeFromTheDevice) {
    // Records put straight into the simulator's memory are read through the protocol into the
    // local tables; department 7 with rate byte 0xC5 ends up as PORSTOPA 1.
    device->memory().operators[2] = {"Marko", 55};
    device->memory().departments[7] = {"VOCE", 0xC5};
    device->memory().lines[41] = "Tel 051/111-222";
    m.CitajOperatera(2);
    EXPECT_EQ(link.KomandaOK, 1);
    EXPECT_EQ(dm.f_operateri.fieldByName("F_NAZIV_OPERATERA").asString(), "Marko");
    m.CitajOdjeljenje(7);
    EXPECT_EQ(dm.f_grupe_roba.fieldByName("F_NAZIV_GRUPA").asString(), "VOCE");
    EXPECT_EQ(dm.f_grupe_roba.fieldByName("PORSTOPA").asString(), "1");

    // The rates go out with 99.99 as -1 and come back as 99.99 in K after a read and a refresh of
    // porstope.
    link.PoreskeStope = {18, 8, 0, 99.99};
    m.UpisiPoreskeStope();
    EXPECT_EQ(StatusText, "Kasa je dala opsti odgovor");
    m.CitajPoreskeStope();
    dm.porstope.refresh();
    EXPECT_EQ(dm.porstope.fieldByName("A").asString(), "18");
    EXPECT_EQ(dm.porstope.fieldByName("K").asString(), "99.99");

    m.CitajTekstLiniju(41);
    EXPECT_EQ(link.OdzivTekst, "Tel 051/111-222");
}

TEST_F(MarkonDeviceTest, InjectedFaultsGiveTheirStatus) {
    // Each case injects its fault and writes article 9. Noise, split delivery and runs of busy
    // bytes still let the write through; silence, a NAK and a refused write each give their own
    // status with ArtikalPrihvacen 0; a general answer counts as accepted. The port must be closed
    // after every case.
    struct Case {
        sim::Fault fault;
        std::string status;
        uint8_t accepted;
    } cases[] = {
        {sim::Fault::None, "Markon-Funkcija 107 UPIS/BRISANJE ARTIKALA izvrsena uspjesno!", 1},
        {sim::Fault::Noise, "Markon-Funkcija 107 UPIS/BRISANJE ARTIKALA izvrsena uspjesno!", 1},
        {sim::Fault::Split, "Markon-Funkcija 107 UPIS/BRISANJE ARTIKALA izvrsena uspjesno!", 1},
        {sim::Fault::SynRun, "Markon-Funkcija 107 UPIS/BRISANJE ARTIKALA izvrsena uspjesno!", 1},
        {sim::Fault::Silence, "Nema odgovora od kase", 0},
        {sim::Fault::Nak, "Kasa je odbila zahtjev (NAK)", 0},
        {sim::Fault::RefuseWrite, "Markon-Funkcija 107 nije izvrsena", 0},
        {sim::Fault::GeneralAck, "Kasa je dala opsti odgovor", 1},
    };
    for (const auto& c : cases) {
        server->InjectFault(c.fault);
        writeArticle(9, "Sok", 2);
        EXPECT_EQ(StatusText, c.status) << static_cast<int>(c.fault);
        EXPECT_EQ(link.ArtikalPrihvacen, c.accepted) << static_cast<int>(c.fault);
        EXPECT_FALSE(link.XComm1.IsOpen());
    }
    // A frame the check refuses (another sequence number, a wrong checksum, five or seven
    // status bytes) is a failed exchange: its "P" is never taken for a done write.
    for (const auto& c : std::vector<Case>{
             {sim::Fault::WrongSequence, "Neispravan odgovor kase: odgovor odbacen", 0},
             {sim::Fault::BadChecksum, "Neispravan odgovor kase: odgovor odbacen", 0},
             {sim::Fault::FiveStatus, "Neispravan odgovor kase: odgovor odbacen", 0},
             {sim::Fault::SevenStatus, "Neispravan odgovor kase: odgovor odbacen", 0}}) {
        server->InjectFault(c.fault);
        writeArticle(9, "Sok", 2);
        EXPECT_EQ(StatusText, c.status) << static_cast<int>(c.fault);
        EXPECT_EQ(link.ArtikalPrihvacen, c.accepted) << static_cast<int>(c.fault);
    }
}

TEST_F(MarkonDeviceTest, TheDeviceKeepsItsMemoryInAFile) {
    // The inner block destroys the first simulator after Save, so the second can only have the
    // line and the article from the file.
    const std::string file = dir.file("markon.mem");
    {
        sim::MarkonDevice d("X", file);
        d.memory().lines[600] = "REKLAMA";
        d.memory().articles[3] = {"Sok", "387", '\xC0', 1, "2.00"};
        d.Save();
    }
    sim::MarkonDevice again("X", file);
    EXPECT_EQ(again.memory().lines[600], "REKLAMA");
    EXPECT_EQ(again.memory().articles[3].name, "Sok");
}

}  // namespace

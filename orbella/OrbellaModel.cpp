/*
 * Maps the program's generic device commands onto Orbella requests. Each command first loads its
 * values into the link's session fields, then calls one TOrbella request, and then turns the
 * fields the answer handler set (ArtikalPrihvacen, KomandaOK, ArtSifra, OdzivTekst) into a verdict
 * or a read result. Session fields must therefore be set before the request and read only after it
 * returns. The validation helpers return an empty string for acceptable input and a user-facing
 * message otherwise.
 */
#include "OrbellaModel.h"

#include <stdexcept>

#include "ByteText.h"
#include "DM_db_source.h"
#include "HostWindow.h"
#include "OrbellaFrame.h"
#include "SessionRecords.h"

TOrbellaModel::TOrbellaModel(TF_Podesavanje& link, Tdm_db& dm, THostWindow& host)
    : link_(link), dm_(dm), host_(host), orbella_(link, dm, host) {}

// On success the empty result comes with link_.IBFKBajtovi already holding the three packed bytes
// used by later frames.
std::string TOrbellaModel::PrepareIdentity(const std::string& ibfk) {
    int number;
    if (ibfk.size() != 6) return "IBFK polje mora imati 6 cifara";
    if (!device::parseInt(ibfk, number) || !orbella::IbfkBytes(ibfk, link_.IBFKBajtovi))
        return "IBFK polje mora biti broj";
    return {};
}

std::string TOrbellaModel::LettersNotHeld(const std::string& text) const {
    return orbella::NotHeld(text, host_.CodePageIndex());
}

std::string TOrbellaModel::BarcodeProblem(const std::string& barcode) const {
    // The register keeps a bar code as 14 packed decimal digits.
    const std::string b = device::trimmedBytes(barcode);
    if (b.find_first_not_of("0123456789") != std::string::npos) return "bar kod '" + b + "' smije imati samo cifre";
    if (b.size() > 14) return "bar kod ima vise od 14 cifara";
    return {};
}

device::ArticleRead TOrbellaModel::ReadArticle(int32_t code) {
    orbella_.ZahtjevCitajArtikal(code);
    // An empty slot leaves the code 0 in the session.
    return device::ArticleReadOf(link_, code, link_.ArtSifra == code);
}

device::Verdict TOrbellaModel::WriteArticle(const device::Article& a) {
    device::PutArticle(link_, a);
    orbella_.ZahtjevUpisArtikla();
    return device::VerdictOf(link_, link_.ArtikalPrihvacen);
}

device::Verdict TOrbellaModel::DeleteArticle(int32_t code) {
    // ObrisiArtikal sends the write itself; the verdict comes from the same flag an article write
    // sets.
    orbella_.ObrisiArtikal(code);
    return device::VerdictOf(link_, link_.ArtikalPrihvacen);
}

void TOrbellaModel::ReadOperator(int32_t number) {
    orbella_.ZahtjevCitajOperatera(number);
    host_.AddLog(StatusText);
}

std::string TOrbellaModel::OperatorProblem(const device::Operator& op) const {
    // The register keeps six characters of a password.
    if (op.password.size() > 6) return "Lozinka mora imati  6 karaktera)";
    return {};
}

void TOrbellaModel::loadOperator(const device::Operator& op) {
    link_.OpSifra = op.number;
    // The stored bytes go as they are (only blanks trimmed): a round trip through a code page
    // would change letters that page does not have.
    link_.OpNaziv = device::trimmedBytes(op.name);
    // An empty password is sent as 0. A non-numeric one throws after the number and name are
    // already in the session but before any request goes out.
    int value = 0;
    if (!device::trimmedBytes(op.password).empty() && !device::parseInt(op.password, value))
        throw std::invalid_argument("'" + op.password + "' is not a valid integer value");
    link_.OpLozinka = value;
}

device::Verdict TOrbellaModel::WriteOperator(const device::Operator& op) {
    loadOperator(op);
    orbella_.ZahtjevUpisOperatera();
    return device::VerdictOf(link_, link_.KomandaOK);
}

device::Verdict TOrbellaModel::DeleteOperator(const device::Operator& op) {
    loadOperator(op);
    // Cleared after loadOperator, so the number and password still come from op.
    link_.OpNaziv.clear();  // an empty name frees the slot
    orbella_.ZahtjevUpisOperatera();
    return device::VerdictOf(link_, link_.KomandaOK);
}

void TOrbellaModel::ReadGroup(int32_t number) {
    // Groups are numbered from 1 here and indexed from 0 on the register: group 1 is read as index
    // 0.
    orbella_.ZahtjevCitajGrupu(number - 1);
    host_.AddLog(StatusText);
}

device::Verdict TOrbellaModel::WriteGroup(const device::Group& g) {
    link_.ArtOdjeljenje = g.number - 1;
    link_.GrupaNaziv = g.name;
    orbella_.ZahtjevUpisGrupe(link_.GrupaNaziv, link_.ArtOdjeljenje, 0, g.rate, 0);
    return device::VerdictOf(link_, link_.KomandaOK);
}

void TOrbellaModel::ReadTaxRates(int i) {
    orbella_.ZahtjevCitajPoreskuStopu(i);
    host_.AddLog(StatusText);
}

device::Verdict TOrbellaModel::WriteTaxRates(const std::array<double, 4>& rates) {
    // Four requests, one per rate; the read-back that follows shows what the register took.
    link_.PoreskeStope = rates;
    orbella_.ZahtjevUpisPoreskihStopa();
    return device::VerdictOf(link_, link_.KomandaOK);
}

std::vector<const char*> TOrbellaModel::HeaderColumnsWritten() const {
    return {"F_NAZIV_OBJEKTA", "F_TEL_BROJ", "F_NAZIV_FIRME", "F_ADRESA_FIRME", "F_STAT_BROJ"};
}

device::Verdict TOrbellaModel::WriteHeaderLine(int line, const std::string& text) {
    // At most 18 characters are sent; any longer text is cut.
    link_.OdzivTekst = text.substr(0, 18);
    orbella_.ZahtjevUpisRedaZaglavlja(line);
    return device::VerdictOf(link_, link_.KomandaOK);
}

// The advertising lines are the register's text lines 6 and 7.
std::optional<std::string> TOrbellaModel::ReadAdLine(int line) {
    // Cleared so that a read that fills in no text returns an empty line rather than the text of
    // the previous read.
    link_.OdzivTekst.clear();
    orbella_.ZahtjevCitajRedZaglavlja(6 + line);
    return orbella::IzKaseTekst(link_.OdzivTekst, host_.CodePageIndex());
}

device::Verdict TOrbellaModel::WriteAdLine(int line, const std::string& bytes) {
    // No code page mapping happens here: the bytes go to the session as given.
    link_.OdzivTekst = bytes;
    orbella_.ZahtjevUpisRedaZaglavlja(6 + line);
    return device::VerdictOf(link_, link_.KomandaOK);
}

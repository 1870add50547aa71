#include "MarkonModel.h"

#include "ByteText.h"
#include "DM_db_source.h"
#include "HostWindow.h"
#include "SessionRecords.h"

TMarkonModel::TMarkonModel(TF_Podesavanje& link, Tdm_db& dm, THostWindow& host)
    : link_(link), dm_(dm), host_(host), markon_(link, dm, host) {}

void TMarkonModel::Identify() {
    markon_.PosaljiIBSA();
    markon_.CitajIBO();
}

void TMarkonModel::Probe() {
    markon_.PosaljiIBSA();
    if (link_.LastOutcome == TF_Podesavanje::Outcome::Failed) return;
    markon_.CitajIBO();
}

namespace {

// The article request's fields are separated by "," and the name ends at a line feed; ";"
// separates the fields of other answers. None of them, nor another control code, can be part of
// a field.
bool breaksFrame(const std::string& text, bool commaToo) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || c == ';' || (commaToo && c == ',')) return true;
    return false;
}

}  // namespace

std::string TMarkonModel::BarcodeProblem(const std::string& barcode) const {
    if (breaksFrame(device::trimmedBytes(barcode), true))
        return "bar kod ne smije imati zarez, tacku-zarez ni kontrolne znakove";
    return {};
}

std::string TMarkonModel::NameProblem(const std::string& name) const {
    if (breaksFrame(device::trimmedBytes(name), false)) return "naziv ne smije imati novi red, tacku-zarez ni kontrolne znakove";
    return {};
}

device::ArticleRead TMarkonModel::ReadArticle(int32_t code) {
    link_.ArtSifra = 0;
    link_.ArtNaziv.clear();
    markon_.CitajArtikl(code);
    return device::ArticleReadOf(link_, code, link_.ArtSifra == code && !link_.ArtNaziv.empty());
}

device::Verdict TMarkonModel::WriteArticle(const device::Article& a) {
    device::PutArticle(link_, a);
    // The Markon files an article under the department of its rate.
    link_.ArtOdjeljenje = link_.ArtStopa + 1;
    markon_.UpisiArtikl();
    return device::VerdictOf(link_, link_.ArtikalPrihvacen);
}

device::Verdict TMarkonModel::DeleteArticle(int32_t code) {
    link_.SetEmptyArticle(code);
    markon_.ObrisiArtikl(code);
    return device::VerdictOf(link_, link_.ArtikalPrihvacen);
}

device::Verdict TMarkonModel::WriteOperator(const device::Operator& op) {
    markon_.UpisOperatera(op.number, op.name, op.password);
    return device::VerdictOf(link_, link_.KomandaOK);
}

device::Verdict TMarkonModel::SetOperatorPassword(int32_t number, int32_t oldPassword, int32_t newPassword) {
    link_.OpSifra = number;
    link_.OpLozinka = oldPassword;
    markon_.PostaviLozinkuOperatera(newPassword);
    return device::VerdictOf(link_, link_.KomandaOK);
}

device::Verdict TMarkonModel::WriteTaxRates(const std::array<double, 4>& rates) {
    link_.PoreskeStope = rates;
    markon_.UpisiPoreskeStope();
    return device::VerdictOf(link_, link_.KomandaOK);
}

void TMarkonModel::ReadHeader() {
    const int lines[] = {40, 41, 42, 43, 44};
    std::string text[5];
    for (int i = 0; i < 5; ++i) {
        if (i) pause_(50);
        markon_.CitajTekstLiniju(lines[i]);
        text[i] = link_.OdzivTekst;
        // A line that did not come back must not blank the stored one.
        if (link_.LastOutcome != TF_Podesavanje::Outcome::Answered) {
            host_.AddLog("Red zaglavlja " + std::to_string(lines[i]) + " nije ocitan: zaglavlje nije promijenjeno");
            return;
        }
    }
    using device::trimmedBytes;
    // Lines 40..44: shop, company, address, statistics number, phone (the device's bytes).
    markon_.Sink().Header({trimmedBytes(text[0]), trimmedBytes(text[4]), trimmedBytes(text[1]), trimmedBytes(text[2]),
                           trimmedBytes(text[3])});
}

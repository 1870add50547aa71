// The Orbella as a device model: the program's commands over the Orbella request operations.
#pragma once

#include <memory>

#include "DeviceModel.h"
#include "Orbella.h"

// Holds one TOrbella built over the same link, database and host, and forwards most commands to
// it; the verdicts come from the session fields its answers set.
class TOrbellaModel : public device::DeviceModel {
public:
    TOrbellaModel(TF_Podesavanje& link, Tdm_db& dm, THostWindow& host);

    std::string PrepareIdentity(const std::string& ibfk) override;
    void Identify() override { orbella_.ZahtjevIdentifikacija(); }
    // The probe is simply an identification request.
    void Probe() override { Identify(); }
    void EndLink() override { orbella_.ZahtjevIzlazVezaSaPC(); }

    device::ArticleRead ReadArticle(int32_t code) override;
    device::Verdict WriteArticle(const device::Article& a) override;
    device::Verdict DeleteArticle(int32_t code) override;
    void SetSink(device::RecordSink* sink) override { orbella_.SetSink(sink); }
    std::string LettersNotHeld(const std::string& text) const override;
    std::string BarcodeProblem(const std::string& barcode) const override;
    // A deletion writes an empty slot, so a later read still answers for that code and shows it
    // empty.
    bool ReadsBackDeletedArticle() const override { return true; }

    void ReadOperator(int32_t number) override;
    std::string OperatorProblem(const device::Operator& op) const override;
    device::Verdict WriteOperator(const device::Operator& op) override;
    // Unlike ReadOperator, this read does not log the status text.
    void ReadBackOperator(int32_t number) override { orbella_.ZahtjevCitajOperatera(number); }
    device::Verdict DeleteOperator(const device::Operator& op) override;

    void ReadGroup(int32_t number) override;
    device::Verdict WriteGroup(const device::Group& g) override;

    // Matches the four rates that WriteTaxRates sends, one read per index.
    int TaxRateReads() const override { return 4; }
    void ReadTaxRates(int i) override;
    device::Verdict WriteTaxRates(const std::array<double, 4>& rates) override;

    void ReadHeader() override { orbella_.CitajZaglavljeUObjekat(); }
    std::vector<const char*> HeaderColumnsWritten() const override;
    device::Verdict WriteHeaderLine(int line, const std::string& text) override;

    std::optional<std::string> ReadAdLine(int line) override;
    device::Verdict WriteAdLine(int line, const std::string& bytes) override;

    void SetPause(std::function<void(int ms)> pause) override { orbella_.Pause = std::move(pause); }

    // Gives direct access to the request operations, for calls this interface does not cover.
    TOrbella& Requests() { return orbella_; }

private:
    // The operator into the session.
    void loadOperator(const device::Operator& op);

    TF_Podesavanje& link_;
    Tdm_db& dm_;
    THostWindow& host_;
    TOrbella orbella_;
};

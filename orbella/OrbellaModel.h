// The Orbella as a device model: the program's commands over the Orbella request operations.
#pragma once

#include <memory>

#include "DeviceModel.h"
#include "Orbella.h"

class TOrbellaModel : public device::DeviceModel {
public:
    TOrbellaModel(TF_Podesavanje& link, Tdm_db& dm, THostWindow& host);

    std::string PrepareIdentity(const std::string& ibfk) override;
    void Identify() override { orbella_.ZahtjevIdentifikacija(); }
    void Probe() override { Identify(); }
    void EndLink() override { orbella_.ZahtjevIzlazVezaSaPC(); }

    device::ArticleRead ReadArticle(int32_t code) override;
    device::Verdict WriteArticle(const device::Article& a) override;
    device::Verdict DeleteArticle(int32_t code) override;
    void SetSink(device::RecordSink* sink) override { orbella_.SetSink(sink); }
    bool ReadsBackDeletedArticle() const override { return true; }

    void ReadOperator(int32_t number) override;
    std::string OperatorProblem() const override;
    void WriteOperator() override;
    void ReadBackOperator(int32_t number) override { orbella_.ZahtjevCitajOperatera(number); }
    bool DeleteOperator() override;
    bool SetOperatorPassword(int32_t) override { return false; }

    void ReadGroup(int32_t number) override;
    bool WriteGroup(int32_t number, const std::string& name, int32_t rate) override;

    int TaxRateReads() const override { return 4; }
    void ReadTaxRates(int i) override;
    std::optional<bool> WriteTaxRates() override;

    void ReadHeader() override { orbella_.CitajZaglavljeUObjekat(); }
    std::vector<const char*> HeaderColumnsWritten() const override;
    void WriteHeaderLine(int line, const std::string& text) override;

    std::optional<std::string> ReadAdLine(int line) override;
    bool WriteAdLine(int line, const std::string& bytes) override;

    void SetPause(std::function<void(int ms)> pause) override { orbella_.Pause = std::move(pause); }

    TOrbella& Requests() { return orbella_; }

private:
    // The current operator row into the session.
    void loadOperator();

    TF_Podesavanje& link_;
    Tdm_db& dm_;
    THostWindow& host_;
    TOrbella orbella_;
};

// The Markon as a device model: the program's commands over the Markon request operations.
#pragma once

#include <chrono>
#include <thread>

#include "DeviceModel.h"
#include "Markon.h"

class TMarkonModel : public device::DeviceModel {
public:
    TMarkonModel(TF_Podesavanje& link, Tdm_db& dm, THostWindow& host);

    // The Markon takes no IBFK: the IBSA goes in its first request.
    std::string PrepareIdentity(const std::string&) override { return {}; }
    void Identify() override;
    void Probe() override;
    void EndLink() override {}

    device::ArticleRead ReadArticle(int32_t code) override;
    device::Verdict WriteArticle(const device::Article& a) override;
    device::Verdict DeleteArticle(int32_t code) override;
    void SetSink(device::RecordSink* sink) override { markon_.SetSink(sink); }
    bool ReadsBackDeletedArticle() const override { return false; }

    void ReadOperator(int32_t number) override { markon_.CitajOperatera(number); }
    std::string OperatorProblem() const override { return {}; }
    void WriteOperator() override { markon_.UpisTrenutnogOperatera(); }
    void ReadBackOperator(int32_t) override { markon_.CitajTrenutnogOperatera(); }
    bool DeleteOperator() override { return false; }
    bool SetOperatorPassword(int32_t newPassword) override;

    void ReadGroup(int32_t number) override { markon_.CitajOdjeljenje(number); }
    bool WriteGroup(int32_t, const std::string&, int32_t) override { return false; }

    int TaxRateReads() const override { return 1; }
    void ReadTaxRates(int) override { markon_.CitajPoreskeStope(); }
    std::optional<bool> WriteTaxRates() override;

    void ReadHeader() override;
    std::vector<const char*> HeaderColumnsWritten() const override { return {}; }
    void WriteHeaderLine(int, const std::string&) override {}

    std::optional<std::string> ReadAdLine(int) override { return std::nullopt; }
    bool WriteAdLine(int, const std::string&) override { return false; }

    void SetPause(std::function<void(int ms)> pause) override { pause_ = std::move(pause); }

    TMarkon& Requests() { return markon_; }

private:
    TF_Podesavanje& link_;
    Tdm_db& dm_;
    THostWindow& host_;
    TMarkon markon_;
    std::function<void(int ms)> pause_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
};

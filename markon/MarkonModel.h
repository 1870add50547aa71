// The Markon as a device model: the program's commands over the Markon request operations.
#pragma once

#include <chrono>
#include <thread>

#include "DeviceModel.h"
#include "Markon.h"

// Each override fills the link fields its request needs, runs one TMarkon request and turns the
// link's flags into the verdict. The request object shares the same link, database and host
// window.
class TMarkonModel : public device::DeviceModel {
public:
    TMarkonModel(TF_Podesavanje& link, Tdm_db& dm, THostWindow& host);

    // The Markon takes no IBFK: the IBSA goes in its first request.
    std::string PrepareIdentity(const std::string&) override { return {}; }
    void Identify() override;
    // Unlike Identify, the IBO is not read when the IBSA request failed.
    void Probe() override;
    void EndLink() override {}

    device::ArticleRead ReadArticle(int32_t code) override;
    std::string BarcodeProblem(const std::string& barcode) const override;
    std::string NameProblem(const std::string& name) const override;
    device::Verdict WriteArticle(const device::Article& a) override;
    device::Verdict DeleteArticle(int32_t code) override;
    void SetSink(device::RecordSink* sink) override { markon_.SetSink(sink); }
    // Returns false, so deleting an article is not followed by reading it back.
    bool ReadsBackDeletedArticle() const override { return false; }

    void ReadOperator(int32_t number) override { markon_.CitajOperatera(number); }
    std::string OperatorProblem(const device::Operator&) const override { return {}; }
    device::Verdict WriteOperator(const device::Operator& op) override;
    void ReadBackOperator(int32_t) override { markon_.CitajTrenutnogOperatera(); }
    device::Verdict SetOperatorPassword(int32_t number, int32_t oldPassword, int32_t newPassword) override;

    void ReadGroup(int32_t number) override { markon_.CitajOdjeljenje(number); }

    // One request brings all four rates, so ReadTaxRates ignores the read index.
    int TaxRateReads() const override { return 1; }
    void ReadTaxRates(int) override { markon_.CitajPoreskeStope(); }
    device::Verdict WriteTaxRates(const std::array<double, 4>& rates) override;

    void ReadHeader() override;

    // Replaces the wait between header line reads. Tests can pass a function that does not wait.
    void SetPause(std::function<void(int ms)> pause) override { pause_ = std::move(pause); }

    TMarkon& Requests() { return markon_; }

private:
    TF_Podesavanje& link_;
    Tdm_db& dm_;
    THostWindow& host_;
    TMarkon markon_;
    // By default the wait blocks the calling thread for the given milliseconds.
    std::function<void(int ms)> pause_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
};

// The core without widgets against the simulated register of one registry row: the data module,
// the link and AppCore in a temporary folder, the model's simulator on a pty, and faces that
// record what they are told. Device-command tests run on it for every row of the registry.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AppCore.h"
#include "DM_db_source.h"
#include "MarkonDevice.h"
#include "OrbellaDevice.h"
#include "PtyDevice.h"
#include "QtTestSupport.h"
#include "Registry.h"
#include "TestSupport.h"
#include "U_Podesavanje.h"

class RecordingHost : public THostWindow {
public:
    int CodePageIndex() const override { return 0; }
    void AddLog(const std::string& line) override { lines.push_back(line); }
    std::string all() const {
        std::string s;
        for (const auto& l : lines) s += l + "\n";
        return s;
    }
    std::vector<std::string> lines;
};

// Progress that remembers whether work is under way (the bar away from its start) and how far
// each register's own bar went; the user's Stop comes when `stopWhen` says so.
class RecordingProgress : public Progress {
public:
    void Start(int) override { running = true; }
    bool Step() override { return !StopAsked(); }
    void End() override { running = false; }
    bool StopAsked() const override { return stopWhen && stopWhen(); }
    void RegisterProgress(int number, int done, int total) override { registerBars[number] = {done, total}; }
    bool running = false;
    std::function<bool()> stopWhen;
    std::map<int, std::pair<int, int>> registerBars;  // done, total
};

// The core over a database in a temporary folder (or in `folder`, ending in '/'), opened, with
// faces that record what they are told; no waits, and a short read limit (the simulators
// answer at once).
class CoreParts {
public:
    explicit CoreParts(const std::string& folder = {}) {
        core = std::make_unique<AppCore>(*dm, link, dialogs, host, progress, folder.empty() ? dir.path() + "/" : folder);
        core->OpenDatabase();
        core->SetPause([](int) {});
        core->ConnectReadTimeout = 60;  // the simulator answers at once; a lost answer need not cost 300 ms
    }
    std::string lastLog() const { return host.lines.empty() ? "" : host.lines.back(); }

    TempDir dir;
    std::unique_ptr<Tdm_db> dm = std::make_unique<Tdm_db>();
    TF_Podesavanje link;
    ScriptedDialogs dialogs;
    RecordingHost host;
    RecordingProgress progress;
    std::unique_ptr<AppCore> core;
};

class CoreRig : public CoreParts {
public:
    // The simulator on a pty, or on a loopback TCP port (`overTcp`: the port is its address);
    // the data in `folder` (ending in '/') when given, else in `dir`.
    explicit CoreRig(int model, bool overTcp = false, const std::string& folder = {}) : CoreParts(folder), model_(model) {
        const std::string key = row().key;
        if (key == "orbella") orbella = std::make_shared<sim::OrbellaDevice>(row().simulatedIbo);
        else markon = std::make_shared<sim::MarkonDevice>(row().simulatedIbo);
        server = overTcp ? std::make_unique<sim::PtyDevice>(serve(), 0, sim::PtyDevice::Tcp{})
                         : std::make_unique<sim::PtyDevice>(serve(), 0);
        core->settings.TipUredjajaIndex = model;
        core->settings.Port = server->Path();
    }

    const device::ModelRow& row() const { return device::Models()[static_cast<size_t>(model_)]; }
    // The same simulated register, for another port.
    sim::PtyDevice::Device serve() { return orbella ? sim::PtyDevice::Serve(orbella) : sim::PtyDevice::Serve(markon); }
    bool isOrbella() const { return orbella != nullptr; }

    void connect() {
        core->Devices().ConnectOrDisconnect();
        ASSERT_TRUE(core->Connected) << lastLog();
    }
    void addArticle(int code, const std::string& name, const db::Value& stat, double price = 1) {
        db::Table& t = dm->froba;
        t.open();
        t.append();
        t.setField(db::col::Register, 1);
        t.setField(db::col::ArticleCode, code);
        t.setField(db::col::ArticleName, name);
        t.setField(db::col::Price, price);
        t.setField(db::col::Rate, 1);
        t.setField(db::col::GroupNumber, 2);
        t.setField(db::col::Mark, stat);
        t.post();
    }
    // Whether the simulated register holds an article under `code`.
    bool deviceHas(int code) const {
        if (orbella) return orbella->memory().articles[code - 1].name[0] != 0xFF;
        auto it = markon->memory().articles.find(code);
        return it != markon->memory().articles.end() && !it->second.name.empty();
    }
    // "code:STAT " for every article, in code order.
    std::string stats() {
        std::string s;
        dm->sqlopen("select f_sifra_robe, stat from f_roba order by f_sifra_robe");
        for (dm->up.first(); !dm->up.eof(); dm->up.next())
            s += dm->up.fieldByName("F_SIFRA_ROBE").asString() + ":" + dm->up.fieldByName("STAT").asString() + " ";
        return s;
    }
    const std::vector<std::string>& log() const { return host.lines; }
    // The core and the database let go (the folder stays), for a look at the file from outside.
    void Release() {
        core.reset();
        dm.reset();
    }
    std::shared_ptr<sim::OrbellaDevice> orbella;
    std::shared_ptr<sim::MarkonDevice> markon;
    std::unique_ptr<sim::PtyDevice> server;

private:
    int model_;
};

// The registry's rows as a test parameter, named by their captions.
inline std::vector<int> AllModels() {
    std::vector<int> rows;
    for (size_t i = 0; i < device::Models().size(); ++i) rows.push_back(static_cast<int>(i));
    return rows;
}
inline std::string ModelName(const ::testing::TestParamInfo<int>& info) {
    return device::Models()[static_cast<size_t>(info.param)].caption;
}

// What a benchmark's core needs from a face that nobody watches: progress that never stops, and
// dialogs that agree and say errors on standard error; and a list of articles to work on.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <optional>
#include <string>

#include <initializer_list>
#include <vector>

#include "AppCore.h"
#include "DM_db_source.h"
#include "Dialogs.h"
#include "HostWindow.h"
#include "Progress.h"
#include "OrbellaDevice.h"
#include "PtyDevice.h"
#include "Registers.h"
#include "U_Podesavanje.h"

class Silent : public Progress {
public:
    void Start(int) override {}
    bool Step() override { return true; }
    void End() override {}
};

class Quiet : public Dialogs {
public:
    void ShowError(const std::string& t) override { std::fprintf(stderr, "error: %s\n", t.c_str()); }
    void ShowMessage(const std::string&) override {}
    bool Confirm(const std::string&) override { return true; }
    std::optional<std::string> InputQuery(const std::string&, const std::string&, const std::string& v) override { return v; }
    std::optional<std::string> SaveFileName(const std::string&) override { return std::nullopt; }
    std::optional<std::string> OpenFileName(const std::string&) override { return std::nullopt; }
};

// A log nobody watches but for the lines that start with one of `shown`, printed indented.
class ShownLines : public THostWindow {
public:
    ShownLines(std::initializer_list<const char*> shown, const char* indent) : shown_(shown), indent_(indent) {}
    int CodePageIndex() const override { return 0; }
    void AddLog(const std::string& line) override {
        for (const char* start : shown_)
            if (line.rfind(start, 0) == 0) std::printf("%s%s\n", indent_, line.c_str());
    }

private:
    std::vector<const char*> shown_;
    const char* indent_;
};

// The core over a database in `folder` (ending in '/'), opened, with faces nobody watches.
struct BenchCore {
    BenchCore(const std::string& folder, std::initializer_list<const char*> shown, const char* indent)
        : host(shown, indent), core(dm, link, dialogs, host, progress, folder) {
        core.OpenDatabase();
    }
    Tdm_db dm;
    TF_Podesavanje link;
    Quiet dialogs;
    ShownLines host;
    Silent progress;
    AppCore core;
};

// Articles 1..count, each new (NOV): "ARTIKAL n", a bar code of its own, the price n / 2.
inline void addNewArticles(Tdm_db& dm, int count) {
    for (int code = 1; code <= count; ++code)
        dm.SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_BAR_CODE, F_NAZIV_ROBE, F_SIFRA_GRUPA, "
                       "F_SIFRA_POR_STOPE, F_CIJENA_ROBE, F_KOLICINA, STAT) VALUES (1, ?, ?, ?, 1, 1, ?, 0, 'NOV')",
                       {code, std::to_string(3870000000000 + code), "ARTIKAL " + std::to_string(code), code * 0.5});
    dm.SQL.commit();
    dm.froba.refresh();
}

// Three simulated Orbellas on ptys, the shop's registers 1, 2, 3, unpaced at first; the core's
// pauses are skipped until pace() (then slept, and counted in `pausesMs`).
struct ThreeRegisters {
    explicit ThreeRegisters(AppCore& core) : core_(core) {
        core.SetPause([this](int ms) {
            if (!paced) return;
            pausesMs += ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        });
        for (int i = 0; i < 3; ++i) {
            devices[i] = std::make_shared<sim::OrbellaDevice>("ORB000000000" + std::to_string(i + 1));
            servers[i] = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(devices[i]), 0);
        }
        core.settings.TipUredjajaIndex = 0;
        core.settings.Port = servers[0]->Path();
        // The settings' register never answered, so it is no register of its own.
        const RegisterInfo first = registerFromSettings(core.settings);
        for (int i : {0, 1, 2}) {
            RegisterInfo r = first;
            r.port = servers[i]->Path();
            core.RegisterList().Add(r, first);
        }
    }
    // The same registers, each line paced by the clock of `baud`, the pauses kept.
    void pace(unsigned baud) {
        for (int i = 0; i < 3; ++i) {
            servers[i] = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(devices[i]), baud);
            core_.Data().SQL.execute("UPDATE KASE SET PORT = ? WHERE F_ID_KASE = ?", {servers[i]->Path(), i + 1});
        }
        core_.Data().SQL.commit();
        paced = true;
    }
    std::shared_ptr<sim::OrbellaDevice> devices[3];
    std::unique_ptr<sim::PtyDevice> servers[3];
    bool paced = false;
    double pausesMs = 0;

private:
    AppCore& core_;
};

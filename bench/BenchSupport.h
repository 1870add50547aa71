// What a benchmark's core needs from a face that nobody watches: progress that never stops, and
// dialogs that agree and say errors on standard error; and a list of articles to work on.
#pragma once

#include <atomic>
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

// `count` simulated Orbellas, each on a pty of its own, the shop's registers 1..count, unpaced
// at first; the core's pauses are skipped until pace() (then slept). Registers run side by
// side, so what each line carried and each session paused is counted per register.
struct SimulatedRegisters {
    SimulatedRegisters(AppCore& core, int count) : core_(core) {
        core.SetPause([this](int ms) {
            if (!paced) return;
            pausedHere() += ms;
            pausesMs += ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        });
        for (int i = 0; i < count; ++i) {
            devices.push_back(std::make_shared<sim::OrbellaDevice>("ORB00000000" + std::to_string(10 + i)));
            bytes.push_back(std::make_shared<std::atomic<int64_t>>(0));
            servers.push_back(serve(i, 0));
        }
        core.settings.TipUredjajaIndex = 0;
        core.settings.Port = servers[0]->Path();
        // The settings' register never answered, so it is no register of its own.
        const RegisterInfo first = registerFromSettings(core.settings);
        for (int i = 0; i < count; ++i) {
            RegisterInfo r = first;
            r.port = servers[static_cast<size_t>(i)]->Path();
            core.RegisterList().Add(r, first);
        }
    }
    // The same registers, each line paced by the clock of `baud`, the pauses kept.
    void pace(unsigned baud) {
        for (size_t i = 0; i < servers.size(); ++i) {
            servers[i] = serve(i, baud);
            core_.Data().SQL.execute("UPDATE KASE SET PORT = ? WHERE F_ID_KASE = ?",
                                     {servers[i]->Path(), static_cast<int>(i) + 1});
        }
        core_.Data().SQL.commit();
        paced = true;
    }
    // The pauses slept on this thread (each register's session has its own), in ms.
    static int64_t& pausedHere() {
        thread_local int64_t ms = 0;
        return ms;
    }
    std::vector<std::shared_ptr<sim::OrbellaDevice>> devices;
    std::vector<std::unique_ptr<sim::PtyDevice>> servers;
    std::vector<std::shared_ptr<std::atomic<int64_t>>> bytes;  // both ways, per register
    bool paced = false;
    std::atomic<int64_t> pausesMs{0};  // every session's

private:
    std::unique_ptr<sim::PtyDevice> serve(size_t i, unsigned baud) {
        sim::PtyDevice::Device d = sim::PtyDevice::Serve(devices[i]);
        auto counted = bytes[i];
        d.receive = [counted, in = d.receive](const uint8_t* b, size_t n) {
            *counted += static_cast<int64_t>(n);
            return in(b, n);
        };
        d.answer = [counted, out = d.answer](const sim::Bytes& r, sim::Fault f) {
            sim::Bytes a = out(r, f);
            *counted += static_cast<int64_t>(a.size());
            return a;
        };
        return std::make_unique<sim::PtyDevice>(std::move(d), baud);
    }
    AppCore& core_;
};

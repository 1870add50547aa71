// A compare of ARTICLES articles (default 12000) against the time of reading them: the register
// (an Orbella simulated on a pty) holds the list, a few prices differ, then "Ocitaj grupu sifri
// iz kase" over every code and "Uporedi sa kasom" over the same codes, first with the simulator
// answering at once (the program's own work per exchange), then paced by the wire's clock of a
// 57600 baud line (what a shop waits). The read makes a backup of the list before it starts;
// its time is given apart, and the ratio is taken without it.
//
// usage: bench_compare [ARTICLES [paced|at-once]]   (default 12000, both)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "AppCore.h"
#include "BenchSupport.h"
#include "DM_db_source.h"
#include "OrbellaDevice.h"
#include "PtyDevice.h"
#include "U_Podesavanje.h"

namespace {

template <class F>
double msOf(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int articles = argc > 1 ? std::atoi(argv[1]) : 12000;
    const char* only = argc > 2 ? argv[2] : nullptr;
    const auto root = std::filesystem::temp_directory_path() / "tarvela-bench-compare";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);

    auto device = std::make_shared<sim::OrbellaDevice>("ORB0000000001");
    BenchCore bench(root.string() + "/", {"Razlika", "Ocitano"}, "    ");
    Tdm_db& dm = bench.dm;
    AppCore& core = bench.core;
    bool paced = false;
    core.SetPause([&](int ms) {
        if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    core.settings.TipUredjajaIndex = 0;
    addNewArticles(dm, articles);

    auto server = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(device), 0);
    core.settings.Port = server->Path();
    core.Devices().ConnectOrDisconnect();
    std::printf("the register holds the list (%d articles, at once): %.0f s\n", articles,
                msOf([&] { core.Devices().WriteAllArticles(); }) / 1000);
    core.Devices().ConnectOrDisconnect();
    // 1 % of the prices differ from the register's.
    dm.SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = F_CIJENA_ROBE + 1 WHERE MOD(F_SIFRA_ROBE, 100) = 0");
    dm.SQL.commit();
    dm.froba.refresh();
    const double backupMs = msOf([&] { core.Backup().MakeBackup(); });

    for (const bool pace : {false, true}) {
        if (only && std::strcmp(only, pace ? "paced" : "at-once") != 0) continue;
        server = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(device), pace ? 57600u : 0u);
        core.settings.Port = server->Path();
        paced = pace;
        core.Devices().ConnectOrDisconnect();
        Comparisons::Differences differences;
        // The compare first: the read replaces the prices the compare would find.
        const double compareMs = msOf([&] { differences = core.Compare().Articles(1, articles); });
        const double readMs = msOf([&] { core.Devices().ReadArticleRange(1, articles); });
        core.Devices().ConnectOrDisconnect();
        std::printf("%s: read %.0f ms (its backup about %.0f ms of it), compare %.0f ms (%zu differences)\n",
                    pace ? "paced, 57600 baud" : "at once", readMs, backupMs, compareMs, differences ? differences->size() : 0);
        std::printf("  compare / read without its backup: %.3f\n", compareMs / (readMs - backupMs));
        // Put the prices back for the next pass.
        dm.SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = F_CIJENA_ROBE + 1 WHERE MOD(F_SIFRA_ROBE, 100) = 0");
        dm.SQL.commit();
        dm.froba.refresh();
    }
    std::filesystem::remove_all(root);
    return 0;
}

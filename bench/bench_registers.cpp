// Several registers kept in step with one list of ARTICLES articles (default 12000), side by side.
// Every register holds the list (written at once, pauses skipped); then, on lines paced by the
// clock of 57600 baud with the specified pauses, rounds in which 1 % of the prices change:
//   - registers 1..3 side by side, while 4..6 each get the same change alone, one after another;
//   - the next change to all six side by side;
//   - the next change to 1..3 each alone.
// So every register gets 1 % in every round, and the figures are: the time for three and for six
// registers side by side against the slowest of them alone (goals 1.15 x and 1.3 x) and against
// one after another (their times alone added), and each register's command time against its own
// wire time plus pauses while the others run (goal 1.1 x).
//
// usage: bench_registers [ARTICLES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "AppCore.h"
#include "BenchSupport.h"
#include "DM_db_source.h"
#include "RegisterSessions.h"
#include "Registry.h"
#include "U_Podesavanje.h"

namespace {

constexpr double Baud = 57600;
constexpr int Count = 6;

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int articles = argc > 1 ? std::atoi(argv[1]) : 12000;
    const int changed = std::max(1, articles / 100);
    const auto root = std::filesystem::temp_directory_path() / "tarvela-bench-registers";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);

    BenchCore bench(root.string() + "/", {"Kasa "}, "  ");
    Tdm_db& dm = bench.dm;
    AppCore& core = bench.core;
    SimulatedRegisters shop(core, Count);
    addNewArticles(dm, articles);
    dm.SQL.execute("INSERT INTO F_GRUPE_ROBA (F_ID_KASE, F_SIFRA_GRUPA, F_NAZIV_GRUPA, STAT) VALUES (1, 1, 'GRUPA', 'NOV')");
    dm.SQL.commit();
    std::vector<RegisterInfo> all = core.RegisterList().List();

    // What each register's session did in the last run: its command's time, the pauses it
    // slept, the bytes on its line, the articles written.
    struct Figures {
        double commandMs = 0;
        int64_t pausedMs = 0, bytes = 0, written = 0;
    };
    std::mutex m;
    std::map<int, Figures> figures;
    auto writeChanged = [&](AppCore& c) {
        const int n = c.registerNumber;
        const int64_t paused = SimulatedRegisters::pausedHere(), bytes = *shop.bytes[static_cast<size_t>(n - 1)];
        const auto t0 = std::chrono::steady_clock::now();
        const Outcome o = c.Devices().WriteChangedArticles();
        Figures f{msSince(t0), SimulatedRegisters::pausedHere() - paused, *shop.bytes[static_cast<size_t>(n - 1)] - bytes,
                  o.count(RecordOutcome::What::Written)};
        const std::lock_guard<std::mutex> hold(m);
        figures[n] = f;
        return ofOutcome(o);
    };
    bool exact = true;
    // `registers` side by side: the time from the first connect to the last disconnect.
    auto sideBySide = [&](const std::vector<RegisterInfo>& registers) {
        figures.clear();
        const auto t0 = std::chrono::steady_clock::now();
        if (RunSideBySide(core, registers, writeChanged) != Done) exact = false;
        return msSince(t0);
    };
    auto change = [&](int round) {
        for (int k = 0; k < changed; ++k)
            dm.SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = F_CIJENA_ROBE + 1, STAT = 'PRO' WHERE F_SIFRA_ROBE = ?",
                           {1 + k * (articles / changed) + round});
        dm.SQL.commit();
    };
    auto report = [&](const char* what, double total, const std::vector<RegisterInfo>& registers) {
        std::printf("%s: %.1f s\n", what, total / 1000);
        double worst = 0;
        for (const RegisterInfo& r : registers) {
            const Figures& f = figures[r.number];
            const double wireMs = static_cast<double>(f.bytes) * 10.0 * 1000.0 / Baud;
            const double ratio = f.commandMs / (wireMs + static_cast<double>(f.pausedMs));
            worst = std::max(worst, ratio);
            std::printf("  register %d: %lld written, %.1f s   wire %.1f s + pauses %.1f s   ratio %.2f\n", r.number,
                        static_cast<long long>(f.written), f.commandMs / 1000, wireMs / 1000,
                        static_cast<double>(f.pausedMs) / 1000, ratio);
            if (f.written != changed) exact = false;
        }
        std::printf("  each register against its own wire time and pauses: at most %.2f x (goal 1.1)\n", worst);
    };

    auto t0 = std::chrono::steady_clock::now();
    std::printf("every register holds the list (%d articles, %d registers side by side, at once):\n", articles, Count);
    RunSideBySide(core, all, writeChanged);
    std::printf("  %.0f s\n", msSince(t0) / 1000);

    shop.pace(static_cast<unsigned>(Baud));
    all = core.RegisterList().List();  // on their paced lines now
    std::map<int, double> alone;
    auto eachAlone = [&](std::vector<RegisterInfo> registers) {
        for (const RegisterInfo& r : registers) {
            alone[r.number] = sideBySide({r});
            const Figures& f = figures[r.number];
            const double wireMs = static_cast<double>(f.bytes) * 10.0 * 1000.0 / Baud;
            std::printf("  register %d alone: %.1f s (%lld written; the command %.1f s, ratio %.2f)\n", r.number,
                        alone[r.number] / 1000, static_cast<long long>(f.written), f.commandMs / 1000,
                        f.commandMs / (wireMs + static_cast<double>(f.pausedMs)));
            if (figures[r.number].written != changed) exact = false;
        }
    };
    const std::vector<RegisterInfo> first(all.begin(), all.begin() + 3), last(all.begin() + 3, all.end());
    std::printf("%d changed prices (paced, %.0f baud):\n", changed, Baud);
    change(0);
    const double three = sideBySide(first);
    report("registers 1..3 side by side", three, first);
    eachAlone(last);
    change(1);
    const double six = sideBySide(all);
    report("registers 1..6 side by side", six, all);
    change(2);
    eachAlone(first);

    auto slowest = [&](const std::vector<RegisterInfo>& rs) {
        double s = 0;
        for (const RegisterInfo& r : rs) s = std::max(s, alone[r.number]);
        return s;
    };
    auto added = [&](const std::vector<RegisterInfo>& rs) {
        double s = 0;
        for (const RegisterInfo& r : rs) s += alone[r.number];
        return s;
    };
    std::printf("three registers: %.1f s side by side, slowest alone %.1f s: %.2f x (goal 1.15); one after another "
                "%.1f s (%.1f x the time side by side)\n",
                three / 1000, slowest(first) / 1000, three / slowest(first), added(first) / 1000, added(first) / three);
    std::printf("six registers: %.1f s side by side, slowest alone %.1f s: %.2f x (goal 1.3); one after another "
                "%.1f s (%.1f x the time side by side)\n",
                six / 1000, slowest(all) / 1000, six / slowest(all), added(all) / 1000, added(all) / six);
    if (!exact) std::printf("NOT EXACT: a register did not get exactly the %d changed articles in a round\n", changed);
    std::filesystem::remove_all(root);
    return exact ? 0 : 1;
}

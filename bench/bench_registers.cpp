// Three registers kept in step with one list of ARTICLES articles (default 12000): every register
// holds the list (written at once, pauses skipped), 1 % of the prices change, and "Upisi izmjene u
// sve kase" sends them to the three registers, each simulated on a pty paced by the wire's clock
// of a 57600 baud line, with the specified pauses. Figures: the exchanges each register got (the
// goal: exactly the changed articles' writes and read-backs), the time against those exchanges'
// wire time plus the pauses, and what writing everything to each register would take instead.
//
// usage: bench_registers [ARTICLES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "AppCore.h"
#include "BenchSupport.h"
#include "DM_db_source.h"
#include "Registry.h"
#include "U_Podesavanje.h"

namespace {

constexpr double Baud = 57600;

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
    TF_Podesavanje& link = bench.link;
    ThreeRegisters registers(core);
    addNewArticles(dm, articles);

    auto article = [&](int code) {
        dm.SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = F_CIJENA_ROBE + 2, STAT = 'PRO' WHERE F_SIFRA_ROBE = ?", {code});
        dm.SQL.commit();
    };
    auto every = [&] {
        return core.OnEveryRegister([&] { return core.Devices().WriteChangedArticles().complete() ? 0 : 2; });
    };
    auto t0 = std::chrono::steady_clock::now();
    std::printf("every register holds the list (%d articles, at once):\n", articles);
    every();
    std::printf("  %.0f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

    // 1 % of the prices change.
    for (int k = 0; k < changed; ++k) {
        const int code = 1 + k * (articles / changed);
        dm.SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = F_CIJENA_ROBE + 1, STAT = 'PRO' WHERE F_SIFRA_ROBE = ?", {code});
    }
    dm.SQL.commit();
    dm.froba.refresh();

    // The same registers, paced by a 57600 baud line.
    registers.pace(static_cast<unsigned>(Baud));
    const std::string since = journalTime(true);
    int64_t exchanges = 0, bytes = 0;
    double commandMs = 0;
    std::printf("%d changed articles to all three registers (paced, 57600 baud):\n", changed);
    t0 = std::chrono::steady_clock::now();
    core.OnEveryRegister([&] {
        const int64_t e = link.Exchanges, b = link.BytesOnTheLine;
        const auto c0 = std::chrono::steady_clock::now();
        const Outcome o = core.Devices().WriteChangedArticles();
        commandMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c0).count();
        std::printf("  register %d: %lld exchanges (%lld article writes)\n", core.registerNumber,
                    static_cast<long long>(link.Exchanges - e), static_cast<long long>(o.count(RecordOutcome::What::Written)));
        exchanges += link.Exchanges - e;
        bytes += link.BytesOnTheLine - b;
        return o.complete() ? 0 : 2;
    });
    const double totalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double wireMs = static_cast<double>(bytes) * 10.0 * 1000.0 / Baud;
    std::printf("  writes of the changes: %.0f ms   wire %.0f ms + pauses %.0f ms   ratio %.2f\n", commandMs, wireMs,
                registers.pausesMs,
                commandMs / (wireMs + registers.pausesMs));
    std::printf("  with connecting and disconnecting each register: %.0f ms\n", totalMs);
    // Anything sent beyond the changes is named.
    std::string extra;
    JournalFilter f;
    f.registerNumber = 1;
    for (const JournalEntry& e : core.RegisterList().Journal(f))
        if (e.command == "write-changed" && e.text.rfind("upis", 0) == 0 && e.time >= since &&
            (std::stoi(e.key) - 1) % (articles / changed) != 0)
            extra += " " + e.key + " (" + e.text + ")";
    if (!extra.empty()) std::printf("  written beyond the changes to register 1:%s\n", extra.c_str());
    // Writing everything instead costs the same per article, for every article.
    const double perArticle = (wireMs + registers.pausesMs) / (3.0 * changed);
    std::printf("  writing all %d articles to each register instead: about %.0f s (%.0f x)\n", articles,
                perArticle * articles * 3 / 1000.0, perArticle * articles * 3 / commandMs);
    // Before sending: a dry run for the three registers and the checks, over the whole list.
    for (int code : {5, 6}) article(code);
    t0 = std::chrono::steady_clock::now();
    const auto parts = core.Checks().DryRun({1, 2, 3}, [&core](DryRunPart& p) { core.Checks().PlanArticles(p, false); });
    const double dryMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    t0 = std::chrono::steady_clock::now();
    const size_t findings = core.Checks().CheckArticles().size();
    const double checkMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("dry run of write-changed for 3 registers over %d articles: %.0f ms (%zu registers planned)\n", articles,
                dryMs, parts.size());
    std::printf("checks over %d articles: %.0f ms (%zu findings)\n", articles, checkMs, findings);
    std::filesystem::remove_all(root);
    return exchanges == 3LL * 2 * changed ? 0 : 1;
}

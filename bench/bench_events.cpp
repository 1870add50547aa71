// Price events reaching three registers at their start: a list of ARTICLES articles (default
// 12000) held by three registers (written at once, pauses skipped), a promotion on 1 % of them
// and a decree on 100 others starting at the same minute. apply-events at that minute brings the
// list to the prices due and writes the changes to every register, each simulated on a pty paced
// by the clock of a 57600 baud line with the specified pauses. Figures: the time from the start
// minute's application to the last register confirmed, against those exchanges' wire time plus
// the pauses (goal: at most 1.1 x), and the exchanges each register got (exactly the changed
// articles' writes and read-backs).
//
// usage: bench_events [ARTICLES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "AppCore.h"
#include "BenchSupport.h"
#include "RegisterSessions.h"
#include "Commands.h"
#include "DM_db_source.h"
#include "PriceEvents.h"

int main(int argc, char** argv) {
    const int articles = argc > 1 ? std::atoi(argv[1]) : 12000;
    const int promoted = std::max(1, articles / 100), decreed = std::min(100, articles / 2);
    const auto root = std::filesystem::temp_directory_path() / "tarvela-bench-events";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);

    BenchCore bench(root.string() + "/", {"Kasa ", "Cijene "}, "  ");
    AppCore& core = bench.core;
    SimulatedRegisters registers(core, 3);
    addNewArticles(bench.dm, articles);
    auto t0 = std::chrono::steady_clock::now();
    std::printf("every register holds the list (%d articles, at once):\n", articles);
    core.OnEveryRegister([](AppCore& c) { return ofOutcome(c.Devices().WriteChangedArticles()); });
    std::printf("  %.0f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

    // A weekend promotion on every hundredth article, a decree on 100 others, both at one minute.
    const char* start = "2030-03-01 08:00";
    const int promotion = core.Prices().Add("Vikend", start, "2030-03-03 20:00", 0);
    const int decree = core.Prices().Add("Uredba", start, "", 0);
    int stride = articles / promoted;
    for (int k = 0; k < promoted; ++k) {
        const int code = 1 + k * stride;
        core.Prices().SetPrice(promotion, std::to_string(code), std::to_string(code * 0.5 * 0.9));
    }
    for (int k = 0; k < decreed; ++k) {
        const int code = 2 + k * stride;  // beside the promoted ones
        core.Prices().SetPrice(decree, std::to_string(code), std::to_string(code * 0.5 - 0.1));
    }

    registers.pace(57600);
    int64_t exchanges = 0, bytes = 0;
    for (const auto& b : registers.bytes) bytes -= *b;
    std::printf("the start minute: %d promoted and %d decreed prices to three registers (paced, 57600 baud):\n",
                promoted, decreed);
    CommandArgs at;
    at.set("at", start);
    RunOptions every;
    every.everyRegister = true;
    double commandMs = 0;
    every.each = [&](const RegisterResult& r) {
        std::printf("  register %d: %d\n", r.reg.number, r.result.status);
        exchanges += r.result.outcome.exchanges;
    };
    t0 = std::chrono::steady_clock::now();
    const CommandResult r = RunCommand(core, *FindCommand("apply-events"), at, every);
    commandMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    for (const auto& b : registers.bytes) bytes += *b;
    // The registers run side by side: each one's line carries a third of it.
    const double wireMs = static_cast<double>(bytes) / 3 * 10.0 * 1000.0 / 57600;
    const double pausesMs = static_cast<double>(registers.pausesMs) / 3;
    std::printf("  %lld exchanges in the commands (goal %d)\n", static_cast<long long>(exchanges),
                3 * 2 * (promoted + decreed));
    std::printf("  start minute to the last register confirmed: %.0f ms   one register's wire %.0f ms + pauses %.0f ms"
                "   ratio %.2f\n",
                commandMs, wireMs, pausesMs, commandMs / (wireMs + pausesMs));
    std::filesystem::remove_all(root);
    return r.status == Done ? 0 : 1;
}

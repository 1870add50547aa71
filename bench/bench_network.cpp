// The same long read over a pty and over loopback TCP, against the simulated register of each
// model paced at 57600 baud, through the program's core: the network port must keep up with
// the serial line.
//
// usage: bench_network [READS]   (default 1000)
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "AppCore.h"
#include "DM_db_source.h"
#include "MarkonDevice.h"
#include "OrbellaDevice.h"
#include "PtyDevice.h"
#include "U_Podesavanje.h"

namespace {

// Serves as both window and dialogs for a core with no user interface. It uses code page 0, drops
// log lines and messages, prints errors to stderr, and answers any input query with nothing.
class Quiet : public THostWindow, public Dialogs {
public:
    int CodePageIndex() const override { return 0; }
    void AddLog(const std::string&) override {}
    void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void ShowMessage(const std::string&) override {}
    std::optional<std::string> InputQuery(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

// Milliseconds for reading codes 1..reads from a register the program reaches at `port`.
double readMs(const std::string& dir, int model, const std::string& port, int reads) {
    // Each run starts without the previous run's database file, so the pty and TCP runs begin from
    // the same state.
    std::filesystem::remove(dir + "tarvela.gdb");
    Tdm_db dm;
    TF_Podesavanje link;
    Quiet quiet;
    NoProgress progress;
    AppCore core(dm, link, quiet, quiet, progress, dir);
    core.OpenDatabase();
    // The model index and port select which simulated register the core talks to and over which
    // path. The path is either the pty or the TCP one.
    core.settings.TipUredjajaIndex = model;
    core.settings.Port = port;
    if (core.Devices().ConnectOrDisconnect() != DeviceCommands::LinkChange::Connected) {
        std::fprintf(stderr, "no connection on %s\n", port.c_str());
        std::exit(1);
    }
    // Only the range read is timed; connecting and disconnecting fall outside it.
    const auto t0 = std::chrono::steady_clock::now();
    core.Devices().ReadArticleRange(1, reads);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Any failed exchange ends the bench, since a time that includes failures would not compare.
    if (link.FailedExchanges) {
        std::fprintf(stderr, "%lld exchanges failed on %s\n", static_cast<long long>(link.FailedExchanges), port.c_str());
        std::exit(1);
    }
    // The second ConnectOrDisconnect call closes the link before the core goes out of scope.
    core.Devices().ConnectOrDisconnect();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int reads = argc > 1 ? std::atoi(argv[1]) : 1000;
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    const auto root = std::filesystem::temp_directory_path() / "tarvela-bench-network";
    std::filesystem::create_directories(root);
    const std::string dir = root.string() + "/";
    for (int model : {0, 1}) {
        auto orbella = std::make_shared<sim::OrbellaDevice>("ORB0000000001");
        auto markon = std::make_shared<sim::MarkonDevice>("MK0000000001");
        // The pty and the TCP port both serve the same device object of this model, each paced at
        // 57600 baud.
        auto serve = [&] { return model == 0 ? sim::PtyDevice::Serve(orbella) : sim::PtyDevice::Serve(markon); };
        sim::PtyDevice pty(serve(), 57600);
        sim::PtyDevice tcp(serve(), 57600, sim::PtyDevice::Tcp{});
        const double serial = readMs(dir, model, pty.Path(), reads);
        const double network = readMs(dir, model, tcp.Path(), reads);
        // A tcp/pty ratio near 1 means the network port keeps up with the serial line.
        std::printf("%-8s read %d articles at 57600 baud pacing: pty %8.0f ms   tcp %8.0f ms   tcp/pty %5.3f\n",
                    model == 0 ? "Orbella" : "Markon", reads, serial, network, network / serial);
    }
    std::filesystem::remove_all(root);
    return 0;
}

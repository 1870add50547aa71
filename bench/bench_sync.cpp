// Article synchronisation against the simulated registers, through the main window's real
// handlers (off-screen): reading a range of articles and writing changed articles (each write
// followed by its pause and read-back). Two figures per case:
// - paced: the simulator keeps the wire clock of a 57600 baud line (each answer is due when the
//   request and the answer would have crossed it); the measured time divided by the time the
//   bytes need on the wire plus the specified pauses;
// - at once: the simulator answers without delay and the pauses are skipped; the measured time
//   per exchange is the program's own (build, write, wait, assemble, dispatch, store, commit).
//
// usage: bench_sync [READS [WRITES [STRICT_READS [paced|at-once]]]]   (defaults 2000 500 20, both)
#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "DM_db_source.h"
#include "WidgetDialogs.h"
#include "PtyDevice.h"
#include "Registry.h"
#include "StandaloneWindow.h"
#include "U_Knjizenje.h"
#include "U_Podesavanje.h"
#include "pitanjeopsega.h"

namespace {

constexpr double Baud = 57600;

// What the traffic log says of a run (each line is "ms TX|RX count hex"): the time from each
// request to the last chunk of its answer (the line and the register) and from there to the
// next request (the program's own work between exchanges).
struct Traffic {
    double waitMs = 0, betweenMs = 0;
    int gaps = 0;
};

Traffic trafficOf(const std::string& log) {
    std::ifstream f(log);
    Traffic t;
    double lastTx = -1, lastRx = -1;
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        double ms = 0;
        std::string dir;
        in >> ms >> dir;
        if (dir == "TX") {
            if (lastTx >= 0 && lastRx >= lastTx) {
                t.waitMs += lastRx - lastTx;
                t.betweenMs += ms - lastRx;
                ++t.gaps;
            }
            lastTx = ms, lastRx = -1;
        } else {
            lastRx = ms;
        }
    }
    return t;
}

struct Figures {
    double measuredMs, wireMs, pauseMs;
    int64_t exchanges;
    Traffic traffic;
};

class Bench {
public:
    // `baud` 0: the simulator answers at once and the pauses are skipped. `log`: the traffic
    // log is kept (it costs the program time of its own, as it does a user who turns it on).
    Bench(const std::string& dir, int model, bool strict, unsigned baud, bool log)
        : dir_(dir),
          sim_(device::Models()[static_cast<size_t>(model)].simulate(dir + "simulator.mem"), baud),
          paced_(baud != 0) {
        std::filesystem::remove(dir + "traffic.log");
        if (log) link_.TrafficLog = dir + "traffic.log";
        link_.StrictTiming = strict;
        w_ = std::make_unique<TStandaloneWindow>(dm_, link_, dialogs_, dir);
        w_->SaveSettingsOnClose = false;
        w_->Core().SetPause([this](int ms) {
            pauses_ += ms;
            if (paced_) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        });
        w_->Core().BeforeConnect = [this](Settings&) { setenv("TARVELA_COM1", sim_.Path().c_str(), 1); };
        w_->show();
        w_->TipKase->setItemIndex(model);
        w_->Bar->BitBtn1Click();
        if (!w_->Core().Connected) {
            std::fprintf(stderr, "could not connect\n");
            std::exit(1);
        }
        std::filesystem::remove(dir + "traffic.log");  // the connect is not measured
    }
    ~Bench() { w_->close(); }

    Figures run(const std::function<void(TF_Knjizenje&)>& command) {
        pauses_ = 0;
        std::filesystem::remove(dir_ + "traffic.log");
        const int64_t exchanges = link_.Exchanges, bytes = link_.BytesOnTheLine;
        auto t0 = std::chrono::steady_clock::now();
        command(*w_);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const Traffic t = trafficOf(dir_ + "traffic.log");
        const double wireMs = static_cast<double>(link_.BytesOnTheLine - bytes) * 10.0 * 1000.0 / Baud;
        return {ms, wireMs, paced_ ? pauses_ : 0, link_.Exchanges - exchanges, t};
    }

    Tdm_db& dm() { return dm_; }

private:
    std::string dir_;
    sim::PtyDevice sim_;
    bool paced_;
    Tdm_db dm_;
    WidgetDialogs dialogs_;
    TF_Podesavanje link_;
    std::unique_ptr<TF_Knjizenje> w_;
    double pauses_ = 0;
};

void report(const char* what, const Figures& f) {
    std::printf("%-52s %8.0f ms   wire %8.0f ms + pauses %6.0f ms   ratio %5.2f\n", what, f.measuredMs, f.wireMs,
                f.pauseMs, f.measuredMs / (f.wireMs + f.pauseMs));
}

void reportOwn(const char* what, const Figures& f) {
    std::printf("%-52s %8.0f ms   %5lld exchanges   own time %6.3f ms per exchange\n", what, f.measuredMs,
                static_cast<long long>(f.exchanges),
                f.measuredMs / static_cast<double>(std::max<int64_t>(1, f.exchanges)));
}

void reportSplit(const char* what, const Figures& f) {
    const double gaps = std::max(1, f.traffic.gaps);
    std::printf("%-52s %8.0f ms   request to answer %5.2f ms, answer to next request %5.2f ms\n", what,
                f.measuredMs, f.traffic.waitMs / gaps, f.traffic.betweenMs / gaps);
}

// Articles 1..count, marked new, to be written (and so present for the reads).
void seed(Tdm_db& dm, int count) {
    for (int code = 1; code <= count; ++code) {
        dm.froba.append();
        dm.froba.setField("F_ID_KASE", 1);
        dm.froba.setField("F_SIFRA_ROBE", code);
        dm.froba.setField("F_NAZIV_ROBE", "ARTIKAL " + std::to_string(code));
        dm.froba.setField("F_CIJENA_ROBE", code * 0.5);
        dm.froba.setField("F_SIFRA_POR_STOPE", code % 4);
        dm.froba.setField("STAT", "NOV");
        dm.froba.post();
    }
}

void readRange(TF_Knjizenje& w, int from, int to) {
    w.Roba->AskRange = [from, to](Topseg& d) {
        d.RadioButton1->setChecked(true);
        d.Edit1->setText(QString::number(from));
        d.Edit2->setText(QString::number(to));
        return true;
    };
    w.Roba->MenuItem2Click();
}

}  // namespace

int main(int argc, char** argv) {
    const int reads = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int writes = argc > 2 ? std::atoi(argv[2]) : 500;
    const int strictReads = argc > 3 ? std::atoi(argv[3]) : 20;
    const std::string only = argc > 4 ? argv[4] : "";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const auto root = std::filesystem::temp_directory_path() / "tarvela-bench-sync";

    // Paced without the traffic log (as the program runs), at once without and with it (the log's
    // timestamps split each exchange into the register's part and the program's own).
    struct Mode {
        unsigned baud;
        bool log;
        const char* how;
        void (*show)(const char*, const Figures&);
    };
    const Mode modes[] = {{57600, false, "", report},
                          {0, false, ", at once", reportOwn},
                          {0, true, ", at once, traffic log", reportSplit}};
    for (int model : {0, 1}) {
        const char* name = device::Models()[static_cast<size_t>(model)].caption;
        for (const Mode& m : modes) {
            if ((only == "paced" && m.baud == 0) || (only == "at-once" && m.baud != 0)) continue;
            std::filesystem::remove_all(root);
            std::filesystem::create_directories(root);
            const std::string dir = root.string() + "/";
            Bench b(dir, model, false, m.baud, m.log);
            seed(b.dm(), writes);
            char what[96];
            std::snprintf(what, sizeof what, "%s: write %d changed articles%s", name, writes, m.how);
            m.show(what, b.run([](TF_Knjizenje& w) { w.Roba->Upisisamopromjenjenerobe1Click(); }));
            std::snprintf(what, sizeof what, "%s: read %d articles%s", name, reads, m.how);
            m.show(what, b.run([reads](TF_Knjizenje& w) { readRange(w, 1, reads); }));
        }
        if (strictReads > 0) {
            std::filesystem::remove_all(root);
            std::filesystem::create_directories(root);
            Bench b(root.string() + "/", model, true, 57600, false);
            char what[96];
            std::snprintf(what, sizeof what, "%s: read %d articles, strict timing", name, strictReads);
            report(what, b.run([strictReads](TF_Knjizenje& w) { readRange(w, 1, strictReads); }));
        }
    }
    std::filesystem::remove_all(root);
    return 0;
}

// Start-up with a full article table (12000 articles): the time from creating the data module
// and the main window to the window shown with its grid filled, and the peak memory.
// Runs on Qt's offscreen platform.
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "DM_db_source.h"
#include "DatasetModel.h"
#include "WidgetDialogs.h"
#include "StandaloneWindow.h"
#include "U_Knjizenje.h"
#include "U_Podesavanje.h"

namespace {

// Reads the process's peak resident memory in KiB from the VmHWM line of /proc/self/status,
// parsing what follows the six-character prefix; returns -1 when the line or the file is absent.
long peakKiB() {
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Builds the database file with its own data module, which is destroyed at the end of this
// function, so the window later opens the file on its own. Each row gets bar code 3870000000000 +
// code (code 7 gives 3870000000007), price code * 0.5 and rate code % 4, which cycles 1, 2, 3, 0.
void fill(const std::string& dir) {
    Tdm_db dm;
    dm.DatabaseName = dir + Tdm_db::FileName;
    dm.Open();
    for (int code = 1; code <= 12000; ++code)
        dm.SQL.execute(
            "INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_BAR_CODE, F_NAZIV_ROBE, F_SIFRA_GRUPA, "
            "F_SIFRA_POR_STOPE, F_CIJENA_ROBE, F_KOLICINA, STAT) VALUES (1, ?, ?, ?, 1, ?, ?, 0, 'NOV')",
            {double(code), std::to_string(3870000000000 + code),
             "ARTIKAL \xC8" "OKOLADA " + std::to_string(code), double(code % 4), code * 0.5});
    // One commit after all 12000 inserts.
    dm.SQL.commit();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto dir = (std::filesystem::temp_directory_path() / "tarvela-bench-window").string() + "/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    fill(dir);
    // Taken before QApplication exists, so the second printed peak shows what the application and
    // the window add.
    long before = peakKiB();

    // The timed span includes constructing QApplication, the data module and the window.
    auto t0 = std::chrono::steady_clock::now();
    QApplication app(argc, argv);
    Tdm_db dm;
    WidgetDialogs dialogs;
    TF_Podesavanje link;
    TStandaloneWindow w(dm, link, dialogs, dir);
    w.show();
    QApplication::processEvents();
    // A synchronous repaint after the event pass, so the measured time includes drawing the grid's
    // visible rows.
    w.Roba->DBGrid4->viewport()->repaint();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

    std::printf("rows in the grid: %d\n", w.Roba->DBGrid4->model()->rowCount());
    std::printf("start to shown window with filled grid: %.1f ms\n", ms);
    std::printf("peak memory: %.1f MB (%.1f MB before the window)\n", peakKiB() / 1024.0, before / 1024.0);
    // Sorting by name goes by the shop's alphabet (a collation), not the bytes' order.
    for (int column : {3, 1}) {
        t0 = std::chrono::steady_clock::now();
        // Emitting the header's signal directly stands in for a user's click; the loop sorts by
        // column 3 (name), then by column 1 (code).
        w.Roba->DBGrid4->horizontalHeader()->sectionClicked(column);
        QApplication::processEvents();
        std::printf("sort by %-5s (header click): %.1f ms\n", column == 3 ? "name" : "code",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    w.close();
    std::filesystem::remove_all(dir);
    // The exit status is 0 only when the grid still holds all 12000 rows after both sorts.
    return w.Roba->DBGrid4->model()->rowCount() == 12000 ? 0 : 1;
}

// A backup of 12000 articles, and its restore, through the engine's services as the program
// makes them (goal: the backup under 1 s).
//
// usage: bench_backup [ARTICLES]   (default 12000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "DM_db_source.h"

int main(int argc, char** argv) {
    // A non-numeric argument makes atoi give 0, so no articles are inserted and the backup holds
    // an empty list.
    const int articles = argc > 1 ? std::atoi(argv[1]) : 12000;
    const auto root = std::filesystem::temp_directory_path() / "tarvela-bench-backup";
    // Clearing the folder first means files from an earlier run are never counted in the backup's
    // size.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // The trailing '/' lets the file paths below be joined by plain concatenation.
    const std::string dir = root.string() + "/";
    double backupMs = 0, restoreMs = 0;
    {
        Tdm_db dm;
        dm.DatabaseName = dir + Tdm_db::FileName;
        dm.Open();
        {
            // All inserts happen inside this batch's scope and before t0, so only Backup is timed.
            db::CommitBatch batch(dm.SQL);
            for (int code = 1; code <= articles; ++code)
                dm.SQL.execute("Insert into f_roba (f_id_kase, f_sifra_robe, f_bar_code, f_naziv_robe, f_sifra_grupa, "
                               "f_sifra_por_stope, f_cijena_robe, f_kolicina, stat) values (1, ?, '3870000000000', ?, 1, 1, "
                               "?, 1, 'NOV')",
                               {code, "ARTIKAL SA DUGIM IMENOM " + std::to_string(code), code * 0.5});
        }
        const auto t0 = std::chrono::steady_clock::now();
        dm.Backup(dir + "bench.fbk");
        backupMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    const auto t1 = std::chrono::steady_clock::now();
    Tdm_db::Restore(dir + "bench.fbk", dir + "restored.gdb");
    restoreMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
    // Size in whole KB by integer division, for example 1536000 bytes printed as 1500.
    std::printf("backup of %d articles: %7.0f ms (%ld KB)   restore: %7.0f ms\n", articles, backupMs,
                static_cast<long>(std::filesystem::file_size(dir + "bench.fbk") / 1024), restoreMs);
    std::filesystem::remove_all(root);
    return 0;
}

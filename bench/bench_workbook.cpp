// Spreadsheet export of 12000 articles and import of a 12001-row workbook, through the main
// window's handlers (off-screen).
#include <QApplication>
#include <QPlainTextEdit>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "DM_db_source.h"
#include "WidgetDialogs.h"
#include "StandaloneWindow.h"
#include "U_Knjizenje.h"
#include "U_Podesavanje.h"
#include "Workbook.h"

namespace {

// Returns `file` for both the save and the open dialog, so the export and import handlers get a
// path without asking anyone. Set `file` before each handler is called.
class FileDialogs : public WidgetDialogs {
public:
    std::optional<std::string> SaveFileName(const std::string&) override { return file; }
    std::optional<std::string> OpenFileName(const std::string&) override { return file; }
    std::string file;
};

// Wall-clock milliseconds spent in f.
double timed(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is given only the program's name.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    (void)argc;
    const auto root = std::filesystem::temp_directory_path() / "tarvela-bench-workbook";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    const std::string dir = root.string() + "/";
    {
        // This module is scoped so that it is destroyed, committing and detaching, before the
        // window's module opens the same file. Each article has quantity 3, rate 1 and price code
        // * 0.5.
        Tdm_db dm;
        dm.DatabaseName = dir + Tdm_db::FileName;
        dm.Open();
        for (int code = 1; code <= 12000; ++code)
            dm.SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_BAR_CODE, F_NAZIV_ROBE, F_SIFRA_GRUPA, "
                           "F_SIFRA_POR_STOPE, F_CIJENA_ROBE, F_KOLICINA) VALUES (1, ?, ?, ?, 1, 1, ?, 3)",
                           {double(code), std::to_string(3870000000000 + code), "ARTIKAL " + std::to_string(code),
                            code * 0.5});
        dm.SQL.commit();
    }
    // Workbooks of 12000 articles: the same codes as the list with other prices and names, and
    // the same again (nothing changes), so the import's three ways (new, changed, unchanged) are
    // each timed over a whole list.
    auto writeWorkbook = [&](const std::string& file, const std::string& prefix) {
        workbook::Writer w(file);
        for (int code = 1; code <= 12000; ++code) {
            // Row 1 is left for the header, so article `code` goes in row code + 1. The price code
            // * 0.25, the name prefix and the 388… bar codes differ from the list's, so the first
            // import finds every article changed.
            const int r = code + 1;
            w.Number(r, 1, code);
            w.Text(r, 2, prefix + std::to_string(code));
            w.Number(r, 3, code * 0.25);
            w.Number(r, 4, 2);
            w.Text(r, 5, std::to_string(3880000000000 + code), true);
            w.Number(r, 6, 1);
            w.Number(r, 7, 3);
        }
        w.Save();
    };
    writeWorkbook(dir + "uvoz.xlsx", "UVOZ ");
    Tdm_db dm;
    FileDialogs dialogs;
    TF_Podesavanje link;
    TStandaloneWindow window(dm, link, dialogs, dir);
    window.SaveSettingsOnClose = false;
    window.show();
    // Processes pending events so the log is up to date, then returns the line of Memo1 that
    // starts at the last "Uvoz zavrsen".
    auto lastLine = [&] {  // the import's summary
        QApplication::processEvents();
        const QString log = window.Memo1->toPlainText();
        return log.mid(log.lastIndexOf("Uvoz zavrsen")).section('\n', 0, 0).toStdString();
    };
    // The export writes to izvoz.xlsx, so the uvoz.xlsx the imports read is left untouched.
    dialogs.file = dir + "izvoz.xlsx";
    std::printf("export of 12000 articles:            %8.0f ms\n", timed([&] { window.Roba->BitBtn6Click(); }));
    auto import = [&](const char* what) {
        const double ms = timed([&] { window.Roba->BitBtn7Click(); });
        std::printf("import, 12000 rows %-18s %8.0f ms  (%s)\n", what, ms, lastLine().c_str());
    };
    dialogs.file = dir + "uvoz.xlsx";
    import("changed:");
    import("unchanged:");
    dm.SQL.execute("DELETE FROM F_ROBA");
    dm.SQL.commit();
    // The table object is reloaded so the window sees the list as empty before the third import,
    // which must then add every row as new.
    dm.froba.refresh();
    import("into an empty list:");
    std::printf("articles after the imports:          %8d\n", dm.froba.recordCount());
    window.close();
    std::filesystem::remove_all(root);
    return 0;
}

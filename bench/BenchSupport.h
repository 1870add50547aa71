// What a benchmark's core needs from a face that nobody watches: progress that never stops, and
// dialogs that agree and say errors on standard error; and a list of articles to work on.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "DM_db_source.h"
#include "Dialogs.h"
#include "Progress.h"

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

// Articles 1..count, each new (NOV): "ARTIKAL n", a bar code of its own, the price n / 2.
inline void addNewArticles(Tdm_db& dm, int count) {
    for (int code = 1; code <= count; ++code)
        dm.SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_BAR_CODE, F_NAZIV_ROBE, F_SIFRA_GRUPA, "
                       "F_SIFRA_POR_STOPE, F_CIJENA_ROBE, F_KOLICINA, STAT) VALUES (1, ?, ?, ?, 1, 1, ?, 0, 'NOV')",
                       {code, std::to_string(3870000000000 + code), "ARTIKAL " + std::to_string(code), code * 0.5});
    dm.SQL.commit();
    dm.froba.refresh();
}

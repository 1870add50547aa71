// The local data: articles, operators and groups, tax rates and header, as the tabs' dialogs
// and the command line's set-* commands change them, under one set of rules.
#include <cmath>
#include <cstdio>
#include <map>

#include "AppCore.h"
#include "ByteText.h"
#include "DM_db_source.h"
#include "DeviceModel.h"
#include "Numbers.h"
#include "Registry.h"
#include "U_Podesavanje.h"

using device::parseInt;

// ---- articles, local ---------------------------------------------------------------------------

void AppCore::BeginNewArticle() {
    dm_.froba.append();
    // The offer is one above the highest code in the list, so highest 57 gives 58; PostArticle
    // compares against this value to tell an untouched offer from a typed code.
    offeredCode_ = dm_.max("F_roba", "f_sifra_robe", "") + 1;
    dm_.froba.setField(db::col::ArticleCode, offeredCode_);
}

bool AppCore::articleCodeTaken(double code) {
    db::Query q(dm_.SQL);
    // The code goes into the statement as a whole number, so 12.7 is looked up as 12; only the
    // count matters here.
    q.open("select count(*) as n from f_roba where f_sifra_robe = " + std::to_string(static_cast<int64_t>(code)));
    return q.fieldByName("n").asInt() > 0;
}

// Edits the row the grid is on; the caller must run ArticleRulesPass and then PostArticle or
// CancelArticle to end the edit.
bool AppCore::BeginArticleEdit() {
    if (dm_.froba.isEmpty()) return false;
    dm_.froba.edit();
    return true;
}

bool AppCore::ArticleRulesPass() {
    const db::Table& t = dm_.froba;
    double code = t.fieldByName(db::col::ArticleCode).asFloat();
    double price = t.fieldByName(db::col::Price).asFloat();
    double group = t.fieldByName(db::col::GroupNumber).asFloat();
    double rate = t.fieldByName(db::col::Rate).asFloat();
    bool ok = true;
    // Each broken rule shows its own error and clears `ok`, so one call can report several faults,
    // and later checks can look at `ok` to skip work on a row already refused.
    auto rule = [&](bool holds, const char* message) {
        if (!holds) {
            dialogs_.ShowError(message);
            ok = false;
        }
    };
    rule(code >= 0, "Sifra robe ne moze biti manja od 0");
    rule(price >= 0, "Cijena robe ne moze biti manja od 0");
    // A maxPrice of zero or less means the register states no limit. With 9999.99 and a price of
    // 10000, the message shows the limit with two decimals as "9999.99".
    if (Row().limits.maxPrice > 0 && price > Row().limits.maxPrice) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%.2f", Row().limits.maxPrice);
        rule(false, ("Cijena robe ne moze biti veca od " + std::string(limit) + " (najvise sto kasa prima)").c_str());
    }
    rule(code <= 12000, "Sifra robe ne moze biti veca od 12000");
    rule(group >= 0 && group <= 10, "Grupa robe nije u dozvoljenim granicama");
    rule(rate >= 0 && rate <= 3, "Poreska stopa robe nije u dozvoljenim granicama");
    // A rate the shop may not use (its value is 99.99) is no rate for an article.
    if (ok) {
        const char* columns[] = {"A", "E", "J", "K"};
        db::Query q(dm_.SQL);
        q.open("select A, E, J, K from poreskestope");
        // With no tax-rate row stored, this check is skipped and any rate 0..3 passes.
        if (!q.eof() && q.fieldByName(columns[static_cast<int>(rate)]).asFloat() == 99.99)
            rule(false, "Poreska stopa robe nije dozvoljena (99.99)");
    }
    // One bar code, one article: the register and the scanner cannot tell two apart. Leading
    // zeros do not make another code.
    const std::string bar = device::barcodeKey(t.fieldByName(db::col::Barcode).asString());
    // An empty bar code, or one that is empty once its key is taken, is never checked, so any
    // number of articles may have none.
    if (ok && !bar.empty()) {
        db::Query q(dm_.SQL);
        // `containing` only narrows the candidates by substring, and the key comparison below
        // decides. The article's own code is left out, so editing an article does not clash with
        // its own bar code.
        q.open("select f_sifra_robe, f_bar_code from f_roba where f_sifra_robe <> " +
               std::to_string(static_cast<int64_t>(code)) + " and f_bar_code containing " + quotedSql(bar));
        // The loop stops at the first holder found, so only one clash is reported.
        for (q.first(); !q.eof() && ok; q.next())
            if (device::barcodeKey(q.fieldByName(db::col::Barcode).asString()) == bar) {
                dialogs_.ShowError("Barkod vec postoji: artikal " + q.fieldByName(db::col::ArticleCode).asString());
                ok = false;
            }
    }
    // A new article keeps the code typed for it: a whole number that no article has yet.
    if (ok && t.state() == db::DatasetState::Insert && code != offeredCode_) {
        // 12.5 and 0 are refused; 12 is accepted when no row has it.
        rule(code == std::floor(code) && code >= 1, "Sifra robe mora biti cijeli broj veci od 0");
        if (ok && articleCodeTaken(code)) {
            dialogs_.ShowError("Sifra " + std::to_string(static_cast<int64_t>(code)) + " je zauzeta");
            ok = false;
        }
    }
    return ok;
}

void AppCore::PostArticle(const std::string& stat) {
    db::Table& t = dm_.froba;
    // The name is decoded from the shop's code page, trimmed and cut to 32 characters, then
    // encoded back, so "  Mlijeko  " is stored as "Mlijeko".
    QString name = decodeText(t.fieldByName(db::col::ArticleName).asString(), codePage).trimmed().left(32);
    t.setField(db::col::ArticleName, encodeText(name, codePage));
    // The mark is set before the offer check, so a new row carries NOV even when posting fails.
    t.setField(db::col::Mark, stat);
    if (stat == "NOV") {
        // The offered code, untouched, is taken afresh: another program may have used it since.
        if (t.fieldByName(db::col::ArticleCode).asFloat() == offeredCode_)
            t.setField(db::col::ArticleCode, dm_.max("F_roba", "f_sifra_robe", "") + 1);
        // Only new rows get the register field set to 1; an edited row keeps its stored value.
        t.setField(db::col::Register, 1);
    }
    // A failed post is reported by postOrReport; nothing here cancels the row, so it stays in
    // edit.
    postOrReport(t, "Greska upisa podatka u bazu!\r");
}

void AppCore::CancelArticle() { dm_.froba.cancel(); }

void AppCore::ToggleArticleDeleted() {
    guarded([&] {
        db::Table& t = dm_.froba;
        if (t.isEmpty()) return;
        // The toggle is between OBR and an empty mark, so unmarking a row that was NOV or PRO
        // before leaves it with no mark, not its earlier one.
        std::string stat = t.fieldByName(db::col::Mark).asString();
        t.edit();
        t.setField(db::col::Mark, stat == "OBR" ? "" : "OBR");
        if (!postOrReport(t, "Greska upisa podatka u bazu!\r")) return;
        t.refresh();  // stays on the article
    });
}

void AppCore::SortArticlesBy(const char* index) {
    guarded([&] { dm_.froba.setIndexName(index); });
}

void AppCore::FindArticleByCode(const std::string& text) {
    guarded([&] {
        // A code that is not a number finds nothing; the grid stays where it was.
        bool ok = false;
        // Surrounding blanks are dropped, so " 12 " finds code 12.
        double code = QString::fromStdString(text).trimmed().toDouble(&ok);
        if (ok) dm_.froba.locate(db::col::ArticleCode, code);
    });
}

void AppCore::FindArticleByName(const std::string& bytes) {
    guarded([&] {
        // Only the name search logs a miss; the code and bar-code searches stay silent.
        if (!dm_.froba.locate(db::col::ArticleName, bytes, true)) log("Trazeni pojam nije pronadjen..");
    });
}

void AppCore::FindArticleByBarcode(const std::string& bytes) {
    guarded([&] { dm_.froba.locate(db::col::Barcode, bytes); });
}

void AppCore::EmptyArticles() {
    guarded([&] {
        // A failed backup stops the call before anything is deleted.
        if (!MakeBackup()) return;
        dm_.sqlexec("Delete from f_roba");
        // The statement bypasses the dataset, so the grid is refreshed to show the empty list.
        dm_.froba.refresh();
    });
}

bool AppCore::AcceptAllChanges() {
    bool done = false;
    guarded([&] {
        if (!dm_.Connected()) return;  // no database, nothing to accept
        // Rows marked for deletion in the register go from the list at once: asked first.
        db::Query q(dm_.SQL);
        // Counted before deleting, so the question and the log state how many rows will go.
        q.open("select count(*) as n from f_roba where stat=" + quotedSql("OBR"));
        const int64_t marked = q.fieldByName("n").asInt();
        // The user is asked only when there is something to delete; with no OBR rows the marks are
        // cleared without a question.
        if (marked > 0 && !dialogs_.Confirm(std::to_string(marked) +
                                            " artikala oznacenih za brisanje ce biti obrisano lokalno. Nastaviti?")) {
            log("Izmjene nisu prihvacene");
            return;
        }
        dm_.sqlexec("Delete from f_roba where stat=" + quotedSql("OBR"));
        // After the deletion, every remaining mark (NOV, PRO) is cleared, so the list reads as
        // matching the registers.
        dm_.sqlexec("Update f_roba set stat=null where stat is not null");
        // Refresh is skipped on an empty dataset.
        if (!dm_.froba.isEmpty()) dm_.froba.refresh();
        log("Izmjene prihvacene bez slanja na kasu; obrisano lokalno: " + std::to_string(marked));
        done = true;
    });
    return done;
}

void AppCore::ListDuplicateBarcodes() {
    guarded([&] {
        // Keyed by the bar code's key, so codes that differ only in leading zeros fall together;
        // the map's order sorts the report by key, and the query's order sorts each key's articles
        // by code.
        std::map<std::string, std::vector<std::string>> byCode;
        db::Query q(dm_.SQL);
        q.open("select f_sifra_robe, f_naziv_robe, f_bar_code from f_roba order by f_sifra_robe");
        for (q.first(); !q.eof(); q.next()) {
            const std::string bar = device::barcodeKey(q.fieldByName(db::col::Barcode).asString());
            // Articles without a bar code are left out of the report.
            if (bar.empty()) continue;
            byCode[bar].push_back(
                q.fieldByName(db::col::ArticleCode).asString() + " " +
                device::trimmedBytes(q.fieldByName(db::col::ArticleName).asString()));
        }
        std::string text;
        int shared = 0;
        for (const auto& [bar, articles] : byCode) {
            // A key only one article holds is not a duplicate and is skipped.
            if (articles.size() < 2) continue;
            ++shared;
            text += "\r" + bar + ":";
            for (const auto& a : articles) text += " [" + a + "]";
        }
        // The summary is both logged and shown; the dialog adds one line per shared key, each
        // listing its articles as "[code name]".
        const std::string summary = shared == 0 ? "Nema duplih barkodova"
                                                : "Duplih barkodova: " + std::to_string(shared);
        log(summary);
        dialogs_.ShowMessage(summary + text);
    });
}

std::optional<int> AppCore::RateFrom(const std::string& text) {
    int n = 0;
    // Any whole number passes here; the rate's range is not checked.
    if (parseInt(text, n)) return n;
    dialogs_.ShowError("Pogresan format broja!");
    return std::nullopt;
}

void AppCore::SetRateOfAllArticles(int rate) {
    guarded([&] {
        // An empty list is left alone, so nothing is marked.
        if (dm_.froba.isEmpty()) return;
        // The statement is built from the number, never from typed text.
        const std::string v = std::to_string(rate);
        // Only rows with another rate are changed and marked PRO; with rate 2, rows already at 2
        // keep their mark.
        dm_.sqlexec("Update f_roba set stat=" + quotedSql("PRO") + ", f_sifra_por_stope=" + v +
                    " where f_sifra_por_stope<>" + v);
        dm_.froba.refresh();
    });
}

// ---- operators, groups, tax rates and header, local --------------------------------------------

db::Table& AppCore::table(RowTable which) { return which == RowTable::Operators ? dm_.f_operateri : dm_.f_grupe_roba; }

// `edit` runs between the append and the post, so the dialog fills the new row; a false return
// cancels it.
void AppCore::AddRow(RowTable which, const std::function<bool()>& edit) {
    const bool operators = which == RowTable::Operators;
    const char* field = operators ? "f_sifra_operatera" : "f_sifra_grupa";
    const int limit = operators ? MaxOperators : MaxGroups;
    db::Table& t = table(which);
    guarded([&] {
        // One above the highest stored number, taken from the database each time it is called.
        auto nextNumber = [&] { return dm_.max(operators ? "f_operateri" : "f_grupe_roba", field, "") + 1; };
        auto full = [&](int n) {
            if (n <= limit) return false;
            dialogs_.ShowError(operators ? "Dozvoljeno je max 25 operatera!" : "Dozvoljeno je max 8 grupa!");
            return true;
        };
        // Checked before the dialog opens, so the user does not fill in a row that cannot be
        // stored: with 25 operators, 26 is over the limit.
        if (full(nextNumber())) return;
        t.open();
        t.append();
        t.setField(db::col::Register, 1);
        t.setField(db::col::Mark, "NOV");
        if (!edit()) {
            t.cancel();
            return;
        }
        // The number is taken when the row is stored: on a shared database another program may
        // have added one while the dialog was open.
        const int n = nextNumber();
        if (full(n)) {
            t.cancel();
            return;
        }
        t.setField(field, n);
        // Set again after the dialog, so the stored row carries NOV whatever the dialog left in
        // the field.
        t.setField(db::col::Mark, "NOV");
        if (!operators) {
            double rate = t.fieldByName(db::col::GroupRate).asFloat();
            // The group's rate is clamped to 0..3 and truncated: -1 becomes 0, 5 becomes 3 and 2.9
            // becomes 2.
            t.setField(db::col::GroupRate, rate < 0 ? 0 : rate > 3 ? 3 : static_cast<int>(rate));
        }
        // A failed post is reported and the row cancelled, so the table is not left in insert
        // state.
        if (!postOrReport(t, "Greska u pokusaju azuriranja!\r")) t.cancel();
    });
}

void AppCore::EditRow(RowTable which, const std::function<bool()>& edit) {
    db::Table& t = table(which);
    guarded([&] {
        t.open();
        if (t.isEmpty()) return;
        t.edit();
        if (!edit()) {
            t.cancel();
            return;
        }
        // Any accepted edit marks the row PRO, including a row still marked NOV.
        t.setField(db::col::Mark, "PRO");
        if (!postOrReport(t, "Greska u pokusaju azuriranja!\r")) t.cancel();
    });
}

void AppCore::ToggleRowDeleted(RowTable which) {
    db::Table& t = table(which);
    guarded([&] {
        t.open();
        if (t.isEmpty()) return;
        std::string stat = t.fieldByName(db::col::Mark).asString();
        t.edit();
        // As with articles, unmarking leaves the mark empty rather than restoring NOV or PRO.
        t.setField(db::col::Mark, stat == "OBR" ? "" : "OBR");
        t.post();
    });
}

void AppCore::EmptyRows(RowTable which) {
    db::Table& t = table(which);
    guarded([&] {
        if (!MakeBackup()) return;
        t.open();
        // Each deleteRecord removes the current row, so the loop runs until the table is empty.
        t.first();
        while (!t.isEmpty()) t.deleteRecord();
    });
}

// ---- local data as the command line gives it -----------------------------------------------------

void AppCore::SetArticle(const ArticleFields& a) {
    guarded([&] {
        int code = 0, group = 0, rate = 0;
        // The code must be a whole number from 1 to the register's article limit; with a limit of
        // 5000, 5001 is refused before the table is touched.
        if (!parseInt(a.code, code) || code < 1 || code > Row().limits.articles) {
            dialogs_.ShowError("Sifra robe mora biti cijeli broj od 1 do " + std::to_string(Row().limits.articles));
            return;
        }
        // An empty group is allowed and stored as null; a non-empty one must parse, and its range
        // is left to ArticleRulesPass.
        if (!a.group.empty() && !parseInt(a.group, group)) {
            dialogs_.ShowError("Grupa robe nije u dozvoljenim granicama");
            return;
        }
        // The rate, unlike the group, must be given.
        if (!parseInt(a.rate, rate)) {
            dialogs_.ShowError("Poreska stopa robe nije u dozvoljenim granicama");
            return;
        }
        const auto price = numberIn(decimalPoint(a.price));
        // An empty quantity stores 0; an empty price is refused.
        const auto quantity = a.quantity.empty() ? std::optional<double>(0) : numberIn(decimalPoint(a.quantity));
        if (!price || !quantity) {
            dialogs_.ShowError("Pogresan format broja!");
            return;
        }
        // Lengths are counted in bytes of the shop's code page, as the name arrives.
        if (a.name.size() > 32 || a.barcode.size() > 14) {
            dialogs_.ShowError("Naziv robe ima najvise 32, barkod 14 znakova");
            return;
        }
        db::Table& t = dm_.froba;
        t.open();
        // The code decides between edit and append: an existing article is changed and later
        // marked PRO, a new one is added and marked NOV.
        const bool exists = t.locate(db::col::ArticleCode, code);
        if (exists) {
            t.edit();
        } else {
            t.append();
            t.setField(db::col::ArticleCode, code);
        }
        t.setField(db::col::ArticleName, a.name);
        t.setField(db::col::Barcode, a.barcode);
        t.setField(db::col::GroupNumber, a.group.empty() ? db::Value() : db::Value(group));
        t.setField(db::col::Rate, rate);
        t.setField(db::col::Price, *price);
        t.setField(db::col::Quantity, *quantity);
        offeredCode_ = -1;  // the code given is the code
        // The same rules as the dialog's run on the filled row, and a refused row is cancelled so
        // nothing is stored.
        if (!ArticleRulesPass()) {
            t.cancel();
            return;
        }
        PostArticle(exists ? "PRO" : "NOV");
    });
}

void AppCore::SetTaxRates(const std::array<std::string, 4>& rates) {
    guarded([&] {
        std::array<double, 4> v{};
        // All four rates are checked before the table is opened, so one bad value leaves every
        // stored rate as it was.
        for (size_t i = 0; i < 4; ++i) {
            const auto r = numberIn(decimalPoint(rates[i]));
            // 99.99 marks a rate the register does not allow.
            if (!r || *r < 0 || *r > 99.99) {
                dialogs_.ShowError("Poreska stopa '" + rates[i] + "' nije broj od 0 do 99.99");
                return;
            }
            v[i] = *r;
        }
        db::Table& t = dm_.porstope;
        t.open();
        // The first call on an empty table creates the single row with ID 1; later calls edit the
        // row the table is on.
        if (t.isEmpty()) {
            t.append();
            t.setField("ID", 1);
        } else {
            t.edit();
        }
        const char* columns[] = {"A", "E", "J", "K"};
        // The four values go to A, E, J and K in the order given.
        for (size_t i = 0; i < 4; ++i) t.setField(columns[i], v[i]);
        t.post();
    });
}

void AppCore::SetHeader(const std::array<std::string, 5>& bytes) {
    guarded([&] {
        db::Table& t = dm_.f_objekat;
        t.open();
        const char* columns[] = {"F_NAZIV_OBJEKTA", "F_TEL_BROJ", "F_NAZIV_FIRME", "F_ADRESA_FIRME", "F_STAT_BROJ"};
        for (size_t i = 0; i < 5; ++i) {
            // Each limit is the column's width in the table definition, and all five values are
            // checked before any is written.
            const int size = t.def().column(columns[i])->width;
            if (static_cast<int>(bytes[i].size()) > size) {
                dialogs_.ShowError(std::string(columns[i]) + ": najvise " + std::to_string(size) + " znakova");
                return;
            }
        }
        // As with tax rates, an empty table gets its one row (F_RBR 1); otherwise the current row
        // is edited.
        if (t.isEmpty()) {
            t.append();
            t.setField(db::col::Register, 1);
            t.setField("F_RBR", 1);
        } else {
            t.edit();
        }
        for (size_t i = 0; i < 5; ++i) t.setField(columns[i], bytes[i]);
        t.post();
    });
}

void AppCore::setRow(RowTable which, int number, const std::vector<std::pair<const char*, db::Value>>& fields) {
    db::Table& t = table(which);
    const char* key = which == RowTable::Operators ? db::col::OperatorNumber : db::col::GroupNumber;
    t.open();
    // The number is the row's key: found, the row is edited and marked PRO; missing, it is added
    // with that number and marked NOV.
    if (t.locate(key, number)) {
        t.edit();
        t.setField(db::col::Mark, "PRO");
    } else {
        t.append();
        t.setField(db::col::Register, 1);
        t.setField(key, number);
        t.setField(db::col::Mark, "NOV");
    }
    // The fields are written after the key and the mark, in the order given.
    for (const auto& [field, value] : fields) t.setField(field, value);
    if (!postOrReport(t, "Greska u pokusaju azuriranja!\r")) t.cancel();
}

void AppCore::SetOperator(const std::string& number, const std::string& name, const std::string& password) {
    guarded([&] {
        int n, pw;
        // The number's range is checked here, unlike the dialog's AddRow, which takes the next
        // free one.
        if (!parseInt(number, n) || n < 1 || n > MaxOperators) {
            dialogs_.ShowError("Dozvoljeno je max 25 operatera!");
            return;
        }
        // An empty password is accepted; otherwise it must parse as a whole number of 0 or more.
        if (!password.empty() && (!parseInt(password, pw) || pw < 0)) {
            dialogs_.ShowError("Lozinka operatera mora biti broj");
            return;
        }
        if (name.size() > 32 || password.size() > 16) {
            dialogs_.ShowError("Naziv operatera ima najvise 32, lozinka 16 znakova");
            return;
        }
        setRow(RowTable::Operators, n, {{db::col::OperatorName, db::Value(name)}, {db::col::OperatorPassword, db::Value(password)}});
    });
}

void AppCore::SetGroup(const std::string& number, const std::string& name, const std::string& rate) {
    guarded([&] {
        int n, r;
        // Group numbers run from 1 to MaxGroups; the number names the row to change or create.
        if (!parseInt(number, n) || n < 1 || n > MaxGroups) {
            dialogs_.ShowError("Dozvoljeno je max 8 grupa!");
            return;
        }
        // The rate names one of the four register rates, 0 to 3.
        if (!parseInt(rate, r) || r < 0 || r > 3) {
            dialogs_.ShowError("Poreska stopa robe nije u dozvoljenim granicama");
            return;
        }
        if (name.size() > 32) {
            dialogs_.ShowError("Naziv grupe ima najvise 32 znaka");
            return;
        }
        setRow(RowTable::Groups, n, {{db::col::GroupName, db::Value(name)}, {db::col::GroupRate, db::Value(r)}});
    });
}

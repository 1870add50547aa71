// The article list, local: the article dialog's steps, marks, search and order, and one
// article as the command line gives it, under the dialog's rules.
#include "LocalArticles.h"

#include "Backups.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "ByteText.h"
#include "DM_db_source.h"
#include "Schema.h"
#include "DeviceModel.h"
#include "Numbers.h"
#include "Registry.h"
#include "U_Podesavanje.h"

using device::parseInt;

// ---- articles, local ---------------------------------------------------------------------------

void LocalArticles::BeginNewArticle() {
    // Appends a row and offers the code one above the highest in f_roba (with 41 highest, 42 is
    // offered); offeredCode_ keeps it so ArticleRulesPass and PostArticle can tell whether the
    // user typed another code.
    dm_.froba.append();
    offeredCode_ = dm_.max("F_roba", "f_sifra_robe", "") + 1;
    dm_.froba.setField(db::col::ArticleCode, offeredCode_);
}

// The code is cast to int64_t before the lookup, so 17.0 is looked up as 17; any count above zero
// means taken.
bool LocalArticles::articleCodeTaken(double code) {
    db::Query q(dm_.SQL);
    q.open("select count(*) as n from f_roba where f_sifra_robe = ?", {static_cast<int64_t>(code)});
    return q.fieldByName("n").asInt() > 0;
}

// With no current row, false is returned and nothing is put in edit state, so the caller opens no
// editor.
bool LocalArticles::BeginArticleEdit() {
    if (dm_.froba.isEmpty()) return false;
    dm_.froba.edit();
    return true;
}

// Checks the current row of f_roba. The range rules all run, so several messages can appear at
// once. The tax-rate value, the register model, the bar code and the typed code are checked only
// while everything before them holds, and each of these stops the rest. Returns whether every rule
// held.
bool LocalArticles::ArticleRulesPass() {
    const db::Table& t = dm_.froba;
    double code = t.fieldByName(db::col::ArticleCode).asFloat();
    double price = t.fieldByName(db::col::Price).asFloat();
    double group = t.fieldByName(db::col::GroupNumber).asFloat();
    double rate = t.fieldByName(db::col::Rate).asFloat();
    bool ok = true;
    // Shows the message and clears ok when the condition fails; it does not stop the rules that
    // follow.
    auto rule = [&](bool holds, const char* message) {
        if (!holds) {
            dialogs_.ShowError(message);
            ok = false;
        }
    };
    rule(code >= 0, "Sifra robe ne moze biti manja od 0");
    rule(price >= 0, "Cijena robe ne moze biti manja od 0");
    // A maximum of zero or less means no upper limit; with 500 as limit, 500.01 is refused and the
    // message shows 500.00.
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
        // The rate was held to 0..3 above, so it picks one of the four columns: 0 is A, 1 E, 2 J,
        // 3 K. A fractional rate such as 2.7 is truncated to 2. Only the first row of poreskestope
        // is read, and with no rows no rate is refused here.
        const char* columns[] = {"A", "E", "J", "K"};
        db::Query q(dm_.SQL);
        q.open("select A, E, J, K from poreskestope");
        if (!q.eof() && q.fieldByName(columns[static_cast<int>(rate)]).asFloat() == 99.99)
            rule(false, "Poreska stopa robe nije dozvoljena (99.99)");
    }
    // What the register cannot take is not stored for it.
    if (ok) {
        // The register model judges the name and the bar code only; the code is given as 0.
        const device::Article a{0, t.fieldByName(db::col::ArticleName).asString(), t.fieldByName(db::col::Barcode).asString()};
        if (const std::string why = Model().ArticleProblem(a); !why.empty()) {
            const std::string text = std::string(Row().caption) + ": " + why;
            dialogs_.ShowError(text);
            ok = false;
        }
    }
    // One bar code, one article: the register and the scanner cannot tell two apart. Leading
    // zeros do not make another code.
    if (ok) {
        // The article's own code is excluded, so an article being edited never collides with its
        // own stored bar code.
        if (const auto holder = BarcodeHolder(t.fieldByName(db::col::Barcode).asString(), static_cast<int64_t>(code))) {
            dialogs_.ShowError("Barkod vec postoji: artikal " + std::to_string(*holder));
            ok = false;
        }
    }
    // A new article keeps the code typed for it: a whole number that no article has yet.
    if (ok && t.state() == db::DatasetState::Insert && code != offeredCode_) {
        // Reached only for an inserted row whose code is not the offered one; the offered code is
        // renewed in PostArticle anyway. With 42 offered, typing 42.5 or 0 fails this rule, and
        // typing 7 fails below when 7 is stored.
        rule(code == std::floor(code) && code >= 1, "Sifra robe mora biti cijeli broj veci od 0");
        if (ok && articleCodeTaken(code)) {
            dialogs_.ShowError("Sifra " + std::to_string(static_cast<int64_t>(code)) + " je zauzeta");
            ok = false;
        }
    }
    return ok;
}

// The name is decoded, trimmed and cut to 32 characters, then encoded back into the code page, so
// the cut falls between characters, not bytes. stat is the mark stored on the row.
void LocalArticles::PostArticle(const std::string& stat, bool priceTyped) {
    db::Table& t = dm_.froba;
    QString name = decodeText(t.fieldByName(db::col::ArticleName).asString(), core_.codePage).trimmed().left(32);
    t.setField(db::col::ArticleName, encodeText(name, core_.codePage));
    t.setField(db::col::Mark, stat);
    if (stat == "NOV") {
        // The offered code, untouched, is taken afresh: another program may have used it since.
        if (t.fieldByName(db::col::ArticleCode).asFloat() == offeredCode_)
            t.setField(db::col::ArticleCode, dm_.max("F_roba", "f_sifra_robe", "") + 1);
        t.setField(db::col::Register, 1);
    }
    // On a failed post the promotion is left untouched.
    if (!postOrReport(t, "Greska upisa podatka u bazu!\r")) return;
    keepPromotion(t, priceTyped);
}

// A row in REGULAR_PRICES means the article is on promotion, with IN_FORCE as the promotion's
// price. Example: promotion at 2.49 and 2.99 typed: REGULAR_PRICES.PRICE becomes 2.99, F_ROBA is
// set back to 2.49, the change is committed, the table is refreshed and the log names both prices.
void LocalArticles::keepPromotion(db::Table& t, bool priceTyped) {
    // A price typed while a promotion sets the article's price is the one it returns to at the
    // promotion's end; until then the promotion's price stays in the list and in the registers.
    const db::Value code = t.fieldByName(db::col::ArticleCode);
    // A null price counts as 0.
    const double typed = t.fieldByName(db::col::Price).isNull() ? 0 : t.fieldByName(db::col::Price).asFloat();
    const auto held = dm_.SQL.select("SELECT IN_FORCE FROM REGULAR_PRICES WHERE F_SIFRA_ROBE = ?", {code}).rows;
    if (held.empty()) return;
    const double inForce = held.at(0).at(0).asFloat();
    // A price that was not typed and equals the one in force changes nothing; a typed price is
    // stored as the regular price even when equal.
    if (!priceTyped && samePrice(inForce, typed)) return;
    dm_.SQL.execute("UPDATE REGULAR_PRICES SET PRICE = ? WHERE F_SIFRA_ROBE = ?", {typed, code});
    dm_.SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = ? WHERE F_SIFRA_ROBE = ?", {inForce, code});
    dm_.SQL.commit();
    t.refresh();
    char text[96];
    std::snprintf(text, sizeof text, "Artikal %s je na akciji: %.2f vrijedi od kraja akcije, do tada %.2f",
                  code.asString().c_str(), typed, inForce);
    log(text);
}

// Returns the code of another article whose barcodeKey equals this one's, or none for an empty
// key. CONTAINING only narrows the candidates to codes whose text holds the key; the exact key
// comparison decides, and the first match found is returned.
std::optional<int64_t> LocalArticles::BarcodeHolder(const std::string& barcode, int64_t except) {
    const std::string bar = device::barcodeKey(barcode);
    if (bar.empty()) return std::nullopt;
    for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE, F_BAR_CODE FROM F_ROBA WHERE F_SIFRA_ROBE <> ? AND "
                                           "F_BAR_CODE CONTAINING ?",
                                           {except, bar})
                                .rows)
        if (device::barcodeKey(r.at(1).asString()) == bar) return r.at(0).asInt();
    return std::nullopt;
}

void LocalArticles::CancelArticle() { dm_.froba.cancel(); }

// Flips the mark: OBR becomes empty, and any other mark (NOV, PRO or none) becomes OBR, so
// clearing OBR does not bring back an earlier mark.
void LocalArticles::ToggleArticleDeleted() {
    guarded([&] {
        db::Table& t = dm_.froba;
        if (t.isEmpty()) return;
        std::string stat = t.fieldByName(db::col::Mark).asString();
        t.edit();
        t.setField(db::col::Mark, stat == "OBR" ? "" : "OBR");
        if (!postOrReport(t, "Greska upisa podatka u bazu!\r")) return;
        t.refresh();  // stays on the article
    });
}

void LocalArticles::SortArticlesBy(const char* index) {
    guarded([&] { dm_.froba.setIndexName(index); });
}

// Counts names in articles, operators and groups that hold at least one byte of 0x80 or more;
// any_of gives 0 or 1, so a name with three such bytes counts once.
int64_t LocalArticles::NamesBeyondAscii() {
    int64_t n = 0;
    guarded([&] {
        for (const char* sql : {"SELECT F_NAZIV_ROBE FROM F_ROBA", "SELECT F_NAZIV_OPERATERA FROM F_OPERATERI",
                                "SELECT F_NAZIV_GRUPA FROM F_GRUPE_ROBA"})
            for (const db::Row& r : dm_.SQL.select(sql).rows) {
                const std::string name = r.at(0).asString();
                n += std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            }
    });
    return n;
}

// The trimmed text is parsed as a number: " 12 " looks for code 12, and "12a" finds nothing
// without a lookup.
bool LocalArticles::FindArticleByCode(const std::string& text) {
    bool found = false;
    guarded([&] {
        // A code that is not a number finds nothing.
        bool ok = false;
        double code = QString::fromStdString(text).trimmed().toDouble(&ok);
        if (ok) found = dm_.froba.locate(db::col::ArticleCode, code);
    });
    return found;
}

// The typed text and each stored name, decoded from the code page, both pass searchFolded; any
// name containing the text matches. Text that is empty after trimming finds nothing.
bool LocalArticles::FindArticleByName(const QString& typed, bool next) {
    const QString wanted = searchFolded(typed.trimmed());
    if (wanted.isEmpty()) return false;
    return findFirst(
        db::col::ArticleName,
        [&](const db::Value& v) { return searchFolded(decodeText(v.asString(), core_.codePage)).contains(wanted); }, next);
}

// Bar codes match when the stored key starts with the typed key, so a partial code finds the first
// fitting article.
bool LocalArticles::FindArticleByBarcode(const std::string& typed, bool next) {
    const std::string wanted = device::barcodeKey(typed);
    if (wanted.empty()) return false;
    return findFirst(
        db::col::Barcode, [&](const db::Value& v) { return device::barcodeKey(v.asString()).starts_with(wanted); }, next);
}

// Tries each row once and makes the first non-null match current. Example: 5 rows, recNo 3 and
// next set: rows 4, 0, 1, 2, 3 are tried, so the current row comes last and is found again only
// when no other row matches. With no rows, nothing is found.
bool LocalArticles::findFirst(const char* column, const std::function<bool(const db::Value&)>& matches, bool next) {
    bool found = false;
    guarded([&] {
        db::Table& t = dm_.froba;
        const int field = t.columnIndex(column);
        const int count = t.recordCount();
        // The next one after the current row, round to the first when none follows.
        const int start = next ? std::max(0, t.recNo() + 1) : 0;
        for (int i = 0; i < count && !found; ++i) {
            const int row = (start + i) % count;
            const db::Value v = t.valueAt(row, field);
            if (v.isNull() || !matches(v)) continue;
            t.moveTo(row);
            found = true;
        }
    });
    return found;
}

// Every article is deleted only after MakeBackup succeeds; a failed backup leaves the list as it
// is.
void LocalArticles::EmptyArticles() {
    guarded([&] {
        if (!backups_.MakeBackup()) return;
        dm_.sqlexec("Delete from f_roba");
        dm_.froba.refresh();
    });
}

// Makes the local list count as sent without reaching the register: OBR rows are deleted, every
// remaining mark is cleared, and the list is recorded for this register. Returns true only when
// all of this ran; a refused confirmation returns false and logs it.
bool LocalArticles::AcceptAllChanges() {
    bool done = false;
    guarded([&] {
        if (!dm_.Connected()) return;  // no database, nothing to accept
        // Rows marked for deletion in the register go from the list at once: asked first.
        db::Query q(dm_.SQL);
        q.open("select count(*) as n from f_roba where stat = 'OBR'");
        const int64_t marked = q.fieldByName("n").asInt();
        if (marked > 0 && !dialogs_.Confirm(std::to_string(marked) +
                                            " artikala oznacenih za brisanje ce biti obrisano lokalno. Nastaviti?")) {
            log("Izmjene nisu prihvacene");
            return;
        }
        dm_.sqlexec("Delete from f_roba where stat = 'OBR'");
        // Runs after the delete, so only the marks of kept rows are cleared.
        dm_.sqlexec("Update f_roba set stat=null where stat is not null");
        // As if sent: the register in use holds the list now.
        db::holdListAs(dm_.SQL, core_.registerNumber, false);
        dm_.SQL.commitRetaining();
        // The table view is refreshed only when it has rows.
        if (!dm_.froba.isEmpty()) dm_.froba.refresh();
        log("Izmjene prihvacene bez slanja na kasu; obrisano lokalno: " + std::to_string(marked));
        done = true;
    });
    return done;
}

// Checks a batch. A row whose bar code key appeared in an earlier batch row gets a conflict naming
// that earlier row. A stored article with the same key gets a conflict on the first batch row with
// that key, unless the batch itself carries that article's code. Example: rows 0 and 2 share a key
// and numbers is empty: row 2 gets "Barkod je vec u redu 1".
std::vector<LocalArticles::BarcodeConflict> LocalArticles::BarcodeConflicts(const std::vector<ArticleFields>& rows,
                                                                            const std::vector<int>& numbers) {
    // numbers holds the row numbers the user sees; rows past its end are numbered from 1 by
    // position.
    auto number = [&](size_t i) { return i < numbers.size() ? numbers[i] : static_cast<int>(i) + 1; };
    std::vector<BarcodeConflict> out;
    std::map<std::string, size_t> first;  // bar code -> the row that has it first
    std::set<std::string> codes;
    for (size_t i = 0; i < rows.size(); ++i) {
        codes.insert(rows[i].code);
        const std::string bar = device::barcodeKey(rows[i].barcode);
        if (bar.empty()) continue;
        const auto [at, fresh] = first.emplace(bar, i);
        if (!fresh) out.push_back({i, "Barkod je vec u redu " + std::to_string(number(at->second))});
    }
    // A batch with no bar codes needs no look at the stored list.
    if (first.empty()) return out;
    for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE, F_BAR_CODE FROM F_ROBA WHERE F_BAR_CODE <> ''").rows) {
        const auto it = first.find(device::barcodeKey(r.at(1).asString()));
        // A stored article the batch rewrites is skipped, since the batch replaces its bar code.
        if (it == first.end() || codes.count(std::to_string(r.at(0).asInt()))) continue;
        out.push_back({it->second, "Barkod vec postoji: artikal " + std::to_string(r.at(0).asInt())});
    }
    dm_.SQL.commitRetaining();
    // Sorted by row; the stable sort keeps each row's conflicts in the order they were found.
    std::stable_sort(out.begin(), out.end(), [](const BarcodeConflict& a, const BarcodeConflict& b) { return a.row < b.row; });
    return out;
}

// Groups articles by bar code key, in code order within each group and key order between groups.
// Only keys held by two or more articles are listed, each on its own line as "key: [code name] …".
// The count is logged and shown above the list.
void LocalArticles::ListDuplicateBarcodes() {
    guarded([&] {
        std::map<std::string, std::vector<std::string>> byCode;
        db::Query q(dm_.SQL);
        q.open("select f_sifra_robe, f_naziv_robe, f_bar_code from f_roba order by f_sifra_robe");
        for (q.first(); !q.eof(); q.next()) {
            const std::string bar = device::barcodeKey(q.fieldByName(db::col::Barcode).asString());
            if (bar.empty()) continue;
            byCode[bar].push_back(
                q.fieldByName(db::col::ArticleCode).asString() + " " +
                device::trimmedBytes(q.fieldByName(db::col::ArticleName).asString()));
        }
        std::string text;
        int shared = 0;
        for (const auto& [bar, articles] : byCode) {
            if (articles.size() < 2) continue;
            ++shared;
            text += "\r" + bar + ":";
            for (const auto& a : articles) text += " [" + a + "]";
        }
        const std::string summary = shared == 0 ? "Nema duplih barkodova"
                                                : "Duplih barkodova: " + std::to_string(shared);
        log(summary);
        dialogs_.ShowMessage(summary + text);
    });
}

// Gives the whole number typed, or none after showing a format error.
std::optional<int> LocalArticles::RateFrom(const std::string& text) {
    int n = 0;
    if (parseInt(text, n)) return n;
    dialogs_.ShowError("Pogresan format broja!");
    return std::nullopt;
}

void LocalArticles::SetRateOfAllArticles(int rate) {
    guarded([&] {
        if (dm_.froba.isEmpty()) return;
        // Only articles with another rate change, and they are marked PRO; those already at the
        // rate keep their mark. Nothing runs when the table is empty.
        dm_.sqlexec("Update f_roba set stat = 'PRO', f_sifra_por_stope = ? where f_sifra_por_stope <> ?", {rate, rate});
        dm_.froba.refresh();
    });
}

// ---- local data as the command line gives it -----------------------------------------------------

std::vector<LocalArticles::Problem> LocalArticles::ArticleProblems(const ArticleFields& a) {
    int code = 0, group = 0, rate = 0;
    if (!parseInt(a.code, code) || code < 1 || code > Row().limits.articles)
        return {{"code", "Sifra robe mora biti cijeli broj od 1 do " + std::to_string(Row().limits.articles)}};
    if (!a.group.empty() && !parseInt(a.group, group)) return {{"group", "Grupa robe nije u dozvoljenim granicama"}};
    if (!parseInt(a.rate, rate)) return {{"rate", "Poreska stopa robe nije u dozvoljenim granicama"}};
    const auto price = numberIn(decimalPoint(a.price));
    const auto quantity = a.quantity.empty() ? std::optional<double>(0) : numberIn(decimalPoint(a.quantity));
    if (!price) return {{"price", "Pogresan format broja!"}};
    if (!quantity) return {{"quantity", "Pogresan format broja!"}};
    if (a.name.size() > 32) return {{"name", "Naziv robe ima najvise 32, barkod 14 znakova"}};
    if (a.barcode.size() > 14) return {{"barcode", "Naziv robe ima najvise 32, barkod 14 znakova"}};
    std::vector<Problem> out;
    if (*price < 0) out.push_back({"price", "Cijena robe ne moze biti manja od 0"});
    if (Row().limits.maxPrice > 0 && *price > Row().limits.maxPrice) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%.2f", Row().limits.maxPrice);
        out.push_back({"price", "Cijena robe ne moze biti veca od " + std::string(limit) + " (najvise sto kasa prima)"});
    }
    if (group < 0 || group > 10) out.push_back({"group", "Grupa robe nije u dozvoljenim granicama"});
    if (rate < 0 || rate > 3) out.push_back({"rate", "Poreska stopa robe nije u dozvoljenim granicama"});
    if (out.empty()) {
        const auto rates = dm_.SQL.select("select A, E, J, K from poreskestope").rows;
        // The rate lies in 0..3 here, so it indexes one of the four columns A, E, J, K of the
        // first row.
        if (!rates.empty() && rates.at(0).at(static_cast<size_t>(rate)).asFloat() == 99.99)
            out.push_back({"rate", "Poreska stopa robe nije dozvoljena (99.99)"});
        const device::Article art{0, a.name, a.barcode};
        if (const std::string why = Model().ArticleProblem(art); !why.empty())
            out.push_back({"name", std::string(Row().caption) + ": " + why});
    }
    return out;
}

void LocalArticles::SetArticles(const std::vector<ArticleFields>& all) {
    // Checked already (ArticleProblems, and the bar codes against the list and each other):
    // stored by statement in one transaction, all or nothing, each marked as the dialog marks
    // it (new NOV, else PRO), a price typed during a promotion kept as the regular price.
    guarded([&] {
        // listed holds the stored codes; an inserted code is added, so a later batch row with the
        // same code updates that row instead of inserting it again.
        std::set<int64_t> listed;
        for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE FROM F_ROBA").rows) listed.insert(r.at(0).asInt());
        std::map<int64_t, double> promoted;
        for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE, IN_FORCE FROM REGULAR_PRICES").rows)
            promoted[r.at(0).asInt()] = r.at(1).asFloat();
        int kept = 0;
        std::string keptText;
        try {
            for (const ArticleFields& a : all) {
                int code = 0, group = 0, rate = 0;
                // The parse results are not checked here, since each row passed ArticleProblems
                // before.
                parseInt(a.code, code);
                const bool withGroup = !a.group.empty() && parseInt(a.group, group);
                parseInt(a.rate, rate);
                double price = numberIn(decimalPoint(a.price)).value_or(0);
                const double quantity = a.quantity.empty() ? 0 : numberIn(decimalPoint(a.quantity)).value_or(0);
                const std::string name =
                    encodeText(decodeText(a.name, core_.codePage).trimmed().left(32), core_.codePage);
                // As in keepPromotion: a typed or different price becomes the regular price, and
                // the article keeps the promotion's price. Example: promoted at 1.99 and the batch
                // says 2.49: REGULAR_PRICES gets 2.49, F_ROBA keeps 1.99.
                if (const auto p = promoted.find(code); p != promoted.end() && (a.priceTyped || !samePrice(p->second, price))) {
                    dm_.SQL.execute("UPDATE REGULAR_PRICES SET PRICE = ? WHERE F_SIFRA_ROBE = ?", {price, code});
                    keptText = "Artikal " + std::to_string(code) + " je na akciji: " + money(price) +
                               " vrijedi od kraja akcije, do tada " + money(p->second);
                    price = p->second, ++kept;
                }
                // An empty group is stored as null.
                const db::Value groupValue = withGroup ? db::Value(group) : db::Value();
                if (listed.count(code))
                    dm_.SQL.execute("UPDATE F_ROBA SET F_NAZIV_ROBE = ?, F_BAR_CODE = ?, F_SIFRA_GRUPA = ?, F_SIFRA_POR_STOPE = ?, "
                                    "F_CIJENA_ROBE = ?, F_KOLICINA = ?, STAT = 'PRO' WHERE F_SIFRA_ROBE = ?",
                                    {name, a.barcode, groupValue, rate, price, quantity, code});
                else
                    dm_.SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_NAZIV_ROBE, F_BAR_CODE, F_SIFRA_GRUPA, "
                                    "F_SIFRA_POR_STOPE, F_CIJENA_ROBE, F_KOLICINA, STAT) VALUES (1, ?, ?, ?, ?, ?, ?, ?, 'NOV')",
                                    {code, name, a.barcode, groupValue, rate, price, quantity});
                listed.insert(code);
            }
            dm_.SQL.commit();
        } catch (...) {
            // Any failure rolls back every statement of the batch and rethrows, so no part of the
            // batch is stored.
            dm_.SQL.rollback();
            throw;
        }
        // A single kept price logs its own line; several give one line with their count.
        if (kept == 1) log(keptText);
        else if (kept > 1)
            log(std::to_string(kept) + " artikala je na akciji: nove cijene vrijede od kraja akcije, do tada akcijske");
        reloadTables(false);
    });
}

// Marks the article for deletion without other checks; an unknown code changes no row.
void LocalArticles::MarkDeleted(int code) {
    guarded([&] {
        dm_.SQL.execute("UPDATE F_ROBA SET STAT = 'OBR' WHERE F_SIFRA_ROBE = ?", {code});
        dm_.SQL.commitRetaining();
    });
}

void LocalArticles::SetArticle(const ArticleFields& a) {
    // Stored by statement, as a batch is: a cursor opened earlier would take a change another
    // program committed meanwhile for a conflict, every time.
    const std::vector<Problem> problems = ArticleProblems(a);
    // Each problem is shown, and nothing is stored when there is any.
    for (const Problem& p : problems) dialogs_.ShowError(p.text);
    if (!problems.empty()) return;
    guarded([&] {
        // std::stoll reads the code that ArticleProblems has already parsed; the bar code is
        // checked against every other stored article before the batch path stores the row.
        if (const auto holder = BarcodeHolder(a.barcode, std::stoll(a.code))) {
            dialogs_.ShowError("Barkod vec postoji: artikal " + std::to_string(*holder));
            return;
        }
        SetArticles({a});
    });
}


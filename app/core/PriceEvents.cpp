/*
 * Keeps the shop's price events, which are temporary promotions and permanent price changes, in
 * PRICE_EVENTS with their lines in PRICE_EVENT_LINES, and checks every line before it is stored,
 * whether typed, imported from a CSV or workbook, or given as a percent rule. Events() turns the
 * stored rows into prices::Event values, and apply() brings F_ROBA's prices to what is due at a
 * moment. While a promotion sets an article's price, apply() keeps the article's regular price in
 * REGULAR_PRICES and freezes the live promotion's prices in PROMOTION_PRICES. Every change to an
 * event's lines calls thawPrices, so the next apply fixes those prices again from the new lines.
 */
#include "PriceEvents.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "DM_db_source.h"
#include "FileLock.h"
#include "Numbers.h"
#include "Registers.h"
#include "Registry.h"
#include "Schema.h"
#include "Workbook.h"

namespace {

// The lock file's byte taken while a program applies the price events (the registers' bytes
// lie above it).
constexpr long ApplyingByte = (1L << 20) - 1;

}  // namespace

// Rows come in start order. The article count is the size of the event's resolved price map, so a
// rule line counts every article it reaches, and a live promotion counts its frozen prices.
std::vector<PriceEvents::EventRow> PriceEvents::List() {
    std::vector<EventRow> rows;
    guarded([&] {
        const std::vector<prices::Event> resolved = Events();
        std::map<int, int> articles;
        for (const prices::Event& e : resolved) articles[e.number] = static_cast<int>(e.prices.size());
        for (const db::Row& r : dm_.SQL.select("SELECT EVENT_ID, NAME, STARTS, ENDS, PRIORITY, STATE FROM PRICE_EVENTS "
                                               "ORDER BY STARTS, EVENT_ID")
                                    .rows) {
            EventRow row;
            row.number = static_cast<int>(r.at(0).asInt());
            row.name = r.at(1).asString();
            row.from = r.at(2).asString();
            // An event with no end is permanent: its end is shown as an empty text.
            row.to = r.at(3).isNull() ? "" : r.at(3).asString();
            row.priority = static_cast<int>(r.at(4).asInt());
            row.state = r.at(5).asString();
            // A permanent price change over was applied; it did not end (the state stored is one).
            if (row.to.empty() && row.state == Ended) row.state = Applied;
            // operator[] gives 0 for an event that Events() skipped because its start could not be
            // read.
            row.articles = articles[row.number];
            rows.push_back(std::move(row));
        }
    });
    return rows;
}

// Returns an empty text when the event is acceptable, and otherwise the first problem found. The
// times are checked first, then the name, which must be 1 to 60 bytes long, so UTF-8 letters count
// as more than one.
std::string PriceEvents::EventProblem(const std::string& name, const std::string& from, const std::string& to) {
    const auto start = prices::instantOf(from);
    if (!start) return "'" + from + "' nije vrijeme (GGGG-MM-DD SS:MM)";
    if (!to.empty()) {
        const auto end = prices::instantOf(to);
        if (!end) return "'" + to + "' nije vrijeme (GGGG-MM-DD SS:MM)";
        // Both times have already been read. Each one is sent through instantOf and back through
        // localTimeOf; if a text does not come back unchanged, that local time was moved, and the
        // message names the time it became.
        if (*end <= *start) {
            // A time in the hour the clock skips in spring is the end of that hour: named as such.
            for (const std::string* t : {&from, &to})
                if (const std::string real = prices::localTimeOf(*prices::instantOf(*t)); real != *t)
                    return "Vrijeme " + *t + " ne postoji (sat se tada pomjera na ljetno vrijeme: to je " + real +
                           "), pa kraj akcije nije poslije pocetka";
            return "Kraj akcije mora biti poslije pocetka";
        }
    }
    if (name.empty() || name.size() > 60) return "Naziv akcije: od 1 do 60 znakova";
    return {};
}

// Draws the number from the event sequence and stores the event as Scheduled, with NULL in ENDS
// when it has no end. It does not commit: the caller commits, so the event and its lines go into
// one transaction.
int64_t PriceEvents::insertEvent(const std::string& name, const std::string& from, const std::string& to, int priority) {
    const int64_t n = dm_.SQL.select(std::string("SELECT GEN_ID(") + db::schema::PriceEventSequence + ", 1) FROM RDB$DATABASE")
                          .rows.at(0)
                          .at(0)
                          .asInt();
    dm_.SQL.execute("INSERT INTO PRICE_EVENTS (EVENT_ID, NAME, STARTS, ENDS, PRIORITY, STATE) VALUES (?, ?, ?, ?, ?, ?)",
                    {n, name, from, to.empty() ? db::Value() : db::Value(to), priority, Scheduled});
    return n;
}

// Returns the new event's number. It returns 0 when the event fails EventProblem or when the
// guarded body does not reach its end.
int PriceEvents::Add(const std::string& name, const std::string& from, const std::string& to, int priority) {
    if (const std::string why = EventProblem(name, from, to); !why.empty()) {
        dialogs_.ShowError(why);
        return 0;
    }
    int number = 0;
    guarded([&] {
        const int64_t n = insertEvent(name, from, to, priority);
        dm_.SQL.commit();
        number = static_cast<int>(n);
    });
    return number;
}

// All or nothing: `wrong` gets (index into lines, reason) for each bad line, and if any line is
// bad nothing is stored and 0 comes back. A code given twice keeps the price of its last line.
int PriceEvents::AddWithPrices(const std::string& name, const std::string& from, const std::string& to, int priority,
                               const std::vector<std::pair<std::string, std::string>>& lines,
                               std::vector<std::pair<size_t, std::string>>& wrong) {
    wrong.clear();
    if (const std::string why = EventProblem(name, from, to); !why.empty()) {
        dialogs_.ShowError(why);
        return 0;
    }
    int number = 0;
    guarded([&] {
        std::set<int64_t> listed;
        // All article codes are loaded once, so that each line is not checked with its own query.
        for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE FROM F_ROBA").rows) listed.insert(r.at(0).asInt());
        std::map<int64_t, double> prices;  // one line per article: a later one replaces an earlier
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string why;
            const auto line = lineOf(lines[i].first, lines[i].second, why);
            // The format is checked first; the existence check only runs for a line whose code and
            // price are well formed.
            if (line && !listed.count(line->first)) why = "Nema artikla sa sifrom " + lines[i].first;
            if (!why.empty()) wrong.emplace_back(i, why);
            else prices[line->first] = line->second;
        }
        // This leaves the lambda, so `number` stays 0 and no transaction has written anything.
        if (!wrong.empty()) return;
        // The event and every line in one transaction: an agent's round never sees it half made.
        const int64_t n = insertEvent(name, from, to, priority);
        // The event is new, so its lines are numbered from 1, in ascending code order because they
        // come from the map.
        int64_t lineNo = 1;
        for (const auto& [code, price] : prices)
            dm_.SQL.execute("INSERT INTO PRICE_EVENT_LINES (EVENT_ID, LINE_NO, F_SIFRA_ROBE, PRICE) VALUES (?, ?, ?, ?)",
                            {n, lineNo++, code, price});
        dm_.SQL.commit();
        number = static_cast<int>(n);
    });
    return number;
}

namespace {

// The event `number` as it is stored, or none (said in an error dialog).
bool eventExists(Tdm_db& dm, Dialogs& dialogs, int number) {
    // Shows the error itself, so callers only need to stop when it returns false.
    if (!dm.SQL.select("SELECT 1 FROM PRICE_EVENTS WHERE EVENT_ID = ?", {number}).rows.empty()) return true;
    dialogs.ShowError("Nema akcije " + std::to_string(number));
    return false;
}

// A promotion's lines changed: its prices are fixed afresh when it is next applied.
void thawPrices(Tdm_db& dm, int number) { dm.SQL.execute("DELETE FROM PROMOTION_PRICES WHERE EVENT_ID = ?", {number}); }

int64_t nextLine(Tdm_db& dm, int number) {
    const db::Row r = dm.SQL.select("SELECT MAX(LINE_NO) FROM PRICE_EVENT_LINES WHERE EVENT_ID = ?", {number}).rows.at(0);
    return r.at(0).isNull() ? 1 : r.at(0).asInt() + 1;
}

}  // namespace

// Reads one article line. On failure it returns nullopt and sets `why`. The price is rounded to
// the cent, so "12,5" becomes the pair (code, 12.5).
std::optional<std::pair<int64_t, double>> PriceEvents::lineOf(const std::string& code, const std::string& price,
                                                              std::string& why) {
    const auto c = numberIn(code);
    // numberIn also accepts forms such as "1e3", which means 1000. The floor comparison rejects
    // fractions such as "12.5".
    if (!c || *c != std::floor(*c) || *c < 1 || *c > 12000) {
        why = "'" + code + "' nije sifra od 1 do 12000";
        return std::nullopt;
    }
    const auto p = numberIn(decimalPoint(price));  // "5,29" as the shop types it
    // A limit of zero or less means no upper bound is checked against the price.
    const double limit = Row().limits.maxPrice;
    if (!p || *p < 0.01 || (limit > 0 && *p > limit)) {
        why = "Cijena '" + price + "' nije od 0.01 do " + money(limit > 0 ? limit : 99999999.99);
        return std::nullopt;
    }
    return std::make_pair(static_cast<int64_t>(*c), std::round(*p * 100) / 100);
}

// Checks the line's format before touching the database, then checks that the event and the
// article exist. Returns true only after the commit.
bool PriceEvents::SetPrice(int number, const std::string& code, const std::string& price) {
    std::string why;
    const auto line = lineOf(code, price, why);
    if (!line) {
        dialogs_.ShowError(why);
        return false;
    }
    bool done = false;
    guarded([&] {
        if (!eventExists(dm_, dialogs_, number)) return;
        if (dm_.SQL.select("SELECT 1 FROM F_ROBA WHERE F_SIFRA_ROBE = ?", {line->first}).rows.empty()) {
            dialogs_.ShowError("Nema artikla sa sifrom " + code);
            return;
        }
        // One line per article: a second price for it replaces the first.
        dm_.SQL.execute("DELETE FROM PRICE_EVENT_LINES WHERE EVENT_ID = ? AND F_SIFRA_ROBE = ?", {number, line->first});
        dm_.SQL.execute("INSERT INTO PRICE_EVENT_LINES (EVENT_ID, LINE_NO, F_SIFRA_ROBE, PRICE) VALUES (?, ?, ?, ?)",
                        {number, nextLine(dm_, number), line->first, line->second});
        // A live promotion's frozen prices are dropped, so that the next apply fixes them again
        // with this price included.
        thawPrices(dm_, number);
        dm_.SQL.commit();
        done = true;
    });
    return done;
}

// Runs the same checks as SetPrice but stores nothing. Returns an empty text when the line is
// acceptable.
std::string PriceEvents::LineProblem(const std::string& code, const std::string& price) {
    std::string why;
    const auto line = lineOf(code, price, why);
    if (line) guarded([&] {
            if (dm_.SQL.select("SELECT 1 FROM F_ROBA WHERE F_SIFRA_ROBE = ?", {line->first}).rows.empty())
                why = "Nema artikla sa sifrom " + code;
            dm_.SQL.commitRetaining();
        });
    return why;
}

// Uses the same code check as lineOf, without a message. Returns the article's name, its list
// price (0 when NULL) and, when the event has an own line for the article, that line's price. It
// returns nullopt for a malformed or unknown code.
std::optional<PriceEvents::LineArticle> PriceEvents::ArticleOfLine(int number, const std::string& code) {
    const auto c = numberIn(code);
    if (!c || *c != std::floor(*c) || *c < 1 || *c > 12000) return std::nullopt;
    std::optional<LineArticle> out;
    guarded([&] {
        // The LEFT JOIN keeps the article when the event has no line for it. Rule lines have a
        // NULL article code, so they never join here.
        const auto rows = dm_.SQL.select("SELECT r.F_NAZIV_ROBE, r.F_CIJENA_ROBE, l.PRICE FROM F_ROBA r LEFT JOIN "
                                         "PRICE_EVENT_LINES l ON l.F_SIFRA_ROBE = r.F_SIFRA_ROBE AND l.EVENT_ID = ? "
                                         "WHERE r.F_SIFRA_ROBE = ?",
                                         {number, static_cast<int64_t>(*c)})
                              .rows;
        dm_.SQL.commitRetaining();
        if (rows.empty()) return;
        const db::Row& r = rows.at(0);
        out = LineArticle{r.at(0).asString(), r.at(1).isNull() ? 0 : r.at(1).asFloat(),
                          r.at(2).isNull() ? std::nullopt : std::optional<double>(r.at(2).asFloat())};
    });
    return out;
}

namespace {

// A CSV line's cells (standard quoting: a quoted cell may hold the separator, "" is a quote),
// split at `sep`.
std::vector<std::string> csvCells(const std::string& line, char sep) {
    // Starts with one empty cell, so an empty line gives one empty cell. Quotes are not kept, and
    // a quote in the middle of a cell starts quoting there. Example: `"a;b";"x""y"` split at ';'
    // gives a;b and x"y.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes, a doubled quote adds one quote, and the second one is skipped.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') cells.back() += '"', ++i;
            else if (c == '"') quoted = false;
            else cells.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == sep) {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

// The separator of a line: ';' where one stands outside quotes, else a tab, else ','.
char csvSeparator(const std::string& line) {
    // Each quote flips the quoted state, so an escaped "" flips it twice and has no effect. A ';'
    // outside quotes wins at once, so in "17;12,5" the comma stays inside the price cell.
    bool quoted = false, tab = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == ';') return ';';
        else if (!quoted && c == '\t') tab = true;
    }
    return tab ? '\t' : ',';
}

// A CSV file's cells, at most `lastRow` rows. Throws when the file cannot be read.
workbook::Sheet csvSheet(const std::string& file, int lastRow) {
    // The file is opened in binary mode, so a CRLF line keeps its '\r' until it is cut below.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw workbook::Error(file + ": " + std::strerror(errno));
    workbook::Sheet sheet;
    std::string line;
    // At most lastRow lines are read. Rows and columns count from 1, and each line chooses its own
    // separator.
    for (int row = 1; row <= lastRow && std::getline(in, line); ++row) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Lines longer than 4096 bytes are cut to that length before they are split.
        if (line.size() > 4096) line.resize(4096);
        int column = 1;
        for (const std::string& cell : csvCells(line, csvSeparator(line))) {
            // Empty cells are not set, so column numbers still move on past them.
            if (!cell.empty()) sheet.Set(row, column, cell);
            ++column;
        }
    }
    return sheet;
}

// Trims and lowercases through Qt as UTF-8, so headings such as "ŠIFRA" compare equal to "šifra".
std::string lowered(const std::string& s) { return QString::fromUtf8(s.c_str()).trimmed().toLower().toStdString(); }

}  // namespace

// Returns the number of distinct articles stored, or -1 when the file, its heading or any row is
// wrong, or when the event is missing. In each of these cases nothing is written.
int PriceEvents::ImportPrices(int number, const std::string& file) {
    constexpr int MaxRows = 12001;  // a heading and every code
    workbook::Sheet sheet;
    // The extension is taken from the last dot. A name with no dot gives an empty extension and is
    // read as a workbook.
    const std::string ext = lowered(file.substr(file.find_last_of('.') == std::string::npos ? file.size() : file.find_last_of('.')));
    try {
        // One row more than allowed is read, so that a file that is too long shows up in LastRow.
        sheet = ext == ".csv" || ext == ".txt" ? csvSheet(file, MaxRows + 1) : workbook::Read(file, MaxRows + 1);
    } catch (const workbook::Error& e) {
        dialogs_.ShowError("Greska otvaranja fajla " + file + ": " + e.what());
        return -1;
    }
    // 12001 rows is one heading plus the 12000 possible codes.
    if (sheet.LastRow() > MaxRows) {
        dialogs_.ShowError(file + " ima vise od 12000 redova");
        return -1;
    }
    int codeColumn = 0, priceColumn = 0, first = 1;
    for (const auto& [at, text] : sheet.Cells()) {
        // Only heading cells are wanted, so the loop stops at the first cell outside row 1.
        if (at.first != 1) break;
        const std::string h = lowered(text);
        if (h == "sifra" || h == "šifra" || h == "code" || h == "f_sifra_robe") codeColumn = at.second;
        if (h == "cijena" || h == "price" || h == "f_cijena_robe") priceColumn = at.second;
    }
    // Row 1 is a heading if A1 is not a number, or if a known column name was found. Example: A1
    // "sifra" with "cijena" in C1 reads columns A and C from row 2; a numeric A1 with no names
    // reads columns A and B from row 1.
    if (!numberIn(sheet.Cell(1, 1)) || codeColumn || priceColumn) {
        // A heading: its columns are taken by name, never the first two by chance.
        if (!codeColumn || !priceColumn) {
            dialogs_.ShowError(file + ": zaglavlje nema kolone \"sifra\" i \"cijena\" (\"code\" i \"price\"): nista nije upisano");
            return -1;
        }
        first = 2;
    } else {
        codeColumn = 1, priceColumn = 2;  // no heading: code and price
    }
    int stored = -1;
    guarded([&] {
        if (!eventExists(dm_, dialogs_, number)) return;
        std::set<int64_t> listed;
        for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE FROM F_ROBA").rows) listed.insert(r.at(0).asInt());
        std::map<int64_t, double> lines;
        std::vector<std::string> errors;
        int wrong = 0;
        // A row with both its code and its price empty is skipped without counting as wrong.
        for (int row = first; row <= sheet.LastRow(); ++row) {
            const std::string& code = sheet.Cell(row, codeColumn);
            // A CSV written where the decimal comma is the custom.
            const std::string price = decimalPoint(sheet.Cell(row, priceColumn));
            if (code.empty() && price.empty()) continue;
            std::string why;
            auto line = lineOf(code, price, why);
            if (line && !listed.count(line->first)) {
                why = "nema artikla sa sifrom " + code;
                line.reset();
            }
            if (!line) {
                // Every bad row is counted, but only the first ten are named in the dialog.
                if (++wrong <= 10) errors.push_back("red " + std::to_string(row) + ": " + why);
                continue;
            }
            lines[line->first] = line->second;
        }
        if (wrong > 0) {
            std::string text = "Nista nije upisano u akciju " + std::to_string(number) + ": " + std::to_string(wrong) +
                               (wrong == 1 ? " red nije ispravan" : " redova nije ispravno");
            // The named rows are joined to the message with '\r'.
            for (const std::string& e : errors) text += "\r" + e;
            dialogs_.ShowError(text);
            return;
        }
        int next = nextLine(dm_, number);
        // Each code's old line is removed and its new price is added at the end, the same way
        // SetPrice does it, so an imported price overrides the rules added earlier.
        for (const auto& [code, price] : lines) {
            dm_.SQL.execute("DELETE FROM PRICE_EVENT_LINES WHERE EVENT_ID = ? AND F_SIFRA_ROBE = ?", {number, code});
            dm_.SQL.execute("INSERT INTO PRICE_EVENT_LINES (EVENT_ID, LINE_NO, F_SIFRA_ROBE, PRICE) VALUES (?, ?, ?, ?)",
                            {number, next++, code, price});
        }
        thawPrices(dm_, number);
        dm_.SQL.commit();
        // Duplicate codes in the file fold into one entry, so this counts articles, not rows.
        stored = static_cast<int>(lines.size());
        log("Akcija " + std::to_string(number) + ": ucitano " + std::to_string(stored) + " cijena iz " + file);
    });
    return stored;
}

// Adds a percent rule for one group, or for the whole list when group is nullopt, stored as NULL
// GROUP_NO. The rule is stored as a line with a NULL article code, which is how Events() tells a
// rule from a price.
bool PriceEvents::AddRule(int number, double percent, std::optional<int> group, std::optional<double> ending) {
    // Written as a negation so that NaN is rejected too.
    if (!(percent > -100 && percent <= 1000)) {
        dialogs_.ShowError("Postotak mora biti veci od -100 i najvise 1000");
        return false;
    }
    // The ending is compared to the cent, so 0.4900001 counts as .49.
    if (ending && !(samePrice(*ending, 0.09) || samePrice(*ending, 0.49) || samePrice(*ending, 0.99))) {
        dialogs_.ShowError("Zaokruzenje je .09, .49 ili .99");
        return false;
    }
    bool done = false;
    guarded([&] {
        if (!eventExists(dm_, dialogs_, number)) return;
        dm_.SQL.execute("INSERT INTO PRICE_EVENT_LINES (EVENT_ID, LINE_NO, GROUP_NO, PERCENT, ROUNDING) VALUES (?, ?, ?, ?, ?)",
                        {number, nextLine(dm_, number), group ? db::Value(*group) : db::Value(), percent,
                         ending ? db::Value(*ending) : db::Value()});
        thawPrices(dm_, number);
        dm_.SQL.commit();
        done = true;
    });
    if (!done) return false;
    // Named, so that the shop sees which articles keep their price.
    std::string left;
    int count = 0;
    // The preview uses the regular prices as they stand after the commit. An article for which
    // prices::ruled gives nothing keeps its price, and up to ten such codes are named in the log.
    for (const Preview& p : RulePreview(percent, group, ending))
        if (!p.ruled && ++count <= 10) left += (left.empty() ? "" : ", ") + std::to_string(p.code);
    if (count > 0)
        log("Akcija " + std::to_string(number) + ": " + std::to_string(count) +
            " artikala pravilo ne mijenja (zaokruzenje bi vratilo cijenu): " + left + (count > 10 ? ", ..." : ""));
    return true;
}

// The event's lines, frozen prices and row go in one commit. Regular prices waiting in
// REGULAR_PRICES stay; apply drops them once no promotion sets the article's price.
bool PriceEvents::Remove(int number) {
    bool done = false;
    guarded([&] {
        if (!eventExists(dm_, dialogs_, number)) return;
        dm_.SQL.execute("DELETE FROM PRICE_EVENT_LINES WHERE EVENT_ID = ?", {number});
        thawPrices(dm_, number);
        dm_.SQL.execute("DELETE FROM PRICE_EVENTS WHERE EVENT_ID = ?", {number});
        dm_.SQL.commit();
        done = true;
    });
    return done;
}

namespace {

// Each article's regular price: the one waiting while a promotion sets its price, else the list's.
std::map<int32_t, double> regularPrices(Tdm_db& dm) {
    // Articles whose STAT is 'OBR' are left out, so rules and apply never reach them.
    std::map<int32_t, double> regular;
    for (const db::Row& r : dm.SQL.select("SELECT F_SIFRA_ROBE, F_CIJENA_ROBE FROM F_ROBA WHERE COALESCE(STAT, '') <> 'OBR'").rows)
        regular[static_cast<int32_t>(r.at(0).asInt())] = r.at(1).isNull() ? 0 : r.at(1).asFloat();
    // A saved regular price counts only while the list still holds the price the promotion set.
    // Example: regular 10, promotion 8, saved (10, 8). If the list still says 8, the regular price
    // is 10. If someone typed 9, the regular price is 9.
    for (const db::Row& r : dm.SQL.select("SELECT F_SIFRA_ROBE, PRICE, IN_FORCE FROM REGULAR_PRICES").rows) {
        const auto code = static_cast<int32_t>(r.at(0).asInt());
        auto it = regular.find(code);
        // Saved rows for articles that are not in this map are ignored.
        if (it == regular.end()) continue;
        // A price typed in the list while the promotion held is the new regular price.
        if (samePrice(it->second, r.at(2).asFloat())) it->second = r.at(1).asFloat();
    }
    return regular;
}

}  // namespace

// Resolves every event, ordered by number. `at` maps each number to its index in events so that
// lines can find their event.
std::vector<prices::Event> PriceEvents::Events() {
    std::vector<prices::Event> events;
    const std::map<int32_t, double> regular = regularPrices(dm_);
    std::map<int32_t, int> groupOf;
    // A NULL group counts as group 0.
    for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE, F_SIFRA_GRUPA FROM F_ROBA").rows)
        groupOf[static_cast<int32_t>(r.at(0).asInt())] = r.at(1).isNull() ? 0 : static_cast<int>(r.at(1).asInt());
    // With no model limit, rules are capped at 99999999.99.
    const double limit = Row().limits.maxPrice > 0 ? Row().limits.maxPrice : 99999999.99;
    std::map<int, size_t> at;
    for (const db::Row& r :
         dm_.SQL.select("SELECT EVENT_ID, STARTS, ENDS, PRIORITY FROM PRICE_EVENTS ORDER BY EVENT_ID").rows) {
        prices::Event e;
        e.number = static_cast<int>(r.at(0).asInt());
        const auto start = prices::instantOf(r.at(1).asString());
        if (!start) continue;  // (stored by Add, which checked it)
        e.start = *start;
        e.temporary = !r.at(2).isNull();
        // If ENDS cannot be read, the event stays temporary with no end.
        if (e.temporary) e.end = prices::instantOf(r.at(2).asString());
        e.priority = static_cast<int>(r.at(3).asInt());
        at[e.number] = events.size();
        events.push_back(std::move(e));
    }
    // Lines in their order: a rule reaches every article (of its group) from its regular price;
    // an article's own line, later, has the last word.
    for (const db::Row& r : dm_.SQL.select("SELECT EVENT_ID, F_SIFRA_ROBE, PRICE, GROUP_NO, PERCENT, ROUNDING "
                                           "FROM PRICE_EVENT_LINES ORDER BY EVENT_ID, LINE_NO")
                                .rows) {
        auto it = at.find(static_cast<int>(r.at(0).asInt()));
        if (it == at.end()) continue;
        prices::Event& e = events[it->second];
        // An own price line sets that one article, replacing whatever earlier lines gave it.
        if (!r.at(1).isNull()) {
            e.prices[static_cast<int32_t>(r.at(1).asInt())] = r.at(2).asFloat();
            continue;
        }
        const bool wholeList = r.at(3).isNull();
        const int group = wholeList ? 0 : static_cast<int>(r.at(3).asInt());
        const std::optional<double> ending = r.at(5).isNull() ? std::nullopt : std::optional<double>(r.at(5).asFloat());
        // If prices::ruled returns nothing for an article, the article keeps whatever an earlier
        // line gave it in this event.
        for (const auto& [code, price] : regular)
            if (wholeList || groupOf[code] == group)
                if (const auto p = prices::ruled(price, r.at(4).asFloat(), ending, limit)) e.prices[code] = *p;
    }
    // A promotion already live keeps the prices it started with: a regular price typed since
    // waits for its end instead of moving a rule's prices now.
    std::map<int, std::map<int32_t, double>> fixed;
    for (const db::Row& r : dm_.SQL.select("SELECT EVENT_ID, F_SIFRA_ROBE, PRICE FROM PROMOTION_PRICES").rows)
        fixed[static_cast<int>(r.at(0).asInt())][static_cast<int32_t>(r.at(1).asInt())] = r.at(2).asFloat();
    for (prices::Event& e : events) {
        auto it = fixed.find(e.number);
        if (it == fixed.end()) continue;
        // Frozen prices replace the whole map, own lines included, so lines added since the freeze
        // count only after thawPrices drops it.
        e.prices = std::move(it->second);
        e.pricesFixed = true;
    }
    return events;
}

// Both entry points run apply(); only this one writes the prices and states.
std::vector<PriceEvents::Change> PriceEvents::ApplyToList(prices::Instant t) { return apply(t, true); }

std::vector<PriceEvents::Change> PriceEvents::DueAt(prices::Instant t) { return apply(t, false); }

// Works out what AddRule's rule would give each article of the group, in code order, with the same
// cap that Events() uses. The ruled price is empty where prices::ruled gives nothing.
std::vector<PriceEvents::Preview> PriceEvents::RulePreview(double percent, std::optional<int> group,
                                                          std::optional<double> ending) {
    std::vector<Preview> preview;
    const double limit = Row().limits.maxPrice > 0 ? Row().limits.maxPrice : 99999999.99;
    guarded([&] {
        const std::map<int32_t, double> regular = regularPrices(dm_);
        for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE, F_NAZIV_ROBE, F_SIFRA_GRUPA FROM F_ROBA ORDER BY F_SIFRA_ROBE").rows) {
            const auto code = static_cast<int32_t>(r.at(0).asInt());
            if (group && (r.at(2).isNull() || r.at(2).asInt() != *group)) continue;
            const auto it = regular.find(code);
            if (it == regular.end()) continue;
            preview.push_back({code, r.at(1).asString(), it->second, prices::ruled(it->second, percent, ending, limit)});
        }
    });
    return preview;
}

// The articles a promotion is holding, each with the regular price waiting for it.
std::map<int32_t, double> PriceEvents::Promoted() {
    std::map<int32_t, double> promoted;
    guarded([&] {
        for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE, PRICE FROM REGULAR_PRICES").rows)
            promoted[static_cast<int32_t>(r.at(0).asInt())] = r.at(1).asFloat();
    });
    return promoted;
}

// Returns readable warnings from two checks: temporary events of equal priority that overlap in
// time and share articles, and event prices above what a register's model can hold.
std::vector<std::string> PriceEvents::ScheduleChecks() {
    std::vector<std::string> found;
    const std::vector<prices::Event> events = Events();
    for (size_t i = 0; i < events.size(); ++i)
        for (size_t j = i + 1; j < events.size(); ++j) {
            const prices::Event &a = events[i], &b = events[j];
            if (!a.temporary || !b.temporary || a.priority != b.priority) continue;
            // Intervals are half-open, and a missing end means open-ended. Example: 1–5 and 5–9 do
            // not overlap, because 5 < 5 is false.
            const bool overlap = (!b.end || a.start < *b.end) && (!a.end || b.start < *a.end);
            if (!overlap) continue;
            int shared = 0, first = 0;
            for (const auto& [code, price] : a.prices)
                if (b.prices.count(code) && shared++ == 0) first = code;
            if (shared > 0)
                found.push_back("Akcije " + std::to_string(a.number) + " i " + std::to_string(b.number) +
                                " istog prioriteta se preklapaju na " + std::to_string(shared) + " artikala (prvi: " +
                                std::to_string(first) + "): vrijedi ona koja kasnije pocinje");
        }
    // Each register's model keeps prices up to its own limit.
    std::vector<RegisterInfo> registers;
    guarded([&] { registers = Registers(core_).List(); });
    for (const RegisterInfo& r : registers) {
        const int m = device::ModelIndex(r.model);
        // A register whose model is unknown is skipped.
        if (m < 0) continue;
        const double limit = device::Models()[static_cast<size_t>(m)].limits.maxPrice;
        if (limit <= 0) continue;
        for (const prices::Event& e : events)
            for (const auto& [code, price] : e.prices)
                if (price > limit + 0.005) {
                    found.push_back("Akcija " + std::to_string(e.number) + ": cijena " + money(price) + " artikla " +
                                    std::to_string(code) + " je veca od " + money(limit) + " koliko prima kasa " +
                                    std::to_string(r.number));
                    break;
                }
    }
    return found;
}

// With registerNumber 0 or less, it returns the list's prices with the changes due at t laid over
// them. Otherwise it rebuilds what the register holds from its confirmed article journal entries,
// in ID order.
std::map<int32_t, double> PriceEvents::PricesAt(prices::Instant t, int registerNumber) {
    std::map<int32_t, double> held;
    if (registerNumber <= 0) {
        guarded([&] {
            for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE, F_CIJENA_ROBE FROM F_ROBA").rows)
                held[static_cast<int32_t>(r.at(0).asInt())] = r.at(1).isNull() ? 0 : r.at(1).asFloat();
        });
        for (const Change& c : DueAt(t)) held[c.code] = c.after;
        return held;
    }
    guarded([&] {
        // The journal's times are local, to the millisecond: everything up to the end of the minute.
        const std::string until = prices::localTimeOf(t) + ":59.999";
        for (const db::Row& r : dm_.SQL.select("SELECT KLJUC, TEKST FROM DNEVNIK WHERE F_ID_KASE = ? AND VRSTA = 'artikal' "
                                               "AND ISHOD = ? AND VRIJEME <= ? ORDER BY ID",
                                               {registerNumber, Confirmed, until})
                                    .rows) {
            const auto code = numberIn(r.at(0).asString());
            if (!code) continue;
            const std::string text = r.at(1).asString();
            // A "brisanje" entry takes the article out of the register's prices.
            if (text == "brisanje") {
                held.erase(static_cast<int32_t>(*code));
                continue;
            }
            // "upis: NAME;BARCODE;GROUP;RATE;PRICE" or "ocitano: ..." the same: the price is last.
            if (text.rfind("upis: ", 0) != 0 && text.rfind("ocitano: ", 0) != 0) continue;
            // When the text has no ';', rfind gives npos, and npos + 1 is 0. The whole text then
            // starts with its prefix and is not a number, so the entry is skipped.
            if (const auto price = numberIn(text.substr(text.rfind(';') + 1))) held[static_cast<int32_t>(*code)] = *price;
        }
    });
    return held;
}

std::map<int32_t, std::pair<double, double>> PriceEvents::ChangesAt(prices::Instant t) {
    std::map<int32_t, std::pair<double, double>> changes;
    // Compares the due prices at t - 60 with those at t. Only articles present at both moments are
    // reported.
    const std::map<int32_t, double> before = PricesAt(t - 60, 0), after = PricesAt(t, 0);
    for (const auto& [code, price] : after)
        if (const auto b = before.find(code); b != before.end() && !samePrice(b->second, price))
            changes[code] = {b->second, price};
    return changes;
}

// Works out the prices due at t, and also writes them when `store` is set; the returned changes
// are the same either way. For a local database, programs take turns through a byte lock: it is
// tried up to 150 times, 200 ms apart, and while it is still busy nothing is done.
std::vector<PriceEvents::Change> PriceEvents::apply(prices::Instant t, bool store) {
    std::vector<Change> changes;
    // One program of the shop applies at a time (two agents, the window's "Primijeni sada"): the
    // second waits and then finds the list already brought to the prices due.
    db::ByteLock applying;
    if (store && !dm_.DatabaseName.empty() && !db::isServerDatabase(dm_.DatabaseName)) {
        std::string error;
        for (int i = 0; i < 150 && !applying.take(dm_.LockFileName(), ApplyingByte, error) && applying.busy(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (applying.busy()) {
            log("Akcije upravo primjenjuje drugi program: ponovo kasnije");
            return changes;
        }
    }
    guarded([&] {
        try {
            std::map<int, std::string> state;
            for (const db::Row& r : dm_.SQL.select("SELECT EVENT_ID, STATE FROM PRICE_EVENTS").rows)
                state[static_cast<int>(r.at(0).asInt())] = r.at(1).asString();
            const std::vector<prices::Event> events = Events();
            std::map<int32_t, double> regular = regularPrices(dm_);

            // What was applied already happened at its moment: a clock now before one of them was
            // set back (or an --at lies before it). Nothing is applied until the clock passes it
            // again, or a promotion over would come back and new prices would be taken back.
            prices::Instant applied = 0;
            // `applied` is the latest moment already acted on: the start of each Live or Ended
            // event, and the end of each Ended temporary one.
            for (const prices::Event& e : events) {
                const std::string& was = state[e.number];
                if (was == Live || was == Ended) applied = std::max(applied, e.start);
                if (was == Ended && e.temporary && e.end) applied = std::max(applied, *e.end);
            }
            // Only storing is refused on a clock that went back; DueAt still returns what would be
            // due at t.
            if (store && t < applied) {
                dialogs_.ShowError("Sat racunara (" + prices::localTimeOf(t) + ") je prije vec primijenjenog " +
                                   prices::localTimeOf(applied) + ": je li vracen unazad? Nista se ne primjenjuje dok sat "
                                   "ne prodje to vrijeme");
                return;
            }

            // Permanent events due and not yet applied change the regular prices, once, in the order
            // they start; a promotion over an article keeps its price meanwhile.
            std::vector<const prices::Event*> permanent;
            // Only due permanent events that are still Scheduled are taken, since those already
            // applied are in the list prices. They are sorted by start; on equal starts, the event
            // that prices::wins goes later, so its prices are the ones left standing.
            for (const prices::Event& e : events)
                if (!e.temporary && e.start <= t && state[e.number] == Scheduled) permanent.push_back(&e);
            std::stable_sort(permanent.begin(), permanent.end(), [](const prices::Event* a, const prices::Event* b) {
                return a->start != b->start ? a->start < b->start : prices::wins(*b, *a);
            });
            for (const prices::Event* e : permanent)
                for (const auto& [code, price] : e->prices)
                    if (regular.count(code)) regular[code] = price;

            // The promotions live now, and those over before anything applied them.
            std::vector<prices::Event> live;
            std::map<int, std::string> newState;
            for (const prices::Event& e : events) {
                const std::string& was = state[e.number];
                if (!e.temporary) {
                    // A due permanent event becomes Ended, which List() shows as Applied because
                    // it has no end.
                    if (was == Scheduled && e.start <= t) newState[e.number] = Ended;
                    continue;
                }
                if (prices::liveAt(e, t)) {
                    live.push_back(e);
                    if (was != Live) newState[e.number] = Live;
                } else if (e.end && *e.end <= t && was != Ended && was != Missed) {
                    // A promotion that ended without ever being Live becomes Missed, and one that
                    // was Live becomes Ended.
                    newState[e.number] = was == Live ? Ended : Missed;
                }
            }
            const std::map<int32_t, prices::InForce> due = prices::pricesAt(regular, live, t);

            std::map<int32_t, std::pair<double, std::string>> listed;  // price, mark
            for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE, F_CIJENA_ROBE, STAT FROM F_ROBA").rows)
                listed[static_cast<int32_t>(r.at(0).asInt())] = {r.at(1).isNull() ? 0 : r.at(1).asFloat(), r.at(2).asString()};
            std::set<int32_t> waiting;
            for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE FROM REGULAR_PRICES").rows)
                waiting.insert(static_cast<int32_t>(r.at(0).asInt()));

            for (const auto& [code, inForce] : due) {
                const auto& [before, mark] = listed[code];
                // An event number of 0 means the regular price is in force.
                const bool promoted = inForce.event != 0;
                if (!samePrice(before, inForce.price)) changes.push_back({code, before, inForce.price, inForce.event});
                if (!store) continue;
                if (!samePrice(before, inForce.price)) {
                    // The registers get it with the next write of the changes; a new article stays new.
                    dm_.SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = ?, STAT = ? WHERE F_SIFRA_ROBE = ?",
                                    {inForce.price, mark == "NOV" ? "NOV" : "PRO", code});
                    journal(dm_, 0, "apply-events", "artikal", code, Confirmed,
                            "cijena: " + money(before) + " -> " + money(inForce.price) +
                                (promoted ? ", akcija " + std::to_string(inForce.event) : ", redovna"));
                }
                // The regular price is saved next to the price now set, which is what
                // regularPrices later compares with the list. An article that is no longer
                // promoted loses its saved row, since its regular price is back in the list.
                if (promoted) {
                    dm_.SQL.execute("DELETE FROM REGULAR_PRICES WHERE F_SIFRA_ROBE = ?", {code});
                    dm_.SQL.execute("INSERT INTO REGULAR_PRICES (F_SIFRA_ROBE, PRICE, IN_FORCE) VALUES (?, ?, ?)",
                                    {code, regular[code], inForce.price});
                } else if (waiting.count(code)) {
                    dm_.SQL.execute("DELETE FROM REGULAR_PRICES WHERE F_SIFRA_ROBE = ?", {code});
                }
            }
            // DueAt stops here, before any state or frozen price is written.
            if (!store) return;
            for (const auto& [number, s] : newState)
                dm_.SQL.execute("UPDATE PRICE_EVENTS SET STATE = ? WHERE EVENT_ID = ?", {s, number});
            // The prices of a promotion now live are fixed as they are; those of one over are let go.
            for (const prices::Event& e : live) {
                if (e.pricesFixed) continue;
                for (const auto& [code, price] : e.prices)
                    dm_.SQL.execute("INSERT INTO PROMOTION_PRICES (EVENT_ID, F_SIFRA_ROBE, PRICE) VALUES (?, ?, ?)",
                                    {e.number, code, price});
            }
            // Events leaving Live, and permanent ones now Ended, have their frozen prices dropped.
            for (const auto& [number, s] : newState)
                if (s != Live) thawPrices(dm_, number);
            dm_.SQL.commit();
            if (dm_.froba.active()) dm_.froba.refresh();
            for (const auto& [number, s] : newState) log("Akcija " + std::to_string(number) + ": " + s);
            if (!changes.empty()) log("Cijene promijenjene po akcijama: " + std::to_string(changes.size()));
        } catch (const db::DbError& e) {
            // Another program (on another PC of a shared database) applied the same changes at
            // the same moment: its commit stands, and the list is where it should be.
            if (!db::isWriteConflict(e.what())) throw;
            dm_.SQL.rollback();
            changes.clear();
            log("Akcije je u isto vrijeme primijenio drugi program: njegove izmjene vrijede");
        }
    });
    return changes;
}

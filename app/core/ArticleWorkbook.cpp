// The articles as a workbook: the export's columns and the import's row rules.
#include <QFileInfo>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "ArticleWorkbook.h"
#include "Commands.h"

#include "Labels.h"

#include "Backups.h"
#include "Q_listaArtikala.h"
#include "Registers.h"
#include "ByteText.h"
#include "DM_db_source.h"
#include "Numbers.h"
#include "Registry.h"
#include "Workbook.h"

// ---- spreadsheet export and import ---------------------------------------------------------------

namespace {

// A row the import leaves out: its sheet row and its article code apart, then why.
std::string rowError(int row, const std::string& code, const std::string& why) {
    return "Red " + std::to_string(row) + " (sifra " + (code.empty() ? std::string("?") : code) + "): " + why;
}

}  // namespace

namespace {

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

// Why a workbook row cannot become an article (empty: it can): the code must be a whole
// number 1..12000 (the device commands send it as one), and the numbers must pass the
// article dialog's rules.
std::string importRowProblem(const std::string& code, const std::string& price, int rate, const std::string& group,
                             double maxPrice) {
    const auto c = numberIn(code);
    if (!c || *c != std::floor(*c) || *c < 1 || *c > 12000) return "'" + code + "' nije sifra od 1 do 12000";
    if (!price.empty()) {
        const auto p = numberIn(price);
        if (p && *p < 0) return "Cijena robe ne moze biti manja od 0";
        // A price the register cannot keep would reach it as another one.
        if (p && maxPrice > 0 && *p > maxPrice) return "Cijena robe je veca nego sto kasa prima";
    }
    if (rate < 0 || rate > 3) return "Poreska stopa robe nije u dozvoljenim granicama";
    if (!group.empty()) {
        const auto g = numberIn(group);
        if (g && (*g < 0 || *g > 10)) return "Grupa robe nije u dozvoljenim granicama";
    }
    return {};
}

}  // namespace

std::vector<ArticleWorkbook::PriceLine> ArticleWorkbook::PriceList() {
    std::vector<PriceLine> lines;
    guarded([&] {
        for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE, F_NAZIV_ROBE, F_CIJENA_ROBE FROM F_ROBA "
                                               "WHERE COALESCE(STAT, '') <> 'OBR' ORDER BY F_SIFRA_ROBE")
                                    .rows)
            lines.push_back({r.at(0).asInt(), device::trimmedBytes(r.at(1).asString()), r.at(2).isNull() ? 0 : r.at(2).asFloat()});
    });
    return lines;
}

bool ArticleWorkbook::SavePriceList(const std::string& file) {
    bool saved = false;
    const std::vector<PriceLine> lines = PriceList();
    guarded([&] {
        workbook::Writer w(file);
        int row = 1;
        w.Text(row, 1, "Sifra");
        w.Text(row, 2, "Naziv");
        w.Text(row, 3, "Cijena");
        for (const PriceLine& l : lines) {
            ++row;
            w.Number(row, 1, static_cast<double>(l.code));
            w.Text(row, 2, utf8(decodeText(l.name, core_.codePage)));
            w.Number(row, 3, l.price);
        }
        w.FitColumns();
        w.Save();
        saved = true;
    });
    if (saved) log("Cjenovnik upisan u " + file);
    return saved;
}

bool ArticleWorkbook::SaveJournal(const std::vector<JournalEntry>& entries, std::string file) {
    // A name typed without an extension gets ".xlsx", as the articles' export does.
    if (QFileInfo(QString::fromStdString(file)).suffix().isEmpty()) file += ".xlsx";
    bool saved = false;
    guarded([&] {
        workbook::Writer w(file);
        const char* titles[] = {"Vrijeme", "Kasa", "Komanda", "Vrsta", "Sifra", "Ishod", "Vrijednosti"};
        for (int c = 0; c < 7; ++c) w.Text(1, c + 1, titles[c]);
        int row = 1;
        for (const JournalEntry& e : entries) {
            ++row;
            const std::string cells[] = {e.time, std::to_string(e.registerNumber), JournalWords(e.command), e.kind,
                                         e.key, e.outcome, utf8(displayText(e.text, core_.codePage))};
            for (int c = 0; c < 7; ++c) w.Text(row, c + 1, cells[c]);
        }
        w.FitColumns();
        w.Save();
        saved = true;
    });
    if (saved) log("Dnevnik izvezen u " + file);
    return saved;
}

namespace {

// Cells that the database writes as numbers go into the sheet as numbers, as a spreadsheet
// would take them when typed.
void cellFor(workbook::Writer& w, int row, int column, const db::Value& v) {
    if (v.isNull()) return;
    if (v.kind() == db::Value::Kind::Text) w.Text(row, column, v.text());
    else w.Number(row, column, v.asFloat());
}

}  // namespace

ArticleWorkbook::ArticleWorkbook(CoreState& core, Backups& backups) : CorePart(core), backups_(backups) {}

ArticleWorkbook::~ArticleWorkbook() = default;

TrepLA& ArticleWorkbook::ArticleList() {
    if (!list_) list_ = std::make_unique<TrepLA>(dm_);  // created on first use, kept
    dm_.f_objekat.open();
    const int cp = host_.CodePageIndex();
    if (cp >= 0) list_->setCodePage(cp == 1 ? CodePage::Cirilica : CodePage::Latinica);
    return *list_;
}

void ArticleWorkbook::ExportArticles(std::string file) {
    guarded([&] {
        // A name typed without an extension gets ".xlsx".
        if (QFileInfo(QString::fromStdString(file)).suffix().isEmpty()) file += ".xlsx";
        std::unique_ptr<workbook::Writer> book;
        try {
            book = std::make_unique<workbook::Writer>(file);
        } catch (const workbook::Error& e) {
            dialogs_.ShowError(e.what());  // the file and the system's reason
            return;
        }
        const CodePage cp = host_.CodePageIndex() == 1 ? CodePage::Cirilica : CodePage::Latinica;
        dm_.sqlopen("Select count(*) as cnt from f_roba");
        ProgressSteps steps(progress_, dm_.up.active() ? static_cast<int>(dm_.up.fieldByName("cnt").asInt()) : 0);
        // The net quantity and its unit last: an earlier version's workbook, without them, still imports.
        const char* titles[] = {"Sifra", "Naziv", "Cijena", "Stopa", "BarCode", "Zaliha", "Grupa", "Neto", "Jedinica"};
        for (int c = 0; c < 9; ++c) book->Text(1, c + 1, titles[c]);
        std::map<int64_t, std::pair<double, std::string>> units;
        for (const db::Row& u : dm_.SQL.select("SELECT F_SIFRA_ROBE, NET_QUANTITY, UNIT FROM ARTICLE_UNITS").rows)
            units[u.at(0).asInt()] = {u.at(1).isNull() ? 0 : u.at(1).asFloat(), u.at(2).asString()};
        db::Table& t = dm_.froba;
        t.open();
        int row = 1;
        log("Pocinjem export podataka u excel..");
        for (int r = 0; r < t.recordCount(); ++r) {
            ++row;
            cellFor(*book, row, 1, t.valueAt(r, 1));
            book->Text(row, 2, utf8(decodeText(t.valueAt(r, 3).asString(), cp)));
            cellFor(*book, row, 3, t.valueAt(r, 6));
            cellFor(*book, row, 4, t.valueAt(r, 5));
            // The bar code stays text, converted like the name: its bytes are the shop's too.
            book->Text(row, 5, utf8(decodeText(t.valueAt(r, 2).asString(), cp)), true);
            cellFor(*book, row, 6, t.valueAt(r, 7));
            cellFor(*book, row, 7, t.valueAt(r, 4));
            if (const auto u = units.find(t.valueAt(r, 1).asInt()); u != units.end()) {
                book->Number(row, 8, u->second.first);
                book->Text(row, 9, u->second.second);
            }
            if (!steps.step()) break;
        }
        book->FitColumns();
        book->Save();
        log(steps.stopped() ? "Export podataka u excel prekinut.." : "Export podataka u excel kompletiran..");
    });
}

void ArticleWorkbook::ImportArticles(const std::string& file) {
    guarded([&] {
        db::Table& t = dm_.froba;
        t.open();
        workbook::Sheet sheet;
        try {
            sheet = workbook::Read(file, 12002);  // the import stops at row 12002 in any case
        } catch (const workbook::Error&) {
            dialogs_.ShowError("Greska otvaranja excel fajla!");
            return;
        }
        const CodePage cp = host_.CodePageIndex() == 1 ? CodePage::Cirilica : CodePage::Latinica;
        if (!backups_.MakeBackup()) return;
        log(" Ucitavam podatke iz " + file);
        ProgressSteps steps(progress_, std::max(0, sheet.LastRow() - 1));
        std::optional<db::Value> lastStored;
        db::CommitBatch batch(dm_.SQL);
        auto trimmedText = [](const std::string& s) { return QString::fromUtf8(s.c_str()).trimmed(); };
        int added = 0, changed = 0, unchanged = 0, skipped = 0;
        // Bar codes the list holds (leading zeros aside), to report a row that brings one that
        // another article already has: the register and the scanner cannot tell them apart.
        std::map<std::string, std::string> barcodeOwner;
        // The list as it stands, by code. Each row is compared with it and only what changes is
        // written, straight through the database's statements: the grid is reloaded once at the
        // end instead of being moved through and kept in order twelve thousand times.
        const db::TableDef& def = t.def();
        std::string columns;
        for (const db::ColumnDef& c : def.columns) columns += (columns.empty() ? "" : ", ") + c.name;
        auto at = [&](const std::string& name) {
            return static_cast<size_t>(def.column(name) - def.columns.data());
        };
        std::map<double, db::Row> listed;
        for (db::Row& r : dm_.SQL.select("SELECT " + columns + " FROM " + def.name).rows) {
            if (const std::string b = device::barcodeKey(r[at(db::col::Barcode)].asString()); !b.empty())
                barcodeOwner.emplace(b, r[at(db::col::ArticleCode)].asString());
            const double code = r[at(db::col::ArticleCode)].asFloat();
            listed.emplace(code, std::move(r));
        }
        std::string updateSql = "UPDATE " + def.name + " SET ";
        std::string insertSql = "INSERT INTO " + def.name + " (" + columns + ") VALUES (";
        for (size_t i = 0; i < def.columns.size(); ++i) {
            updateSql += (i ? ", " : "") + def.columns[i].name + " = ?";
            insertSql += i ? ", ?" : "?";
        }
        updateSql += std::string(" WHERE ") + db::col::Register + " IS NOT DISTINCT FROM ? AND " +
                     db::col::ArticleCode + " = ?";
        insertSql += ")";
        // A workbook with the net quantity and unit columns (this version's export) sets them.
        const bool withUnits = sheet.Cell(1, 8) == "Neto" && sheet.Cell(1, 9) == "Jedinica";
        for (int row = 2;; ++row) {
            std::string code = sheet.Cell(row, 1);
            const QString name = QString::fromUtf8(sheet.Cell(row, 2).c_str());
            const std::string price = decimalPoint(sheet.Cell(row, 3));
            std::string rateText = decimalPoint(sheet.Cell(row, 4));
            const std::string bar = sheet.Cell(row, 5);
            const std::string quantity = decimalPoint(sheet.Cell(row, 6));
            const std::string group = decimalPoint(sheet.Cell(row, 7));
            const std::string net = withUnits ? decimalPoint(sheet.Cell(row, 8)) : "",
                              unit = withUnits ? QString::fromUtf8(sheet.Cell(row, 9).c_str()).trimmed().toLower().toStdString() : "";
            if (rateText.empty()) rateText = "1";
            int rate;
            if (!parseInt(rateText, rate)) rate = 1;
            const std::string bytes = encodeText(name, cp);
            if (row % 100 == 0) log(" Ucitavam red " + std::to_string(row));
            const bool goOn = steps.step();
            std::string problem = code.empty() ? "" : importRowProblem(code, price, rate, group, Row().limits.maxPrice);
            if (problem.empty() && !code.empty())
                problem = Model().ArticleProblem({0, bytes, encodeText(QString::fromUtf8(bar.c_str()).left(14), cp)});
            if (problem.empty() && !code.empty() && (!net.empty() || !unit.empty())) {
                const auto n = numberIn(net);
                if (!n || !(*n > 0) || !labels::isUnit(unit))
                    problem = "neto kolicina i jedinica mjere (kg, g, l, ml, m, kom) nisu ispravne";
            }
            if (!problem.empty()) {
                // The rules the article dialog holds a person to hold for a workbook too.
                ++skipped;
                log(rowError(row, code, problem));
            } else if (!code.empty()) {
                try {
                    const double codeNumber = db::Value(code).asFloat();
                    // The list keeps as much of a name as its column holds (what the program's
                    // own export wrote comes back whole): a longer one is cut, said so, and
                    // compared as it will be stored.
                    const size_t width = static_cast<size_t>(def.column(db::col::ArticleName)->width);
                    const std::string stored = bytes.substr(0, width);
                    if (device::trimmedBytes(bytes).size() > width)
                        log("Naziv artikla " + code + " skracen na " + std::to_string(width) + " znakova");
                    // Cut by characters, not by the bytes of the workbook's UTF-8.
                    std::string barcode = encodeText(QString::fromUtf8(bar.c_str()).left(14), cp);
                    if (barcode.size() < 14) barcode.insert(0, 14 - barcode.size(), '0');
                    const auto existing = listed.find(codeNumber);
                    const bool isNew = existing == listed.end();
                    bool same = false, sameBarcode = false;
                    db::Row next(def.columns.size());
                    if (!isNew) {
                        const db::Row& old = existing->second;
                        next = old;
                        // An empty cell is the bar code the list keeps empty (or as zeros).
                        sameBarcode = device::barcodeKey(barcode) == device::barcodeKey(old[at(db::col::Barcode)].asString());
                        same = decodeText(stored, cp).trimmed() == decodeText(old[at(db::col::ArticleName)].asString(), cp).trimmed() &&
                               trimmedText(price) == trimmedText(old[at(db::col::Price)].asString()) &&
                               trimmedText(rateText) == trimmedText(old[at(db::col::Rate)].asString()) && sameBarcode &&
                               trimmedText(group) == trimmedText(old[at(db::col::GroupNumber)].asString());
                    }
                    auto set = [&](const std::string& name, const db::Value& v) {
                        next[at(name)] = db::storedValue(*def.column(name), v);
                    };
                    if (isNew) set(db::col::Mark, "NOV");
                    else if (!same) set(db::col::Mark, "PRO");
                    set(db::col::Register, 1);
                    set(db::col::ArticleCode, code);
                    set(db::col::ArticleName, stored);
                    set(db::col::Price, price);
                    set(db::col::Rate, rate);
                    set(db::col::GroupNumber, group);
                    if (!sameBarcode) set(db::col::Barcode, barcode);
                    set(db::col::Quantity, quantity);
                    if (isNew) {
                        dm_.SQL.execute(insertSql, next);
                    } else if (!std::equal(next.begin(), next.end(), existing->second.begin(),
                                           [](const db::Value& a, const db::Value& b) {
                                               return a.isNull() == b.isNull() && db::Value::compare(a, b) == 0;
                                           })) {
                        std::vector<db::Value> params = next;
                        params.push_back(existing->second[at(db::col::Register)]);
                        params.push_back(existing->second[at(db::col::ArticleCode)]);
                        // Gone since the list was read: another program deleted it.
                        if (dm_.SQL.execute(updateSql, params) == 0) throw db::RowChanged();
                    }
                    if (withUnits) {
                        const auto whole = static_cast<int64_t>(codeNumber);
                        dm_.SQL.execute("DELETE FROM ARTICLE_UNITS WHERE F_SIFRA_ROBE = ?", {whole});
                        if (!net.empty())
                            dm_.SQL.execute("INSERT INTO ARTICLE_UNITS (F_SIFRA_ROBE, NET_QUANTITY, UNIT) VALUES (?, ?, ?)",
                                            {whole, *numberIn(net), unit});
                    }
                    dm_.SQL.commitRetaining();
                    lastStored = next[at(db::col::ArticleCode)];
                    listed[codeNumber] = next;
                    if (const std::string b = device::barcodeKey(barcode); !b.empty()) {
                        const std::string owner = lastStored->asString();
                        const auto [it, isFirst] = barcodeOwner.emplace(b, owner);
                        if (!isFirst && it->second != owner)
                            log("Barkod vec postoji: artikal " + it->second + " (red " + std::to_string(row) +
                                ", sifra " + owner + ")");
                    }
                    ++(isNew ? added : same ? unchanged : changed);
                } catch (const db::DbError& e) {
                    if (!e.ioError) {
                        ++skipped;
                        log(rowError(row, code, e.what()));
                    } else {
                        // The file takes nothing more (a full disk, a read-only folder): every
                        // later row would fail the same way. What was committed stays.
                        dialogs_.ShowError("Greska upisa u bazu podataka! Uvoz je prekinut u redu " +
                                           std::to_string(row) + "\r" + e.what());
                        break;
                    }
                } catch (const std::exception& e) {
                    // A row the table cannot take is reported and left out; the import goes on.
                    ++skipped;
                    log(rowError(row, code, e.what()));
                }
            }
            if (!goOn) code.clear();
            if (code.empty() || row >= 12002) break;
        }
        log("Uvoz zavrsen: " + std::to_string(added) + " novih, " + std::to_string(changed) + " promijenjenih, " +
               std::to_string(unchanged) + " nepromijenjenih, " + std::to_string(skipped) + " preskocenih redova");
        t.refresh();
        if (lastStored) t.locate(db::col::ArticleCode, *lastStored);
    });
}


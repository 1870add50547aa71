// Compares of what a register holds with the list, and settling an article's difference.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "Compare.h"

#include "Backups.h"
#include "ByteText.h"
#include "DM_db_source.h"
#include "DeviceCommands.h"
#include "DeviceModel.h"
#include "DeviceRun.h"
#include "Registers.h"
#include "Numbers.h"
#include "Registry.h"
#include "TableStore.h"
#include "U_Podesavanje.h"

namespace {

// Takes at most `width` bytes, with a negative width counted as zero, then trims them. Both sides
// of a compare are cut to the same width, so a list name longer than the register keeps still
// matches. For example, with width 3, "Apples" and "Appx" both become "App".
std::string cut(const std::string& bytes, int width) {
    return device::trimmedBytes(bytes.substr(0, static_cast<size_t>(std::max(width, 0))));
}

// The header's lines: where the list keeps each, what a difference calls it, the register's field.
struct HeaderLine {
    const char* column;
    const char* label;
    std::string device::Header::*field;
};
// The order matters: the difference code of a header line is its index here plus one.
// TakeFromRegister reads keys 1..5 back through the same index, so reordering this table changes
// which lines a key picks.
const HeaderLine headerLines[] = {{"F_NAZIV_OBJEKTA", "naziv objekta", &device::Header::shop},
                                  {"F_TEL_BROJ", "telefon", &device::Header::phone},
                                  {"F_NAZIV_FIRME", "naziv firme", &device::Header::company},
                                  {"F_ADRESA_FIRME", "adresa firme", &device::Header::address},
                                  {"F_STAT_BROJ", "statisticki broj", &device::Header::statisticsNumber}};
// Slot i of the register's rates pairs with column rateColumns[i] of PORESKESTOPE, and its
// difference code is i+1.
const char* const rateColumns[] = {"A", "E", "J", "K"};

// A password shown as much as the window shows it: that there is one, not what it is.
std::string masked(const std::string& password) { return password.empty() ? "" : "*****"; }

}  // namespace

// The register's operators, groups, rates and header as a compare read them.
struct CompareRecords {
    // Keyed by operator number, so a later read of the same number replaces the earlier one. The
    // bool decides whether numberedDifferences compares the password at all.
    std::map<int32_t, std::pair<device::Operator, bool>> operators;  // with whether the password came
    struct HeldGroup {
        device::Group group;
        bool withRate;
        int32_t registerId;
    };
    std::map<int32_t, HeldGroup> groups;
    // Four slots, one per rate column. A slot stays empty when no answer named that rate, and an
    // empty slot is neither compared nor taken.
    std::array<std::optional<double>, 4> rates;
    std::optional<device::Header> header;
};

// What a compare reads: kept as what the register holds (with a journal entry), the list left
// as it is, and here, to be set beside the list and to settle the differences from.
class CompareCapture : public RegisterStore {
public:
    CompareCapture(CoreState& core, Tdm_db& dm, TF_Podesavanje& link) : RegisterStore(core, dm, link, false) {}

    // Each override first stores the record as the register's holding through RegisterStore, then
    // keeps its own copy in `records` for the differ and for last_.
    void Operator(const device::Operator& op, bool withPassword) override {
        RegisterStore::Operator(op, withPassword);
        records.operators[op.number] = {op, withPassword};
    }
    void Group(const device::Group& g, bool withRate, int32_t registerId) override {
        RegisterStore::Group(g, withRate, registerId);
        records.groups[g.number] = {g, withRate, registerId};
    }
    void Rate(int index, double value) override {
        // An index outside 0..3 is dropped entirely: it is not stored and not recorded, since
        // `records.rates` has only four slots.
        if (index < 0 || index > 3) return;
        RegisterStore::Rate(index, value);
        records.rates[static_cast<size_t>(index)] = value;
    }
    void Header(const device::Header& h) override {
        RegisterStore::Header(h);
        records.header = h;
    }

    CompareRecords records;
};

namespace {

// The list's records of a table by number, those marked for deletion left out: the list does
// not want the register to have them.
template <class F>
void eachListed(Tdm_db& dm, const std::string& select, const std::vector<db::Value>& params, F&& f) {
    // The callback gets the query positioned on each row. Rows marked "OBR" are skipped, so a
    // record marked for deletion that the register still holds shows up as "samo u kasi".
    db::Query q(dm.SQL);
    q.open(select, params);
    for (q.first(); !q.eof(); q.next())
        if (q.fieldByName(db::col::Mark).asString() != "OBR") f(q);
}

// A slot the register answers for with an empty name holds no operator or group: a model that
// always has its slots answers so for the unused ones.
bool holds(const std::string& name) { return !device::trimmedBytes(name).empty(); }

// An operator or a group as a compare sets the list's beside the register's: its name as the
// register keeps it, and one more field (none: the register's answer did not carry it).
struct Numbered {
    std::string name;
    std::optional<std::string> other;
};

// A number only in `listed` gives "samo u listi", and one only in `held` gives "samo u kasi". For
// a number on both sides the names are compared, and the other field is compared only when the
// register carried it. With `secret`, both values become "*****" or "". A password present on both
// sides but different therefore shows "*****" against "*****".
void numberedDifferences(const std::map<int32_t, Numbered>& listed, const std::map<int32_t, Numbered>& held,
                         const char* otherField, bool secret, std::vector<Difference>& out) {
    auto shown = [&](const std::optional<std::string>& v) { return secret ? masked(v.value_or("")) : v.value_or(""); };
    for (const auto& [n, l] : listed) {
        const auto h = held.find(n);
        if (h == held.end()) {
            out.push_back({n, "samo u listi", l.name, ""});
            continue;
        }
        if (l.name != h->second.name) out.push_back({n, "naziv", l.name, h->second.name});
        // If the list has no value (nullopt) and the register carried one, that still counts as a
        // difference.
        if (h->second.other && l.other != h->second.other) out.push_back({n, otherField, shown(l.other), shown(h->second.other)});
    }
    for (const auto& [n, h] : held)
        if (!listed.count(n)) out.push_back({n, "samo u kasi", "", h.name});
}

}  // namespace

// Prices are compared in whole cents after rounding. For example, 12.499 and 12.50 both round to
// 1250 and are equal. The group is compared only for a model that does not file by rate, and then
// only in the form keptGroup gives for the model's group count.
std::vector<Difference> articleDifferences(const device::Article& a, const device::Article& k, const device::ModelRow& row) {
    std::vector<Difference> d;
    const int nameWidth = row.limits.articleName;
    if (cut(a.name, nameWidth) != cut(k.name, nameWidth)) d.push_back({a.code, "naziv", cut(a.name, nameWidth), cut(k.name, nameWidth)});
    if (device::barcodeKey(a.barcode) != device::barcodeKey(k.barcode)) d.push_back({a.code, "bar kod", a.barcode, k.barcode});
    const int groups = row.limits.articleGroups;
    if (!row.can.filesByRate && device::keptGroup(a.group, groups) != device::keptGroup(k.group, groups))
        d.push_back({a.code, "grupa", std::to_string(a.group), std::to_string(k.group)});
    if (a.rate != k.rate) d.push_back({a.code, "stopa", std::to_string(a.rate), std::to_string(k.rate)});
    if (std::llround(a.price * 100) != std::llround(k.price * 100)) d.push_back({a.code, "cijena", money(a.price), money(k.price)});
    return d;
}

// Starts from the register's article, so rate and price always come from `held`. Name, bar code
// and group take the list's own value wherever the register's view of it equals what the register
// holds. For a model that files by rate, the list's group is always kept.
device::Article takenFromRegister(const device::Article& listed, const device::Article& held, const device::ModelRow& row) {
    device::Article taken = held;
    const int width = row.limits.articleName;
    if (cut(listed.name, width) == cut(held.name, width)) taken.name = listed.name;
    if (device::barcodeKey(listed.barcode) == device::barcodeKey(held.barcode)) taken.barcode = listed.barcode;
    if (row.can.filesByRate || device::keptGroup(listed.group, row.limits.articleGroups) == held.group)
        taken.group = listed.group;
    return taken;
}

device::Article takenIntoList(Tdm_db& dm, const device::Article& held, const device::ModelRow& row) {
    // An open list of a local file holds every row there is: no statement needed.
    db::Table& t = dm.froba;
    // With the table open on a local file, the row is found by locate on the table. Otherwise a
    // statement fetches it. Either way, a code the list lacks yields `held` unchanged.
    if (t.active() && !dm.OnServer())
        return t.locate(db::col::ArticleCode, held.code) ? takenFromRegister(articleOf(t), held, row) : held;
    db::Query listed(dm.SQL);
    listed.open("Select * from f_roba where f_sifra_robe = ?", {static_cast<int64_t>(held.code)});
    return listed.eof() ? held : takenFromRegister(articleOf(listed), held, row);
}

// A reversed range is refused with a dialog. Otherwise the range is clamped: `from` to at least 1
// and `to` to 1..limits.articles. For example, 0..5000 with a limit of 3000 reads codes 1..3000, a
// count of 3000.
Comparisons::Differences Comparisons::Articles(int from, int to) {
    if (to < from) {
        dialogs_.ShowError("Gornja granica ne moze biti manja od donje");
        return {};
    }
    from = std::max(from, 1);
    to = std::clamp(to, 1, Row().limits.articles);
    return compare(
        Kind::Articles, to - from + 1, 0, [&](int i) { Model().ReadArticle(from + i); },
        [&](CompareCapture&, std::vector<Difference>& out) {
            // The register side comes from what Registers keeps as held for this register, not
            // from CompareCapture. The reads were stored there through RegisterStore.
            const Holdings held = Registers(core_).Held(core_.registerNumber);
            std::set<int32_t> listed;
            eachListed(dm_,
                       "Select * from f_roba where f_sifra_robe between ? and ? order by f_sifra_robe",
                       {static_cast<int64_t>(from), static_cast<int64_t>(to)},
                       [&](const db::Dataset& row) {
                           const device::Article a = articleOf(row);
                           listed.insert(a.code);
                           const auto h = held.find(a.code);
                           if (h == held.end()) {
                               out.push_back({a.code, "samo u listi", device::trimmedBytes(a.name), ""});
                               return;
                           }
                           for (Difference& d : articleDifferences(a, h->second, Row()))
                               out.push_back(std::move(d));
                       });
            // Held codes outside from..to are ignored, so articles the register holds beyond the
            // range raise no difference.
            for (const auto& [code, k] : held)
                if (code >= from && code <= to && !listed.count(code))
                    out.push_back({code, "samo u kasi", "", device::trimmedBytes(k.name)});
        });
}

// Reads slots 1..limits.operators, pausing afterOperatorRead ms after each read. Names on both
// sides are cut to the text line width, and passwords are trimmed.
Comparisons::Differences Comparisons::Operators() {
    const int width = Row().limits.textLine;
    return compare(
        Kind::Operators, Row().limits.operators, Row().pacing.afterOperatorRead,
        [&](int i) { Model().ReadOperator(i + 1); },
        [&](CompareCapture& c, std::vector<Difference>& out) {
            std::map<int32_t, Numbered> listed, held;
            eachListed(dm_, "select * from f_operateri order by f_sifra_operatera", {}, [&](const db::Dataset& q) {
                listed[static_cast<int32_t>(q.fieldByName(db::col::OperatorNumber).asInt())] = {
                    cut(q.fieldByName(db::col::OperatorName).asString(), width),
                    device::trimmedBytes(q.fieldByName(db::col::OperatorPassword).asString())};
            });
            // Slots answered with an empty name count as unused and are left out of `held`.
            for (const auto& [n, h] : c.records.operators)
                if (holds(h.first.name))
                    held[n] = {cut(h.first.name, width), h.second ? std::optional(device::trimmedBytes(h.first.password)) : std::nullopt};
            numberedDifferences(listed, held, "lozinka", true, out);
        });
}

// The list's rate is the column's text while the register's is std::to_string of its rate. The two
// must render alike or every group with a rate differs.
Comparisons::Differences Comparisons::Groups() {
    const int width = Row().limits.textLine;
    return compare(
        Kind::Groups, Row().limits.groups, Row().pacing.afterGroupRead,
        [&](int i) { Model().ReadGroup(i + 1); },
        [&](CompareCapture& c, std::vector<Difference>& out) {
            std::map<int32_t, Numbered> listed, held;
            eachListed(dm_, "select * from f_grupe_roba order by f_sifra_grupa", {}, [&](const db::Dataset& q) {
                listed[static_cast<int32_t>(q.fieldByName(db::col::GroupNumber).asInt())] = {
                    cut(q.fieldByName(db::col::GroupName).asString(), width), q.fieldByName(db::col::GroupRate).asString()};
            });
            for (const auto& [n, h] : c.records.groups)
                if (holds(h.group.name))
                    held[n] = {cut(h.group.name, width), h.withRate ? std::optional(std::to_string(h.group.rate)) : std::nullopt};
            numberedDifferences(listed, held, "stopa", false, out);
        });
}

// The number of reads comes from the model (TaxRateReads), not a fixed four. Only the first row of
// PORESKESTOPE is compared. An empty table makes the list's side "", which differs from any rate
// the register named.
Comparisons::Differences Comparisons::TaxRates() {
    return compare(
        Kind::TaxRates, Model().TaxRateReads(), Row().pacing.afterRateRead,
        [&](int i) { Model().ReadTaxRates(i); },
        [&](CompareCapture& c, std::vector<Difference>& out) {
            db::Query q(dm_.SQL);
            q.open("select * from PORESKESTOPE");
            for (int i = 0; i < 4; ++i) {
                const auto& held = c.records.rates[static_cast<size_t>(i)];
                if (!held) continue;  // the register's answer did not name it
                const std::string listed = q.eof() ? "" : money(q.fieldByName(rateColumns[i]).asFloat());
                if (listed != money(*held)) out.push_back({i + 1, std::string("stopa ") + rateColumns[i], listed, money(*held)});
            }
        });
}

// A single read. If no header answer came, the differ returns with no differences, while the
// compare itself still counts as complete.
Comparisons::Differences Comparisons::Header() {
    const int width = Row().limits.textLine;
    return compare(
        Kind::Header, 1, 0, [&](int) { Model().ReadHeader(); },
        [&](CompareCapture& c, std::vector<Difference>& out) {
            if (!c.records.header) return;
            db::Query q(dm_.SQL);
            q.open("select * from f_objekat");
            for (int i = 0; i < 5; ++i) {
                const HeaderLine& line = headerLines[i];
                const std::string listed = q.eof() ? "" : cut(q.fieldByName(line.column).asString(), width);
                const std::string held = cut((*c.records.header).*line.field, width);
                if (listed != held) out.push_back({i + 1, line.label, listed, held});
            }
        });
}

// last_ starts empty. Before any compare, TakeFromRegister therefore turns operator and group keys
// into Empty* records, ignores rate keys and changes no header.
Comparisons::Comparisons(CoreState& core, Backups& backups)
    : CorePart(core), backups_(backups), last_(std::make_unique<CompareRecords>()) {}

Comparisons::~Comparisons() = default;

// Empty keys return 0 without making a backup. A failed backup returns -1 before anything is
// touched. Duplicate keys are collapsed by the set.
int Comparisons::TakeFromRegister(Kind kind, const std::vector<int32_t>& keys) {
    if (keys.empty()) return 0;
    // The list's rows are replaced: what they were is kept first.
    if (!backups_.MakeBackup({}, Backups::Reason::BeforeTaking)) return -1;
    const int64_t before = link_.RecordsStored + link_.RecordsRemoved;
    guarded([&] {
        device::TableStore list(dm_, link_);
        const std::set<int32_t> unique(keys.begin(), keys.end());
        switch (kind) {
        case Kind::Articles: {
            const Holdings held = Registers(core_).Held(core_.registerNumber);
            // Opening froba first sends takenIntoList down the table path on a local file.
            dm_.froba.open();
            for (int32_t code : unique) {
                // An article code the register does not hold is written as EmptyArticle, which
                // takes it out of the list.
                if (const auto h = held.find(code); h != held.end()) list.Article(takenIntoList(dm_, h->second, Row()));
                else list.EmptyArticle(code);
            }
            break;
        }
        case Kind::Operators:
            for (int32_t n : unique) {
                const auto h = last_->operators.find(n);
                if (h != last_->operators.end() && holds(h->second.first.name)) list.Operator(h->second.first, h->second.second);
                else list.EmptyOperator(n);
            }
            break;
        case Kind::Groups:
            for (int32_t n : unique) {
                const auto h = last_->groups.find(n);
                if (h != last_->groups.end() && holds(h->second.group.name))
                    list.Group(h->second.group, h->second.withRate, h->second.registerId);
                else list.EmptyGroup(n);
            }
            break;
        case Kind::TaxRates:
            for (int32_t n : unique)
                if (n >= 1 && n <= 4 && last_->rates[static_cast<size_t>(n - 1)]) list.Rate(n - 1, *last_->rates[static_cast<size_t>(n - 1)]);
            break;
        case Kind::Header: {
            // Starting from the register's header, each line whose key (index+1) was not chosen is
            // put back to the list's current value. This lets Header write the whole header while
            // changing only the chosen lines.
            if (!last_->header) break;
            // The lines chosen from the register, the others as the list has them.
            device::Header h = *last_->header;
            db::Query q(dm_.SQL);
            q.open("select * from f_objekat");
            for (int i = 0; i < 5; ++i)
                if (!unique.count(i + 1)) h.*headerLines[i].field = q.eof() ? "" : q.fieldByName(headerLines[i].column).asString();
            list.Header(h);
            break;
        }
        }
    });
    // The count is the growth of the link's stored and removed counters across the guarded block.
    const int changed = static_cast<int>(link_.RecordsStored + link_.RecordsRemoved - before);
    log("Uzeto iz kase: " + std::to_string(changed));
    return changed;
}

// Tax rates and the header are refused with a log line and return 0: they carry no marks.
int Comparisons::SendOurs(Kind kind, const std::vector<int32_t>& keys) {
    if (!Marked(kind)) {
        log("Poreske stope i zaglavlje salje cijele 'Upisi u kasu' njihove stranice");
        return 0;
    }
    struct Target {
        const char* table;
        const char* key;
        db::Table& rows;
    };
    // Only three kinds reach this point, because Marked has already excluded TaxRates and Header.
    // Anything that is not articles or operators resolves to groups.
    const Target t = kind == Kind::Articles    ? Target{"f_roba", "f_sifra_robe", dm_.froba}
                     : kind == Kind::Operators ? Target{"f_operateri", "f_sifra_operatera", dm_.f_operateri}
                                               : Target{"f_grupe_roba", "f_sifra_grupa", dm_.f_grupe_roba};
    int marked = 0;
    guarded([&] {
        const std::set<int32_t> unique(keys.begin(), keys.end());
        // The keys as parameters, a few hundred a statement.
        for (auto it = unique.begin(); it != unique.end();) {
            std::string in;
            std::vector<db::Value> values;
            // Batches of at most 500 parameters; the set keeps keys sorted. For example, 1200 keys
            // run as 500, 500 and 200.
            for (int k = 0; k < 500 && it != unique.end(); ++k, ++it) {
                in += in.empty() ? "?" : ",?";
                values.emplace_back(static_cast<int64_t>(*it));
            }
            // Rows marked 'OBR' or 'NOV' are left as they are, and each batch adds its
            // rowsChanged. A failed statement throws with dm_.greska and ends the loop inside
            // guarded, so later batches are not run.
            if (!dm_.sqlexec(std::string("Update ") + t.table + " set stat='PRO' where coalesce(stat, '') not in ('OBR', 'NOV') and " +
                                 t.key + " in (" + in + ")",
                             values))
                throw db::DbError(dm_.greska);
            marked += static_cast<int>(dm_.rowsChanged);
        }
        // The open table is refreshed so it shows the new marks.
        if (t.rows.active()) t.rows.refresh();
    });
    log("Oznaceno za slanje: " + std::to_string(marked));
    return marked;
}

Comparisons::Differences Comparisons::compare(Kind kind, int count, int pauseMs,
                                              const std::function<void(int)>& read,
                                              const std::function<void(CompareCapture&, std::vector<Difference>&)>& differ) {
    // Indexed by Kind, so this must follow the enum's order.
    static const char* const commands[] = {"compare", "compare-operators", "compare-groups", "compare-tax", "compare-header"};
    Differences result;
    CompareCapture captured(core_, dm_, link_);
    const ReadSinkInUse inUse(core_, &captured);
    const Outcome o = deviceCommand(core_, commands[static_cast<int>(kind)], [&](DeviceRun& run) {
        // Not connected: the lambda returns with result still empty.
        if (!RequireConnected("Kasa nije spojena...")) return;
        run.reads();
        run.progress(std::max(0, count));
        for (int i = 0; i < count; ++i) {
            read(i);
            run.readOne(i);
            pause(pauseMs);
            // A failed step, or a request to stop, returns before the differ runs, so no
            // differences are named.
            if (!run.step() || !run.goOn()) return;
        }
        if (!run.settle()) return;
        std::vector<Difference> differences;
        differ(captured, differences);
        // A stable sort by code keeps each record's differences in the order the differ produced
        // them.
        std::stable_sort(differences.begin(), differences.end(),
                         [](const Difference& x, const Difference& y) { return x.code < y.code; });
        log("Razlika: " + std::to_string(differences.size()));
        result = std::move(differences);
    });
    // Only a compare whose every read went through names the differences: one that missed
    // records would name them as differences that are not.
    result.outcome = o;
    // Even differences already computed are dropped when the outcome is not complete.
    if (!o.complete()) result.reset();
    if (!result) return result;
    // Kept for settling the differences afterwards (articles: what the register holds).
    switch (kind) {
    case Kind::Articles: break;
    case Kind::Operators: last_->operators = captured.records.operators; break;
    case Kind::Groups: last_->groups = captured.records.groups; break;
    case Kind::TaxRates: last_->rates = captured.records.rates; break;
    case Kind::Header: last_->header = captured.records.header; break;
    }
    return result;
}

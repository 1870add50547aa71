/*
 * Checks the shop's article list against the rules of the model in use, and builds dry-run plans
 * of what a write would send to each register. CheckArticles reads the tax rates, the groups and
 * every article not marked OBR, and pushes one finding per rule an article breaks. ReportChecks
 * puts those findings in the log. Each Plan method appends lines through add, which also sums an
 * estimated time from the last measured exchange plus the model's pacing pauses. DryRun chooses
 * the registers, runs the given plan into a fresh part for each, and RegisterInUseKept puts the
 * register in use back when it returns.
 */
#include "SendChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "ByteText.h"
#include "DM_db_source.h"
#include "DeviceCommands.h"
#include "DeviceModel.h"
#include "RegisterCommands.h"
#include "Registers.h"
#include "Registry.h"

std::vector<CheckFinding> SendChecks::CheckArticles() {
    std::vector<CheckFinding> found;
    const device::Limits& limits = Row().limits;
    // The four rates as the list keeps them; 99.99 is one the shop may not use.
    double rates[4] = {0, 0, 0, 0};
    // Stays false when PORESKESTOPE has no row; the rates stay 0 and the 99.99 test below is
    // skipped.
    bool haveRates = false;
    for (const db::Row& r : dm_.SQL.select("SELECT A, E, J, K FROM PORESKESTOPE ROWS 1").rows) {
        for (int i = 0; i < 4; ++i) rates[i] = r.at(static_cast<size_t>(i)).isNull() ? 0 : r.at(static_cast<size_t>(i)).asFloat();
        haveRates = true;
    }
    std::set<int64_t> groups;
    for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_GRUPA FROM F_GRUPE_ROBA").rows)
        if (!r.at(0).isNull()) groups.insert(r.at(0).asInt());
    // Articles are read in code order, so the lowest code with a bar code key owns it. For
    // example, if 5 and 9 share a key, 9 is reported as "ima i artikal 5".
    std::map<std::string, int64_t> barcodeOwner;
    db::Query q(dm_.SQL);
    q.open("select * from f_roba where coalesce(stat, '') <> 'OBR' order by f_sifra_robe");
    for (q.first(); !q.eof(); q.next()) {
        const double codeValue = q.fieldByName(db::col::ArticleCode).asFloat();
        // A fractional code is cut to an integer here, but the floor test below still reports it:
        // 12.5 becomes 12 yet fails codeValue == floor.
        const int64_t code = static_cast<int64_t>(codeValue);
        const std::string c = "Artikal " + q.fieldByName(db::col::ArticleCode).asString() + ": ";
        if (codeValue != std::floor(codeValue) || code < 1 || code > limits.articles)
            found.push_back({code, c + "sifra izvan opsega kase (1.." + std::to_string(limits.articles) + ")"});
        // The length is counted in bytes after trimming. The third field marks this finding as a
        // name cut, which ReportChecks can drop before a write.
        const std::string name = device::trimmedBytes(q.fieldByName(db::col::ArticleName).asString());
        if (static_cast<int>(name.size()) > limits.articleName)
            found.push_back({code, c + "kasa ce naziv skratiti na " + std::to_string(limits.articleName) + " znakova", true});
        if (const std::string bad = Model().LettersNotHeld(name); !bad.empty())
            found.push_back({code, c + "kasa ne prima znakove '" + bad + "' u nazivu"});
        if (const std::string why = Model().ArticleProblem({0, name, q.fieldByName(db::col::Barcode).asString()}); !why.empty())
            found.push_back({code, c + why + ": artikal se ne moze poslati"});
        // An empty key is skipped, so articles without a bar code never clash with each other.
        if (const std::string bar = device::barcodeKey(q.fieldByName(db::col::Barcode).asString()); !bar.empty()) {
            const auto [it, first] = barcodeOwner.emplace(bar, code);
            if (!first) found.push_back({code, c + "bar kod " + bar + " ima i artikal " + std::to_string(it->second)});
        }
        const db::Value price = q.fieldByName(db::col::Price);
        // A null price is not checked, and a maxPrice of 0 sets no upper bound; negative prices
        // are always reported.
        if (!price.isNull() && (price.asFloat() < 0 || (limits.maxPrice > 0 && price.asFloat() > limits.maxPrice))) {
            char text[64];
            std::snprintf(text, sizeof text, "cijena %.2f je izvan onoga sto kasa prima", price.asFloat());
            found.push_back({code, c + text});
        }
        const db::Value rate = q.fieldByName(db::col::Rate);
        const int64_t r = rate.isNull() ? 0 : rate.asInt();
        // The range test comes first, so rates[r] is only indexed for 0..3. For example, rate 2 is
        // refused when the list's rate J is 99.99.
        if (r < 0 || r > 3 || (haveRates && std::fabs(rates[r] - 99.99) < 0.005))
            found.push_back({code, c + "poreska stopa " + std::to_string(r) + " nije dozvoljena"});
        const db::Value group = q.fieldByName(db::col::GroupNumber);
        // A null group number is accepted; only a number missing from F_GRUPE_ROBA is reported.
        if (!group.isNull() && !groups.count(group.asInt()))
            found.push_back({code, c + "grupa " + group.asString() + " nije u listi grupa"});
    }
    return found;
}

size_t SendChecks::ReportChecks(size_t shown, bool sayNone, bool beforeWrite) {
    std::vector<CheckFinding> found;
    // found starts empty, so if the check does not complete, nothing is logged beyond the count
    // line and the return is 0.
    guarded([&] { found = CheckArticles(); });
    // The returned count then excludes the name cuts as well.
    if (beforeWrite)
        found.erase(std::remove_if(found.begin(), found.end(), [](const CheckFinding& f) { return f.nameCut; }), found.end());
    if (found.empty() && !sayNone) return 0;
    for (size_t i = 0; i < found.size() && i < shown; ++i) log(found[i].text);
    // For example, 1200 findings with shown 1000 log 1000 lines and then "... i jos 200".
    if (found.size() > shown) log("... i jos " + std::to_string(found.size() - shown));
    log("Provjera prije slanja: " + std::to_string(found.size()) + " nalaza");
    return found.size();
}

std::string DryRunPart::summary() const {
    int writes = 0, deletes = 0;
    // The ternary picks which counter to increment, writes or deletes, for each line.
    for (const Line& l : lines) ++(l.write ? writes : deletes);
    char text[128];
    std::snprintf(text, sizeof text, "Kasa %d: upisalo bi se %d, obrisalo %d, oko %.1f s", registerNumber, writes, deletes,
                  seconds);
    return text;
}

double SendChecks::exchangeSeconds(const CoreState& core) {
    // A measured value of 0 or below means none yet, so 0.02 s is used.
    return core.lastExchangeSeconds > 0 ? core.lastExchangeSeconds : 0.02;
}

void SendChecks::add(DryRunPart& part, bool write, int32_t code, const std::string& name, double seconds, double price) {
    part.lines.push_back({write, code, name, price});
    part.seconds += seconds;
}

// An article written is read back; a delete waits its pause.
void SendChecks::addArticle(DryRunPart& part, const device::Article& a) {
    // Two exchanges (the write and its read-back) plus the pause, converted from ms. With 0.02 s
    // and a 100 ms pause that is 0.14 s.
    add(part, true, a.code, device::trimmedBytes(a.name), 2 * exchangeSeconds(core_) + Row().pacing.afterArticleWrite / 1000.0,
        a.price);
}

void SendChecks::addDelete(DryRunPart& part, int32_t code) {
    // A delete is a single exchange plus its pause.
    add(part, false, code, {}, exchangeSeconds(core_) + Row().pacing.afterArticleDelete / 1000.0);
}

void SendChecks::PlanArticles(DryRunPart& part, bool all) {
    const WritePlan p = devices_.PlanWrites(part.registerNumber, all);
    // Deletes come before writes among the part's lines.
    for (int32_t code : p.deletes) addDelete(part, code);
    for (const device::Article& a : p.writes) addArticle(part, a);
}

void SendChecks::PlanArticle(DryRunPart& part, int64_t code) {
    // The arguments as the real command reads them; one it would refuse plans nothing.
    if (!devices_.CodesValid(code, code)) throw Unplanned();
    db::Query row(dm_.SQL);
    row.open("Select * from f_roba where f_sifra_robe = ?", {static_cast<int64_t>(code)});
    // A code the list does not have plans nothing.
    if (row.eof()) return;
    const std::string stat = row.fieldByName(db::col::Mark).asString();
    // Marks other than OBR, NOV and PRO plan nothing.
    if (stat == "OBR") addDelete(part, static_cast<int32_t>(code));
    else if (stat == "NOV" || stat == "PRO") addArticle(part, articleOf(row));
}

void SendChecks::PlanDeleteRange(DryRunPart& part, int64_t from, int64_t to) {
    if (!devices_.CodesValid(from, to)) throw Unplanned();
    // The range is clipped at the model's deleteUpTo: 1..5000 with deleteUpTo 3000 plans 3000
    // deletes, and a from above deleteUpTo plans none.
    for (int64_t code = from; code <= std::min<int64_t>(to, Row().limits.deleteUpTo); ++code)
        addDelete(part, static_cast<int32_t>(code));
}

void SendChecks::PlanOperators(DryRunPart& part) {
    // Each pair says whether the operator is written or deleted; both cases are charged two
    // exchanges plus the operator pause.
    for (const auto& [op, write] : commands_.PlanOperators(part.registerNumber))
        add(part, write, op.number, device::trimmedBytes(op.name),
            2 * exchangeSeconds(core_) + Row().pacing.afterOperatorWrite / 1000.0);
}

void SendChecks::PlanGroups(DryRunPart& part) {
    // Every group line is a write, charged one exchange plus the group pause.
    for (const device::Group& g : commands_.PlanGroups(part.registerNumber))
        add(part, true, g.number, device::trimmedBytes(g.name), exchangeSeconds(core_) + Row().pacing.afterGroupWrite / 1000.0);
}

void SendChecks::PlanTaxRates(DryRunPart& part) {
    // One request carries the four; a model that checks them reads them back.
    db::Query q(dm_.SQL);
    q.open("select * from PORESKESTOPE");
    static const char* const columns[] = {"A", "E", "J", "K"};
    // One request, plus the model's read-backs when it reads the rates back.
    const double seconds = exchangeSeconds(core_) * (1 + (Row().can.readsBackTaxRates ? Model().TaxRateReads() : 0));
    for (int i = 0; i < 4; ++i) {
        char text[48];
        std::snprintf(text, sizeof text, "stopa %s %.2f", columns[i], q.eof() ? 0.0 : q.fieldByName(columns[i]).asFloat());
        // The whole time goes on the first line so part.seconds counts the request once; codes
        // 1..4 stand for A, E, J, K.
        add(part, true, i + 1, text, i == 0 ? seconds : 0);
    }
}

void SendChecks::PlanHeader(DryRunPart& part) {
    db::Query q(dm_.SQL);
    q.open("select * from f_objekat");
    // One line per header column the model writes, with codes from 1; with no f_objekat row the
    // names are empty.
    const std::vector<const char*> columns = Model().HeaderColumnsWritten();
    for (size_t k = 0; k < columns.size(); ++k)
        add(part, true, static_cast<int32_t>(k + 1), q.eof() ? "" : device::trimmedBytes(q.fieldByName(columns[k]).asString()),
            exchangeSeconds(core_) + Row().pacing.afterHeaderLine / 1000.0);
    // The header's read-back is a single exchange for all its lines, and is added only when
    // something is written.
    if (!columns.empty()) part.seconds += exchangeSeconds(core_);  // the header read back
}

void SendChecks::PlanAdLines(DryRunPart& part, const std::array<std::string, 2>& bytes) {
    // Each of the two lines is charged two exchanges plus the ad-line pause.
    for (size_t i = 0; i < 2; ++i)
        add(part, true, static_cast<int32_t>(i + 1), bytes[i], 2 * exchangeSeconds(core_) + Row().pacing.afterAdLine / 1000.0);
}

void SendChecks::PlanPrices(DryRunPart& part, const std::map<int32_t, double>& prices) {
    std::set<int32_t> planned;
    // Deletes count as planned too, so a code deleted by the part is not also written here.
    for (const DryRunPart::Line& l : part.lines) planned.insert(l.code);
    for (const auto& [code, price] : prices) {
        if (planned.count(code)) continue;
        db::Query row(dm_.SQL);
        row.open("Select * from f_roba where f_sifra_robe = ?", {static_cast<int64_t>(code)});
        // A code the list does not have is skipped.
        if (row.eof()) continue;
        device::Article a = articleOf(row);
        // Only the price is replaced; name, bar code and the rest come from the list as it is now.
        a.price = price;
        addArticle(part, a);
    }
}

void SendChecks::PlanPassword(DryRunPart& part, int64_t number) {
    // A single exchange with no pause.
    add(part, true, static_cast<int32_t>(number), "lozinka", exchangeSeconds(core_));
}

std::vector<DryRunPart> SendChecks::DryRun(const std::vector<int>& numbers, const std::function<void(DryRunPart&)>& plan,
                                           bool withChecks) {
    std::vector<DryRunPart> parts;
    // Restores the settings, number and code page on return, even after Use switched to other
    // registers.
    RegisterInUseKept kept(core_);
    // A plan that could not be made (its error dialog said why) gives no parts at all.
    bool planned = false;
    guarded([&] {
        try {
        std::vector<RegisterInfo> chosen;
        // Registers are taken in List's number order, not in the order given. Numbers that match
        // no register are left out silently, and a repeated number gives one part.
        for (const RegisterInfo& r : registers_.List())
            if (numbers.empty() ? r.number == kept.number()
                                : std::find(numbers.begin(), numbers.end(), r.number) != numbers.end())
                chosen.push_back(r);
        // This happens when the number in use matches no listed register: the settings' register
        // is planned without calling Use.
        if (chosen.empty() && numbers.empty()) chosen.push_back(registerFromSettings(core_.settings));
        for (const RegisterInfo& r : chosen) {
            // With no numbers given, the register in use already is the one planned.
            if (!numbers.empty()) registers_.Use(r);
            DryRunPart part{r.number, {}, 0, {}};
            plan(part);
            // This runs after Use, so the model's rules are those of this register.
            if (withChecks) part.checks = CheckArticles();  // by this register's model
            parts.push_back(std::move(part));
        }
        planned = true;
        } catch (const Unplanned&) {
        }
    });
    // Parts gathered for earlier registers are dropped too.
    if (!planned) parts.clear();
    return parts;
}

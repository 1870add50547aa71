#include "SendChecks.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "ByteText.h"
#include "DM_db_source.h"
#include "DeviceCommands.h"
#include "DeviceModel.h"
#include "Registers.h"
#include "Registry.h"

std::vector<CheckFinding> SendChecks::CheckArticles() {
    std::vector<CheckFinding> found;
    const device::Limits& limits = Row().limits;
    // The four rates as the list keeps them; 99.99 is one the shop may not use.
    double rates[4] = {0, 0, 0, 0};
    bool haveRates = false;
    for (const db::Row& r : dm_.SQL.select("SELECT A, E, J, K FROM PORESKESTOPE ROWS 1").rows) {
        for (int i = 0; i < 4; ++i) rates[i] = r.at(static_cast<size_t>(i)).isNull() ? 0 : r.at(static_cast<size_t>(i)).asFloat();
        haveRates = true;
    }
    std::set<int64_t> groups;
    for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_GRUPA FROM F_GRUPE_ROBA").rows)
        if (!r.at(0).isNull()) groups.insert(r.at(0).asInt());
    std::map<std::string, int64_t> barcodeOwner;
    db::Query q(dm_.SQL);
    q.open("select * from f_roba where coalesce(stat, '') <> 'OBR' order by f_sifra_robe");
    for (q.first(); !q.eof(); q.next()) {
        const double codeValue = q.fieldByName(db::col::ArticleCode).asFloat();
        const int64_t code = static_cast<int64_t>(codeValue);
        const std::string c = "Artikal " + q.fieldByName(db::col::ArticleCode).asString() + ": ";
        if (codeValue != std::floor(codeValue) || code < 1 || code > limits.articles)
            found.push_back({code, c + "sifra izvan opsega kase (1.." + std::to_string(limits.articles) + ")"});
        const std::string name = device::trimmedBytes(q.fieldByName(db::col::ArticleName).asString());
        if (static_cast<int>(name.size()) > limits.articleName)
            found.push_back({code, c + "kasa ce naziv skratiti na " + std::to_string(limits.articleName) + " znakova"});
        if (const std::string bad = Model().LettersNotHeld(name); !bad.empty())
            found.push_back({code, c + "kasa ne prima znakove '" + bad + "' u nazivu"});
        if (const std::string bar = device::barcodeKey(q.fieldByName(db::col::Barcode).asString()); !bar.empty()) {
            const auto [it, first] = barcodeOwner.emplace(bar, code);
            if (!first) found.push_back({code, c + "bar kod " + bar + " ima i artikal " + std::to_string(it->second)});
        }
        const db::Value price = q.fieldByName(db::col::Price);
        if (!price.isNull() && (price.asFloat() < 0 || (limits.maxPrice > 0 && price.asFloat() > limits.maxPrice))) {
            char text[64];
            std::snprintf(text, sizeof text, "cijena %.2f je izvan onoga sto kasa prima", price.asFloat());
            found.push_back({code, c + text});
        }
        const db::Value rate = q.fieldByName(db::col::Rate);
        const int64_t r = rate.isNull() ? 0 : rate.asInt();
        if (r < 0 || r > 3 || (haveRates && std::fabs(rates[r] - 99.99) < 0.005))
            found.push_back({code, c + "poreska stopa " + std::to_string(r) + " nije dozvoljena"});
        const db::Value group = q.fieldByName(db::col::GroupNumber);
        if (!group.isNull() && !groups.count(group.asInt()))
            found.push_back({code, c + "grupa " + group.asString() + " nije u listi grupa"});
    }
    return found;
}

size_t SendChecks::ReportChecks(size_t shown, bool sayNone) {
    std::vector<CheckFinding> found;
    guarded([&] { found = CheckArticles(); });
    if (found.empty() && !sayNone) return 0;
    for (size_t i = 0; i < found.size() && i < shown; ++i) log(found[i].text);
    if (found.size() > shown) log("... i jos " + std::to_string(found.size() - shown));
    log("Provjera prije slanja: " + std::to_string(found.size()) + " nalaza");
    return found.size();
}

std::string DryRunPart::summary() const {
    int writes = 0, deletes = 0;
    for (const Line& l : lines) ++(l.write ? writes : deletes);
    char text[128];
    std::snprintf(text, sizeof text, "Kasa %d: upisalo bi se %d, obrisalo %d, oko %.1f s", registerNumber, writes, deletes,
                  seconds);
    return text;
}

double SendChecks::exchangeSeconds(const CoreState& core) {
    return core.lastExchangeSeconds > 0 ? core.lastExchangeSeconds : 0.02;
}

std::vector<DryRunPart> SendChecks::DryRun(const std::vector<int>& numbers, bool all) {
    std::vector<DryRunPart> parts;
    RegisterInUseKept kept(core_);
    guarded([&] {
        std::vector<RegisterInfo> chosen;
        for (const RegisterInfo& r : registers_.List())
            if (numbers.empty() ? r.number == kept.number()
                                : std::find(numbers.begin(), numbers.end(), r.number) != numbers.end())
                chosen.push_back(r);
        if (chosen.empty() && numbers.empty()) chosen.push_back(registerFromSettings(core_.settings));
        for (const RegisterInfo& r : chosen) {
            if (!numbers.empty()) registers_.Use(r);
            const WritePlan plan = devices_.PlanWrites(r.number, all);
            DryRunPart part{r.number, {}, 0};
            const double exchange = exchangeSeconds(core_);
            const device::Pacing& pacing = Row().pacing;
            for (int32_t code : plan.deletes) {
                part.lines.push_back({false, code, {}});
                part.seconds += exchange + pacing.afterArticleDelete / 1000.0;
            }
            for (const device::Article& a : plan.writes) {
                part.lines.push_back({true, a.code, device::trimmedBytes(a.name)});
                part.seconds += 2 * exchange + pacing.afterArticleWrite / 1000.0;  // the write and its read-back
            }
            parts.push_back(std::move(part));
        }
    });
    return parts;
}

#include "ShelfLabels.h"

#include <cmath>
#include <map>
#include <set>

#include "CodePage.h"
#include "DM_db_source.h"
#include "PriceEvents.h"
#include "PriceSchedule.h"

std::optional<std::vector<labels::Label>> ShelfLabels::Of(const std::vector<int>& codes) {
    std::optional<std::vector<labels::Label>> out;
    PriceEvents events(core_);
    const std::map<int32_t, double> regular = events.Promoted();
    // The promotions the list applied last (live), for the last day of the one that sets each
    // promoted article's price.
    std::set<int> live;
    for (const PriceEvents::EventRow& e : events.List())
        if (e.state == PriceEvents::Live) live.insert(e.number);
    std::vector<prices::Event> promotions;
    if (!regular.empty())
        for (const prices::Event& e : events.Events())
            if (e.temporary && e.end && live.count(e.number)) promotions.push_back(e);
    auto lastDayOf = [&](int32_t code, double price) -> std::string {
        const prices::Event* best = nullptr;
        for (const prices::Event& e : promotions) {
            const auto it = e.prices.find(code);
            if (it == e.prices.end() || std::llround(it->second * 100) != std::llround(price * 100)) continue;
            if (!best || prices::wins(e, *best)) best = &e;
        }
        if (!best) return "";
        // The day of its last minute.
        const std::string last = prices::localTimeOf(*best->end - 60);
        return last.substr(8, 2) + "." + last.substr(5, 2) + "." + last.substr(0, 4);
    };
    guarded([&] {
        std::vector<labels::Label> found;
        std::set<int> wanted(codes.begin(), codes.end());
        for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE, F_NAZIV_ROBE, F_BAR_CODE, F_CIJENA_ROBE FROM F_ROBA "
                                               "WHERE COALESCE(STAT, '') <> 'OBR' ORDER BY F_SIFRA_ROBE")
                                    .rows) {
            const int code = static_cast<int>(r.at(0).asInt());
            if (!wanted.empty() && !wanted.erase(code)) continue;
            labels::Label l;
            l.code = code;
            l.name = decodeText(r.at(1).asString(), core_.codePage).trimmed().toStdString();
            l.barcode = r.at(2).asString();
            l.price = r.at(3).isNull() ? 0 : r.at(3).asFloat();
            if (const auto it = regular.find(code); it != regular.end() && it->second > l.price) {
                l.regular = it->second;
                l.until = lastDayOf(code, l.price);
            }
            found.push_back(std::move(l));
        }
        if (!wanted.empty()) {
            dialogs_.ShowError("Nema artikla sa sifrom " + std::to_string(*wanted.begin()));
            return;
        }
        out = std::move(found);
    });
    return out;
}

int ShelfLabels::SavePdf(const std::vector<int>& codes, labels::Layout layout, const std::string& file) {
    const auto all = Of(codes);
    if (!all) return -1;
    try {
        labels::savePdf(file, *all, layout);
    } catch (const std::exception& e) {
        dialogs_.ShowError(std::string("Etikete nisu napravljene: ") + e.what());
        return -1;
    }
    log("Etiketa: " + std::to_string(all->size()) + " u " + file);
    return static_cast<int>(all->size());
}

/*
 * Builds shelf labels from the article list (F_ROBA): each label gets the price, the name decoded
 * with the core's code page, the barcode and a unit price from ARTICLE_UNITS. An article whose
 * promoted regular price is above its current price also gets that regular price, plus the
 * promotion's last day and 30-day lowest price through reduction. read does the list work for Of,
 * Queue and MarkPrinted; OfEvent and ForQueue take Of's labels and overwrite the price fields with
 * a coming price. Queue compares labels with the LABELS_PRINTED rows that MarkPrinted writes, and
 * with price changes due within a day. Database steps run inside guarded, and each write commits
 * before returning.
 */
#include "ShelfLabels.h"

#include <cmath>
#include <ctime>
#include <map>
#include <set>

#include "CodePage.h"
#include "DM_db_source.h"
#include "Numbers.h"
#include "PriceEvents.h"
#include "PriceSchedule.h"
#include "Registers.h"
#include "Schema.h"

void ShelfLabels::reduction(labels::Label& l, const prices::Event& e) {
    // Its end with its hour; one at midnight is the day before's 24:00, the day the shop means.
    const std::string end = prices::localTimeOf(*e.end);
    // substr(11, 5) is the HH:MM part of the "YYYY-MM-DD HH:MM" text. Going back 60 seconds lands
    // on 23:59 of the previous day, and that day's date is shown with 24:00. The caller must have
    // checked that e.end is set, since it is dereferenced unchecked.
    if (end.substr(11, 5) == "00:00") {
        const std::string last = prices::localTimeOf(*e.end - 60);
        l.until = last.substr(8, 2) + "." + last.substr(5, 2) + "." + last.substr(0, 4) + " 24:00";
    } else {
        l.until = shownTime(*e.end);
    }
    // The lowest price of the 30 days before it started, from the list's price history.
    std::vector<prices::PricePoint> history;
    // The history is taken in insertion order (ID), not by time, so lowestBefore itself reports
    // when a later row carries an earlier time. The label still receives its result, and the case
    // is only logged. A null price reads as 0.
    for (const db::Row& r : dm_.SQL.select("SELECT VRIJEME, PRICE FROM PRICE_HISTORY WHERE F_SIFRA_ROBE = ? ORDER BY ID",
                                           {l.code})
                                .rows)
        history.push_back({r.at(0).asString(), r.at(1).isNull() ? 0 : r.at(1).asFloat()});
    bool backwards = false;
    l.lowest30 = prices::lowestBefore(history, e.start, 30, &backwards);
    if (backwards)
        log("Artikal " + std::to_string(l.code) + ": istorija cijena ima vremena unazad (sat racunara je bio naprijed); "
            "najniza cijena 30 dana uzima svaku cijenu kao postavljenu najkasnije kad i sljedeca");
}

// The stored name bytes that read also collects are not needed here and are dropped.
std::optional<std::vector<labels::Label>> ShelfLabels::Of(const std::vector<int>& codes) {
    std::optional<std::vector<labels::Label>> out;
    std::vector<std::string> names;
    if (!read(codes, out, names)) return std::nullopt;
    return out;
}

// out is set only on success, so callers may use *out whenever this returns true. nameBytes is
// appended in the same order as the labels, so name i belongs to label i.
bool ShelfLabels::read(const std::vector<int>& codes, std::optional<std::vector<labels::Label>>& out,
                       std::vector<std::string>& nameBytes) {
    PriceEvents events(core_);
    const std::map<int32_t, double> regular = events.Promoted();
    // The promotions the list applied last (live), for the last day of the one that sets each
    // promoted article's price.
    std::set<int> live;
    // Only promotions in the Live state count, and only temporary ones with an end. They are not
    // gathered at all when no article has a promoted regular price.
    for (const PriceEvents::EventRow& e : events.List())
        if (e.state == PriceEvents::Live) live.insert(e.number);
    std::vector<prices::Event> promotions;
    if (!regular.empty())
        for (const prices::Event& e : events.Events())
            if (e.temporary && e.end && live.count(e.number)) promotions.push_back(e);
    // The promotion that sets an article's price now.
    auto promotionOf = [&](int32_t code, double price) -> const prices::Event* {
        const prices::Event* best = nullptr;
        // A promotion counts for an article only if its price for that code equals the article's
        // current price under samePrice. When several match, prices::wins picks between them, and
        // nullptr means no live promotion explains the price.
        for (const prices::Event& e : promotions) {
            const auto it = e.prices.find(code);
            if (it == e.prices.end() || !samePrice(it->second, price)) continue;
            if (!best || prices::wins(e, *best)) best = &e;
        }
        return best;
    };
    // Read once before the guarded block, so every label in this call uses the same per-100
    // choice.
    const bool per100 = PerHundred();
    bool ok = false;
    guarded([&] {
        // All units are loaded in one query and looked up by code, rather than queried per
        // article.
        std::map<int, std::pair<double, std::string>> units;
        for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE, NET_QUANTITY, UNIT FROM ARTICLE_UNITS").rows)
            units[static_cast<int>(r.at(0).asInt())] = {r.at(1).isNull() ? 0 : r.at(1).asFloat(), r.at(2).asString()};
        std::vector<labels::Label> found;
        // wanted starts as the requested codes with duplicates folded. erase returns 0 for a code
        // not asked for, which skips the row; when codes is empty, every row is kept. What remains
        // after the loop is a requested code that the list does not have (or has only as STAT
        // 'OBR').
        std::set<int> wanted(codes.begin(), codes.end());
        for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_ROBE, F_NAZIV_ROBE, F_BAR_CODE, F_CIJENA_ROBE FROM F_ROBA "
                                               "WHERE COALESCE(STAT, '') <> 'OBR' ORDER BY F_SIFRA_ROBE")
                                    .rows) {
            const int code = static_cast<int>(r.at(0).asInt());
            if (!codes.empty() && !wanted.erase(code)) continue;
            labels::Label l;
            l.code = code;
            // The raw bytes are kept before decoding, because Queue compares them with the name
            // stored at printing time.
            nameBytes.push_back(r.at(1).asString());
            l.name = decodeText(nameBytes.back(), core_.codePage).trimmed().toStdString();
            l.barcode = r.at(2).asString();
            l.price = r.at(3).isNull() ? 0 : r.at(3).asFloat();
            if (const auto u = units.find(code); u != units.end())
                l.unitPrice = labels::unitPriceOf(l.price, u->second.first, u->second.second, l.unit, per100);
            // A regular price appears only when it is strictly higher than the current price. A
            // promoted price that equals or exceeds the current one leaves the label as a plain
            // price.
            if (const auto it = regular.find(code); it != regular.end() && it->second > l.price) {
                l.regular = it->second;
                if (const prices::Event* e = promotionOf(code, l.price)) reduction(l, *e);
            }
            found.push_back(std::move(l));
        }
        // Any missing code fails the whole call. The set is ordered, so the dialog names the
        // smallest missing code, and out stays unset.
        if (!wanted.empty()) {
            dialogs_.ShowError("Nema artikla sa sifrom " + std::to_string(*wanted.begin()));
            return;
        }
        out = std::move(found);
        ok = true;
    });
    return ok;
}

// Any std::exception from writing the PDF becomes an error dialog and -1. On success the count
// logged and returned is all.size().
int ShelfLabels::SavePdf(const std::vector<labels::Label>& all, labels::Layout layout, const std::string& file) {
    try {
        labels::savePdf(file, all, layout);
    } catch (const std::exception& e) {
        dialogs_.ShowError(std::string("Etikete nisu napravljene: ") + e.what());
        return -1;
    }
    log("Etiketa: " + std::to_string(all.size()) + " u " + file);
    return static_cast<int>(all.size());
}

// The loop does not stop at the first match, so if several events share a number the last one is
// used.
std::optional<std::vector<labels::Label>> ShelfLabels::OfEvent(int number) {
    PriceEvents events(core_);
    const std::vector<prices::Event> all = events.Events();
    const prices::Event* event = nullptr;
    for (const prices::Event& e : all)
        if (e.number == number) event = &e;
    if (!event) {
        dialogs_.ShowError("Nema akcije " + std::to_string(number));
        return std::nullopt;
    }
    std::vector<int> codes;
    for (const auto& [code, price] : event->prices) codes.push_back(code);
    // An event with no prices gives an empty list without touching the database. Otherwise any
    // event code missing from the article list makes Of fail with its dialog.
    if (codes.empty()) return std::vector<labels::Label>{};
    auto labels = Of(codes);
    if (!labels) return std::nullopt;
    // Each at the event's price (its unit price too); a promotion's with the price it reduces and
    // its last day; one that has not begun says from when.
    const std::map<int32_t, double> regular = events.Promoted();
    // An event that starts later than now gets "valid from" text on every label.
    const bool ahead = event->start > std::time(nullptr);
    for (labels::Label& l : *labels) {
        // The price the event reduces, in order: the promoted regular price, else the regular
        // price the label already shows, else its current price. For example, an article at 10.00
        // put at 8.99 by a temporary event with an end gets regular 10.00 plus its last day and
        // 30-day lowest price.
        const double before = regular.count(l.code) ? regular.at(l.code) : l.regular.value_or(l.price);
        // at() cannot miss, because every label's code came from this event's prices.
        l.price = event->prices.at(l.code);
        l.regular.reset();
        l.until.clear();
        repriceUnit(l);
        if (ahead) l.validFrom = shownTime(event->start);
        // An event that raises or keeps the price shows no regular price. reduction queries the
        // database, so it runs inside guarded.
        if (event->temporary && event->end && l.price < before) {
            l.regular = before;
            guarded([&] { reduction(l, *event); });
        }
    }
    return labels;
}

void ShelfLabels::repriceUnit(labels::Label& l) {
    // Only a label that already has a unit price is recalculated. The net quantity is reread as
    // text, and one that does not parse counts as 0.
    if (l.unit.empty() || !l.unitPrice) return;
    const auto [net, unit] = UnitOf(l.code);
    l.unitPrice = labels::unitPriceOf(l.price, numberIn(net).value_or(0), unit, l.unit, PerHundred());
}

std::string ShelfLabels::shownTime(prices::Instant t) {
    const std::string local = prices::localTimeOf(t);  // YYYY-MM-DD HH:MM
    // Rearranges "YYYY-MM-DD HH:MM" into "DD.MM.YYYY HH:MM" by fixed character positions.
    return local.substr(8, 2) + "." + local.substr(5, 2) + "." + local.substr(0, 4) + " " + local.substr(11, 5);
}

bool ShelfLabels::PerHundred() {
    bool per100 = false;
    guarded([&] {
        const auto rows = dm_.SQL.select("SELECT VRIJEDNOST FROM LABEL_SETTINGS WHERE KLJUC = ?",
                                         {std::string(db::schema::UnitPriceBasisKey)}).rows;
        // Only a stored value of exactly "100" means per 100 g / 100 ml. A missing row, any other
        // value, or a failure inside guarded all mean per kg / l.
        per100 = !rows.empty() && rows.front().at(0).asString() == "100";
    });
    return per100;
}

bool ShelfLabels::SetPerHundred(bool per100) {
    bool done = false;
    guarded([&] {
        // Per kg / l is stored as the absence of the row. Clearing first and inserting only for
        // per-100 keeps at most one row for the key.
        dm_.SQL.execute("DELETE FROM LABEL_SETTINGS WHERE KLJUC = ?", {std::string(db::schema::UnitPriceBasisKey)});
        if (per100)
            dm_.SQL.execute("INSERT INTO LABEL_SETTINGS (KLJUC, VRIJEDNOST) VALUES (?, '100')",
                            {std::string(db::schema::UnitPriceBasisKey)});
        dm_.SQL.commit();
        done = true;
        log(per100 ? "Jedinicne cijene na etiketama: na 100 g / 100 ml" : "Jedinicne cijene na etiketama: na kg / l");
    });
    return done;
}

std::string ShelfLabels::UnitProblem(const std::string& net, const std::string& unit) {
    if (!net.empty()) {
        const auto quantity = numberIn(net);
        // Checks run in this order: the number, then the unit, then whether both are given. The
        // !(x > 0) form also rejects NaN. For example, "0" and "abc" fail the first check, and net
        // "500" with an empty unit fails the last.
        if (!quantity || !(*quantity > 0) || *quantity > 1e6) return "Neto kolicina '" + net + "' nije broj veci od 0";
    }
    if (!unit.empty() && !labels::isUnit(unit)) return "Jedinica mjere je kg, g, l, ml, m ili kom";
    // Both fields must be empty together or filled together; one without the other is an error.
    if (net.empty() != unit.empty()) return "Neto kolicina i jedinica mjere idu zajedno (--net N --unit U)";
    return "";
}

std::pair<std::string, std::string> ShelfLabels::UnitOf(int code) {
    std::pair<std::string, std::string> u;
    guarded([&] {
        // If several rows exist the last one read wins; no row leaves both strings empty.
        for (const db::Row& r : dm_.SQL.select("SELECT NET_QUANTITY, UNIT FROM ARTICLE_UNITS WHERE F_SIFRA_ROBE = ?", {code}).rows)
            u = {r.at(0).asString(), r.at(1).asString()};
    });
    return u;
}

bool ShelfLabels::SetUnit(int code, const std::string& net, const std::string& unit) {
    if (const std::string problem = UnitProblem(net, unit); !problem.empty()) {
        dialogs_.ShowError(problem);
        return false;
    }
    // With both fields empty, quantity is nullopt, so the delete below removes the article's unit
    // and nothing is inserted.
    const std::optional<double> quantity = net.empty() ? std::nullopt : numberIn(net);
    bool done = false;
    guarded([&] {
        // The article must exist in F_ROBA before its unit is replaced, otherwise an error dialog
        // is shown and nothing changes.
        if (dm_.SQL.select("SELECT 1 FROM F_ROBA WHERE F_SIFRA_ROBE = ?", {code}).rows.empty()) {
            dialogs_.ShowError("Nema artikla sa sifrom " + std::to_string(code));
            return;
        }
        // The unit is replaced by deleting and then inserting, so each article has at most one
        // unit row.
        dm_.SQL.execute("DELETE FROM ARTICLE_UNITS WHERE F_SIFRA_ROBE = ?", {code});
        if (quantity)
            dm_.SQL.execute("INSERT INTO ARTICLE_UNITS (F_SIFRA_ROBE, NET_QUANTITY, UNIT) VALUES (?, ?, ?)",
                            {code, *quantity, unit});
        dm_.SQL.commit();
        done = true;
    });
    return done;
}

std::vector<ShelfLabels::Queued> ShelfLabels::Queue() {
    std::vector<Queued> queue;
    std::optional<std::vector<labels::Label>> now;
    std::vector<std::string> names;
    // Reads every article. A failure there gives an empty queue, after read's own dialog.
    if (!read({}, now, names)) return queue;
    // What the events change within the next day, and from when.
    PriceEvents events(core_);
    const prices::Instant t = std::time(nullptr);
    std::map<int32_t, PriceEvents::Change> coming;
    // Keyed by code, so if DueAt lists one code twice the later change wins. Events are loaded
    // only when some change is coming.
    for (const PriceEvents::Change& c : events.DueAt(t + 24 * 3600)) coming[c.code] = c;
    const std::vector<prices::Event> schedule = coming.empty() ? std::vector<prices::Event>{} : events.Events();
    guarded([&] {
        struct Printed {
            std::string name, barcode;
            double price = 0;
            std::optional<double> unitPrice;
        };
        std::map<int, Printed> printed;
        // The last printed state of each article, as MarkPrinted wrote it: raw name bytes,
        // barcode, price and optional unit price.
        for (const db::Row& r :
             dm_.SQL.select("SELECT F_SIFRA_ROBE, F_NAZIV_ROBE, F_BAR_CODE, PRICE, UNIT_PRICE FROM LABELS_PRINTED").rows)
            printed[static_cast<int>(r.at(0).asInt())] = {r.at(1).asString(), r.at(2).asString(),
                                                          r.at(3).isNull() ? 0 : r.at(3).asFloat(),
                                                          r.at(4).isNull() ? std::nullopt
                                                                           : std::optional<double>(r.at(4).asFloat())};
        for (size_t i = 0; i < now->size(); ++i) {
            const labels::Label& l = (*now)[i];
            const auto p = printed.find(l.code);
            // A coming change whose price equals the current price is ignored here, and the
            // article is checked like any other below.
            if (const auto c = coming.find(l.code); c != coming.end() && !samePrice(c->second.after, l.price)) {
                // A label already printed at the coming price is not queued again, either for the
                // change or for its other fields.
                if (p != printed.end() && samePrice(p->second.price, c->second.after)) continue;  // printed ahead
                Queued q;
                q.code = l.code;
                q.ahead = c->second.after;
                q.event = c->second.event;
                // From when: the start (or a promotion's end) within the day that brings it.
                q.from = t;
                // from becomes the latest start or end, within the next 24 hours, of any event
                // that prices this code. For example, one event starting in 3 h and another ending
                // in 10 h give t + 10 h; none in the window leaves t.
                for (const prices::Event& e : schedule) {
                    if (!e.prices.count(l.code)) continue;
                    for (const std::optional<prices::Instant> at : {std::optional<prices::Instant>(e.start), e.end})
                        if (at && *at > t && *at <= t + 24 * 3600) q.from = std::max(q.from, *at);
                }
                q.why = "od " + prices::localTimeOf(q.from) + ": cijena " + money(l.price) + " -> " + money(c->second.after);
                queue.push_back(q);
                continue;
            }
            Queued q;
            q.code = l.code;
            // An article never printed is queued as "nova" without comparing any fields.
            if (p == printed.end()) {
                q.why = "nova";
                queue.push_back(q);
                continue;
            }
            std::string why;
            // Joins the reasons with ", ", for example "cijena 10.00 -> 8.99, naziv".
            auto add = [&why](const std::string& w) { why += (why.empty() ? "" : ", ") + w; };
            if (!samePrice(p->second.price, l.price)) add("cijena " + money(p->second.price) + " -> " + money(l.price));
            // Compares raw bytes with raw bytes, so a change in how the code page decodes a name
            // does not queue it.
            if (p->second.name != names[i]) add("naziv");
            if (p->second.barcode != l.barcode) add("bar kod");
            // The unit price differs when one side has it and the other does not, or when both
            // have it and the values differ under samePrice.
            if (p->second.unitPrice.has_value() != l.unitPrice.has_value() ||
                (l.unitPrice && !samePrice(*p->second.unitPrice, *l.unitPrice)))
                add("jedinicna cijena");
            q.why = why;
            // An article whose label matches its printed one stays out of the queue.
            if (!why.empty()) queue.push_back(q);
        }
    });
    return queue;
}

std::optional<std::vector<labels::Label>> ShelfLabels::ForQueue(const std::vector<Queued>& queue) {
    std::vector<int> codes;
    for (const Queued& q : queue) codes.push_back(q.code);
    // An empty queue gives an empty list without reading the database.
    if (codes.empty()) return std::vector<labels::Label>{};
    auto all = Of(codes);
    // Labels are paired with queue entries by position. This relies on the queue being in code
    // order with each code once, as Queue builds it, because Of returns labels in code order. If
    // the sizes differ, the labels are returned unadjusted.
    if (!all || all->size() != queue.size()) return all;
    PriceEvents events(core_);
    const std::map<int32_t, double> regular = events.Promoted();
    std::vector<prices::Event> schedule;
    for (size_t i = 0; i < queue.size(); ++i) {
        if (!queue[i].ahead) continue;
        // Events are loaded only once, and only when the first entry with a coming price appears.
        if (schedule.empty()) schedule = events.Events();
        labels::Label& l = (*all)[i];
        // The same choice of reduced price as in OfEvent. lowest30 is cleared as well, so a label
        // for a regular price does not keep the old promotion's figure.
        const double before = regular.count(l.code) ? regular.at(l.code) : l.regular.value_or(l.price);
        l.price = *queue[i].ahead;
        l.regular.reset();
        l.lowest30.reset();
        l.until.clear();
        repriceUnit(l);
        // Printed ahead of its moment: it says from when.
        if (queue[i].from > std::time(nullptr)) l.validFrom = shownTime(queue[i].from);
        // The promotion is found by the number Queue recorded. An entry for a regular price
        // carries event 0.
        for (const prices::Event& e : schedule)
            if (e.number == queue[i].event && e.temporary && e.end && l.price < before) {
                l.regular = before;
                guarded([&] { reduction(l, e); });
            }
    }
    return all;
}

bool ShelfLabels::MarkPrinted(const std::vector<int>& codes) {
    // Records the labels as the list stands now. If any code is missing, Of's dialog is shown and
    // nothing is marked.
    const auto now = Of(codes);
    return now && MarkPrinted(*now);
}

bool ShelfLabels::MarkPrinted(const std::vector<labels::Label>& printed) {
    bool done = false;
    guarded([&] {
        // One time stamp is used for the whole batch.
        const std::string when = journalTime(false);
        for (const labels::Label& l : printed) {
            // The name as the list stores it: a label compares with the list's own bytes.
            const auto name = dm_.SQL.select("SELECT F_NAZIV_ROBE FROM F_ROBA WHERE F_SIFRA_ROBE = ?", {l.code}).rows;
            // Each article keeps one printed row: the old one is deleted before the insert. A code
            // no longer in the list stores a null name, and all rows are committed together at the
            // end.
            dm_.SQL.execute("DELETE FROM LABELS_PRINTED WHERE F_SIFRA_ROBE = ?", {l.code});
            dm_.SQL.execute("INSERT INTO LABELS_PRINTED (F_SIFRA_ROBE, F_NAZIV_ROBE, F_BAR_CODE, PRICE, UNIT_PRICE, PRINTED) "
                            "VALUES (?, ?, ?, ?, ?, ?)",
                            {l.code, name.empty() ? db::Value() : name.front().at(0), l.barcode, l.price,
                             l.unitPrice ? db::Value(*l.unitPrice) : db::Value(), when});
        }
        dm_.SQL.commit();
        done = true;
        log("Etikete oznacene kao odstampane: " + std::to_string(printed.size()));
    });
    return done;
}

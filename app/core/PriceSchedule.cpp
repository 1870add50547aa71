#include "PriceSchedule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace prices {

bool wins(const Event& a, const Event& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    if (a.start != b.start) return a.start > b.start;
    return a.number > b.number;
}

namespace {

// The permanent events started by `t`, in the order they take effect.
std::vector<const Event*> startedPermanent(const std::vector<Event>& events, Instant t) {
    std::vector<const Event*> started;
    for (const Event& e : events)
        if (!e.temporary && e.start <= t) started.push_back(&e);
    std::stable_sort(started.begin(), started.end(), [](const Event* a, const Event* b) {
        if (a->start != b->start) return a->start < b->start;
        // Two from one moment: the one that would win as a promotion has the last word.
        return wins(*b, *a);
    });
    return started;
}

}  // namespace

std::map<int32_t, double> regularAt(const std::map<int32_t, double>& list, const std::vector<Event>& events, Instant t) {
    std::map<int32_t, double> regular = list;
    for (const Event* e : startedPermanent(events, t))
        for (const auto& [code, price] : e->prices)
            if (regular.count(code)) regular[code] = price;  // an article the list no longer has stays gone
    return regular;
}

std::map<int32_t, InForce> pricesAt(const std::map<int32_t, double>& list, const std::vector<Event>& events, Instant t) {
    std::map<int32_t, InForce> inForce;
    for (const auto& [code, price] : regularAt(list, events, t)) inForce[code] = {price, 0};
    std::map<int32_t, const Event*> winner;
    for (const Event& e : events) {
        if (!liveAt(e, t)) continue;
        for (const auto& [code, price] : e.prices) {
            auto it = inForce.find(code);
            if (it == inForce.end()) continue;
            const Event*& w = winner[code];
            if (!w || wins(e, *w)) {
                w = &e;
                it->second = {price, e.number};
            }
        }
    }
    return inForce;
}

std::optional<double> ruled(double price, double percent, std::optional<double> ending, double limit) {
    // In whole cents, so that a rounding never drifts by a binary fraction.
    const int64_t before = std::llround(price * 100);
    int64_t cents = std::llround(static_cast<double>(before) * (100.0 + percent) / 100.0);
    if (ending) {
        // The nearest price with that ending (a tie: the lower). A reduction that this rounds to
        // the price it reduces or above, or a rise that it rounds to the price or below, is no
        // such change: the article is left out rather than taken to the next ending away (1.99
        // less 10 % to .99 would be 0.99, half off). Where no price with that ending is left
        // above nothing (a price under one unit), the cent.
        const int64_t end = std::llround(*ending * 100) % 100;
        int64_t lower = cents / 100 * 100 + end;
        if (lower > cents) lower -= 100;
        const int64_t upper = lower + 100;
        const int64_t pick = cents - lower <= upper - cents ? lower : upper;
        if (pick >= 1) {
            if ((percent < 0 && pick >= before) || (percent > 0 && pick <= before)) return std::nullopt;
            cents = pick;
        }
    }
    const int64_t most = static_cast<int64_t>(std::floor(limit * 100 + 1e-6));
    cents = std::clamp<int64_t>(cents, 1, std::max<int64_t>(1, most));
    return static_cast<double>(cents) / 100.0;
}

namespace {

// A local wall time as seconds counted as if the zone were UTC: wall times compare by it.
int64_t wallSeconds(const std::tm& t) {
    std::tm copy = t;
    return static_cast<int64_t>(timegm(&copy));
}

std::tm localOf(Instant t) {
    const std::time_t s = static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&s, &local);
    return local;
}

}  // namespace

std::optional<Instant> instantOf(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    char tail = 0;
    if (text.size() != 16 || std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%c", &y, &mo, &d, &h, &mi, &tail) != 5)
        return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':') return std::nullopt;
    std::tm wanted{};
    wanted.tm_year = y - 1900;
    wanted.tm_mon = mo - 1;
    wanted.tm_mday = d;
    wanted.tm_hour = h;
    wanted.tm_min = mi;
    // A date that does not exist (the 31st of April) is no time at all.
    std::tm check = wanted;
    timegm(&check);
    if (y < 1970 || check.tm_year != wanted.tm_year || check.tm_mon != wanted.tm_mon || check.tm_mday != wanted.tm_mday ||
        h > 23 || mi > 59)
        return std::nullopt;
    const int64_t wall = wallSeconds(wanted);
    // The wall time as it is read in and out of daylight saving time: each reading that shows
    // this very wall time is an occurrence of it; the first one counts.
    std::optional<Instant> first;
    for (int dst : {0, 1}) {
        std::tm x = wanted;
        x.tm_isdst = dst;
        const Instant t = static_cast<Instant>(std::mktime(&x));
        if (wallSeconds(localOf(t)) == wall && (!first || t < *first)) first = t;
    }
    if (first) return first;
    // The clock skips it: the first minute the clock shows at or after it, the gap's end.
    std::tm x = wanted;
    x.tm_isdst = -1;
    const Instant near = static_cast<Instant>(std::mktime(&x));
    // (Clock changes fall on whole minutes, and `near` is one.)
    for (Instant t = near - 4 * 3600; t <= near + 4 * 3600; t += 60)
        if (wallSeconds(localOf(t)) >= wall) return t;
    return near;
}

std::string localTimeOf(Instant t) {
    const std::tm l = localOf(t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour,
                  l.tm_min);
    return text;
}

Instant daysBefore(Instant t, int days) {
    const std::time_t at = static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&at, &local);
    local.tm_mday -= days;
    local.tm_isdst = -1;
    return static_cast<Instant>(std::mktime(&local));
}

std::optional<double> lowestBefore(const std::vector<PricePoint>& history, Instant start, int days, bool* backwards) {
    // Local times compare as text: a point within a minute sorts after that minute's own text.
    const std::string open = localTimeOf(daysBefore(start, days)), end = localTimeOf(start);
    // A point set before another (the history's order) held no later than that one's time: a
    // clock that was ahead wrote a time still to come, and the price was in force all the same.
    std::vector<std::string> held(history.size());
    std::string later;
    bool ranBack = false;
    for (size_t i = history.size(); i-- > 0;) {
        held[i] = later.empty() || history[i].time <= later ? history[i].time : later;
        ranBack |= held[i] != history[i].time;
        later = held[i];
    }
    if (backwards) *backwards = ranBack;
    std::optional<double> atOpen, lowest;
    for (size_t i = 0; i < history.size(); ++i) {
        const PricePoint p{held[i], history[i].price};
        if (p.time >= end) continue;
        if (p.time < open) {
            atOpen = p.price;  // the last one before the window is the one in force as it opens
            continue;
        }
        lowest = lowest ? std::min(*lowest, p.price) : p.price;
    }
    if (atOpen) lowest = lowest ? std::min(*lowest, *atOpen) : *atOpen;
    return lowest;
}

}  // namespace prices

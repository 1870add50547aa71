// Which price each article has at a moment, from its regular price and the price events: pure
// rules over values, with no database, so that the applier, the previews and the tests share
// them.
//
// An article's price at a moment is that of the live temporary event of highest priority over
// it (equal priority: the later start; equal start: the higher number), else its regular price:
// the list's, changed by each permanent event as it starts (in the order they start).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace prices {

// A moment as seconds since 1970 (UTC): the events' local times are turned into these once, so
// that a clock change never makes a moment happen twice or not at all.
using Instant = int64_t;

struct Event {
    int number = 0;
    bool temporary = false;           // a promotion with an end; else a new regular price from its start
    Instant start = 0;
    std::optional<Instant> end;       // temporary events only
    int priority = 0;
    std::map<int32_t, double> prices;  // article code → its price in the event
    bool pricesFixed = false;          // a live promotion's prices as they were fixed at its start
};

// Whether a temporary event is live at `t` (its start reached, its end not).
inline bool liveAt(const Event& e, Instant t) { return e.temporary && e.start <= t && (!e.end || t < *e.end); }

// Of two temporary events over one article, whether `a` wins over `b`.
bool wins(const Event& a, const Event& b);

// Each article's regular price at `t`: `list` (the prices before any permanent event) changed by
// the permanent events started by `t`, in the order they start.
std::map<int32_t, double> regularAt(const std::map<int32_t, double>& list, const std::vector<Event>& events, Instant t);

// Each article's price in force at `t`, and which temporary event sets it (0: the regular price).
struct InForce {
    double price = 0;
    int event = 0;
};
std::map<int32_t, InForce> pricesAt(const std::map<int32_t, double>& list, const std::vector<Event>& events, Instant t);

// A rule over many articles: `percent` up or down from each price, rounded to the nearest price
// ending in `ending` (.09, .49, .99; none: to the cent), never below 0.01 nor above `limit`.
// None when the rounding would undo the change (a reduction to the price itself or above, a rise
// to it or below): the rule cannot change that article.
std::optional<double> ruled(double price, double percent, std::optional<double> ending, double limit);

// Local wall time "YYYY-MM-DD HH:MM" in the system's zone as an instant: a time the clock skips
// (the hour a clock change leaves out) is the end of the gap, a time it shows twice is its first
// occurrence. None for text that is no such time.
std::optional<Instant> instantOf(const std::string& localTime);
// An instant as local wall time "YYYY-MM-DD HH:MM".
std::string localTimeOf(Instant t);
// The same wall time `days` calendar days earlier (a clock change between kept out of it).
Instant daysBefore(Instant t, int days);

// One price of an article's history: the local time it was set ("YYYY-MM-DD HH:MM:SS..."), and
// the price.
struct PricePoint {
    std::string time;
    double price = 0;
};
// The lowest price in force during the `days` days before `start`: the one in force when that
// window opened and every one set within it, from a history in the order it was set. None when
// the history holds nothing from before `start`.
// A history whose times run backwards (a clock that was ahead) counts each price as set no later
// than the one set after it; `backwards` (when given) says whether it did.
std::optional<double> lowestBefore(const std::vector<PricePoint>& history, Instant start, int days = 30,
                                   bool* backwards = nullptr);

}  // namespace prices

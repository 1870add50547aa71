// The rules of a price at a moment: promotions over regular prices, permanent changes as they
// start, rules over many articles, and local times across clock changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>

#include "PriceSchedule.h"

namespace {

using prices::Event;

// The system's zone for one test, and back.
class Zone {
public:
    explicit Zone(const char* tz) {
        if (const char* was = std::getenv("TZ")) was_ = was;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Zone() {
        if (was_.empty()) unsetenv("TZ");
        else setenv("TZ", was_.c_str(), 1);
        tzset();
    }

private:
    std::string was_;
};

Event event(int number, bool temporary, prices::Instant start, std::optional<prices::Instant> end, int priority,
            std::map<int32_t, double> lines) {
    Event e;
    e.number = number;
    e.temporary = temporary;
    e.start = start;
    e.end = end;
    e.priority = priority;
    e.prices = std::move(lines);
    return e;
}

TEST(Prices, APromotionOverRegularPricesAndAPermanentChangeDuringIt) {
    const std::map<int32_t, double> list = {{1, 10.0}, {2, 20.0}, {3, 30.0}};
    const std::vector<Event> events = {
        event(1, true, 100, 200, 0, {{1, 8.0}, {2, 18.0}}),   // a promotion on 1 and 2
        event(2, false, 150, std::nullopt, 0, {{1, 12.0}, {3, 33.0}}),  // a new regular price during it
    };
    auto at = [&](prices::Instant t, int32_t code) { return prices::pricesAt(list, events, t).at(code); };
    EXPECT_EQ(at(99, 1).price, 10.0) << "a moment before the start";
    EXPECT_EQ(at(100, 1).price, 8.0);
    EXPECT_EQ(at(100, 1).event, 1);
    EXPECT_EQ(at(150, 1).price, 8.0) << "the promotion holds over the new regular price";
    EXPECT_EQ(at(150, 3).price, 33.0);
    EXPECT_EQ(at(200, 1).price, 12.0) << "at its end: the new regular price, not the old one";
    EXPECT_EQ(at(200, 1).event, 0);
    EXPECT_EQ(at(200, 2).price, 20.0);
}

TEST(Prices, TheHighestPriorityThenTheLaterStartWins) {
    const std::map<int32_t, double> list = {{1, 10.0}};
    const std::vector<Event> events = {event(1, true, 0, 100, 1, {{1, 7.0}}), event(2, true, 10, 100, 0, {{1, 8.0}}),
                                       event(3, true, 20, 100, 0, {{1, 9.0}})};
    EXPECT_EQ(prices::pricesAt(list, events, 30).at(1).price, 7.0) << "priority first";
    const std::vector<Event> equal = {events[1], events[2]};
    EXPECT_EQ(prices::pricesAt(list, equal, 30).at(1).price, 9.0) << "equal priority: the later start";
    EXPECT_EQ(prices::pricesAt(list, equal, 15).at(1).price, 8.0);
}

TEST(Prices, ARuleRoundsToItsEndingWithinTheLimits) {
    struct Case {
        double price, percent;
        std::optional<double> ending;
        double limit;
        std::optional<double> expected;  // none: the rounding would undo the change
    } cases[] = {
        {10.00, -10, 0.99, 1000, 8.99},  // 9.00: the nearest .99
        {10.00, -10, 0.09, 1000, 9.09},
        {10.00, -10, 0.49, 1000, 9.49},  // 9.49 is nearer than 8.49
        {9.99, 0, 0.99, 1000, 9.99},     // already ends so
        {1.45, -1, 0.49, 1000, std::nullopt},  // 1.49 is nearest: no reduction (not 0.49, two thirds off)
        {1.50, 1, 0.49, 1000, std::nullopt},   // 1.49 is nearest: no rise (not 2.49)
        {1.99, -10, 0.99, 1000, std::nullopt}, // 1.79: 1.99 is nearest, the price itself
        {2.99, -10, 0.99, 1000, std::nullopt}, // 2.69: 2.99 is nearest
        {5.99, -20, 0.99, 1000, 4.99},         // 4.79: 4.99, the nearest
        {4.99, -30, 0.99, 1000, 2.99},         // 3.49: a tie, the lower
        {0.50, -10, 0.99, 1000, 0.45},   // neither .99 fits: to the cent
        {10.00, -10, std::nullopt, 1000, 9.00},
        {0.01, -90, std::nullopt, 1000, 0.01},  // never below a cent
        {999.00, 10, 0.99, 1000, 1000.00},      // never above the register's limit
        {2.35, 10, std::nullopt, 1000, 2.59},   // 2.585 to the cent
    };
    for (const Case& c : cases)
        EXPECT_EQ(prices::ruled(c.price, c.percent, c.ending, c.limit), c.expected)
            << c.price << " " << c.percent << "% " << (c.ending ? *c.ending : -1);
}

// A start in the hour the clock skips takes effect at the end of the gap; one in the hour it
// shows twice, at its first occurrence; what is no time is refused.
TEST(Prices, LocalTimesAcrossClockChanges) {
    Zone zone("Europe/Zagreb");
    const auto utc = [](const char* text) {
        std::tm t{};
        std::sscanf(text, "%d-%d-%d %d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min);
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        return static_cast<prices::Instant>(timegm(&t));
    };
    EXPECT_EQ(prices::instantOf("2026-03-29 02:30"), utc("2026-03-29 01:00")) << "skipped: 03:00 CEST";
    EXPECT_EQ(prices::instantOf("2026-03-29 03:00"), utc("2026-03-29 01:00"));
    EXPECT_EQ(prices::instantOf("2026-10-25 02:30"), utc("2026-10-25 00:30")) << "twice: the first, CEST";
    EXPECT_EQ(prices::instantOf("2026-12-13 21:00"), utc("2026-12-13 20:00"));
    EXPECT_EQ(prices::localTimeOf(utc("2026-12-13 20:00")), "2026-12-13 21:00");
    for (const char* bad : {"", "2026-02-30 10:00", "2026-12-13 24:00", "2026-12-13 10:60", "2026-12-13T10:00",
                            "2026-12-13 10:00x", "13.12.2026 10:00"})
        EXPECT_FALSE(prices::instantOf(bad)) << bad;
}

// Thousands of random schedules of overlapping events: at every moment each article's price is
// the one the rule gives (checked against a plain reading of it), and after the last end no
// article is left at a promotion's price.
TEST(Prices, RandomOverlappingSchedulesFollowTheRule) {
    std::mt19937 random(20261213);
    for (int round = 0; round < 3000; ++round) {
        std::map<int32_t, double> list;
        const int articles = 1 + static_cast<int>(random() % 6);
        for (int code = 1; code <= articles; ++code) list[code] = 1.0 + code;
        std::vector<Event> events;
        const int count = 1 + static_cast<int>(random() % 6);
        prices::Instant last = 0;
        for (int n = 1; n <= count; ++n) {
            const bool temporary = random() % 3 != 0;
            const prices::Instant start = random() % 50;
            std::optional<prices::Instant> end;
            if (temporary) end = start + 1 + random() % 30;
            std::map<int32_t, double> lines;
            for (int code = 1; code <= articles; ++code)
                if (random() % 2) lines[code] = 100.0 * n + code;  // each event's prices are its own
            events.push_back(event(n, temporary, start, end, static_cast<int>(random() % 3), lines));
            last = std::max(last, end.value_or(start));
        }
        for (prices::Instant t = 0; t <= last + 1; ++t) {
            const auto inForce = prices::pricesAt(list, events, t);
            for (const auto& [code, listed] : list) {
                // The rule read plainly: the winning live promotion, else the last permanent
                // change started (by start, then as promotions would win), else the list.
                const Event* promotion = nullptr;
                const Event* permanent = nullptr;
                for (const Event& e : events) {
                    if (!e.prices.count(code)) continue;
                    if (prices::liveAt(e, t) && (!promotion || prices::wins(e, *promotion))) promotion = &e;
                    if (!e.temporary && e.start <= t &&
                        (!permanent || e.start > permanent->start ||
                         (e.start == permanent->start && prices::wins(e, *permanent))))
                        permanent = &e;
                }
                const double expected = promotion ? promotion->prices.at(code) : permanent ? permanent->prices.at(code) : listed;
                ASSERT_EQ(inForce.at(code).price, expected) << "round " << round << " t " << t << " code " << code;
                ASSERT_EQ(inForce.at(code).event, promotion ? promotion->number : 0);
            }
        }
        for (const auto& [code, p] : prices::pricesAt(list, events, last + 1))
            ASSERT_EQ(p.event, 0) << "round " << round << ": after the last end, no promotion price";
    }
}

}  // namespace

namespace {

// The lowest price of the 30 days before a reduction, over random histories (across a clock
// change too), against a plain reading: every minute of the window, the price in force at its
// start and every price set within it.
TEST(Prices, TheLowestPriceOfThe30DaysBeforeAReductionFollowsTheHistory) {
    Zone zone("Europe/Zagreb");
    std::mt19937 random(20261214);
    const prices::Instant base = *prices::instantOf("2026-03-01 00:00");
    for (int round = 0; round < 300; ++round) {
        // Points at whole minutes and 30 seconds, 0..20 of them over 60 days, in time order.
        std::vector<std::pair<prices::Instant, double>> points;
        const int count = static_cast<int>(random() % 21);
        for (int i = 0; i < count; ++i)
            points.emplace_back(base + static_cast<prices::Instant>(random() % (60 * 24 * 60)) * 60 + 30,
                                1 + static_cast<double>(random() % 2000) / 100);
        std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<prices::PricePoint> history;
        for (const auto& [t, price] : points) history.push_back({prices::localTimeOf(t) + ":30.0000", price});
        const prices::Instant start = base + static_cast<prices::Instant>(random() % (60 * 24 * 60)) * 60;

        std::optional<double> expected;
        const prices::Instant open = prices::daysBefore(start, 30);
        for (prices::Instant minute = open; minute < start; minute += 60) {
            std::optional<double> inForce;
            for (const auto& [t, price] : points) {
                if (t <= minute) inForce = price;  // in force as the minute begins
                if (t > minute && t < minute + 60) expected = expected ? std::min(*expected, price) : price;
            }
            if (inForce) expected = expected ? std::min(*expected, *inForce) : *inForce;
        }
        const std::optional<double> got = prices::lowestBefore(history, start);
        ASSERT_EQ(got.has_value(), expected.has_value()) << round;
        if (got) {
            ASSERT_DOUBLE_EQ(*got, *expected) << round << " start " << prices::localTimeOf(start);
        }
    }
    // 30 calendar days across the spring clock change: the same wall time a month before.
    EXPECT_EQ(prices::localTimeOf(prices::daysBefore(*prices::instantOf("2026-04-10 08:00"), 30)), "2026-03-11 08:00");

    // A clock that was a day ahead wrote 6.00 with a time after the reduction's start; the clock
    // put right, 9.00 followed. 6.00 was in force before the start all the same, and it is said.
    const std::vector<prices::PricePoint> ahead = {{"2026-02-01 10:00:00.0000", 10.0},
                                                   {"2026-03-11 09:00:00.0000", 6.0},
                                                   {"2026-03-09 12:00:00.0000", 9.0}};
    bool backwards = false;
    EXPECT_EQ(prices::lowestBefore(ahead, *prices::instantOf("2026-03-10 08:00"), 30, &backwards), 6.0);
    EXPECT_TRUE(backwards);
    prices::lowestBefore({ahead[0], ahead[2]}, *prices::instantOf("2026-03-10 08:00"), 30, &backwards);
    EXPECT_FALSE(backwards) << "in order";
}

}  // namespace

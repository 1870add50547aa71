// Price events kept in the shop's database: made, filled with articles' prices or a rule over a
// group or the whole list, listed and removed; and applied: the list brought to the prices due
// at a moment (never "when the start is today": whatever is due, however long the program was
// off), each change marked for the registers' write of the changes and journaled.
//
// The list's price (F_CIJENA_ROBE) is always the price in force, the one the registers get.
// While a promotion sets it, the article's regular price waits in REGULAR_PRICES with the price
// the promotion set; a price typed in the list meanwhile (the list's price no longer the one the
// promotion set) becomes the regular price the article returns to at the promotion's end.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CoreState.h"
#include "PriceSchedule.h"

class PriceEvents : CorePart {
public:
    explicit PriceEvents(CoreState& core) : CorePart(core) {}

    // Event states: made and not yet due, due and setting prices, over (or applied, for a
    // permanent one), and never applied because it was over before anything could apply it.
    static constexpr const char* Scheduled = "zakazana";
    static constexpr const char* Live = "aktivna";
    static constexpr const char* Ended = "zavrsena";
    static constexpr const char* Missed = "propustena";
    // How List() names a permanent change once applied (stored as Ended).
    static constexpr const char* Applied = "primijenjena";

    struct EventRow {
        int number = 0;
        std::string name, from, to;  // local times "YYYY-MM-DD HH:MM"; `to` empty: permanent
        int priority = 0;
        std::string state;
        int articles = 0;  // the article lines (a rule counts the articles it reaches)
    };
    std::vector<EventRow> List();

    // A new event from `from` (to `to`: a promotion; none: a new regular price from then on);
    // its number, or 0 after an error dialog (a time that is no time, an end before the start).
    int Add(const std::string& name, const std::string& from, const std::string& to, int priority);
    // The same with its article lines (code, price as typed), all checked before anything is
    // stored and stored in one transaction; 0 when the event or any line is wrong (`wrong`: each
    // wrong line's index and why; the event's own error goes to an error dialog).
    int AddWithPrices(const std::string& name, const std::string& from, const std::string& to, int priority,
                      const std::vector<std::pair<std::string, std::string>>& lines,
                      std::vector<std::pair<size_t, std::string>>& wrong);
    // An article's price in event `number`, under the article dialog's rules for a price.
    bool SetPrice(int number, const std::string& code, const std::string& price);
    // What SetPrice would refuse in a line (a code, a price as typed: "5,29" too), or "".
    std::string LineProblem(const std::string& code, const std::string& price);
    // The article of code `code` as a price line shows it: its name (as stored), its price in
    // the list and its price in event `number` when it has one; none when there is no such one.
    struct LineArticle {
        std::string name;
        double price = 0;
        std::optional<double> inEvent;
    };
    std::optional<LineArticle> ArticleOfLine(int number, const std::string& code);
    // The prices of a workbook (.xlsx, .xls) or a CSV file (CODE;PRICE or CODE,PRICE lines) as
    // event `number`'s article lines: the code and price columns are those headed "sifra" and
    // "cijena" ("code", "price"); a file without a heading gives them in its first two columns,
    // and a heading without them is refused (no columns are taken by chance). CSV as the
    // standard quotes it ("1,50" in a file separated by commas).
    // All or nothing: a row with a code the list lacks or a price out of range stores none,
    // and the error names every such row (the first ten). The rows stored, or -1.
    int ImportPrices(int number, const std::string& file);
    // A rule: every article (of group `group`) `percent` up or down, rounded up to `ending`.
    bool AddRule(int number, double percent, std::optional<int> group, std::optional<double> ending);
    // What a rule would make of each article it reaches (of group `group`; none: every one),
    // from its regular price, before anything is stored; `ruled` none: the rounding would undo
    // the change, the article is left out.
    struct Preview {
        int32_t code = 0;
        std::string name;  // as stored (the list's code page)
        double price = 0;
        std::optional<double> ruled;
        // The change as it really is after the rounding, in percent.
        double percentReally() const { return ruled && price > 0 ? (*ruled / price - 1) * 100 : 0; }
    };
    std::vector<Preview> RulePreview(double percent, std::optional<int> group, std::optional<double> ending);
    // The articles a promotion sets the price of now, each with the regular price it returns to.
    std::map<int32_t, double> Promoted();
    // What the schedule would get wrong, a line each: an article in two promotions of equal
    // priority that overlap (the later start wins, which may not be what was meant), and a price
    // beyond what one of the shop's registers keeps.
    std::vector<std::string> ScheduleChecks();
    // Removes an event; a live one ends now (its articles return to their regular prices at the
    // next application).
    bool Remove(int number);

    // The events as the price rules read them, each rule resolved to its articles' prices
    // (from the articles' regular prices, within the model's price limit).
    std::vector<prices::Event> Events();

    // One article whose price in force changes.
    struct Change {
        int32_t code = 0;
        double before = 0, after = 0;
        int event = 0;  // the promotion that sets it (0: its regular price)
    };
    // The list brought to the prices due at `t`: permanent events started are applied once,
    // promotions set or give back their prices, the states follow; each change is marked PRO
    // (a new article stays NOV) and journaled. Returns the changes (none when nothing is due).
    std::vector<Change> ApplyToList(prices::Instant t);
    // The same, computed only: nothing is stored.
    std::vector<Change> DueAt(prices::Instant t);
    // Every article's price at `t`: the list's as the events make it then from today's regular
    // prices, or (`registerNumber` > 0) what that register held then by the journal: the last
    // confirmed write, read or delete of each article up to that minute.
    std::map<int32_t, double> PricesAt(prices::Instant t, int registerNumber);
    // What the moment `t` itself changes in the list (an event's start or end): each article
    // whose price then differs from the minute before, with both prices.
    std::map<int32_t, std::pair<double, double>> ChangesAt(prices::Instant t);

    // What is wrong with an event's name and times, or "" (a dialog checks before it closes).
    static std::string EventProblem(const std::string& name, const std::string& from, const std::string& to);

private:
    int64_t insertEvent(const std::string& name, const std::string& from, const std::string& to, int priority);
    std::vector<Change> apply(prices::Instant t, bool store);
    // One line's code and price as typed: the code and the price to the cent, or the reason.
    std::optional<std::pair<int64_t, double>> lineOf(const std::string& code, const std::string& price, std::string& why);
};

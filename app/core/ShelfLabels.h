// The shelf labels of the list's articles as they stand: the price in force, and for an article a
// promotion sets the regular price it returns to and the promotion's last day.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CoreState.h"
#include "Labels.h"
#include "PriceSchedule.h"

class ShelfLabels : CorePart {
public:
    explicit ShelfLabels(CoreState& core) : CorePart(core) {}

    // The labels of articles `codes` (none: every article), in code order; a code the list lacks
    // is named in an error dialog and nothing is given.
    std::optional<std::vector<labels::Label>> Of(const std::vector<int>& codes);
    // The labels of event N's articles at the event's prices, ahead of its start: a promotion's
    // with the regular price and its last day.
    std::optional<std::vector<labels::Label>> OfEvent(int number);
    // Labels as a PDF file; the number written, or -1 after an error dialog.
    int SavePdf(const std::vector<labels::Label>& all, labels::Layout layout, const std::string& file);

    // An article's net quantity and its unit (kg, g, l, ml, m, kom); both empty: none. False
    // after an error dialog.
    bool SetUnit(int code, const std::string& net, const std::string& unit);
    // Whether unit prices are per 100 g / 100 ml (else per kg / l): the shop's choice, kept in the
    // database; a change queues every label with a unit price.
    bool PerHundred();
    bool SetPerHundred(bool per100);
    // What is wrong with a net quantity and unit as typed ("": nothing).
    static std::string UnitProblem(const std::string& net, const std::string& unit);
    // An article's net quantity as text and its unit (both empty: none).
    std::pair<std::string, std::string> UnitOf(int code);

    // The label queue: each article whose label would differ from its last printed one (or that
    // never had one), and why ("nova", "cijena 10.00 -> 8.99", "naziv", "bar kod", "jedinicna
    // cijena"), in code order. An article whose price a price event changes within the next day
    // is queued ahead with the price it will have ("od 2030-01-10 08:00: cijena 10.00 -> 8.99"),
    // unless that label was printed already.
    struct Queued {
        int code = 0;
        std::string why;
        std::optional<double> ahead;  // the price the label is printed with, ahead of its change
        int event = 0;                // the promotion that sets it (0: a regular price)
        prices::Instant from = 0;     // when that price starts
    };
    std::vector<Queued> Queue();
    // The labels of the queue's articles as they are to be printed (ahead ones at their coming
    // price).
    std::optional<std::vector<labels::Label>> ForQueue(const std::vector<Queued>& queue);
    // The labels printed: they leave the queue until they change again. (Codes: as the list
    // stands now.)
    bool MarkPrinted(const std::vector<labels::Label>& printed);
    bool MarkPrinted(const std::vector<int>& codes);

private:
    // A temporary reduction's label: the reduction's last day and the lowest price of the 30
    // days before it started.
    void reduction(labels::Label& l, const prices::Event& e);
    // The labels of `codes` (none: all) and each one's name as stored; false after an error dialog.
    bool read(const std::vector<int>& codes, std::optional<std::vector<labels::Label>>& out,
              std::vector<std::string>& nameBytes);
    // A label's unit price for the price it now shows.
    void repriceUnit(labels::Label& l);
    // A moment as a label shows it: "DD.MM.YYYY HH:MM".
    static std::string shownTime(prices::Instant t);
};

// The price events: made, filled with prices or a rule, listed, removed, and applied to the list
// and the registers.
#include "CommandParts.h"

namespace commands {

// Each entry's run either builds its rows here (events, prices-at) or hands the work to Prices()
// and turns the answer into a status. Changes to an event go through scheduled(), so the
// schedule's checks reach the log only after a change that was made.
std::vector<CommandEntry> priceCommands() {
    return {
        {.name = "events",
         .kind = CommandKind::Local,
         .help = "list the price events: N;NAME;FROM;TO;PRIORITY;STATE;ARTICLES",
         .run =
             [](AppCore& c, const CommandArgs&) {
                 // One row per event, in the order Prices().List() gives them; number, priority
                 // and article count become decimal text, while from, to and state are passed on
                 // as List() holds them.
                 CommandResult r;
                 r.columns = {"number", "name", "from", "to", "priority", "state", "articles"};
                 for (const PriceEvents::EventRow& e : c.Prices().List())
                     r.rows.push_back({std::to_string(e.number), e.name, e.from, e.to, std::to_string(e.priority),
                                       e.state, std::to_string(e.articles)});
                 return r;
             }},
        {.name = "event-add",
         .synopsis = "NAME FROM [TO]",
         .kind = CommandKind::Local,
         .help = "a price event from FROM (\"YYYY-MM-DD HH:MM\", local time) to TO (none: a new\n"
                 "regular price from then on; --priority N); prints its number",
         .args = {{.name = "name"},
                  {.name = "from"},
                  {.name = "to", .optional = true},
                  {.name = "priority", .type = Type::Number, .option = true}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // A missing TO is passed as "" and a missing --priority as 0. A result above 0 is
                 // the new event's number; 0 or less means nothing was made.
                 const int n = c.Prices().Add(a.text("name"), a.text("from"), a.has("to") ? a.text("to") : "",
                                              a.has("priority") ? static_cast<int>(a.number("priority")) : 0);
                 CommandResult r = status(n > 0);
                 // The number goes back as a single fact with an empty name, and only when the
                 // event was made.
                 if (n > 0) r.facts = {{"", std::to_string(n)}};
                 return r;
             }},
        {.name = "event-price",
         .synopsis = "N CODE PRICE",
         .kind = CommandKind::Local,
         .help = "the price of article CODE in event N",
         .args = {{.name = "number", .type = Type::Number}, {.name = "code"}, {.name = "price"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // A refused price gives CouldNotRun and logs no checks. Code and price go on as
                 // typed text, for SetPrice to read.
                 return scheduled(
                     c, c.Prices().SetPrice(static_cast<int>(a.number("number")), a.text("code"), a.text("price")));
             }},
        {.name = "event-import",
         .synopsis = "N FILE",
         .kind = CommandKind::Local,
         .help = "the prices of a workbook or CSV file (code and price columns) as event N's\n"
                 "article lines; any wrong row: none stored",
         .args = {{.name = "number", .type = Type::Number}, {.name = "file"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // A negative count means the import stored nothing. Any count of 0 or more, even
                 // 0 rows, counts as done, and the checks are logged.
                 return scheduled(c,
                                  c.Prices().ImportPrices(static_cast<int>(a.number("number")), a.text("file")) >= 0);
             }},
        {.name = "prices-at",
         .synopsis = "\"YYYY-MM-DD HH:MM\"",
         .kind = CommandKind::Local,
         .help = "the price of every article at that moment: CODE;PRICE, in the list as the\n"
                 "events make it (--register N: as that register held it, from the journal)",
         .args = {{.name = "at"}, {.name = "register", .type = Type::Number, .option = true}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 CommandResult r;
                 r.columns = {"code", "price"};
                 // "at" is required here, so dueMoment always parses it and throws
                 // std::invalid_argument on text that is no time. A missing --register is passed
                 // as 0.
                 for (const auto& [code, price] : c.Prices().PricesAt(
                          dueMoment(a), a.has("register") ? static_cast<int>(a.number("register")) : 0)) {
                     char text[32];
                     // Two decimals with rounding: 12.5 prints as 12.50, 3 as 3.00 and 1.005 as
                     // whatever the nearest double rounds to.
                     std::snprintf(text, sizeof text, "%.2f", price);
                     r.rows.push_back({std::to_string(code), text});
                 }
                 return r;
             }},
        {.name = "event-rule",
         .synopsis = "N PERCENT",
         .kind = CommandKind::Local,
         .help = "every article of event N PERCENT up or down (--group G: of group G only;\n"
                 "--round .09|.49|.99: to the nearest price with that ending)",
         .args = {{.name = "number", .type = Type::Number},
                  {.name = "percent"},
                  {.name = "group", .type = Type::Number, .option = true},
                  {.name = "round", .option = true}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // A percent that numberIn cannot read is refused before Prices() is touched, so
                 // no rule is added and no checks are logged.
                 const auto percent = numberIn(a.text("percent"));
                 if (!percent) {
                     c.Ask().ShowError("'" + a.text("percent") + "' nije postotak");
                     return status(false);
                 }
                 std::optional<double> ending;
                 if (a.has("round")) {
                     // Here --round is only checked to be a number; the value is passed on to
                     // AddRule as it stands.
                     ending = numberIn(a.text("round"));
                     if (!ending) {
                         c.Ask().ShowError("Zaokruzenje je .09, .49 ili .99");
                         return status(false);
                     }
                 }
                 // Without --group, nullopt goes to AddRule, and without --round the ending stays
                 // nullopt as well.
                 return scheduled(
                     c, c.Prices().AddRule(
                            static_cast<int>(a.number("number")), *percent,
                            a.has("group") ? std::optional<int>(static_cast<int>(a.number("group"))) : std::nullopt,
                            ending));
             }},
        {.name = "event-remove",
         .synopsis = "N",
         .kind = CommandKind::Local,
         .help = "remove price event N (a live one ends at the next apply-events)",
         .args = {{.name = "number", .type = Type::Number}},
         .run = [](AppCore& c,
                   const CommandArgs& a) { return status(c.Prices().Remove(static_cast<int>(a.number("number")))); }},
        {.name = "apply-events",
         .kind = CommandKind::Device,
         .help = "bring the list to the prices due now (--at \"YYYY-MM-DD HH:MM\": then) and write\n"
                 "the changes to every register (--register N: to that one)",
         .args = {{.name = "at", .option = true}},
         // Each register gets what it does not hold as the list has it.
         .run = [](AppCore& c, const CommandArgs&) { return ofOutcome(c.Devices().WriteChangedArticles()); },
         // What each register would get: what it lacks now, and the prices that become due.
         .plan =
             [](AppCore& c, const CommandArgs& a, DryRunPart& p) {
                 // The plan is built from the same moment that prepare would apply, but it writes
                 // nothing to the list.
                 c.Checks().PlanArticles(p, false);
                 // Keyed by code, the map keeps one price per article. When two due changes name
                 // the same code, the one that comes later in DueAt's order wins.
                 std::map<int32_t, double> due;
                 for (const PriceEvents::Change& change : c.Prices().DueAt(dueMoment(a)))
                     due[change.code] = change.after;
                 c.Checks().PlanPrices(p, due);
             },
         .checksArticles = true,
         .everyRegisterByDefault = true,
         // The list first, once, whether any register answers or not.
         .prepare =
             [](AppCore& c, const CommandArgs& a) {
                 // A bad --at throws here, before anything is applied, so neither the list nor any
                 // register changes.
                 const prices::Instant at = dueMoment(a);
                 // A moment still to come is for looking only (--dry-run, prices-at): applied for good
                 // it would start new price lists early and take promotions not yet begun for missed.
                 if (at > std::time(nullptr) + 60) {
                     c.Ask().ShowError(
                         "--at " + a.text("at") +
                         " je u buducnosti: to je samo za pregled (--dry-run, prices-at); nista nije primijenjeno");
                     return false;
                 }
                 // prepare answers true only when the capture saw no error while the list was
                 // brought up to date. A false answer comes from an error during ApplyToList
                 // itself.
                 const ErrorCapture errors(c);
                 c.Prices().ApplyToList(at);
                 return !errors.any();
             },
         .journalWords = "cijene po akcijama",
         .sideBySide = true},
    };
}

}  // namespace commands

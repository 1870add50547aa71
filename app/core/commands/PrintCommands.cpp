// What is printed: shelf labels, their queue and unit price, and the article list.
#include "CommandParts.h"

namespace commands {

// Builds the printing commands as a fresh vector on each call. Each entry declares its arguments
// by name, and its run lambda reads them back through CommandArgs with has(), text(), number() and
// list().
std::vector<CommandEntry> printCommands() {
    return {
        {.name = "labels",
         .synopsis = "FILE.pdf",
         .kind = CommandKind::Local,
         .help = "shelf labels as a PDF file: --changed (the queue: what changed since its last\n"
                 "printed label), --event N (its articles at its prices), --codes A,B,... or --all;\n"
                 "--layout a4-3x8|a4-2x7|roll-58x40 (default a4-3x8); --mark-printed: they came out\n"
                 "(they leave the queue); prints the number of labels last",
         .args = {{.name = "file"},
                  {.name = "changed", .option = true, .flag = true},
                  {.name = "event", .type = Type::Number, .option = true},
                  {.name = "codes", .option = true},
                  {.name = "all", .option = true, .flag = true},
                  {.name = "layout", .option = true},
                  {.name = "mark-printed", .option = true, .flag = true}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // A missing --layout falls back to a4-3x8. layoutNamed gives an empty optional
                 // for any other unknown name, and that is checked first, so a wrong layout fails
                 // before any labels are gathered.
                 const auto layout = labels::layoutNamed(a.has("layout") ? a.text("layout") : "a4-3x8");
                 if (!layout) {
                     c.Ask().ShowError("Raspored je a4-3x8, a4-2x7 ili roll-58x40");
                     return status(false);
                 }
                 // The four has() results add up as 0 or 1 each, so exactly one selector must be
                 // given. For example, --changed together with --all sums to 2, and no selector
                 // sums to 0; both are refused.
                 if (a.has("changed") + a.has("event") + a.has("codes") + a.has("all") != 1) {
                     c.Ask().ShowError("Etikete za jedno od: --changed, --event N, --codes A,B,... ili --all");
                     return status(false);
                 }
                 ShelfLabels shelf(c);
                 std::optional<std::vector<labels::Label>> chosen;
                 if (a.has("event")) {
                     // number() is narrowed to int before ShelfLabels looks up the event's
                     // articles and prices.
                     chosen = shelf.OfEvent(static_cast<int>(a.number("event")));
                 } else if (a.has("changed")) {
                     // The queue is read first and then turned into labels, so --changed prints
                     // exactly what label-queue would list at that moment.
                     chosen = shelf.ForQueue(shelf.Queue());
                 } else {
                     // This branch serves both --codes and --all. For --all the vector stays empty
                     // and is passed on as it is. --codes must yield at least one code, so an
                     // empty vector reaches Of only from --all.
                     std::vector<int> codes;
                     if (a.has("codes")) {
                         // Empty parts are dropped and each part is trimmed before parsing. For
                         // example, "12, 7,,3" gives the codes 12, 7 and 3.
                         for (const QString& part :
                              QString::fromStdString(a.text("codes")).split(',', Qt::SkipEmptyParts)) {
                             bool ok = false;
                             const int code = part.trimmed().toInt(&ok);
                             // A part that is not an integer, or is 0 or negative, ends the
                             // command at the first such part, before anything is saved.
                             if (!ok || code < 1) {
                                 c.Ask().ShowError("'" + part.toStdString() + "' nije sifra artikla");
                                 return status(false);
                             }
                             codes.push_back(code);
                         }
                         // Reached when --codes holds nothing but commas, for example "--codes ,",
                         // since SkipEmptyParts leaves no parts.
                         if (codes.empty()) {
                             c.Ask().ShowError("--codes bez ijedne sifre");
                             return status(false);
                         }
                     }
                     chosen = shelf.Of(codes);
                 }
                 if (!chosen) return status(false);
                 // SavePdf returns the number of labels written, or a negative number when the
                 // file could not be made.
                 const int n = shelf.SavePdf(*chosen, *layout, a.text("file"));
                 if (n < 0) return status(false);
                 // Only once the file is there: the user says the labels came out.
                 if (a.has("mark-printed") && !chosen->empty() && !shelf.MarkPrinted(*chosen)) return status(false);
                 CommandResult r = status(true);
                 // The count is returned as a single unnamed fact, which is the number the help
                 // says comes last.
                 r.facts = {{"", std::to_string(n)}};
                 return r;
             }},
        {.name = "unit-price-per",
         .synopsis = "kg | 100g",
         .kind = CommandKind::Local,
         .help = "the labels' unit price of what is weighed or measured: per kg / l, or per 100 g /\n"
                 "100 ml (the labels with a unit price are queued again)",
         .args = {{.name = "basis"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // Only the two exact spellings are accepted; any other basis is refused before
                 // ShelfLabels is touched.
                 const std::string basis = a.text("basis");
                 if (basis != "kg" && basis != "100g") {
                     c.Ask().ShowError("Jedinicna cijena je na kg ili na 100g");
                     return status(false);
                 }
                 // "100g" sets the per-hundred basis and "kg" clears it. The command's status is
                 // whatever SetPerHundred reports.
                 return status(ShelfLabels(c).SetPerHundred(basis == "100g"));
             }},
        {.name = "label-queue",
         .kind = CommandKind::Local,
         .help = "the label queue: CODE;WHY (what changed since its last printed label)",
         .run =
             [](AppCore& c, const CommandArgs&) {
                 CommandResult r;
                 r.columns = {"code", "why"};
                 // Each queued entry becomes one row, with its code in decimal next to the reason
                 // it was queued.
                 for (const ShelfLabels::Queued& q : ShelfLabels(c).Queue())
                     r.rows.push_back({std::to_string(q.code), q.why});
                 return r;
             }},
        {.name = "print",
         .synopsis = "FILE.pdf",
         .kind = CommandKind::Local,
         .help = "the printed article list as a PDF file",
         .args = {{.name = "file"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // ArticleList().SavePdf signals failure by throwing. The exception's text is
                 // shown to the user and the command fails instead of the exception escaping.
                 try {
                     c.Workbook().ArticleList().SavePdf(a.text("file"));
                 } catch (const std::exception& e) {
                     c.Ask().ShowError(e.what());
                     return status(false);
                 }
                 return status(true);
             }},
    };
}

}  // namespace commands

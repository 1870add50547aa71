// The commands that talk to a register about its articles: who it is, writes and deletes, reads,
// and the compares of what it holds with the list.
#include "CommandParts.h"

namespace commands {

// Builds the register-article commands. Entries with a plan lambda describe the same work for a
// dry run through c.Checks() without talking to the register. journalWords and sideBySide are only
// declared here, for whoever runs the entries.
std::vector<CommandEntry> registerArticleCommands() {
    return {
        {.name = "identify",
         .kind = CommandKind::Device,
         .help = "connect, print the model and IBO, disconnect",
         .run =
             [](AppCore& c, const CommandArgs&) {
                 CommandResult r;
                 // The lambda only reads the current row's model key and the link's IBO. No
                 // exchange with the register appears in it.
                 r.facts = {{"MODEL", c.Row().key}, {"IBO", c.Link().IBO}};
                 return r;
             },
         .sideBySide = true},
        {.name = "detect",
         .synopsis = "[PORT ...]",
         .kind = CommandKind::Search,
         .help = "find registers on the ports given (COMn, PATH, tcp://HOST:PORT; none: the COM names and\n"
                 "USB adapters) at 57600 and 9600 baud, each model",
         .args = {{.name = "ports", .type = Type::List, .optional = true}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // With no ports given, PortsToSearch is called with an empty list, and every port
                 // it returns is searched.
                 const std::vector<std::string> ports = a.has("ports") ? a.list("ports") : c.Search().PortsToSearch({});
                 CommandResult r;
                 r.columns = {"port", "speed", "model", "ibo"};
                 // speedIndex 0 is shown as 9600 and any other index as 57600. f.model is used as
                 // an index into Models() to print that model's key.
                 for (const auto& f : c.Search().FindRegisters(ports))
                     r.rows.push_back({f.port, f.speedIndex == 0 ? "9600" : "57600",
                                       device::Models()[static_cast<size_t>(f.model)].key, f.ibo});
                 // Finding no register is reported as Incomplete rather than as a failure.
                 r.status = r.rows.empty() ? Incomplete : Done;
                 return r;
             }},
        {.name = "write-current",
         .synopsis = "CODE",
         .kind = CommandKind::Device,
         .help = "write one article (its mark decides)",
         .args = {{.name = "code", .type = Type::Number}},
         .run = [](AppCore& c, const CommandArgs& a) { return ofOutcome(c.Devices().WriteArticle(a.number("code"))); },
         .plan = [](AppCore& c, const CommandArgs& a, DryRunPart& p) { c.Checks().PlanArticle(p, a.number("code")); },
         .checksArticles = true,
         .journalWords = "upis trenutne robe",
         .sideBySide = true},
        {.name = "write-changed",
         .kind = CommandKind::Device,
         .help = "write the changed articles, delete the marked ones",
         .run = [](AppCore& c, const CommandArgs&) { return ofOutcome(c.Devices().WriteChangedArticles()); },
         .plan = [](AppCore& c, const CommandArgs&, DryRunPart& p) { c.Checks().PlanArticles(p, false); },
         .checksArticles = true,
         .journalWords = "upis izmjena",
         .sideBySide = true},
        {.name = "write-all",
         .kind = CommandKind::Device,
         .help = "write every article, delete the marked ones",
         .run = [](AppCore& c, const CommandArgs&) { return ofOutcome(c.Devices().WriteAllArticles()); },
         .plan = [](AppCore& c, const CommandArgs&, DryRunPart& p) { c.Checks().PlanArticles(p, true); },
         .checksArticles = true,
         .journalWords = "upis svih",
         .sideBySide = true},
        {.name = "delete-range",
         .synopsis = "FROM TO",
         .kind = CommandKind::Device,
         .help = "delete a range of codes in the register",
         .args = RangeArgs,
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // The lower bound is parsed first. The upper bound is parsed only when that
                 // succeeds; otherwise to takes the empty from. Both must hold before anything is
                 // deleted, and a failed parse returns a failed status.
                 const auto from = c.Devices().DeleteBoundFrom(a.text("from"));
                 const auto to = from ? c.Devices().DeleteBoundFrom(a.text("to")) : from;
                 return from && to ? ofOutcome(c.Devices().DeleteArticleRange(*from, *to)) : status(false);
             },
         .plan = [](AppCore& c, const CommandArgs& a,
                    DryRunPart& p) { c.Checks().PlanDeleteRange(p, a.number("from"), a.number("to")); },
         .journalWords = "brisanje opsega",
         .sideBySide = true},
        {.name = "read-current",
         .synopsis = "CODE",
         .kind = CommandKind::Device,
         .help = "read one article back",
         .args = {{.name = "code", .type = Type::Number}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // The single code is passed as both bounds, so readArticles treats it as a range
                 // one code long.
                 const int64_t code = a.number("code");
                 return readArticles(c, code, code, [&c, code] { return c.Devices().ReadArticle(code); });
             },
         .journalWords = "citanje trenutne robe"},
        {.name = "read-range",
         .synopsis = "FROM TO | all",
         .kind = CommandKind::Device,
         .help = "read a range of codes, or every code",
         .args = RangeArgs,
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // rangeOf turns FROM TO or all into bounds, and gives nothing on bad input, which
                 // fails the command before any read.
                 const auto range = rangeOf(c, a);
                 if (!range) return status(false);
                 // The reader captures range by reference. This holds because readArticles is
                 // called while range is still alive in this lambda.
                 return readArticles(c, range->from, range->to,
                                     [&c, &range] { return c.Devices().ReadArticleRange(range->from, range->to); });
             },
         .takesAll = true,
         .journalWords = "citanje opsega"},
        {.name = "compare",
         .synopsis = "FROM TO | all",
         .kind = CommandKind::Device,
         .help = "read the register's articles in the range (the list stays as it is) and print\n"
                 "each difference: CODE;FIELD;LIST;REGISTER, then\n"
                 "Razlika: N (exit 3 when N > 0)",
         .args = RangeArgs,
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // Missing bounds default to 1 and to the model's article limit. For example, with
                 // a limit of 5000 and no bounds, codes 1..5000 are compared. Both bounds are
                 // narrowed to int for Compare().Articles.
                 const int64_t from = a.has("from") ? a.number("from") : 1;
                 const int64_t to = a.has("to") ? a.number("to") : c.Row().limits.articles;
                 return differencesResult(c, c.Compare().Articles(static_cast<int>(from), static_cast<int>(to)));
             },
         .takesAll = true,
         .journalWords = "poredjenje artikala",
         .sideBySide = true},
        {.name = "compare-operators",
         .kind = CommandKind::Device,
         .help = "the same for the operators (passwords shown as *****)",
         .run = [](AppCore& c, const CommandArgs&) { return differencesResult(c, c.Compare().Operators()); },
         .journalWords = "poredjenje operatera",
         .sideBySide = true},
        {.name = "compare-groups",
         .kind = CommandKind::Device,
         .help = "the same for the groups",
         .run = [](AppCore& c, const CommandArgs&) { return differencesResult(c, c.Compare().Groups()); },
         .journalWords = "poredjenje grupa",
         .sideBySide = true},
        {.name = "compare-tax",
         .kind = CommandKind::Device,
         .help = "the same for the four tax rates (CODE 1..4: A, E, J, K)",
         .run = [](AppCore& c, const CommandArgs&) { return differencesResult(c, c.Compare().TaxRates()); },
         .journalWords = "poredjenje stopa",
         .sideBySide = true},
        {.name = "compare-header",
         .kind = CommandKind::Device,
         .help = "the same for the shop's header (CODE: its line)",
         .run = [](AppCore& c, const CommandArgs&) { return differencesResult(c, c.Compare().Header()); },
         .journalWords = "poredjenje zaglavlja",
         .sideBySide = true},
    };
}

}  // namespace commands

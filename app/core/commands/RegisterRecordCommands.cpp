// The commands that read and write a register's other records: operators and their passwords,
// groups, tax rates, the header and the advertising lines.
#include "CommandParts.h"

namespace commands {

// Builds the commands for operators, groups, tax rates, the header and the advertising lines. Read
// entries pass the read outcome, the table it fills and a code page to shown; write entries turn
// the register's Outcome into a result with ofOutcome.
std::vector<CommandEntry> registerRecordCommands() {
    return {
        {.name = "read-operators",
         .kind = CommandKind::Device,
         .help = "read the operators (and print them)",
         .run =
             [](AppCore& c, const CommandArgs&) {
                 // The read's outcome is combined with the operator table it filled, which is
                 // printed using the session's code page.
                 return shown(c.Register().ReadOperators(), c.Data().f_operateri, c.codePage);
             },
         .journalWords = "citanje operatera"},
        {.name = "write-operators",
         .kind = CommandKind::Device,
         .help = "write the changed operators, delete the marked ones",
         .run = [](AppCore& c, const CommandArgs&) { return ofOutcome(c.Register().WriteOperators()); },
         .plan = [](AppCore& c, const CommandArgs&, DryRunPart& p) { c.Checks().PlanOperators(p); },
         .journalWords = "upis operatera"},
        {.name = "set-password",
         .synopsis = "CODE OLD NEW",
         .kind = CommandKind::Device,
         .help = "set an operator's password (Markon request)",
         .args = {{.name = "code", .type = Type::Number}, {.name = "old"}, {.name = "new"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // PasswordChangeFrom checks the code and the old and new passwords. When it gives
                 // nothing, the command fails without sending a request.
                 const auto change =
                     c.Register().PasswordChangeFrom(static_cast<int>(a.number("code")), a.text("old"), a.text("new"));
                 return change ? ofOutcome(c.Register().SetOperatorPassword(*change)) : status(false);
             },
         .plan = [](AppCore& c, const CommandArgs& a, DryRunPart& p) { c.Checks().PlanPassword(p, a.number("code")); }},
        {.name = "read-groups",
         .kind = CommandKind::Device,
         .help = "read the groups (and print them)",
         .run =
             [](AppCore& c, const CommandArgs&) {
                 // The read runs first in both paths, so its outcome is reported whichever way the
                 // rows are printed.
                 const Outcome o = c.Register().ReadGroups();
                 // Registers without filesByRate print the shop's group table like the other reads
                 // do.
                 if (!c.Row().can.filesByRate) return shown(o, c.Data().f_grupe_roba, c.codePage);
                 // Departments: what the register holds, not the shop's groups.
                 CommandResult r = ofOutcome(o);
                 r.columns = {"number", "name", "rate"};
                 // Rows come from what heldRecords keeps for this register number under GroupKind,
                 // each one a number and a text.
                 for (const auto& [n, text] : heldRecords(c.Data(), c.registerNumber, GroupKind)) {
                     // The text is split at its last semicolon: for example, "NAME;2" gives the
                     // name "NAME" and the rate "2". Without a semicolon, rfind gives npos, substr
                     // keeps the whole text as the name, and the rate is empty.
                     const size_t semi = text.rfind(';');
                     r.rows.push_back({std::to_string(n), utf8Of(text.substr(0, semi), c.codePage),
                                       semi == std::string::npos ? "" : text.substr(semi + 1)});
                 }
                 return r;
             },
         .journalWords = "citanje grupa"},
        {.name = "write-groups",
         .kind = CommandKind::Device,
         .help = "write the changed groups",
         .run = [](AppCore& c, const CommandArgs&) { return ofOutcome(c.Register().WriteGroups()); },
         .plan = [](AppCore& c, const CommandArgs&, DryRunPart& p) { c.Checks().PlanGroups(p); },
         .journalWords = "upis grupa",
         .needs = &device::Capabilities::writesGroups,
         .lacking = "ne prima upis grupa sa racunara (grupe su njena odjeljenja po poreskim stopama)"},
        {.name = "read-tax",
         .kind = CommandKind::Device,
         .help = "read the four tax rates (and print them)",
         .run = [](AppCore& c,
                   const CommandArgs&) { return shown(c.Register().ReadTaxRates(), c.Data().porstope, std::nullopt); }},
        {.name = "write-tax",
         .kind = CommandKind::Device,
         .help = "write the four tax rates",
         .run = [](AppCore& c, const CommandArgs&) { return ofOutcome(c.Register().WriteTaxRates()); },
         .plan = [](AppCore& c, const CommandArgs&, DryRunPart& p) { c.Checks().PlanTaxRates(p); }},
        {.name = "read-header",
         .kind = CommandKind::Device,
         .help = "read the shop's header (and print it)",
         .run = [](AppCore& c,
                   const CommandArgs&) { return shown(c.Register().ReadHeader(), c.Data().f_objekat, c.codePage); }},
        {.name = "write-header",
         .kind = CommandKind::Device,
         .help = "write the shop's header",
         .run = [](AppCore& c, const CommandArgs&) { return ofOutcome(c.Register().WriteHeader()); },
         .plan = [](AppCore& c, const CommandArgs&, DryRunPart& p) { c.Checks().PlanHeader(p); },
         .journalWords = "upis zaglavlja",
         .needs = &device::Capabilities::writesHeader,
         .lacking = "ne prima upis zaglavlja sa racunara"},
        {.name = "read-ads",
         .kind = CommandKind::Device,
         .help = "print the advertising lines as RED1=, RED2=",
         .run =
             [](AppCore& c, const CommandArgs&) {
                 // ReadAdLines fills lines only when it got them. Otherwise the result carries
                 // only the outcome and prints no RED1/RED2.
                 std::optional<std::array<std::string, 2>> lines;
                 CommandResult r = ofOutcome(c.Register().ReadAdLines(lines));
                 if (lines)
                     r.facts = {{"RED1", utf8Of((*lines)[0], c.codePage)}, {"RED2", utf8Of((*lines)[1], c.codePage)}};
                 return r;
             }},
        {.name = "write-ads",
         .synopsis = "LINE1 LINE2",
         .kind = CommandKind::Device,
         .help = "write the two advertising lines",
         .args = {{.name = "line1"}, {.name = "line2"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 bool cut = false;
                 const std::array<std::string, 2> bytes = adLines(c, a, true, cut);
                 std::optional<std::array<std::string, 2>> lines;
                 // Whatever the register gives back after the write is kept in lines and returned
                 // as readBack, separate from the facts.
                 CommandResult r = ofOutcome(c.Register().WriteAdLines(bytes, lines));
                 if (lines)
                     r.readBack = {{"RED1", utf8Of((*lines)[0], c.codePage)},
                                   {"RED2", utf8Of((*lines)[1], c.codePage)}};
                 // A line cut is not what was asked.
                 if (cut) r.status = Incomplete;
                 return r;
             },
         .plan =
             [](AppCore& c, const CommandArgs& a, DryRunPart& p) {
                 // The dry run builds the same lines and hands them to PlanAdLines. Its cut flag
                 // is not used.
                 bool cut = false;
                 c.Checks().PlanAdLines(p, adLines(c, a, false, cut));
             }},
    };
}

}  // namespace commands

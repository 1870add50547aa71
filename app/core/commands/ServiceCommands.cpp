// The agent that keeps the registers in step by itself, and the HTTP interface's tokens.
#include "CommandParts.h"

namespace commands {

std::vector<CommandEntry> serviceCommands() {
    return {
        {.name = "agent",
         .kind = CommandKind::Local,
         .help = "run until SIGTERM: every minute the prices due, and each register that lacks\n"
                 "something of the list gets it (one that does not answer is tried again)",
         .run =
             [](AppCore& c, const CommandArgs&) {
                 c.Data().Actor = "agent";
                 c.Log("Agent radi: akcije i izmjene svake minute, do SIGTERM");
                 // A register another program talks to is tried again at the next round, so that the
                 // others' prices are not held up behind it.
                 c.RegisterWaitSeconds = 20;
                 while (!c.StopAsked()) {
                     c.Prices().ApplyToList(std::time(nullptr));
                     // Only a register that lacks something is connected to, as its model keeps it.
                     std::vector<RegisterInfo> lacking;
                     c.guarded([&] {
                         RegisterInUseKept kept(c);
                         for (const RegisterInfo& r : c.RegisterList().List()) {
                             c.RegisterList().Use(r);
                             const WritePlan plan = c.Devices().PlanWrites(r.number, false);
                             if (!plan.writes.empty() || !plan.deletes.empty()) lacking.push_back(r);
                         }
                     });
                     RunSideBySide(
                         c, lacking, [](AppCore& s) { return RunOnLineOpen(s, "write-changed"); },
                         [&](const RegisterResult& done) {
                             if (done.reached && done.result.status == Done) return;
                             // Each attempt that left the register short, in the log and the journal.
                             const bool sent = done.result.outcome.exchanges > 0;
                             const std::string again = done.busy ? "drugi program radi s njom, ponovo za minutu"
                                                       : sent    ? "nije sve upisano, ponovo za minutu"
                                                                 : "nije odgovorila, ponovo za minutu";
                             const int n = done.reg.number;
                             c.Log("Kasa " + std::to_string(n) + ": " + again);
                             // A register busy with another program answered nobody: nothing is unknown of it.
                             if (done.busy) return;
                             c.guarded([&] {
                                 journal(c.Data(), n, "agent", "kasa", n, sent ? NotConfirmed : NoAnswer, again);
                                 c.Data().SQL.commit();
                             });
                         });
                     // To the next whole minute, a second at a time, so that SIGTERM ends it soon.
                     for (int s = static_cast<int>(60 - std::time(nullptr) % 60); s > 0 && !c.StopAsked(); --s)
                         std::this_thread::sleep_for(std::chrono::seconds(1));
                 }
                 c.Log("Agent zaustavljen");
                 return status(true);
             },
         .untilStopped = true,
         .journalWords = "agent"},
        {.name = "token-add",
         .synopsis = "NAME",
         .kind = CommandKind::Local,
         .help = "a token for the HTTP interface (--read-only: it reads only), printed once: the\n"
                 "database keeps only its hash",
         .args = {{.name = "name"}, {.name = "read-only", .option = true, .flag = true}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 const auto token = ApiTokens(c).Add(a.text("name"), a.has("read-only"));
                 if (!token) return status(false);
                 c.Log("Token " + a.text("name") + (a.has("read-only") ? " (samo citanje)" : " (citanje i izmjene)") +
                       " napravljen: sacuvajte ga sada, ne prikazuje se ponovo");
                 CommandResult r;
                 r.facts = {{"", *token}};
                 return r;
             }},
        {.name = "tokens",
         .kind = CommandKind::Local,
         .help = "the HTTP interface's tokens: NAME;SCOPE;CREATED;LAST_USED",
         .run =
             [](AppCore& c, const CommandArgs&) {
                 CommandResult r;
                 // Lines as the other lists give them (no heading; the synopsis names the fields).
                 r.columns = {"name", "scope", "created", "last_used"};
                 for (const ApiTokens::TokenRow& t : ApiTokens(c).List())
                     r.rows.push_back({t.name, t.scope, t.created, t.lastUsed});
                 return r;
             }},
        {.name = "token-remove",
         .synopsis = "NAME",
         .kind = CommandKind::Local,
         .help = "remove a token: a request with it is refused from then on",
         .args = {{.name = "name"}},
         .run = [](AppCore& c, const CommandArgs& a) { return status(ApiTokens(c).Remove(a.text("name"))); }},
    };
}

}  // namespace commands

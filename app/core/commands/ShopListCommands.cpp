// The commands on the shop's own list and registers: the registers, the journal, the checks, the
// set-* commands every face shares, backups, the tables as stored, workbooks and the price list.
#include "CommandParts.h"

namespace commands {

// Builds the commands that work on the local database and files: registers, journal, checks, the
// set-* edits, backups, table dumps, workbooks and the price list. Each run lambda reads its
// arguments by name and returns a CommandResult.
std::vector<CommandEntry> shopListCommands() {
    return {
        {.name = "registers",
         .kind = CommandKind::Local,
         .help = "list the shop's registers: N;NAME;MODEL;PORT;SPEED;IBO;LAST",
         .run =
             [](AppCore& c, const CommandArgs&) {
                 // One row per register, in the order List() gives them. Names are converted from
                 // the code page to UTF-8, and numbers and speeds are printed in decimal.
                 CommandResult r;
                 r.columns = {"number", "name", "model", "port", "speed", "ibo", "last"};
                 for (const RegisterInfo& k : c.RegisterList().List())
                     r.rows.push_back({std::to_string(k.number), utf8Of(k.name, c.codePage), k.model, k.port,
                                       std::to_string(k.speed), k.ibo, k.lastSeen});
                 return r;
             }},
        {.name = "add-register",
         .synopsis = "NAME",
         .kind = CommandKind::Local,
         .help = "add a register with the settings given (--device --port --speed --ibfk --ibsa\n"
                 "--codepage); prints its number",
         .args = {{.name = "name"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // The register's settings come from c.settings. Only the name comes from the
                 // argument: it is trimmed, and its UTF-8 bytes are copied in without going
                 // through bytesOf.
                 RegisterInfo k = registerFromSettings(c.settings);
                 const QByteArray typed = QString::fromUtf8(a.text("name").c_str()).trimmed().toUtf8();
                 k.name.assign(typed.constData(), static_cast<size_t>(typed.size()));
                 // Add also receives the settings read from file. It returns the new number, and 0
                 // or less means it failed, in which case no number is printed.
                 const int number = c.RegisterList().Add(k, registerFromSettings(c.FileSettings()));
                 CommandResult r = status(number > 0);
                 if (number > 0) r.facts = {{"", std::to_string(number)}};
                 return r;
             }},
        {.name = "remove-register",
         .synopsis = "N",
         .kind = CommandKind::Local,
         .help = "remove register N (what it holds is forgotten)",
         .args = {{.name = "number", .type = Type::Number}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // The status is whatever Remove reports for the number narrowed to int.
                 return status(c.RegisterList().Remove(static_cast<int>(a.number("number"))));
             }},
        {.name = "journal",
         .kind = CommandKind::Local,
         .help = "print the journal: TIME;REGISTER;COMMAND;KIND;KEY;OUTCOME;TEXT (--register N,\n"
                 "--code C, --since YYYY-MM-DD)",
         .args = {{.name = "register", .type = Type::Number, .option = true},
                  {.name = "code", .option = true},
                  {.name = "since", .option = true}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // A filter field is set only when its option is given, so with no options Journal
                 // returns whatever an empty JournalFilter selects.
                 JournalFilter f;
                 if (a.has("register")) f.registerNumber = static_cast<int>(a.number("register"));
                 if (a.has("code")) f.key = a.text("code");
                 if (a.has("since")) f.since = a.text("since");
                 CommandResult r;
                 r.columns = {"time", "register", "command", "kind", "key", "outcome", "text"};
                 // The journal text is converted from the code page. The other columns are printed
                 // as stored.
                 for (const JournalEntry& e : c.RegisterList().Journal(f))
                     r.rows.push_back({e.time, std::to_string(e.registerNumber), e.command, e.kind, e.key, e.outcome,
                                       utf8Of(e.text, c.codePage)});
                 return r;
             }},
        {.name = "check",
         .kind = CommandKind::Local,
         .help = "the checks before sending, for the model chosen: what the register would cut or\n"
                 "refuse of the articles (exit status 3 when it finds any)",
         .run =
             [](AppCore& c, const CommandArgs&) {
                 CommandResult r;
                 // ReportChecks returns how many problems it found. Any count above 0 gives Found,
                 // which the help ties to exit status 3; a count of 0 gives Done.
                 r.status = c.Checks().ReportChecks() > 0 ? Found : Done;
                 return r;
             }},
        {.name = "accept-all",
         .kind = CommandKind::Local,
         .help = "accept every change without sending it (asks, or --yes, when marked rows go)",
         .run = [](AppCore& c, const CommandArgs&) { return status(c.Articles().AcceptAllChanges()); }},
        {.name = "set-rate",
         .synopsis = "N",
         .kind = CommandKind::Local,
         .help = "put every article in tax rate N",
         .args = {{.name = "rate", .type = Type::Number}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // RateFrom parses the text and gives nothing when the rate is not valid. In that
                 // case no article is changed and the command fails.
                 const auto rate = c.Articles().RateFrom(a.text("rate"));
                 if (rate) c.Articles().SetRateOfAllArticles(*rate);
                 return status(rate.has_value());
             }},
        {.name = "set-tax",
         .synopsis = "A E J K",
         .kind = CommandKind::Local,
         .help = "set the four tax rates (99.99: not allowed)",
         .args = {{.name = "a"}, {.name = "e"}, {.name = "j"}, {.name = "k"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // The rates are passed in the order A, E, J, K as typed. SetTaxRates returns
                 // nothing to this lambda, so the status is always true.
                 c.Rows().SetTaxRates({a.text("a"), a.text("e"), a.text("j"), a.text("k")});
                 return status(true);
             }},
        {.name = "set-header",
         .synopsis = "SHOP PHONE COMPANY ADDRESS STATNO",
         .kind = CommandKind::Local,
         .help = "set the shop's header",
         .args = {{.name = "shop"}, {.name = "phone"}, {.name = "company"}, {.name = "address"}, {.name = "statno"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // Every header field goes through bytesOf, which turns the typed text into bytes
                 // in the register's code page before it is stored.
                 c.Rows().SetHeader({bytesOf(c, a.text("shop")), bytesOf(c, a.text("phone")),
                                     bytesOf(c, a.text("company")), bytesOf(c, a.text("address")),
                                     bytesOf(c, a.text("statno"))});
                 return status(true);
             }},
        {.name = "set-operator",
         .synopsis = "N NAME PASSWORD",
         .kind = CommandKind::Local,
         .help = "set operator N (1..25)",
         .args = {{.name = "number"}, {.name = "name"}, {.name = "password"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // Only the name is converted with bytesOf. The number and password are passed on
                 // as typed.
                 c.Rows().SetOperator(a.text("number"), bytesOf(c, a.text("name")), a.text("password"));
                 return status(true);
             }},
        {.name = "set-article",
         .synopsis = "CODE NAME BARCODE GROUP RATE PRICE [QUANTITY]",
         .kind = CommandKind::Local,
         .help = "store one article as F5/F6 would (NOV or PRO), under the dialog's rules;\n"
                 "--net N --unit kg|g|l|ml|m|kom: its net quantity for the shelf label's unit price;\n"
                 "during a promotion PRICE is the regular price it returns to at the promotion's end",
         .args = {{.name = "code"},
                  {.name = "name"},
                  {.name = "barcode"},
                  {.name = "group"},
                  {.name = "rate"},
                  {.name = "price"},
                  {.name = "quantity", .optional = true},
                  {.name = "net", .option = true},
                  {.name = "unit", .option = true},
                  // The HTTP interface's whole article carries the price as it read it: unchanged when equal.
                  {.name = "price-as-read", .option = true}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // errors collects what SetArticle reports while it runs. The net quantity and
                 // unit are stored only when it reported nothing, so a refused article gets no
                 // unit.
                 const ErrorCapture errors(c);
                 LocalArticles::ArticleFields f{a.text("code"),
                                                bytesOf(c, a.text("name")),
                                                a.text("barcode"),
                                                a.text("group"),
                                                a.text("rate"),
                                                a.text("price"),
                                                a.has("quantity") ? a.text("quantity") : ""};
                 // Without --price-as-read the price counts as typed. With it, the price is taken
                 // as read through the HTTP interface, as the existing comment above describes.
                 f.priceTyped = !a.has("price-as-read");
                 c.Articles().SetArticle(f);
                 // Either option alone is enough; the one that is missing is passed as an empty
                 // string.
                 if ((a.has("net") || a.has("unit")) && !errors.any())
                     return status(ShelfLabels(c).SetUnit(std::atoi(a.text("code").c_str()),
                                                          a.has("net") ? a.text("net") : "",
                                                          a.has("unit") ? a.text("unit") : ""));
                 return status(true);
             }},
        {.name = "set-group",
         .synopsis = "N NAME RATE",
         .kind = CommandKind::Local,
         .help = "set group N (1..8) with tax rate 0..3",
         .args = {{.name = "number"}, {.name = "name"}, {.name = "rate"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // The group number and rate stay as typed; only the name goes through bytesOf.
                 c.Rows().SetGroup(a.text("number"), bytesOf(c, a.text("name")), a.text("rate"));
                 return status(true);
             }},
        {.name = "backup",
         .synopsis = "[FILE]",
         .kind = CommandKind::Local,
         .help = "a backup of the database (default: into DIR/backup/)",
         .args = {{.name = "file", .optional = true}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // No FILE passes an empty name, which per the help puts the backup into
                 // DIR/backup/. The reason is recorded as Manual.
                 return status(c.Backup().MakeBackup(a.has("file") ? a.text("file") : "", Backups::Reason::Manual));
             }},
        {.name = "restore",
         .synopsis = "FILE",
         .kind = CommandKind::Restore,
         .help = "replace the database with a backup (asks, or --yes)",
         .args = {{.name = "file"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // Confirm returns false when nobody agrees. Per the existing comment, that
                 // includes the command line without --yes.
                 if (!c.Ask().Confirm("Baza u " + c.Directory() + " bice zamijenjena rezervnom kopijom " +
                                      a.text("file") + ". Nastaviti?")) {
                     // Said no (the command line: not --yes, nobody at the terminal): nothing done.
                     c.Log("Vracanje baze nije potvrdjeno: baza je ostala kakva je bila");
                     return status(false);
                 }
                 // The restore runs only after a yes, and its result becomes the status.
                 return status(c.Backup().RestoreBackup(a.text("file")));
             }},
        {.name = "dump",
         .synopsis = "TABLE",
         .kind = CommandKind::Database,
         .help = "print a table",
         .args = {{.name = "table"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // Table names are matched case-insensitively, and the first match is printed
                 // whole.
                 for (db::Table* t : dumpTables(c.Data()))
                     if (db::equalsIgnoreCase(t->def().name, a.text("table"))) return tableResult(*t, std::nullopt);
                 std::string known;
                 // Builds a comma-separated list of the known names, for example "a, b, c", so the
                 // error can show what would have matched.
                 for (db::Table* k : dumpTables(c.Data())) known += (known.empty() ? "" : ", ") + k->def().name;
                 c.Ask().ShowError("Nepoznata tabela: " + a.text("table") + " (tabele: " + known + ")");
                 return status(false);
             }},
        {.name = "export",
         .synopsis = "FILE.xlsx",
         .kind = CommandKind::Local,
         .help = "write the articles to a workbook",
         .args = {{.name = "file"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // The export's result is not checked here, so the status is always true.
                 c.Workbook().ExportArticles(a.text("file"));
                 return status(true);
             }},
        {.name = "import",
         .synopsis = "FILE.xlsx|FILE.xls",
         .kind = CommandKind::Local,
         .help = "read articles from a workbook",
         .args = {{.name = "file"}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // The same holds for the import: the status is true whatever ImportArticles did.
                 c.Workbook().ImportArticles(a.text("file"));
                 return status(true);
             }},
        {.name = "price-list",
         .synopsis = "[FILE.xlsx]",
         .kind = CommandKind::Local,
         .help = "the price list: CODE;NAME;PRICE in code order, or a workbook FILE",
         .args = {{.name = "file", .optional = true}},
         .run =
             [](AppCore& c, const CommandArgs& a) {
                 // With FILE given, the list goes to a workbook and the status is SavePriceList's
                 // result; without it, the lines are printed.
                 if (a.has("file")) return status(c.Workbook().SavePriceList(a.text("file")));
                 CommandResult r;
                 r.columns = {"code", "name", "price"};
                 for (const ArticleWorkbook::PriceLine& l : c.Workbook().PriceList()) {
                     char price[32];
                     // The price is printed with two decimals; for example, 3.5 becomes "3.50".
                     // The 32-byte buffer holds the formatted number.
                     std::snprintf(price, sizeof price, "%.2f", l.price);
                     // Codes are printed in decimal and names are converted from the code page.
                     // The order is as PriceList returns it.
                     r.rows.push_back({std::to_string(l.code), utf8Of(l.name, c.codePage), price});
                 }
                 return r;
             }},
    };
}

}  // namespace commands

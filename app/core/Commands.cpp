// The command table: every command once, with its arguments, its run and, for a write to a
// register, its plan.
#include "Commands.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>
#include <stdexcept>
#include <thread>

#include "AppCore.h"
#include "ApiTokens.h"
#include "DM_db_source.h"
#include "Numbers.h"
#include "PriceSchedule.h"
#include "Q_listaArtikala.h"
#include "RegisterSessions.h"
#include "Registers.h"
#include "Registry.h"
#include "ShelfLabels.h"
#include "U_Podesavanje.h"

namespace {

using Type = CommandArg::Type;

// The register keeps this many characters of an advertising line.
constexpr int AdLineWidth = 18;

std::string utf8Of(const std::string& bytes, CodePage cp) {
    const QByteArray u = displayText(bytes, cp).toUtf8();
    return std::string(u.constData(), static_cast<size_t>(u.size()));
}

// Text typed by a person (UTF-8) as the shop's bytes; a letter the code page cannot hold, or a
// control code, is refused by name rather than stored as '?'.
std::string bytesOf(const AppCore& core, const std::string& text) {
    const QString typed = QString::fromUtf8(text.c_str());
    if (const QString bad = lettersNotHeld(typed, core.codePage); !bad.isEmpty())
        throw std::invalid_argument("U tekstu su znakovi koji se ne mogu upisati: " + bad.toStdString());
    return encodeText(typed, core.codePage);
}

CommandResult status(bool done) {
    CommandResult r;
    r.status = done ? Done : CouldNotRun;
    return r;
}

// A table's rows as stored (`cp` none) or as a person reads them, its column names first.
CommandResult tableResult(db::Table& t, std::optional<CodePage> cp) {
    CommandResult r;
    t.open();
    t.refresh();
    r.columns = t.fieldNames();
    r.columnsShown = true;
    r.rawBytes = !cp;
    for (int row = 0; row < t.recordCount(); ++row) {
        std::vector<std::string> fields;
        for (size_t i = 0; i < r.columns.size(); ++i) {
            const db::Value v = t.valueAt(row, static_cast<int>(i));
            fields.push_back(cp && v.kind() == db::Value::Kind::Text ? utf8Of(v.asString(), *cp) : v.asString());
        }
        r.rows.push_back(std::move(fields));
    }
    return r;
}

// A read's outcome with the table it filled.
CommandResult shown(const Outcome& o, db::Table& t, std::optional<CodePage> cp) {
    CommandResult r = tableResult(t, cp);
    r.outcome = o;
    r.status = o.complete() ? Done : Incomplete;
    return r;
}

std::vector<db::Table*> dumpTables(Tdm_db& dm) {
    return {&dm.froba, &dm.f_por_stope, &dm.f_objekat, &dm.f_operateri, &dm.f_grupe_roba, &dm.Stope, &dm.porstope};
}

// The article codes from..to the list holds.
std::set<int64_t> codesIn(Tdm_db& dm, int64_t from, int64_t to) {
    std::set<int64_t> codes;
    db::Query q(dm.SQL);
    q.open("Select f_sifra_robe from f_roba where f_sifra_robe between " + std::to_string(from) + " and " +
           std::to_string(to));
    for (q.first(); !q.eof(); q.next()) codes.insert(q.fieldByName(db::col::ArticleCode).asInt());
    return codes;
}

// An article read over codes from..to, with how many rows of the range the list now holds and
// how many it held before and holds no longer.
CommandResult readArticles(AppCore& core, int64_t from, int64_t to, const std::function<Outcome()>& read) {
    const std::set<int64_t> before = codesIn(core.Data(), from, to);
    CommandResult r = ofOutcome(read());
    if (!r.outcome.ran) return r;
    const std::set<int64_t> after = codesIn(core.Data(), from, to);
    size_t removed = 0;
    for (int64_t c : before) removed += after.count(c) == 0;
    r.facts = {{"STORED", std::to_string(after.size())}, {"REMOVED", std::to_string(removed)}};
    return r;
}

// A compare's differences as rows code, field, list, register: Found when there are any; a
// compare that did not finish did not do what it was asked.
CommandResult differencesResult(AppCore& core, const Comparisons::Differences& differences) {
    CommandResult r;
    r.outcome = core.lastOutcome;
    r.columns = {"code", "field", "list", "register"};
    if (!differences) {
        r.status = core.lastOutcome.ran && !core.lastOutcome.complete() ? Incomplete : CouldNotRun;
        return r;
    }
    for (const Difference& d : *differences)
        r.rows.push_back({std::to_string(d.code), d.field, utf8Of(d.listed, core.codePage), utf8Of(d.held, core.codePage)});
    r.status = differences->empty() ? Done : Found;
    return r;
}

// A range of article codes: from..to, or every code the model keeps.
std::optional<DeviceCommands::CodeRange> rangeOf(AppCore& core, const CommandArgs& a) {
    const bool all = !a.has("from");
    return core.Devices().ReadRangeFrom(RangeAnswer{all, all ? "" : a.text("from"), all ? "" : a.text("to")});
}

// The two advertising lines as the shop's bytes, each cut to what the register keeps (said in
// the log when `say`); `cut` tells whether one was.
std::array<std::string, 2> adLines(AppCore& core, const CommandArgs& a, bool say, bool& cut) {
    std::array<std::string, 2> bytes;
    cut = false;
    const char* names[] = {"line1", "line2"};
    for (size_t i = 0; i < 2; ++i) {
        const QString line = QString::fromUtf8(a.text(names[i]).c_str());
        if (line.size() > AdLineWidth) {
            if (say) core.Log("Reklamni red " + std::to_string(i + 1) + " skracen na " + std::to_string(AdLineWidth) + " znakova");
            cut = true;
        }
        bytes[i] = encodeText(line.left(AdLineWidth), core.codePage);
    }
    return bytes;
}

// A change to the schedule, then what the schedule would get wrong, in the log.
CommandResult scheduled(AppCore& c, bool done) {
    if (done)
        for (const std::string& line : c.Prices().ScheduleChecks()) c.Log("Provjera akcija: " + line);
    return status(done);
}

// The moment of apply-events: --at, else now.
prices::Instant dueMoment(const CommandArgs& a) {
    if (!a.has("at")) return std::time(nullptr);
    const auto at = prices::instantOf(a.text("at"));
    if (!at) throw std::invalid_argument("'" + a.text("at") + "' nije vrijeme (GGGG-MM-DD SS:MM)");
    return *at;
}

const std::vector<CommandArg> RangeArgs = {{"from", Type::Number}, {"to", Type::Number}};

std::vector<CommandEntry> makeTable() {
    return {
        {"identify", "", CommandKind::Device, "connect, print the model and IBO, disconnect", {},
         [](AppCore& c, const CommandArgs&) {
             CommandResult r;
             r.facts = {{"MODEL", c.Row().key}, {"IBO", c.Link().IBO}};
             return r;
         }},
        {"detect", "[PORT ...]", CommandKind::Search,
         "find registers on the ports given (COMn, PATH, tcp://HOST:PORT; none: the COM names and\n"
         "USB adapters) at 57600 and 9600 baud, each model",
         {{"ports", Type::List, true}},
         [](AppCore& c, const CommandArgs& a) {
             const std::vector<std::string> ports = a.has("ports") ? a.list("ports") : c.Search().PortsToSearch({});
             CommandResult r;
             r.columns = {"port", "speed", "model", "ibo"};
             for (const auto& f : c.Search().FindRegisters(ports))
                 r.rows.push_back({f.port, f.speedIndex == 0 ? "9600" : "57600",
                                   device::Models()[static_cast<size_t>(f.model)].key, f.ibo});
             r.status = r.rows.empty() ? Incomplete : Done;
             return r;
         }},
        {"write-current", "CODE", CommandKind::Device, "write one article (its mark decides)", {{"code", Type::Number}},
         [](AppCore& c, const CommandArgs& a) { return ofOutcome(c.Devices().WriteArticle(a.number("code"))); },
         [](AppCore& c, const CommandArgs& a, DryRunPart& p) { c.Checks().PlanArticle(p, a.number("code")); }, false, true},
        {"write-changed", "", CommandKind::Device, "write the changed articles, delete the marked ones", {},
         [](AppCore& c, const CommandArgs&) { return ofOutcome(c.Devices().WriteChangedArticles()); },
         [](AppCore& c, const CommandArgs&, DryRunPart& p) { c.Checks().PlanArticles(p, false); }, false, true},
        {"write-all", "", CommandKind::Device, "write every article, delete the marked ones", {},
         [](AppCore& c, const CommandArgs&) { return ofOutcome(c.Devices().WriteAllArticles()); },
         [](AppCore& c, const CommandArgs&, DryRunPart& p) { c.Checks().PlanArticles(p, true); }, false, true},
        {"delete-range", "FROM TO", CommandKind::Device, "delete a range of codes in the register", RangeArgs,
         [](AppCore& c, const CommandArgs& a) {
             const auto from = c.Devices().DeleteBoundFrom(a.text("from"));
             const auto to = from ? c.Devices().DeleteBoundFrom(a.text("to")) : from;
             return from && to ? ofOutcome(c.Devices().DeleteArticleRange(*from, *to)) : status(false);
         },
         [](AppCore& c, const CommandArgs& a, DryRunPart& p) { c.Checks().PlanDeleteRange(p, a.number("from"), a.number("to")); }},
        {"read-current", "CODE", CommandKind::Device, "read one article back", {{"code", Type::Number}},
         [](AppCore& c, const CommandArgs& a) {
             const int64_t code = a.number("code");
             return readArticles(c, code, code, [&c, code] { return c.Devices().ReadArticle(code); });
         }},
        {"read-range", "FROM TO | all", CommandKind::Device, "read a range of codes, or every code", RangeArgs,
         [](AppCore& c, const CommandArgs& a) {
             const auto range = rangeOf(c, a);
             if (!range) return status(false);
             return readArticles(c, range->from, range->to,
                                 [&c, &range] { return c.Devices().ReadArticleRange(range->from, range->to); });
         },
         nullptr, true},
        {"compare", "FROM TO | all", CommandKind::Device,
         "read the register's articles in the range (the list stays as it is) and print\n"
         "each difference: CODE;FIELD;LIST;REGISTER, then\n"
         "Razlika: N (exit 3 when N > 0)",
         RangeArgs,
         [](AppCore& c, const CommandArgs& a) {
             const int64_t from = a.has("from") ? a.number("from") : 1;
             const int64_t to = a.has("to") ? a.number("to") : c.Row().limits.articles;
             return differencesResult(c, c.Compare().Articles(static_cast<int>(from), static_cast<int>(to)));
         },
         nullptr, true},
        {"compare-operators", "", CommandKind::Device, "the same for the operators (passwords shown as *****)", {},
         [](AppCore& c, const CommandArgs&) { return differencesResult(c, c.Compare().Operators()); }},
        {"compare-groups", "", CommandKind::Device, "the same for the groups", {},
         [](AppCore& c, const CommandArgs&) { return differencesResult(c, c.Compare().Groups()); }},
        {"compare-tax", "", CommandKind::Device, "the same for the four tax rates (CODE 1..4: A, E, J, K)", {},
         [](AppCore& c, const CommandArgs&) { return differencesResult(c, c.Compare().TaxRates()); }},
        {"compare-header", "", CommandKind::Device, "the same for the shop's header (CODE: its line)", {},
         [](AppCore& c, const CommandArgs&) { return differencesResult(c, c.Compare().Header()); }},
        {"read-operators", "", CommandKind::Device, "read the operators (and print them)", {},
         [](AppCore& c, const CommandArgs&) { return shown(c.Register().ReadOperators(), c.Data().f_operateri, c.codePage); }},
        {"write-operators", "", CommandKind::Device, "write the changed operators, delete the marked ones", {},
         [](AppCore& c, const CommandArgs&) { return ofOutcome(c.Register().WriteOperators()); },
         [](AppCore& c, const CommandArgs&, DryRunPart& p) { c.Checks().PlanOperators(p); }},
        {"set-password", "CODE OLD NEW", CommandKind::Device, "set an operator's password (Markon request)",
         {{"code", Type::Number}, {"old", Type::Text}, {"new", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
             const auto change = c.Register().PasswordChangeFrom(static_cast<int>(a.number("code")), a.text("old"), a.text("new"));
             return change ? ofOutcome(c.Register().SetOperatorPassword(*change)) : status(false);
         },
         [](AppCore& c, const CommandArgs& a, DryRunPart& p) { c.Checks().PlanPassword(p, a.number("code")); }},
        {"read-groups", "", CommandKind::Device, "read the groups (and print them)", {},
         [](AppCore& c, const CommandArgs&) {
             const Outcome o = c.Register().ReadGroups();
             if (!c.Row().can.filesByRate) return shown(o, c.Data().f_grupe_roba, c.codePage);
             // Departments: what the register holds, not the shop's groups.
             CommandResult r = ofOutcome(o);
             r.columns = {"number", "name", "rate"};
             for (const auto& [n, text] : heldRecords(c.Data(), c.registerNumber, GroupKind)) {
                 const size_t semi = text.rfind(';');
                 r.rows.push_back({std::to_string(n), utf8Of(text.substr(0, semi), c.codePage),
                                   semi == std::string::npos ? "" : text.substr(semi + 1)});
             }
             return r;
         }},
        {"write-groups", "", CommandKind::Device, "write the changed groups", {},
         [](AppCore& c, const CommandArgs&) { return ofOutcome(c.Register().WriteGroups()); },
         [](AppCore& c, const CommandArgs&, DryRunPart& p) { c.Checks().PlanGroups(p); }},
        {"read-tax", "", CommandKind::Device, "read the four tax rates (and print them)", {},
         [](AppCore& c, const CommandArgs&) { return shown(c.Register().ReadTaxRates(), c.Data().porstope, std::nullopt); }},
        {"write-tax", "", CommandKind::Device, "write the four tax rates", {},
         [](AppCore& c, const CommandArgs&) { return ofOutcome(c.Register().WriteTaxRates()); },
         [](AppCore& c, const CommandArgs&, DryRunPart& p) { c.Checks().PlanTaxRates(p); }},
        {"read-header", "", CommandKind::Device, "read the shop's header (and print it)", {},
         [](AppCore& c, const CommandArgs&) { return shown(c.Register().ReadHeader(), c.Data().f_objekat, c.codePage); }},
        {"write-header", "", CommandKind::Device, "write the shop's header", {},
         [](AppCore& c, const CommandArgs&) { return ofOutcome(c.Register().WriteHeader()); },
         [](AppCore& c, const CommandArgs&, DryRunPart& p) { c.Checks().PlanHeader(p); }},
        {"read-ads", "", CommandKind::Device, "print the advertising lines as RED1=, RED2=", {},
         [](AppCore& c, const CommandArgs&) {
             std::optional<std::array<std::string, 2>> lines;
             CommandResult r = ofOutcome(c.Register().ReadAdLines(lines));
             if (lines) r.facts = {{"RED1", utf8Of((*lines)[0], c.codePage)}, {"RED2", utf8Of((*lines)[1], c.codePage)}};
             return r;
         }},
        {"write-ads", "LINE1 LINE2", CommandKind::Device, "write the two advertising lines",
         {{"line1", Type::Text}, {"line2", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
             bool cut = false;
             const std::array<std::string, 2> bytes = adLines(c, a, true, cut);
             std::optional<std::array<std::string, 2>> lines;
             CommandResult r = ofOutcome(c.Register().WriteAdLines(bytes, lines));
             if (lines) r.readBack = {{"RED1", utf8Of((*lines)[0], c.codePage)}, {"RED2", utf8Of((*lines)[1], c.codePage)}};
             // A line cut is not what was asked.
             if (cut) r.status = Incomplete;
             return r;
         },
         [](AppCore& c, const CommandArgs& a, DryRunPart& p) {
             bool cut = false;
             c.Checks().PlanAdLines(p, adLines(c, a, false, cut));
         }},
        {"registers", "", CommandKind::Local, "list the shop's registers: N;NAME;MODEL;PORT;SPEED;IBO;LAST", {},
         [](AppCore& c, const CommandArgs&) {
             CommandResult r;
             r.columns = {"number", "name", "model", "port", "speed", "ibo", "last"};
             for (const RegisterInfo& k : c.RegisterList().List())
                 r.rows.push_back({std::to_string(k.number), utf8Of(k.name, c.codePage), k.model, k.port,
                                   std::to_string(k.speed), k.ibo, k.lastSeen});
             return r;
         }},
        {"add-register", "NAME", CommandKind::Local,
         "add a register with the settings given (--device --port --speed --ibfk --ibsa\n"
         "--codepage); prints its number",
         {{"name", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
             RegisterInfo k = registerFromSettings(c.settings);
             const QByteArray typed = QString::fromUtf8(a.text("name").c_str()).trimmed().toUtf8();
             k.name.assign(typed.constData(), static_cast<size_t>(typed.size()));
             const int number = c.RegisterList().Add(k, registerFromSettings(c.FileSettings()));
             CommandResult r = status(number > 0);
             if (number > 0) r.facts = {{"", std::to_string(number)}};
             return r;
         }},
        {"remove-register", "N", CommandKind::Local, "remove register N (what it holds is forgotten)", {{"number", Type::Number}},
         [](AppCore& c, const CommandArgs& a) { return status(c.RegisterList().Remove(static_cast<int>(a.number("number")))); }},
        {"journal", "", CommandKind::Local,
         "print the journal: TIME;REGISTER;COMMAND;KIND;KEY;OUTCOME;TEXT (--register N,\n"
         "--code C, --since YYYY-MM-DD)",
         {{"register", Type::Number, true, true}, {"code", Type::Text, true, true}, {"since", Type::Text, true, true}},
         [](AppCore& c, const CommandArgs& a) {
             JournalFilter f;
             if (a.has("register")) f.registerNumber = static_cast<int>(a.number("register"));
             if (a.has("code")) f.key = a.text("code");
             if (a.has("since")) f.since = a.text("since");
             CommandResult r;
             r.columns = {"time", "register", "command", "kind", "key", "outcome", "text"};
             for (const JournalEntry& e : c.RegisterList().Journal(f))
                 r.rows.push_back({e.time, std::to_string(e.registerNumber), e.command, e.kind, e.key, e.outcome,
                                   utf8Of(e.text, c.codePage)});
             return r;
         }},
        {"check", "", CommandKind::Local,
         "the checks before sending, for the model chosen: what the register would cut or\n"
         "refuse of the articles (exit status 3 when it finds any)",
         {},
         [](AppCore& c, const CommandArgs&) {
             CommandResult r;
             r.status = c.Checks().ReportChecks() > 0 ? Found : Done;
             return r;
         }},
        {"accept-all", "", CommandKind::Local, "accept every change without sending it (asks, or --yes, when marked rows go)", {},
         [](AppCore& c, const CommandArgs&) { return status(c.Articles().AcceptAllChanges()); }},
        {"set-rate", "N", CommandKind::Local, "put every article in tax rate N", {{"rate", Type::Number}},
         [](AppCore& c, const CommandArgs& a) {
             const auto rate = c.Articles().RateFrom(a.text("rate"));
             if (rate) c.Articles().SetRateOfAllArticles(*rate);
             return status(rate.has_value());
         }},
        {"set-tax", "A E J K", CommandKind::Local, "set the four tax rates (99.99: not allowed)",
         {{"a", Type::Text}, {"e", Type::Text}, {"j", Type::Text}, {"k", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
             c.Rows().SetTaxRates({a.text("a"), a.text("e"), a.text("j"), a.text("k")});
             return status(true);
         }},
        {"set-header", "SHOP PHONE COMPANY ADDRESS STATNO", CommandKind::Local, "set the shop's header",
         {{"shop", Type::Text}, {"phone", Type::Text}, {"company", Type::Text}, {"address", Type::Text}, {"statno", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
             c.Rows().SetHeader({bytesOf(c, a.text("shop")), bytesOf(c, a.text("phone")), bytesOf(c, a.text("company")),
                                 bytesOf(c, a.text("address")), bytesOf(c, a.text("statno"))});
             return status(true);
         }},
        {"set-operator", "N NAME PASSWORD", CommandKind::Local, "set operator N (1..25)",
         {{"number", Type::Text}, {"name", Type::Text}, {"password", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
             c.Rows().SetOperator(a.text("number"), bytesOf(c, a.text("name")), a.text("password"));
             return status(true);
         }},
        {"set-article", "CODE NAME BARCODE GROUP RATE PRICE [QUANTITY]", CommandKind::Local,
         "store one article as F5/F6 would (NOV or PRO), under the dialog's rules;\n"
         "--net N --unit kg|g|l|ml|m|kom: its net quantity for the shelf label's unit price;\n"
         "during a promotion PRICE is the regular price it returns to at the promotion's end",
         {{"code", Type::Text}, {"name", Type::Text}, {"barcode", Type::Text}, {"group", Type::Text}, {"rate", Type::Text},
          {"price", Type::Text}, {"quantity", Type::Text, true}, {"net", Type::Text, true, true}, {"unit", Type::Text, true, true},
          // The HTTP interface's whole article carries the price as it read it: unchanged when equal.
          {"price-as-read", Type::Text, true, true}},
         [](AppCore& c, const CommandArgs& a) {
             const int errors = c.ErrorsShown();
             LocalArticles::ArticleFields f{a.text("code"), bytesOf(c, a.text("name")), a.text("barcode"), a.text("group"),
                                            a.text("rate"), a.text("price"), a.has("quantity") ? a.text("quantity") : ""};
             f.priceTyped = !a.has("price-as-read");
             c.Articles().SetArticle(f);
             if ((a.has("net") || a.has("unit")) && c.ErrorsShown() == errors)
                 return status(ShelfLabels(c).SetUnit(std::atoi(a.text("code").c_str()), a.has("net") ? a.text("net") : "",
                                                      a.has("unit") ? a.text("unit") : ""));
             return status(true);
         }},
        {"set-group", "N NAME RATE", CommandKind::Local, "set group N (1..8) with tax rate 0..3",
         {{"number", Type::Text}, {"name", Type::Text}, {"rate", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
             c.Rows().SetGroup(a.text("number"), bytesOf(c, a.text("name")), a.text("rate"));
             return status(true);
         }},
        {"backup", "[FILE]", CommandKind::Local, "a backup of the database (default: into DIR/backup/)",
         {{"file", Type::Text, true}},
         [](AppCore& c, const CommandArgs& a) {
             return status(c.Backup().MakeBackup(a.has("file") ? a.text("file") : "", Backups::Reason::Manual));
         }},
        {"restore", "FILE", CommandKind::Restore, "replace the database with a backup (asks, or --yes)", {{"file", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
             if (!c.Ask().Confirm("Baza u " + c.Directory() + " bice zamijenjena rezervnom kopijom " + a.text("file") +
                                  ". Nastaviti?")) {
                 // Said no (the command line: not --yes, nobody at the terminal): nothing done.
                 c.Log("Vracanje baze nije potvrdjeno: baza je ostala kakva je bila");
                 return status(false);
             }
             return status(c.Backup().RestoreBackup(a.text("file")));
         }},
        {"dump", "TABLE", CommandKind::Database, "print a table", {{"table", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
             for (db::Table* t : dumpTables(c.Data()))
                 if (db::equalsIgnoreCase(t->def().name, a.text("table"))) return tableResult(*t, std::nullopt);
             std::string known;
             for (db::Table* k : dumpTables(c.Data())) known += (known.empty() ? "" : ", ") + k->def().name;
             c.Ask().ShowError("Nepoznata tabela: " + a.text("table") + " (tabele: " + known + ")");
             return status(false);
         }},
        {"export", "FILE.xlsx", CommandKind::Local, "write the articles to a workbook", {{"file", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
             c.Workbook().ExportArticles(a.text("file"));
             return status(true);
         }},
        {"import", "FILE.xlsx|FILE.xls", CommandKind::Local, "read articles from a workbook", {{"file", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
             c.Workbook().ImportArticles(a.text("file"));
             return status(true);
         }},
        {"price-list", "[FILE.xlsx]", CommandKind::Local, "the price list: CODE;NAME;PRICE in code order, or a workbook FILE",
         {{"file", Type::Text, true}},
         [](AppCore& c, const CommandArgs& a) {
             if (a.has("file")) return status(c.Workbook().SavePriceList(a.text("file")));
             CommandResult r;
             r.columns = {"code", "name", "price"};
             for (const ArticleWorkbook::PriceLine& l : c.Workbook().PriceList()) {
                 char price[32];
                 std::snprintf(price, sizeof price, "%.2f", l.price);
                 r.rows.push_back({std::to_string(l.code), utf8Of(l.name, c.codePage), price});
             }
             return r;
         }},
        {"events", "", CommandKind::Local, "list the price events: N;NAME;FROM;TO;PRIORITY;STATE;ARTICLES", {},
         [](AppCore& c, const CommandArgs&) {
             CommandResult r;
             r.columns = {"number", "name", "from", "to", "priority", "state", "articles"};
             for (const PriceEvents::EventRow& e : c.Prices().List())
                 r.rows.push_back({std::to_string(e.number), e.name, e.from, e.to, std::to_string(e.priority), e.state,
                                   std::to_string(e.articles)});
             return r;
         }},
        {"event-add", "NAME FROM [TO]", CommandKind::Local,
         "a price event from FROM (\"YYYY-MM-DD HH:MM\", local time) to TO (none: a new\n"
         "regular price from then on; --priority N); prints its number",
         {{"name", Type::Text}, {"from", Type::Text}, {"to", Type::Text, true}, {"priority", Type::Number, true, true}},
         [](AppCore& c, const CommandArgs& a) {
             const int n = c.Prices().Add(a.text("name"), a.text("from"), a.has("to") ? a.text("to") : "",
                                          a.has("priority") ? static_cast<int>(a.number("priority")) : 0);
             CommandResult r = status(n > 0);
             if (n > 0) r.facts = {{"", std::to_string(n)}};
             return r;
         }},
        {"event-price", "N CODE PRICE", CommandKind::Local, "the price of article CODE in event N",
         {{"number", Type::Number}, {"code", Type::Text}, {"price", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
             return scheduled(c, c.Prices().SetPrice(static_cast<int>(a.number("number")), a.text("code"), a.text("price")));
         }},
        {"event-import", "N FILE", CommandKind::Local,
         "the prices of a workbook or CSV file (code and price columns) as event N's\n"
         "article lines; any wrong row: none stored",
         {{"number", Type::Number}, {"file", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
             return scheduled(c, c.Prices().ImportPrices(static_cast<int>(a.number("number")), a.text("file")) >= 0);
         }},
        {"prices-at", "\"YYYY-MM-DD HH:MM\"", CommandKind::Local,
         "the price of every article at that moment: CODE;PRICE, in the list as the\n"
         "events make it (--register N: as that register held it, from the journal)",
         {{"at", Type::Text}, {"register", Type::Number, true, true}},
         [](AppCore& c, const CommandArgs& a) {
             CommandResult r;
             r.columns = {"code", "price"};
             for (const auto& [code, price] :
                  c.Prices().PricesAt(dueMoment(a), a.has("register") ? static_cast<int>(a.number("register")) : 0)) {
                 char text[32];
                 std::snprintf(text, sizeof text, "%.2f", price);
                 r.rows.push_back({std::to_string(code), text});
             }
             return r;
         }},
        {"event-rule", "N PERCENT", CommandKind::Local,
         "every article of event N PERCENT up or down (--group G: of group G only;\n"
         "--round .09|.49|.99: to the nearest price with that ending)",
         {{"number", Type::Number}, {"percent", Type::Text}, {"group", Type::Number, true, true}, {"round", Type::Text, true, true}},
         [](AppCore& c, const CommandArgs& a) {
             const auto percent = numberIn(a.text("percent"));
             if (!percent) {
                 c.Ask().ShowError("'" + a.text("percent") + "' nije postotak");
                 return status(false);
             }
             std::optional<double> ending;
             if (a.has("round")) {
                 ending = numberIn(a.text("round"));
                 if (!ending) {
                     c.Ask().ShowError("Zaokruzenje je .09, .49 ili .99");
                     return status(false);
                 }
             }
             return scheduled(c, c.Prices().AddRule(static_cast<int>(a.number("number")), *percent,
                                              a.has("group") ? std::optional<int>(static_cast<int>(a.number("group")))
                                                             : std::nullopt,
                                              ending));
         }},
        {"event-remove", "N", CommandKind::Local, "remove price event N (a live one ends at the next apply-events)",
         {{"number", Type::Number}},
         [](AppCore& c, const CommandArgs& a) { return status(c.Prices().Remove(static_cast<int>(a.number("number")))); }},
        {"apply-events", "", CommandKind::Device,
         "bring the list to the prices due now (--at \"YYYY-MM-DD HH:MM\": then) and write\n"
         "the changes to every register (--register N: to that one)",
         {{"at", Type::Text, true, true}},
         // Each register gets what it does not hold as the list has it.
         [](AppCore& c, const CommandArgs&) { return ofOutcome(c.Devices().WriteChangedArticles()); },
         // What each register would get: what it lacks now, and the prices that become due.
         [](AppCore& c, const CommandArgs& a, DryRunPart& p) {
             c.Checks().PlanArticles(p, false);
             std::map<int32_t, double> due;
             for (const PriceEvents::Change& change : c.Prices().DueAt(dueMoment(a))) due[change.code] = change.after;
             c.Checks().PlanPrices(p, due);
         },
         false, true, true,
         // The list first, once, whether any register answers or not.
         [](AppCore& c, const CommandArgs& a) {
             const prices::Instant at = dueMoment(a);
             // A moment still to come is for looking only (--dry-run, prices-at): applied for good
             // it would start new price lists early and take promotions not yet begun for missed.
             if (at > std::time(nullptr) + 60) {
                 c.Ask().ShowError("--at " + a.text("at") +
                                   " je u buducnosti: to je samo za pregled (--dry-run, prices-at); nista nije primijenjeno");
                 return false;
             }
             const int errors = c.ErrorsShown();
             c.Prices().ApplyToList(at);
             return c.ErrorsShown() == errors;
         }},
        {"agent", "", CommandKind::Local,
         "run until SIGTERM: every minute the prices due, and each register that lacks\n"
         "something of the list gets it (one that does not answer is tried again)",
         {},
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
         nullptr, false, false, false, nullptr, true},
        {"token-add", "NAME", CommandKind::Local,
         "a token for the HTTP interface (--read-only: it reads only), printed once: the\n"
         "database keeps only its hash",
         {{"name", Type::Text}, {"read-only", Type::Text, true, true}},
         [](AppCore& c, const CommandArgs& a) {
             const auto token = ApiTokens(c).Add(a.text("name"), a.has("read-only"));
             if (!token) return status(false);
             c.Log("Token " + a.text("name") + (a.has("read-only") ? " (samo citanje)" : " (citanje i izmjene)") +
                   " napravljen: sacuvajte ga sada, ne prikazuje se ponovo");
             CommandResult r;
             r.facts = {{"", *token}};
             return r;
         }},
        {"tokens", "", CommandKind::Local, "the HTTP interface's tokens: NAME;SCOPE;CREATED;LAST_USED", {},
         [](AppCore& c, const CommandArgs&) {
             CommandResult r;
             // Lines as the other lists give them (no heading; the synopsis names the fields).
             r.columns = {"name", "scope", "created", "last_used"};
             for (const ApiTokens::TokenRow& t : ApiTokens(c).List()) r.rows.push_back({t.name, t.scope, t.created, t.lastUsed});
             return r;
         }},
        {"token-remove", "NAME", CommandKind::Local, "remove a token: a request with it is refused from then on",
         {{"name", Type::Text}},
         [](AppCore& c, const CommandArgs& a) { return status(ApiTokens(c).Remove(a.text("name"))); }},
        {"labels", "FILE.pdf", CommandKind::Local,
         "shelf labels as a PDF file: --changed (the queue: what changed since its last\n"
         "printed label), --event N (its articles at its prices), --codes A,B,... or --all;\n"
         "--layout a4-3x8|a4-2x7|roll-58x40 (default a4-3x8); --mark-printed: they came out\n"
         "(they leave the queue); prints the number of labels last",
         {{"file", Type::Text}, {"changed", Type::Text, true, true}, {"event", Type::Number, true, true},
          {"codes", Type::Text, true, true}, {"all", Type::Text, true, true}, {"layout", Type::Text, true, true},
          {"mark-printed", Type::Text, true, true}},
         [](AppCore& c, const CommandArgs& a) {
             const auto layout = labels::layoutNamed(a.has("layout") ? a.text("layout") : "a4-3x8");
             if (!layout) {
                 c.Ask().ShowError("Raspored je a4-3x8, a4-2x7 ili roll-58x40");
                 return status(false);
             }
             if (a.has("changed") + a.has("event") + a.has("codes") + a.has("all") != 1) {
                 c.Ask().ShowError("Etikete za jedno od: --changed, --event N, --codes A,B,... ili --all");
                 return status(false);
             }
             ShelfLabels shelf(c);
             std::optional<std::vector<labels::Label>> chosen;
             if (a.has("event")) {
                 chosen = shelf.OfEvent(static_cast<int>(a.number("event")));
             } else if (a.has("changed")) {
                 chosen = shelf.ForQueue(shelf.Queue());
             } else {
                 std::vector<int> codes;
                 if (a.has("codes")) {
                     for (const QString& part : QString::fromStdString(a.text("codes")).split(',', Qt::SkipEmptyParts)) {
                         bool ok = false;
                         const int code = part.trimmed().toInt(&ok);
                         if (!ok || code < 1) {
                             c.Ask().ShowError("'" + part.toStdString() + "' nije sifra artikla");
                             return status(false);
                         }
                         codes.push_back(code);
                     }
                     if (codes.empty()) {
                         c.Ask().ShowError("--codes bez ijedne sifre");
                         return status(false);
                     }
                 }
                 chosen = shelf.Of(codes);
             }
             if (!chosen) return status(false);
             const int n = shelf.SavePdf(*chosen, *layout, a.text("file"));
             if (n < 0) return status(false);
             // Only once the file is there: the user says the labels came out.
             if (a.has("mark-printed") && !chosen->empty() && !shelf.MarkPrinted(*chosen)) return status(false);
             CommandResult r = status(true);
             r.facts = {{"", std::to_string(n)}};
             return r;
         }},
        {"unit-price-per", "kg | 100g", CommandKind::Local,
         "the labels' unit price of what is weighed or measured: per kg / l, or per 100 g /\n"
         "100 ml (the labels with a unit price are queued again)",
         {{"basis", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
             const std::string basis = a.text("basis");
             if (basis != "kg" && basis != "100g") {
                 c.Ask().ShowError("Jedinicna cijena je na kg ili na 100g");
                 return status(false);
             }
             return status(ShelfLabels(c).SetPerHundred(basis == "100g"));
         }},
        {"label-queue", "", CommandKind::Local, "the label queue: CODE;WHY (what changed since its last printed label)", {},
         [](AppCore& c, const CommandArgs&) {
             CommandResult r;
             r.columns = {"code", "why"};
             for (const ShelfLabels::Queued& q : ShelfLabels(c).Queue()) r.rows.push_back({std::to_string(q.code), q.why});
             return r;
         }},
        {"print", "FILE.pdf", CommandKind::Local, "the printed article list as a PDF file", {{"file", Type::Text}},
         [](AppCore& c, const CommandArgs& a) {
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

bool isNumber(const std::string& s) {
    int v;
    return device::parseInt(s, v);
}

// Every argument checked by its type; the error names the command and the value.
bool checked(const CommandEntry& e, const CommandArgs& a, std::string& error) {
    for (const CommandArg& arg : e.args)
        if (arg.type == Type::Number && a.has(arg.name) && !isNumber(a.text(arg.name))) {
            error = std::string(e.name) + ": '" + a.text(arg.name) + "' is not a number";
            return false;
        }
    return true;
}

}  // namespace

const std::string& CommandArgs::text(const std::string& name) const {
    static const std::string none;
    const auto it = values_.find(name);
    return it == values_.end() ? none : it->second;
}

int64_t CommandArgs::number(const std::string& name) const {
    int v = 0;
    device::parseInt(text(name), v);
    return v;
}

std::vector<std::string> CommandArgs::list(const std::string& name) const {
    std::vector<std::string> items;
    const std::string& all = text(name);
    for (size_t at = 0; at <= all.size();) {
        const size_t end = std::min(all.find('\n', at), all.size());
        if (end > at) items.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return items;
}

const std::vector<CommandEntry>& CommandTable() {
    static const std::vector<CommandEntry> table = makeTable();
    return table;
}

const CommandEntry* FindCommand(const std::string& name) {
    for (const CommandEntry& e : CommandTable())
        if (name == e.name) return &e;
    return nullptr;
}

std::optional<CommandArgs> ArgsFromWords(const CommandEntry& e, const std::vector<std::string>& words, std::string& error) {
    CommandArgs a;
    if (e.takesAll && words.size() == 1 && words[0] == "all") return a;
    size_t required = 0;
    bool list = false;
    for (const CommandArg& arg : e.args) {
        required += !arg.optional && !arg.option;
        list = list || arg.type == Type::List;
    }
    // Options of the command line are not words.
    size_t positional = 0;
    for (const CommandArg& arg : e.args) positional += !arg.option;
    if (words.size() < required || (!list && words.size() > positional)) {
        error = e.takesAll && words.size() == 1 ? std::string(e.name) + " needs FROM TO, or all"
                                                : std::string(e.name) + " needs " + e.synopsis;
        return std::nullopt;
    }
    for (size_t i = 0; i < e.args.size() && i < words.size(); ++i) {
        if (e.args[i].option) break;  // (the options come after the words)
        if (e.args[i].type == Type::List) {
            std::string joined;
            for (size_t k = i; k < words.size(); ++k) joined += (k > i ? "\n" : "") + words[k];
            a.set(e.args[i].name, joined);
            break;
        }
        a.set(e.args[i].name, words[i]);
    }
    if (!checked(e, a, error)) return std::nullopt;
    return a;
}

std::optional<CommandArgs> ArgsFromMap(const CommandEntry& e, const std::map<std::string, std::string>& values,
                                       std::string& error) {
    CommandArgs a;
    const bool all = e.takesAll && values.count("all") && (values.at("all") == "true" || values.at("all") == "1");
    for (const auto& [key, value] : values) {
        bool known = all && key == "all";
        for (const CommandArg& arg : e.args) known = known || key == arg.name;
        if (!known) {
            error = std::string(e.name) + ": unknown argument '" + key + "'";
            return std::nullopt;
        }
    }
    for (const CommandArg& arg : e.args) {
        const auto it = values.find(arg.name);
        if (it == values.end()) {
            if (!arg.optional && !all) {
                error = std::string(e.name) + " needs '" + arg.name + "'";
                return std::nullopt;
            }
            continue;
        }
        std::string value = it->second;
        if (arg.type == Type::List)
            for (char& ch : value)
                if (ch == ',') ch = '\n';
        a.set(arg.name, value);
    }
    if (!checked(e, a, error)) return std::nullopt;
    return a;
}

bool SetOption(const CommandEntry& e, CommandArgs& args, const std::string& name, const std::string& value,
               std::string& error) {
    for (const CommandArg& arg : e.args) {
        if (!arg.option || name != arg.name) continue;
        if (arg.type == Type::Number && !isNumber(value)) {
            error = std::string(e.name) + ": --" + name + " '" + value + "' is not a number";
            return false;
        }
        args.set(name, value);
        return true;
    }
    error = "--" + name + " is not an option of " + e.name;
    return false;
}

// Whether a command's registers may run side by side: what each register's session changes in
// the database is its own (what that register holds, its journal entries) or changes to one
// value whoever comes first (an article's mark, a deleted article's row). A read into the list,
// or a write that marks operators, groups or rates in the list's cursors, runs one register
// after another.
static bool sideBySide(const CommandEntry& e) {
    static const std::set<std::string> articlesAndCompares = {
        "identify", "write-current", "write-changed", "write-all", "delete-range", "apply-events", "compare",
        "compare-operators", "compare-groups", "compare-tax", "compare-header"};
    return articlesAndCompares.count(e.name) > 0;
}

CommandResult ofOutcome(const Outcome& o) {
    CommandResult r;
    r.outcome = o;
    r.status = o.complete() ? Done : Incomplete;
    return r;
}

CommandResult RunCommand(AppCore& core, const CommandEntry& e, const CommandArgs& args, const RunOptions& options) {
    // On `core`, or on a register's own session when several registers run side by side.
    auto once = [&e, &args](AppCore& core) {
        const int errorsBefore = core.ErrorsShown();
        core.lastOutcome = {};
        CommandResult r;
        r.status = CouldNotRun;  // unless it returns
        core.guarded([&] { r = e.run(core, args); });
        if (e.kind == CommandKind::Device && !r.outcome.ran) r.outcome = core.lastOutcome;
        if (r.status != Done && r.status != Incomplete && r.status != Found) r.status = CouldNotRun;
        // An error dialog: the command could not run as asked, or, once it sent something (the
        // register removed by another program meanwhile, another program writing the same
        // register), it did not do all it was asked.
        // (A service that runs until stopped says each round's failures in its log and journal,
        // and ends done when stopped.)
        if (!e.untilStopped && r.status != CouldNotRun && core.ErrorsShown() > errorsBefore)
            r.status = e.kind == CommandKind::Device && core.lastOutcome.exchanges > 0 ? Incomplete : CouldNotRun;
        return r;
    };
    if (e.prepare) {
        bool prepared = false;
        core.guarded([&] { prepared = e.prepare(core, args); });
        if (!prepared) return status(false);
    }
    if (e.kind == CommandKind::Search && core.BeforeConnect) core.BeforeConnect(core.settings);  // a simulated register answers too
    if (e.kind != CommandKind::Device || !options.connectAround) return once(core);
    if (options.everyRegister) {
        CommandResult total;
        total.status = core.OnEveryRegister(
            once, [&](const RegisterResult& r) {
                if (options.each) options.each(r);
            },
            sideBySide(e));
        return total;
    }
    // A command the model cannot do is refused before anything is sent, even the connect.
    if (const std::string why = RegisterCommands::Unsupported(e.name, core.Row()); !why.empty()) {
        core.Log(why + ": nista nije poslato");
        CommandResult r;
        r.status = Incomplete;
        return r;
    }
    // Connect as "Povezi se" does, run, disconnect as the button does.
    core.Devices().ConnectOrDisconnect();
    if (!core.Connected) return status(false);
    CommandResult r = once(core);
    if (core.Connected) core.Devices().ConnectOrDisconnect();
    return r;
}

CommandResult RunOnLineOpen(AppCore& core, const std::string& name, const std::map<std::string, std::string>& values) {
    const CommandEntry* e = FindCommand(name);
    if (!e) throw std::logic_error("no command " + name);
    std::string error;
    const std::optional<CommandArgs> args = ArgsFromMap(*e, values, error);
    if (!args) throw std::logic_error(error);
    RunOptions onTheLineOpen;
    onTheLineOpen.connectAround = false;
    return RunCommand(core, *e, *args, onTheLineOpen);
}

CommandResult PlanCommand(AppCore& core, const CommandEntry& e, const CommandArgs& args, const std::vector<int>& registers,
                          const std::function<void(const std::string&)>& say, bool sentences) {
    const int errorsBefore = core.ErrorsShown();
    if (!e.plan) {
        core.Ask().ShowError(std::string(e.name) + " nema pregled slanja");
        return status(false);
    }
    const std::vector<DryRunPart> parts =
        core.Checks().DryRun(registers, [&](DryRunPart& p) { e.plan(core, args, p); }, e.checksArticles);
    for (const DryRunPart& part : parts) {
        for (const DryRunPart::Line& l : part.lines)
            say(sentences ? "Kasa " + std::to_string(part.registerNumber) + (l.write ? ": upisao bi se artikal " : ": obrisao bi se artikal ") +
                                std::to_string(l.code) + " " + utf8Of(l.name, core.codePage)
                          : std::to_string(part.registerNumber) + (l.write ? ";WRITE;" : ";DELETE;") + std::to_string(l.code) + ";" +
                                utf8Of(l.name, core.codePage));
        say(part.summary());
    }
    // Each register checked by its own model (a Markon cuts names an Orbella keeps); with one
    // register the findings as the checks say them, with several each under its register.
    if (e.checksArticles)
        for (const DryRunPart& part : parts) {
            const std::string who = parts.size() > 1 ? "Kasa " + std::to_string(part.registerNumber) + ": " : "";
            for (const CheckFinding& f : part.checks) say(who + f.text);
            say(who + "Provjera prije slanja: " + std::to_string(part.checks.size()) + " nalaza");
        }
    // A plan that could not be made (bad arguments, the database) did not do what it was asked.
    return status(core.ErrorsShown() == errorsBefore);
}

// tarvela-cli: the program's commands without a window. Each command is one row of a table
// (name, arguments, help, run) over the same core the window uses; every status-log line goes
// to standard output, every error dialog's text to standard error.
#include <QGuiApplication>
#include <QString>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AppCore.h"
#include "CodePage.h"
#include "DM_db_source.h"
#include "Dialogs.h"
#include "ProgramDir.h"
#include "Q_listaArtikala.h"
#include "Registry.h"
#include "Settings.h"
#include "Simulator.h"
#include "U_Podesavanje.h"

namespace {

// Exit status of a command that ran but did not do all it was asked: an exchange failed, the
// device refused a request, an answer could not be stored, it was stopped, or an error was
// reported.
constexpr int ExitIncomplete = 2;
// check: the list holds something a register would cut or refuse.
constexpr int ExitFound = 3;

// Ctrl-C, SIGTERM and a closed terminal are the window's Stop: a long command ends after the
// exchange in flight, and what it committed stays.
volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int) { stopSignal = 1; }

// Installed once the database engine is loaded, so that these handlers replace any of the
// engine's own: the engine shuts every connection down on SIGINT and SIGTERM, which would
// end a running command with "connection shutdown" instead of stopping it cleanly.
void takeStopSignals() {
    struct sigaction sa{};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// One line for the terminal, in its encoding: the system's own texts are UTF-8 already,
// stored bytes are shown by the code page (dump alone prints bytes as stored).
void printLine(std::ostream& out, const std::string& text, CodePage cp = CodePage::Latinica) {
    const QByteArray local = displayText(text, cp).toLocal8Bit();
    std::string t(local.constData(), static_cast<size_t>(local.size()));
    for (size_t i = 0; (i = t.find('\r', i)) != std::string::npos;)
        t.replace(i, t[i + 1] == '\n' ? 2 : 1, "\n");
    out.write(t.data(), static_cast<std::streamsize>(t.size()));
    out << '\n';
    out.flush();
}

// Error dialogs and messages on standard error; prompts answered from the command's arguments.
class CliDialogs : public Dialogs {
public:
    void ShowError(const std::string& text) override {
        ++errors;
        printLine(std::cerr, text);
    }
    void ShowMessage(const std::string& text) override { printLine(std::cerr, text); }
    // Every command takes its input as arguments: nothing is left to prompt for.
    std::optional<std::string> InputQuery(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    // A question is answered by --yes, or on the terminal; nobody to ask is a no.
    bool Confirm(const std::string& text) override {
        if (assumeYes) return true;
        if (isatty(STDIN_FILENO) != 1) return false;
        printLine(std::cerr, text + " [d/N]");
        std::string answer;
        std::getline(std::cin, answer);
        return !answer.empty() && (answer[0] == 'd' || answer[0] == 'D' || answer[0] == 'y' || answer[0] == 'Y');
    }
    std::optional<std::string> SaveFileName(const std::string&) override { return file; }
    std::optional<std::string> OpenFileName(const std::string&) override { return file; }
    bool assumeYes = false;
    std::optional<std::string> file;
    int errors = 0;  // error dialogs shown
};

// The status log on standard output; progress on standard error when that is a terminal.
class CliHost : public THostWindow, public Progress {
public:
    explicit CliHost(const Settings& s, const CodePage& cp) : settings_(s), codePage_(cp) {}
    int CodePageIndex() const override { return settings_.JezikIndex; }
    void AddLog(const std::string& line) override {
        clearProgress();
        printLine(std::cout, line, codePage_);
    }
    void Start(int total) override {
        total_ = total;
        done_ = 0;
    }
    bool Step() override {
        if (stopSignal) return false;
        ++done_;
        if (terminal_ && total_ > 0) {
            std::cerr << "\r" << done_ << " / " << total_ << std::flush;
            shown_ = true;
        }
        return true;
    }
    void End() override { clearProgress(); }

private:
    void clearProgress() {
        if (!shown_) return;
        std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }
    const Settings& settings_;
    const CodePage& codePage_;
    const bool terminal_ = isatty(STDERR_FILENO) == 1;
    int total_ = 0, done_ = 0;
    bool shown_ = false;
};

// What a command runs with.
struct Run {
    AppCore& core;
    CliDialogs& dialogs;
    const std::vector<std::string>& args;
    // The journal's filters (--register, --code, --since).
    int journalRegister = 0;
    std::string journalCode, journalSince;
    // The register of tarvela.ini, before the options.
    RegisterInfo fromFile;
};

enum class Kind { Local, Device, Database, Search, Restore };

// A command's own reading and printing of tables can fail too (a server that went away): that
// is an error like any other, never an abort.
int runGuarded(const std::function<int(Run&)>& command, Run& run) {
    try {
        return command(run);
    } catch (const std::exception& e) {
        run.dialogs.ShowError(e.what());
        return 1;
    }
}

struct Command {
    const char* name;
    const char* args;  // as the help shows them
    std::vector<size_t> counts;  // the argument counts it takes
    Kind kind;
    bool numbers;  // every argument is a whole number
    const char* help;
    std::function<int(Run&)> run;  // 0, or the exit status of a command that did not do all it was asked
};

// A device command's exit status: 2 when it did not do all it was asked (the status of a
// command that could not run comes from its error dialog).
int statusOf(const Outcome& o) { return o.complete() ? 0 : ExitIncomplete; }

std::vector<db::Table*> dumpTables(Tdm_db& dm) {
    return {&dm.froba, &dm.f_por_stope, &dm.f_objekat, &dm.f_operateri, &dm.f_grupe_roba, &dm.Stope, &dm.porstope};
}

db::Table* tableNamed(Tdm_db& dm, const std::string& name) {
    for (db::Table* t : dumpTables(dm))
        if (db::equalsIgnoreCase(t->def().name, name)) return t;
    return nullptr;
}

// Header line of the column names, then one line per row: fields separated by ";", null as
// empty, numbers in their shortest exact form, text bytes exactly as stored (or, for a person,
// shown in the code page `cp`).
void printTable(db::Table& t, std::optional<CodePage> cp = std::nullopt) {
    t.open();
    t.refresh();
    std::string out;
    auto names = t.fieldNames();
    auto line = [&](auto&& field) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (i) out += ';';
            out += field(i);
        }
        out += '\n';
    };
    line([&](size_t i) { return names[i]; });
    for (int r = 0; r < t.recordCount(); ++r)
        line([&](size_t i) {
            const db::Value v = t.valueAt(r, static_cast<int>(i));
            if (!cp || v.kind() != db::Value::Kind::Text) return v.asString();
            const QByteArray u = decodeText(v.asString(), *cp).toLocal8Bit();
            return std::string(u.constData(), static_cast<size_t>(u.size()));
        });
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    std::cout.flush();
}

int dump(Tdm_db& dm, const std::string& name) {
    db::Table* t = tableNamed(dm, name);
    if (!t) {
        std::string known;
        for (db::Table* k : dumpTables(dm)) known += (known.empty() ? "" : ", ") + k->def().name;
        std::cerr << "Nepoznata tabela: " << name << " (tabele: " << known << ")\n";
        return 1;
    }
    printTable(*t);
    return 0;
}

// The article codes from..to the table holds.
std::set<int64_t> codesIn(Tdm_db& dm, int from, int to) {
    std::set<int64_t> codes;
    db::Query q(dm.SQL);
    q.open("Select f_sifra_robe from f_roba where f_sifra_robe between " + std::to_string(from) + " and " +
           std::to_string(to));
    for (q.first(); !q.eof(); q.next()) codes.insert(q.fieldByName(db::col::ArticleCode).asInt());
    return codes;
}

// Runs an article read over codes from..to and prints how many rows of the range the table
// now holds, and how many it held before and holds no longer.
int readArticles(Run& r, int from, int to, const std::function<Outcome()>& read) {
    const std::set<int64_t> before = codesIn(r.core.Data(), from, to);
    const Outcome o = read();
    if (!o.ran) return statusOf(o);
    const std::set<int64_t> after = codesIn(r.core.Data(), from, to);
    size_t removed = 0;
    for (int64_t c : before) removed += after.count(c) == 0;
    printLine(std::cout, "STORED=" + std::to_string(after.size()));
    printLine(std::cout, "REMOVED=" + std::to_string(removed));
    return statusOf(o);
}

// The terminal's text as the shop's bytes.
std::string bytesOf(Run& r, const std::string& terminalText) {
    return encodeText(QString::fromLocal8Bit(terminalText.c_str()), r.core.codePage);
}

std::string utf8Of(const std::string& bytes, CodePage cp) {
    const QByteArray u = decodeText(bytes, cp).toUtf8();
    return std::string(u.constData(), static_cast<size_t>(u.size()));
}

// A text of the program's own (a register's name: UTF-8; an earlier version's: the code page's
// bytes) as one field of a ';' line: a separator, a line break or a terminal's control code in it
// is written as \xNN, so that it can neither forge a line nor reach the terminal.
std::string plainField(const std::string& text, CodePage cp) {
    const QByteArray u = displayText(text, cp).toUtf8();
    std::string out;
    for (char ch : std::string(u.constData(), static_cast<size_t>(u.size()))) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == ';' || c == '\\') {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out;
}

// A compare's differences as CODE;FIELD;LIST;REGISTER lines: 0 when there are none, 3 when
// there are; a compare that did not finish: 2 when an exchange failed or it was stopped, else 1.
int printDifferences(Run& r, const Comparisons::Differences& differences) {
    if (!differences) return r.core.lastOutcome.ran && !r.core.lastOutcome.complete() ? ExitIncomplete : 1;
    for (const Difference& d : *differences)
        printLine(std::cout, std::to_string(d.code) + ";" + d.field + ";" + utf8Of(d.listed, r.core.codePage) + ";" +
                                 utf8Of(d.held, r.core.codePage));
    return differences->empty() ? 0 : ExitFound;
}

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"identify", "", {0}, Kind::Device, false, "connect, print the model and IBO, disconnect",
         [](Run& r) {
             printLine(std::cout, std::string("MODEL=") + r.core.Row().key);
             printLine(std::cout, "IBO=" + r.core.Link().IBO);
             return 0;
         }},
        {"detect", "[PORT ...]", {0, 1, 2, 3, 4, 5, 6, 7, 8}, Kind::Search, false,
         "find registers on the ports given (COMn, PATH, tcp://HOST:PORT; none: the COM names and\n"
         "                               USB adapters) at 57600 and 9600 baud, each model",
         [](Run& r) {
             const auto found = r.core.Search().FindRegisters(r.args.empty() ? r.core.Search().PortsToSearch({}) : r.args);
             for (const auto& f : found)
                 printLine(std::cout, f.port + ";" + (f.speedIndex == 0 ? "9600" : "57600") + ";" +
                                          device::Models()[static_cast<size_t>(f.model)].key + ";" + f.ibo);
             return found.empty() ? ExitIncomplete : 0;
         }},
        {"write-current", "CODE", {1}, Kind::Device, true, "write one article (its mark decides)",
         [](Run& r) { return statusOf(r.core.Devices().WriteArticle(std::stoll(r.args[0]))); }},
        {"write-changed", "", {0}, Kind::Device, false, "write the changed articles, delete the marked ones",
         [](Run& r) { return statusOf(r.core.Devices().WriteChangedArticles()); }},
        {"write-all", "", {0}, Kind::Device, false, "write every article, delete the marked ones",
         [](Run& r) { return statusOf(r.core.Devices().WriteAllArticles()); }},
        {"delete-range", "FROM TO", {2}, Kind::Device, true, "delete a range of codes in the register",
         [](Run& r) {
             const auto from = r.core.Devices().DeleteBoundFrom(r.args[0]), to = from ? r.core.Devices().DeleteBoundFrom(r.args[1]) : from;
             return from && to ? statusOf(r.core.Devices().DeleteArticleRange(*from, *to)) : 1;
         }},
        {"read-current", "CODE", {1}, Kind::Device, true, "read one article back",
         [](Run& r) {
             const int code = std::stoi(r.args[0]);
             return readArticles(r, code, code, [&r, code] { return r.core.Devices().ReadArticle(code); });
         }},
        {"read-range", "FROM TO | all", {1, 2}, Kind::Device, true, "read a range of codes, or every code",
         [](Run& r) {
             const bool all = r.args[0] == "all";
             const auto range = r.core.Devices().ReadRangeFrom(RangeAnswer{all, all ? "" : r.args[0], all ? "" : r.args[1]});
             if (!range) return 1;
             return readArticles(r, range->from, range->to,
                                 [&r, &range] { return r.core.Devices().ReadArticleRange(range->from, range->to); });
         }},
        {"compare", "FROM TO | all", {1, 2}, Kind::Device, true,
         "read the register's articles in the range (the list stays as it is) and print\n"
         "                               each difference: CODE;FIELD;LIST;REGISTER, then\n"
         "                               Razlika: N (exit 3 when N > 0)",
         [](Run& r) {
             int from = 1, to = r.core.Row().limits.articles;
             if (r.args[0] != "all") from = std::stoi(r.args[0]), to = std::stoi(r.args[1]);
             return printDifferences(r, r.core.Compare().Articles(from, to));
         }},
        {"compare-operators", "", {0}, Kind::Device, false, "the same for the operators (passwords shown as *****)",
         [](Run& r) { return printDifferences(r, r.core.Compare().Operators()); }},
        {"compare-groups", "", {0}, Kind::Device, false, "the same for the groups",
         [](Run& r) { return printDifferences(r, r.core.Compare().Groups()); }},
        {"compare-tax", "", {0}, Kind::Device, false, "the same for the four tax rates (CODE 1..4: A, E, J, K)",
         [](Run& r) { return printDifferences(r, r.core.Compare().TaxRates()); }},
        {"compare-header", "", {0}, Kind::Device, false, "the same for the shop's header (CODE: its line)",
         [](Run& r) { return printDifferences(r, r.core.Compare().Header()); }},
        {"read-operators", "", {0}, Kind::Device, false, "read the operators (and print them)",
         [](Run& r) {
             const Outcome o = r.core.Register().ReadOperators();
             return printTable(r.core.Data().f_operateri, r.core.codePage), statusOf(o);
         }},
        {"write-operators", "", {0}, Kind::Device, false, "write the changed operators, delete the marked ones",
         [](Run& r) { return statusOf(r.core.Register().WriteOperators()); }},
        {"set-password", "CODE OLD NEW", {3}, Kind::Device, true, "set an operator's password (Markon request)",
         [](Run& r) {
             const auto change = r.core.Register().PasswordChangeFrom(std::stoi(r.args[0]), r.args[1], r.args[2]);
             return change ? statusOf(r.core.Register().SetOperatorPassword(*change)) : 1;
         }},
        {"read-groups", "", {0}, Kind::Device, false, "read the groups (and print them)",
         [](Run& r) {
             const Outcome o = r.core.Register().ReadGroups();
             return printTable(r.core.Data().f_grupe_roba, r.core.codePage), statusOf(o);
         }},
        {"write-groups", "", {0}, Kind::Device, false, "write the changed groups", [](Run& r) { return statusOf(r.core.Register().WriteGroups()); }},
        {"read-tax", "", {0}, Kind::Device, false, "read the four tax rates (and print them)",
         [](Run& r) {
             const Outcome o = r.core.Register().ReadTaxRates();
             return printTable(r.core.Data().porstope), statusOf(o);
         }},
        {"write-tax", "", {0}, Kind::Device, false, "write the four tax rates", [](Run& r) { return statusOf(r.core.Register().WriteTaxRates()); }},
        {"read-header", "", {0}, Kind::Device, false, "read the shop's header (and print it)",
         [](Run& r) {
             const Outcome o = r.core.Register().ReadHeader();
             return printTable(r.core.Data().f_objekat, r.core.codePage), statusOf(o);
         }},
        {"write-header", "", {0}, Kind::Device, false, "write the shop's header", [](Run& r) { return statusOf(r.core.Register().WriteHeader()); }},
        {"read-ads", "", {0}, Kind::Device, false, "print the advertising lines as RED1=, RED2=",
         [](Run& r) {
             std::optional<std::array<std::string, 2>> lines;
             const Outcome o = r.core.Register().ReadAdLines(lines);
             if (lines) {
                 // The lines as a person reads them; the terminal gets them as UTF-8.
                 printLine(std::cout, "RED1=" + utf8Of((*lines)[0], r.core.codePage));
                 printLine(std::cout, "RED2=" + utf8Of((*lines)[1], r.core.codePage));
             }
             return statusOf(o);
         }},
        {"write-ads", "LINE1 LINE2", {2}, Kind::Device, false, "write the two advertising lines",
         [](Run& r) {
             std::array<std::string, 2> bytes;
             bool cut = false;
             for (size_t i = 0; i < 2; ++i) {  // typed in the terminal's encoding
                 const QString line = QString::fromLocal8Bit(r.args[i].c_str());
                 // The register keeps 18 characters of a line: a longer one is cut, and said so.
                 if (line.size() > 18) {
                     printLine(std::cout, "Reklamni red " + std::to_string(i + 1) + " skracen na 18 znakova");
                     cut = true;
                 }
                 bytes[i] = encodeText(line.left(18), r.core.codePage);
             }
             std::optional<std::array<std::string, 2>> lines;
             const int status = statusOf(r.core.Register().WriteAdLines(bytes, lines));
             return cut ? ExitIncomplete : status;
         }},
        {"registers", "", {0}, Kind::Local, false, "list the shop's registers: N;NAME;MODEL;PORT;SPEED;IBO;LAST",
         [](Run& r) {
             for (const RegisterInfo& k : r.core.RegisterList().List())
                 printLine(std::cout, std::to_string(k.number) + ";" + plainField(k.name, r.core.codePage) + ";" + k.model + ";" +
                                          k.port + ";" + std::to_string(k.speed) + ";" + k.ibo + ";" + k.lastSeen);
             return 0;
         }},
        {"add-register", "NAME", {1}, Kind::Local, false,
         "add a register with the settings given (--device --port --speed --ibfk --ibsa\n"
         "                               --codepage); prints its number",
         [](Run& r) {
             RegisterInfo k = registerFromSettings(r.core.settings);
             const QByteArray typed = QString::fromLocal8Bit(r.args[0].c_str()).trimmed().toUtf8();
             k.name.assign(typed.constData(), static_cast<size_t>(typed.size()));
             const int number = r.core.RegisterList().Add(k, r.fromFile);
             if (number <= 0) return 1;
             printLine(std::cout, std::to_string(number));
             return 0;
         }},
        {"remove-register", "N", {1}, Kind::Local, true, "remove register N (what it holds is forgotten)",
         [](Run& r) { return r.core.RegisterList().Remove(std::stoi(r.args[0])) ? 0 : 1; }},
        {"journal", "", {0}, Kind::Local, false,
         "print the journal: TIME;REGISTER;COMMAND;KIND;KEY;OUTCOME;TEXT (--register N,\n"
         "                               --code C, --since YYYY-MM-DD)",
         [](Run& r) {
             JournalFilter f;
             if (r.journalRegister) f.registerNumber = r.journalRegister;
             f.key = r.journalCode;
             f.since = r.journalSince;
             for (const JournalEntry& e : r.core.RegisterList().Journal(f))
                 printLine(std::cout, e.time + ";" + std::to_string(e.registerNumber) + ";" + e.command + ";" + e.kind +
                                          ";" + e.key + ";" + e.outcome + ";" + utf8Of(e.text, r.core.codePage));
             return 0;
         }},
        {"check", "", {0}, Kind::Local, false,
         "the checks before sending, for the model chosen: what the register would cut or\n"
         "                               refuse of the articles (exit status 3 when it finds any)",
         [](Run& r) { return r.core.Checks().ReportChecks() > 0 ? ExitFound : 0; }},
        {"accept-all", "", {0}, Kind::Local, false, "accept every change without sending it (asks, or --yes, when marked rows go)",
         [](Run& r) { return r.core.Articles().AcceptAllChanges() ? 0 : 1; }},
        {"set-rate", "N", {1}, Kind::Local, true, "put every article in tax rate N",
         [](Run& r) {
             const auto rate = r.core.Articles().RateFrom(r.args[0]);
             if (rate) r.core.Articles().SetRateOfAllArticles(*rate);
             return rate ? 0 : 1;
         }},
        {"set-tax", "A E J K", {4}, Kind::Local, false, "set the four tax rates (99.99: not allowed)",
         [](Run& r) { return r.core.Rows().SetTaxRates({r.args[0], r.args[1], r.args[2], r.args[3]}), 0; }},
        {"set-header", "SHOP PHONE COMPANY ADDRESS STATNO", {5}, Kind::Local, false, "set the shop's header",
         [](Run& r) {
             return r.core.Rows().SetHeader({bytesOf(r, r.args[0]), bytesOf(r, r.args[1]), bytesOf(r, r.args[2]),
                                      bytesOf(r, r.args[3]), bytesOf(r, r.args[4])}),
                    0;
         }},
        {"set-operator", "N NAME PASSWORD", {3}, Kind::Local, false, "set operator N (1..25)",
         [](Run& r) { return r.core.Rows().SetOperator(r.args[0], bytesOf(r, r.args[1]), r.args[2]), 0; }},
        {"set-article", "CODE NAME BARCODE GROUP RATE PRICE [QUANTITY]", {6, 7}, Kind::Local, false,
         "store one article as F5/F6 would (NOV or PRO), under the dialog's rules",
         [](Run& r) {
             r.core.Articles().SetArticle({r.args[0], bytesOf(r, r.args[1]), r.args[2], r.args[3], r.args[4], r.args[5],
                                r.args.size() > 6 ? r.args[6] : ""});
             return 0;
         }},
        {"set-group", "N NAME RATE", {3}, Kind::Local, false, "set group N (1..8) with tax rate 0..3",
         [](Run& r) { return r.core.Rows().SetGroup(r.args[0], bytesOf(r, r.args[1]), r.args[2]), 0; }},
        {"backup", "[FILE]", {0, 1}, Kind::Local, false, "a backup of the database (default: into DIR/backup/)",
         [](Run& r) { return r.core.Backup().MakeBackup(r.args.empty() ? "" : r.args[0]) ? 0 : 1; }},
        {"restore", "FILE", {1}, Kind::Restore, false, "replace the database with a backup (asks, or --yes)",
         [](Run& r) {
             if (!r.dialogs.Confirm("Baza u " + r.core.Directory() + " bice zamijenjena rezervnom kopijom " + r.args[0] +
                                    ". Nastaviti?")) {
                 std::cerr << "Vracanje baze nije potvrdjeno (--yes)\n";
                 return 1;
             }
             return r.core.Backup().RestoreBackup(r.args[0]) ? 0 : 1;
         }},
        {"dump", "TABLE", {1}, Kind::Database, false, "print a table", [](Run& r) { return dump(r.core.Data(), r.args[0]); }},
        {"export", "FILE.xlsx", {1}, Kind::Local, false, "write the articles to a workbook",
         [](Run& r) {
             r.dialogs.file = r.args[0];
             return r.core.Workbook().ExportArticles(), 0;
         }},
        {"import", "FILE.xlsx|FILE.xls", {1}, Kind::Local, false, "read articles from a workbook",
         [](Run& r) {
             r.dialogs.file = r.args[0];
             return r.core.Workbook().ImportArticles(), 0;
         }},
        {"price-list", "[FILE.xlsx]", {0, 1}, Kind::Local, false,
         "the price list: CODE;NAME;PRICE in code order, or a workbook FILE",
         [](Run& r) {
             if (!r.args.empty()) return r.core.Workbook().SavePriceList(r.args[0]) ? 0 : 1;
             for (const ArticleWorkbook::PriceLine& l : r.core.Workbook().PriceList()) {
                 char price[32];
                 std::snprintf(price, sizeof price, "%.2f", l.price);
                 printLine(std::cout, std::to_string(l.code) + ";" + plainField(l.name, r.core.codePage) + ";" + price);
             }
             return 0;
         }},
        {"print", "FILE.pdf", {1}, Kind::Local, false, "the printed article list as a PDF file",
         [](Run& r) {
             try {
                 r.core.Workbook().ArticleList().SavePdf(r.args[0]);
             } catch (const std::exception& e) {
                 printLine(std::cerr, e.what());
                 return 1;
             }
             return 0;
         }},
    };
    return commands;
}

std::string usage() {
    std::string keys;
    for (const auto& m : device::Models()) keys += (keys.empty() ? "" : "|") + std::string(m.key);
    std::string u =
        "usage: tarvela-cli [options] COMMAND [ARGS]\n"
        "options (each defaults to DIR/tarvela.ini, then to the window's default):\n"
        "  --dir DIR                    folder of tarvela.gdb and tarvela.ini (default: the program's\n"
        "                               folder, or ~/.local/share/tarvela when that is not writable)\n"
        "  --device " + keys + std::string(keys.size() < 20 ? 20 - keys.size() : 1, ' ') + "device type\n"
        "  --port COMn|PATH|tcp://HOST:PORT  the register's port: a COM name, a device path\n"
        "                               or a network address\n"
        "  --speed 9600|57600           line speed\n"
        "  --ibfk DIGITS  --ibsa TEXT   identification of the shop (IBFK: Orbella only)\n"
        "  --codepage latinica|cirilica font code page of names\n"
        "  --simulate                   talk to a simulated register (memory kept in DIR)\n"
        "  --yes                        answer yes to the questions (restore, backup, accept-all)\n"
        "  --dry-run                    a write command (write-*, delete-range, set-password): print\n"
        "                               what would be written and deleted in each register\n"
        "                               (REGISTER;WRITE|DELETE;CODE;NAME), the checks and the time\n"
        "                               it would take; connects to nothing\n"
        "  --register N|NAME|all        the register a command works with (its settings over the\n"
        "                               others); all: a device command on each register in turn\n"
        "  --database HOST:/PATH|HOST/PORT:ALIAS  a database on a Firebird server instead of\n"
        "                               DIR/tarvela.gdb (made with its tables when missing)\n"
        "  --db-user NAME --db-password TEXT  the server's user (--db-password is seen by every\n"
        "                               local user in ps: prefer TARVELA_DB_PASSWORD)\n";
    for (Kind kind : {Kind::Device, Kind::Local}) {
        u += kind == Kind::Device ? "device commands (connect, run, disconnect):\n" : "local commands:\n";
        for (const Command& c : Commands()) {
            const bool deviceCommand = c.kind == Kind::Device || c.kind == Kind::Search;
            if (c.kind == Kind::Restore && kind == Kind::Device) continue;
            if (deviceCommand != (kind == Kind::Device)) continue;
            std::string left = std::string("  ") + c.name + (*c.args ? std::string(" ") + c.args : "");
            // A long synopsis puts its help on a line of its own.
            u += left + (left.size() < 31 ? std::string(31 - left.size(), ' ') : "\n" + std::string(31, ' ')) + c.help + "\n";
        }
    }
    u += "exit status: 0 done; 1 could not run (arguments, database, connect, or an error was reported);\n"
         "  2 the command ran but did not do all it was asked (an exchange failed, the device\n"
         "    refused a request, an answer could not be stored, Ctrl-C/SIGTERM/SIGHUP stopped it;\n"
         "    detect: no register found; --register all: the worst of the registers);\n"
         "  3 check found something a register would cut or refuse; a compare found differences\n";
    return u;
}

// A mistake on the command line: what was wrong and where the whole usage is.
int usageError(const std::string& what) {
    std::cerr << what << "\nUpotreba: tarvela-cli [opcije] KOMANDA [ARGUMENTI] (tarvela-cli --help)\n";
    return 1;
}

bool isNumber(const std::string& s) {
    int v;
    return parseInt(s, v);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = dataDirectory();
    std::map<std::string, std::string> opt;
    bool simulate = false, yes = false, dryRun = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            std::cout << usage();
            return 0;
        }
        if (a == "--simulate") {
            simulate = true;
        } else if (a == "--dry-run") {
            dryRun = true;
        } else if (a == "--yes") {
            yes = true;
        } else if (a == "--dir" || a == "--device" || a == "--port" || a == "--speed" || a == "--ibfk" ||
                   a == "--ibsa" || a == "--codepage" || a == "--database" || a == "--db-user" || a == "--db-password" ||
                   a == "--register" || a == "--code" || a == "--since") {
            if (++i >= argc) return usageError(a + " needs a value");
            (a == "--dir" ? dir : opt[a]) = a == "--dir" ? asDirectory(argv[i]) : std::string(argv[i]);
        } else if (a.rfind("--", 0) == 0) {
            return usageError("unknown option: " + a);
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) return usageError("no command given");
    const std::string name = args[0];
    args.erase(args.begin());
    const Command* cmd = nullptr;
    for (const Command& c : Commands())
        if (name == c.name) cmd = &c;
    if (!cmd) return usageError("unknown command: " + name);
    bool countOk = false;
    for (size_t n : cmd->counts) countOk = countOk || n == args.size();
    if (!countOk) return usageError(name + " needs " + cmd->args);
    if ((name == "read-range" || name == "compare") && args.size() == 1 && args[0] != "all")
        return usageError(name + " needs FROM TO, or all");
    for (const std::string& a : args)
        if (cmd->numbers && !isNumber(a) && !((name == "read-range" || name == "compare") && a == "all"))
            return usageError(name + ": '" + a + "' is not a number");
    if (opt.count("--device") && device::ModelIndex(opt["--device"]) < 0) {
        std::string keys;
        for (const auto& m : device::Models()) keys += (keys.empty() ? "" : " or ") + std::string(m.key);
        return usageError("--device is " + keys);
    }
    if (opt.count("--speed") && opt["--speed"] != "9600" && opt["--speed"] != "57600")
        return usageError("--speed is 9600 or 57600");
    if (opt.count("--codepage") && opt["--codepage"] != "latinica" && opt["--codepage"] != "cirilica")
        return usageError("--codepage is latinica or cirilica");
    if (dryRun) {
        const auto& known = SendChecks::DryRunCommands();
        if (std::find(known.begin(), known.end(), name) == known.end())
            return usageError("--dry-run is for the write commands (write-*, delete-range, set-password)");
    }

    // The printed list draws with Qt's painter; no window is ever shown.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Standard error carries the error dialogs' texts only, not the toolkit's remarks.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << msg.toStdString() << "\n";
    });
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QGuiApplication::setApplicationName("Zentor Tarvela");

    Tdm_db dm;
    CliDialogs dialogs;
    TF_Podesavanje link;
    Settings settings;
    CodePage codePage = CodePage::Latinica;
    CliHost host(settings, codePage);
    dialogs.assumeYes = yes;
    AppCore core(dm, link, dialogs, host, host, dir);
    core.ReadSettingsFile(settings);
    if (opt.count("--database")) settings.Database = opt["--database"];
    if (opt.count("--db-user")) settings.DbUser = opt["--db-user"];
    if (const char* pw = std::getenv("TARVELA_DB_PASSWORD"); pw && *pw) settings.DbPassword = pw;
    if (opt.count("--db-password")) settings.DbPassword = opt["--db-password"];
    core.settings = settings;
    if (cmd->kind == Kind::Restore) {
        // A restore either replaces the database whole or leaves it: it is not stopped half-way.
        takeStopSignals();
        // The database is not opened first: it is the one being replaced.
        Run run{core, dialogs, args};
        const int status = runGuarded(cmd->run, run);
        return dialogs.errors > 0 ? 1 : status;
    }
    if (cmd->kind == Kind::Database) {
        // dump prints the table alone: no log line before it.
        try {
            dm.DatabaseName = settings.Database.empty() ? core.LocalDatabaseFile() : settings.Database;
            dm.UserName = settings.DbUser;
            dm.Password = settings.DbPassword;
            dm.Open();
        } catch (const std::exception& e) {
            std::cerr << "Greska otvaranja baze podataka!\n" << e.what() << "\n";
            return 1;
        }
    } else {
        fitToChoices(settings, static_cast<int>(device::Models().size()));
        core.settings = settings;
        core.OpenDatabase();
        if (!dm.Connected()) return 1;
    }

    takeStopSignals();
    // A command stopped by a signal says so, and did not do all it was asked.
    auto stoppedStatus = [](int status) {
        if (!stopSignal || (status != 0 && status != ExitIncomplete)) return status;
        printLine(std::cout, "Komanda prekinuta signalom: sto je do tada upisano, ostaje");
        return ExitIncomplete;
    };

    const Settings fileSettings = settings;
    if (opt.count("--device")) settings.TipUredjajaIndex = device::ModelIndex(opt["--device"]);
    if (opt.count("--speed")) settings.SpeedIndex = opt["--speed"] == "9600" ? 0 : 1;
    if (opt.count("--ibfk")) settings.IBFK = opt["--ibfk"];
    if (opt.count("--ibsa")) settings.IBSA = opt["--ibsa"];
    if (opt.count("--codepage")) settings.JezikIndex = opt["--codepage"] == "cirilica" ? 1 : 0;
    if (settings.JezikIndex >= 0) codePage = settings.JezikIndex == 1 ? CodePage::Cirilica : CodePage::Latinica;
    if (opt.count("--port")) {
        const std::string& port = opt["--port"];
        int n = 0;
        if (port.rfind("/", 0) == 0 || IsNetworkPort(port)) {
            settings.Port = port;  // a device path or a network address
        } else if (port.size() >= 4 && port.compare(0, 3, "COM") == 0 && parseInt(port.substr(3), n) && n >= 1 && n <= 9) {
            settings.ComPortIndex = n - 1;
            settings.Port.clear();
        } else {
            return usageError("--port is COM1..COM9, a device path or tcp://HOST:PORT");
        }
    }
    std::unique_ptr<SimulatedRegister> simulated;
    if (simulate) {
        simulated = std::make_unique<SimulatedRegister>(dir);
        // The simulated register answers on the COM port; a path or address given is not used.
        core.BeforeConnect = [&] {
            core.settings.Port.clear();
            core.settings.ComPortIndex = std::max(0, core.settings.ComPortIndex);
            simulated->PointAt(core.settings.TipUredjajaIndex, core.settings.ComPortIndex);
        };
    }
    core.settings = settings;
    core.SetCodePage(codePage);

    Run run{core, dialogs, args};
    run.fromFile = registerFromSettings(fileSettings);
    run.journalCode = opt.count("--code") ? opt["--code"] : "";
    run.journalSince = opt.count("--since") ? opt["--since"] : "";
    const std::string which = opt.count("--register") ? opt["--register"] : "";
    if (!which.empty() && which != "all") {
        std::optional<RegisterInfo> chosen;
        runGuarded([&](Run&) { return chosen = core.RegisterList().Find(which), 0; }, run);
        if (!chosen) {
            std::cerr << "Nepoznata kasa: " << which << " (tarvela-cli registers)\n";
            return 1;
        }
        core.RegisterList().Use(*chosen);
        run.journalRegister = chosen->number;
    }
    if (which == "all" && cmd->kind != Kind::Device) return usageError("--register all is for device commands");
    if (dryRun) {
        std::vector<int> numbers;
        if (which == "all")
            for (const RegisterInfo& k : core.RegisterList().List()) numbers.push_back(k.number);
        else if (!which.empty())
            numbers.push_back(run.journalRegister);
        std::vector<std::string> args = run.args;
        if (name == "write-ads")
            for (std::string& a : args) a = bytesOf(run, a);
        for (const DryRunPart& part : core.Checks().DryRun(numbers, name, args)) {
            for (const DryRunPart::Line& l : part.lines)
                printLine(std::cout, std::to_string(part.registerNumber) + (l.write ? ";WRITE;" : ";DELETE;") +
                                         std::to_string(l.code) + ";" + utf8Of(l.name, core.codePage));
            printLine(std::cout, part.summary());
        }
        // The checks are the articles' own.
        if (name == "write-current" || name == "write-changed" || name == "write-all") core.Checks().ReportChecks();
        // A plan that could not be made (bad arguments, the database) did not do what it was asked.
        return dialogs.errors > 0 ? 1 : 0;
    }
    if (which == "all") {
        // Each register in turn, one summary line each; the worst status of them.
        // An error dialog means that register's command could not run as asked, as for one.
        const int status = core.OnEveryRegister([&] {
            const int errorsBefore = dialogs.errors;
            const int s = runGuarded(cmd->run, run);
            if (dialogs.errors == errorsBefore) return s;
            return std::max(s, core.lastOutcome.exchanges > 0 ? ExitIncomplete : 1);
        });
        return stoppedStatus(status);
    }
    if (cmd->kind == Kind::Search && core.BeforeConnect) core.BeforeConnect();  // a simulated register answers too
    if (cmd->kind != Kind::Device) {
        // An error dialog means the command could not run as asked.
        const int status = runGuarded(cmd->run, run);
        return stoppedStatus(dialogs.errors > 0 ? 1 : status);
    }

    // A command the model cannot do is refused before anything is sent, even the connect.
    if (const std::string why = RegisterCommands::Unsupported(name, core.Row()); !why.empty()) {
        printLine(std::cout, why + ": nista nije poslato");
        return ExitIncomplete;
    }
    // Device commands: connect as "Povezi se" does, run, disconnect as the button does.
    core.Devices().ConnectOrDisconnect();
    if (!core.Connected) return 1;
    const int errorsBefore = dialogs.errors;
    const int status = runGuarded(cmd->run, run);
    if (core.Connected) core.Devices().ConnectOrDisconnect();
    if (status != 0 && status != ExitIncomplete && status != ExitFound) return 1;
    // An error dialog: the command could not run as asked, or, once it sent something (the
    // register removed by another program meanwhile, another program writing the same register),
    // it did not do all it was asked.
    if (dialogs.errors > errorsBefore) return core.lastOutcome.exchanges > 0 ? ExitIncomplete : 1;
    return stoppedStatus(status);
}

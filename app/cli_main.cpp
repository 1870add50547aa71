// tarvela-cli: the program's commands without a window. It runs the very same handlers as the
// window (built off-screen): every status-log line goes to standard output, every error
// dialog's text to standard error.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DM_db_source.h"
#include "Dialogs.h"
#include "ProgramDir.h"
#include "CodePage.h"
#include "Settings.h"
#include "Simulator.h"
#include "U_Knjizenje.h"
#include "U_Podesavanje.h"
#include "pitanjeopsega.h"
#include "Q_listaArtikala.h"

namespace {

// Printed in full after every argument error and alone for --help. It is text only: main accepts
// options through its own comparisons and commands through the Commands table, so adding a command
// or option means changing those too.
const char* const Usage =
    "usage: tarvela-cli [options] COMMAND [ARGS]\n"
    "options (each defaults to DIR/tarvela.ini, then to the window's default):\n"
    "  --dir DIR                    folder of tarvela.gdb and tarvela.ini (default: the program's\n"
    "                               folder, or ~/.local/share/tarvela when that is not writable)\n"
    "  --device orbella|markon      device type\n"
    "  --port COMn|PATH             serial port, a COM name or a device path\n"
    "  --speed 9600|57600           line speed\n"
    "  --ibfk DIGITS  --ibsa TEXT   identification of the shop (IBFK: Orbella only)\n"
    "  --codepage latinica|cirilica font code page of names\n"
    "  --simulate                   talk to a simulated register (memory kept in DIR)\n"
    "device commands (connect, run, disconnect):\n"
    "  write-current CODE | write-changed | write-all | delete-range FROM TO\n"
    "  read-current CODE | read-range FROM TO | read-range all\n"
    "  read-operators | write-operators | set-password CODE OLD NEW\n"
    "  read-groups | write-groups | read-tax | write-tax | read-header | write-header\n"
    "  read-ads | write-ads LINE1 LINE2\n"
    "local commands:\n"
    "  accept-all | set-rate N | dump TABLE | export FILE.xlsx | import FILE.xlsx|FILE.xls\n"
    "  print FILE.pdf   the printed article list as a PDF file\n"
    "exit status: 0 done; 1 could not run (arguments, database, connect);\n"
    "  2 the command ran but did not do all it was asked (an exchange failed, the device\n"
    "    refused a request, the database refused a change, or an error was reported)\n";

// Exit status of a command that ran but did not do all it was asked: an exchange failed, the
// device refused a request, an answer could not be stored, or an error was reported.
constexpr int ExitIncomplete = 2;

// Returns 1, the status for "could not run", so callers can write return usageError(...) directly.
int usageError(const std::string& what) {
    std::cerr << what << "\n" << Usage;
    return 1;
}

// One line for the terminal, in its encoding: the system's own texts are UTF-8 already,
// stored bytes are shown by the code page (dump alone prints bytes as stored).
void printLine(std::ostream& out, const std::string& text, CodePage cp = CodePage::Latinica) {
    // displayText turns stored bytes into text by the code page, and toLocal8Bit then encodes it
    // for the terminal.
    const QByteArray local = displayText(text, cp).toLocal8Bit();
    std::string t(local.constData(), static_cast<size_t>(local.size()));
    // Messages use "\r" as a line break: "\r\n" and a lone "\r" each become "\n", so "a\r\nb\rc"
    // prints as "a\nb\nc". After a trailing "\r", t[i + 1] reads the string's terminating null, so
    // it still becomes a single newline.
    for (size_t i = 0; (i = t.find('\r', i)) != std::string::npos;)
        t.replace(i, t[i + 1] == '\n' ? 2 : 1, "\n");
    out.write(t.data(), static_cast<std::streamsize>(t.size()));
    out << '\n';
    // Flushing each line keeps standard output and standard error lines in the order they
    // happened.
    out.flush();
}

// Error dialogs and messages on standard error; prompts answered from the command's arguments.
class CliDialogs : public Dialogs {
public:
    // The count is what localEnd and the device commands compare to decide on exit status 2.
    void ShowError(const std::string& text) override {
        ++errors;
        printLine(std::cerr, text);
    }
    void ShowMessage(const std::string& text) override { printLine(std::cerr, text); }
    // Answers are used in the order queued, one per prompt; once the queue is empty a prompt gets
    // nothing, as if cancelled. For example delete-range queues FROM and then TO.
    std::optional<std::string> InputQuery(const std::string&, const std::string&, const std::string&) override {
        if (answers.empty()) return std::nullopt;
        std::string a = answers.front();
        answers.pop_front();
        return a;
    }
    // Both file dialogs return the one path taken from the command's argument; while it is unset
    // they return nothing, as if cancelled.
    std::optional<std::string> SaveFileName(const std::string&) override { return file; }
    std::optional<std::string> OpenFileName(const std::string&) override { return file; }
    std::deque<std::string> answers;
    std::optional<std::string> file;
    int errors = 0;  // error dialogs shown
};

// Names are matched without regard to case against the definitions of these seven tables; an
// unknown name gives nullptr, which dump reports.
db::Table* tableNamed(Tdm_db& dm, const std::string& name) {
    for (db::Table* t : {&dm.froba, &dm.f_por_stope, &dm.f_objekat, &dm.f_operateri, &dm.f_grupe_roba,
                         &dm.Stope, &dm.porstope})
        if (db::equalsIgnoreCase(t->def().name, name)) return t;
    return nullptr;
}

// Header line of the column names, then one line per row: fields separated by ";", null as
// empty, numbers in their shortest exact form, text bytes exactly as stored.
int dump(const std::string& dir, const std::string& name) {
    // dump opens its own database from the data folder's file, without the window or tarvela.ini,
    // so device options play no part.
    Tdm_db dm;
    dm.DatabaseName = dir + Tdm_db::FileName;
    try {
        dm.Open();
    } catch (const std::exception& e) {
        std::cerr << "Greska otvaranja baze podataka!\n" << e.what() << "\n";
        return 1;
    }
    db::Table* t = tableNamed(dm, name);
    if (!t) {
        std::cerr << "Nepoznata tabela: " << name << "\n";
        return 1;
    }
    t->open();
    std::string out;
    auto names = t->fieldNames();
    // Builds one output line from a per-column callback; it is used once for the header and once
    // per row, and everything is buffered and written at the end.
    auto line = [&](auto&& field) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (i) out += ';';
            out += field(i);
        }
        out += '\n';
    };
    line([&](size_t i) { return names[i]; });
    for (int r = 0; r < t->recordCount(); ++r)
        line([&](size_t i) { return t->valueAt(r, static_cast<int>(i)).asString(); });
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    return 0;
}

// The commands and how many arguments each takes.
const std::map<std::string, std::vector<size_t>> Commands = {
    {"write-current", {1}}, {"write-changed", {0}}, {"write-all", {0}}, {"delete-range", {2}},
    {"read-current", {1}},  {"read-range", {1, 2}}, {"read-operators", {0}}, {"write-operators", {0}},
    {"set-password", {3}},  {"read-groups", {0}},   {"write-groups", {0}},   {"read-tax", {0}},
    {"write-tax", {0}},     {"read-header", {0}},   {"write-header", {0}},   {"read-ads", {0}},
    {"write-ads", {2}},     {"accept-all", {0}},    {"set-rate", {1}},       {"dump", {1}},
    {"export", {1}},        {"import", {1}},        {"print", {1}}};

// Only whether parseInt succeeds matters; the parsed value is thrown away.
bool isNumber(const std::string& s) {
    int v;
    return parseInt(s, v);
}

}  // namespace

// Checks the options and the command before the toolkit starts, so argument errors exit with 1
// before any window exists. It then builds the window off-screen, sets its controls from the
// options as a person would, and runs the command through the window's own handlers.
int main(int argc, char** argv) {
    // The default data folder; --dir replaces it with the value passed through asDirectory.
    std::string dir = dataDirectory();
    std::map<std::string, std::string> opt;
    bool simulate = false;
    std::vector<std::string> args;
    // Options may come before or after the command; any word not starting with "--" is a
    // positional argument, and the first of those is the command.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            std::cout << Usage;
            return 0;
        }
        if (a == "--simulate") {
            simulate = true;
        } else if (a == "--dir" || a == "--device" || a == "--port" || a == "--speed" || a == "--ibfk" ||
                   a == "--ibsa" || a == "--codepage") {
            // Each value option takes the next word; when there is none, it is a usage error.
            if (++i >= argc) return usageError(a + " needs a value");
            (a == "--dir" ? dir : opt[a]) = a == "--dir" ? asDirectory(argv[i]) : std::string(argv[i]);
        } else if (a.rfind("--", 0) == 0) {
            return usageError("unknown option: " + a);
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) return usageError("no command given");
    const std::string cmd = args[0];
    args.erase(args.begin());
    auto known = Commands.find(cmd);
    if (known == Commands.end()) return usageError("unknown command: " + cmd);
    bool countOk = false;
    // The count must equal one of the allowed counts (read-range takes 1 or 2); the error names
    // the last one listed.
    for (size_t n : known->second) countOk = countOk || n == args.size();
    if (!countOk) return usageError(cmd + " needs " + std::to_string(known->second.back()) + " argument(s)");
    // dump returns before the option values are checked and before the toolkit starts.
    if (cmd == "dump") return dump(dir, args[0]);
    // With a single argument, read-range accepts only "all".
    if (cmd == "read-range" && args.size() == 1 && args[0] != "all") return usageError("read-range needs FROM TO, or all");
    // Every argument must be an integer except the text of write-ads, the file names, and
    // read-range's "all".
    for (size_t i = 0; i < args.size(); ++i) {
        bool textArg = cmd == "write-ads" || cmd == "export" || cmd == "import" || cmd == "print" ||
                       (cmd == "read-range" && args[i] == "all");
        if (!textArg && !isNumber(args[i])) return usageError(cmd + ": '" + args[i] + "' is not a number");
    }
    // Option values are checked before any window is built, so a bad value exits with 1 without
    // touching the database.
    if (opt.count("--device") && opt["--device"] != "orbella" && opt["--device"] != "markon")
        return usageError("--device is orbella or markon");
    if (opt.count("--speed") && opt["--speed"] != "9600" && opt["--speed"] != "57600")
        return usageError("--speed is 9600 or 57600");
    if (opt.count("--codepage") && opt["--codepage"] != "latinica" && opt["--codepage"] != "cirilica")
        return usageError("--codepage is latinica or cirilica");

    // Off-screen drawing unless the user chose a platform, so no display is needed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Standard error carries the error dialogs' texts only, not the toolkit's remarks.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        // Only critical and fatal toolkit messages reach standard error; the rest are dropped.
        if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << msg.toStdString() << "\n";
    });
    // The toolkit sees only the program name, so it does not read or remove the options parsed
    // above; qtArgc must live as long as app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName("Zentor Tarvela");

    // dm, dialogs and link are made before w, which takes them by reference, and so they are
    // destroyed after it.
    Tdm_db dm;
    CliDialogs dialogs;
    TF_Podesavanje link;
    TF_Knjizenje w(dm, link, dialogs, dir);
    w.SaveSettingsOnClose = false;  // the command line never rewrites the settings
    // Each status line goes to standard output in the code page the window applied, so stored
    // names print readably.
    w.LogSink = [&w](const std::string& line) { printLine(std::cout, line, w.AppliedCodePage()); };
    w.show();  // reads tarvela.ini and opens the database
    // A failed open was already reported on standard error through ShowError.
    if (!dm.Connected()) return 1;

    // Options are applied after show() has loaded tarvela.ini, so they override it for this run
    // only; orbella is index 0, markon index 1.
    if (opt.count("--device")) w.TipKase->setItemIndex(opt["--device"] == "markon" ? 1 : 0);
    // 9600 is index 0 and 57600 index 1.
    if (opt.count("--speed")) w.ComboBox2->setCurrentIndex(opt["--speed"] == "9600" ? 0 : 1);
    // fromLatin1 maps each byte to one character, so the digits are taken unchanged.
    if (opt.count("--ibfk")) w.Edit4->setText(QString::fromLatin1(opt["--ibfk"].c_str()));
    if (opt.count("--ibsa")) w.Edit7->setText(QString::fromLatin1(opt["--ibsa"].c_str()));
    if (opt.count("--codepage")) {
        w.ComboBox3->setCurrentIndex(opt["--codepage"] == "cirilica" ? 1 : 0);
        // The choice is then applied through the same button handler the window uses.
        w.Button1Click();
    }
    if (opt.count("--port")) {
        const std::string& port = opt["--port"];
        // A path is handed over in the environment variable TARVELA_COMn, where n is the selected
        // port index plus one and at least 1; with no port selected (index -1) it is TARVELA_COM1
        // and the box is set to index 0 to match.
        if (port.rfind("/", 0) == 0) {
            setenv(("TARVELA_COM" + std::to_string(std::max(1, w.ComboBox1->currentIndex() + 1))).c_str(),
                   port.c_str(), 1);
            if (w.ComboBox1->currentIndex() < 0) w.ComboBox1->setCurrentIndex(0);
        } else {
            int n = 0;
            // A COM name is "COM" and a number from 1 to 9; "COM3" selects index 2, while "COM" or
            // "COM10" is refused with exit status 1.
            if (port.size() < 4 || port.compare(0, 3, "COM") != 0 || !parseInt(port.substr(3), n) || n < 1 || n > 9)
                return usageError("--port is COM1..COM9 or a device path");
            w.ComboBox1->setCurrentIndex(n - 1);
        }
    }
    // The simulator lives until main returns; BeforeConnect points it at the current device type
    // and port index just before each connect.
    std::unique_ptr<SimulatedRegister> simulated;
    if (simulate) {
        simulated = std::make_unique<SimulatedRegister>(dir);
        w.BeforeConnect = [&] { simulated->PointAt(w.TipKase->ItemIndex(), std::max(0, w.ComboBox1->currentIndex())); };
    }

    // Moves the table to the row with this numeric code before connecting; an unknown code exits
    // with 1 without touching the device.
    auto locate = [&](db::Table& t, const char* field, const std::string& code) {
        t.open();
        if (t.locate(field, std::stod(code))) return true;
        std::cerr << "Nepoznata sifra: " << code << "\n";
        return false;
    };

    // Local commands: an error dialog means the command did not do all it was asked.
    auto localEnd = [&] { return dialogs.errors > 0 ? ExitIncomplete : 0; };
    if (cmd == "accept-all") {
        // Local commands need no connection and finish here.
        w.Prihvatisveizmjenebezslanjanakasu1Click();
        return localEnd();
    }
    if (cmd == "print") {
        try {
            // A failure while writing the PDF exits with 1, not 2.
            w.repLA().SavePdf(args[0]);
        } catch (const std::exception& e) {
            printLine(std::cerr, e.what());
            return 1;
        }
        return 0;
    }
    if (cmd == "export" || cmd == "import") {
        // Setting the file first makes the handler's file dialog return this path.
        dialogs.file = args[0];
        if (cmd == "export") w.BitBtn6Click();
        else w.BitBtn7Click();
        return localEnd();
    }
    if (cmd == "set-rate") {
        // The rate is the answer to the handler's prompt.
        dialogs.answers = {args[0]};
        w.Prebacisverobeustopu11Click();
        return localEnd();
    }

    // Device commands: connect as "Povezi se" does, run, disconnect as the button does.
    if (cmd == "write-current" || cmd == "read-current")
        if (!locate(dm.froba, "F_SIFRA_ROBE", args[0])) return 1;
    if (cmd == "set-password")
        if (!locate(dm.f_operateri, "F_SIFRA_OPERATERA", args[0])) return 1;
    // The same button connects here and disconnects at the end.
    w.BitBtn1Click();
    if (!w.Connected) return 1;
    // Counters taken before the command; only a rise during this command makes the result
    // incomplete.
    const int64_t failedBefore = link.FailedExchanges, refusedBefore = w.RefusedRequests,
                  unstoredBefore = link.StoreFailures;
    const int errorsBefore = dialogs.errors;
    if (cmd == "write-current") w.Upisisamotrenutnurobu1Click();
    else if (cmd == "write-changed") w.Upisisamopromjenjenerobe1Click();
    else if (cmd == "write-all") w.Upisisve1Click();
    else if (cmd == "delete-range") {
        // Answers the two prompts in order: first FROM, then TO.
        dialogs.answers = {args[0], args[1]};
        w.Obrisiviserobaukasi1Click();
    } else if (cmd == "read-current") w.MenuItem1Click();
    else if (cmd == "read-range") {
        // Replaces the range dialog: "all" checks the second button, and otherwise the first is
        // checked with FROM and TO filled in; returning true accepts the dialog.
        w.AskRange = [&](Topseg& d) {
            d.RadioButton2->setChecked(args[0] == "all");
            d.RadioButton1->setChecked(args[0] != "all");
            if (args[0] != "all") {
                d.Edit1->setText(QString::fromStdString(args[0]));
                d.Edit2->setText(QString::fromStdString(args[1]));
            }
            return true;
        };
        w.MenuItem2Click();
    } else if (cmd == "read-operators") w.BitBtn26Click();
    else if (cmd == "write-operators") w.BitBtn25Click();
    else if (cmd == "set-password") {
        // The operator was located by args[0]; the prompts get the old password and then the new
        // one.
        dialogs.answers = {args[1], args[2]};
        w.MarkonPostavilozinkuoperatera1Click();
    } else if (cmd == "read-groups") w.BitBtn17Click();
    else if (cmd == "write-groups") w.BitBtn18Click();
    else if (cmd == "read-tax") w.BitBtn13Click();
    else if (cmd == "write-tax") w.BitBtn14Click();
    else if (cmd == "read-header") w.BitBtn2Click();
    else if (cmd == "write-header") w.BitBtn8Click();
    else if (cmd == "read-ads" || cmd == "write-ads") {
        if (cmd == "write-ads") {
            w.Edit5->setText(QString::fromLocal8Bit(args[0].c_str()));  // typed in the terminal's encoding
            w.Edit6->setText(QString::fromLocal8Bit(args[1].c_str()));
            // Sends the two lines just placed in the boxes.
            w.BitBtn28Click();
        } else {
            w.BitBtn27Click();
            // The boxes hold the lines as a person reads them; the terminal gets them as UTF-8.
            QByteArray r1 = w.Edit5->text().toUtf8(), r2 = w.Edit6->text().toUtf8();
            // The lines are printed with the labels RED1= and RED2=.
            printLine(std::cout, "RED1=" + std::string(r1.constData(), static_cast<size_t>(r1.size())));
            printLine(std::cout, "RED2=" + std::string(r2.constData(), static_cast<size_t>(r2.size())));
        }
    }
    // Anything of the command that failed, the device refused, or ended in an error dialog.
    const bool incomplete = link.FailedExchanges > failedBefore || w.RefusedRequests > refusedBefore ||
                            link.StoreFailures > unstoredBefore || dialogs.errors > errorsBefore;
    // Disconnect only if the connection is still up, because pressing the button again would
    // connect.
    if (w.Connected) w.BitBtn1Click();
    return incomplete ? ExitIncomplete : 0;
}

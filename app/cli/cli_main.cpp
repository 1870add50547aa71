// tarvela-cli: the program's commands without a window. It parses the words into an entry of the
// core's command table, runs it as the window does, and prints its result; every status-log line
// goes to standard output, every error dialog's text to standard error.
#include <QGuiApplication>
#include <QString>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Api.h"
#include "AppCore.h"
#include "HttpServer.h"
#include "Jobs.h"
#include "Commands.h"
#include "CoreSession.h"
#include "CodePage.h"
#include "DM_db_source.h"
#include "Dialogs.h"
#include "ProgramDir.h"
#include "Q_listaArtikala.h"
#include "RegisterSessions.h"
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
std::atomic<bool> stopSignal{false};
// A command that may simply be ended (a table printed) ends at the signal, as by default.
std::atomic<bool> endAtStopSignal{false};

sigset_t stopSignals() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&s, sig);
    return s;
}

// The signals stay blocked in every thread, the database engine's too, and one thread of ours
// waits for them. A handler would run on whichever thread the kernel picks and interrupt its
// system call: an engine thread interrupted so left the engine spinning at the next detach, and
// the engine's own handlers would shut every connection down ("connection shutdown") instead of
// letting a command stop cleanly. Started first, before any other thread exists.
void watchStopSignals() {
    const sigset_t s = stopSignals();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
    std::thread([s] {
        for (;;) {
            int sig = 0;
            if (sigwait(&s, &sig) != 0) continue;
            stopSignal = true;
            if (!endAtStopSignal) continue;
            // Ended as the default action ends it: by the signal, its status the signal's.
            std::signal(sig, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            raise(sig);
        }
    }).detach();
}

// From here on a stop signal ends the program at once (a signal already taken: now).
void endAtStopSignals() {
    endAtStopSignal = true;
    if (stopSignal) kill(getpid(), SIGTERM);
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
    void ShowError(const std::string& text) override { printLine(std::cerr, text); }
    void ShowMessage(const std::string& text) override { printLine(std::cerr, text); }
    // Every command takes its input as arguments: nothing is left to prompt for.
    std::optional<std::string> InputQuery(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    // A question is answered by --yes, or on the terminal; nobody to ask is a no.
    bool Confirm(const std::string& text) override {
        if (assumeYes) return true;
        if (isatty(STDIN_FILENO) != 1) {
            printLine(std::cerr, text + " Ne (nema koga pitati: --yes odgovara da)");
            return false;
        }
        printLine(std::cerr, text + " [d/N]");
        std::string answer;
        std::getline(std::cin, answer);
        return !answer.empty() && (answer[0] == 'd' || answer[0] == 'D' || answer[0] == 'y' || answer[0] == 'Y');
    }
    bool assumeYes = false;
};

// The status log on standard output; progress on standard error when that is a terminal.
class CliHost : public THostWindow, public Progress {
public:
    explicit CliHost(const Settings& s, const CodePage& cp) : settings_(s), codePage_(cp) {}
    int CodePageIndex() const override { return settings_.JezikIndex; }
    // The agent's HTTP interface logs from its own thread.
    void AddLog(const std::string& line) override {
        const std::lock_guard<std::mutex> one(lines_);
        clearProgress();
        printLine(std::cout, line, codePage_);
    }
    void Start(int total) override {
        total_ = total;
        done_ = 0;
        tenth_ = 0;
    }
    bool Step() override {
        if (stopSignal) return false;
        ++done_;
        if (terminal_ && total_ > 0) {
            std::cerr << "\r" << done_ << " / " << total_ << std::flush;
            shown_ = true;
        } else if (total_ >= LongWork && tenthOf(done_, total_) > tenth_) {
            // Not a terminal (a log file, a service): a line at each tenth of long work.
            tenth_ = tenthOf(done_, total_);
            std::cerr << done_ << " / " << total_ << "\n" << std::flush;
        }
        return true;
    }
    void End() override {
        clearProgress();
        registers_.clear();
        registerTenths_.clear();
    }
    bool StopAsked() const override { return stopSignal; }
    // Registers side by side: each one's count on the one line.
    void RegisterProgress(int number, int done, int total) override {
        registers_[number] = {done, total};
        if (!terminal_) {
            int& tenth = registerTenths_[number];
            if (done == 0) tenth = 0;
            if (total >= LongWork && tenthOf(done, total) > tenth) {
                tenth = tenthOf(done, total);
                std::cerr << "Kasa " << number << ": " << done << " / " << total << "\n" << std::flush;
            }
            return;
        }
        std::string line;
        for (const auto& [n, p] : registers_)
            line += "Kasa " + std::to_string(n) + ": " + std::to_string(p.first) + "/" + std::to_string(p.second) + "  ";
        std::cerr << "\r\033[K" << line << std::flush;
        shown_ = true;
    }

private:
    void clearProgress() {
        if (!shown_) return;
        std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }
    const Settings& settings_;
    const CodePage& codePage_;
    // Work of this many steps or more is long enough for progress lines off a terminal.
    static constexpr int LongWork = 100;
    static int tenthOf(int done, int total) { return total > 0 ? static_cast<int>(int64_t{done} * 10 / total) : 0; }
    const bool terminal_ = isatty(STDERR_FILENO) == 1;
    int total_ = 0, done_ = 0, tenth_ = 0;
    std::map<int, int> registerTenths_;
    bool shown_ = false;
    std::map<int, std::pair<int, int>> registers_;
    std::mutex lines_;
};

// One field of a ';' line, in UTF-8 (an earlier version's names: the code page's bytes): a line
// break or a terminal's control code in it is written as \xNN, so that it can neither forge a
// line nor reach the terminal; so are a separator and a backslash, but in the last field, which
// may hold them (a journal entry's text holds the record's fields).
std::string plainField(const std::string& text, CodePage cp, bool last) {
    const QByteArray u = displayText(text, cp).toUtf8();
    std::string out;
    for (char ch : std::string(u.constData(), static_cast<size_t>(u.size()))) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || (!last && (c == ';' || c == '\\'))) {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out;
}

// A command's result on standard output: its facts as NAME=VALUE (a fact without a name as its
// value alone), a table with its column names first, other rows as ';' lines of plain fields.
void printResult(const CommandResult& r, CodePage cp) {
    for (const auto& [name, value] : r.facts) printLine(std::cout, name.empty() ? value : name + "=" + value);
    if (r.rawBytes) {
        // The bytes exactly as stored: null as empty, numbers in their shortest exact form.
        std::string out;
        auto line = [&out](const std::vector<std::string>& fields) {
            for (size_t i = 0; i < fields.size(); ++i) out += (i ? ";" : "") + fields[i];
            out += '\n';
        };
        line(r.columns);
        for (const auto& row : r.rows) line(row);
        std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
        std::cout.flush();
        return;
    }
    if (r.columnsShown) {
        std::string names;
        for (size_t i = 0; i < r.columns.size(); ++i) names += (i ? ";" : "") + r.columns[i];
        printLine(std::cout, names);
    }
    for (const auto& row : r.rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i)
            line += (i ? ";" : "") + plainField(row[i], cp, i + 1 == row.size());
        printLine(std::cout, line);
    }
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
        "                               local user in ps: prefer TARVELA_DB_PASSWORD)\n"
        "  --listen ADDR:PORT           agent: serve the HTTP interface there (default: [http]\n"
        "                               listen= of tarvela.ini; none: no interface); an address\n"
        "                               other than 127.0.0.1 only with --cert FILE --key FILE (TLS)\n";
    for (bool devices : {true, false}) {
        u += devices ? "device commands (connect, run, disconnect):\n" : "local commands:\n";
        for (const CommandEntry& c : CommandTable()) {
            if ((c.kind == CommandKind::Device || c.kind == CommandKind::Search) != devices) continue;
            std::string left = std::string("  ") + c.name + (*c.synopsis ? std::string(" ") + c.synopsis : "");
            // A long synopsis puts its help on a line of its own; the help's lines align.
            std::string help = c.help;
            for (size_t i = 0; (i = help.find('\n', i)) != std::string::npos; i += 32) help.insert(i + 1, 31, ' ');
            u += left + (left.size() < 31 ? std::string(31 - left.size(), ' ') : "\n" + std::string(31, ' ')) + help + "\n";
        }
    }
    u += "exit status: 0 done; 1 could not run (arguments, database, connect, or an error was reported);\n"
         "  2 the command ran but did not do all it was asked (an exchange failed, the device\n"
         "    refused a request, an answer could not be stored, Ctrl-C/SIGTERM/SIGHUP stopped it;\n"
         "    detect: no register found; --register all: the worst of the registers);\n"
         "  3 check found something a register would cut or refuse; a compare found differences\n";
    return u;
}

// The program's own options, for every command: the data folder, the register and its settings,
// the database, the HTTP server. Each takes a value.
const std::set<std::string> ProgramOptions = {"--dir",      "--device",   "--port",        "--speed",    "--ibfk",
                                              "--ibsa",     "--codepage", "--database",    "--db-user",  "--db-password",
                                              "--register", "--listen",   "--cert",        "--key"};

// The commands' own options as their entries give them: `flags` take no value.
std::set<std::string> commandOptions(bool flags) {
    std::set<std::string> all;
    for (const CommandEntry& e : CommandTable())
        for (const CommandArg& a : e.args)
            if (a.option && a.flag == flags) all.insert("--" + std::string(a.name));
    return all;
}

// A mistake on the command line: what was wrong and where the whole usage is.
int usageError(const std::string& what) {
    std::cerr << what << "\nUpotreba: tarvela-cli [opcije] KOMANDA [ARGUMENTI] (tarvela-cli --help)\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    watchStopSignals();
    std::string dir = dataDirectory();
    std::map<std::string, std::string> opt;
    bool simulate = false, yes = false, dryRun = false;
    std::vector<std::string> words;
    const std::set<std::string> commandFlags = commandOptions(true), commandValues = commandOptions(false);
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
        } else if (commandFlags.count(a)) {
            opt[a] = "1";  // a command's own flag
        } else if (ProgramOptions.count(a) || commandValues.count(a)) {
            if (++i >= argc) return usageError(a + " needs a value");
            (a == "--dir" ? dir : opt[a]) = a == "--dir" ? asDirectory(argv[i]) : std::string(argv[i]);
        } else if (a.rfind("--", 0) == 0) {
            return usageError("unknown option: " + a);
        } else {
            // Typed in the terminal's encoding; the commands take UTF-8.
            words.push_back(QString::fromLocal8Bit(a.c_str()).toUtf8().toStdString());
        }
    }
    if (words.empty()) return usageError("no command given");
    const std::string name = words[0];
    words.erase(words.begin());
    const CommandEntry* cmd = FindCommand(name);
    if (!cmd) return usageError("unknown command: " + name);
    std::string argError;
    std::optional<CommandArgs> args = ArgsFromWords(*cmd, words, argError);
    if (!args) return usageError(argError);
    if (opt.count("--device") && device::ModelIndex(opt["--device"]) < 0) {
        std::string keys;
        for (const auto& m : device::Models()) keys += (keys.empty() ? "" : " or ") + std::string(m.key);
        return usageError("--device is " + keys);
    }
    if (opt.count("--speed") && opt["--speed"] != "9600" && opt["--speed"] != "57600")
        return usageError("--speed is 9600 or 57600");
    if (opt.count("--codepage") && opt["--codepage"] != "latinica" && opt["--codepage"] != "cirilica")
        return usageError("--codepage is latinica or cirilica");
    if (dryRun && !cmd->plan) return usageError("--dry-run is for the write commands (write-*, delete-range, set-password)");

    // The printed list draws with Qt's painter; no window is ever shown.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Standard error carries the error dialogs' texts only, not the toolkit's remarks.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << msg.toStdString() << "\n";
    });
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QGuiApplication::setApplicationName("Zentor Tarvela");

    CliDialogs dialogs;
    Settings settings;
    CodePage codePage = CodePage::Latinica;
    CliHost host(settings, codePage);
    dialogs.assumeYes = yes;
    SessionSetup setup;
    setup.directory = dir;
    setup.actor = "komandna linija";
    CoreSession session(dialogs, host, host, setup);
    Tdm_db& dm = session.dm;
    AppCore& core = session.core;
    core.ReadSettingsFile(settings);
    if (opt.count("--database")) settings.Database = opt["--database"];
    if (opt.count("--db-user")) settings.DbUser = opt["--db-user"];
    if (const char* pw = std::getenv("TARVELA_DB_PASSWORD"); pw && *pw) settings.DbPassword = pw;
    if (opt.count("--db-password")) settings.DbPassword = opt["--db-password"];
    core.settings = settings;
    auto run = [&](const RunOptions& options = {}) {
        const CommandResult r = RunCommand(core, *cmd, *args, options);
        if (!options.everyRegister) printResult(r, core.codePage);
        return r.status;
    };
    if (cmd->kind == CommandKind::Restore) {
        // A restore either replaces the database whole or leaves it: it is not stopped half-way.
        // The database is not opened first: it is the one being replaced.
        return run();
    }
    if (cmd->kind == CommandKind::Database) {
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
        endAtStopSignals();
        return run();
    }
    fitToChoices(settings, static_cast<int>(device::Models().size()));
    core.settings = settings;
    core.OpenDatabase();
    if (!dm.Connected()) return 1;

    // A command stopped by a signal says so, and did not do all it was asked.
    auto stoppedStatus = [cmd](int status) {
        if (!stopSignal || cmd->untilStopped || (status != Done && status != Incomplete)) return status;
        printLine(std::cout, "Komanda prekinuta signalom: sto je do tada upisano, ostaje");
        return static_cast<int>(Incomplete);
    };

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
        core.BeforeConnect = [&](Settings& s) {
            s.Port.clear();
            s.ComPortIndex = std::max(0, s.ComPortIndex);
            simulated->PointAt(s.TipUredjajaIndex, s.ComPortIndex);
        };
    }
    core.settings = settings;
    core.SetCodePage(codePage);

    std::string which = opt.count("--register") ? opt["--register"] : "";
    if (which.empty() && cmd->everyRegisterByDefault) which = "all";
    int chosenNumber = 0;
    if (!which.empty() && which != "all") {
        std::optional<RegisterInfo> chosen;
        core.guarded([&] { chosen = core.RegisterList().Find(which); });
        if (!chosen) {
            std::cerr << "Nepoznata kasa: " << which << " (tarvela-cli registers)\n";
            return 1;
        }
        core.RegisterList().Use(*chosen);
        chosenNumber = chosen->number;
    }
    // A command's own options (the journal's filters, an event's priority, ...) are its arguments;
    // the journal's register is the one chosen.
    for (const auto& [o, value] : opt) {
        if (ProgramOptions.count(o)) continue;
        std::string error;
        if (!SetOption(*cmd, *args, o.substr(2), value, error)) return usageError(error);
    }
    if (chosenNumber && (name == "journal" || name == "prices-at")) args->set("register", std::to_string(chosenNumber));
    if (which == "all" && cmd->kind != CommandKind::Device) return usageError("--register all is for device commands");
    if (dryRun) {
        std::vector<int> numbers;
        if (which == "all")
            for (const RegisterInfo& k : core.RegisterList().List()) numbers.push_back(k.number);
        else if (chosenNumber)
            numbers.push_back(chosenNumber);
        return PlanCommand(core, *cmd, *args, numbers, [](const std::string& line) { printLine(std::cout, line); }).status;
    }
    // The agent serves the HTTP interface when asked to, from a session of its own.
    std::unique_ptr<jobs::Runner> runner;
    std::unique_ptr<Api> api;
    std::unique_ptr<HttpServer> http;
    if (opt.count("--listen")) settings.HttpListen = opt["--listen"];
    if (opt.count("--cert")) settings.HttpCert = opt["--cert"];
    if (opt.count("--key")) settings.HttpKey = opt["--key"];
    if (name == "agent" && !settings.HttpListen.empty()) {
        HttpServer::Options o;
        if (!HttpServer::ParseListen(settings.HttpListen, o)) return usageError("--listen is ADDR:PORT, such as 127.0.0.1:8080");
        o.certFile = settings.HttpCert, o.keyFile = settings.HttpKey;
        try {
            runner = std::make_unique<jobs::Runner>(dir, settings, host, [] { return stopSignal.load(); });
            jobs::Runner& run = *runner;
            api = std::make_unique<Api>(dir, settings, std::string(), host, [&run] { run.Wake(); });
            Api& served = *api;
            http = std::make_unique<HttpServer>(o, [&served](const HttpRequest& q) { return served.Handle(q); });
        } catch (const std::exception& e) {
            std::cerr << "HTTP sucelje nije pokrenuto: " << e.what() << "\n";
            return 1;
        }
        printLine(std::cout, std::string("HTTP sucelje: ") + (o.certFile.empty() ? "http://" : "https://") + o.address + ":" +
                                 std::to_string(http->Port()) + "/v1/");
    }
    if (which == "all") {
        // Each register in turn, its result as it finishes, one summary line each; the worst status.
        RunOptions every;
        every.everyRegister = true;
        every.each = [&](const RegisterResult& r) {
            if (r.reached) printResult(r.result, core.codePage);
        };
        return stoppedStatus(run(every));
    }
    return stoppedStatus(run());
}

// One description per command, for every face. Each entry of the table names the command (its
// name is also the journal's), says what arguments it takes and of which type, runs it on the
// core and returns what it did with its data; a command that writes to a register also plans
// itself for the dry run. The command line parses words into an entry's arguments and prints its
// result; the window calls the same entries from its menus and buttons; a face that speaks
// key/value maps (JSON) fills the arguments from those.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceModel.h"
#include "Outcome.h"
#include "Registry.h"

class AppCore;
struct DryRunPart;
struct RegisterResult;

enum class CommandKind {
    Local,     // works on the shop's database
    Device,    // talks to a register: connect, run, disconnect
    Search,    // looks for registers on ports; connects by itself
    Database,  // reads the database as stored, before anything else opens it
    Restore,   // replaces the database: it is not opened first
};

// What a command's status means, the command line's exit status as well.
enum CommandStatus : int {
    Done = 0,
    CouldNotRun = 1,  // arguments, database, connect, or an error was reported
    Incomplete = 2,   // it ran but did not do all it was asked
    Found = 3,        // a check or a compare found something
};

struct CommandArg {
    enum class Type {
        Number,  // a whole number
        Text,    // UTF-8 text (a name, a file, a password)
        List,    // the rest of the words (a key/value map: separated by commas)
    };
    const char* name;  // its key in a key/value map
    Type type = Type::Text;
    bool optional = false;
    // Given on the command line as an option --NAME VALUE, not as a word (never required).
    bool option = false;
    // An option without a value (--NAME): present or not.
    bool flag = false;
};

// An entry's arguments by name, as UTF-8 text (numbers checked already).
class CommandArgs {
public:
    bool has(const std::string& name) const { return values_.count(name) > 0; }
    const std::string& text(const std::string& name) const;
    int64_t number(const std::string& name) const;
    std::vector<std::string> list(const std::string& name) const;
    void set(const std::string& name, std::string value) { values_[name] = std::move(value); }

private:
    std::map<std::string, std::string> values_;
};

// What a command did, for a face to show: its status, a device command's outcome, facts
// (NAME=VALUE) and a table of rows (UTF-8 text, named columns).
struct CommandResult {
    int status = Done;
    Outcome outcome;
    std::vector<std::pair<std::string, std::string>> facts;
    // What the register holds after a write, as its read-back gave it (the window shows it;
    // the command line's output stays what the write did).
    std::vector<std::pair<std::string, std::string>> readBack;
    std::vector<std::string> columns;
    bool columnsShown = false;  // the rows are a table printed with its column names first
    bool rawBytes = false;      // the rows hold the bytes as stored (a table dump)
    std::vector<std::vector<std::string>> rows;
    // The error dialogs' texts it showed (what went wrong, for a face that shows no dialogs).
    std::vector<std::string> errors;
};

// Everything about one command, in one place, written with designated initializers: what the
// help says, what it takes, what it runs and plans, what the journal calls it, whether registers
// may run it side by side and what it needs of a register's model.
struct CommandEntry {
    const char* name;
    const char* synopsis = "";  // the arguments as the help shows them
    CommandKind kind = CommandKind::Local;
    const char* help = "";
    std::vector<CommandArg> args{};
    std::function<CommandResult(AppCore&, const CommandArgs&)> run{};
    // A write to a register: what it would send to the register in use (nothing connects).
    std::function<void(AppCore&, const CommandArgs&, DryRunPart&)> plan{};
    // "all" in place of the arguments: the whole range (the arguments left out).
    bool takesAll = false;
    // The articles' checks come with its dry run.
    bool checksArticles = false;
    // Without a register named, it runs on every register of the shop.
    bool everyRegisterByDefault = false;
    // The command's part in the shop's list, run once before any register is connected (so that
    // it is done even when no register answers); false: the command could not run.
    std::function<bool(AppCore&, const CommandArgs&)> prepare{};
    // It runs until it is asked to stop (a service): being stopped is how it ends, not a failure.
    bool untilStopped = false;
    // What the journal calls what it did to a register ("": its name).
    const char* journalWords = "";
    // Registers may run it side by side: what each register's session changes in the database
    // is its own (what that register holds, its journal entries) or changes to one value
    // whoever comes first (an article's mark, a deleted article's row). A read into the list, or
    // a write that marks operators, groups or rates in the list's cursors, runs one register
    // after another.
    bool sideBySide = false;
    // What it needs of the register's model beyond what every model does, and what is said of
    // a model without it (after the model's name): refused before anything is sent.
    bool device::Capabilities::* needs = nullptr;
    const char* lacking = "";
};

// Why the model of `row` cannot run `e` ("" : it can).
std::string CommandUnsupported(const CommandEntry& e, const device::ModelRow& row);
// The journal's words for a command's name (the name itself when it has none).
std::string JournalWords(const std::string& command);

const std::vector<CommandEntry>& CommandTable();
// A device command's result: its outcome, done when it did all it was asked.
CommandResult ofOutcome(const Outcome& o);
const CommandEntry* FindCommand(const std::string& name);

// The arguments from the command line's words (in the synopsis' order), or why they are not.
std::optional<CommandArgs> ArgsFromWords(const CommandEntry& e, const std::vector<std::string>& words,
                                         std::string& error);
// The arguments from a key/value map (a list: comma-separated), or why they are not.
std::optional<CommandArgs> ArgsFromMap(const CommandEntry& e, const std::map<std::string, std::string>& values,
                                       std::string& error);

// An option of the command line (--NAME VALUE) as the argument of that name, checked by its type;
// false when the command has no such option.
bool SetOption(const CommandEntry& e, CommandArgs& args, const std::string& name, const std::string& value,
               std::string& error);

struct RunOptions {
    // A device command connects before and disconnects after (the window's line is open already).
    bool connectAround = true;
    // On every register of the shop (side by side where they may); each one's result goes to
    // `each` as it finishes, a register that could not be reached too.
    bool everyRegister = false;
    std::function<void(const RegisterResult&)> each;
};

// Runs a command: a failure of its own (a thrown error) is an error dialog; an error dialog
// shown while it ran makes it not done (not run at all when nothing was sent). A device command
// the model cannot do is refused before anything is sent.
CommandResult RunCommand(AppCore& core, const CommandEntry& e, const CommandArgs& args, const RunOptions& options = {});

// A command by name, its arguments from a key/value map, on the line a face keeps open (the
// window connects with its own button). The arguments a face builds itself always fit the
// command: a mistake there is the program's own (std::logic_error).
CommandResult RunOnLineOpen(AppCore& core, const std::string& name, const std::map<std::string, std::string>& values = {});

// A dry run: what a write command would send to each register given (none: the one in use),
// said as lines "REGISTER;WRITE|DELETE;CODE;NAME" (`sentences`: as a person reads them, for the
// window's log) and one summary line per register, then the
// articles' checks in the log when the command writes articles. Nothing connects. CouldNotRun
// when the plan could not be made (its error dialog said why).
CommandResult PlanCommand(AppCore& core, const CommandEntry& e, const CommandArgs& args,
                          const std::vector<int>& registers, const std::function<void(const std::string&)>& say,
                          bool sentences = false);

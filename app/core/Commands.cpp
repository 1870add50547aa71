// The command table's machinery: the entries (by topic, in commands/) assembled once, their
// arguments from words, maps and options, and a command run or planned for every face.
#include "Commands.h"

#include <set>
#include <stdexcept>

#include "commands/CommandParts.h"

namespace {

using Type = CommandArg::Type;
using commands::status;
using commands::utf8Of;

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
    static const std::vector<CommandEntry> table = [] {
        std::vector<CommandEntry> all;
        for (auto part : {commands::registerArticleCommands, commands::registerRecordCommands, commands::shopListCommands,
                          commands::priceCommands, commands::serviceCommands, commands::printCommands})
            for (CommandEntry& e : part()) all.push_back(std::move(e));
        return all;
    }();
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
            if (!arg.optional && !arg.option && !all) {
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

std::string CommandUnsupported(const CommandEntry& e, const device::ModelRow& row) {
    if (!e.needs || row.can.*e.needs) return {};
    return std::string(row.caption) + " " + e.lacking;
}

std::string JournalWords(const std::string& command) {
    // A write the window runs by itself, not a command of the table.
    if (command == "clear-register") return "brisanje svih u kasi";
    const CommandEntry* e = FindCommand(command);
    return e && *e->journalWords ? e->journalWords : command;
}

CommandResult ofOutcome(const Outcome& o) {
    CommandResult r;
    r.outcome = o;
    r.status = o.complete() ? Done : Incomplete;
    return r;
}

namespace {

CommandResult runCommand(AppCore& core, const CommandEntry& e, const CommandArgs& args, const RunOptions& options) {
    // On `core`, or on a register's own session when several registers run side by side.
    auto once = [&e, &args](AppCore& core) {
        const ErrorCapture errors(core);
        CommandResult r;
        // What the register's model cannot do is refused before anything is sent.
        if (const std::string why = CommandUnsupported(e, core.Row()); !why.empty()) {
            core.Log(why + ": nista nije poslato");
            r.status = Incomplete;
            return r;
        }
        r.status = CouldNotRun;  // unless it returns
        core.guarded([&] { r = e.run(core, args); });
        if (r.status != Done && r.status != Incomplete && r.status != Found) r.status = CouldNotRun;
        // An error dialog: the command could not run as asked, or, once it sent something (the
        // register removed by another program meanwhile, another program writing the same
        // register), it did not do all it was asked.
        // (A service that runs until stopped says each round's failures in its log and journal,
        // and ends done when stopped.)
        if (!e.untilStopped && r.status != CouldNotRun && errors.any())
            r.status = e.kind == CommandKind::Device && r.outcome.exchanges > 0 ? Incomplete : CouldNotRun;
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
            e.sideBySide);
        return total;
    }
    // A command the model cannot do is refused before anything is sent, even the connect.
    if (const std::string why = CommandUnsupported(e, core.Row()); !why.empty()) {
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

}  // namespace

CommandResult RunCommand(AppCore& core, const CommandEntry& e, const CommandArgs& args, const RunOptions& options) {
    const ErrorCapture said(core);
    CommandResult r = runCommand(core, e, args, options);
    r.errors = said.texts();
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
    const ErrorCapture errors(core);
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
    CommandResult r = status(!errors.any());
    r.errors = errors.texts();
    return r;
}

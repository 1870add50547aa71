// Before anything is sent: what a register would cut, refuse or mangle of the article list, by
// the rules of the model in use; and what a write would send to each register, without
// connecting to any.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CoreState.h"

class DeviceCommands;
class RegisterCommands;
class Registers;

struct CheckFinding {
    int64_t code;
    std::string text;
};

// One register's part of a dry run.
struct DryRunPart {
    int registerNumber;
    struct Line {
        bool write;  // else a delete
        int32_t code;
        std::string name;  // the list's bytes (empty for a delete of what the list no longer has)
    };
    std::vector<Line> lines;
    double seconds = 0;  // what sending it would take
    // "Kasa N: upisalo bi se W, obrisalo D, oko S s"
    std::string summary() const;
};

class SendChecks : CorePart {
public:
    SendChecks(CoreState& core, DeviceCommands& devices, RegisterCommands& commands, Registers& registers)
        : CorePart(core), devices_(devices), commands_(commands), registers_(registers) {}

    // Every problem of the list's articles (those not marked for deletion) for the model in
    // use: shared bar codes, names the register cuts, letters it cannot show, prices beyond its
    // field, tax rates not allowed, groups the list does not have, codes beyond its range.
    std::vector<CheckFinding> CheckArticles();
    // The findings in the log ("Provjera prije slanja: N nalaza", at most `shown` lines of them;
    // before a write only when there are any); returns how many there are.
    size_t ReportChecks(size_t shown = 1000, bool sayNone = true);

    // What a write command (one of DryRunCommands(), with the command line's arguments; the
    // advertising lines as the shop's bytes) would send to each register given (none: the one
    // in use), with the time it would take; nothing is sent and nothing connects. Arguments the
    // real command would refuse are refused alike (an error dialog; no parts).
    std::vector<DryRunPart> DryRun(const std::vector<int>& registers, const std::string& command,
                                   const std::vector<std::string>& args = {});
    static const std::vector<std::string>& DryRunCommands();
    // The time of one exchange last measured (a default before any).
    static double exchangeSeconds(const CoreState& core);

private:
    // A plan the real command's own checks refused (they said why).
    struct Unplanned {};
    void plan(DryRunPart& part, const std::string& command, const std::vector<std::string>& args);
    RegisterCommands& registers() { return commands_; }

    DeviceCommands& devices_;
    RegisterCommands& commands_;
    Registers& registers_;
};

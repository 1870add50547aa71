// Before anything is sent: what a register would cut, refuse or mangle of the article list, by
// the rules of the model in use; and what a write would send to each register, without
// connecting to any.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CoreState.h"

class DeviceCommands;
class RegisterCommands;
class Registers;
namespace device {
struct Article;
}

struct CheckFinding {
    int64_t code;
    std::string text;
    bool nameCut = false;  // only that the register keeps a shorter name (a write says it itself)
};

// One register's part of a dry run.
struct DryRunPart {
    int registerNumber;
    struct Line {
        bool write;  // else a delete
        int32_t code;
        std::string name;  // the list's bytes (empty for a delete of what the list no longer has)
        double price = 0;  // what a write sends
    };
    std::vector<Line> lines;
    double seconds = 0;  // what sending it would take
    // What this register's model would cut, refuse or mangle of the list (a plan with checks).
    std::vector<CheckFinding> checks;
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
    // `beforeWrite`: the names a register will cut are left to the write, which says them once.
    size_t ReportChecks(size_t shown = 1000, bool sayNone = true, bool beforeWrite = false);

    // What `plan` says a write would send to each register given (none: the one in use), with
    // the time it would take; nothing is sent and nothing connects. A plan whose arguments the
    // real command would refuse (its checks said why in an error dialog) gives no parts.
    // `withChecks`: each part also holds the checks of the list by that register's own model.
    std::vector<DryRunPart> DryRun(const std::vector<int>& registers, const std::function<void(DryRunPart&)>& plan,
                                   bool withChecks = false);
    // The plans of the write commands, each for the register `part` is of, with the real
    // command's arguments (already checked as it checks them).
    void PlanArticles(DryRunPart& part, bool all);
    void PlanArticle(DryRunPart& part, int64_t code);
    void PlanDeleteRange(DryRunPart& part, int64_t from, int64_t to);
    void PlanOperators(DryRunPart& part);
    void PlanGroups(DryRunPart& part);
    void PlanTaxRates(DryRunPart& part);
    void PlanHeader(DryRunPart& part);
    void PlanAdLines(DryRunPart& part, const std::array<std::string, 2>& bytes);
    void PlanPassword(DryRunPart& part, int64_t number);
    // Article writes of `codes` as the list will have them `prices` (code → price), beside what
    // the part plans already (a code planned already is not planned twice).
    void PlanPrices(DryRunPart& part, const std::map<int32_t, double>& prices);
    // The time of one exchange last measured (a default before any).
    static double exchangeSeconds(const CoreState& core);

private:
    // A plan the real command's own checks refused (they said why).
    struct Unplanned {};
    void add(DryRunPart& part, bool write, int32_t code, const std::string& name, double seconds, double price = 0);
    void addArticle(DryRunPart& part, const device::Article& a);
    void addDelete(DryRunPart& part, int32_t code);

    DeviceCommands& devices_;
    RegisterCommands& commands_;
    Registers& registers_;
};

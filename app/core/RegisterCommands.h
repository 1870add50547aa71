// The device commands of the operators, groups, tax-rate, header and settings tabs: each takes
// what it works on as arguments and returns its Outcome.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CoreState.h"
#include "Outcome.h"
#include "Records.h"

class DeviceRun;

class RegisterCommands : CorePart {
public:
    explicit RegisterCommands(CoreState& core) : CorePart(core) {}

    Outcome ReadOperators();
    // What a write of the operators sends to register `number`: the marks' choice, and what it
    // does not hold as the list has it; each written, or deleted (write false).
    struct OperatorStep {
        device::Operator op;
        bool write;
    };
    std::vector<OperatorStep> PlanOperators(int number);
    Outcome WriteOperators();
    struct PasswordChange {
        int number, oldPassword, newPassword;
    };
    // The password prompts' texts as the command takes them; an error dialog and nothing for
    // text that is no valid password.
    std::optional<PasswordChange> PasswordChangeFrom(int number, const std::string& oldText, const std::string& newText);
    Outcome SetOperatorPassword(const PasswordChange& change);
    Outcome ReadGroups();
    // The groups a write sends to register `number`, the same way (the list keeps at most
    // MaxGroups; none for a model that takes no groups).
    std::vector<device::Group> PlanGroups(int number);
    Outcome WriteGroups();
    Outcome ReadTaxRates();
    Outcome WriteTaxRates();
    Outcome ReadHeader();
    Outcome WriteHeader();
    // The advertising lines as the register's bytes into `lines` (left empty when the command
    // did not get as far as reading them).
    Outcome ReadAdLines(std::optional<std::array<std::string, 2>>& lines);
    Outcome WriteAdLines(const std::array<std::string, 2>& bytes, std::optional<std::array<std::string, 2>>& lines);

private:
    // Says in the log that the model in use cannot do `run`'s command, counted as refused; false
    // when it can.
    bool refuseUnsupported(DeviceRun& run);
    // Reads slots 1..count, one request each, with progress and Stop.
    Outcome readSlots(const char* command, int count, int pauseMs, const std::function<void(int32_t)>& read);
    // Each line read counts in `run`'s Outcome when given.
    std::array<std::string, 2> readAdLines(DeviceRun* run);
};

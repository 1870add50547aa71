// Operators, groups, tax rates and header, local: the tabs' dialogs and the command line's set-*
// commands, under one set of rules.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CoreState.h"

class Backups;

// The tables of the operators and groups tabs, which share their local commands.
enum class RowTable { Operators, Groups };

class LocalRows : CorePart {
public:
    LocalRows(CoreState& core, Backups& backups) : CorePart(core), backups_(backups) {}

    // `edit` shows the row's dialog; true when the user accepted it.
    void AddRow(RowTable which, const std::function<bool()>& edit);
    void EditRow(RowTable which, const std::function<bool()>& edit);
    void ToggleRowDeleted(RowTable which);
    void EmptyRows(RowTable which);

    // Each refuses a value its tab's dialog would refuse, in an error dialog, and stores
    // nothing then; a stored operator or group is marked as its tab marks it (NOV, PRO).
    void SetTaxRates(const std::array<std::string, 4>& rates);
    // The header's text columns in their order: shop, phone, company, address, statistics number.
    void SetHeader(const std::array<std::string, 5>& bytes);
    void SetOperator(const std::string& number, const std::string& name, const std::string& password);
    void SetGroup(const std::string& number, const std::string& name, const std::string& rate);
    // Why `text` is no group's tax rate (the register's four, 0..3; empty: it is one), for the
    // group dialog and set-group alike.
    static std::string GroupRateProblem(const std::string& text);
    // Why `text` is no operator's password (empty: it is one, or none).
    static std::string OperatorPasswordProblem(const std::string& text);
    // The groups by number, each with its name (as stored), for choosing one.
    std::vector<std::pair<int, std::string>> GroupNames();

private:
    db::Table& table(RowTable which);
    // Stores `fields` in row `number` of an operators or groups table: an existing row is
    // changed (PRO), a missing one added (NOV).
    void setRow(RowTable which, int number, const std::vector<std::pair<const char*, db::Value>>& fields);

    Backups& backups_;
};

// What a register holds beside the list, the list left as it is: the register's records are read
// into what that register holds (with journal entries), then each difference is named with the
// register's value as it keeps it. And the two ways to settle an article's difference: the
// register's record taken into the list, or the list's row marked to be sent again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CoreState.h"
#include "Outcome.h"
#include "Records.h"

#include <functional>
#include <optional>

class Backups;
class CompareCapture;

// One difference between the list and a register: a field of a record both have, or a record
// only one of them has (field "samo u listi" / "samo u kasi").
struct Difference {
    int32_t code;  // the article's code, the operator's or group's number; 0: tax rates, header
    std::string field, listed, held;  // bytes as stored; empty where one side has nothing
};

// How an article the list and a register both have differs, as the register keeps it: the
// name cut to `nameWidth`, the bar code without the zeros it adds, the price in cents.
std::vector<Difference> articleDifferences(const device::Article& listed, const device::Article& held, int nameWidth);

class Comparisons : CorePart {
public:
    Comparisons(CoreState& core, Backups& backups) : CorePart(core), backups_(backups) {}

    // Each reads from the register in use and gives the differences in key order; nothing when
    // the compare did not finish (not connected, a bad range, a read that failed or was
    // stopped, the list not readable: the log or an error dialog says so, and the core's
    // lastOutcome says how the exchanges went).
    using Differences = std::optional<std::vector<Difference>>;
    Differences Articles(int from, int to);
    Differences Operators();
    Differences Groups();
    Differences TaxRates();
    Differences Header();

    // The register's articles, as last read, into the list marked OCI; a code the register does
    // not hold leaves the list. The list is backed up first. Gives how many rows changed (-1:
    // no backup could be made, nothing changed).
    int TakeFromRegister(const std::vector<int32_t>& codes);
    // The list's rows of `codes` marked PRO, so that the next write sends them (a row marked for
    // deletion stays so; a code only the register holds is deleted there by the next write).
    // Gives how many rows were marked.
    int SendOurs(const std::vector<int32_t>& codes);

private:
    // Reads `count` slots (read(i), i from 0) into what the register holds, then, when every
    // slot was read, lists the differences `differ` finds, in key order.
    Differences compare(const char* command, int count, int pauseMs, const std::function<void(int)>& read,
                        const std::function<void(CompareCapture&, std::vector<Difference>&)>& differ);

    Backups& backups_;
};

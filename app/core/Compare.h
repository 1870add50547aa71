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
#include <memory>
#include <optional>

class Backups;
class CompareCapture;
struct CompareRecords;

// One difference between the list and a register: a field of a record both have, or a record
// only one of them has (field "samo u listi" / "samo u kasi").
struct Difference {
    int32_t code;  // the article's code, the operator's or group's number; 0: tax rates, header
    std::string field, listed, held;  // bytes as stored; empty where one side has nothing
};

namespace device {
struct ModelRow;
}

// How an article the list and a register of model `row` both have differs, as the register
// keeps it: the name cut to its width, the bar code without the zeros it adds, the price in
// cents; a group the model derives itself (from the rate) is no difference.
std::vector<Difference> articleDifferences(const device::Article& listed, const device::Article& held,
                                           const device::ModelRow& row);
// The article the list keeps after taking the register's `held` over its own `listed`: the
// register's values, but the list's own where the register keeps the same (a name it cut, a bar
// code without its zeros, the group it derives).
device::Article takenFromRegister(const device::Article& listed, const device::Article& held, const device::ModelRow& row);
// The same against the list's row of `held.code` as it is now (the register's as it is, for a
// code the list does not have).
device::Article takenIntoList(Tdm_db& dm, const device::Article& held, const device::ModelRow& row);

class Comparisons : CorePart {
public:
    Comparisons(CoreState& core, Backups& backups);
    ~Comparisons();

    // Each reads from the register in use and gives the differences in key order; nothing when
    // the compare did not finish (not connected, a bad range, a read that failed or was
    // stopped, the list not readable: the log or an error dialog says so), and with them how
    // its exchanges went.
    struct Differences : std::optional<std::vector<Difference>> {
        using std::optional<std::vector<Difference>>::operator=;
        Outcome outcome;
    };
    // What a difference is of: the record kinds a compare goes through.
    enum class Kind { Articles, Operators, Groups, TaxRates, Header };
    Differences Articles(int from, int to);
    Differences Operators();
    Differences Groups();
    Differences TaxRates();
    Differences Header();

    // The register's records of `keys`, as its last compare read them, into the list marked
    // OCI; a key the register does not hold leaves the list (an article, operator or group).
    // The list is backed up first. Gives how many records changed (-1: no backup could be
    // made, nothing changed).
    int TakeFromRegister(Kind kind, const std::vector<int32_t>& keys);
    // The list's rows of `keys` marked PRO, so that the next write sends them (a row marked for
    // deletion stays so; a key only the register holds is deleted there by the next write of
    // the articles). Tax rates and the header carry no marks: their write sends them whole.
    // Gives how many rows were marked.
    int SendOurs(Kind kind, const std::vector<int32_t>& keys);
    static bool Marked(Kind kind) { return kind != Kind::TaxRates && kind != Kind::Header; }

private:
    // Reads `count` slots (read(i), i from 0) into what the register holds, then, when every
    // slot was read, lists the differences `differ` finds, in key order.
    Differences compare(Kind kind, int count, int pauseMs, const std::function<void(int)>& read,
                        const std::function<void(CompareCapture&, std::vector<Difference>&)>& differ);

    Backups& backups_;
    // What the last compare of each kind read of the register (articles: what it holds).
    std::unique_ptr<CompareRecords> last_;
};

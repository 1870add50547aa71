// Connecting, and the device commands of the articles tab: each takes what it works on as
// arguments and returns its Outcome; a command that cannot start (another one runs, not
// connected, a value refused) returns an Outcome that did not run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Records.h"

#include "CoreState.h"
#include "Outcome.h"

class Backups;
class DeviceRun;
namespace db {
class Dataset;
}
namespace device {
struct Article;
}

// The list's article of a row of a query over f_roba.
device::Article articleOf(const db::Dataset& row);

// What a write of the articles sends to one register: the codes it deletes, then the articles
// it writes, in code order.
struct WritePlan {
    std::vector<int32_t> deletes;
    std::vector<device::Article> writes;
};

// The answer of the range dialog of a read: every code, or the typed bounds.
struct RangeAnswer {
    bool all = false;
    std::string from, to;
};

class DeviceCommands : CorePart {
public:
    DeviceCommands(CoreState& core, Backups& backups) : CorePart(core), backups_(backups) {}

    // Connects, or disconnects when connected; what changed (None: nothing was tried, or the
    // port or the identification settings failed and an error dialog said so).
    // OtherRegister: a register answered with another IBO than the one in use had, and was not
    // taken as its replacement: nothing was sent to it.
    // Article codes from `from` to `to` are codes (1 and up, the upper bound not below the
    // lower); else an error dialog says why and false. The real commands and their dry runs
    // check alike.
    bool CodesValid(int64_t from, int64_t to);

    // Busy: another program of the shop is talking to the register (nothing was tried).
    enum class LinkChange { None, Connected, NoAnswer, Disconnected, OtherRegister, Busy };
    LinkChange ConnectOrDisconnect();
    // Takes the register in use for this program (waits, saying so, while another has it).
    bool HoldRegister();

    // What the faces type, as the commands take it: each shows the dialogs' own error for text
    // that is no valid input, and gives nothing then.
    struct CodeRange {
        int from, to;
    };
    // The range dialog of a read: every code of the model, or the typed bounds.
    std::optional<CodeRange> ReadRangeFrom(const RangeAnswer& answer);
    // One bound of a delete range, as its prompt takes it.
    std::optional<int> DeleteBoundFrom(const std::string& text);

    // One article by its code: deleted when marked OBR, written when NOV or PRO.
    Outcome WriteArticle(int64_t code);
    // The rows marked NOV or PRO written and those marked OBR deleted, as the marks always chose;
    // and, for the register in use, every row it does not hold as the list has it, and a delete
    // of what it holds that the list no longer has.
    Outcome WriteChangedArticles();
    Outcome WriteAllArticles();
    // What a write of the changes (all: of every article) would send to register `number`.
    WritePlan PlanWrites(int number, bool all);
    // Runs before every write of articles (the checks say in the log what the register would
    // cut or refuse; the write goes on).
    std::function<void()> BeforeWrite;
    Outcome DeleteArticleRange(int from, int to);
    // Deletes every article slot of the connected register, after a question that names it;
    // the local list is backed up first.
    Outcome ClearRegister();
    Outcome ReadArticle(int64_t code);
    // Reads codes from..to (clamped to the model's range); the list is backed up first.
    Outcome ReadArticleRange(int from, int to);

private:
    // Writes an article and reads it back into the list; true when the register accepted it.
    bool writeArticle(const device::Article& a, DeviceRun& run);
    // Reads what the register in use holds of the list's articles when that is not known (after
    // a restore, a replacement); false when it could not.
    bool learnHoldings(DeviceRun& run);
    // The list's row `code` marked read (OCI): the register confirmed it holds it.
    void markRead(int32_t code);
    // The list's row of a deleted article goes, when it is still marked for deletion.
    void removeFromList(int32_t code);
    // Deletes an article in the register, and in the list when the register did.
    bool deleteArticle(int32_t code, DeviceRun& run);
    Outcome writeArticles(bool all);
    void deleteRange(int from, int to, DeviceRun& run);

    Backups& backups_;
};

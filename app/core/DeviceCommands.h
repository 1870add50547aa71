// Connecting, and the device commands of the articles tab: each takes what it works on as
// arguments and returns its Outcome; a command that cannot start (another one runs, not
// connected, a value refused) returns an Outcome that did not run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CoreState.h"
#include "Outcome.h"

class Backups;
class DeviceRun;
namespace device {
struct Article;
}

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
    enum class LinkChange { None, Connected, NoAnswer, Disconnected };
    LinkChange ConnectOrDisconnect();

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
    Outcome WriteChangedArticles();
    Outcome WriteAllArticles();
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
    // Deletes an article in the register, and in the list when the register did.
    bool deleteArticle(int32_t code, DeviceRun& run);
    // Runs `step` on each article the selection finds, until the user's Stop or the register or
    // the database gives up; true when it went through them all.
    bool forEachSelected(const std::string& sql, DeviceRun& run, const std::function<void(const device::Article&)>& step);
    Outcome writeArticles(const std::string& writeSelection);
    void deleteRange(int from, int to, DeviceRun& run);

    Backups& backups_;
};

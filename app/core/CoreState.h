// What every part of the core shares: the data module, the device link, the faces' dialog, log
// and progress interfaces, the settings, the device models and whether a device command runs.
// AppCore is this state with its parts; a part reaches it through CorePart.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CodePage.h"
#include "Dialogs.h"
#include "FileLock.h"
#include "HostWindow.h"
#include "Progress.h"
#include "Outcome.h"
#include "SessionSetup.h"
#include "Settings.h"
#include "Value.h"

class Tdm_db;
class TF_Podesavanje;
namespace db {
class Table;
}
namespace device {
class DeviceModel;
class RecordSink;
struct ModelRow;
}  // namespace device

class RegisterStore;
class DeviceRun;

class ErrorCapture;

// The face's dialogs, each error dialog's text also kept by the captures open at the time: a
// command that showed one did not do all it was asked, whichever face runs it.
class CountedDialogs : public Dialogs {
public:
    explicit CountedDialogs(Dialogs& face) : face_(face) {}
    void ShowError(const std::string& text) override;
    void ShowMessage(const std::string& text) override { face_.ShowMessage(text); }
    std::optional<std::string> InputQuery(const std::string& title, const std::string& prompt,
                                          const std::string& initial) override {
        return face_.InputQuery(title, prompt, initial);
    }
    bool Confirm(const std::string& text) override { return face_.Confirm(text); }
    std::optional<std::string> SaveFileName(const std::string& filter) override { return face_.SaveFileName(filter); }
    std::optional<std::string> OpenFileName(const std::string& filter) override { return face_.OpenFileName(filter); }

private:
    friend class ErrorCapture;
    Dialogs& face_;
    std::vector<ErrorCapture*> captures_;
};

class CoreState {
public:
    CoreState(Tdm_db& dm, TF_Podesavanje& link, Dialogs& dialogs, THostWindow& host, Progress& progress,
              std::string directory);
    ~CoreState();
    CoreState(const CoreState&) = delete;
    CoreState& operator=(const CoreState&) = delete;

    // The face's choices (device type, port, speed, IBFK, IBSA, code page), kept current by it.
    Settings settings;
    // The code page names are shown and typed in: the last one applied (SetCodePage).
    CodePage codePage = CodePage::Latinica;
    void SetCodePage(CodePage cp);
    // The register the device commands talk to (1 when the database keeps none of its own).
    int registerNumber = 1;
    // The time of one exchange of the last device command (the fixed waits left out; 0: none
    // measured yet).
    double lastExchangeSeconds = 0;
    // The device command running (its journal entries are filed under it), "" when none.
    std::string RunningCommand() const;
    bool Connected = false;
    // While connected, the register is held: no other program (a window, the command line, the
    // agent) talks to it at the same time; connecting waits for the other to let it go, says
    // so, and gives up on Stop or after this many seconds (0: waits until then).
    int RegisterWaitSeconds = 0;
    db::ByteLock registerHold;
    // A long command stops after this many exchanges in a row found no answer.
    static constexpr int MaxFailuresInARow = 3;
    // The local tables hold at most this many operators and groups.
    static constexpr int MaxOperators = 25, MaxGroups = 8;
    // A server database's password given outside the settings (the window takes it from
    // TARVELA_DB_PASSWORD): used over the settings' one, never written to the settings file.
    std::string DbPasswordOverride;
    // The read limit that connecting sets for every exchange.
    int ConnectReadTimeout = 300;
    // Runs before the port is opened by connecting, with the connecting session's settings (a
    // simulated register points the port); registers side by side call it from their threads,
    // one at a time.
    std::function<void(Settings&)> BeforeConnect;
    // The fixed waits between requests, here and inside the request operations.
    void SetPause(std::function<void(int ms)> pause);
    // Where the models' reads go (null: the list, and what the register in use holds).
    void SetReadSink(device::RecordSink* sink);

    // A line in the status log.
    void Log(const std::string& line) { log(line); }
    // Whether the face was asked to stop (Stop, a signal).
    bool StopAsked() const { return progress_.StopAsked(); }
    // The dialogs the face answers (counted).
    Dialogs& Ask() { return dialogs_; }

    const std::string& Directory() const { return dir_; }
    // The local database file of the data folder, as an absolute path: the folder is always a
    // folder, even where its name has a colon ("x:y" is no server).
    std::string LocalDatabaseFile() const;
    // A session like this one (its database, settings, link and core choices): what a
    // register's own session is opened from.
    SessionSetup Setup() const;
    // The folder of the automatic backups, beside the database.
    std::string BackupFolder() const { return dir_ + "backup/"; }
    Tdm_db& Data() { return dm_; }
    TF_Podesavanje& Link() { return link_; }
    // The selected device model (settings.TipUredjajaIndex) and its registry row.
    const device::ModelRow& Row() const;
    device::DeviceModel& Model() { return model(modelIndex()); }
    device::DeviceModel& model(std::string_view key);
    // Logs `message` and gives false when not connected.
    bool RequireConnected(const char* message = "Kasa nije spojena");
    // The port connecting uses: the settings' port when it is not a COM number, else COM<n>.
    std::string PortName() const;

    // Runs a command; a failure of the database layer is shown in an error dialog. A change
    // refused because another program changed the row meanwhile drops the edit and reloads the
    // tables, so the row shows as it now is.
    template <class F>
    void guarded(F&& f);

protected:
    friend class CorePart;
    friend class ErrorCapture;
    friend class DeviceRun;

    int modelIndex() const;
    device::DeviceModel& model(int index);
    void log(const std::string& line) { host_.AddLog(line); }
    void pause(int ms) {
        pausedMs_ += ms;
        pause_(ms);
    }
    int64_t pausedMs_ = 0;  // every fixed wait so far
    // Posts t's edit; on failure an error dialog with `context` before the reason (the edit is
    // held, or dropped with the tables reloaded when another program changed the row). True
    // when stored.
    bool postOrReport(db::Table& t, const std::string& context);
    void reportRowChanged(const db::RowChanged& e, const std::string& context = {});
    // The open tables reloaded (around a device command, after a refused change); false after
    // an error dialog.
    bool reloadTables(bool dropEdits);
    static void postIfEditing(db::Table& t);
    // Says in the log that the register will cut `what` to `width` characters.
    void noteCut(const std::string& bytes, int width, const std::string& what);

    CountedDialogs counted_;
    Tdm_db& dm_;
    TF_Podesavanje& link_;
    Dialogs& dialogs_;
    THostWindow& host_;
    Progress& progress_;
    std::string dir_;

private:
    bool deviceBusy_ = false;  // a device command is running
    const DeviceRun* running_ = nullptr;
    std::function<void(int ms)> pause_;
    std::vector<std::unique_ptr<device::DeviceModel>> models_;  // one per registry row
    std::unique_ptr<RegisterStore> store_;  // where the models' reads go
};

// The base of the core's parts: the shared state under the names the parts' code uses.
class CorePart {
protected:
    explicit CorePart(CoreState& core)
        : core_(core),
          dm_(core.dm_),
          link_(core.link_),
          dialogs_(core.dialogs_),
          host_(core.host_),
          progress_(core.progress_) {}

    void log(const std::string& line) { core_.log(line); }
    void pause(int ms) { core_.pause(ms); }
    template <class F>
    void guarded(F&& f) {
        core_.guarded(std::forward<F>(f));
    }
    bool postOrReport(db::Table& t, const std::string& context) { return core_.postOrReport(t, context); }
    void reportRowChanged(const db::RowChanged& e, const std::string& context = {}) { core_.reportRowChanged(e, context); }
    bool reloadTables(bool dropEdits) { return core_.reloadTables(dropEdits); }
    void noteCut(const std::string& bytes, int width, const std::string& what) { core_.noteCut(bytes, width, what); }
    // Posts t's edit when it has one.
    static void postIfEditing(db::Table& t) { CoreState::postIfEditing(t); }
    const device::ModelRow& Row() const { return core_.Row(); }
    device::DeviceModel& Model() { return core_.Model(); }
    device::DeviceModel& model(int index) { return core_.model(index); }
    device::DeviceModel& model(std::string_view key) { return core_.model(key); }
    bool RequireConnected(const char* message = "Kasa nije spojena") { return core_.RequireConnected(message); }
    // Whether a device command runs on the core (one that runs several itself holds it).
    bool& deviceBusy() { return core_.deviceBusy_; }

    CoreState& core_;
    Tdm_db& dm_;
    TF_Podesavanje& link_;
    Dialogs& dialogs_;
    THostWindow& host_;
    Progress& progress_;
};

// The models' reads go to `sink` until this ends, however it ends; then to the one before.
class ReadSinkInUse {
public:
    ReadSinkInUse(CoreState& core, device::RecordSink* sink, device::RecordSink* before = nullptr)
        : core_(core), before_(before) {
        core_.SetReadSink(sink);
    }
    ~ReadSinkInUse() { core_.SetReadSink(before_); }
    ReadSinkInUse(const ReadSinkInUse&) = delete;
    ReadSinkInUse& operator=(const ReadSinkInUse&) = delete;

private:
    CoreState& core_;
    device::RecordSink* before_;
};

template <class F>
void CoreState::guarded(F&& f) {
    try {
        f();
    } catch (const db::RowChanged& e) {
        reportRowChanged(e);
    } catch (const std::exception& e) {
        dialogs_.ShowError(e.what());
    }
}

// The error dialogs' texts shown on `core` while it lives (a command's run, a dialog's store):
// what went wrong, for the face that asked.
class ErrorCapture {
public:
    explicit ErrorCapture(CoreState& core);
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    bool any() const { return !texts_.empty(); }
    const std::vector<std::string>& texts() const { return texts_; }

private:
    friend class CountedDialogs;
    CountedDialogs& dialogs_;
    std::vector<std::string> texts_;
};

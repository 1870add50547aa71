// The program without its faces: the device and local commands of every tab, the settings file,
// the workbook and the printed list, over the data module, the device link and a device model.
// The window and the command line run the very same commands through it; what a command needs
// from a person comes through the dialog interface, and its log lines and progress through the
// host and progress interfaces.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CodePage.h"
#include "Dialogs.h"
#include "HostWindow.h"
#include "Outcome.h"
#include "Progress.h"
#include "Settings.h"
#include "Value.h"

class Tdm_db;
class TF_Podesavanje;
class TrepLA;
namespace db {
class Table;
}
namespace device {
class DeviceModel;
struct ModelRow;
struct Article;
}  // namespace device

// The answer of the range dialog of a read: every code, or the typed bounds.
struct RangeAnswer {
    bool all = false;
    std::string from, to;
};

// The tables of the operators and groups tabs, which share their local commands.
enum class RowTable { Operators, Groups };

class AppCore {
public:
    AppCore(Tdm_db& dm, TF_Podesavanje& link, Dialogs& dialogs, THostWindow& host, Progress& progress,
            std::string directory);
    ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // The face's choices (device type, port, speed, IBFK, IBSA, code page), kept current by it.
    Settings settings;
    // The code page names are shown and typed in: the last one applied.
    CodePage codePage = CodePage::Latinica;
    bool Connected = false;
    // A long command stops after this many exchanges in a row found no answer.
    static constexpr int MaxFailuresInARow = 3;
    // The local tables hold at most this many operators and groups.
    static constexpr int MaxOperators = 25, MaxGroups = 8;
    // A server database's password given outside the settings (the window takes it from
    // TARVELA_DB_PASSWORD): used over the settings' one, never written to the settings file.
    std::string DbPasswordOverride;
    // The read limit that connecting sets for every exchange.
    int ConnectReadTimeout = 300;
    // Runs before the port is opened by connecting (a simulated register points the port).
    std::function<void()> BeforeConnect;
    // The fixed waits between requests, here and inside the request operations.
    void SetPause(std::function<void(int ms)> pause);

    const std::string& Directory() const { return dir_; }
    // The local database file of the data folder, as an absolute path: the folder is always a
    // folder, even where its name has a colon ("x:y" is no server).
    std::string LocalDatabaseFile() const;
    Tdm_db& Data() { return dm_; }
    TF_Podesavanje& Link() { return link_; }
    // The selected device model (settings.TipUredjajaIndex) and its registry row.
    const device::ModelRow& Row() const;
    device::DeviceModel& Model() { return model(modelIndex()); }

    // ---- start and end ---------------------------------------------------------------------
    // tarvela.ini over `s`; a file that is there but cannot be read is reported.
    void ReadSettingsFile(Settings& s);
    // Names the data folder in the log and opens the database; failures are reported.
    void OpenDatabase();
    // Commits what is pending and, when asked, writes the settings file.
    void Close(bool saveSettings);

    // ---- articles, local -------------------------------------------------------------------
    // The article dialog's steps: a new row offered the next free code (a code typed instead is
    // kept when it is a whole number no article has), or the current row opened for editing
    // (false: the table is empty); its rules; the row stored with its mark, or abandoned.
    void BeginNewArticle();
    bool BeginArticleEdit();
    bool ArticleRulesPass();
    void PostArticle(const std::string& stat);
    void CancelArticle();
    void ToggleArticleDeleted();
    void SortArticlesBy(const char* index);
    void FindArticleByCode(const std::string& text);
    void FindArticleByName(const std::string& bytes);
    void FindArticleByBarcode(const std::string& bytes);
    void EmptyArticles();
    // Asks first when rows marked for deletion would be deleted locally; false when not done.
    bool AcceptAllChanges();
    // Every bar code more than one article holds (leading zeros aside), with those articles.
    void ListDuplicateBarcodes();
    // Every article into tax rate `rate`, marked changed.
    void SetRateOfAllArticles(int rate);

    // ---- what the faces type, as the commands take it ------------------------------------------
    // Each shows the dialogs' own error for text that is no valid input, and gives nothing then.
    struct CodeRange {
        int from, to;
    };
    // The range dialog of a read: every code of the model, or the typed bounds.
    std::optional<CodeRange> ReadRangeFrom(const RangeAnswer& answer);
    // One bound of a delete range, as its prompt takes it.
    std::optional<int> DeleteBoundFrom(const std::string& text);
    struct PasswordChange {
        int number, oldPassword, newPassword;
    };
    std::optional<PasswordChange> PasswordChangeFrom(int number, const std::string& oldText, const std::string& newText);
    std::optional<int> RateFrom(const std::string& text);

    // ---- device commands (DeviceCommands.cpp, RegisterCommands.cpp) --------------------------
    // Each takes what it works on and returns what came of it; a command that cannot start
    // (another one runs, not connected, a value refused) returns an Outcome that did not run.
    // Connects, or disconnects when connected; what changed (None: nothing was tried, or the
    // port or the identification settings failed and an error dialog said so).
    enum class LinkChange { None, Connected, NoAnswer, Disconnected };
    LinkChange ConnectOrDisconnect();
    // Logs `message` and gives false when not connected.
    bool RequireConnected(const char* message = "Kasa nije spojena");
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
    Outcome ReadOperators();
    Outcome WriteOperators();
    Outcome SetOperatorPassword(const PasswordChange& change);
    Outcome ReadGroups();
    Outcome WriteGroups();
    Outcome ReadTaxRates();
    Outcome WriteTaxRates();
    Outcome ReadHeader();
    Outcome WriteHeader();
    // The advertising lines as the register's bytes into `lines` (left empty when the command
    // did not get as far as reading them).
    Outcome ReadAdLines(std::optional<std::array<std::string, 2>>& lines);
    Outcome WriteAdLines(const std::array<std::string, 2>& bytes, std::optional<std::array<std::string, 2>>& lines);

    // ---- finding a register ----------------------------------------------------------------
    struct FoundRegister {
        std::string port;
        int speedIndex;  // as settings.SpeedIndex: 0 9600, 1 57600
        int model;       // the registry position
        std::string ibo;
    };
    // The port connecting uses: the settings' port when it is not a COM number, else COM<n>.
    std::string PortName() const;
    // The ports a search tries: the COM names (as TARVELA_COM<n> points them), the serial
    // devices found, and the `network` addresses given; each device once.
    std::vector<std::string> PortsToSearch(const std::vector<std::string>& network) const;
    // Tries each port at 57600 and 9600 baud with each model's identification (the settings'
    // IBFK and IBSA) and reports every register that answered, in the log too. A port that
    // cannot be opened is skipped with its reason; a silent port costs one read limit per
    // speed and model.
    std::vector<FoundRegister> FindRegisters(const std::vector<std::string>& ports);

    // ---- local data as the command line gives it ---------------------------------------------
    // Each refuses a value its tab's dialog would refuse, in an error dialog, and stores
    // nothing then; a stored operator or group is marked as its tab marks it (NOV, PRO).
    void SetTaxRates(const std::array<std::string, 4>& rates);
    // The header's text columns in their order: shop, phone, company, address, statistics number.
    void SetHeader(const std::array<std::string, 5>& bytes);
    void SetOperator(const std::string& number, const std::string& name, const std::string& password);
    void SetGroup(const std::string& number, const std::string& name, const std::string& rate);
    // One article as the article dialog stores it (new: NOV, changed: PRO), under its rules.
    struct ArticleFields {
        std::string code, name, barcode, group, rate, price, quantity;  // name in the shop's bytes
    };
    void SetArticle(const ArticleFields& a);

    // ---- operators, groups, tax rates and header, local ------------------------------------
    // `edit` shows the row's dialog; true when the user accepted it.
    void AddRow(RowTable which, const std::function<bool()>& edit);
    void EditRow(RowTable which, const std::function<bool()>& edit);
    void ToggleRowDeleted(RowTable which);
    void EmptyRows(RowTable which);
    // A tab's table opened when it is shown (on a server database reloaded when it is open
    // already, so that other programs' changes show); its edit kept or dropped.
    void OpenTable(db::Table& t);
    // Every open table reloaded (the refresh key); an edit not stored is dropped.
    void RefreshTables();
    void SaveEdit(db::Table& t);
    void CancelEdit(db::Table& t);

    // ---- backups ---------------------------------------------------------------------------
    // The folder of the automatic backups, beside the database; the last ten are kept.
    std::string BackupFolder() const { return dir_ + "backup/"; }
    static constexpr int BackupsKept = 10;
    // A backup of the database into `file` (empty: a new file in the backup folder); the log
    // names it. False, after an error dialog, when none could be made. The database itself is
    // refused as `file`; an existing file is replaced only when the user says so.
    bool MakeBackup(const std::string& file = {});
    // The first start of a day makes a backup (none yet with today's date); a failure is a log
    // line, as the command that opened the database did not ask for it.
    void DailyBackup();
    // Replaces the database with the backup in `file`: refused while another program uses the
    // database; the database as it was is backed up first (one that cannot be opened is moved
    // aside as tarvela.gdb.damaged-<time>, after a question); the restored file replaces it
    // only when the engine finished it and it passed every check; a failed restore leaves it
    // as it was. True when the database was replaced; the log says each table's rows.
    bool RestoreBackup(const std::string& file);
    // tarvela-YYYYMMDD-HHMMSS[-N].fbk: the names of automatic backups, the only files rotation
    // removes.
    static bool IsAutomaticBackupName(const std::string& name);

    // ---- workbook and printed list ---------------------------------------------------------
    void ExportArticles();
    void ImportArticles();
    // The printed list, its header open and its code page set.
    TrepLA& ArticleList();

    // Runs a command; a failure of the database layer is shown in an error dialog. A change
    // refused because another program changed the row meanwhile drops the edit and reloads the
    // tables, so the row shows as it now is.
    template <class F>
    void guarded(F&& f);

private:
    class DeviceRun;
    // Runs `body(run)` as one device command: refused while another runs, database failures
    // in an error dialog.
    template <class F>
    Outcome deviceCommand(F&& body);
    // Reads slots 1..count, one request each, with progress and Stop.
    Outcome readSlots(int count, int pauseMs, const std::function<void(int32_t)>& read);
    int modelIndex() const;
    device::DeviceModel& model(int index);
    device::DeviceModel& model(std::string_view key);
    void log(const std::string& line) { host_.AddLog(line); }
    void pause(int ms) { pause_(ms); }
    static void postIfEditing(db::Table& t);
    // Posts t's edit; on failure an error dialog with `context` before the reason (the edit is
    // held, or dropped with the tables reloaded when another program changed the row). True
    // when stored.
    bool postOrReport(db::Table& t, const std::string& context);
    void reportRowChanged(const db::RowChanged& e, const std::string& context = {});
    // The open tables reloaded (around a device command, after a refused change); false after
    // an error dialog.
    bool reloadTables(bool dropEdits);
    // Says in the log that the register will cut `what` to `width` characters.
    void noteCut(const std::string& bytes, int width, const std::string& what);
    // Writes an article and reads it back into the list; true when the register accepted it.
    bool writeArticle(const device::Article& a, DeviceRun& run);
    // Deletes an article in the register, and in the list when the register did.
    bool deleteArticle(int32_t code, DeviceRun& run);
    // Runs `step` on each article the selection finds, until the user's Stop or the register or
    // the database gives up; true when it went through them all.
    bool forEachSelected(const std::string& sql, DeviceRun& run, const std::function<void(const device::Article&)>& step);
    Outcome writeArticles(const std::string& writeSelection);
    void deleteRange(int from, int to, DeviceRun& run);
    // Each line read counts in `run`'s Outcome when given.
    std::array<std::string, 2> readAdLines(DeviceRun* run);
    db::Table& table(RowTable which);
    bool articleCodeTaken(double code);
    int32_t offeredCode_ = 0;  // the code a new article was offered
    // A backup into `target` through a temporary file beside it; rotation of the automatic
    // ones never removes `keep`. False with the reason in `error`.
    bool backupInto(const std::string& target, const std::string& keep, std::string& error);
    std::string newAutomaticBackupName(std::string& error);
    // Stores `fields` in row `number` of an operators or groups table: an existing row is
    // changed (PRO), a missing one added (NOV).
    void setRow(RowTable which, int number, const std::vector<std::pair<const char*, db::Value>>& fields);

    Tdm_db& dm_;
    TF_Podesavanje& link_;
    Dialogs& dialogs_;
    THostWindow& host_;
    Progress& progress_;
    std::string dir_;
    bool deviceBusy_ = false;  // a device command is running
    std::function<void(int ms)> pause_;
    std::vector<std::unique_ptr<device::DeviceModel>> models_;  // one per registry row
    std::unique_ptr<TrepLA> list_;
};

template <class F>
void AppCore::guarded(F&& f) {
    try {
        f();
    } catch (const db::RowChanged& e) {
        reportRowChanged(e);
    } catch (const std::exception& e) {
        dialogs_.ShowError(e.what());
    }
}

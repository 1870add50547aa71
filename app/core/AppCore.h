// The program without its faces: the shared state (settings, the data module, the device link,
// the device models) with its parts, one per kind of work: connecting and the articles' device
// commands, the other tables' device commands, finding a register, backups, the local article
// list, the local operators, groups, rates and header, and the workbook and printed list. The
// window and the command line run the very same commands through it; what a command needs from
// a person comes through the dialog interface, and its log lines and progress through the host
// and progress interfaces.
#pragma once

#include <string>

#include "ArticleWorkbook.h"
#include "Backups.h"
#include "Compare.h"
#include "Commands.h"
#include "CoreState.h"
#include "DeviceCommands.h"
#include "LocalArticles.h"
#include "LocalRows.h"
#include "PriceEvents.h"
#include "RegisterCommands.h"
#include "RegisterSearch.h"
#include "Registers.h"
#include "SendChecks.h"

struct RegisterResult;

class AppCore : public CoreState {
public:
    AppCore(Tdm_db& dm, TF_Podesavanje& link, Dialogs& dialogs, THostWindow& host, Progress& progress,
            std::string directory);

    DeviceCommands& Devices() { return devices_; }
    RegisterCommands& Register() { return register_; }
    RegisterSearch& Search() { return search_; }
    Backups& Backup() { return backups_; }
    LocalArticles& Articles() { return articles_; }
    LocalRows& Rows() { return rows_; }
    ArticleWorkbook& Workbook() { return workbook_; }
    Registers& RegisterList() { return registers_; }
    SendChecks& Checks() { return checks_; }
    Comparisons& Compare() { return compare_; }
    PriceEvents& Prices() { return prices_; }

    // Runs `command` on every register of the shop side by side, each register in a session of
    // its own (connected before, disconnected after); `finished` as each is through. A register
    // that cannot be reached is said so and holds up none of the others; the user's Stop ends
    // them all. `sideBySide` false: one after another. Returns the worst status.
    int OnEveryRegister(const std::function<CommandResult(AppCore&)>& command,
                        const std::function<void(const RegisterResult&)>& finished = {}, bool sideBySide = true);

    // ---- start and end ---------------------------------------------------------------------
    // tarvela.ini over `s`; a file that is there but cannot be read is reported.
    void ReadSettingsFile(Settings& s);
    // The settings as the file gave them (before a face's options changed them).
    const Settings& FileSettings() const { return fileSettings_; }
    // Names the data folder in the log and opens the database; failures are reported.
    void OpenDatabase();
    // Commits what is pending and, when asked, writes the settings file.
    void Close(bool saveSettings);

    // ---- tables ----------------------------------------------------------------------------
    // A tab's table opened when it is shown (reloaded when it is open already, so that other
    // programs' changes show); its edit kept or dropped.
    void OpenTable(db::Table& t);
    // Every open table reloaded (the refresh key); an edit not stored is dropped.
    void RefreshTables();
    void SaveEdit(db::Table& t);
    void CancelEdit(db::Table& t);

private:
    Settings fileSettings_;
    Backups backups_;
    DeviceCommands devices_;
    RegisterCommands register_;
    RegisterSearch search_;
    LocalArticles articles_;
    LocalRows rows_;
    ArticleWorkbook workbook_;
    Registers registers_;
    SendChecks checks_;
    Comparisons compare_;
    PriceEvents prices_;
};

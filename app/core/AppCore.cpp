// The core's own work: the settings file, opening and closing the database, and the tables the
// tabs show; the rest is its parts'.
#include "AppCore.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>

#include "DM_db_source.h"
#include "FileIO.h"
#include "RegisterSessions.h"
#include "U_Podesavanje.h"

namespace {
constexpr const char* IniName = "tarvela.ini";
}

AppCore::AppCore(Tdm_db& dm, TF_Podesavanje& link, Dialogs& dialogs, THostWindow& host, Progress& progress,
                 std::string directory)
    : CoreState(dm, link, dialogs, host, progress, std::move(directory)),
      backups_(*this),
      devices_(*this, backups_),
      register_(*this),
      search_(*this),
      articles_(*this, backups_),
      rows_(*this, backups_),
      workbook_(*this, backups_),
      registers_(*this),
      checks_(*this, devices_, register_, registers_),
      compare_(*this, backups_),
      prices_(*this) {
    // At most a screenful of findings before a write; "Provjera prije slanja" shows them all.
    devices_.BeforeWrite = [this] { checks_.ReportChecks(20, false, true); };
}

int AppCore::OnEveryRegister(const std::function<CommandResult(AppCore&)>& command,
                             const std::function<void(const RegisterResult&)>& finished, bool sideBySide) {
    return RunSideBySide(*this, registers_.List(), command, finished, sideBySide);
}

// ---- start and end -----------------------------------------------------------------------------

void AppCore::ReadSettingsFile(Settings& s) {
    const std::string ini = dir_ + IniName;
    std::string content;
    int err = 0;
    if (readWholeFile(ini, content, err)) {
        applyIni(content, s);
    } else if (err != ENOENT) {
        // A settings file that is there but cannot be read: say so, go on with the defaults.
        dialogs_.ShowError("Greska citanja datoteke " + ini + "\r" + std::strerror(err));
    }
    fileSettings_ = s;
}

void AppCore::OpenDatabase() {
    log("Folder podataka: " + dir_);
    try {
        dm_.DatabaseName = settings.Database.empty() ? LocalDatabaseFile() : settings.Database;
        dm_.UserName = settings.DbUser;
        dm_.Password = DbPasswordOverride.empty() ? settings.DbPassword : DbPasswordOverride;
        if (dm_.OnServer()) log("Baza podataka na serveru: " + dm_.DatabaseName);
        std::error_code ec;
        const bool existed = dm_.OnServer() || std::filesystem::exists(dm_.DatabaseName, ec);
        dm_.Open();
        dm_.froba.open();
        log("Lokalna baza podataka otvorena..");
        registers_.TrimJournal();
        if (existed) backups_.DailyBackup();  // a database made just now holds nothing to keep yet
    } catch (const std::exception& ex) {
        dialogs_.ShowError(std::string("Greska otvaranja baze podataka!\r") + ex.what());
    }
    try {
        dm_.froba.setIndexName("frobasifra");
    } catch (const std::exception& ex) {
        dialogs_.ShowError(std::string("Greska postavljanja indeksa slaganja sifri robe!\r") + ex.what());
    }
}

void AppCore::Close(bool saveSettings) {
    guarded([&] { dm_.CommitIfActive(); });
    const std::string ini = dir_ + IniName;
    int err = 0;
    if (saveSettings && !writeWholeFile(ini, formatIni(settings), err))
        dialogs_.ShowError("Greska upisa datoteke " + ini + "\r" + std::strerror(err));
}


// ---- tables ------------------------------------------------------------------------------------

void AppCore::OpenTable(db::Table& t) {
    guarded([&] {
        if (!t.active()) t.open();
        // Another program (the agent, the command line, another PC) may have changed the rows
        // behind the table's back; a row being edited is left alone.
        else if (t.state() == db::DatasetState::Browse) t.refresh();
    });
}

void AppCore::RefreshTables() {
    // Asked for, so it is the next table operation: an edit not stored (one whose store failed
    // and was reported) ends, as any other operation ends it.
    guarded([&] { dm_.RefreshOpenTables(true); });
}

void AppCore::SaveEdit(db::Table& t) {
    guarded([&] { postIfEditing(t); });
}

void AppCore::CancelEdit(db::Table& t) {
    guarded([&] {
        if (t.state() == db::DatasetState::Edit || t.state() == db::DatasetState::Insert) t.cancel();
    });
}

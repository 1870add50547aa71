// Backups of the database through the engine's services, and restoring one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CoreState.h"

class Backups : CorePart {
public:
    explicit Backups(CoreState& core) : CorePart(core) {}

    // Why an automatic backup was made. Each reason keeps its own last ones, so that a burst of
    // one kind (taking from a register, say) never rotates away another (the morning's).
    enum class Reason {
        BeforeChange,   // before a command deletes or replaces many rows
        Daily,          // the day's first start
        BeforeRestore,  // the database as it was before a restore
        BeforeTaking,   // before records are taken from a register into the list
        Manual,         // asked for by the user
    };
    // The automatic backups kept of each reason; the day's first ones for a month.
    static constexpr int Kept = 10;
    static constexpr int KeptDaily = 30;
    // A backup of the database into `file` (empty: a new file in the backup folder, for
    // `reason`); the log names it. False, after an error dialog, when none could be made. The
    // database itself is refused as `file`; an existing file is replaced only when the user
    // says so.
    bool MakeBackup(const std::string& file = {}, Reason reason = Reason::BeforeChange);
    // The first start of a day makes a backup (none yet with today's date); a failure is a log
    // line, as the command that opened the database did not ask for it.
    void DailyBackup();
    // Replaces the database with the backup in `file`: refused while another program uses the
    // database; the database as it was is backed up first (one that cannot be opened is moved
    // aside as tarvela.gdb.damaged-<time>, after a question); the restored file replaces it
    // only when the engine finished it and it passed every check; a failed restore leaves it
    // as it was. True when the database was replaced; the log says each table's rows.
    bool RestoreBackup(const std::string& file);
    // tarvela-YYYYMMDD-HHMMSS[-N][-REASON].fbk: the names of automatic backups, the only files
    // rotation removes (REASON: dnevna, prije-vracanja, prije-uzimanja, rucna; none before a change).
    static bool IsAutomaticBackupName(const std::string& name);

    // One backup of the backup folder, for a person to choose from.
    struct File {
        std::string path;
        std::string time;    // YYYY-MM-DD HH:MM:SS, from its name
        int64_t size = 0;    // bytes
        std::string reason;  // in the shop's words: dnevna, prije vracanja, prije uzimanja, rucna, prije izmjene
    };
    // The program's backups in the backup folder, newest first.
    std::vector<File> List();

private:
    // A backup into `target` through a temporary file beside it; rotation of the automatic
    // ones never removes `keep`. False with the reason in `error`.
    bool backupInto(const std::string& target, const std::string& keep, std::string& error);
    std::string newAutomaticBackupName(std::string& error, Reason reason);
};

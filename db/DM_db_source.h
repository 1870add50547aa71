// The data module: the one connection to tarvela.gdb, its transaction, the table objects and
// the two free statement objects, for the whole run.
#pragma once

#include <functional>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Dataset.h"
#include "FileLock.h"
#include "Firebird.h"

class Tdm_db {
public:
    Tdm_db();
    ~Tdm_db();  // commits what is pending and detaches
    Tdm_db(const Tdm_db&) = delete;
    Tdm_db& operator=(const Tdm_db&) = delete;

    static constexpr const char* FileName = "tarvela.gdb";

    // Path of the database file, or a server's database ("host:/path", "host/port:alias"); the
    // front end sets it before Open(). A server's database is opened as UserName.
    std::string DatabaseName;
    std::string UserName, Password;
    // Who writes through this attachment, as the journal names it ("prozor", "komandna linija",
    // "agent", "zadatak N"), and the HTTP job it runs for (0: none).
    std::string Actor;
    int64_t Job = 0;
    bool OnServer() const { return db::isServerDatabase(DatabaseName); }

    // Opens DatabaseName, building a new file with every table, index and seed row when there
    // is none, adding what a database of an earlier version lacks. Throws db::DbError with the engine's message. A local database is opened under
    // a shared hold of its lock file, which a restore takes exclusively.
    void Open();
    // The lock file beside a local database.
    std::string LockFileName() const { return DatabaseName + ".lock"; }
    // Holds the lock file exclusively (while a restore replaces the database): false, with the
    // reason in `error`, when another program uses the database.
    bool HoldExclusively(std::string& error);
    // Back to the shared hold of a program that uses the database.
    void HoldShared();
    bool Connected() const { return SQL.attached(); }
    // A backup of the open local database into `file` (what is pending is committed first),
    // and a restore of such a file into a new database file. Throw db::DbError.
    void Backup(const std::string& file);
    // The restore returns the rows the engine reports restored per table.
    static std::map<std::string, int64_t> Restore(const std::string& file, const std::string& database);
    // Checks a restored file before it may replace the database: it opens (its own database
    // triggers not run), has exactly our tables, columns and indexes, no triggers, is not
    // read-only, holds in each table the rows the restore `reported`, and passes the engine's
    // full validation. `settle` then makes the program's own changes to the restored data (before
    // the validation). Returns each table's row count. Throws db::DbError saying what is wrong.
    static std::vector<std::pair<std::string, int64_t>> CheckRestored(
        const std::string& database, const std::map<std::string, int64_t>& reported,
        const std::function<void(db::Connection&)>& settle = {});
    // Commits the transaction if one is active (at close of the main window).
    void CommitIfActive();
    // Reloads every open table, each staying on its row, so that what other programs on a
    // shared database committed shows. A table being edited keeps its edit unless dropEdits.
    // Throws db::DbError.
    void RefreshOpenTables(bool dropEdits = false);

    // Never throw: false (or -1 for max) on failure, with the message in greska.
    bool sqlopen(const std::string& statement, const std::vector<db::Value>& params = {});
    bool sqlexec(const std::string& statement, const std::vector<db::Value>& params = {});
    // The rows the last sqlexec changed.
    unsigned rowsChanged = 0;
    int32_t max(const std::string& table, const std::string& field, const std::string& condition);

    db::Connection SQL;
    db::Table froba;
    db::Table f_por_stope;
    db::Query up;
    db::Table f_objekat;
    db::Table f_operateri;
    db::Table f_grupe_roba;
    db::Query q;
    db::Table Stope;
    db::Table porstope;

    std::string greska;

private:
    void attachOrCreate();
    void shareEngineLocks();
    db::FileLock lock_;
};

// "Quoted" in a statement: enclosed in single quotes, any single quote inside doubled.


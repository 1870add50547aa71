#include "DM_db_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {
// The local file's: nobody is ever asked for them.
constexpr const char* LocalUser = "ravlen";
constexpr const char* LocalPassword = "tarkovel";

bool fileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

Tdm_db::Tdm_db()
    : froba(SQL, db::schema::F_ROBA),
      f_por_stope(SQL, db::schema::F_POR_STOPE),
      up(SQL),
      f_objekat(SQL, db::schema::F_OBJEKAT),
      f_operateri(SQL, db::schema::F_OPERATERI),
      f_grupe_roba(SQL, db::schema::F_GRUPE_ROBA),
      q(SQL),
      Stope(SQL, db::schema::STOPE),
      porstope(SQL, db::schema::PORESKESTOPE) {
    froba.addLookup("StopaIme", db::col::Rate, Stope, "ID", "NAZIV");
    // Listed by number, whichever register a row was read from.
    f_operateri.orderBy({db::col::OperatorNumber});
    f_grupe_roba.orderBy({db::col::GroupNumber});
}

Tdm_db::~Tdm_db() {
    try {
        CommitIfActive();
    } catch (const db::DbError&) {
        // Every change was committed when it was made; a failing final commit loses nothing.
    }
}

void Tdm_db::Open() {
    attachOrCreate();
    db::upgradeSchema(SQL);
}

void Tdm_db::attachOrCreate() {
    const bool server = db::isServerDatabase(DatabaseName);
    const std::string user = server ? UserName : LocalUser, password = server ? Password : LocalPassword;
    if (server) {
        try {
            SQL.attach(DatabaseName, user, password);
            return;
        } catch (const db::DbError& e) {
            // A database the server cannot find is made, as a missing local file is; any other
            // failure (no server, a wrong password) is the attach's.
            if (!e.ioError) throw;
            try {
                SQL.create(DatabaseName, user, password);
            } catch (const db::DbError&) {
                throw e;
            }
        }
    } else {
        // The engine takes whatever comes before a ':' for a server's name, in a path too.
        if (DatabaseName.find(':') != std::string::npos)
            throw db::DbError("Folder podataka ne moze imati ':' u imenu (" + DatabaseName +
                              "); baza na serveru se zadaje sa DATABASE= ili --database");
        std::string error;
        if (!lock_.held() || lock_.path() != LockFileName()) {
            if (!lock_.take(LockFileName(), db::FileLock::Mode::Shared, error) && fileExists(LockFileName()))
                throw db::DbError("Baza se upravo vraca iz rezervne kopije u drugom programu (" + error + ")");
            if (lock_.held()) shareEngineLocks();
        }
        if (fileExists(DatabaseName)) {
            try {
                SQL.attach(DatabaseName, user, password);
            } catch (const db::DbError& e) {
                // The engine's words for a local file another program has open.
                if (std::string(e.what()).find("already opened with engine instance") == std::string::npos) throw;
                throw db::DbError("Baza je otvorena u drugom programu (prozor Tarvele?): zatvorite ga pa pokusajte ponovo");
            }
            return;
        }
        SQL.create(DatabaseName, user, password);
        // The shop's data is the user's alone, whatever the umask.
        ::chmod(DatabaseName.c_str(), 0600);
    }
    try {
        db::createSchema(SQL);
    } catch (...) {
        // Never leave a half-built file behind: the next start would take it as complete.
        SQL.drop();
        throw;
    }
}

void Tdm_db::Backup(const std::string& file) {
    CommitIfActive();
    db::backupDatabase(DatabaseName, file, LocalUser, LocalPassword);
}

std::map<std::string, int64_t> Tdm_db::Restore(const std::string& file, const std::string& database) {
    return db::restoreDatabase(file, database, LocalUser, LocalPassword);
}

// The window, the command line and the agent may use the database at once, each with the engine
// in its own process; their engines see each other only through one lock folder. The first
// program on the database writes its folder into the lock file; one with another folder (another
// user's, another environment's) is refused, as two engines that cannot see each other's locks
// would damage the file.
void Tdm_db::shareEngineLocks() {
    const std::string mine = db::engineLockFolder();
    std::string error;
    if (lock_.take(LockFileName(), db::FileLock::Mode::Exclusive, error)) {
        lock_.setText(mine);
        if (!lock_.take(LockFileName(), db::FileLock::Mode::Shared, error))
            throw db::DbError("Baza se upravo vraca iz rezervne kopije u drugom programu (" + error + ")");
    }
    // Read again after the change back to shared: another first program may have written
    // between.
    const std::string theirs = lock_.text();
    if (theirs.empty() || theirs == mine) return;
    lock_.release();
    throw db::DbError("Baza je otvorena u drugom programu koji drzi brave baze u " + theirs + " (ovaj u " + mine +
                      "): zajedno bi ostetili bazu; zatvorite ga ili ga pokrenite kao isti korisnik pa pokusajte ponovo");
}

bool Tdm_db::HoldExclusively(std::string& error) {
    return lock_.take(LockFileName(), db::FileLock::Mode::Exclusive, error);
}

void Tdm_db::HoldShared() {
    std::string error;
    if (lock_.held()) lock_.take(lock_.path(), db::FileLock::Mode::Shared, error);
}

std::vector<std::pair<std::string, int64_t>> Tdm_db::CheckRestored(const std::string& database,
                                                                   const std::map<std::string, int64_t>& reported,
                                                                   const std::function<void(db::Connection&)>& settle) {
    std::vector<std::pair<std::string, int64_t>> counts;
    {
        db::Connection c;
        c.attach(database, LocalUser, LocalPassword, true);
        const std::string diff = db::schemaDifference(c);
        if (!diff.empty()) throw db::DbError("Rezervna kopija nije baza ovog programa: " + diff);
        for (const db::TableDef* t : db::schema::all()) {
            if (t->addedLater && !reported.count(t->name) &&
                c.select("select 1 from rdb$relations where rdb$relation_name = ?", {t->name}).rows.empty())
                continue;  // a backup of an earlier version: opening the database adds the table
            const int64_t rows = c.select("select count(*) from " + t->name).rows.at(0).at(0).asInt();
            const auto it = reported.find(t->name);
            const int64_t restored = it == reported.end() ? 0 : it->second;
            // A damaged backup can make the engine lose rows, or take other bytes for rows,
            // without an error: the table must hold exactly what the restore counted.
            if (rows != restored)
                throw db::DbError("Rezervna kopija je ostecena: tabela " + t->name + " ima " + std::to_string(rows) +
                                  " redova, a vraceno je " + std::to_string(restored));
            counts.emplace_back(t->name, rows);
        }
        c.commit();
        if (settle) settle(c);
    }
    db::validateDatabase(database, LocalUser, LocalPassword);
    return counts;
}

void Tdm_db::CommitIfActive() {
    if (SQL.inTransaction()) SQL.commit();
}

void Tdm_db::RefreshOpenTables(bool dropEdits) {
    // Lookup sources first: the tables that show their names read them.
    for (db::Table* t : {&Stope, &porstope, &f_por_stope, &f_objekat, &f_operateri, &f_grupe_roba, &froba}) {
        if (!t->active()) continue;
        const bool editing = t->state() == db::DatasetState::Edit || t->state() == db::DatasetState::Insert;
        if (!editing || dropEdits) t->refresh();
    }
}

bool Tdm_db::sqlopen(const std::string& statement, const std::vector<db::Value>& params) {
    try {
        up.open(statement, params);
        return true;
    } catch (const std::exception& e) {
        greska = e.what();
        return false;
    }
}

bool Tdm_db::sqlexec(const std::string& statement, const std::vector<db::Value>& params) {
    greska.clear();
    rowsChanged = 0;
    try {
        // Each change is made durable at once; a crash must not take the session's edits.
        // A statement that changed no row has nothing to make durable (and a read of an empty
        // device slot runs one such delete per code).
        rowsChanged = up.execSQL(statement, params);
        if (rowsChanged > 0) SQL.commitRetaining();
        return true;
    } catch (const std::exception& e) {
        greska = e.what();
        return false;
    }
}

int32_t Tdm_db::max(const std::string& table, const std::string& field,
                    const std::string& condition) {
    std::string sql = "select max(" + field + ") as mx from " + table;
    if (!condition.empty()) sql += "\n where " + condition;
    try {
        q.open(sql);
        return static_cast<int32_t>(q.fieldByName("mx").asInt());
    } catch (const std::exception&) {
        return -1;
    }
}


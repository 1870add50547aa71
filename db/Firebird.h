// The connection to one local database file through the embedded Firebird engine, with the
// one transaction that every table and statement of the data module shares.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Value.h"

namespace db {

using Row = std::vector<Value>;

struct ResultSet {
    std::vector<std::string> columns;  // as the database names them (unquoted aliases upper-case)
    std::vector<Row> rows;
};

class Connection {
public:
    Connection();
    ~Connection();  // commits an active transaction, then detaches
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Attaches to an existing file. Throws DbError with the engine's message. A file not yet
    // trusted (a restored backup being checked) is attached without running its own database
    // triggers.
    void attach(const std::string& path, const std::string& user, const std::string& password,
                bool noDatabaseTriggers = false);
    // Creates a new file (SQL dialect 3, default character set NONE) and attaches to it.
    void create(const std::string& path, const std::string& user, const std::string& password);
    // Removes the attached database file (used when building a new one fails half-way).
    void drop() noexcept;
    void detach() noexcept;
    bool attached() const;

    // The transaction starts with the first statement and lives until commit().
    bool inTransaction() const;
    void commitRetaining();  // postponed while a CommitBatch or a CommitBehind is open
    void commit();
    // Undoes everything of the transaction (a change of many rows that must be all or nothing).
    void rollback() noexcept;
    // The commit a CommitBehind postponed, made now; nothing when none waits. On failure the
    // change is rolled back (the caller reloads what shows it) and DbError is thrown.
    void commitWaiting();
    // Whether a waiting commit failed since the last call (here or inside a later change, which
    // commits the waiting one first): that change is not in the database.
    bool takeWaitingCommitFailure();

    // Runs a query and fetches its whole result. Throws DbError.
    ResultSet select(const std::string& sql, const std::vector<Value>& params = {});
    // Runs a statement that returns no rows; returns the number of rows it changed.
    unsigned execute(const std::string& sql, const std::vector<Value>& params = {});
    // A statement that belongs to the change whose commit waits (a record of that change kept
    // beside it): it shares that commit. Without a waiting change it is a change of its own,
    // committed as commitRetaining() commits.
    unsigned executeWithChange(const std::string& sql, const std::vector<Value>& params = {});

private:
    unsigned run(const std::string& sql, const std::vector<Value>& params);
    friend class CommitBatch;
    friend class CommitBehind;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The folder where this program's engine keeps its lock files (its real path). Programs that
// open one database file must all use the same one, or each takes the file for its own.
std::string engineLockFolder();

// Whether `name` is a database on a Firebird server ("host:/path", "host/port:/path",
// "host/port:alias") rather than a local file.
bool isServerDatabase(const std::string& name);

// Backup and restore through the engine's services, in the format gbak restores. Both run in
// the program's own engine, never a server's, and return only once the engine's work has
// finished. The restore creates `database`, which must not exist. Throws DbError with the
// engine's message when it reported an error, and (restore) when it did not reach its end: a
// damaged backup restores partly without an error status.
void backupDatabase(const std::string& database, const std::string& file, const std::string& user,
                    const std::string& password);
// The restore returns the rows it reports restored per table (a table without rows is not
// reported).
std::map<std::string, int64_t> restoreDatabase(const std::string& file, const std::string& database,
                                               const std::string& user, const std::string& password);
// The engine's full validation of a file no other attachment has open; throws DbError with
// what it found.
void validateDatabase(const std::string& database, const std::string& user, const std::string& password);

// Within a long bulk command (a spreadsheet import of thousands of rows) the commit after each
// change is gathered into one commit every `every` changes and one at the end: a crash loses
// at most the last batch of that command, whose source still holds it.
class CommitBatch {
public:
    explicit CommitBatch(Connection& c, int every = 500);
    ~CommitBatch();
    CommitBatch(const CommitBatch&) = delete;
    CommitBatch& operator=(const CommitBatch&) = delete;

private:
    Connection& c_;
};

}  // namespace db

namespace db {

// Within a device command each change still gets a commit of its own, but the commit may wait
// until the command is waiting for the register's next answer (commitWaiting(), called then):
// the disk's flush runs while the line carries the next exchange instead of before it. A change
// made while one waits commits the waiting one first, so no commit ever covers two changes;
// closing commits what still waits.
class CommitBehind {
public:
    explicit CommitBehind(Connection& c);
    // Commits what waits; a failure is lost here: call finish() to hear of it.
    ~CommitBehind();
    CommitBehind(const CommitBehind&) = delete;
    CommitBehind& operator=(const CommitBehind&) = delete;
    // Commits what waits and ends the postponing; throws DbError as commitWaiting() does.
    void finish();

private:
    Connection& c_;
    bool open_ = true;
};

}  // namespace db

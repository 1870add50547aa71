#include "Firebird.h"

#include <firebird/Interface.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace db {

using namespace Firebird;

namespace {

void shutdownEngine();

// A folder that exists (made if missing, mode 0700) and that only this user can write: a
// folder someone else made in a shared place (/tmp) must never take our lock files.
bool ownPrivateFolder(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 0022) == 0 && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::string fromEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Our own folders, in the order of preference: the session's runtime folder, the cache, a
// private folder in /tmp.
std::vector<std::string> privateFolders(const std::string& name) {
    std::string runtime = fromEnv("XDG_RUNTIME_DIR"), cache = fromEnv("XDG_CACHE_HOME"), home = fromEnv("HOME");
    return {
        runtime.empty() ? "" : runtime + "/tarvela/" + name,
        cache.empty() ? "" : cache + "/tarvela/" + name,
        home.empty() ? "" : home + "/.cache/tarvela/" + name,
        "/tmp/tarvela-" + name + "-" + std::to_string(::geteuid()),
    };
}

// The embedded engine keeps its lock files in /tmp/firebird unless told otherwise. That folder
// belongs to whoever ran a Firebird program first (mode 0770), which locks every other user
// out of their own database. Each user gets a lock folder of their own instead; programs that
// share a database must share it too, which the lock file beside the database sees to
// (Tdm_db).
void useOwnLockFolder() {
    if (!fromEnv("FIREBIRD_LOCK").empty()) return;
    for (const auto& c : privateFolders("firebird"))
        if (ownPrivateFolder(c)) {
            ::setenv("FIREBIRD_LOCK", c.c_str(), 1);
            return;
        }
}

// The installed engine's configuration opens a database file for one process alone, so the
// window, the command line and the agent could not work on the shop's database at once. The
// engine reads its configuration from the folder FIREBIRD names: a private folder that holds a
// configuration of our own (the shared mode, the usual page cache) and links to everything
// else of the installed engine. A FIREBIRD set by the user is kept; when the folder cannot be
// made, the engine keeps its own configuration (one program at a time, as before).
void useSharedEngineConfiguration() {
    if (!fromEnv("FIREBIRD").empty()) return;
    const std::string system = TARVELA_FIREBIRD_ROOT;
    DIR* entries = ::opendir(system.c_str());
    if (!entries) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(entries))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
            std::strcmp(e->d_name, "firebird.conf") != 0)
            names.emplace_back(e->d_name);
    ::closedir(entries);
    for (const auto& root : privateFolders("engine")) {
        if (!ownPrivateFolder(root)) continue;
        bool ok = true;
        for (const auto& n : names) {
            const std::string link = root + "/" + n, target = system + "/" + n;
            char got[4096];
            const ssize_t len = ::readlink(link.c_str(), got, sizeof got - 1);
            if (len >= 0 && std::string(got, static_cast<size_t>(len)) == target) continue;
            ::unlink(link.c_str());
            ok = ok && ::symlink(target.c_str(), link.c_str()) == 0;
        }
        // Written whole and renamed, so that a program starting at the same moment reads one
        // configuration or the other, never half of one.
        const std::string conf = root + "/firebird.conf", part = conf + "." + std::to_string(::getpid());
        const char text[] = "# Written by Tarvela: its programs share the shop's database.\n"
                            "ServerMode = SuperClassic\n"
                            "DefaultDbCachePages = 2048\n";
        if (FILE* f = std::fopen(part.c_str(), "w")) {
            ok = ok && std::fwrite(text, 1, sizeof text - 1, f) == sizeof text - 1;
            ok = std::fclose(f) == 0 && ok;
            ok = ok && ::rename(part.c_str(), conf.c_str()) == 0;
            if (!ok) ::unlink(part.c_str());
        } else {
            ok = false;
        }
        if (ok) {
            ::setenv("FIREBIRD", root.c_str(), 1);
            return;
        }
    }
}

IMaster* master() {
    static IMaster* m = [] {
        useOwnLockFolder();
        useSharedEngineConfiguration();
        IMaster* x = fb_get_master_interface();
        // The in-process engine runs threads of its own; they are stopped before the process
        // tears down, so that nothing of the engine still runs while static objects go.
        std::atexit(shutdownEngine);
        return x;
    }();
    return m;
}

// Owns one reference of a Firebird interface and lets it go with release().
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        reset(std::exchange(o.p_, nullptr));
        return *this;
    }
    ~Ref() { reset(); }
    void reset(T* p = nullptr) {
        if (p_) p_->release();
        p_ = p;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* detach() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// A status vector for one call sequence; failures come out as FbException.
class Status {
public:
    Status() : raw_(master()->getStatus()), wrap_(raw_) {}
    ~Status() { raw_->dispose(); }
    ThrowStatusWrapper* operator&() { return &wrap_; }

private:
    IStatus* raw_;
    ThrowStatusWrapper wrap_;
};

std::string messageOf(const FbException& e) {
    char buf[2048];
    master()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The error codes of a status vector, and whether an I/O error names the "lock" operation.
struct ErrorCodes {
    std::vector<intptr_t> codes;
    bool lockOperation = false;
};

ErrorCodes errorCodesOf(const IStatus* status) {
    ErrorCodes r;
    const intptr_t* v = status->getErrors();
    bool afterIoError = false;
    for (int i = 0; v && i < 64 && v[i] != isc_arg_end;) {
        const intptr_t kind = v[i];
        if (kind == isc_arg_gds) {
            r.codes.push_back(v[i + 1]);
            afterIoError = v[i + 1] == isc_io_error;
            i += 2;
        } else if (kind == isc_arg_cstring) {
            i += 3;  // length and pointer
        } else {
            if (kind == isc_arg_string && afterIoError && v[i + 1] &&
                std::strcmp(reinterpret_cast<const char*>(v[i + 1]), "lock") == 0)
                r.lockOperation = true;
            afterIoError = false;
            i += 2;
        }
    }
    return r;
}

DbError errorOf(const FbException& e) {
    const ErrorCodes c = errorCodesOf(e.getStatus());
    auto has = [&](intptr_t code) { return std::find(c.codes.begin(), c.codes.end(), code) != c.codes.end(); };
    DbError err(messageOf(e), has(isc_io_error) || has(isc_io_write_err));
    // The engine could not lock the file because another process has it open.
    err.inUse = c.lockOperation || has(isc_already_opened);
    return err;
}

// Runs f and turns every engine failure into DbError with the engine's message.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const FbException& e) {
        throw errorOf(e);
    }
}

}  // namespace

std::string engineLockFolder() {
    master();
    std::string folder = fromEnv("FIREBIRD_LOCK");
    if (folder.empty()) folder = "/tmp/firebird";
    char real[PATH_MAX];
    return ::realpath(folder.c_str(), real) ? std::string(real) : folder;
}

bool isServerDatabase(const std::string& name) {
    // "host:/path", "host/port:/path", "host:alias": a colon before any slash of a path.
    const size_t colon = name.find(':');
    return colon != std::string::npos && colon > 0 && name[0] != '/';
}

namespace {

// An owned builder of one of the engine's parameter blocks (IXpbBuilder::DPB, TPB, SPB_...).
class ParameterBlock {
public:
    ParameterBlock(unsigned kind, ThrowStatusWrapper* st)
        : b_(master()->getUtilInterface()->getXpbBuilder(st, kind, nullptr, 0)) {}
    ~ParameterBlock() { b_->dispose(); }
    ParameterBlock(const ParameterBlock&) = delete;
    ParameterBlock& operator=(const ParameterBlock&) = delete;
    IXpbBuilder* operator->() const { return b_; }
    IXpbBuilder* get() const { return b_; }
    std::vector<unsigned char> bytes(ThrowStatusWrapper* st) const {
        const unsigned char* p = b_->getBuffer(st);
        return std::vector<unsigned char>(p, p + b_->getBufferLength(st));
    }

private:
    IXpbBuilder* b_;
};

std::vector<unsigned char> buildDpb(const std::string& path, const std::string& user, const std::string& password,
                                    bool creating, bool noDatabaseTriggers = false) {
    Status st;
    ParameterBlock b(IXpbBuilder::DPB, &st);
    b->insertString(&st, isc_dpb_user_name, user.c_str());
    b->insertString(&st, isc_dpb_password, password.c_str());
    // Bytes go in and out exactly as they are: the shop's code page is ours to know.
    b->insertString(&st, isc_dpb_lc_ctype, "NONE");
    // A local file always goes to the in-process engine (the program needs no server for it);
    // a server's database only ever to that server.
    b->insertString(&st, isc_dpb_config, isServerDatabase(path) ? "Providers=Remote" : "Providers=Engine12");
    if (noDatabaseTriggers) b->insertInt(&st, isc_dpb_no_db_triggers, 1);
    if (creating) {
        b->insertInt(&st, isc_dpb_sql_dialect, 3);
        b->insertInt(&st, isc_dpb_page_size, 8192);
        b->insertString(&st, isc_dpb_set_db_charset, "NONE");
    }
    return b.bytes(&st);
}

unsigned baseType(IMessageMetadata* m, ThrowStatusWrapper* st, unsigned i) {
    return m->getType(st, i) & ~1u;
}

// Describes the parameters so that each value travels in its own form; the engine converts
// it to the column's type.
struct InputMessage {
    Ref<IMessageMetadata> meta;
    std::vector<unsigned char> buf;

    InputMessage(IStatement* stmt, const std::vector<Value>& params) {
        Status st;
        Ref<IMessageMetadata> in(stmt->getInputMetadata(&st));
        unsigned n = in->getCount(&st);
        if (n != params.size())
            throw DbError("Statement expects " + std::to_string(n) + " parameters, got " +
                          std::to_string(params.size()));
        if (n == 0) return;
        Ref<IMetadataBuilder> b(in->getBuilder(&st));
        for (unsigned i = 0; i < n; ++i) {
            const Value& v = params[i];
            switch (v.kind()) {
                case Value::Kind::Null: break;
                case Value::Kind::Int:
                    b->setType(&st, i, SQL_INT64 + 1);
                    b->setLength(&st, i, 8);
                    b->setScale(&st, i, 0);
                    break;
                case Value::Kind::Float:
                    b->setType(&st, i, SQL_DOUBLE + 1);
                    b->setLength(&st, i, 8);
                    b->setScale(&st, i, 0);
                    break;
                case Value::Kind::Text:
                    b->setType(&st, i, SQL_VARYING + 1);
                    b->setLength(&st, i, std::max<unsigned>(1, v.text().size()));
                    b->setCharSet(&st, i, 0);
                    break;
            }
        }
        meta.reset(b->getMetadata(&st));
        buf.assign(meta->getMessageLength(&st), 0);
        for (unsigned i = 0; i < n; ++i) {
            const Value& v = params[i];
            unsigned char* field = buf.data() + meta->getOffset(&st, i);
            auto* isNull = reinterpret_cast<short*>(buf.data() + meta->getNullOffset(&st, i));
            *isNull = v.isNull() ? -1 : 0;
            switch (v.kind()) {
                case Value::Kind::Null: break;
                case Value::Kind::Int: {
                    int64_t x = v.asInt();
                    std::memcpy(field, &x, 8);
                    break;
                }
                case Value::Kind::Float: {
                    double x = v.asFloat();
                    std::memcpy(field, &x, 8);
                    break;
                }
                case Value::Kind::Text: {
                    auto len = static_cast<unsigned short>(v.text().size());
                    std::memcpy(field, &len, 2);
                    std::memcpy(field + 2, v.text().data(), len);
                    break;
                }
            }
        }
    }
    IMessageMetadata* metadata() const { return meta.get(); }
    void* data() { return buf.empty() ? nullptr : buf.data(); }
};

// The result columns coerced to the three forms we hold: 64-bit integer, double, text.
struct OutputMessage {
    Ref<IMessageMetadata> meta;
    std::vector<std::string> names;
    std::vector<Value::Kind> kinds;
    std::vector<unsigned> offsets, nullOffsets;
    std::vector<unsigned char> buf;

    explicit OutputMessage(IStatement* stmt) {
        Status st;
        Ref<IMessageMetadata> out(stmt->getOutputMetadata(&st));
        unsigned n = out->getCount(&st);
        Ref<IMetadataBuilder> b(out->getBuilder(&st));
        for (unsigned i = 0; i < n; ++i) {
            names.emplace_back(out->getAlias(&st, i));
            unsigned t = baseType(out.get(), &st, i);
            int scale = out->getScale(&st, i);
            bool integral = (t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64) && scale == 0;
            bool numeric = t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64 || t == SQL_FLOAT ||
                           t == SQL_DOUBLE || t == SQL_D_FLOAT;
            if (integral) {
                b->setType(&st, i, SQL_INT64 + 1);
                b->setLength(&st, i, 8);
                kinds.push_back(Value::Kind::Int);
            } else if (numeric) {
                b->setType(&st, i, SQL_DOUBLE + 1);
                b->setLength(&st, i, 8);
                b->setScale(&st, i, 0);
                kinds.push_back(Value::Kind::Float);
            } else {
                unsigned len = (t == SQL_TEXT || t == SQL_VARYING) ? out->getLength(&st, i) : 64;
                b->setType(&st, i, SQL_VARYING + 1);
                b->setLength(&st, i, std::max(1u, len));
                kinds.push_back(Value::Kind::Text);
            }
        }
        meta.reset(b->getMetadata(&st));
        buf.assign(meta->getMessageLength(&st), 0);
        for (unsigned i = 0; i < n; ++i) {
            offsets.push_back(meta->getOffset(&st, i));
            nullOffsets.push_back(meta->getNullOffset(&st, i));
        }
    }

    Row row() const {
        Row r;
        r.reserve(kinds.size());
        for (size_t i = 0; i < kinds.size(); ++i) {
            short isNull;
            std::memcpy(&isNull, buf.data() + nullOffsets[i], sizeof isNull);
            const unsigned char* p = buf.data() + offsets[i];
            if (isNull) {
                r.emplace_back();
            } else if (kinds[i] == Value::Kind::Int) {
                int64_t x;
                std::memcpy(&x, p, 8);
                r.emplace_back(x);
            } else if (kinds[i] == Value::Kind::Float) {
                double x;
                std::memcpy(&x, p, 8);
                r.emplace_back(x);
            } else {
                unsigned short len;
                std::memcpy(&len, p, 2);
                r.emplace_back(std::string(reinterpret_cast<const char*>(p + 2), len));
            }
        }
        return r;
    }
};

void shutdownEngine() {
    IStatus* raw = master()->getStatus();
    CheckStatusWrapper st(raw);
    IProvider* p = master()->getDispatcher();
    p->shutdown(&st, 0, fb_shutrsn_app_stopped);
    p->release();
    raw->dispose();
}

}  // namespace

struct Connection::Impl {
    int batchEvery = 0;  // > 0 while a CommitBatch is open
    int batchPending = 0;
    bool behind = false;         // a CommitBehind is open
    bool behindWaiting = false;  // a change waits for its commit
    bool behindFailed = false;   // a waiting commit failed, not yet told
    Ref<IProvider> provider{master()->getDispatcher()};
    IAttachment* att = nullptr;
    ITransaction* tra = nullptr;

    ITransaction* transaction() {
        if (!tra) {
            const std::vector<unsigned char> tpb = transactionParameters();
            Status st;
            tra = att->startTransaction(&st, static_cast<unsigned>(tpb.size()), tpb.data());
        }
        return tra;
    }

    // Read committed: every statement sees what other programs on a shared database have
    // committed, so a refreshed table shows their changes (a snapshot would keep showing the
    // rows as they were when the transaction began, commit-retaining or not). A row another
    // program is changing right now is waited for a few seconds, never forever.
    static std::vector<unsigned char> transactionParameters() {
        Status st;
        ParameterBlock b(IXpbBuilder::TPB, &st);
        b->insertTag(&st, isc_tpb_write);
        b->insertTag(&st, isc_tpb_read_committed);
        b->insertTag(&st, isc_tpb_rec_version);
        b->insertTag(&st, isc_tpb_wait);
        b->insertInt(&st, isc_tpb_lock_timeout, LockWaitSeconds);
        return b.bytes(&st);
    }
    static constexpr int LockWaitSeconds = 10;

    // The statement for `sql`, prepared once and kept while the attachment lives: a device
    // command stores the same few statements thousands of times. A full commit (which follows
    // every change of the schema) forgets them.
    IStatement* prepare(const std::string& sql) {
        if (!att) throw DbError("Database is not open");
        if (auto it = prepared.find(sql); it != prepared.end()) return it->second.get();
        if (prepared.size() >= MaxPrepared) prepared.clear();
        Status st;
        Ref<IStatement> stmt = guarded([&] {
            return Ref<IStatement>(att->prepare(&st, transaction(), 0, sql.c_str(), 3,
                                                IStatement::PREPARE_PREFETCH_METADATA));
        });
        return prepared.emplace(sql, std::move(stmt)).first->second.get();
    }
    static constexpr size_t MaxPrepared = 64;
    std::map<std::string, Ref<IStatement>> prepared;
};

Connection::Connection() : d(std::make_unique<Impl>()) {}

Connection::~Connection() {
    try {
        if (inTransaction()) commit();
    } catch (const DbError&) {
        // Nothing to tell anyone any more; every change was already committed when it was made.
    }
    detach();
}

void Connection::attach(const std::string& path, const std::string& user, const std::string& password,
                        bool noDatabaseTriggers) {
    detach();
    auto dpb = buildDpb(path, user, password, false, noDatabaseTriggers);
    Status st;
    d->att = guarded([&] {
        return d->provider->attachDatabase(&st, path.c_str(), static_cast<unsigned>(dpb.size()),
                                           dpb.data());
    });
}

void Connection::create(const std::string& path, const std::string& user,
                        const std::string& password) {
    detach();
    auto dpb = buildDpb(path, user, password, true);
    Status st;
    d->att = guarded([&] {
        return d->provider->createDatabase(&st, path.c_str(), static_cast<unsigned>(dpb.size()),
                                           dpb.data());
    });
}

void Connection::drop() noexcept {
    if (!d->att) return;
    d->prepared.clear();
    try {
        Status st;
        if (d->tra) {
            d->tra->rollback(&st);
            d->tra = nullptr;
        }
        d->att->dropDatabase(&st);
        d->att = nullptr;
    } catch (const FbException&) {
        detach();
    }
}

void Connection::detach() noexcept {
    d->prepared.clear();
    Status st;
    if (d->tra) {
        try {
            d->tra->rollback(&st);
        } catch (const FbException&) {
            d->tra->release();
        }
        d->tra = nullptr;
    }
    if (d->att) {
        try {
            d->att->detach(&st);
        } catch (const FbException&) {
            d->att->release();
        }
        d->att = nullptr;
    }
}

bool Connection::attached() const { return d->att != nullptr; }
bool Connection::inTransaction() const { return d->tra != nullptr; }

void Connection::commitRetaining() {
    if (!d->tra) return;
    if (d->behind && d->batchEvery == 0) {
        d->behindWaiting = true;
        return;
    }
    if (d->batchEvery > 0) {
        if (++d->batchPending < d->batchEvery) return;
        d->batchPending = 0;
        Status st;
        guarded([&] { d->tra->commitRetaining(&st); });
        return;
    }
    // The commit of one change: the change waits for it as for a postponed one, and a failed
    // commit takes it out of the transaction the same way.
    d->behindWaiting = true;
    try {
        commitWaiting();
    } catch (const DbError&) {
        d->behindFailed = false;  // told right here, by the exception
        throw;
    }
}

void Connection::commitWaiting() {
    if (!d->behindWaiting) return;
    d->behindWaiting = false;
    if (!d->tra) return;
    Status st;
    try {
        guarded([&] { d->tra->commitRetaining(&st); });
    } catch (const DbError&) {
        // The change is not in the database: it must not stay in the transaction either, where a
        // later commit would bring it in behind the back of whoever was told it failed.
        d->behindFailed = true;
        try {
            Status rs;
            d->tra->rollback(&rs);
        } catch (const FbException&) {
            d->tra->release();
        }
        d->tra = nullptr;
        throw;
    }
}

bool Connection::takeWaitingCommitFailure() { return std::exchange(d->behindFailed, false); }

void Connection::commit() {
    d->behindWaiting = false;
    d->prepared.clear();
    if (!d->tra) return;
    Status st;
    guarded([&] { d->tra->commit(&st); });
    d->tra = nullptr;
}

void Connection::rollback() noexcept {
    d->behindWaiting = false;
    d->prepared.clear();
    if (!d->tra) return;
    Status st;
    try {
        d->tra->rollback(&st);
    } catch (...) {
        // Gone with the transaction all the same: the engine drops what it cannot undo.
    }
    d->tra = nullptr;
}

CommitBatch::CommitBatch(Connection& c, int every) : c_(c) {
    c_.d->batchEvery = every;
    c_.d->batchPending = 0;
}

CommitBatch::~CommitBatch() {
    const bool pending = c_.d->batchPending > 0;
    c_.d->batchEvery = 0;
    c_.d->batchPending = 0;
    try {
        if (pending) c_.commitRetaining();
    } catch (const DbError&) {
        // The changes stay in the transaction and are committed with the next change or at close.
    }
}

CommitBehind::CommitBehind(Connection& c) : c_(c) {
    c_.d->behind = true;
}

CommitBehind::~CommitBehind() {
    try {
        finish();
    } catch (const DbError&) {
        // Said by finish() to whoever called it; here the change is rolled back and gone.
    }
}

void CommitBehind::finish() {
    if (!open_) return;
    open_ = false;
    c_.d->behind = false;
    c_.commitWaiting();
}

ResultSet Connection::select(const std::string& sql, const std::vector<Value>& params) {
    IStatement* stmt = d->prepare(sql);
    return guarded([&] {
        Status st;
        InputMessage in(stmt, params);
        OutputMessage out(stmt);
        ResultSet rs;
        rs.columns = out.names;
        if (stmt->getType(&st) != isc_info_sql_stmt_select &&
            stmt->getType(&st) != isc_info_sql_stmt_select_for_upd) {
            throw DbError("Statement does not return a result set");
        }
        Ref<IResultSet> cur(stmt->openCursor(&st, d->transaction(), in.metadata(), in.data(),
                                             out.meta.get(), 0));
        while (cur->fetchNext(&st, out.buf.data()) == IStatus::RESULT_OK) rs.rows.push_back(out.row());
        cur->close(&st);
        cur.detach();
        return rs;
    });
}

unsigned Connection::execute(const std::string& sql, const std::vector<Value>& params) {
    commitWaiting();  // a change of its own, never sharing a commit with the one before
    return run(sql, params);
}

unsigned Connection::executeWithChange(const std::string& sql, const std::vector<Value>& params) {
    if (d->behindWaiting) return run(sql, params);
    const unsigned n = run(sql, params);
    commitRetaining();
    return n;
}

unsigned Connection::run(const std::string& sql, const std::vector<Value>& params) {
    IStatement* stmt = d->prepare(sql);
    return guarded([&] {
        Status st;
        InputMessage in(stmt, params);
        stmt->execute(&st, d->transaction(), in.metadata(), in.data(), nullptr, nullptr);
        return static_cast<unsigned>(stmt->getAffectedRecords(&st));
    });
}

namespace {

// While the engine's utility runs in our process it must never talk to the terminal: a damaged
// backup makes it print a question and read the answer from standard input, which would hang a
// program started from a terminal. Its standard input is empty meanwhile, and what it prints
// is caught in a private temporary file and read afterwards (that is where its "ERROR" lines
// go). The program's own output is single-threaded and waits while a service runs.
class ConsoleCapture {
public:
    ConsoleCapture() {
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/tarvela-service-XXXXXX";
        const int out = ::mkostemp(path.data(), O_CLOEXEC);
        if (out < 0) return;
        ::unlink(path.c_str());
        const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd) saved_[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (empty >= 0) ::dup2(empty, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (empty >= 0) ::close(empty);
        out_ = out;
    }
    ~ConsoleCapture() { restore(); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Puts the program's own console back and returns what was printed meanwhile (bounded).
    std::string restore() {
        if (out_ < 0) return {};
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd)
            if (saved_[fd] >= 0) {
                ::dup2(saved_[fd], fd);
                ::close(saved_[fd]);
                saved_[fd] = -1;
            }
        std::string text(64 * 1024, '\0');
        const ssize_t n = ::pread(out_, text.data(), text.size(), 0);
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        ::close(out_);
        out_ = -1;
        return text;
    }

private:
    int out_ = -1;
    int saved_[3] = {-1, -1, -1};
};

bool reportsError(const std::string& text) {
    return text.find("ERROR") != std::string::npos || text.find("incomplete") != std::string::npos;
}

// Attaches to the in-process engine's service manager, starts the action `start` describes,
// reads its output to the end and waits until the engine's service thread has really finished
// (the service's output ends before it has; leaving then lets the engine be unloaded under it).
// Returns the output lines. A failure status, or "ERROR" in what it printed, throws DbError.
std::vector<std::string> runService(const std::string& user, const std::string& password,
                                    const std::function<void(IXpbBuilder*, ThrowStatusWrapper*)>& start) {
    std::vector<std::string> lines;
    std::string failure;
    ConsoleCapture console;
    try {
        Status st;
        guarded([&] {
            ParameterBlock attach(IXpbBuilder::SPB_ATTACH, &st), action(IXpbBuilder::SPB_START, &st);
            attach->insertString(&st, isc_spb_user_name, user.c_str());
            attach->insertString(&st, isc_spb_password, password.c_str());
            attach->insertString(&st, isc_spb_config, "Providers=Engine12");
            Ref<IProvider> provider{master()->getDispatcher()};
            Ref<IService> svc{provider->attachServiceManager(&st, "service_mgr", attach->getBufferLength(&st),
                                                             attach->getBuffer(&st))};
            start(action.get(), &st);
            svc->start(&st, action->getBufferLength(&st), action->getBuffer(&st));
            unsigned char out[4096];
            for (;;) {
                const unsigned char items[] = {isc_info_svc_line};
                svc->query(&st, 0, nullptr, sizeof items, items, sizeof out, out);
                // One line of the action's output per answer; an empty line is its end.
                if (out[0] != isc_info_svc_line) break;
                const unsigned length = out[1] | (out[2] << 8);
                if (length == 0 || length + 3 > sizeof out) break;
                lines.emplace_back(reinterpret_cast<const char*>(out + 3), length);
            }
            // Bounded: an engine that never says it is done must not hang the program.
            for (int waited = 0; waited < 3000; ++waited) {
                const unsigned char items[] = {isc_info_svc_running};
                svc->query(&st, 0, nullptr, sizeof items, items, sizeof out, out);
                if (out[0] != isc_info_svc_running) break;
                int32_t running = 0;
                std::memcpy(&running, out + 1, sizeof running);
                if (running == 0) break;
                ::usleep(10 * 1000);
            }
            svc->detach(&st);
            svc.detach();
        });
    } catch (const DbError& e) {
        failure = e.what();
    }
    const std::string printed = console.restore();
    for (const auto& line : lines)
        if (failure.empty() && reportsError(line)) failure = line;
    if (failure.empty() && reportsError(printed)) {
        // Its own error lines, without the questions around them.
        size_t at = printed.find("ERROR");
        failure = printed.substr(at == std::string::npos ? 0 : at, 1000);
    }
    if (!failure.empty()) {
        while (!failure.empty() && (failure.back() == '\n' || failure.back() == ' ')) failure.pop_back();
        throw DbError(failure);
    }
    return lines;
}

bool anyLineHas(const std::vector<std::string>& lines, const char* text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

}  // namespace

void backupDatabase(const std::string& database, const std::string& file, const std::string& user,
                    const std::string& password) {
    runService(user, password, [&](IXpbBuilder* b, ThrowStatusWrapper* st) {
        b->insertTag(st, isc_action_svc_backup);
        b->insertString(st, isc_spb_dbname, database.c_str());
        b->insertString(st, isc_spb_bkp_file, file.c_str());
        // Collecting the old versions of changed rows is the engine's own background work; done
        // by the backup it made the copy before a large import several times slower.
        b->insertInt(st, isc_spb_options, isc_spb_bkp_no_garbage_collect);
        b->insertTag(st, isc_spb_verbose);  // the output is read line by line to the end
    });
}

std::map<std::string, int64_t> restoreDatabase(const std::string& file, const std::string& database,
                                               const std::string& user, const std::string& password) {
    // On a backup that ends early the engine opens the process's terminal itself and waits there
    // for the name of a next volume, for ever and deaf to signals. Without a controlling terminal
    // it cannot: the restore then ends as an incomplete one. (Output to the terminal still works;
    // only the process's claim on it as its controlling terminal goes.)
    if (const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); tty >= 0) {
        ::ioctl(tty, TIOCNOTTY);
        ::close(tty);
    }
    const auto lines = runService(user, password, [&](IXpbBuilder* b, ThrowStatusWrapper* st) {
        b->insertTag(st, isc_action_svc_restore);
        b->insertString(st, isc_spb_bkp_file, file.c_str());
        b->insertString(st, isc_spb_dbname, database.c_str());
        b->insertInt(st, isc_spb_options, isc_spb_res_create);
        b->insertTag(st, isc_spb_verbose);
    });
    // A backup that ends early can leave the engine without an error status: only a restore
    // that reached its last step is a whole one.
    if (!anyLineHas(lines, "finishing, closing, and going home"))
        throw DbError("Backup incomplete: the restore did not reach its end" +
                      (lines.empty() ? std::string() : " (last step: " + lines.back() + ")"));
    // The engine mends a damaged record's length and goes on: that record is not what was
    // backed up, and the ones after it may be gone.
    for (const auto& l : lines)
        if (l.find("invalid decompression length") != std::string::npos) throw DbError("Damaged record: " + l);
    std::map<std::string, int64_t> counts;
    std::string table;
    for (const auto& l : lines) {
        const char* dataFor = "restoring data for table ";
        if (const size_t at = l.find(dataFor); at != std::string::npos) {
            table = l.substr(at + std::strlen(dataFor));
            while (!table.empty() && table.back() == ' ') table.pop_back();
        } else if (const size_t at = l.find(" records restored"); at != std::string::npos && !table.empty()) {
            size_t from = l.find_first_of("0123456789");
            counts[table] = from < at ? std::strtoll(l.c_str() + from, nullptr, 10) : -1;
            table.clear();
        }
    }
    return counts;
}

void validateDatabase(const std::string& database, const std::string& user, const std::string& password) {
    const auto lines = runService(user, password, [&](IXpbBuilder* b, ThrowStatusWrapper* st) {
        b->insertTag(st, isc_action_svc_repair);
        b->insertString(st, isc_spb_dbname, database.c_str());
        b->insertInt(st, isc_spb_options, isc_spb_rpr_validate_db | isc_spb_rpr_full);
    });
    // The validation is silent when it finds nothing.
    std::string found;
    for (const auto& l : lines) found += (found.empty() ? "" : "; ") + l;
    if (!found.empty()) throw DbError("Validation: " + found);
}

}  // namespace db

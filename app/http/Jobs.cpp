/*
 * Turns requests posted over HTTP into jobs kept in the API_JOBS table and runs them. parse checks
 * a JSON body against the command table and the register list. post stores the resulting Request
 * as a queued row owned by ThisAgent, reusing an earlier row when the idempotency key matches.
 * Runner's loop thread wakes on Wake or every 5 s, claims this agent's queued rows one at a time,
 * runs each through its Session (a CoreSession whose dialogs and progress go through a JobFace)
 * and writes back the state, the summary and the journal range. A second thread refreshes
 * HEARTBEAT on its own attachment, and interruptAbandoned uses that value to mark other agents'
 * stale jobs interrupted. show reads a job back with its journal entries.
 */
#include "Jobs.h"

#include <QJsonArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QSysInfo>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "AppCore.h"
#include "CodePage.h"
#include "CoreSession.h"
#include "Commands.h"
#include "DM_db_source.h"
#include "RegisterSessions.h"
#include "Schema.h"
#include "SendChecks.h"
#include "U_Podesavanje.h"

namespace jobs {

namespace {

// The compact JSON text stored in the ARGS and SUMMARY columns.
std::string compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// Text that does not parse, or parses to something other than an object, gives an empty
// QJsonObject, so fields read from it come out empty.
QJsonObject objectIn(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size()))).object();
}

// Uses the same four keys that parse accepts and requestOf reads back. Every argument value is
// stored as a string, because parse has already turned numbers and true into text.
QJsonObject requestJson(const Request& r) {
    QJsonObject args;
    for (const auto& [k, v] : r.args) args[QString::fromStdString(k)] = QString::fromUtf8(v.c_str());
    return {{"command", QString::fromStdString(r.command)},
            {"register", QString::fromStdString(r.registers)},
            {"dry_run", r.dryRun},
            {"args", args}};
}

// Missing fields come back as empty strings and false. The loop and Session::run re-check the
// command before running it.
Request requestOf(const QJsonObject& o) {
    Request r;
    r.command = o["command"].toString().toStdString();
    r.registers = o["register"].toString().toStdString();
    r.dryRun = o["dry_run"].toBool();
    const QJsonObject args = o["args"].toObject();
    for (const QString& k : args.keys()) r.args[k.toStdString()] = args[k].toString().toUtf8().toStdString();
    return r;
}

// A moment as the jobs' times are kept ("yyyy-MM-dd HH:mm:ss.zzz"), `secondsAgo` before now.
std::string momentAgo(int secondsAgo) {
    // The text is compared with HEARTBEAT as a string, which orders it by time because the format
    // is fixed-width and starts with the year.
    return QDateTime::currentDateTime().addSecs(-secondsAgo).toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString();
}

// Whether the agent `owner` ("host:pid:start") can be seen to be gone: one of this host whose
// process has ended. An agent elsewhere is gone only when its heartbeat stopped.
bool ownerGone(const std::string& owner) {
    // `a` is the first colon and `b` the second. In "pc:1234:99", a = 2 and b = 7, so the pid text
    // is substr(3, 4) = "1234". Without a first colon, the second find starts at npos and also
    // fails.
    const size_t a = owner.find(':'), b = owner.find(':', a == std::string::npos ? a : a + 1);
    if (a == std::string::npos || b == std::string::npos || owner.substr(0, a) != QSysInfo::machineHostName().toStdString())
        return false;
    const pid_t pid = static_cast<pid_t>(std::atol(owner.substr(a + 1, b - a - 1).c_str()));
    // Signal 0 only checks that the process exists. Only ESRCH (no such process) counts as gone;
    // EPERM, meaning the process exists under another user, counts as alive.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Gives 0 when the journal is empty, so a job claimed then takes every entry after 0.
int64_t lastJournalEntry(Tdm_db& dm) {
    const auto rows = dm.SQL.select("SELECT COALESCE(MAX(ID), 0) FROM DNEVNIK").rows;
    return rows.empty() ? 0 : rows.at(0).at(0).asInt();
}

// What one register's part came to.
QJsonObject registerSummary(const RegisterResult& r) {
    using W = RecordOutcome::What;
    using V = RecordOutcome::Verdict;
    const Outcome& o = r.result.outcome;
    int64_t refused = 0, unanswered = 0, unconfirmed = 0;
    // Each verdict is counted on its own; a record can add to at most one of the three counts.
    for (const RecordOutcome& x : o.records) {
        refused += x.verdict == V::Refused;
        unanswered += x.verdict == V::Unanswered;
        unconfirmed += x.verdict == V::Unconfirmed;
    }
    return {{"register", r.reg.number},
            {"reached", r.reached},
            {"status", r.result.status},
            {"ibo", QString::fromStdString(r.ibo)},
            {"written", static_cast<qint64>(o.count(W::Written))},
            {"deleted", static_cast<qint64>(o.count(W::Deleted))},
            {"read", static_cast<qint64>(o.count(W::Read))},
            {"refused", static_cast<qint64>(refused)},
            {"unanswered", static_cast<qint64>(unanswered)},
            {"unconfirmed", static_cast<qint64>(unconfirmed)},
            {"unstored", static_cast<qint64>(o.unstored)},
            {"exchanges", static_cast<qint64>(o.exchanges)},
            {"stopped", o.stopped}};
}

const char* outcomeWord(int status) {
    switch (status) {
        case Done: return "done";
        case Found: return "found";
        case Incomplete: return "incomplete";
        default: return "could not run";
    }
}

// The session's face: log lines to the agent's log, led by the job's number; an error dialog
// is the job's; nobody is asked anything.
class JobFace : public Dialogs, public THostWindow, public Progress {
public:
    // An empty `stop` means stopping is never asked.
    JobFace(THostWindow& log, std::function<bool()> stop) : log_(log), stop_(std::move(stop)) {}
    void ShowError(const std::string& text) override { AddLog("Greska: " + text); }
    void ShowMessage(const std::string& text) override { AddLog(text); }
    // Always refuses, so any question a command would ask an operator goes unanswered.
    std::optional<std::string> InputQuery(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    int CodePageIndex() const override { return -1; }
    void AddLog(const std::string& line) override { log_.AddLog(who + line); }
    void Start(int) override {}
    // Returns false once a stop is asked, so the command's step loop can end early.
    bool Step() override { return !StopAsked(); }
    void End() override {}
    bool StopAsked() const override { return stop_ && stop_(); }
    std::string who;

private:
    THostWindow& log_;
    std::function<bool()> stop_;
};

}  // namespace

// `status` starts at 400, for a body of the wrong shape. It becomes 422 for a well-formed body
// that names something unknown or asks for a preview the command lacks. On success it returns the
// Request with its arguments already checked by ArgsFromMap.
std::optional<Request> parse(AppCore& core, const QJsonObject& body, std::string& why, int& status) {
    status = 400;
    // An unknown top-level field is refused, so a misspelt "dry_run" cannot quietly become a real
    // send.
    for (const QString& k : body.keys())
        if (k != "command" && k != "register" && k != "dry_run" && k != "args") {
            why = "Nepoznato polje: " + k.toStdString();
            return std::nullopt;
        }
    if (!body["command"].isString()) {
        why = "command: ime komande (write-changed, compare, ...)";
        return std::nullopt;
    }
    Request r;
    r.command = body["command"].toString().toStdString();
    const CommandEntry* e = FindCommand(r.command);
    // Only device commands pass, plus "check", which Session::run handles as a non-device command
    // that returns rows.
    if (!e || (e->kind != CommandKind::Device && r.command != "check")) {
        status = 422;
        why = r.command + " nije komanda prema kasi (write-*, read-*, compare*, identify, apply-events, check)";
        return std::nullopt;
    }
    if (body.contains("dry_run") && !body["dry_run"].isBool()) {
        why = "dry_run: true ili false";
        return std::nullopt;
    }
    r.dryRun = body["dry_run"].toBool();
    // A preview needs the entry's `plan`, which Session::run drives through PlanCommand.
    if (r.dryRun && !e->plan) {
        status = 422;
        why = r.command + " nema pregled slanja (dry_run)";
        return std::nullopt;
    }
    // A missing "register" means all registers.
    const QJsonValue reg = body.contains("register") ? body["register"] : QJsonValue("all");
    if (reg.isString() && reg.toString() == "all") {
        r.registers = "all";
    } else if (reg.isDouble() && reg.toDouble() == static_cast<double>(reg.toInt()) && reg.toInt() > 0) {
        r.registers = std::to_string(reg.toInt());
        std::optional<RegisterInfo> known;
        core.guarded([&] { known = core.RegisterList().Find(r.registers); });
        if (!known) {
            status = 422;
            why = "Nepoznata kasa: " + r.registers;
            return std::nullopt;
        }
    } else {
        why = "register: \"all\" ili broj kase";
        return std::nullopt;
    }
    if (body.contains("args") && !body["args"].isObject()) {
        why = "args: objekat argumenata komande";
        return std::nullopt;
    }
    const QJsonObject args = body["args"].toObject();
    for (const QString& k : args.keys()) {
        const QJsonValue v = args[k];
        // Strings are kept as UTF-8. Whole finite numbers become decimal text (7 gives "7", 7.5 is
        // refused) and true becomes "1". false, null, arrays and objects are refused.
        if (v.isString()) r.args[k.toStdString()] = v.toString().toUtf8().toStdString();
        else if (v.isDouble() && std::isfinite(v.toDouble()) && v.toDouble() == static_cast<double>(v.toInteger()))
            r.args[k.toStdString()] = std::to_string(v.toInteger());
        else if (v.isBool() && v.toBool()) r.args[k.toStdString()] = "1";
        else {
            why = "args." + k.toStdString() + ": tekst ili cijeli broj";
            return std::nullopt;
        }
    }
    if (!ArgsFromMap(*e, r.args, why)) return std::nullopt;
    return r;
}

// Worked out once per process. The start time in milliseconds keeps a restarted process apart from
// an earlier one that had the same pid.
const std::string& ThisAgent() {
    static const std::string me = QSysInfo::machineHostName().toStdString() + ":" + std::to_string(::getpid()) + ":" +
                                  std::to_string(QDateTime::currentMSecsSinceEpoch());
    return me;
}

unsigned interruptAbandoned(Tdm_db& dm) {
    // A job whose agent's heartbeat stopped, or whose agent on this host has ended, ran for
    // nobody: what its journal holds stays its result, and nothing of it runs again by itself.
    unsigned marked = 0;
    const auto open = dm.SQL.select("SELECT ID, OWNER, HEARTBEAT FROM API_JOBS WHERE STATE IN ('queued', 'running')").rows;
    // The heartbeat is refreshed every 5 s, so 30 s without one means several beats were missed.
    const std::string stale = momentAgo(30);
    for (const db::Row& j : open) {
        const std::string owner = j.at(1).isNull() ? "" : j.at(1).asString();
        // This agent's own rows are left alone; its loop and heartbeat still tend them.
        if (owner == ThisAgent()) continue;
        // Example: a HEARTBEAT 40 s old, a null owner, or a local owner whose pid no longer exists
        // each mark the job abandoned.
        const bool abandoned = owner.empty() || j.at(2).isNull() || j.at(2).asString() < stale || ownerGone(owner);
        if (!abandoned) continue;
        // The WHERE clause repeats the state test, so a row finished since the SELECT is not
        // touched. Only rows actually updated are counted, and LAST_SEQ closes the job's journal
        // range at the current entry.
        marked += dm.SQL.execute(
            "UPDATE API_JOBS SET STATE = 'interrupted', ENDED = ?, LAST_SEQ = (SELECT COALESCE(MAX(ID), 0) FROM DNEVNIK) "
            "WHERE ID = ? AND STATE IN ('queued', 'running')",
            {journalTime(true), j.at(0).asInt()});
    }
    dm.SQL.commitRetaining();
    return marked;
}

int64_t post(Tdm_db& dm, const std::string& key, const std::string& hash, const Request& r, bool& repeated, bool& same) {
    repeated = false, same = true;
    auto earlier = [&]() -> std::optional<int64_t> {
        // Without a key, every post makes a new job.
        if (key.empty()) return std::nullopt;
        const auto rows = dm.SQL.select("SELECT ID, REQUEST FROM API_JOBS WHERE IDEMPOTENCY = ?", {key}).rows;
        if (rows.empty()) return std::nullopt;
        dm.SQL.commitRetaining();
        repeated = true;
        // `same` tells the caller whether the stored request hash matches this one, so the same
        // key sent with a different body can be told apart.
        same = rows.at(0).at(1).asString() == hash;
        return rows.at(0).at(0).asInt();
    };
    if (const auto id = earlier()) return *id;
    // The id comes from the sequence before the insert, so the row can be written with it and
    // returned.
    const int64_t id =
        dm.SQL.select(std::string("SELECT NEXT VALUE FOR ") + db::schema::JobSequence + " FROM RDB$DATABASE").rows.at(0).at(0).asInt();
    // The agent that takes the request runs it.
    try {
        // OWNER puts the job on this agent's queue only. HEARTBEAT is set now, so
        // interruptAbandoned elsewhere does not take the job for stale before the first beat.
        dm.SQL.execute("INSERT INTO API_JOBS (ID, IDEMPOTENCY, REQUEST, COMMAND, ARGS, STATE, CREATED, OWNER, HEARTBEAT) "
                       "VALUES (?, ?, ?, ?, ?, 'queued', ?, ?, ?)",
                       {id, key.empty() ? db::Value() : db::Value(key), hash, r.command, compact(requestJson(r)),
                        journalTime(true), ThisAgent(), journalTime(true)});
        dm.SQL.commitRetaining();
    } catch (const db::DbError&) {
        // The same key posted at the same moment by another request, which stored it first: that
        // request's job is this one's.
        dm.SQL.rollback();
        if (const auto first = earlier()) return *first;
        throw;
    }
    return id;
}

// Returns nullopt for an unknown id. The job's command, register, dry_run and args come from its
// stored ARGS JSON, not from separate columns.
std::optional<QJsonObject> show(Tdm_db& dm, int64_t id, CodePage cp) {
    const auto rows = dm.SQL.select("SELECT ARGS, STATE, CREATED, STARTED, ENDED, FIRST_SEQ, LAST_SEQ, SUMMARY, OWNER FROM API_JOBS "
                                    "WHERE ID = ?",
                                    {id})
                          .rows;
    if (rows.empty()) {
        dm.SQL.commitRetaining();
        return std::nullopt;
    }
    const db::Row& j = rows.at(0);
    const QJsonObject request = objectIn(j.at(0).asString());
    QJsonObject o{{"id", static_cast<qint64>(id)},
                  {"url", QString("/v1/jobs/%1").arg(id)},
                  {"command", request["command"]},
                  {"register", request["register"]},
                  {"dry_run", request["dry_run"]},
                  {"args", request["args"]},
                  {"state", QString::fromStdString(j.at(1).asString())},
                  {"created", QString::fromStdString(j.at(2).asString())}};
    auto text = [](const db::Value& v) { return v.isNull() ? QJsonValue() : QJsonValue(QString::fromStdString(v.asString())); };
    o["started"] = text(j.at(3));
    o["ended"] = text(j.at(4));
    const QJsonObject summary = j.at(7).isNull() ? QJsonObject() : objectIn(j.at(7).asString());
    // The summary's keys (status, outcome, and plan, rows or registers, and truncated when set)
    // are lifted to the top level beside the job's own fields.
    for (const QString& k : summary.keys()) o[k] = summary[k];
    // The records' results: the journal's entries of its run (of its register, or all).
    QJsonArray results;
    // FIRST_SEQ stays null until the loop claims the job, so a queued job shows no results.
    if (!j.at(5).isNull()) {
        // Its own entries; a job of an earlier version (no owner) by the range of its run.
        std::string sql = "SELECT ID, VRIJEME, F_ID_KASE, VRSTA, KLJUC, ISHOD, TEKST FROM DNEVNIK WHERE ";
        std::vector<db::Value> params;
        if (!j.at(8).isNull()) {
            sql += "JOB_ID = ?", params.emplace_back(id);
        } else {
            // Entries after FIRST_SEQ, up to LAST_SEQ: FIRST_SEQ 100 and LAST_SEQ 140 give IDs 101
            // to 140. While LAST_SEQ is null the range stays open.
            sql += "ID > ?", params.emplace_back(j.at(5).asInt());
            if (!j.at(6).isNull()) sql += " AND ID <= ?", params.emplace_back(j.at(6).asInt());
            const std::string reg = request["register"].toString().toStdString();
            if (reg != "all") sql += " AND F_ID_KASE = ?", params.emplace_back(std::stoi(reg));
        }
        for (const db::Row& e : dm.SQL.select(sql + " ORDER BY ID", params).rows)
            results.append(QJsonObject{{"seq", static_cast<qint64>(e.at(0).asInt())},
                                       {"time", QString::fromStdString(e.at(1).asString())},
                                       {"register", static_cast<qint64>(e.at(2).asInt())},
                                       {"kind", QString::fromStdString(e.at(3).asString())},
                                       {"key", QString::fromStdString(e.at(4).asString())},
                                       {"outcome", QString::fromStdString(e.at(5).asString())},
                                       {"text", decodeText(e.at(6).asString(), cp)}});
    }
    dm.SQL.commitRetaining();
    o["results"] = results;
    return o;
}

// The face first, then the session over it.
struct JobFaceHolder {
    // JobFaceHolder comes before CoreSession among Session's bases, so the face is built before
    // CoreSession receives references to it.
    JobFaceHolder(THostWindow& log, std::function<bool()> stop) : face(log, std::move(stop)) {}
    JobFace face;
};

struct Runner::Session : JobFaceHolder, CoreSession {
    Session(THostWindow& log, std::function<bool()> stop, const SessionSetup& setup)
        : JobFaceHolder(log, std::move(stop)), CoreSession(face, face, face, setup) {}

    // Runs job `id`: its state and summary.
    std::pair<std::string, QJsonObject> run(int64_t id, const Request& r);
};

std::pair<std::string, QJsonObject> Runner::Session::run(int64_t id, const Request& r) {
    face.who = "Zadatak " + std::to_string(id) + ": ";
    // Its journal entries are its own, whatever other programs write meanwhile.
    dm.Job = id;
    dm.Actor = "zadatak " + std::to_string(id);
    // Its destructor puts Job back to 0 and Actor back to "HTTP" on every return path out of run,
    // early ones included.
    struct Ended {
        Tdm_db& dm;
        ~Ended() { dm.Job = 0, dm.Actor = "HTTP"; }
    } ended{dm};
    // The row is read back from the database, which another program may have written.
    const CommandEntry* found = FindCommand(r.command);
    // The command is checked again because the stored row, not parse's result, is what runs here.
    if (!found || (found->kind != CommandKind::Device && r.command != "check"))
        return {"failed", {{"outcome", "could not run"}, {"status", CouldNotRun}}};
    const CommandEntry& e = *found;
    std::string why;
    const auto args = ArgsFromMap(e, r.args, why);
    if (!args) return {"failed", {{"outcome", QString::fromUtf8(why.c_str())}}};
    std::vector<RegisterInfo> registers;
    // Every register is read and the list is filtered down to the requested number; if that
    // register has gone, the list ends up empty.
    core.guarded([&] { registers = core.RegisterList().List(); });
    if (r.registers != "all")
        registers.erase(std::remove_if(registers.begin(), registers.end(),
                                       [&](const RegisterInfo& x) { return std::to_string(x.number) != r.registers; }),
                        registers.end());
    QJsonObject summary;
    int status = Done;
    // A preview collects the plan's lines and sends nothing to any register.
    if (r.dryRun) {
        std::vector<int> numbers;
        for (const RegisterInfo& x : registers) numbers.push_back(x.number);
        QJsonArray plan;
        status = PlanCommand(core, e, *args, numbers, [&](const std::string& line) { plan.append(QString::fromUtf8(line.c_str())); })
                     .status;
        summary["plan"] = plan;
    } else if (e.kind != CommandKind::Device) {
        const CommandResult done = RunCommand(core, e, *args);
        status = done.status;
        QJsonArray rows;
        for (const auto& row : done.rows) {
            QJsonArray fields;
            for (const std::string& f : row) fields.append(QString::fromUtf8(f.c_str()));
            rows.append(fields);
            // At most 200 rows go into the summary.
            if (rows.size() >= 200) break;
        }
        summary["rows"] = rows;
    } else {
        QJsonArray each;
        RunOptions options;
        options.everyRegister = true;
        options.each = [&](const RegisterResult& x) {
            each.append(registerSummary(x));
            // The job's status is the largest seen, and a register that was not reached raises it
            // to at least Incomplete.
            status = std::max(status, x.reached ? x.result.status : static_cast<int>(Incomplete));
        };
        // One register or all: the same way, each in a session of its own.
        if (r.registers == "all") {
            status = std::max(status, RunCommand(core, e, *args, options).status);
        } else if (e.prepare && !e.prepare(core, *args)) {
            status = CouldNotRun;
        } else {
            status = RunSideBySide(
                core, registers,
                [&](AppCore& c) {
                    RunOptions onLine;
                    onLine.connectAround = false;
                    return RunCommand(c, e, *args, onLine);
                },
                options.each);
        }
        summary["registers"] = each;
    }
    summary["status"] = status;
    summary["outcome"] = outcomeWord(status);
    // A stop that was asked makes the job interrupted whatever its status. Otherwise Done or Found
    // make it done, and anything else makes it failed.
    const std::string state = face.StopAsked() ? "interrupted" : status == Done || status == Found ? "done" : "failed";
    return {state, summary};
}

Runner::Runner(const std::string& directory, const Settings& settings, THostWindow& log, std::function<bool()> stopAsked,
               std::function<void(int ms)> pause)
    : s_(std::make_unique<Session>(
          log, [this] { return ending_ || (stopAsked_ && stopAsked_()); },
          [&] {
              SessionSetup setup = SessionSetup::FromSettings(directory, settings, "HTTP");
              setup.pause = pause;
              // A register another program talks to is tried again later, not waited for long.
              setup.registerWaitSeconds = 20;
              return setup;
          }())),
      stopAsked_(std::move(stopAsked)) {
    s_->Open();
    // What an earlier run left unfinished is shown as interrupted, with the journal's entries up
    // to now; none of it runs again by itself.
    Tdm_db& dm = s_->dm;
    // Runs before this agent takes any job, so rows left behind by an earlier process of this host
    // are marked before the threads start.
    const unsigned n = interruptAbandoned(dm);
    if (n > 0) log.AddLog("HTTP: " + std::to_string(n) + " zadataka prekinuto ranije (agent je bio zaustavljen): ne ponavljaju se sami");
    // The heartbeat of this agent's jobs, on an attachment of its own: the jobs' thread may be
    // inside a long one.
    heart_ = std::make_unique<Tdm_db>();
    heart_->DatabaseName = dm.DatabaseName;
    heart_->UserName = dm.UserName;
    heart_->Password = dm.Password;
    heart_->Open();
    heartbeat_ = std::thread([this] { beat(); });
    thread_ = std::thread([this] { loop(); });
}

Runner::~Runner() {
    {
        const std::lock_guard<std::mutex> hold(m_);
        // `ending_` is set under the lock so that neither thread can miss it between checking its
        // predicate and starting to wait.
        ending_ = true;
    }
    wake_.notify_all();
    // The loop is joined first; a job still running finishes only through the stop test, which now
    // reports true.
    thread_.join();
    heartbeat_.join();
}

void Runner::beat() {
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(m_);
            // The wait returns true only when ending; otherwise the thread beats every 5 s.
            if (wake_.wait_for(hold, std::chrono::seconds(5), [this] { return ending_.load(); })) return;
        }
        try {
            // Refreshes only this agent's queued and running rows.
            heart_->SQL.execute("UPDATE API_JOBS SET HEARTBEAT = ? WHERE OWNER = ? AND STATE IN ('queued', 'running')",
                                {journalTime(true), ThisAgent()});
            heart_->SQL.commitRetaining();
        } catch (const std::exception&) {
            // The next beat tries again; a job is taken for abandoned only after 30 s of none.
        }
    }
}

void Runner::Wake() {
    {
        const std::lock_guard<std::mutex> hold(m_);
        // The flag holds a wake that arrives while the loop is busy, so the loop's next wait
        // returns at once instead of after 5 s.
        woken_ = true;
    }
    wake_.notify_one();
}

void Runner::loop() {
    Tdm_db& dm = s_->dm;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(m_);
            // Wakes on Wake or every 5 s, so jobs queued by other means are also picked up.
            wake_.wait_for(hold, std::chrono::seconds(5), [this] { return woken_ || ending_; });
            if (ending_) return;
            woken_ = false;
        }
        for (;;) {
            // A stop asked from outside ends the thread for good, not just this round.
            if (stopAsked_ && stopAsked_()) return;
            int64_t id = 0;
            Request r;
            try {
                // Another agent's jobs are its own, until it is gone.
                if (const unsigned gone = interruptAbandoned(dm); gone > 0)
                    s_->face.AddLog(std::to_string(gone) + " zadataka drugog agenta prekinuto (agent vise ne radi)");
                // This agent's oldest queued job comes first.
                const auto next = dm.SQL.select("SELECT FIRST 1 ID, ARGS FROM API_JOBS WHERE STATE = 'queued' AND OWNER = ? "
                                                "ORDER BY ID",
                                                {ThisAgent()})
                                      .rows;
                if (next.empty()) {
                    dm.SQL.commitRetaining();
                    break;
                }
                id = next.at(0).at(0).asInt();
                r = requestOf(objectIn(next.at(0).at(1).asString()));
                // The claim holds only while the row is still queued and still this agent's.
                // FIRST_SEQ records the journal's last entry, so show takes the entries written
                // after it. An update count of 0 means the row changed meanwhile, and the next one
                // is tried.
                const unsigned claimed = dm.SQL.execute(
                    "UPDATE API_JOBS SET STATE = 'running', STARTED = ?, FIRST_SEQ = ?, HEARTBEAT = ? WHERE ID = ? "
                    "AND STATE = 'queued' AND OWNER = ?",
                    {journalTime(true), lastJournalEntry(dm), journalTime(true), id, ThisAgent()});
                dm.SQL.commitRetaining();
                if (claimed == 0) continue;
                auto [state, summary] = s_->run(id, r);
                std::string text = compact(summary);
                // Above 8000 characters, the plan and row lists are dropped and `truncated` set.
                // The text is still cut at 8000 characters when written.
                if (text.size() > 8000) {
                    summary.remove("plan"), summary.remove("rows");
                    summary["truncated"] = true;
                    text = compact(summary);
                }
                // LAST_SEQ closes the range of the job's journal entries at the journal's last
                // entry after the run.
                dm.SQL.execute("UPDATE API_JOBS SET STATE = ?, ENDED = ?, LAST_SEQ = ?, SUMMARY = ? WHERE ID = ?",
                               {state, journalTime(true), lastJournalEntry(dm), text.substr(0, 8000), id});
                dm.SQL.commitRetaining();
                // The state as the API spells it; the log says it in the shop's words.
                s_->face.AddLog(state == "done"          ? "zavrsen"
                                : state == "interrupted" ? "prekinut"
                                                         : "nije uspio");
            } catch (const std::exception& e) {
                s_->face.AddLog(std::string("Greska baze: ") + e.what());
                // On a database error the inner loop stops, and the next wake or 5 s timeout tries
                // again.
                break;
            }
        }
    }
}

}  // namespace jobs

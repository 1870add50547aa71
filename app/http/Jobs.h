// The HTTP interface's device commands run as jobs: a POST keeps the job in the database and
// answers at once (202 and the job's address); one thread of the agent runs the jobs one after
// another, each in a session of its own (its registers side by side), and keeps its state and
// each register's summary in the database, where a restart finds them. The results record by
// record are the journal's entries of its run. A job that was queued or running when the agent
// ended (a kill, a power cut) is shown as interrupted with what its journal holds, and nothing
// of it runs again by itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <QJsonObject>

#include "CodePage.h"
#include "HostWindow.h"
#include "Settings.h"

class AppCore;
class Tdm_db;

namespace jobs {

// A job's request, checked: what it runs and on which registers.
struct Request {
    std::string command;
    std::string registers;  // "all", or a register's number
    bool dryRun = false;
    std::map<std::string, std::string> args;
};
// The request from its JSON, or why it is none (for a 400 or 422); `core` knows the commands
// and the registers.
std::optional<Request> parse(AppCore& core, const QJsonObject& body, std::string& why, int& status);

// This agent as a job's owner ("host:pid:start").
const std::string& ThisAgent();
// The jobs of an agent that is gone (its heartbeat stopped 30 s ago, or its process on this host
// ended) marked interrupted; how many.
unsigned interruptAbandoned(Tdm_db& dm);
// A new job queued, owned by this agent (its number); or, with an Idempotency-Key seen before,
// that job's number (`same` false when the earlier request was another one).
int64_t post(Tdm_db& dm, const std::string& idempotencyKey, const std::string& requestHash, const Request& r,
             bool& repeated, bool& same);
// A job as the interface shows it (nothing when there is none).
std::optional<QJsonObject> show(Tdm_db& dm, int64_t id, CodePage cp);

// The thread that runs the jobs.
class Runner {
public:
    // Jobs of an earlier run that never ended are marked interrupted first. `stopAsked` is the
    // agent's stop (a job in progress ends as a command the user stopped).
    // `pause`: the fixed waits between requests (none: slept).
    Runner(const std::string& directory, const Settings& settings, THostWindow& log, std::function<bool()> stopAsked,
           std::function<void(int ms)> pause = {});
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    // A job was queued.
    void Wake();

    struct Session;

private:
    void loop();
    void beat();  // this agent's jobs said to be alive, every 5 s
    std::unique_ptr<Session> s_;
    std::function<bool()> stopAsked_;
    std::mutex m_;
    std::condition_variable wake_;
    bool woken_ = true;
    std::atomic<bool> ending_{false};  // a job in progress stops as the user's Stop stops it
    std::unique_ptr<Tdm_db> heart_;
    std::thread heartbeat_;
    std::thread thread_;
};

}  // namespace jobs

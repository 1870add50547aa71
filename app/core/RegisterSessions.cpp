#include "RegisterSessions.h"

#include "CoreSession.h"
#include "DeviceRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "AppCore.h"
#include "DM_db_source.h"
#include "U_Podesavanje.h"

namespace {

// What the sessions hand to the thread that started them: work to run there (a log line, a
// step of a bar, a question, a register that is through), and the user's Stop the other way.
class Mailbox {
public:
    void post(std::function<void()> work) {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            queue_.push_back(std::move(work));
        }
        ready_.notify_one();
    }
    // Runs `work` on the starting thread and waits for its answer.
    template <class T>
    T ask(std::function<T()> work) {
        auto answer = std::make_shared<std::promise<T>>();
        std::future<T> got = answer->get_future();
        post([answer, work = std::move(work)] {
            try {
                answer->set_value(work());
            } catch (...) {
                answer->set_exception(std::current_exception());
            }
        });
        return got.get();
    }
    // The starting thread: runs what is queued, waiting up to `wait` for something to come.
    void runQueued(std::chrono::milliseconds wait) {
        std::deque<std::function<void()>> now;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            ready_.wait_for(hold, wait, [this] { return !queue_.empty(); });
            now.swap(queue_);
        }
        for (auto& work : now) work();
    }
    std::atomic<bool> stop{false};

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

// A session's face: everything goes through the mailbox to the face of the starting thread;
// the log lines and the dialogs' texts say which register they are about.
class SessionFace : public Dialogs, public THostWindow, public Progress {
public:
    SessionFace(Mailbox& mail, Dialogs& dialogs, THostWindow& host, Progress& progress, int codePageIndex)
        : mail_(mail), dialogs_(dialogs), host_(host), progress_(progress), codePageIndex_(codePageIndex) {}
    void Serve(int number) { number_ = number, who_ = "Kasa " + std::to_string(number) + ": "; }

    // An error does not hold the register's line up; it is shown, and counted by the session.
    // (What is posted names the face's parts, not this session's: it may be through before
    // its last lines are shown.)
    void ShowError(const std::string& text) override {
        mail_.post([&d = dialogs_, t = who_ + text] { d.ShowError(t); });
    }
    void ShowMessage(const std::string& text) override {
        mail_.post([&d = dialogs_, t = who_ + text] { d.ShowMessage(t); });
    }
    std::optional<std::string> InputQuery(const std::string& title, const std::string& prompt,
                                          const std::string& initial) override {
        return mail_.ask<std::optional<std::string>>(
            [&] { return dialogs_.InputQuery(who_ + title, prompt, initial); });
    }
    bool Confirm(const std::string& text) override {
        return mail_.ask<bool>([&] { return dialogs_.Confirm(who_ + text); });
    }
    std::optional<std::string> SaveFileName(const std::string& filter) override {
        return mail_.ask<std::optional<std::string>>([&] { return dialogs_.SaveFileName(filter); });
    }
    std::optional<std::string> OpenFileName(const std::string& filter) override {
        return mail_.ask<std::optional<std::string>>([&] { return dialogs_.OpenFileName(filter); });
    }

    int CodePageIndex() const override { return codePageIndex_; }
    void AddLog(const std::string& line) override {
        mail_.post([&h = host_, l = who_ + line] { h.AddLog(l); });
    }

    void Start(int total) override {
        total_ = total, done_ = 0;
        bar();
    }
    bool Step() override {
        ++done_;
        bar();
        return !mail_.stop;
    }
    void End() override {
        done_ = total_;
        bar();
    }
    bool StopAsked() const override { return mail_.stop; }

private:
    void bar() {
        mail_.post([&p = progress_, n = number_, d = done_, t = total_] { p.RegisterProgress(n, d, t); });
    }
    Mailbox& mail_;
    Dialogs& dialogs_;
    THostWindow& host_;
    Progress& progress_;
    const int codePageIndex_;
    int number_ = 0;
    std::string who_;
    int total_ = 0, done_ = 0;
};

// What every session starts from, copied from the starting core before any session runs: the
// window lets its events run meanwhile, and a choice made in it must not change a session
// half-way.
// The registers by the port they answer on, each port's registers in the list's order.
struct Turns {
    std::string port;
    std::vector<RegisterInfo> registers;
};

}  // namespace

// The registers' sessions, started from a core whose face shows their log lines and progress and
// whose session they are opened like.
class SideBySide : CorePart {
public:
    explicit SideBySide(AppCore& main) : CorePart(main), main_(main) {}
    int run(const std::vector<RegisterInfo>& registers,
                   const std::function<CommandResult(AppCore&)>& command,
                   const std::function<void(const RegisterResult&)>& finished, bool sideBySide) {
        if (registers.empty()) return Done;
        // The line open before (to whichever register) is closed by its own model first.
        if (main_.Connected) main_.Devices().ConnectOrDisconnect();
        // Held as one device command: no other starts on this core meanwhile.
        if (deviceBusy()) {
            log("Druga komanda prema kasi je u toku: ova komanda nije pokrenuta");
            return CouldNotRun;
        }
        deviceBusy() = true;
        struct NotBusy {
            bool& busy;
            ~NotBusy() { busy = false; }
        } notBusy{deviceBusy()};

        const std::vector<Turns> turns = sideBySide ? byPort(registers) : std::vector<Turns>{{"", registers}};
        Mailbox mail;
        std::mutex beforeConnect;  // the simulated register is pointed by one session at a time
        // Each register's session like the one that starts them (the simulated register pointed by
        // one session at a time).
        SessionSetup seed = main_.Setup();
        if (main_.BeforeConnect)
            seed.beforeConnect = [&beforeConnect, connect = main_.BeforeConnect](Settings& s) {
                const std::lock_guard<std::mutex> one(beforeConnect);
                connect(s);
            };
        const int codePageIndex = host_.CodePageIndex();
        int worst = Done;
        size_t through = 0;
        ProgressSteps whole(progress_, static_cast<int>(registers.size()));
        auto done = [&](const RegisterResult& r) {
            const std::string who = "Kasa " + std::to_string(r.reg.number);
            if (!r.reached && r.result.outcome.stopped) {
                log(who + ": prekinuto prije veze, nista nije poslato");
            } else if (!r.reached) {
                log(who + (r.reg.ibo.empty() ? "" : " (IBO " + r.reg.ibo + ")") + ": nije dostupna");
            } else {
                const Outcome& o = r.result.outcome;
                int64_t failed = 0;
                for (const RecordOutcome& x : o.records) failed += x.verdict != RecordOutcome::Verdict::Accepted;
                log(who + " (IBO " + r.ibo + "): upisano " + std::to_string(o.count(RecordOutcome::What::Written)) +
                         ", obrisano " + std::to_string(o.count(RecordOutcome::What::Deleted)) + ", neuspjesno " +
                         std::to_string(failed + o.unstored));
            }
            worst = std::max(worst, r.reached ? r.result.status : static_cast<int>(Incomplete));
            ++through;
            if (!whole.step()) mail.stop = true;
            if (finished) finished(r);
        };

        std::vector<std::thread> threads;
        for (const Turns& t : turns) {
            threads.emplace_back([&, t] {
                SessionFace face(mail, main_.Ask(), host_, progress_, codePageIndex);
                for (const RegisterInfo& reg : t.registers) {
                    face.Serve(reg.number);
                    RegisterResult r = session(seed, face, reg, command, mail);
                    mail.post([&done, r = std::move(r)] { done(r); });
                }
            });
        }
        while (through < registers.size()) {
            mail.runQueued(std::chrono::milliseconds(50));
            host_.ProcessMessages();
            if (progress_.StopAsked()) mail.stop = true;
        }
        for (std::thread& th : threads) th.join();
        mail.runQueued(std::chrono::milliseconds(0));
        // What the sessions changed shows in the tables open here.
        reloadTables(false);
        return worst;
    }

private:
    std::vector<Turns> byPort(const std::vector<RegisterInfo>& registers) {
        std::vector<Turns> turns;
        RegisterInUseKept kept(main_);
        for (const RegisterInfo& r : registers) {
            main_.RegisterList().Use(r);
            // A simulated register answers every register on one port of its own.
            const std::string port = main_.BeforeConnect ? std::string() : main_.PortName();
            auto same = std::find_if(turns.begin(), turns.end(), [&](const Turns& t) { return t.port == port; });
            if (same == turns.end()) turns.push_back({port, {r}});
            else same->registers.push_back(r);
        }
        for (const Turns& t : turns) {
            if (t.registers.size() < 2 || t.port.empty()) continue;
            std::string numbers;
            for (size_t i = 0; i < t.registers.size(); ++i)
                numbers += (i == 0 ? "" : i + 1 == t.registers.size() ? " i " : ", ") + std::to_string(t.registers[i].number);
            log("Kase " + numbers + " su na istom portu " + t.port + ": rade jedna za drugom");
        }
        return turns;
    }

    // One register in a session of its own: its own attachment, link and core, the settings of
    // the core that started it with the register's over them.
    static RegisterResult session(const SessionSetup& seed, SessionFace& face, const RegisterInfo& reg,
                                  const std::function<CommandResult(AppCore&)>& command, Mailbox& mail) {
        RegisterResult r;
        r.reg = reg;
        r.result.status = Incomplete;
        if (mail.stop) {
            r.result.outcome.stopped = true;
            return r;
        }
        CoreSession session(face, face, face, seed);
        AppCore& core = session.core;
        try {
            session.Open();
        } catch (const std::exception& e) {
            face.ShowError(std::string("Greska otvaranja baze podataka!\r") + e.what());
            r.result.status = CouldNotRun;
            return r;
        }
        try {
            core.RegisterList().Use(reg);
            r.busy = core.Devices().ConnectOrDisconnect() == DeviceCommands::LinkChange::Busy;
            if (!core.Connected) return r;
            r.reached = true;
            r.result = command(core);
            r.ibo = session.link.IBO;
        } catch (const std::exception& e) {
            face.ShowError(e.what());
            r.result.status = std::max(r.result.status, static_cast<int>(Incomplete));
        }
        try {
            if (core.Connected) core.Devices().ConnectOrDisconnect();
            core.Close(false);
        } catch (const std::exception& e) {
            face.ShowError(e.what());
        }
        return r;
    }

    AppCore& main_;
};

int RunSideBySide(AppCore& main, const std::vector<RegisterInfo>& registers,
                  const std::function<CommandResult(AppCore&)>& command,
                  const std::function<void(const RegisterResult&)>& finished, bool sideBySide) {
    return SideBySide(main).run(registers, command, finished, sideBySide);
}

// One device command from its start to its end, inside the core. The window lets events run
// inside every exchange, so a second device command can be clicked while one runs: it is
// refused and sends nothing. A long command asks goOn() between requests and stops when the
// device stopped answering, and step() for the user's Stop. finish() fills the command's
// Outcome: a command that had failed or refused exchanges says so in the log, and a command that
// got as far as the register ends with one line of what it did, record by record ("Upisano N,
// obrisano M, odbijeno R, bez odgovora F" or "Ocitano N, obrisano lokalno M"), which says first
// when the user stopped it.
#pragma once

#include <algorithm>
#include <vector>
#include <chrono>
#include <optional>
#include <string>

#include "CoreState.h"
#include "DM_db_source.h"
#include "Outcome.h"
#include "SessionRecords.h"
#include "U_Podesavanje.h"

class DeviceRun {
public:
    // `command`: the table's name of the command it is ("connect", "detect" for the link's own),
    // which its journal entries are filed under.
    DeviceRun(CoreState& c, std::string command, bool summary = true)
        : c_(c),
          command_(std::move(command)),
          summary_(summary),
          refused_(c.deviceBusy_),
          exchanges_(c.link_.Exchanges),
          failed_(c.link_.FailedExchanges),
          unstored_(c.link_.StoreFailures),
          stored_(c.link_.RecordsStored),
          removed_(c.link_.RecordsRemoved),
          started_(std::chrono::steady_clock::now()),
          pausedBefore_(c.pausedMs_) {
        if (refused_) {
            c_.log("Druga komanda prema kasi je u toku: ova komanda nije pokrenuta");
            return;
        }
        c_.deviceBusy_ = true;
        c_.running_ = this;
        c_.link_.FailuresInARow = 0;
        // Each stored change still gets its own commit; the disk's flush runs while the next
        // request travels and the register answers, not before the request goes out.
        behind_.emplace(c_.dm_.SQL);
        c_.link_.WhileWaiting = [this] {
            try {
                c_.dm_.SQL.commitWaiting();
                kept();
            } catch (const std::exception& e) {
                c_.link_.StoreError = e.what();
            }
        };
    }
    ~DeviceRun() {
        if (refused_) return;
        c_.link_.WhileWaiting = nullptr;
        behind_.reset();
        c_.deviceBusy_ = false;
        c_.running_ = nullptr;
    }
    DeviceRun(const DeviceRun&) = delete;
    DeviceRun& operator=(const DeviceRun&) = delete;

    // False when another device command is running.
    bool started() const { return !refused_; }
    const std::string& command() const { return command_; }
    bool onServer() const { return c_.dm_.OnServer(); }
    // The open tables reloaded, their edits kept; false after an error dialog.
    bool reloadTables() { return c_.reloadTables(false); }
    // False once the device stopped answering or the local database stopped taking what it
    // sends (said once in the log).
    bool goOn() {
        if (out_.gaveUp) return false;
        lostIfCommitFailed();
        if (!c_.link_.StoreError.empty()) {
            c_.log("Lokalna baza ne prima podatke (" + c_.link_.StoreError + "): komanda prekinuta");
            out_.gaveUp = true;
        } else if (c_.link_.FailuresInARow >= CoreState::MaxFailuresInARow) {
            c_.log("Kasa ne odgovara (" + std::to_string(c_.link_.FailuresInARow) +
                   " razmjene zaredom bez odgovora): komanda prekinuta");
            out_.gaveUp = true;
        }
        return !out_.gaveUp;
    }
    // The command's progress: `total` steps from here to its end.
    void progress(int total) { steps_.emplace(c_.progress_, total); }
    // One step of the progress; false when the user stopped the command.
    bool step() {
        if (steps_ && !steps_->step()) out_.stopped = true;
        return !out_.stopped;
    }

    // The command got as far as the register: its closing line counts writes or reads.
    void writes() { out_.ran = true, reads_ = false; }
    void reads() { out_.ran = true, reads_ = true; }

    // The verdict on one record written or deleted, from the last request's verdict and how it
    // ended on the line: a request that went out, or was refused before going out, and was not
    // accepted is a refusal.
    void counted(int64_t key, device::Verdict verdict, RecordOutcome::What what = RecordOutcome::What::Written) {
        if (verdict == device::Verdict::Refused) ++out_.refused;
        out_.records.push_back({key, what, recordVerdict(verdict)});
    }
    // The same from a request operation's verdict flag and how the request ended on the line.
    void counted(int64_t key, bool accepted, RecordOutcome::What what = RecordOutcome::What::Written) {
        counted(key, device::VerdictOf(c_.link_, accepted), what);
    }
    // A record the register keeps shorter than it was sent (its name cut to `width`): said once,
    // for all of them, when the command ends.
    void cut(int64_t key, int width) { cut_.push_back(key), cutWidth_ = width; }
    // The last record written was taken, but its read-back holds something else.
    void unconfirmed(int64_t key) {
        if (verdictOfLast(key, RecordOutcome::Verdict::Unconfirmed)) ++out_.unconfirmed;
    }
    // The last record written was taken, but its read-back went unanswered: what the register
    // holds is not known, as for a write without an answer.
    void unanswered(int64_t key) { verdictOfLast(key, RecordOutcome::Verdict::Unanswered); }
    // A record of `count` lines read in one answer (the header): each line counts as read.
    void readLines(int64_t key, int count) {
        readOne(key);
        if (out_.records.back().verdict != RecordOutcome::Verdict::Accepted || count < 2) return;
        for (int i = 1; i < count; ++i) out_.records.push_back({key + i, out_.records.back().what, RecordOutcome::Verdict::Accepted});
        extraRead_ += count - 1;
    }
    // One record read: what the answer handlers did with it since the last one.
    void readOne(int64_t key) {
        const int64_t stored = c_.link_.RecordsStored, removed = c_.link_.RecordsRemoved;
        RecordOutcome::What what = stored > lastStored_    ? RecordOutcome::What::Read
                                   : removed > lastRemoved_ ? RecordOutcome::What::RemovedLocally
                                                            : RecordOutcome::What::Empty;
        lastStored_ = stored, lastRemoved_ = removed;
        read(key, what);
    }
    // One record read that the list does not keep (the advertising lines).
    void readNotStored(int64_t key) {
        read(key, RecordOutcome::What::Read);
        if (out_.records.back().verdict == RecordOutcome::Verdict::Accepted) ++extraRead_;
    }

    // The last change's commit, made now; false (said in the log, counted as not stored) when
    // the database refused it.
    bool settle() {
        if (!behind_) return true;
        c_.link_.WhileWaiting = nullptr;
        try {
            behind_->finish();
            kept();
            return true;
        } catch (const std::exception& e) {
            lostIfCommitFailed();
            c_.log("Lokalna baza ne prima podatke (" + std::string(e.what()) + "): zadnja izmjena nije upisana");
            ++settleFailures_;
            return false;
        }
    }

    // The command's Outcome, and its lines in the log.
    Outcome finish() {
        if (refused_) return out_;
        settle();
        steps_.reset();
        out_.exchanges = c_.link_.Exchanges - exchanges_;
        out_.failed = c_.link_.FailedExchanges - failed_;
        out_.unstored = c_.link_.StoreFailures - unstored_ + settleFailures_;
        if (out_.exchanges > 0) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() -
                                   static_cast<double>(c_.pausedMs_ - pausedBefore_) / 1000.0;
            c_.lastExchangeSeconds = std::max(0.0, seconds) / static_cast<double>(out_.exchanges);
        }
        if (!cut_.empty()) sayCut();
        if (!summary_) return out_;
        if (out_.failed > 0 || out_.refused > 0 || out_.unstored > 0)
            c_.log("Neuspjesno: " + std::to_string(out_.failed) + " od " + std::to_string(out_.exchanges) +
                   " razmjena bez odgovora kase, " + std::to_string(out_.refused) + " zahtjeva odbijeno" +
                   (out_.unstored ? ", " + std::to_string(out_.unstored) + " odgovora nije upisano u bazu" : ""));
        if (!out_.ran) return out_;
        using W = RecordOutcome::What;
        using V = RecordOutcome::Verdict;
        std::string counts;
        if (reads_) {
            counts = "Ocitano " + std::to_string(c_.link_.RecordsStored - stored_ + extraRead_) + ", obrisano lokalno " +
                     std::to_string(c_.link_.RecordsRemoved - removed_);
        } else {
            int64_t refused = 0, unanswered = 0;
            for (const RecordOutcome& r : out_.records) {
                refused += r.verdict == V::Refused;
                unanswered += r.verdict == V::Unanswered;
            }
            counts = "Upisano " + std::to_string(out_.count(W::Written)) + ", obrisano " +
                     std::to_string(out_.count(W::Deleted)) + ", odbijeno " + std::to_string(refused) +
                     ", bez odgovora " + std::to_string(unanswered);
            if (out_.unconfirmed > 0) counts += ", nije potvrdjeno " + std::to_string(out_.unconfirmed);
        }
        c_.log(out_.stopped ? "Prekinuto na zahtjev korisnika: " + counts : counts);
        return out_;
    }

private:
    void sayCut() {
        const std::string width = std::to_string(cutWidth_);
        if (cut_.size() == 1) {
            c_.log("Naziv artikla " + std::to_string(cut_.front()) + " ce biti skracen na " + width + " znakova");
            return;
        }
        std::string codes;
        for (size_t i = 0; i < cut_.size() && i < 10; ++i) codes += (i ? ", " : "") + std::to_string(cut_[i]);
        if (cut_.size() > 10) codes += ", ...";
        c_.log("Nazivi " + std::to_string(cut_.size()) + " artikala ce biti skraceni na " + width + " znakova (" + codes + ")");
    }
    // What the stored and removed counts were when every change so far was committed; a change
    // whose waiting commit failed is not in the database, so it does not count as stored.
    void kept() { keptStored_ = c_.link_.RecordsStored, keptRemoved_ = c_.link_.RecordsRemoved; }
    void lostIfCommitFailed() {
        if (!c_.dm_.SQL.takeWaitingCommitFailure()) return;
        c_.link_.RecordsStored = keptStored_, c_.link_.RecordsRemoved = keptRemoved_;
    }

    bool verdictOfLast(int64_t key, RecordOutcome::Verdict v) {
        for (auto r = out_.records.rbegin(); r != out_.records.rend(); ++r)
            if (r->key == key) {
                r->verdict = v;
                return true;
            }
        return false;
    }

    void read(int64_t key, RecordOutcome::What what) {
        out_.records.push_back({key, what, recordVerdict(device::ExchangeVerdict(c_.link_))});
    }
    static RecordOutcome::Verdict recordVerdict(device::Verdict v) {
        switch (v) {
            case device::Verdict::Accepted: return RecordOutcome::Verdict::Accepted;
            case device::Verdict::Unanswered: return RecordOutcome::Verdict::Unanswered;
            case device::Verdict::Refused: break;
        }
        return RecordOutcome::Verdict::Refused;
    }

    CoreState& c_;
    std::string command_;
    bool summary_;
    bool refused_;
    int64_t exchanges_, failed_, unstored_, stored_, removed_;
    int64_t lastStored_ = stored_, lastRemoved_ = removed_;
    int64_t extraRead_ = 0;
    int64_t settleFailures_ = 0;
    int64_t keptStored_ = stored_, keptRemoved_ = removed_;
    std::chrono::steady_clock::time_point started_;
    int64_t pausedBefore_;
    std::optional<db::CommitBehind> behind_;
    bool reads_ = false;
    std::optional<ProgressSteps> steps_;
    std::vector<int64_t> cut_;
    int cutWidth_ = 0;
    Outcome out_;
};

// Runs `body(run)` as one device command: refused while another runs, database failures in an
// error dialog.
template <class F>
Outcome deviceCommand(CoreState& core, const char* command, F&& body) {
    DeviceRun run(core, command);
    if (!run.started()) return {};
    // On a shared database a command works on the rows as they are when it starts. When it
    // ends, what it (and other programs) changed shows: an article read removes rows by
    // statement, which the open table does not see by itself.
    if (!run.onServer() || run.reloadTables()) {
        core.guarded([&] { body(run); });
        run.settle();
        run.reloadTables();
    }
    return run.finish();
}

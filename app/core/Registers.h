// The shop's registers, what each one holds, and the journal of what each one got. The list of
// articles is one for the whole shop; each register keeps the copy it was last confirmed to hold
// (written and read back, or read), so that "Upisi izmjene" to any register sends what that
// register lacks, whatever the marks say after another register was written. A database without
// registers of its own has one, number 1, with the settings of tarvela.ini.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CoreState.h"
#include "Firebird.h"
#include "Records.h"
#include "Settings.h"
#include "TableStore.h"


struct RegisterInfo {
    int number = 1;
    std::string name;  // plain text in UTF-8, as typed (the program's own, not a register's bytes)
    std::string model = "orbella";  // a device model's key
    std::string port = "COM1";      // COMn, a device path or tcp://HOST:PORT
    int speed = 57600;
    std::string ibfk, ibsa;
    std::string codePage = "latinica";
    std::string ibo, lastSeen;  // as last connected ("" : never)
};

// A register's connection settings over `s`, and the other way round.
void applyRegister(const RegisterInfo& r, Settings& s);
RegisterInfo registerFromSettings(const Settings& s);

// In a restored database: what each register holds is not known (the backup's record of it is
// older than the registers), so the next write of the changes to each reads it first.
void forgetWhatRegistersHold(db::Connection& c);

// One journal line as `journal` prints it and the page shows it.
struct JournalEntry {
    int64_t sequence = 0;  // its number: later entries have higher ones
    std::string time;
    int registerNumber = 0;
    std::string command, kind, key, outcome, text;
    std::string by;  // who ran it: "prozor", "komandna linija", "agent", "HTTP", "zadatak N" ("": an earlier version)
};

struct JournalFilter {
    std::optional<int> registerNumber;
    std::string key;    // an article code (its entries only); "" : all
    std::string since;  // YYYY-MM-DD; "" : all
    std::string outcome;
    int limit = 0;  // the newest this many; 0: all
    // A feed: the entries numbered after this one, the oldest first (`limit` of them), up to
    // `upTo` (JournalSettled).
    std::optional<int64_t> after, upTo;
};

// The transaction context variables with which a writer marks, where readers of the feeds see it,
// where its entries still to be committed begin: the journal's number before its first entry, the
// moment of its first change of an article (set by the article changes' trigger).
inline constexpr const char* JournalMark = "TARVELA_JOURNAL";
inline constexpr const char* ChangesMark = "TARVELA_CHANGES";
// The marks of `name` of the other transactions open now (read in a transaction begun after the
// caller's last commit, as the monitoring tables keep one picture per transaction).
std::vector<std::string> openTransactionMarks(Tdm_db& dm, const char* name);

// What a register's copy is, per article code.
using Holdings = std::map<int32_t, device::Article>;

class Registers : CorePart {
public:
    static constexpr int JournalLimit = 200000;
    explicit Registers(CoreState& core) : CorePart(core) {}

    // The shop's registers in number order; none kept: the settings' one, number 1.
    std::vector<RegisterInfo> List();
    // Whether the database keeps registers of its own (else the settings file's is the one).
    bool KeptInDatabase();
    // Adds a register and gives its number, one no register had before (0: refused, said in an
    // error dialog). The first one added to a database without registers comes after `sofar`,
    // the register it knew until now (the one of tarvela.ini), which is kept as number 1 with
    // what it holds when it ever reached a register.
    int Add(RegisterInfo r, RegisterInfo sofar);
    // Why `name` cannot name a register (empty: it can): control characters, a number or "all"
    // (those choose registers by number or all of them), more than the table keeps.
    static std::string NameProblem(const std::string& name);
    // False when there is no such register (said in the log).
    bool Remove(int number);
    // Register `number` named `name`; the settings file's register while none is kept (`sofar`,
    // as that file describes it) is kept as register 1 under that name.
    bool Rename(int number, const std::string& name, const RegisterInfo& sofar);
    // A register by its number or its name ("" : none such).
    std::optional<RegisterInfo> Find(const std::string& numberOrName);
    // The device commands talk to `r` from now on: its settings become the core's.
    void Use(const RegisterInfo& r);
    // After a connection: the IBO the register gave and the time, on the register in use.
    void Seen(const std::string& ibo);
    // The IBO register `number` last answered with ("": it never answered).
    std::string KnownIbo(int number);
    // Another register took number `number`'s place (answering with `ibo`): what it holds is
    // not known until it is read.
    void Replaced(int number, const std::string& ibo);
    // What register `number` holds is not known (after a restore, a replacement): a write of the
    // changes reads it first. Known again once read.
    bool HoldingsUnknown(int number);
    void SetHoldingsUnknown(int number, bool unknown);

    // What register `number` holds, as last confirmed, and how many articles that is.
    Holdings Held(int number);
    int64_t HeldCount(int number);

    // The journal, oldest first; and the entries past the limit dropped (at start).
    std::vector<JournalEntry> Journal(const JournalFilter& f);
    // The highest journal number below which no entry can still appear: none past it is handed
    // to a feed while a transaction that may commit one under it is open (its entries would be
    // skipped by a reader that moved past them). Transactions of the same database user are seen.
    int64_t JournalSettled();
    void TrimJournal(int keep = JournalLimit);

private:
    // The settings file's register `r` kept as register 1, with the IBO it answered with.
    void keepAsOne(RegisterInfo r);
};

// The register in use (its settings, number and code page) put back when this ends, whatever
// registers a command went through meanwhile.
class RegisterInUseKept {
public:
    explicit RegisterInUseKept(CoreState& core)
        : core_(core), settings_(core.settings), number_(core.registerNumber), codePage_(core.codePage) {}
    ~RegisterInUseKept() {
        core_.settings = settings_;
        core_.registerNumber = number_;
        core_.SetCodePage(codePage_);
    }
    RegisterInUseKept(const RegisterInUseKept&) = delete;
    RegisterInUseKept& operator=(const RegisterInUseKept&) = delete;
    int number() const { return number_; }

private:
    CoreState& core_;
    Settings settings_;
    int number_;
    CodePage codePage_;
};

// The local time as the journal and the registers keep it.
std::string journalTime(bool withMilliseconds);

// A journal entry's command (the command line's name) in the shop's words, for a person.


// Outcome words of the journal.
inline constexpr const char* Confirmed = "potvrdjeno";
inline constexpr const char* RefusedByRegister = "odbijeno";
inline constexpr const char* NoAnswer = "bez odgovora - ishod nepoznat";
inline constexpr const char* NotStored = "nije upisano u bazu";
inline constexpr const char* NotConfirmed = "nije potvrdjeno";  // taken, but read back otherwise
const char* journalOutcome(device::Verdict v);

// Writes a journal entry for the register in use; it shares the commit of the change it records.
void journal(Tdm_db& dm, int registerNumber, const std::string& command, const char* kind, int64_t key,
             const char* outcome, const std::string& text);
// The values of an article as the journal shows them.
std::string articleText(const device::Article& a);

// What a read finds, stored as the list stores it and kept as what the register in use holds,
// with a journal entry each; a read the list could not store is in the journal too. A compare
// keeps what the register holds only (`intoList` false): the list is left as it is, and each
// record read counts as stored.
class RegisterStore : public device::RecordSink {
public:
    RegisterStore(CoreState& core, Tdm_db& dm, TF_Podesavanje& link, bool intoList = true)
        : core_(core), dm_(dm), link_(link), list_(dm, link), intoList_(intoList) {}
    void Article(const device::Article& a) override;
    void EmptyArticle(int32_t code) override;
    void Operator(const device::Operator& op, bool withPassword) override;
    void EmptyOperator(int32_t number) override;
    void Group(const device::Group& g, bool withRate, int32_t registerId) override;
    void EmptyGroup(int32_t number) override;
    void Rate(int index, double value) override;
    void Header(const device::Header& h) override;

private:
    // The journal's entry of a record read; counted as stored when the list did not count it.
    void kept(const char* kind, int64_t key, const std::string& text, bool stored);
    bool groupsIntoList() const;

    CoreState& core_;
    Tdm_db& dm_;
    TF_Podesavanje& link_;
    device::TableStore list_;
    bool intoList_;
};

// Register `number` holds `a` / no longer holds `code` (sharing the commit of the change).
void hold(Tdm_db& dm, int number, const device::Article& a);
void release(Tdm_db& dm, int number, int32_t code);

// Operators and groups a register holds, as "NAME;PASSWORD" and "NAME;RATE" (an empty part:
// the register's answer did not say).
inline constexpr const char* OperatorKind = "operater";
inline constexpr const char* GroupKind = "grupa";
std::string operatorText(const device::Operator& op, bool withPassword);
std::string groupText(const device::Group& g, bool withRate);
void holdRecord(Tdm_db& dm, int number, const char* kind, int32_t key, const std::string& text);
void releaseRecord(Tdm_db& dm, int number, const char* kind, int32_t key);
std::map<int32_t, std::string> heldRecords(Tdm_db& dm, int number, const char* kind);
// Whether the list's record `listed` is what the register holds (`held`); a part the register's
// answer did not say is taken as the same.
bool sameRecord(const std::string& listed, const std::string& held);

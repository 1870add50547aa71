#include "Registers.h"

#include "Numbers.h"

#include <QDateTime>
#include <cmath>

#include "Compare.h"
#include "DM_db_source.h"
#include "Registry.h"
#include "Schema.h"
#include "Settings.h"
#include "U_Podesavanje.h"

namespace {

const char* const RegisterColumns = "F_ID_KASE, NAZIV, MODEL, PORT, BRZINA, IBFK, IBSA, KODNA_STRANA, IBO, ZADNJA_VEZA";

RegisterInfo registerOf(const db::Row& r) {
    RegisterInfo x;
    x.number = static_cast<int>(r.at(0).asInt());
    x.name = r.at(1).asString();
    x.model = r.at(2).asString();
    x.port = r.at(3).asString();
    x.speed = r.at(4).isNull() ? 57600 : static_cast<int>(r.at(4).asInt());
    x.ibfk = r.at(5).asString();
    x.ibsa = r.at(6).asString();
    x.codePage = r.at(7).asString();
    x.ibo = r.at(8).asString();
    x.lastSeen = r.at(9).asString();
    return x;
}

// Kinds of KASA_ZAPISI rows about a register itself: the IBO of the register the settings file
// describes (before it has a row of its own), and the mark that what it holds is not known.
constexpr const char* IdentityKind = "ibo";
constexpr const char* UnknownKind = "nepoznato";

// Whether register `number` ever reached a register: it answered, holds something, or the
// journal names it.
bool everUsed(Tdm_db& dm, int number) {
    return !dm.SQL
                .select("SELECT 1 FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM KASA_ROBA WHERE F_ID_KASE = ?) "
                        "OR EXISTS (SELECT 1 FROM KASA_ZAPISI WHERE F_ID_KASE = ?) "
                        "OR EXISTS (SELECT 1 FROM DNEVNIK WHERE F_ID_KASE = ?)",
                        {number, number, number})
                .rows.empty();
}

// A number no register had: the sequence, moved past every number the tables name (a database
// of the version before the sequence).
int nextRegisterNumber(Tdm_db& dm) {
    const db::ResultSet used = dm.SQL.select(
        "SELECT MAX(N) FROM (SELECT MAX(F_ID_KASE) N FROM KASE UNION ALL SELECT MAX(F_ID_KASE) FROM KASA_ROBA "
        "UNION ALL SELECT MAX(F_ID_KASE) FROM KASA_ZAPISI UNION ALL SELECT MAX(F_ID_KASE) FROM DNEVNIK)");
    const int64_t floor = used.rows.at(0).at(0).isNull() ? 0 : used.rows.at(0).at(0).asInt();
    const std::string step = std::string("SELECT GEN_ID(") + db::schema::RegisterSequence + ", CAST(? AS BIGINT)) FROM RDB$DATABASE";
    int64_t n = dm.SQL.select(step, {int64_t{1}}).rows.at(0).at(0).asInt();
    if (n <= floor) n = dm.SQL.select(step, {floor - n + 1}).rows.at(0).at(0).asInt();
    if (n > INT32_MAX) throw std::runtime_error("Nema vise slobodnih brojeva kasa");
    return static_cast<int>(n);
}

void insertRegister(Tdm_db& dm, const RegisterInfo& r) {
    dm.SQL.execute(std::string("INSERT INTO KASE (") + RegisterColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {r.number, r.name, r.model, r.port, r.speed, r.ibfk, r.ibsa, r.codePage, r.ibo, r.lastSeen});
}

}  // namespace

void applyRegister(const RegisterInfo& r, Settings& s) {
    if (const int m = device::ModelIndex(r.model); m >= 0) s.TipUredjajaIndex = m;
    int n = 0;
    if (r.port.size() >= 4 && r.port.compare(0, 3, "COM") == 0 && parseInt(r.port.substr(3), n) && n >= 1 && n <= 9) {
        s.ComPortIndex = n - 1;
        s.Port.clear();
    } else {
        s.Port = r.port;
        s.ComPortIndex = -1;
    }
    s.SpeedIndex = r.speed == 9600 ? 0 : 1;
    s.IBFK = r.ibfk;
    s.IBSA = r.ibsa;
    s.JezikIndex = r.codePage == "cirilica" ? 1 : 0;
}

RegisterInfo registerFromSettings(const Settings& s) {
    RegisterInfo r;
    const auto& models = device::Models();
    if (s.TipUredjajaIndex >= 0 && s.TipUredjajaIndex < static_cast<int>(models.size()))
        r.model = models[s.TipUredjajaIndex].key;
    r.port = portNameOf(s);
    r.speed = s.SpeedIndex == 0 ? 9600 : 57600;
    r.ibfk = s.IBFK;
    r.ibsa = s.IBSA;
    r.codePage = s.JezikIndex == 1 ? "cirilica" : "latinica";
    return r;
}

std::string journalTime(bool withMilliseconds) {
    return QDateTime::currentDateTime()
        .toString(withMilliseconds ? "yyyy-MM-dd HH:mm:ss.zzz" : "yyyy-MM-dd HH:mm:ss")
        .toStdString();
}

const char* journalOutcome(device::Verdict v) {
    switch (v) {
        case device::Verdict::Accepted: return Confirmed;
        case device::Verdict::Refused: return RefusedByRegister;
        case device::Verdict::Unanswered: break;
    }
    return NoAnswer;
}

std::string articleText(const device::Article& a) {
    char price[32];
    std::snprintf(price, sizeof price, "%.2f", a.price);
    return device::trimmedBytes(a.name) + ";" + a.barcode + ";" + std::to_string(a.group) + ";" +
           std::to_string(a.rate) + ";" + price;
}

void journal(Tdm_db& dm, int registerNumber, const std::string& command, const char* kind, int64_t key,
             const char* outcome, const std::string& text) {
    // Before its first entry a transaction says, where the journal's readers see it, that the
    // entries it may still commit come after the journal's number now: a feed hands out nothing
    // past that until it commits (numbers are taken at insert and seen at commit, and a reader
    // that moved past a number would never see it). Marked with the transaction's own number,
    // so that a mark carried over by a retaining commit counts for nothing.
    dm.SQL.select(std::string("SELECT RDB$SET_CONTEXT('USER_TRANSACTION', '") + JournalMark + "', CURRENT_TRANSACTION || ':' || "
                  "GEN_ID(" + db::schema::JournalSequence + ", 0)) FROM RDB$DATABASE WHERE COALESCE(RDB$GET_CONTEXT("
                  "'USER_TRANSACTION', '" + JournalMark + "'), '') NOT STARTING WITH (CURRENT_TRANSACTION || ':')");
    dm.SQL.executeWithChange(std::string("INSERT INTO DNEVNIK (ID, VRIJEME, F_ID_KASE, KOMANDA, VRSTA, KLJUC, ISHOD, TEKST, "
                                         "JOB_ID, KO) VALUES (NEXT VALUE FOR ") +
                                 db::schema::JournalSequence + ", ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             {journalTime(true), registerNumber, command.substr(0, 32), kind, std::to_string(key),
                              outcome, text.substr(0, 200), dm.Job > 0 ? db::Value(dm.Job) : db::Value(),
                              dm.Actor.empty() ? db::Value() : db::Value(dm.Actor.substr(0, 24))});
}

namespace {

// What a register holds is kept only for a register that is there: one removed meanwhile (by
// another program on a shared database) stops the command that writes to it. Another program
// writing the same register's records at the same moment is said in the shop's words.
void requireRegister(Tdm_db& dm, int number) {
    if (dm.SQL
            .select("SELECT 1 FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM KASE WHERE F_ID_KASE = ?) "
                    "OR NOT EXISTS (SELECT 1 FROM KASE)",
                    {number})
            .rows.empty())
        throw std::runtime_error("Kasa " + std::to_string(number) +
                                 " je uklonjena (u drugom programu): sto je do sada upisano ostaje u kasi, komanda je prekinuta");
}

template <class F>
void holding(Tdm_db& dm, int number, F&& change) {
    requireRegister(dm, number);
    try {
        change();
    } catch (const db::DbError& e) {
        const std::string what = e.what();
        // (Two programs adding the same record at once: the one that waited meets the other's
        // row as a key violation.)
        if (what.find("update conflicts") != std::string::npos || what.find("deadlock") != std::string::npos ||
            what.find("lock conflict") != std::string::npos || what.find("violation of PRIMARY or UNIQUE KEY") != std::string::npos)
            throw std::runtime_error("Drugi program istovremeno pise u kasu " + std::to_string(number) +
                                     ": ova komanda je prekinuta, pokrenite je ponovo kad onaj zavrsi");
        throw;
    }
}

}  // namespace

void hold(Tdm_db& dm, int number, const device::Article& a) {
    holding(dm, number, [&] { dm.SQL.executeWithChange(
        "UPDATE OR INSERT INTO KASA_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_BAR_CODE, F_NAZIV_ROBE, F_SIFRA_GRUPA, "
        "F_SIFRA_POR_STOPE, F_CIJENA_ROBE, VRIJEME) VALUES (?, ?, ?, ?, ?, ?, ?, ?) MATCHING (F_ID_KASE, F_SIFRA_ROBE)",
        {number, a.code, a.barcode.substr(0, 14), a.name.substr(0, 32), a.group, a.rate,
         std::nearbyint(a.price * 10000) / 10000, journalTime(false)}); });
}

void release(Tdm_db& dm, int number, int32_t code) {
    dm.SQL.executeWithChange("DELETE FROM KASA_ROBA WHERE F_ID_KASE = ? AND F_SIFRA_ROBE = ?", {number, code});
}

// ---- the registers ---------------------------------------------------------------------------------

std::vector<RegisterInfo> Registers::List() {
    std::vector<RegisterInfo> list;
    for (const db::Row& r : dm_.SQL.select(std::string("SELECT ") + RegisterColumns + " FROM KASE ORDER BY F_ID_KASE").rows)
        list.push_back(registerOf(r));
    if (list.empty()) {
        RegisterInfo one = registerFromSettings(core_.settings);
        one.number = 1;
        list.push_back(one);
    }
    return list;
}

std::string Registers::NameProblem(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return "Naziv kase ne smije imati kontrolne znakove (novi red, tabulator ...)";
    int n = 0;
    if (parseInt(name, n) || (!name.empty() && name.find_first_not_of("0123456789 ") == std::string::npos))
        return "Naziv kase ne smije biti broj: kasa se po broju bira brojem";
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "all") return "Naziv kase ne smije biti \"all\": to su sve kase";
    if (name.size() > 32) return "Naziv kase moze imati najvise 32 bajta (" + std::to_string(name.size()) + ")";
    return {};
}

void Registers::keepAsOne(RegisterInfo r) {
    r.number = 1;
    r.ibo = KnownIbo(1);
    insertRegister(dm_, r);
}

bool Registers::KeptInDatabase() { return !dm_.SQL.select("SELECT 1 FROM KASE ROWS 1").rows.empty(); }

int Registers::Add(RegisterInfo r, RegisterInfo sofar) {
    if (const std::string problem = NameProblem(r.name); !problem.empty()) {
        dialogs_.ShowError(problem);
        return 0;
    }
    if (!KeptInDatabase() && everUsed(dm_, 1)) {
        // The register the database knew so far (the settings file's) stays number 1, with what
        // it holds and the IBO it answered with. A folder whose settings never reached a register
        // gets no register of its own.
        if (sofar.name.empty()) sofar.name = "Kasa 1";
        try {
            keepAsOne(sofar);
        } catch (const db::DbError&) {
            // Another program added the first register at the same moment: theirs is number 1.
            if (dm_.SQL.select("SELECT 1 FROM KASE WHERE F_ID_KASE = 1").rows.empty()) throw;
            log("Kasu 1 je upravo dodao drugi program: ostaje njegova");
        }
        releaseRecord(dm_, 1, IdentityKind, 0);
    }
    r.number = nextRegisterNumber(dm_);
    if (r.name.empty()) r.name = "Kasa " + std::to_string(r.number);
    insertRegister(dm_, r);
    // What a writer on another PC kept for a register removed under it belongs to nobody.
    dm_.SQL.execute("DELETE FROM KASA_ROBA WHERE F_ID_KASE NOT IN (SELECT F_ID_KASE FROM KASE)");
    dm_.SQL.execute("DELETE FROM KASA_ZAPISI WHERE F_ID_KASE NOT IN (SELECT F_ID_KASE FROM KASE)");
    dm_.SQL.commit();
    log("Dodana kasa " + std::to_string(r.number) + ": " + r.name);
    return r.number;
}

bool Registers::Remove(int number) {
    // The register and everything it held go in one transaction; the journal keeps its entries
    // under its number, which no register gets again.
    const unsigned removed = dm_.SQL.execute("DELETE FROM KASE WHERE F_ID_KASE = ?", {number});
    if (removed) {
        dm_.SQL.execute("DELETE FROM KASA_ROBA WHERE F_ID_KASE = ?", {number});
        dm_.SQL.execute("DELETE FROM KASA_ZAPISI WHERE F_ID_KASE = ?", {number});
    }
    dm_.SQL.commit();
    log(removed ? "Uklonjena kasa " + std::to_string(number) : "Nema kase " + std::to_string(number));
    return removed > 0;
}

bool Registers::Rename(int number, const std::string& name, const RegisterInfo& sofar) {
    if (const std::string problem = NameProblem(name); !problem.empty()) {
        dialogs_.ShowError(problem);
        return false;
    }
    const unsigned n = dm_.SQL.execute("UPDATE KASE SET NAZIV = ? WHERE F_ID_KASE = ?", {name, number});
    if (n == 0 && number == 1 && !KeptInDatabase()) {
        // The one register the settings file describes gets its name by being kept as register 1,
        // with what it holds: adding it again afterwards would make it two.
        RegisterInfo one = sofar;
        one.name = name;
        keepAsOne(one);
        releaseRecord(dm_, 1, IdentityKind, 0);
        dm_.SQL.commit();
        log("Kasa 1 je sacuvana pod nazivom " + name);
        return true;
    }
    dm_.SQL.commit();
    return n > 0;
}

std::optional<RegisterInfo> Registers::Find(const std::string& numberOrName) {
    int n = 0;
    const bool isNumber = parseInt(numberOrName, n);
    const std::vector<RegisterInfo> list = List();
    for (const RegisterInfo& r : list)
        if (isNumber && r.number == n) return r;
    // A name (also one of an earlier version that looks like a number no register has).
    for (const RegisterInfo& r : list)
        if (r.name == numberOrName) return r;
    return std::nullopt;
}

void Registers::Use(const RegisterInfo& r) {
    applyRegister(r, core_.settings);
    core_.registerNumber = r.number;
    core_.SetCodePage(r.codePage == "cirilica" ? CodePage::Cirilica : CodePage::Latinica);
}

void Registers::Seen(const std::string& ibo) {
    try {
        if (!dm_.SQL.execute("UPDATE KASE SET IBO = ?, ZADNJA_VEZA = ? WHERE F_ID_KASE = ?",
                             {ibo, journalTime(false), core_.registerNumber}) &&
            !KeptInDatabase())
            holdRecord(dm_, core_.registerNumber, IdentityKind, 0, ibo);  // the settings file's register
        dm_.SQL.commitRetaining();
    } catch (const std::runtime_error&) {
        // Another program noting the same register at the same moment: the IBO is the same.
        log("Vrijeme veze nije zapisano: drugi program je u istom trenutku zapisao vezu s ovom kasom");
    }
}

void forgetWhatRegistersHold(db::Connection& c) {
    if (c.select("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'KASA_ZAPISI'").rows.empty()) return;
    std::vector<int64_t> numbers;
    for (const db::Row& r : c.select("SELECT F_ID_KASE FROM KASE").rows) numbers.push_back(r.at(0).asInt());
    if (numbers.empty()) numbers.push_back(1);
    c.execute("DELETE FROM KASA_ROBA");
    c.execute("DELETE FROM KASA_ZAPISI WHERE VRSTA IN (?, ?)", {OperatorKind, GroupKind});
    for (int64_t n : numbers)
        c.execute("UPDATE OR INSERT INTO KASA_ZAPISI (F_ID_KASE, VRSTA, BROJ, TEKST) VALUES (?, ?, 0, '') "
                  "MATCHING (F_ID_KASE, VRSTA, BROJ)",
                  {n, UnknownKind});
    c.commit();
}

std::string Registers::KnownIbo(int number) {
    const db::ResultSet r = dm_.SQL.select("SELECT IBO FROM KASE WHERE F_ID_KASE = ?", {number});
    if (!r.rows.empty()) return r.rows[0].at(0).asString();
    const auto held = heldRecords(dm_, number, IdentityKind);
    return held.empty() ? std::string() : held.begin()->second;
}

void Registers::Replaced(int number, const std::string& ibo) {
    const int inUse = core_.registerNumber;
    core_.registerNumber = number;
    Seen(ibo);
    core_.registerNumber = inUse;
    SetHoldingsUnknown(number, true);
    log("Kasa IBO " + ibo + " prihvacena kao kasa " + std::to_string(number) + ": sto drzi nije poznato dok se ne ocita");
}

bool Registers::HoldingsUnknown(int number) { return !heldRecords(dm_, number, UnknownKind).empty(); }

void Registers::SetHoldingsUnknown(int number, bool unknown) {
    if (unknown) {
        dm_.SQL.execute("DELETE FROM KASA_ROBA WHERE F_ID_KASE = ?", {number});
        dm_.SQL.execute("DELETE FROM KASA_ZAPISI WHERE F_ID_KASE = ? AND VRSTA IN (?, ?)", {number, OperatorKind, GroupKind});
        holdRecord(dm_, number, UnknownKind, 0, "");
    } else {
        releaseRecord(dm_, number, UnknownKind, 0);
    }
    dm_.SQL.commitRetaining();
}

int64_t Registers::HeldCount(int number) {
    return dm_.SQL.select("SELECT COUNT(*) FROM KASA_ROBA WHERE F_ID_KASE = ?", {number}).rows.at(0).at(0).asInt();
}

Holdings Registers::Held(int number) {
    Holdings held;
    for (const db::Row& r :
         dm_.SQL.select("SELECT F_SIFRA_ROBE, F_NAZIV_ROBE, F_BAR_CODE, F_SIFRA_GRUPA, F_SIFRA_POR_STOPE, F_CIJENA_ROBE "
                        "FROM KASA_ROBA WHERE F_ID_KASE = ?",
                        {number})
             .rows) {
        device::Article a{static_cast<int32_t>(r.at(0).asInt()), r.at(1).asString(), r.at(2).asString(),
                          static_cast<int32_t>(r.at(3).asInt()), static_cast<int32_t>(r.at(4).asInt()),
                          r.at(5).asFloat()};
        held.emplace(a.code, a);
    }
    return held;
}

std::vector<std::string> openTransactionMarks(Tdm_db& dm, const char* name) {
    std::vector<std::string> marks;
    for (const db::Row& r : dm.SQL.select("SELECT t.MON$TRANSACTION_ID, v.MON$VARIABLE_VALUE FROM MON$CONTEXT_VARIABLES v "
                                          "JOIN MON$TRANSACTIONS t ON t.MON$TRANSACTION_ID = v.MON$TRANSACTION_ID "
                                          "WHERE v.MON$VARIABLE_NAME = ? AND t.MON$TRANSACTION_ID <> CURRENT_TRANSACTION",
                                          {std::string(name)})
                                .rows) {
        const std::string mark = r.at(1).asString(), tx = r.at(0).asString();
        // A mark carried over by a retaining commit from a transaction that ended counts for nothing.
        if (mark.rfind(tx + ":", 0) == 0) marks.push_back(mark.substr(tx.size() + 1));
    }
    return marks;
}

int64_t Registers::JournalSettled() {
    // A transaction of its own: the monitoring tables are read as they are now. The number taken
    // first: a writer that takes one below it has marked its transaction before.
    dm_.SQL.commit();
    int64_t settled =
        dm_.SQL.select(std::string("SELECT GEN_ID(") + db::schema::JournalSequence + ", 0) FROM RDB$DATABASE").rows.at(0).at(0).asInt();
    for (const std::string& mark : openTransactionMarks(dm_, JournalMark))
        if (const auto from = numberIn(mark)) settled = std::min(settled, static_cast<int64_t>(*from));
    dm_.SQL.commit();
    return settled;
}

std::vector<JournalEntry> Registers::Journal(const JournalFilter& f) {
    std::string sql = "SELECT ID, VRIJEME, F_ID_KASE, KOMANDA, VRSTA, KLJUC, ISHOD, TEKST, KO FROM DNEVNIK WHERE 1 = 1";
    std::vector<db::Value> params;
    if (f.registerNumber) sql += " AND F_ID_KASE = ?", params.emplace_back(*f.registerNumber);
    // An article's code: its entries, not those of a group or an operator of that number.
    if (!f.key.empty()) sql += " AND KLJUC = ? AND VRSTA = 'artikal'", params.emplace_back(f.key);
    if (!f.since.empty()) sql += " AND VRIJEME >= ?", params.emplace_back(f.since);
    if (!f.outcome.empty()) sql += " AND ISHOD = ?", params.emplace_back(f.outcome);
    if (f.after) sql += " AND ID > ?", params.emplace_back(*f.after);
    if (f.upTo) sql += " AND ID <= ?", params.emplace_back(*f.upTo);
    sql += f.after ? " ORDER BY ID" : " ORDER BY ID DESC";
    if (f.limit > 0) sql += " ROWS " + std::to_string(f.limit);
    std::vector<JournalEntry> out;
    for (const db::Row& r : dm_.SQL.select(sql, params).rows)
        out.push_back({r.at(0).asInt(), r.at(1).asString(), static_cast<int>(r.at(2).asInt()), r.at(3).asString(),
                       r.at(4).asString(), r.at(5).asString(), r.at(6).asString(), r.at(7).asString(),
                       r.at(8).isNull() ? "" : r.at(8).asString()});
    dm_.SQL.commitRetaining();
    if (f.after) return out;
    return {out.rbegin(), out.rend()};
}

void Registers::TrimJournal(int keep) {
    // Beyond the limit, only what is older than a month goes: a job's results (the HTTP
    // interface's) are its journal entries, and a client may ask for them for 30 days.
    const std::string monthAgo =
        QDateTime::currentDateTime().addDays(-31).toString("yyyy-MM-dd HH:mm:ss").toStdString();
    dm_.SQL.execute("DELETE FROM DNEVNIK WHERE ID <= (SELECT MAX(ID) FROM DNEVNIK) - ? AND VRIJEME < ?", {keep, monthAgo});
    dm_.SQL.commitRetaining();
}

// ---- what a read finds --------------------------------------------------------------------------------

void RegisterStore::kept(const char* kind, int64_t key, const std::string& text, bool stored) {
    if (!stored) ++link_.RecordsStored;
    journal(dm_, core_.registerNumber, core_.RunningCommand(), kind, key, Confirmed, "ocitano: " + text);
}

void RegisterStore::Article(const device::Article& a) {
    if (intoList_) {
        try {
            // What the register derives or cuts of a row the list has stays the list's own.
            list_.Article(takenIntoList(dm_, a, core_.Row()));
        } catch (...) {
            journal(dm_, core_.registerNumber, core_.RunningCommand(), "artikal", a.code, NotStored, articleText(a));
            throw;
        }
    }
    hold(dm_, core_.registerNumber, a);
    kept("artikal", a.code, articleText(a), intoList_);
}

void RegisterStore::EmptyArticle(int32_t code) {
    if (intoList_) list_.EmptyArticle(code);
    release(dm_, core_.registerNumber, code);
}

void RegisterStore::Operator(const device::Operator& op, bool withPassword) {
    if (intoList_) list_.Operator(op, withPassword);
    holdRecord(dm_, core_.registerNumber, OperatorKind, op.number, operatorText(op, withPassword));
    kept(OperatorKind, op.number, device::trimmedBytes(op.name), intoList_);
}

void RegisterStore::EmptyOperator(int32_t number) {
    if (intoList_) list_.EmptyOperator(number);
    releaseRecord(dm_, core_.registerNumber, OperatorKind, number);
}

// A register that files articles by rate answers its departments: what it holds, never the
// shop's groups (which the other registers get).
bool RegisterStore::groupsIntoList() const { return intoList_ && !core_.Row().can.filesByRate; }

void RegisterStore::Group(const device::Group& g, bool withRate, int32_t registerId) {
    if (groupsIntoList()) list_.Group(g, withRate, registerId);
    holdRecord(dm_, core_.registerNumber, GroupKind, g.number, groupText(g, withRate));
    kept(GroupKind, g.number, groupText(g, withRate), groupsIntoList());
}

void RegisterStore::EmptyGroup(int32_t number) {
    if (groupsIntoList()) list_.EmptyGroup(number);
    releaseRecord(dm_, core_.registerNumber, GroupKind, number);
}

// Rates and the header are the list's alone: no register keeps a copy of them here.
void RegisterStore::Rate(int index, double value) {
    if (intoList_) list_.Rate(index, value);
    else ++link_.RecordsStored;
}

void RegisterStore::Header(const device::Header& h) {
    if (intoList_) list_.Header(h);
    else ++link_.RecordsStored;
}

// ---- operators and groups a register holds ------------------------------------------------------------

std::string operatorText(const device::Operator& op, bool withPassword) {
    return device::trimmedBytes(op.name) + ";" + (withPassword ? device::trimmedBytes(op.password) : "");
}

std::string groupText(const device::Group& g, bool withRate) {
    return device::trimmedBytes(g.name) + ";" + (withRate ? std::to_string(g.rate) : "");
}

void holdRecord(Tdm_db& dm, int number, const char* kind, int32_t key, const std::string& text) {
    holding(dm, number, [&] {
        dm.SQL.executeWithChange("UPDATE OR INSERT INTO KASA_ZAPISI (F_ID_KASE, VRSTA, BROJ, TEKST, VRIJEME) "
                                 "VALUES (?, ?, ?, ?, ?) MATCHING (F_ID_KASE, VRSTA, BROJ)",
                                 {number, kind, key, text.substr(0, 80), journalTime(false)});
    });
}

void releaseRecord(Tdm_db& dm, int number, const char* kind, int32_t key) {
    dm.SQL.executeWithChange("DELETE FROM KASA_ZAPISI WHERE F_ID_KASE = ? AND VRSTA = ? AND BROJ = ?", {number, kind, key});
}

std::map<int32_t, std::string> heldRecords(Tdm_db& dm, int number, const char* kind) {
    std::map<int32_t, std::string> held;
    for (const db::Row& r :
         dm.SQL.select("SELECT BROJ, TEKST FROM KASA_ZAPISI WHERE F_ID_KASE = ? AND VRSTA = ?", {number, kind}).rows)
        held.emplace(static_cast<int32_t>(r.at(0).asInt()), r.at(1).asString());
    return held;
}

bool sameRecord(const std::string& listed, const std::string& held) {
    const size_t a = listed.find(';'), b = held.find(';');
    if (listed.substr(0, a) != held.substr(0, b)) return false;
    const std::string heldRest = b == std::string::npos ? "" : held.substr(b + 1);
    return heldRest.empty() || (a != std::string::npos && listed.substr(a + 1) == heldRest);
}

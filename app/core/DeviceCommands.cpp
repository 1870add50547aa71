// The device commands of the articles tab, and connecting: each takes what it works on as
// arguments and returns its Outcome.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>

#include "DeviceCommands.h"

#include "Backups.h"
#include "Compare.h"
#include "ByteText.h"
#include "DM_db_source.h"
#include "DeviceModel.h"
#include "Firebird.h"
#include "DeviceRun.h"
#include "Registers.h"
#include "Registry.h"
#include "U_Podesavanje.h"

using device::parseInt;

DeviceCommands::LinkChange DeviceCommands::ConnectOrDisconnect() {
    DeviceRun run(core_, "connect", false);
    if (!run.started()) return LinkChange::None;
    if (core_.Connected) {
        Model().EndLink();
        core_.Connected = false;
        core_.registerHold.release();
        return LinkChange::Disconnected;
    }
    if (!HoldRegister()) return LinkChange::Busy;
    // Held while connected only.
    struct Hold {
        CoreState& core;
        ~Hold() {
            if (!core.Connected) core.registerHold.release();
        }
    } hold{core_};
    link_.AdresaKase = {0x01, 0x11};
    link_.IBO.clear();
    // Every connection is a new session: its sequence numbers start as after the program's start.
    link_.BrojPaketa = 0;
    link_.IBSA = core_.settings.IBSA;
    link_.ReadTimeout = core_.ConnectReadTimeout;
    if (const std::string problem = Model().PrepareIdentity(core_.settings.IBFK); !problem.empty()) {
        dialogs_.ShowError(problem);
        return LinkChange::None;
    }
    if (core_.BeforeConnect) core_.BeforeConnect(core_.settings);
    PortSettings port{core_.PortName(), std::nullopt};
    if (core_.settings.SpeedIndex == 0) port.baud = br9600;
    if (core_.settings.SpeedIndex == 1) port.baud = br57600;
    try {
        link_.OpenPort(port);
    } catch (const EDeviceError& e) {
        // The component's own message, then the system's reason on a line of its own.
        dialogs_.ShowError(e.what() + (e.SystemReason.empty() ? std::string() : "\r" + e.SystemReason));
        return LinkChange::None;
    }
    log("COM port otvoren..");
    Model().Identify();
    if (DeviceAnswered) {
        log("Veza OK.. IBO = " + link_.IBO);
        Registers registers(core_);
        const int number = core_.registerNumber;
        const std::string known = registers.KnownIbo(number);
        if (!known.empty() && known != link_.IBO) {
            // Another register on this one's port (a swapped adapter, a replaced register): the
            // right register or none.
            const std::string name = registers.Find(std::to_string(number)).value_or(RegisterInfo{}).name;
            log("Na portu kase " + std::to_string(number) + (name.empty() ? "" : " - " + name) + " (IBO " + known +
                ") javlja se kasa IBO " + link_.IBO);
            if (!dialogs_.Confirm("Na portu kase " + std::to_string(number) + " (IBO " + known + ") javlja se kasa IBO " +
                                  link_.IBO + ". Prihvatiti je kao zamjenu za kasu " + std::to_string(number) +
                                  "? Sto ta kasa drzi bice nepoznato dok se ne ocita.")) {
                Model().EndLink();
                log("Kasi IBO " + link_.IBO + " nije nista poslato");
                core_.Connected = false;
                return LinkChange::OtherRegister;
            }
            registers.Replaced(number, link_.IBO);
        }
        core_.Connected = true;
        registers.Seen(link_.IBO);
        return LinkChange::Connected;
    }
    log("Kasa nije odgovorila");
    core_.Connected = false;
    return LinkChange::NoAnswer;
}

bool DeviceCommands::HoldRegister() {
    Tdm_db& dm = core_.Data();
    // Programs on one server database may run on other PCs, beyond a lock file of ours.
    if (dm.DatabaseName.empty() || db::isServerDatabase(dm.DatabaseName)) return true;
    // One byte per register, far beyond the lock file's own text.
    const long byte = (1L << 20) + core_.registerNumber;
    const std::string name = "Kasa " + std::to_string(core_.registerNumber);
    std::string error;
    if (core_.registerHold.take(dm.LockFileName(), byte, error)) return true;
    if (!core_.registerHold.busy()) return true;  // no lock file to share (a read-only folder)
    log(name + ": drugi program (prozor, tarvela-cli ili agent) upravo radi s njom; cekam da zavrsi..");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(core_.RegisterWaitSeconds);
    progress_.Start(0);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (core_.registerHold.take(dm.LockFileName(), byte, error)) {
            progress_.End();
            log(name + " je slobodna");
            return true;
        }
        if (!progress_.Step() || core_.StopAsked() ||
            (core_.RegisterWaitSeconds > 0 && std::chrono::steady_clock::now() >= until)) {
            progress_.End();
            log(name + " je i dalje zauzeta: nista joj nije poslato");
            return false;
        }
    }
}

// ---- what the faces type, as the commands take it ------------------------------------------------

std::optional<DeviceCommands::CodeRange> DeviceCommands::ReadRangeFrom(const RangeAnswer& a) {
    if (a.all) return CodeRange{1, Row().limits.articles};
    CodeRange r{};
    if (!parseInt(a.from, r.from)) {
        dialogs_.ShowError("Pogresan format broja OD");
        return std::nullopt;
    }
    if (!parseInt(a.to, r.to)) {
        dialogs_.ShowError("Pogresan format broja DO");
        return std::nullopt;
    }
    return r;
}

std::optional<int> DeviceCommands::DeleteBoundFrom(const std::string& text) {
    int n = 0;
    if (parseInt(text, n)) return n;
    dialogs_.ShowMessage("Pogresan unos sifre robe - pokusaj ponovo");
    return std::nullopt;
}

// ---- articles --------------------------------------------------------------------------------------

bool DeviceCommands::CodesValid(int64_t from, int64_t to) {
    if (from < 1 || to < 1) {
        dialogs_.ShowError("Sifra robe mora biti cijeli broj veci od 0");
        return false;
    }
    if (to < from) {
        dialogs_.ShowError("Gornja granica ne moze biti manja od donje");
        return false;
    }
    return true;
}

device::Article articleOf(const db::Dataset& row) {
    return {static_cast<int32_t>(row.fieldByName(db::col::ArticleCode).asInt()), row.fieldByName(db::col::ArticleName).asString(),
            row.fieldByName(db::col::Barcode).asString(),      static_cast<int32_t>(row.fieldByName(db::col::GroupNumber).asInt()),
            static_cast<int32_t>(row.fieldByName(db::col::Rate).asInt()), row.fieldByName(db::col::Price).asFloat()};
}

namespace {

// Where the read-back after a write goes: nowhere. The list is the shop's: the register's copy
// (a name it cut, the group it derives) never replaces it; the read's own result is compared.
class NoStore : public device::RecordSink {
public:
    void Article(const device::Article&) override {}
    void EmptyArticle(int32_t) override {}
    void Operator(const device::Operator&, bool) override {}
    void EmptyOperator(int32_t) override {}
    void Group(const device::Group&, bool, int32_t) override {}
    void EmptyGroup(int32_t) override {}
    void Rate(int, double) override {}
    void Header(const device::Header&) override {}
};

}  // namespace

void DeviceCommands::markRead(int32_t code) {
    // By statement: the open list shows it when the command ends and reloads it. A row another
    // program changes at this very moment keeps that program's mark.
    try {
        dm_.SQL.executeWithChange("UPDATE F_ROBA SET STAT = 'OCI' WHERE F_SIFRA_ROBE = ? AND STAT IS DISTINCT FROM 'OCI'",
                                  {code});
    } catch (const db::DbError& e) {
        if (e.ioError) throw;
    }
}

void DeviceCommands::removeFromList(int32_t code) {
    // By statement, as markRead: registers side by side delete the same row at once (the one
    // that comes second finds it gone, which is what it wanted), and a row another program
    // revived meanwhile (no longer marked for deletion) stays.
    try {
        dm_.SQL.executeWithChange("DELETE FROM F_ROBA WHERE F_SIFRA_ROBE = ? AND STAT = 'OBR'", {code});
    } catch (const db::DbError& e) {
        if (e.ioError) throw;
    }
}

bool DeviceCommands::writeArticle(const device::Article& a, DeviceRun& run) {
    // A row the register cannot take is named, counted and skipped; the write goes on.
    if (const std::string why = Model().ArticleProblem(a); !why.empty()) {
        log("Artikal " + std::to_string(a.code) + " nije poslat: " + why);
        run.counted(a.code, device::Verdict::Refused);
        journal(dm_, core_.registerNumber, run.command(), "artikal", a.code, RefusedByRegister,
                "nije poslat: " + why);
        return false;
    }
    // The register keeps a shorter name than the list may hold: said (once for the write), not
    // done silently.
    if (static_cast<int>(device::trimmedBytes(a.name).size()) > Row().limits.articleName) run.cut(a.code, Row().limits.articleName);
    const device::Verdict verdict = Model().WriteArticle(a);
    run.counted(a.code, verdict);
    if (verdict != device::Verdict::Accepted) {
        log("Greska upisa artikla broj=" + std::to_string(a.code));
        journal(dm_, core_.registerNumber, run.command(), "artikal", a.code, journalOutcome(verdict),
                "upis: " + articleText(a));
        return false;
    }
    // The register took it: it holds what was sent until its read-back says what it keeps.
    hold(dm_, core_.registerNumber, a);
    pause(Row().pacing.afterArticleWrite);
    NoStore nowhere;
    const int64_t exchanges = link_.Exchanges;
    device::ArticleRead read;
    {
        const ReadSinkInUse inUse(core_, &nowhere);
        read = Model().ReadArticle(a.code);
    }
    // A code the model cannot read back (the Orbella's last): the confirmed write is what the
    // register has. A read-back without an answer leaves the row marked, to be sent again; an
    // answer that names no article says the slot is empty.
    const bool readBack = link_.Exchanges != exchanges;
    const std::optional<device::Article>& held = read.article;
    if (readBack && read.verdict != device::Verdict::Accepted) {
        run.unanswered(a.code);
        journal(dm_, core_.registerNumber, run.command(), "artikal", a.code, NoAnswer,
                "upis: " + articleText(a) + " (provjera bez odgovora)");
        return false;
    }
    if (readBack && (!held || !articleDifferences(a, *held, Row()).empty())) {
        // The register keeps something else than was sent, in a field it keeps.
        if (held) hold(dm_, core_.registerNumber, *held);
        else release(dm_, core_.registerNumber, a.code);
        run.unconfirmed(a.code);
        log("Artikal " + std::to_string(a.code) + ": kasa drzi drugo nego sto je poslato (" +
            (held ? articleText(*held) : std::string("prazno mjesto")) + "): nije potvrdjeno");
        journal(dm_, core_.registerNumber, run.command(), "artikal", a.code, NotConfirmed,
                "upis: " + articleText(a) + " kasa: " + (held ? articleText(*held) : std::string("prazno")));
        return false;
    }
    if (readBack) hold(dm_, core_.registerNumber, *held);
    markRead(a.code);
    ++link_.RecordsStored;
    journal(dm_, core_.registerNumber, run.command(), "artikal", a.code, Confirmed, "upis: " + articleText(a));
    return true;
}

bool DeviceCommands::deleteArticle(int32_t code, DeviceRun& run) {
    const device::Verdict verdict = Model().DeleteArticle(code);
    run.counted(code, verdict, RecordOutcome::What::Deleted);
    pause(Row().pacing.afterArticleDelete);
    if (verdict != device::Verdict::Accepted) {
        log("Artikl nije obrisan !");
        journal(dm_, core_.registerNumber, run.command(), "artikal", code, journalOutcome(verdict), "brisanje");
        return false;
    }
    log("Obrisan artikl broj=" + std::to_string(code));
    removeFromList(code);
    release(dm_, core_.registerNumber, code);
    journal(dm_, core_.registerNumber, run.command(), "artikal", code, Confirmed, "brisanje");
    return true;
}

Outcome DeviceCommands::WriteArticle(int64_t code) {
    return deviceCommand(core_, "write-current", [&](DeviceRun& run) {
        if (!RequireConnected("Kasa nije spojena...") || !CodesValid(code, code)) return;
        db::Query row(dm_.SQL);
        row.open("Select * from f_roba where f_sifra_robe = ?", {static_cast<int64_t>(code)});
        if (row.eof()) {
            dialogs_.ShowError("Nepoznata sifra: " + std::to_string(code));
            return;
        }
        run.writes();
        const device::Article a = articleOf(row);
        const std::string stat = row.fieldByName(db::col::Mark).asString();
        if (stat == "OBR") {
            if (deleteArticle(a.code, run) && Model().ReadsBackDeletedArticle()) Model().ReadArticle(a.code);
        } else if (stat == "PRO" || stat == "NOV") {
            writeArticle(a, run);
        }
    });
}

WritePlan DeviceCommands::PlanWrites(int registerNumber, bool all) {
    WritePlan plan;
    const Holdings held = Registers(core_).Held(registerNumber);
    db::Query rows(dm_.SQL);
    rows.open("Select * from f_roba order by f_sifra_robe");
    std::set<int32_t> listed;
    for (rows.first(); !rows.eof(); rows.next()) {
        const device::Article a = articleOf(rows);
        listed.insert(a.code);
        const std::string stat = rows.fieldByName(db::col::Mark).asString();
        if (stat == "OBR") {
            plan.deletes.push_back(a.code);
            continue;
        }
        const auto h = held.find(a.code);
        // The marks select as they always did; beyond them, what this register lacks.
        // A row without a mark is left out of a write of all, as it always was.
        if (all ? !stat.empty()
                : stat == "NOV" || stat == "PRO" || h == held.end() || !articleDifferences(a, h->second, Row()).empty())
            plan.writes.push_back(a);
    }
    if (!all)
        for (const auto& [code, article] : held)
            if (!listed.count(code)) plan.deletes.push_back(code);  // gone from the list since
    return plan;
}

Outcome DeviceCommands::writeArticles(bool all) {
    return deviceCommand(core_, all ? "write-all" : "write-changed", [&](DeviceRun& run) {
        if (!RequireConnected("Kasa nije spojena...")) return;
        if (BeforeWrite) BeforeWrite();
        run.writes();
        if (!all && !learnHoldings(run)) return;
        const WritePlan plan = PlanWrites(core_.registerNumber, all);
        run.progress(static_cast<int>(plan.deletes.size() + plan.writes.size()));
        for (int32_t code : plan.deletes) {
            if (!run.goOn()) return;
            deleteArticle(code, run);
            if (!run.step()) return;
        }
        for (const device::Article& a : plan.writes) {
            if (!run.goOn()) return;
            writeArticle(a, run);
            if (!run.step()) return;
        }
    });
}

bool DeviceCommands::learnHoldings(DeviceRun& run) {
    Registers registers(core_);
    const int number = core_.registerNumber;
    if (!registers.HoldingsUnknown(number)) return true;
    // After a restore or a replacement nobody knows what the register holds: its copy of every
    // article of the list is read first (the list untouched), so that what differs is sent and
    // nothing twice.
    log("Sto kasa " + std::to_string(number) + " drzi nije poznato: prvo se ocitavaju artikli liste");
    std::vector<int32_t> codes;
    for (const db::Row& r : dm_.SQL.select("SELECT DISTINCT F_SIFRA_ROBE FROM F_ROBA WHERE F_SIFRA_ROBE BETWEEN 1 AND ? "
                                           "ORDER BY F_SIFRA_ROBE",
                                           {Row().limits.articles})
                                .rows)
        codes.push_back(static_cast<int32_t>(r.at(0).asInt()));
    RegisterStore holdingsOnly(core_, dm_, link_, false);
    const ReadSinkInUse inUse(core_, &holdingsOnly);
    const int64_t failedBefore = link_.FailedExchanges;
    for (int32_t code : codes) {
        if (!run.goOn()) return false;
        Model().ReadArticle(code);
    }
    if (link_.FailedExchanges != failedBefore) {
        log("Kasa " + std::to_string(number) + " nije ocitana do kraja: nista nije poslato");
        return false;
    }
    registers.SetHoldingsUnknown(number, false);
    return true;
}

Outcome DeviceCommands::WriteChangedArticles() { return writeArticles(false); }

Outcome DeviceCommands::WriteAllArticles() { return writeArticles(true); }

Outcome DeviceCommands::DeleteArticleRange(int from, int to) {
    return deviceCommand(core_, "delete-range", [&](DeviceRun& run) {
        if (!CodesValid(from, to)) return;
        deleteRange(from, to, run);
    });
}

void DeviceCommands::deleteRange(int from, int to, DeviceRun& run) {
    // Codes past what a request can carry would wrap onto other articles: the range ends there.
    const int highest = Row().limits.deleteUpTo;
    if (to > highest) {
        log("Brisanje ide do sifre " + std::to_string(highest) + ", najvise sto kasa prima");
        to = std::max(from - 1, highest);
    }
    run.writes();
    run.progress(static_cast<int>(std::min<int64_t>(int64_t{to} - from + 1, INT32_MAX)));
    for (int64_t code = from; code <= to; ++code) {
        const device::Verdict verdict = Model().DeleteArticle(static_cast<int32_t>(code));
        run.counted(code, verdict, RecordOutcome::What::Deleted);
        if (verdict == device::Verdict::Accepted) release(dm_, core_.registerNumber, static_cast<int32_t>(code));
        journal(dm_, core_.registerNumber, run.command(), "artikal", code, journalOutcome(verdict), "brisanje");
        pause(Row().pacing.afterArticleDelete);
        if (!run.step() || !run.goOn()) break;
    }
    pause(100);
}

Outcome DeviceCommands::ClearRegister() {
    return deviceCommand(core_, "clear-register", [&](DeviceRun& run) {
        if (!RequireConnected("Kasa nije spojena...")) return;
        const int highest = Row().limits.articles;
        if (!dialogs_.Confirm("Svi artikli kase (IBO " + link_.IBO + ", sifre 1 do " + std::to_string(highest) +
                              ") bice obrisani u kasi. Prije toga se pravi rezervna kopija lokalne liste. Nastaviti?"))
            return;
        if (!backups_.MakeBackup()) return;
        deleteRange(1, highest, run);
    });
}

Outcome DeviceCommands::ReadArticle(int64_t code) {
    return deviceCommand(core_, "read-current", [&](DeviceRun& run) {
        if (!RequireConnected("Kasa nije spojena...") || !CodesValid(code, code)) return;
        run.reads();
        const device::ArticleRead read = Model().ReadArticle(static_cast<int32_t>(code));
        run.readOne(code);
        if (read.verdict != device::Verdict::Accepted) return;  // the failure is counted
        log(read.article ? "Ocitan artikal " + std::to_string(code) : "Roba nije nadjena u kasi");
    });
}

Outcome DeviceCommands::ReadArticleRange(int from, int to) {
    return deviceCommand(core_, "read-range", [&](DeviceRun& run) {
        if (!RequireConnected("Kasa nije spojena...")) return;
        const int highest = Row().limits.articles;
        if (!CodesValid(from, to)) return;
        if (from > 12000) return;
        to = std::clamp(to, 1, highest);
        // A read removes every local article whose slot is empty: what was there is kept first.
        if (!backups_.MakeBackup()) return;
        log("Citam robu iz kase");
        run.reads();
        run.progress(std::max(0, to - from + 1));
        bool all = true;
        for (int code = from; code <= to && all; ++code) {
            Model().ReadArticle(code);
            run.readOne(code);
            all = run.step() && run.goOn();
        }
        // Only a read that went through its range reads as finished.
        if (all) log("Citanje zavrseno");
    });
}

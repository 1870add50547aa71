#include "AppCore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "ByteText.h"
#include "DM_db_source.h"
#include "DeviceModel.h"
#include "FileIO.h"
#include "Numbers.h"
#include "PortList.h"
#include "Q_listaArtikala.h"
#include "Registry.h"
#include "U_Podesavanje.h"

namespace {
constexpr const char* IniName = "tarvela.ini";
}

AppCore::AppCore(Tdm_db& dm, TF_Podesavanje& link, Dialogs& dialogs, THostWindow& host, Progress& progress,
                 std::string directory)
    : dm_(dm), link_(link), dialogs_(dialogs), host_(host), progress_(progress), dir_(std::move(directory)) {
    for (const device::ModelRow& row : device::Models()) models_.push_back(row.make(link_, dm_, host_));
    // Pending window messages run before every exchange, so Stop and redraws work.
    link_.ProcessMessages = [this] { host_.ProcessMessages(); };
    SetPause([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
}

AppCore::~AppCore() = default;

void AppCore::SetPause(std::function<void(int ms)> pause) {
    pause_ = pause;
    for (auto& m : models_) m->SetPause(pause);
}

int AppCore::modelIndex() const {
    // An index past the known models is the last one, as the settings file always read it.
    return std::clamp(settings.TipUredjajaIndex, 0, static_cast<int>(models_.size()) - 1);
}

const device::ModelRow& AppCore::Row() const { return device::Models()[static_cast<size_t>(modelIndex())]; }

device::DeviceModel& AppCore::model(int index) { return *models_[static_cast<size_t>(index)]; }

device::DeviceModel& AppCore::model(std::string_view key) { return model(std::max(0, device::ModelIndex(key))); }

std::string AppCore::LocalDatabaseFile() const {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(dir_ + Tdm_db::FileName, ec);
    return ec ? dir_ + Tdm_db::FileName : file.lexically_normal().string();
}

// ---- start and end -----------------------------------------------------------------------------

void AppCore::ReadSettingsFile(Settings& s) {
    const std::string ini = dir_ + IniName;
    std::string content;
    int err = 0;
    if (readWholeFile(ini, content, err)) {
        applyIni(content, s);
    } else if (err != ENOENT) {
        // A settings file that is there but cannot be read: say so, go on with the defaults.
        dialogs_.ShowError("Greska citanja datoteke " + ini + "\r" + std::strerror(err));
    }
}

void AppCore::OpenDatabase() {
    log("Folder podataka: " + dir_);
    try {
        dm_.DatabaseName = settings.Database.empty() ? LocalDatabaseFile() : settings.Database;
        dm_.UserName = settings.DbUser;
        dm_.Password = DbPasswordOverride.empty() ? settings.DbPassword : DbPasswordOverride;
        if (dm_.OnServer()) log("Baza podataka na serveru: " + dm_.DatabaseName);
        std::error_code ec;
        const bool existed = dm_.OnServer() || std::filesystem::exists(dm_.DatabaseName, ec);
        dm_.Open();
        dm_.froba.open();
        log("Lokalna baza podataka otvorena..");
        if (existed) DailyBackup();  // a database made just now holds nothing to keep yet
    } catch (const std::exception& ex) {
        dialogs_.ShowError(std::string("Greska otvaranja baze podataka!\r") + ex.what());
    }
    try {
        dm_.froba.setIndexName("frobasifra");
    } catch (const std::exception& ex) {
        dialogs_.ShowError(std::string("Greska postavljanja indeksa slaganja sifri robe!\r") + ex.what());
    }
}

void AppCore::Close(bool saveSettings) {
    guarded([&] { dm_.CommitIfActive(); });
    const std::string ini = dir_ + IniName;
    int err = 0;
    if (saveSettings && !writeWholeFile(ini, formatIni(settings), err))
        dialogs_.ShowError("Greska upisa datoteke " + ini + "\r" + std::strerror(err));
}

// ---- articles, local ---------------------------------------------------------------------------

void AppCore::BeginNewArticle() {
    dm_.froba.append();
    offeredCode_ = dm_.max("F_roba", "f_sifra_robe", "") + 1;
    dm_.froba.setField("F_SIFRA_ROBE", offeredCode_);
}

bool AppCore::articleCodeTaken(double code) {
    db::Query q(dm_.SQL);
    q.open("select count(*) as n from f_roba where f_sifra_robe = " + std::to_string(static_cast<int64_t>(code)));
    return q.fieldByName("n").asInt() > 0;
}

bool AppCore::BeginArticleEdit() {
    if (dm_.froba.isEmpty()) return false;
    dm_.froba.edit();
    return true;
}

bool AppCore::ArticleRulesPass() {
    const db::Table& t = dm_.froba;
    double code = t.fieldByName("F_SIFRA_ROBE").asFloat();
    double price = t.fieldByName("F_CIJENA_ROBE").asFloat();
    double group = t.fieldByName("F_SIFRA_GRUPA").asFloat();
    double rate = t.fieldByName("F_SIFRA_POR_STOPE").asFloat();
    bool ok = true;
    auto rule = [&](bool holds, const char* message) {
        if (!holds) {
            dialogs_.ShowError(message);
            ok = false;
        }
    };
    rule(code >= 0, "Sifra robe ne moze biti manja od 0");
    rule(price >= 0, "Cijena robe ne moze biti manja od 0");
    if (Row().limits.maxPrice > 0 && price > Row().limits.maxPrice) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%.2f", Row().limits.maxPrice);
        rule(false, ("Cijena robe ne moze biti veca od " + std::string(limit) + " (najvise sto kasa prima)").c_str());
    }
    rule(code <= 12000, "Sifra robe ne moze biti veca od 12000");
    rule(group >= 0 && group <= 10, "Grupa robe nije u dozvoljenim granicama");
    rule(rate >= 0 && rate <= 3, "Poreska stopa robe nije u dozvoljenim granicama");
    // A rate the shop may not use (its value is 99.99) is no rate for an article.
    if (ok) {
        const char* columns[] = {"A", "E", "J", "K"};
        db::Query q(dm_.SQL);
        q.open("select A, E, J, K from poreskestope");
        if (!q.eof() && q.fieldByName(columns[static_cast<int>(rate)]).asFloat() == 99.99)
            rule(false, "Poreska stopa robe nije dozvoljena (99.99)");
    }
    // One bar code, one article: the register and the scanner cannot tell two apart. Leading
    // zeros do not make another code.
    const std::string bar = device::barcodeKey(t.fieldByName("F_BAR_CODE").asString());
    if (ok && !bar.empty()) {
        db::Query q(dm_.SQL);
        q.open("select f_sifra_robe, f_bar_code from f_roba where f_sifra_robe <> " +
               std::to_string(static_cast<int64_t>(code)) + " and f_bar_code containing " + quotedSql(bar));
        for (q.first(); !q.eof() && ok; q.next())
            if (device::barcodeKey(q.fieldByName("F_BAR_CODE").asString()) == bar) {
                dialogs_.ShowError("Barkod vec postoji: artikal " + q.fieldByName("F_SIFRA_ROBE").asString());
                ok = false;
            }
    }
    // A new article keeps the code typed for it: a whole number that no article has yet.
    if (ok && t.state() == db::DatasetState::Insert && code != offeredCode_) {
        rule(code == std::floor(code) && code >= 1, "Sifra robe mora biti cijeli broj veci od 0");
        if (ok && articleCodeTaken(code)) {
            dialogs_.ShowError("Sifra " + std::to_string(static_cast<int64_t>(code)) + " je zauzeta");
            ok = false;
        }
    }
    return ok;
}

void AppCore::PostArticle(const std::string& stat) {
    db::Table& t = dm_.froba;
    QString name = decodeText(t.fieldByName("F_NAZIV_ROBE").asString(), codePage).trimmed().left(32);
    t.setField("F_NAZIV_ROBE", encodeText(name, codePage));
    t.setField("STAT", stat);
    if (stat == "NOV") {
        // The offered code, untouched, is taken afresh: another program may have used it since.
        if (t.fieldByName("F_SIFRA_ROBE").asFloat() == offeredCode_)
            t.setField("F_SIFRA_ROBE", dm_.max("F_roba", "f_sifra_robe", "") + 1);
        t.setField("F_ID_KASE", 1);
    }
    postOrReport(t, "Greska upisa podatka u bazu!\r");
}

void AppCore::CancelArticle() { dm_.froba.cancel(); }

void AppCore::ToggleArticleDeleted() {
    guarded([&] {
        db::Table& t = dm_.froba;
        if (t.isEmpty()) return;
        std::string stat = t.fieldByName("STAT").asString();
        t.edit();
        t.setField("STAT", stat == "OBR" ? "" : "OBR");
        if (!postOrReport(t, "Greska upisa podatka u bazu!\r")) return;
        t.refresh();  // stays on the article
    });
}

void AppCore::SortArticlesBy(const char* index) {
    guarded([&] { dm_.froba.setIndexName(index); });
}

void AppCore::FindArticleByCode(const std::string& text) {
    guarded([&] {
        // A code that is not a number finds nothing; the grid stays where it was.
        bool ok = false;
        double code = QString::fromStdString(text).trimmed().toDouble(&ok);
        if (ok) dm_.froba.locate("F_SIFRA_ROBE", code);
    });
}

void AppCore::FindArticleByName(const std::string& bytes) {
    guarded([&] {
        if (!dm_.froba.locate("F_NAZIV_ROBE", bytes, true)) log("Trazeni pojam nije pronadjen..");
    });
}

void AppCore::FindArticleByBarcode(const std::string& bytes) {
    guarded([&] { dm_.froba.locate("F_BAR_CODE", bytes); });
}

void AppCore::EmptyArticles() {
    guarded([&] {
        if (!MakeBackup()) return;
        dm_.sqlexec("Delete from f_roba");
        dm_.froba.refresh();
    });
}

bool AppCore::AcceptAllChanges() {
    bool done = false;
    guarded([&] {
        if (!dm_.Connected()) return;  // no database, nothing to accept
        // Rows marked for deletion in the register go from the list at once: asked first.
        db::Query q(dm_.SQL);
        q.open("select count(*) as n from f_roba where stat=" + quotedSql("OBR"));
        const int64_t marked = q.fieldByName("n").asInt();
        if (marked > 0 && !dialogs_.Confirm(std::to_string(marked) +
                                            " artikala oznacenih za brisanje ce biti obrisano lokalno. Nastaviti?")) {
            log("Izmjene nisu prihvacene");
            return;
        }
        dm_.sqlexec("Delete from f_roba where stat=" + quotedSql("OBR"));
        dm_.sqlexec("Update f_roba set stat=null where stat is not null");
        if (!dm_.froba.isEmpty()) dm_.froba.refresh();
        log("Izmjene prihvacene bez slanja na kasu; obrisano lokalno: " + std::to_string(marked));
        done = true;
    });
    return done;
}

void AppCore::SetRateOfAllArticles() {
    guarded([&] {
        if (dm_.froba.isEmpty()) return;
        auto text = dialogs_.InputQuery("Nova stopa", "Unesite stopu 0-3", "");
        if (!text) return;
        int n;
        if (!parseInt(*text, n)) {
            dialogs_.ShowError("Pogresan format broja!");
            return;
        }
        // The statement is built from the parsed number, never from the typed text.
        const std::string v = std::to_string(n);
        dm_.sqlexec("Update f_roba set stat=" + quotedSql("PRO") + ", f_sifra_por_stope=" + v +
                    " where f_sifra_por_stope<>" + v);
        dm_.froba.refresh();
    });
}

// ---- device commands ---------------------------------------------------------------------------

// One device command from its start to its end. The window lets events run inside every
// exchange, so a second device command can be clicked while one runs: it is refused and sends
// nothing. A long command asks goOn() between requests and stops when the device stopped
// answering. A command that had failed or refused exchanges says so; a command that got as far
// as the register ends with one line of what it did, record by record ("Upisano N, obrisano M,
// odbijeno R, bez odgovora F" or "Ocitano N, obrisano lokalno M"), which says first when the
// user stopped it.
class AppCore::DeviceRun {
public:
    explicit DeviceRun(AppCore& c, bool summary = true)
        : c_(c),
          summary_(summary),
          refused_(c.deviceBusy_),
          exchanges_(c.link_.Exchanges),
          failed_(c.link_.FailedExchanges),
          unstored_(c.link_.StoreFailures),
          refusals_(c.RefusedRequests) {
        if (refused_) {
            c_.log("Druga komanda prema kasi je u toku: ova komanda nije pokrenuta");
            return;
        }
        c_.deviceBusy_ = true;
        c_.link_.FailuresInARow = 0;
    }
    ~DeviceRun() {
        if (refused_) return;
        c_.deviceBusy_ = false;
        if (!summary_) return;
        const int64_t exchanges = c_.link_.Exchanges - exchanges_, failed = c_.link_.FailedExchanges - failed_,
                      refusals = c_.RefusedRequests - refusals_, unstored = c_.link_.StoreFailures - unstored_;
        if (failed > 0 || refusals > 0 || unstored > 0)
            c_.log("Neuspjesno: " + std::to_string(failed) + " od " + std::to_string(exchanges) +
                   " razmjena bez odgovora kase, " + std::to_string(refusals) + " zahtjeva odbijeno" +
                   (unstored ? ", " + std::to_string(unstored) + " odgovora nije upisano u bazu" : ""));
        std::string counts;
        if (work_ == Work::Writes)
            counts = "Upisano " + std::to_string(written_) + ", obrisano " + std::to_string(deleted_) + ", odbijeno " +
                     std::to_string(refusedRecords_) + ", bez odgovora " + std::to_string(unanswered_);
        else if (work_ == Work::Reads)
            counts = "Ocitano " + std::to_string(c_.link_.RecordsStored - stored_ + readElsewhere_) +
                     ", obrisano lokalno " + std::to_string(c_.link_.RecordsRemoved - removed_);
        else
            return;
        c_.log(userStopped_ ? "Prekinuto na zahtjev korisnika: " + counts : counts);
    }
    DeviceRun(const DeviceRun&) = delete;
    DeviceRun& operator=(const DeviceRun&) = delete;

    // False when another device command is running.
    bool started() const { return !refused_; }
    // False once the device stopped answering or the local database stopped taking what it
    // sends (said once in the log).
    bool goOn() {
        if (stopped_) return false;
        if (!c_.link_.StoreError.empty()) {
            c_.log("Lokalna baza ne prima podatke (" + c_.link_.StoreError + "): komanda prekinuta");
            stopped_ = true;
        } else if (c_.link_.FailuresInARow >= MaxFailuresInARow) {
            c_.log("Kasa ne odgovara (" + std::to_string(c_.link_.FailuresInARow) +
                   " razmjene zaredom bez odgovora): komanda prekinuta");
            stopped_ = true;
        }
        return !stopped_;
    }
    // One step of the progress; false when the user stopped the command.
    bool step() {
        if (!c_.progress_.Step()) userStopped_ = true;
        return !userStopped_;
    }

    // The command writes (or deletes) records in the register: counted() tells each verdict.
    void writes() { work_ = Work::Writes; }
    // The command reads records: the answer handlers' stores and removals are counted, and
    // `also` records read that are not stored (the advertising lines).
    void reads() {
        work_ = Work::Reads;
        stored_ = c_.link_.RecordsStored;
        removed_ = c_.link_.RecordsRemoved;
    }
    void alsoRead(int n) { readElsewhere_ += n; }
    // The verdict on one record written or deleted. A request that went out, or was refused
    // before going out, and was not accepted is a refusal; one that found no answer is counted
    // by the link too.
    void counted(bool accepted, bool deletion = false) {
        const bool unanswered = c_.link_.LastOutcome == TF_Podesavanje::Outcome::Failed;
        if (!accepted && !unanswered) ++c_.RefusedRequests;
        if (accepted) ++(deletion ? deleted_ : written_);
        else ++(unanswered ? unanswered_ : refusedRecords_);
    }

private:
    enum class Work { None, Writes, Reads };
    AppCore& c_;
    bool summary_;
    bool refused_;
    int64_t exchanges_, failed_, unstored_, refusals_;
    bool stopped_ = false, userStopped_ = false;
    Work work_ = Work::None;
    int64_t written_ = 0, deleted_ = 0, refusedRecords_ = 0, unanswered_ = 0;
    int64_t stored_ = 0, removed_ = 0, readElsewhere_ = 0;
};

template <class F>
void AppCore::deviceCommand(F&& body) {
    DeviceRun run(*this);
    if (!run.started()) return;
    // On a shared database a command works on the rows as they are when it starts. When it
    // ends, what it (and other programs) changed shows: an article read removes rows by
    // statement, which the open table does not see by itself.
    if (dm_.OnServer() && !reloadTables(false)) return;
    guarded([&] { body(run); });
    reloadTables(false);
}

bool AppCore::reloadTables(bool dropEdits) {
    try {
        dm_.RefreshOpenTables(dropEdits);
        return true;
    } catch (const std::exception& e) {
        dialogs_.ShowError(std::string("Greska osvjezavanja tabela iz baze!\r") + e.what());
        return false;
    }
}

bool AppCore::requireConnected(const char* message) {
    if (!Connected) log(message);
    return Connected;
}

AppCore::LinkChange AppCore::ConnectOrDisconnect() {
    DeviceRun run(*this, false);
    if (!run.started()) return LinkChange::None;
    if (Connected) {
        Model().EndLink();
        Connected = false;
        return LinkChange::Disconnected;
    }
    link_.AdresaKase = {0x01, 0x11};
    link_.IBO.clear();
    link_.IBSA = settings.IBSA;
    link_.ReadTimeout = ConnectReadTimeout;
    if (const std::string problem = Model().PrepareIdentity(settings.IBFK); !problem.empty()) {
        dialogs_.ShowError(problem);
        return LinkChange::None;
    }
    if (BeforeConnect) BeforeConnect();
    PortSettings port{PortName(), std::nullopt};
    if (settings.SpeedIndex == 0) port.baud = br9600;
    if (settings.SpeedIndex == 1) port.baud = br57600;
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
        Connected = true;
        return LinkChange::Connected;
    }
    log("Kasa nije odgovorila");
    Connected = false;
    return LinkChange::NoAnswer;
}

void AppCore::fillArticleFromCurrent() {
    const db::Table& t = dm_.froba;
    link_.ArtSifra = static_cast<int32_t>(t.fieldByName("F_SIFRA_ROBE").asInt());
    link_.ArtOdjeljenje = static_cast<int32_t>(t.fieldByName("F_SIFRA_GRUPA").asInt());
    link_.ArtStopa = static_cast<int32_t>(t.fieldByName("F_SIFRA_POR_STOPE").asInt());
    link_.ArtCijena = t.fieldByName("F_CIJENA_ROBE").asFloat();
    link_.ArtNaziv = t.fieldByName("F_NAZIV_ROBE").asString();
    link_.ArtBarKod = t.fieldByName("F_BAR_CODE").asString();
}

void AppCore::noteCut(const std::string& bytes, int width, const std::string& what) {
    if (static_cast<int>(device::trimmedBytes(bytes).size()) > width)
        log(what + " ce biti skracen na " + std::to_string(width) + " znakova");
}

bool AppCore::writeCurrent(DeviceRun& run) {
    fillArticleFromCurrent();
    const int32_t code = link_.ArtSifra;
    // The register keeps a shorter name than the list may hold: said, not done silently.
    noteCut(link_.ArtNaziv, Row().limits.articleName, "Naziv artikla " + std::to_string(code));
    Model().WriteArticle();
    run.counted(link_.ArtikalPrihvacen);
    if (!link_.ArtikalPrihvacen) {
        log("Greska upisa artikla broj=" + std::to_string(code));
        return false;
    }
    const TF_Podesavanje::Outcome written = link_.LastOutcome;
    pause(Row().pacing.afterArticleWrite);
    Model().ReadArticle(code);
    link_.LastOutcome = written;  // the write's verdict, whatever the read-back met
    return true;
}

bool AppCore::deleteCurrent(DeviceRun& run) {
    const auto code = static_cast<int32_t>(dm_.froba.fieldByName("F_SIFRA_ROBE").asInt());
    Model().DeleteArticle(code);
    run.counted(link_.ArtikalPrihvacen, true);
    pause(Row().pacing.afterArticleDelete);
    if (!link_.ArtikalPrihvacen) {
        log("Artikl nije obrisan !");
        return false;
    }
    log("Obrisan artikl broj=" + std::to_string(code));
    if (dm_.froba.locate("F_SIFRA_ROBE", code)) dm_.froba.deleteRecord();
    return true;
}

void AppCore::WriteCurrentArticle() {
    deviceCommand([&](DeviceRun& run) {
        db::Table& t = dm_.froba;
        if (!requireConnected("Kasa nije spojena...")) return;
        run.writes();
        if (t.isEmpty()) return;
        if (t.fieldByName("STAT").asString() == "OBR") {
            const auto code = static_cast<int32_t>(t.fieldByName("F_SIFRA_ROBE").asInt());
            if (deleteCurrent(run) && Model().ReadsBackDeletedArticle()) Model().ReadArticle(code);
        }
        if (t.isEmpty()) return;
        const std::string stat = t.fieldByName("STAT").asString();
        if (stat == "PRO" || stat == "NOV") writeCurrent(run);
    });
}

bool AppCore::forEachSelected(const std::string& sql, DeviceRun& run, const std::function<void()>& step) {
    // A cursor of its own: the read-backs run other statements while this one is iterated.
    db::Query selection(dm_.SQL);
    try {
        selection.open(sql);
    } catch (const db::DbError&) {
        return true;  // a failing selection finds no rows
    }
    for (selection.first(); !selection.eof(); selection.next()) {
        if (!run.goOn()) return false;
        if (dm_.froba.locate("F_SIFRA_ROBE", selection.fieldByName("F_SIFRA_ROBE"))) step();
        if (!run.step()) return false;
    }
    return true;
}

void AppCore::writeArticles(const std::string& writeSelection) {
    deviceCommand([&](DeviceRun& run) {
        if (!requireConnected("Kasa nije spojena...")) return;
        run.writes();
        dm_.sqlopen("Select count(*) as cnt from f_roba where stat in (" + quotedSql("OBR") + ", " +
                    quotedSql("PRO") + ", " + quotedSql("NOV") + ")");
        progress_.Start(dm_.up.active() ? static_cast<int>(dm_.up.fieldByName("cnt").asInt()) : 0);
        if (forEachSelected("Select * from f_roba where stat=" + quotedSql("OBR"), run, [&] { deleteCurrent(run); }))
            forEachSelected(writeSelection, run, [&] { writeCurrent(run); });
        progress_.End();
    });
}

void AppCore::WriteChangedArticles() {
    writeArticles("Select * from f_roba where stat=" + quotedSql("PRO") + " or stat=" + quotedSql("NOV"));
}

void AppCore::WriteAllArticles() { writeArticles("Select * from f_roba where stat<>" + quotedSql("OBR")); }

void AppCore::DeleteArticleRange() {
    deviceCommand([&](DeviceRun& run) {
        int bounds[2];
        const char* prompts[2] = {"Unesi od koje sifre robe", "Unesi do koje sifre robe"};
        const char* initial[2] = {"1", "12000"};
        for (int i = 0; i < 2; ++i) {
            auto text = dialogs_.InputQuery("BRISANJE ARTIKLA", prompts[i], initial[i]);
            if (!text) return;
            if (!parseInt(*text, bounds[i])) {
                dialogs_.ShowMessage("Pogresan unos sifre robe - pokusaj ponovo");
                return;
            }
        }
        if (bounds[1] < bounds[0]) {
            dialogs_.ShowError("Gornja granica ne moze biti manja od donje");
            return;
        }
        deleteRange(bounds[0], bounds[1], run);
    });
}

void AppCore::deleteRange(int from, int to, DeviceRun& run) {
    // Codes past what a request can carry would wrap onto other articles: the range ends there.
    const int highest = Row().limits.deleteUpTo;
    if (to > highest) {
        log("Brisanje ide do sifre " + std::to_string(highest) + ", najvise sto kasa prima");
        to = std::max(from - 1, highest);
    }
    run.writes();
    progress_.Start(static_cast<int>(std::min<int64_t>(int64_t{to} - from + 1, INT32_MAX)));
    for (int64_t code = from; code <= to; ++code) {
        Model().DeleteArticle(static_cast<int32_t>(code));
        run.counted(link_.ArtikalPrihvacen, true);
        pause(Row().pacing.afterArticleDelete);
        if (!run.step() || !run.goOn()) break;
    }
    pause(100);
    progress_.End();
}

void AppCore::ClearRegister() {
    deviceCommand([&](DeviceRun& run) {
        if (!requireConnected("Kasa nije spojena...")) return;
        const int highest = Row().limits.articles;
        if (!dialogs_.Confirm("Svi artikli kase (IBO " + link_.IBO + ", sifre 1 do " + std::to_string(highest) +
                              ") bice obrisani u kasi. Prije toga se pravi rezervna kopija lokalne liste. Nastaviti?"))
            return;
        if (!MakeBackup()) return;
        deleteRange(1, highest, run);
    });
}

void AppCore::ListDuplicateBarcodes() {
    guarded([&] {
        std::map<std::string, std::vector<std::string>> byCode;
        db::Query q(dm_.SQL);
        q.open("select f_sifra_robe, f_naziv_robe, f_bar_code from f_roba order by f_sifra_robe");
        for (q.first(); !q.eof(); q.next()) {
            const std::string bar = device::barcodeKey(q.fieldByName("F_BAR_CODE").asString());
            if (bar.empty()) continue;
            byCode[bar].push_back(
                q.fieldByName("F_SIFRA_ROBE").asString() + " " +
                device::trimmedBytes(q.fieldByName("F_NAZIV_ROBE").asString()));
        }
        std::string text;
        int shared = 0;
        for (const auto& [bar, articles] : byCode) {
            if (articles.size() < 2) continue;
            ++shared;
            text += "\r" + bar + ":";
            for (const auto& a : articles) text += " [" + a + "]";
        }
        const std::string summary = shared == 0 ? "Nema duplih barkodova"
                                                : "Duplih barkodova: " + std::to_string(shared);
        log(summary);
        dialogs_.ShowMessage(summary + text);
    });
}

void AppCore::ReadCurrentArticle() {
    deviceCommand([&](DeviceRun& run) {
        if (!requireConnected("Kasa nije spojena...")) return;
        run.reads();
        db::Table& t = dm_.froba;
        if (t.isEmpty()) return;
        const int64_t code = t.fieldByName("F_SIFRA_ROBE").asInt();
        Model().ReadArticle(static_cast<int32_t>(code));
        if (link_.LastOutcome != TF_Podesavanje::Outcome::Answered) return;  // the failure is counted
        log(link_.ArtSifra <= 0 ? "Roba nije nadjena u kasi" : "Ocitan artikal " + std::to_string(code));
    });
}

void AppCore::ReadArticleRange(const std::function<std::optional<RangeAnswer>()>& ask) {
    deviceCommand([&](DeviceRun& run) {
        if (!requireConnected("Kasa nije spojena...")) return;
        progress_.End();
        const std::optional<RangeAnswer> range = ask();
        if (!range) return;
        const int highest = Row().limits.articles;
        int from = 1, to = highest;
        if (!range->all) {
            if (!parseInt(range->from, from)) {
                dialogs_.ShowError("Pogresan format broja OD");
                return;
            }
            if (!parseInt(range->to, to)) {
                dialogs_.ShowError("Pogresan format broja DO");
                return;
            }
            if (to < from) {
                dialogs_.ShowError("Gornja granica ne moze biti manja od donje");
                return;
            }
            if (from < 1) from = 1;
            if (from > 12000) return;
            to = std::clamp(to, 1, highest);
        }
        // A read removes every local article whose slot is empty: what was there is kept first.
        if (!MakeBackup()) return;
        log("Citam robu iz kase");
        run.reads();
        progress_.Start(std::max(0, to - from + 1));
        bool all = true;
        for (int code = from; code <= to && all; ++code) {
            Model().ReadArticle(code);
            all = run.step() && run.goOn();
        }
        // Only a read that went through its range reads as finished.
        if (all) log("Citanje zavrseno");
        progress_.End();
    });
}

// ---- operators ----

void AppCore::readSlots(int count, int pauseMs, const std::function<void(int32_t)>& read) {
    deviceCommand([&](DeviceRun& run) {
        if (!requireConnected()) return;
        run.reads();
        progress_.Start(count);
        for (int n = 1; n <= count; ++n) {
            read(n);
            pause(pauseMs);
            if (!run.step() || !run.goOn()) break;
        }
        progress_.End();
    });
}

void AppCore::ReadOperators() {
    readSlots(Row().limits.operators, Row().pacing.afterOperatorRead, [this](int32_t n) { Model().ReadOperator(n); });
}

void AppCore::WriteOperators() {
    deviceCommand([&](DeviceRun& run) {
        if (!requireConnected()) return;
        db::Table& t = dm_.f_operateri;
        t.open();
        run.writes();
        // Work from the numbers: the read-backs may add or remove rows under the cursor.
        std::vector<int> numbers;
        for (int r = 0; r < t.recordCount(); ++r) numbers.push_back(static_cast<int>(t.valueAt(r, 1).asInt()));
        device::DeviceModel& m = Model();
        for (int n : numbers) {
            if (!run.goOn()) break;
            if (!t.locate("F_SIFRA_OPERATERA", n)) continue;
            std::string stat = t.fieldByName("STAT").asString();
            if (stat == "PRO" || stat == "NOV") {
                if (const std::string problem = m.OperatorProblem(); !problem.empty()) {
                    dialogs_.ShowMessage(problem);
                    return;
                }
                m.WriteOperator();
                run.counted(link_.KomandaOK);
                pause(Row().pacing.afterOperatorWrite);
                m.ReadBackOperator(n);
                log(StatusText);
            }
            if (t.locate("F_SIFRA_OPERATERA", n) && t.fieldByName("STAT").asString() == "OBR" && m.DeleteOperator()) {
                run.counted(link_.KomandaOK, true);
                pause(Row().pacing.afterOperatorWrite);
                m.ReadBackOperator(n);
                log(StatusText);
            }
        }
    });
}

void AppCore::SetOperatorPassword() {
    deviceCommand([&](DeviceRun& run) {
        db::Table& t = dm_.f_operateri;
        t.open();
        if (t.isEmpty()) return;
        std::string start = t.fieldByName("F_LOZINKA_OPERATERA").asString();
        if (start.empty()) start = t.fieldByName("F_SIFRA_OPERATERA").asString();
        auto oldText = dialogs_.InputQuery("Sifra", "Potvrdite staru sifru", start);
        if (!oldText) return;
        auto newText = dialogs_.InputQuery("Sifra", "Unesite novu sifru", start);
        if (!newText) return;
        int oldPw, newPw;
        if (!parseInt(*oldText, oldPw)) {
            dialogs_.ShowError("Greska unosa broja stara sifra");
            return;
        }
        if (!parseInt(*newText, newPw)) {
            dialogs_.ShowError("Greska unosa broja nova sifra");
            return;
        }
        if (newPw < 0 || newPw > 99999) {
            dialogs_.ShowError("Nova sifra mora biti broj od 0 do 99999");
            return;
        }
        run.writes();
        link_.OpSifra = static_cast<int32_t>(t.fieldByName("F_SIFRA_OPERATERA").asInt());
        link_.OpLozinka = oldPw;
        StatusText.clear();
        // The command of the Markon's menu item: it goes as the Markon's request.
        model(device::PasswordModel).SetOperatorPassword(newPw);
        run.counted(link_.KomandaOK);
        log(StatusText);
        t.edit();
        t.setField("F_LOZINKA_OPERATERA", *newText);
        t.post();
    });
}

// ---- groups ----

void AppCore::ReadGroups() {
    readSlots(Row().limits.groups, Row().pacing.afterGroupRead, [this](int32_t n) { Model().ReadGroup(n); });
}

void AppCore::WriteGroups() {
    deviceCommand([&](DeviceRun& run) {
        if (!requireConnected()) return;
        db::Table& t = dm_.f_grupe_roba;
        t.open();
        run.writes();
        for (int r = 0; r < std::min(MaxGroups, t.recordCount()) && run.goOn(); ++r) {
            t.moveTo(r);
            const std::string stat = t.fieldByName("STAT").asString();
            // A group just added ("NOV") goes as well as a changed one, or it never would.
            if ((stat == "PRO" || stat == "NOV") &&
                Model().WriteGroup(static_cast<int32_t>(t.fieldByName("F_SIFRA_GRUPA").asInt()),
                                   t.fieldByName("F_NAZIV_GRUPA").asString(),
                                   static_cast<int32_t>(t.fieldByName("PORSTOPA").asInt()))) {
                run.counted(link_.KomandaOK);
                log(StatusText);
            }
            pause(Row().pacing.afterGroupWrite);
        }
    });
}

// ---- tax rates ----

void AppCore::ReadTaxRates() {
    deviceCommand([&](DeviceRun& run) {
        if (!requireConnected()) return;
        dm_.porstope.open();
        run.reads();
        for (int i = 0; i < Model().TaxRateReads() && run.goOn(); ++i) {
            Model().ReadTaxRates(i);
            pause(Row().pacing.afterRateRead);
        }
    });
}

void AppCore::WriteTaxRates() {
    deviceCommand([&](DeviceRun& run) {
        if (!requireConnected()) return;
        db::Table& t = dm_.porstope;
        t.open();
        const char* columns[] = {"A", "E", "J", "K"};
        for (int i = 0; i < 4; ++i) link_.PoreskeStope[i] = t.fieldByName(columns[i]).asFloat();
        run.writes();
        if (const std::optional<bool> verdict = Model().WriteTaxRates()) {
            run.counted(*verdict);
            log(StatusText);
        } else {
            run.counted(link_.KomandaOK);
            // Read back what the register took.
            for (int i = 0; i < Model().TaxRateReads() && run.goOn(); ++i) {
                Model().ReadTaxRates(i);
                pause(Row().pacing.afterRateRead);
            }
        }
    });
}

// ---- header ----

void AppCore::ReadHeader() {
    deviceCommand([&](DeviceRun& run) {
        if (!requireConnected()) return;
        run.reads();
        Model().ReadHeader();
    });
}

void AppCore::WriteHeader() {
    deviceCommand([&](DeviceRun& run) {
        if (!requireConnected()) return;
        db::Table& t = dm_.f_objekat;
        t.open();
        postIfEditing(t);
        log("Pokusavam upis naziva firme!");
        run.writes();
        const std::vector<const char*> columns = Model().HeaderColumnsWritten();
        if (columns.empty()) {
            log(std::string(Row().caption) + " ne prima upis zaglavlja sa racunara");
            return;
        }
        for (size_t k = 0; k < columns.size() && run.goOn(); ++k) {
            noteCut(t.fieldByName(columns[k]).asString(), Row().limits.textLine, "Red zaglavlja " + std::to_string(k + 1));
            Model().WriteHeaderLine(static_cast<int>(k), t.fieldByName(columns[k]).asString());
            run.counted(link_.KomandaOK);
            pause(Row().pacing.afterHeaderLine);
        }
        Model().ReadHeader();
    });
}

// ---- advertising lines ----

std::array<std::string, 2> AppCore::readAdLines(int& answered) {
    std::array<std::string, 2> lines;
    answered = 0;
    for (int i = 0; i < 2; ++i) {
        lines[static_cast<size_t>(i)] = model(device::AdLinesModel).ReadAdLine(i).value_or("");
        if (link_.LastOutcome == TF_Podesavanje::Outcome::Answered) ++answered;
    }
    return lines;
}

std::optional<std::array<std::string, 2>> AppCore::ReadAdLines() {
    std::optional<std::array<std::string, 2>> lines;
    deviceCommand([&](DeviceRun& run) {
        if (!requireConnected()) return;
        run.reads();
        int answered = 0;
        lines = readAdLines(answered);
        run.alsoRead(answered);
    });
    return lines;
}

std::optional<std::array<std::string, 2>> AppCore::WriteAdLines(const std::array<std::string, 2>& bytes) {
    std::optional<std::array<std::string, 2>> lines;
    deviceCommand([&](DeviceRun& run) {
        if (!requireConnected()) return;
        log("Pokusavam upis reklamnih poruka!");
        run.writes();
        for (int i = 0; i < 2; ++i) {
            model(device::AdLinesModel).WriteAdLine(i, bytes[static_cast<size_t>(i)]);
            run.counted(link_.KomandaOK);
            log(StatusText);
            pause(Row().pacing.afterAdLine);
        }
        int answered = 0;
        lines = readAdLines(answered);
    });
    return lines;
}

// ---- operators, groups, tax rates and header, local --------------------------------------------

db::Table& AppCore::table(RowTable which) { return which == RowTable::Operators ? dm_.f_operateri : dm_.f_grupe_roba; }

void AppCore::AddRow(RowTable which, const std::function<bool()>& edit) {
    const bool operators = which == RowTable::Operators;
    const char* field = operators ? "f_sifra_operatera" : "f_sifra_grupa";
    const int limit = operators ? MaxOperators : MaxGroups;
    db::Table& t = table(which);
    guarded([&] {
        auto nextNumber = [&] { return dm_.max(operators ? "f_operateri" : "f_grupe_roba", field, "") + 1; };
        auto full = [&](int n) {
            if (n <= limit) return false;
            dialogs_.ShowError(operators ? "Dozvoljeno je max 25 operatera!" : "Dozvoljeno je max 8 grupa!");
            return true;
        };
        if (full(nextNumber())) return;
        t.open();
        t.append();
        t.setField("F_ID_KASE", 1);
        t.setField("STAT", "NOV");
        if (!edit()) {
            t.cancel();
            return;
        }
        // The number is taken when the row is stored: on a shared database another program may
        // have added one while the dialog was open.
        const int n = nextNumber();
        if (full(n)) {
            t.cancel();
            return;
        }
        t.setField(field, n);
        t.setField("STAT", "NOV");
        if (!operators) {
            double rate = t.fieldByName("PORSTOPA").asFloat();
            t.setField("PORSTOPA", rate < 0 ? 0 : rate > 3 ? 3 : static_cast<int>(rate));
        }
        if (!postOrReport(t, "Greska u pokusaju azuriranja!\r")) t.cancel();
    });
}

void AppCore::EditRow(RowTable which, const std::function<bool()>& edit) {
    db::Table& t = table(which);
    guarded([&] {
        t.open();
        if (t.isEmpty()) return;
        t.edit();
        if (!edit()) {
            t.cancel();
            return;
        }
        t.setField("STAT", "PRO");
        if (!postOrReport(t, "Greska u pokusaju azuriranja!\r")) t.cancel();
    });
}

void AppCore::ToggleRowDeleted(RowTable which) {
    db::Table& t = table(which);
    guarded([&] {
        t.open();
        if (t.isEmpty()) return;
        std::string stat = t.fieldByName("STAT").asString();
        t.edit();
        t.setField("STAT", stat == "OBR" ? "" : "OBR");
        t.post();
    });
}

void AppCore::EmptyRows(RowTable which) {
    db::Table& t = table(which);
    guarded([&] {
        if (!MakeBackup()) return;
        t.open();
        t.first();
        while (!t.isEmpty()) t.deleteRecord();
    });
}

void AppCore::OpenTable(db::Table& t) {
    guarded([&] {
        if (!t.active()) t.open();
        // Only another program changes the rows behind the table's back, and a local file has
        // no other program.
        else if (dm_.OnServer() && t.state() == db::DatasetState::Browse) t.refresh();
    });
}

void AppCore::RefreshTables() {
    // Asked for, so it is the next table operation: an edit not stored (one whose store failed
    // and was reported) ends, as any other operation ends it.
    guarded([&] { dm_.RefreshOpenTables(true); });
}

bool AppCore::postOrReport(db::Table& t, const std::string& context) {
    try {
        t.post();
        return true;
    } catch (const db::RowChanged& e) {
        reportRowChanged(e, context);
    } catch (const std::exception& e) {
        dialogs_.ShowError(context + e.what());
    }
    return false;
}

void AppCore::reportRowChanged(const db::RowChanged& e, const std::string& context) {
    dialogs_.ShowError(context + e.what() +
                       "\rDrugi program je u medjuvremenu promijenio ili obrisao ovaj zapis: ova izmjena nije "
                       "upisana. Tabela je osvjezena, unesite izmjenu ponovo.");
    reloadTables(true);
}

void AppCore::postIfEditing(db::Table& t) {
    if (t.state() == db::DatasetState::Edit || t.state() == db::DatasetState::Insert) t.post();
}

void AppCore::SaveEdit(db::Table& t) {
    guarded([&] { postIfEditing(t); });
}

void AppCore::CancelEdit(db::Table& t) {
    guarded([&] {
        if (t.state() == db::DatasetState::Edit || t.state() == db::DatasetState::Insert) t.cancel();
    });
}

// ---- printed list ------------------------------------------------------------------------------

TrepLA& AppCore::ArticleList() {
    if (!list_) list_ = std::make_unique<TrepLA>(dm_);  // created on first use, kept
    dm_.f_objekat.open();
    const int cp = host_.CodePageIndex();
    if (cp >= 0) list_->setCodePage(cp == 1 ? CodePage::Cirilica : CodePage::Latinica);
    return *list_;
}

// ---- finding a register ------------------------------------------------------------------------

std::string AppCore::PortName() const {
    return settings.Port.empty() ? "COM" + std::to_string(settings.ComPortIndex + 1) : settings.Port;
}

std::vector<std::string> AppCore::PortsToSearch(const std::vector<std::string>& network) const {
    std::vector<std::string> ports;
    std::vector<std::filesystem::path> devices;  // what is already in the list
    auto add = [&](const std::string& name, const std::string& device) {
        std::error_code ec;
        const std::filesystem::path real = std::filesystem::canonical(device, ec);
        if (!ec && std::find(devices.begin(), devices.end(), real) != devices.end()) return;
        if (!ec) devices.push_back(real);
        if (std::find(ports.begin(), ports.end(), name) == ports.end()) ports.push_back(name);
    };
    for (int n = 1; n <= 9; ++n) add("COM" + std::to_string(n), TCustomComm::ResolveDeviceName("COM" + std::to_string(n)));
    // USB and ACM adapters; of the built-in ttyS ports only those the COM names reach.
    for (const FoundPort& p : SerialPortsFound()) {
        std::error_code ec;
        const std::string real = std::filesystem::canonical(p.name, ec).filename().string();
        if (real.rfind("ttyS", 0) != 0) add(p.name, p.name);
    }
    for (const std::string& a : network) add(a, a);
    return ports;
}

std::vector<AppCore::FoundRegister> AppCore::FindRegisters(const std::vector<std::string>& ports) {
    std::vector<FoundRegister> found;
    DeviceRun run(*this, false);  // failed exchanges are what a search mostly meets: no summary
    if (!run.started()) return found;
    if (Connected) {
        log("Kasa je spojena: odspojite se prije trazenja kase");
        return found;
    }
    const auto& rows = device::Models();
    std::vector<int> models;
    for (int m = 0; m < static_cast<int>(rows.size()); ++m) {
        if (const std::string problem = model(m).PrepareIdentity(settings.IBFK); !problem.empty())
            log(std::string(rows[static_cast<size_t>(m)].caption) + " se ne trazi: " + problem);
        else
            models.push_back(m);
    }
    const int speeds[] = {1, 0};  // 57600 first, the speed registers leave the factory with
    log("Trazim kasu na " + std::to_string(ports.size()) + " portova");
    // A silent port costs one read limit per speed and model, not every read an answer may take.
    struct SilenceLimit {
        TF_Podesavanje& link;
        ~SilenceLimit() { link.SilenceLimitMs = 0; }
    } limit{link_};
    link_.SilenceLimitMs = ConnectReadTimeout;
    progress_.Start(static_cast<int>(ports.size() * 2 * models.size()));
    bool stopped = false;
    for (const std::string& port : ports) {
        bool done = false;  // answered, cannot be opened, or left alone
        // The console, a terminal and a port another program uses are not ours to send to;
        // every other port gets back the line settings it had once its search is over.
        std::unique_ptr<LineSettingsKept> kept;
        if (!IsNetworkPort(port) && !stopped) {
            const std::string device = TCustomComm::ResolveDeviceName(port);
            if (const std::string why = PortLeftAlone(device); !why.empty()) {
                log("Port " + port + " preskocen: " + why);
                done = true;
            } else {
                kept = std::make_unique<LineSettingsKept>(device);
            }
        }
        for (int speed : speeds) {
            for (int m : models) {
                if (!done && !stopped) {
                    link_.AdresaKase = {0x01, 0x11};
                    link_.IBO.clear();
                    link_.IBSA = settings.IBSA;
                    link_.ReadTimeout = ConnectReadTimeout;
                    model(m).PrepareIdentity(settings.IBFK);
                    DeviceAnswered = false;
                    try {
                        link_.OpenPort({port, speed == 0 ? br9600 : br57600});
                        model(m).Probe();
                    } catch (const EDeviceError& e) {
                        log("Port " + port + " preskocen: " + (e.SystemReason.empty() ? e.what() : e.SystemReason));
                        done = true;
                    }
                    if (link_.CurrentPort().IsOpen()) link_.CurrentPort().Close();
                    if (DeviceAnswered) {
                        found.push_back({port, speed, m, link_.IBO});
                        log("Kasa pronadjena: " + port + ", " + (speed == 0 ? "9600" : "57600") + ", " +
                            rows[static_cast<size_t>(m)].caption + ", IBO = " + link_.IBO);
                        done = true;
                    }
                }
                stopped = !progress_.Step() || stopped;
            }
        }
    }
    progress_.End();
    log(found.empty() ? "Kasa nije pronadjena" : "Pronadjeno kasa: " + std::to_string(found.size()));
    return found;
}

// ---- local data as the command line gives it -----------------------------------------------------

void AppCore::SetArticle(const ArticleFields& a) {
    guarded([&] {
        int code = 0, group = 0, rate = 0;
        if (!parseInt(a.code, code) || code < 1 || code > Row().limits.articles) {
            dialogs_.ShowError("Sifra robe mora biti cijeli broj od 1 do " + std::to_string(Row().limits.articles));
            return;
        }
        if (!a.group.empty() && !parseInt(a.group, group)) {
            dialogs_.ShowError("Grupa robe nije u dozvoljenim granicama");
            return;
        }
        if (!parseInt(a.rate, rate)) {
            dialogs_.ShowError("Poreska stopa robe nije u dozvoljenim granicama");
            return;
        }
        const auto price = numberIn(decimalPoint(a.price));
        const auto quantity = a.quantity.empty() ? std::optional<double>(0) : numberIn(decimalPoint(a.quantity));
        if (!price || !quantity) {
            dialogs_.ShowError("Pogresan format broja!");
            return;
        }
        if (a.name.size() > 32 || a.barcode.size() > 14) {
            dialogs_.ShowError("Naziv robe ima najvise 32, barkod 14 znakova");
            return;
        }
        db::Table& t = dm_.froba;
        t.open();
        const bool exists = t.locate("F_SIFRA_ROBE", code);
        if (exists) {
            t.edit();
        } else {
            t.append();
            t.setField("F_SIFRA_ROBE", code);
        }
        t.setField("F_NAZIV_ROBE", a.name);
        t.setField("F_BAR_CODE", a.barcode);
        t.setField("F_SIFRA_GRUPA", a.group.empty() ? db::Value() : db::Value(group));
        t.setField("F_SIFRA_POR_STOPE", rate);
        t.setField("F_CIJENA_ROBE", *price);
        t.setField("F_KOLICINA", *quantity);
        offeredCode_ = -1;  // the code given is the code
        if (!ArticleRulesPass()) {
            t.cancel();
            return;
        }
        PostArticle(exists ? "PRO" : "NOV");
    });
}

void AppCore::SetTaxRates(const std::array<std::string, 4>& rates) {
    guarded([&] {
        std::array<double, 4> v{};
        for (size_t i = 0; i < 4; ++i) {
            const auto r = numberIn(decimalPoint(rates[i]));
            // 99.99 marks a rate the register does not allow.
            if (!r || *r < 0 || *r > 99.99) {
                dialogs_.ShowError("Poreska stopa '" + rates[i] + "' nije broj od 0 do 99.99");
                return;
            }
            v[i] = *r;
        }
        db::Table& t = dm_.porstope;
        t.open();
        if (t.isEmpty()) {
            t.append();
            t.setField("ID", 1);
        } else {
            t.edit();
        }
        const char* columns[] = {"A", "E", "J", "K"};
        for (size_t i = 0; i < 4; ++i) t.setField(columns[i], v[i]);
        t.post();
    });
}

void AppCore::SetHeader(const std::array<std::string, 5>& bytes) {
    guarded([&] {
        db::Table& t = dm_.f_objekat;
        t.open();
        const char* columns[] = {"F_NAZIV_OBJEKTA", "F_TEL_BROJ", "F_NAZIV_FIRME", "F_ADRESA_FIRME", "F_STAT_BROJ"};
        for (size_t i = 0; i < 5; ++i) {
            const int size = t.def().column(columns[i])->width;
            if (static_cast<int>(bytes[i].size()) > size) {
                dialogs_.ShowError(std::string(columns[i]) + ": najvise " + std::to_string(size) + " znakova");
                return;
            }
        }
        if (t.isEmpty()) {
            t.append();
            t.setField("F_ID_KASE", 1);
            t.setField("F_RBR", 1);
        } else {
            t.edit();
        }
        for (size_t i = 0; i < 5; ++i) t.setField(columns[i], bytes[i]);
        t.post();
    });
}

void AppCore::setRow(RowTable which, int number, const std::vector<std::pair<const char*, db::Value>>& fields) {
    db::Table& t = table(which);
    const char* key = which == RowTable::Operators ? "F_SIFRA_OPERATERA" : "F_SIFRA_GRUPA";
    t.open();
    if (t.locate(key, number)) {
        t.edit();
        t.setField("STAT", "PRO");
    } else {
        t.append();
        t.setField("F_ID_KASE", 1);
        t.setField(key, number);
        t.setField("STAT", "NOV");
    }
    for (const auto& [field, value] : fields) t.setField(field, value);
    if (!postOrReport(t, "Greska u pokusaju azuriranja!\r")) t.cancel();
}

void AppCore::SetOperator(const std::string& number, const std::string& name, const std::string& password) {
    guarded([&] {
        int n, pw;
        if (!parseInt(number, n) || n < 1 || n > MaxOperators) {
            dialogs_.ShowError("Dozvoljeno je max 25 operatera!");
            return;
        }
        if (!password.empty() && (!parseInt(password, pw) || pw < 0)) {
            dialogs_.ShowError("Lozinka operatera mora biti broj");
            return;
        }
        if (name.size() > 32 || password.size() > 16) {
            dialogs_.ShowError("Naziv operatera ima najvise 32, lozinka 16 znakova");
            return;
        }
        setRow(RowTable::Operators, n, {{"F_NAZIV_OPERATERA", db::Value(name)}, {"F_LOZINKA_OPERATERA", db::Value(password)}});
    });
}

void AppCore::SetGroup(const std::string& number, const std::string& name, const std::string& rate) {
    guarded([&] {
        int n, r;
        if (!parseInt(number, n) || n < 1 || n > MaxGroups) {
            dialogs_.ShowError("Dozvoljeno je max 8 grupa!");
            return;
        }
        if (!parseInt(rate, r) || r < 0 || r > 3) {
            dialogs_.ShowError("Poreska stopa robe nije u dozvoljenim granicama");
            return;
        }
        if (name.size() > 32) {
            dialogs_.ShowError("Naziv grupe ima najvise 32 znaka");
            return;
        }
        setRow(RowTable::Groups, n, {{"F_NAZIV_GRUPA", db::Value(name)}, {"PORSTOPA", db::Value(r)}});
    });
}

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


// ---- tables ------------------------------------------------------------------------------------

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


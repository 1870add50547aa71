// The state every part of the core shares, and the helpers they share.
#include "CoreState.h"

#include "DeviceRun.h"

#include "Registers.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ByteText.h"
#include "DM_db_source.h"
#include "DeviceModel.h"
#include "Registry.h"
#include "U_Podesavanje.h"

// counted_ is declared first, so it is built before dialogs_ is bound to it; every error dialog
// therefore passes through the open captures.
CoreState::CoreState(Tdm_db& dm, TF_Podesavanje& link, Dialogs& dialogs, THostWindow& host, Progress& progress,
                 std::string directory)
    : counted_(dialogs), dm_(dm), link_(link), dialogs_(counted_), host_(host), progress_(progress), dir_(std::move(directory)) {
    // There is one model per registry row, in registry order, so an index into models_ also
    // indexes device::Models(), which Row() relies on.
    for (const device::ModelRow& row : device::Models()) models_.push_back(row.make(link_, dm_, host_));
    // The store must exist before SetReadSink(nullptr), which points every model at it.
    store_ = std::make_unique<RegisterStore>(*this, dm_, link_);
    SetReadSink(nullptr);
    // Pending window messages run before every exchange, so Stop and redraws work.
    link_.ProcessMessages = [this] { host_.ProcessMessages(); };
    SetPause([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    // This applies the default Latinica to the article table's sort order until the session sets
    // its own.
    SetCodePage(codePage);
}

CoreState::~CoreState() = default;

void CoreState::SetReadSink(device::RecordSink* sink) {
    for (auto& m : models_) m->SetSink(sink ? sink : store_.get());
}

void CoreState::SetCodePage(CodePage cp) {
    codePage = cp;
    dm_.froba.setTextOrder(alphabetOrder(cp));  // names sorted by the shop's alphabet
}

void CoreState::SetPause(std::function<void(int ms)> pause) {
    pause_ = pause;
    // pause_ is kept so Setup() can pass the same pause to a twin session.
    for (auto& m : models_) m->SetPause(pause);
}

int CoreState::modelIndex() const {
    // An index past the known models is the last one, as the settings file always read it.
    return std::clamp(settings.TipUredjajaIndex, 0, static_cast<int>(models_.size()) - 1);
}

const device::ModelRow& CoreState::Row() const { return device::Models()[static_cast<size_t>(modelIndex())]; }

device::DeviceModel& CoreState::model(int index) { return *models_[static_cast<size_t>(index)]; }

// A negative result from ModelIndex falls back to the first model.
device::DeviceModel& CoreState::model(std::string_view key) { return model(std::max(0, device::ModelIndex(key))); }

std::string CoreState::LocalDatabaseFile() const {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(dir_ + Tdm_db::FileName, ec);
    // The name is appended to dir_ directly, so dir_ must end with a separator; if absolute()
    // fails, the plain joined path is returned.
    return ec ? dir_ + Tdm_db::FileName : file.lexically_normal().string();
}

// A RowChanged shows its dialog and then reloads the tables, dropping the edit; any other
// exception shows only the dialog and leaves the edit pending.
bool CoreState::postOrReport(db::Table& t, const std::string& context) {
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

void CoreState::reportRowChanged(const db::RowChanged& e, const std::string& context) {
    dialogs_.ShowError(context + e.what() +
                       "\rDrugi program je u medjuvremenu promijenio ili obrisao ovaj zapis: ova izmjena nije "
                       "upisana. Tabela je osvjezena, unesite izmjenu ponovo.");
    reloadTables(true);
}

void CoreState::postIfEditing(db::Table& t) {
    // A table in browse state is left alone; a failing post throws to the caller.
    if (t.state() == db::DatasetState::Edit || t.state() == db::DatasetState::Insert) t.post();
}

bool CoreState::reloadTables(bool dropEdits) {
    try {
        dm_.RefreshOpenTables(dropEdits);
        return true;
    } catch (const std::exception& e) {
        dialogs_.ShowError(std::string("Greska osvjezavanja tabela iz baze!\r") + e.what());
        return false;
    }
}

std::string CoreState::PortName() const {
    return portNameOf(settings);
}

void CoreState::noteCut(const std::string& bytes, int width, const std::string& what) {
    // The length is measured in bytes of the trimmed text, and this only logs; the cut itself
    // happens in the register.
    if (static_cast<int>(device::trimmedBytes(bytes).size()) > width)
        log(what + " ce biti skracen na " + std::to_string(width) + " znakova");
}


bool CoreState::RequireConnected(const char* message) {
    if (!Connected) log(message);
    return Connected;
}

// This is empty whenever no DeviceRun is recorded as running.
std::string CoreState::RunningCommand() const { return running_ ? running_->command() : std::string(); }

void CountedDialogs::ShowError(const std::string& text) {
    // Every capture open at the time, nested ones included, records the text before the face shows
    // it.
    for (ErrorCapture* c : captures_) c->texts_.push_back(text);
    face_.ShowError(text);
}

ErrorCapture::ErrorCapture(CoreState& core) : dialogs_(core.counted_) { dialogs_.captures_.push_back(this); }

ErrorCapture::~ErrorCapture() {
    auto& all = dialogs_.captures_;
    // Removal is by pointer, so a capture must end before its core does.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

SessionSetup CoreState::Setup() const {
    SessionSetup s;
    s.directory = dir_;
    s.settings = settings;
    s.codePage = codePage;
    s.database = dm_.DatabaseName;
    s.user = dm_.UserName;
    s.password = dm_.Password;
    // The override travels with the setup, so a twin session uses the same password without it
    // reaching the settings file.
    s.dbPasswordOverride = DbPasswordOverride;
    s.actor = dm_.Actor;
    s.job = dm_.Job;
    s.trafficLog = link_.TrafficLog;
    s.strictTiming = link_.StrictTiming;
    s.registerWaitSeconds = RegisterWaitSeconds;
    s.connectReadTimeout = ConnectReadTimeout;
    s.pause = pause_;
    s.beforeConnect = BeforeConnect;
    return s;
}

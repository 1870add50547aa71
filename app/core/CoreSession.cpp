/*
 * Turns saved settings into a session description and a description into a working session. The
 * constructor copies each choice onto the link, the core and the data module. Open, which must
 * come after the constructor, attaches the database and opens the article table. A
 * CoreState::Setup() taken from a live session can be passed back here to open a second session
 * with the same choices.
 */
#include "CoreSession.h"

SessionSetup SessionSetup::FromSettings(const std::string& directory, const Settings& settings, const std::string& actor) {
    SessionSetup s;
    s.directory = directory;
    s.settings = settings;
    // A JezikIndex of 1 selects Cirilica; every other value, 0 included, selects Latinica.
    s.codePage = settings.JezikIndex == 1 ? CodePage::Cirilica : CodePage::Latinica;
    s.database = settings.Database;
    s.user = settings.DbUser;
    s.password = settings.DbPassword;
    s.actor = actor;
    return s;
}

CoreSession::CoreSession(Dialogs& dialogs, THostWindow& host, Progress& progress, const SessionSetup& setup)
    : core(dm, link, dialogs, host, progress, setup.directory) {
    // The link's own choices (from the environment at its making) stay unless the setup says.
    if (!setup.trafficLog.empty()) link.TrafficLog = setup.trafficLog;
    if (setup.strictTiming) link.StrictTiming = true;
    core.settings = setup.settings;
    core.SetCodePage(setup.codePage);
    core.DbPasswordOverride = setup.dbPasswordOverride;
    core.RegisterWaitSeconds = setup.registerWaitSeconds;
    core.ConnectReadTimeout = setup.connectReadTimeout;
    // An empty pause keeps the sleeping pause that the core's own constructor installs.
    if (setup.pause) core.SetPause(setup.pause);
    core.BeforeConnect = setup.beforeConnect;
    // An empty database name falls back to the data folder's local file, given as an absolute
    // path.
    dm.DatabaseName = setup.database.empty() ? core.LocalDatabaseFile() : setup.database;
    dm.UserName = setup.user;
    dm.Password = setup.password;
    dm.Actor = setup.actor;
    dm.Job = setup.job;
}

void CoreSession::Open() {
    dm.Open();
    dm.froba.open();
    // The index is chosen only after the table has been opened.
    dm.froba.setIndexName("frobasifra");
}

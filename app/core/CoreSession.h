// One session of the program: a database attachment, a link to the registers and the core over
// them, with the face that shows what it says. The window, the command line, the HTTP
// interface, the jobs and each register's own session when several run side by side all open
// their sessions here, from one description, so a setting added to the core is carried by all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "AppCore.h"
#include "CodePage.h"
#include "DM_db_source.h"
#include "SessionSetup.h"
#include "Settings.h"
#include "U_Podesavanje.h"

class CoreSession {
public:
    // The core made over the face; Open() attaches the database.
    CoreSession(Dialogs& dialogs, THostWindow& host, Progress& progress, const SessionSetup& setup);
    CoreSession(const CoreSession&) = delete;
    CoreSession& operator=(const CoreSession&) = delete;

    // The database attached and the list open in code order; throws what the engine said.
    void Open();

    Tdm_db dm;
    TF_Podesavanje link;
    AppCore core;
};

// What a session of the program is opened from (CoreSession opens it): its data folder,
// settings, database and the link's and core's choices.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "CodePage.h"
#include "Settings.h"

// What a session is opened from.
struct SessionSetup {
    std::string directory;  // the data folder
    Settings settings;
    CodePage codePage = CodePage::Latinica;
    // The database: a file or a server's name; empty: the data folder's own file.
    std::string database, user, password;
    std::string dbPasswordOverride;
    std::string actor = "program";  // who the journal says ran its writes
    int64_t job = 0;                // the HTTP job it runs (0: none)
    std::string trafficLog;         // the link's traffic log file ("": as the environment says)
    bool strictTiming = false;      // (false: as the environment says)
    int registerWaitSeconds = 0;
    int connectReadTimeout = 300;
    std::function<void(int ms)> pause;             // none: the real clock
    std::function<void(Settings&)> beforeConnect;  // a simulated register points the port

    // The setup of a program's session from its settings (the database and code page they name).
    static SessionSetup FromSettings(const std::string& directory, const Settings& settings, const std::string& actor);
};

// The main window with the face and the core it works through, made together in the order
// main() makes them (face, core, window) and ended in the other: for tests and benchmarks that
// want a window as one object.
#pragma once

#include <memory>
#include <string>

#include "AppCore.h"
#include "U_Knjizenje.h"
#include "WindowFace.h"

namespace detail {
struct WindowCoreHolder {
    WindowCoreHolder(Tdm_db& dm, TF_Podesavanje& link, Dialogs& dialogs, std::string directory)
        : core(dm, link, dialogs, face, face, std::move(directory)) {}
    TWindowFace face;
    AppCore core;
};
}  // namespace detail

class TStandaloneWindow : private detail::WindowCoreHolder, public TF_Knjizenje {
public:
    TStandaloneWindow(Tdm_db& dm, TF_Podesavanje& link, Dialogs& dialogs, std::string directory)
        : WindowCoreHolder(dm, link, dialogs, std::move(directory)), TF_Knjizenje(core, dialogs, face) {}
};

// tarvela: the program with its main window.
#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "CoreSession.h"
#include "DM_db_source.h"
#include "WidgetDialogs.h"
#include "ProgramDir.h"
#include "Simulator.h"
#include <QComboBox>
#include "U_Knjizenje.h"
#include "U_Podesavanje.h"
#include "WindowFace.h"

namespace {

// SIGTERM, SIGINT and SIGHUP (the terminal it was started from went away) close the window the
// normal way: the database is committed and the settings written, as when the user closes it.
// The signals are blocked in every thread (the database engine would otherwise catch them and
// shut itself down under the running program) and read from a signalfd on the event loop.
sigset_t terminationSignals() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGHUP);
    return s;
}

// A logout must not wait behind an open dialog: a long command is stopped, open dialogs are
// closed as if cancelled, the window closes as the user would close it (database committed,
// settings written), and every event loop ends, so no later dialog can hold the program.
void closeOnTerminate(TF_Knjizenje& window) {
    sigset_t s = terminationSignals();
    int fd = signalfd(-1, &s, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) return;
    auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, &window);
    QObject::connect(n, &QSocketNotifier::activated, &window, [fd, &window] {
        signalfd_siginfo info;
        while (read(fd, &info, sizeof info) == sizeof info) {
        }
        window.BitBtn10Click();
        for (int i = 0; i < 16; ++i) {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) break;
            if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
            else modal->close();
        }
        window.close();
        // Ends the loops running now; the queued quit ends the main loop should the signal
        // have come while the window was still being set up, before that loop started.
        QCoreApplication::exit(0);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
}

}  // namespace

int main(int argc, char** argv) {
    sigset_t blocked = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);  // before any thread starts
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zentor Tarvela");
    LoadShopLanguage();
    std::string dir = dataDirectory();
    bool simulate = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) dir = asDirectory(argv[i + 1]);
        if (std::strcmp(argv[i], "--simulate") == 0) simulate = true;
    }

    // The session first (database, link, core), then the window that shows it: the face takes
    // the core's log and progress to the window once the window is there.
    WidgetDialogs dialogs;
    dialogs.StartFolder = dir;
    TWindowFace face;
    SessionSetup setup;
    setup.directory = dir;
    setup.actor = "prozor";
    CoreSession session(dialogs, face, face, setup);
    AppCore& core = session.core;
    TF_Knjizenje window(core, dialogs, face);
    dialogs.setParent(&window);
    // --simulate: a simulated register of the selected type answers on the selected port.
    std::unique_ptr<SimulatedRegister> simulated;
    if (simulate) {
        simulated = std::make_unique<SimulatedRegister>(dir);
        core.BeforeConnect = [&simulated](Settings& s) {
            simulated->PointAt(s.TipUredjajaIndex, std::max(0, s.ComPortIndex));
        };
    }
    closeOnTerminate(window);
    window.show();
    return app.exec();
}

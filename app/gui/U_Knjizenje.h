// The main window: device type and port, connecting, the status log, progress and Stop, the
// tabbed pages, and the register chooser (choosing, adding, renaming, removing and finding a
// register). Its event operations forward to the program's core.
#pragma once

#include <chrono>

#include <QGroupBox>
#include <QProgressBar>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "AppCore.h"
#include "Commands.h"
#include "CodePage.h"
#include "HostWindow.h"
#include "Progress.h"
#include "Settings.h"
// The pages, for whoever drives the window (tests, benchmarks).
#include "BackupsPage.h"
#include "EventsPage.h"
#include "LabelsPage.h"
#include "ConnectBar.h"
#include "CommandsTab.h"
#include "GroupsTab.h"
#include "HeaderTab.h"
#include "JournalTab.h"
#include "OperatorsTab.h"
#include "RegistersPage.h"
#include "RobaTab.h"
#include "SettingsTab.h"
#include "TaxTab.h"

class TWindowFace;
class Dialogs;
class TCompareDialog;
class TrepLA;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QSplitter;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// The progress bar: a total and a completed count. Completed never exceeds the total, a new
// total resets it to 0, and the bar shows completed * 100 / total rounded (0 % for total 0).
class TProgress : public QProgressBar {
    Q_OBJECT
public:
    explicit TProgress(QWidget* parent = nullptr);
    int Total() const { return total_; }
    int Completed() const { return completed_; }
    void setTotal(int total);
    void setCompleted(int completed);
    void StepIt() { setCompleted(completed_ + 1); }

private:
    int total_ = 0, completed_ = 0;
};

class TF_Knjizenje : public QWidget, public THostWindow, public Progress {
    Q_OBJECT
public:
    // The window over `core` (whose folder holds tarvela.gdb and tarvela.ini); it takes `face`,
    // through which the core logs and shows its progress, for as long as it lives.
    TF_Knjizenje(AppCore& core, Dialogs& dialogs, TWindowFace& face, QWidget* parent = nullptr);
    ~TF_Knjizenje() override;

    // ---- the frame around the pages -------------------------------------------------------
    TConnectBar* Bar;  // model, port, speed, IBSA, IBFK, "Povezi se"; its controls under their old names:
    TRadioGroup* TipKase;
    QComboBox* ComboBox1;  // port
    QComboBox* ComboBox2;  // speed
    QLineEdit* Edit4;      // IBFK
    QLineEdit* Edit7;      // IBSA
    bool StopRequested = false;
    QSplitter* Splitter;   // the status log above the tabs
    QPlainTextEdit* Memo1;
    TProgress* pb;
    // Registers side by side: one bar each ("Kasa N"), shown while they run.
    QWidget* RegisterBars;
    QPushButton* BitBtn1;   // "Povezi se"
    QPushButton* BitBtn10;  // "Stop"
    QTabWidget* PageControl1;
    TCompareDialog* Poredjenje;  // the differences of the last compare

    // ---- the pages ------------------------------------------------------------------------
    TRobaTab* Roba;
    TTaxTab* Tax;
    TOperatorsTab* Operators;
    TGroupsTab* Groups;
    THeaderTab* Header;
    TSettingsTab* SettingsPage;
    TCommandsTab* Commands;
    TJournalTab* Journal;
    TRegistersPage* RegistersPage;  // "Kase"
    TBackupsPage* BackupsPage;      // "Kopije"
    TEventsPage* EventsPage;        // "Akcije i cijene"
    TLabelsPage* LabelsPage;        // "Etikete"
    // The register the commands talk to (the shop's registers; one when none are kept).
    QComboBox* KasaIzbor;

    // The program's commands, shared with the command line.
    AppCore& Core() { return core_; }

    // ---- what the core and the protocols ask of the window ---------------------------------
    // Appends one line to the status log (lines are never changed or removed).
    void AddLog(const std::string& line) override;
    int CodePageIndex() const override;
    void ProcessMessages() override;
    // Window events run between exchanges at most this often: a redraw after every stored row
    // costs more than storing it, and a click on Stop waits no longer than this.
    static constexpr std::chrono::milliseconds EventsEvery{100};
    void Start(int total) override;
    bool Step() override;
    void End() override;
    bool StopAsked() const override { return StopRequested; }
    void RegisterProgress(int number, int done, int total) override;
    // The code page the grids and name boxes show their bytes in (last applied choice).
    CodePage AppliedCodePage() const { return core_.codePage; }
    const std::string& Directory() const { return core_.Directory(); }

    // ---- event operations ----------------------------------------------------------------
    void FormShow();
    // The code-page choice applied to the grids and the header boxes (false: none chosen).
    bool applyCodePage();
    // Edit boxes take at most what the chosen model keeps of their field.
    void applyFieldLimits();
    void FormClose();
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers = {});
    // +1 for a key that shows the next page, -1 the previous one, 0 another key.
    static int pageStep(int key, Qt::KeyboardModifiers modifiers);  // true when the key ran a command
    void BitBtn10Click();
    void Button1Click();
    void PrebacinaLatinicu1Click();
    void PrebacinaCirilicu1Click();
    // The commands talk to register `number` from now on: a line open to another is closed and
    // the connect controls show the chosen one's settings (false: no such register).
    bool chooseRegister(int number);
    // "Identifikuj" on the registers' page: connects to register `number` and back.
    void IdentifyRegister(int number);
    // "Pronadji kasu": every register that answers, the first one the user takes into the settings
    // (and, asked, adds as a new register of the shop)
    void PronadjiKasuClick();
    // the shop's registers: the chooser, and add, rename, remove on the settings tab
    void KasaIzborSelect(int index);
    void DodajKasuClick();
    void PreimenujKasuClick();
    void UkloniKasuClick();
    // "Upisi izmjene u sve kase": each register in turn
    void UpisiIzmjeneUSveKaseClick();
    // The prices due now into the list, then the changes to every register.
    void ApplyEventsEverywhere();

    // Every status-log line also goes here.
    std::function<void(const std::string&)> LogSink;
    // The settings file is written at close unless this is cleared.
    bool SaveSettingsOnClose = true;


protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    std::chrono::steady_clock::time_point lastEvents_{};  // when window events last ran
    std::map<int, QProgressBar*> registerBars_;            // by register number
    void restoreView();
    void saveView();
    void connectPages();
    // The chooser filled from the shop's registers, the one in use chosen.
    void fillRegisterChooser();
    void onEveryRegister(const char* command);
    Settings currentSettings() const;
    void applySettings(const Settings& s);
    QString lastRegisterKey() const;
    Settings unseen_;   // the settings as the file gave them (the server database, which no widget shows; the register known so far)

    Dialogs& dialogs_;
    AppCore& core_;
    TWindowFace& face_;
    bool shown_ = false;
    bool closed_ = false;
};

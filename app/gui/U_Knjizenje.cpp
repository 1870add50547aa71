#include "U_Knjizenje.h"
#include "WindowFace.h"
#include "ConnectBar.h"

#include "BackupsPage.h"
#include "PriceEvents.h"
#include "CommandsTab.h"
#include "GroupsTab.h"
#include "HeaderTab.h"
#include "JournalTab.h"
#include "OperatorsTab.h"
#include "RobaTab.h"
#include "SettingsTab.h"
#include "TaxTab.h"
#include "RegistersPage.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QScrollBar>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <cstdio>
#include <QTableWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <ctime>
#include <QVBoxLayout>
#include <algorithm>
#include <QWindow>

#include "DBEdit.h"
#include "PageParts.h"
#include "Widgets.h"
#include "DM_db_source.h"
#include "DatasetModel.h"
#include "PortList.h"
#include "Registry.h"
#include "PortSchemes.h"
#include "U_Podesavanje.h"
#include "azuriranje.h"
#include "CompareDialog.h"

// ---- small controls ------------------------------------------------------------------------------

TProgress::TProgress(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
}

void TProgress::setTotal(int total) {
    total_ = std::max(0, total);
    setCompleted(0);
}

void TProgress::setCompleted(int completed) {
    completed_ = std::clamp(completed, 0, total_);
    // A progress bar redraws itself at once when its percentage changes; in a long transfer that
    // is a whole redraw in the middle of the exchanges. The value changes here and the bar is
    // drawn when the window's events next run.
    setUpdatesEnabled(false);
    setValue(total_ == 0 ? 0 : static_cast<int>(std::lround(completed_ * 100.0 / total_)));
    setUpdatesEnabled(true);
}

// ---- the window ----------------------------------------------------------------------------------

TF_Knjizenje::TF_Knjizenje(AppCore& core, Dialogs& dialogs, TWindowFace& face, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), core_(core), face_(face) {
    Poredjenje = new TCompareDialog(core_, this);
    setObjectName("F_Knjizenje");
    setWindowTitle("ZENTOR Tarvela ");
    // The layout's size to begin with; the window grows and shrinks with the screen, the log and
    // the tabs with it.
    resize(797, 632);
    setFont(QFont("Tahoma"));

    Bar = new TConnectBar(core_, dialogs, this);
    // The connect bar's controls, under the names the window has always given them.
    TipKase = Bar->TipKase;
    ComboBox1 = Bar->ComboBox1;
    ComboBox2 = Bar->ComboBox2;
    Edit4 = Bar->Edit4;
    Edit7 = Bar->Edit7;
    BitBtn1 = Bar->BitBtn1;

    auto* statusBox = new QGroupBox(" Status ", this);
    Memo1 = new QPlainTextEdit(statusBox);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setBackgroundRole(QPalette::Window);
    auto* statusLayout = new QVBoxLayout(statusBox);
    statusLayout->addWidget(Memo1);

    Roba = new TRobaTab(core_, dialogs, *Poredjenje);
    Tax = new TTaxTab(core_, *Poredjenje);
    Operators = new TOperatorsTab(core_, dialogs, *Poredjenje);
    Groups = new TGroupsTab(core_, dialogs, *Poredjenje);
    Header = new THeaderTab(core_, *Poredjenje);
    SettingsPage = new TSettingsTab(core_);
    applyFieldLimits();
    connect(TipKase, &TRadioGroup::changed, this, [this] { applyFieldLimits(); });
    Commands = new TCommandsTab;
    Journal = new TJournalTab(core_, dialogs);
    RegistersPage = new TRegistersPage(core_);
    BackupsPage = new TBackupsPage(core_);
    EventsPage = new TEventsPage(core_, dialogs);
    LabelsPage = new TLabelsPage(core_, dialogs);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    const std::initializer_list<TTabPage*> pages = {Roba,     Tax,     Operators, Groups,       Header,
                                                    SettingsPage, Commands, Journal, RegistersPage, EventsPage,
                                                    LabelsPage,   BackupsPage};
    for (TTabPage* page : pages)
        PageControl1->addTab(page, page->objectName());

    pb = new TProgress(this);
    pb->setObjectName("pb");
    BitBtn10 = button(this, "BitBtn10", "Stop");
    RegisterBars = new QWidget(this);
    RegisterBars->setObjectName("RegisterBars");
    new QVBoxLayout(RegisterBars);
    RegisterBars->layout()->setContentsMargins(0, 0, 0, 0);
    RegisterBars->hide();

    KasaIzbor = new QComboBox(this);
    KasaIzbor->setObjectName("KasaIzbor");
    KasaIzbor->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* chooser = new QHBoxLayout;
    chooser->addWidget(new QLabel("Kasa", this));
    chooser->addWidget(KasaIzbor);
    chooser->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(Bar, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(pb, 1);
    bottom->addWidget(BitBtn10);
    // The log above the tabs, its height the user's to choose.
    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName("Splitter");
    Splitter->setChildrenCollapsible(false);
    Splitter->addWidget(statusBox);
    Splitter->addWidget(PageControl1);
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 4);
    auto* main = new QVBoxLayout(this);
    main->addLayout(chooser);
    main->addLayout(top);
    main->addWidget(Splitter, 1);
    main->addWidget(RegisterBars);
    main->addLayout(bottom);

    connectPages();
    PageControl1->setCurrentIndex(0);  // FormCreate: the first tab, not connected
    restoreView();
    qApp->installEventFilter(this);
    face_.Attach(*this, *this);  // the core's log lines and progress come here from now on
}

namespace {
// The window's size and place, the log's height and the grids' column widths are the user's,
// kept in the desktop's settings of the user (not in tarvela.ini, which belongs to the data
// folder).
constexpr const char* ViewOrganization = "tarvela";
constexpr const char* ViewFile = "window";
}  // namespace

void TF_Knjizenje::restoreView() {
    QSettings view(QSettings::IniFormat, QSettings::UserScope, ViewOrganization, ViewFile);
    if (const QByteArray g = view.value("geometry").toByteArray(); !g.isEmpty()) restoreGeometry(g);
    if (const QByteArray s = view.value("splitter").toByteArray(); !s.isEmpty()) Splitter->restoreState(s);
    for (DBGrid* g : {Roba->DBGrid4, Operators->DBGrid2, Groups->DBGrid1})
        if (const QByteArray c = view.value("columns/" + g->objectName()).toByteArray(); !c.isEmpty())
            if (g->horizontalHeader()->restoreState(c)) g->stretchWidest();  // a state of other columns is refused
}

QString TF_Knjizenje::lastRegisterKey() const {
    // One for each data folder: the settings file of a folder keeps its own register.
    return "lastRegister/" + QString::fromLatin1(QByteArray::fromStdString(core_.Directory()).toHex());
}

void TF_Knjizenje::saveView() {
    QSettings view(QSettings::IniFormat, QSettings::UserScope, ViewOrganization, ViewFile);
    view.setValue(lastRegisterKey(), core_.registerNumber);
    view.setValue("geometry", saveGeometry());
    view.setValue("splitter", Splitter->saveState());
    for (DBGrid* g : {Roba->DBGrid4, Operators->DBGrid2, Groups->DBGrid1})
        view.setValue("columns/" + g->objectName(), g->horizontalHeader()->saveState());
}

TF_Knjizenje::~TF_Knjizenje() {
    face_.Detach();
    qApp->removeEventFilter(this);
}

void TF_Knjizenje::connectPages() {
    auto on = [this](QPushButton* b, void (TF_Knjizenje::*handler)()) {
        connect(b, &QPushButton::clicked, this, handler);
    };
    auto item = [this](QMenu* m, const char* caption, void (TF_Knjizenje::*handler)()) {
        connect(m->addAction(caption), &QAction::triggered, this, handler);
    };
    // The connect controls' choices reach the core as they change: every command runs with what
    // the window shows.
    auto settingsShown = [this] { core_.settings = currentSettings(); };
    connect(Bar, &TConnectBar::changed, this, settingsShown);
    connect(SettingsPage->ComboBox3, &QComboBox::currentIndexChanged, this, settingsShown);
    on(Commands->PronadjiKasu, &TF_Knjizenje::PronadjiKasuClick);
    connect(KasaIzbor, &QComboBox::activated, this, &TF_Knjizenje::KasaIzborSelect);
    on(SettingsPage->DodajKasu, &TF_Knjizenje::DodajKasuClick);
    on(SettingsPage->PreimenujKasu, &TF_Knjizenje::PreimenujKasuClick);
    on(SettingsPage->UkloniKasu, &TF_Knjizenje::UkloniKasuClick);
    RegistersPage->Identify = [this](int number) { IdentifyRegister(number); };
    RegistersPage->AddRegister = [this] { DodajKasuClick(); };
    EventsPage->ApplyNow = [this] { ApplyEventsEverywhere(); };
    BackupsPage->Restored = [this] {
        // The database in the folder is another file now: opened again, every page shows it.
        core_.OpenDatabase();
        core_.RefreshTables();
        fillRegisterChooser();
        Bar->showLinkState();
    };
    on(BitBtn10, &TF_Knjizenje::BitBtn10Click);

    Roba->WriteMenu->insertAction(Roba->PregledSlanja, new QAction("Upisi izmjene u sve kase", Roba->WriteMenu));
    connect(Roba->WriteMenu->actions().at(Roba->WriteMenu->actions().indexOf(Roba->PregledSlanja) - 1), &QAction::triggered,
            this, &TF_Knjizenje::UpisiIzmjeneUSveKaseClick);
    item(Roba->GridMenu, "Prebaci na Latinicu", &TF_Knjizenje::PrebacinaLatinicu1Click);
    item(Roba->GridMenu, "Prebaci na Cirilicu", &TF_Knjizenje::PrebacinaCirilicu1Click);
    on(SettingsPage->Button1, &TF_Knjizenje::Button1Click);

    connect(PageControl1, &QTabWidget::currentChanged, this, [this, previous = static_cast<TTabPage*>(nullptr)](int i) mutable {
        if (previous && previous->Leave) previous->Leave();
        previous = qobject_cast<TTabPage*>(PageControl1->widget(i));
        if (previous && previous->Enter) previous->Enter();
        if (previous && previous->FirstField) previous->FirstField->setFocus(Qt::TabFocusReason);
    });
}

// ---- what the core asks of the window ------------------------------------------------------------

void TF_Knjizenje::AddLog(const std::string& line) {
    Memo1->appendPlainText(displayText(line, core_.codePage));
    // The newest line in sight, wherever the log was scrolled to.
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
    if (LogSink) LogSink(line);
}

int TF_Knjizenje::CodePageIndex() const { return SettingsPage->ComboBox3->currentIndex(); }

void TF_Knjizenje::ProcessMessages() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastEvents_ < EventsEvery) return;
    lastEvents_ = now;
    QApplication::processEvents();
}

void TF_Knjizenje::Start(int total) {
    lastEvents_ = {};  // a command's first exchange lets events run
    pb->setTotal(total);
    StopRequested = false;
}

bool TF_Knjizenje::Step() {
    pb->StepIt();
    ProcessMessages();
    return !StopRequested;
}

void TF_Knjizenje::End() {
    pb->setCompleted(0);
    // The registers' own bars go with the work that showed them.
    for (auto& [number, bar] : registerBars_) delete bar;
    registerBars_.clear();
    RegisterBars->hide();
}

void TF_Knjizenje::RegisterProgress(int number, int done, int total) {
    QProgressBar*& bar = registerBars_[number];
    if (!bar) {
        bar = new QProgressBar(RegisterBars);
        bar->setObjectName("Kasa" + QString::number(number));
        // The register as the shop calls it.
        QString caption = "Kasa " + QString::number(number);
        core_.guarded([&] {
            for (const RegisterInfo& r : core_.RegisterList().List())
                if (r.number == number && !r.name.empty()) caption = displayText(r.name, core_.codePage);
        });
        bar->setFormat(caption + ": %v / %m");
        bar->setTextVisible(true);
        // In the registers' order, whichever starts first.
        auto* layout = static_cast<QVBoxLayout*>(RegisterBars->layout());
        int at = 0;
        for (const auto& [n, b] : registerBars_) at += n < number && b;
        layout->insertWidget(at, bar);
        RegisterBars->show();
    }
    bar->setRange(0, std::max(total, 1));
    bar->setValue(std::clamp(done, 0, std::max(total, 1)));
    ProcessMessages();
}

// ---- settings and life cycle -----------------------------------------------------------------

Settings TF_Knjizenje::currentSettings() const {
    Settings s = unseen_;  // the server database, which no widget shows
    Bar->Read(s);
    s.JezikIndex = SettingsPage->ComboBox3->currentIndex();
    return s;
}

void TF_Knjizenje::applySettings(const Settings& s) {
    Bar->Show(s);
    SettingsPage->ComboBox3->setCurrentIndex(s.JezikIndex >= 0 && s.JezikIndex < SettingsPage->ComboBox3->count() ? s.JezikIndex : -1);
    core_.settings = currentSettings();  // also when no choice changed (what no widget shows)
}

void TF_Knjizenje::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TF_Knjizenje::FormShow() {
    QApplication::processEvents();
    Settings s = currentSettings();
    core_.ReadSettingsFile(s);
    unseen_ = s;
    applySettings(s);
    // As the command line: the password may come from the environment instead of the file.
    if (const char* pw = std::getenv("TARVELA_DB_PASSWORD"); pw && *pw) core_.DbPasswordOverride = pw;
    core_.OpenDatabase();
    applyCodePage();
    fillRegisterChooser();
    // The connect controls show the register the commands talk to: of the shop's registers the
    // one the settings file describes, else the first.
    std::optional<int> chosen;
    core_.guarded([&] {
        if (!core_.Data().Connected() || !core_.RegisterList().KeptInDatabase()) return;
        const std::vector<RegisterInfo> list = core_.RegisterList().List();
        const RegisterInfo fromFile = registerFromSettings(s);
        chosen = list.front().number;
        for (const RegisterInfo& r : list)
            if (r.model == fromFile.model && r.port == fromFile.port) {
                chosen = r.number;
                break;
            }
        // The one the window was left on, as this user's window remembers it.
        const QSettings view(QSettings::IniFormat, QSettings::UserScope, ViewOrganization, ViewFile);
        const int last = view.value(lastRegisterKey(), 0).toInt();
        for (const RegisterInfo& r : list)
            if (r.number == last) chosen = last;
    });
    if (chosen) {
        chooseRegister(*chosen);
        KasaIzbor->setCurrentIndex(std::max(0, KasaIzbor->findData(core_.registerNumber)));
    }
    // Prices due while the program was not running reach the list and the registers now (once
    // the window is on the screen).
    if (core_.Data().Connected() && !core_.Prices().DueAt(std::time(nullptr)).empty())
        QTimer::singleShot(0, this, [this] {
            core_.Log("Akcije: cijene koje su na snazi od ranije idu u listu i u kase");
            ApplyEventsEverywhere();
        });
}

void TF_Knjizenje::closeEvent(QCloseEvent* e) {
    FormClose();
    QWidget::closeEvent(e);
}

void TF_Knjizenje::FormClose() {
    if (closed_) return;
    closed_ = true;
    // The settings file keeps the register it describes: the command line without --register
    // talks to that one, and another register chosen last in the window must not take its place.
    core_.guarded([&] {
        if (!SaveSettingsOnClose || !core_.Data().Connected() || !core_.RegisterList().KeptInDatabase()) return;
        const RegisterInfo file = registerFromSettings(unseen_);
        const auto inUse = core_.RegisterList().Find(std::to_string(core_.registerNumber));
        if (!inUse || inUse->model != file.model || inUse->port != file.port) applyRegister(file, core_.settings);
    });
    core_.Close(SaveSettingsOnClose);
    if (SaveSettingsOnClose) saveView();
}

int TF_Knjizenje::pageStep(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers ctrl = modifiers & ~Qt::KeypadModifier;
    if (ctrl == Qt::ControlModifier && (key == Qt::Key_PageDown || key == Qt::Key_Tab)) return 1;
    if (ctrl == Qt::ControlModifier && key == Qt::Key_PageUp) return -1;
    if (ctrl == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_Backtab) return -1;
    return 0;
}

bool TF_Knjizenje::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // Ctrl+R on every tab: what other programs on a shared database committed shows now.
    if (key == Qt::Key_R && modifiers == Qt::ControlModifier) {
        core_.RefreshTables();
        return true;
    }
    // F3: the next article the last name or bar-code search matches.
    if (key == Qt::Key_F3 && modifiers == Qt::NoModifier && PageControl1->currentWidget() == Roba) {
        Roba->FindNextArticle();
        return true;
    }
    // Ctrl+PgDown and Ctrl+PgUp (Ctrl+Tab and Ctrl+Shift+Tab too): the next or the previous page,
    // from wherever the focus is (a box or a grid of a page would keep Ctrl+Tab for itself).
    if (const int step = pageStep(key, modifiers)) {
        const int n = PageControl1->count();
        PageControl1->setCurrentIndex((PageControl1->currentIndex() + step + n) % n);
        return true;
    }
    // Ctrl+F: the name search of the articles, from wherever the focus is.
    if (key == Qt::Key_F && modifiers == Qt::ControlModifier) {
        PageControl1->setCurrentWidget(Roba);
        Roba->Edit2->setFocus(Qt::ShortcutFocusReason);
        Roba->Edit2->selectAll();
        return true;
    }
    // F5 new, F6 edit, F7 mark for deletion: on every page with a table of rows.
    auto* page = qobject_cast<TTabPage*>(PageControl1->currentWidget());
    const std::function<void()>* command = !page                 ? nullptr
                                           : key == Qt::Key_F5 ? &page->NewRow
                                           : key == Qt::Key_F6 ? &page->EditRow
                                           : key == Qt::Key_F7 ? &page->DeleteRow
                                                               : nullptr;
    if (command && *command) {
        (*command)();
        return true;
    }
    return false;
}

bool TF_Knjizenje::eventFilter(QObject* o, QEvent* e) {
    // Back in the window: the page shows what other programs (the agent) changed meanwhile.
    if (e->type() == QEvent::WindowActivate && o == this && core_.Data().Connected() && !core_.Connected)
        if (auto* page = qobject_cast<TTabPage*>(PageControl1->currentWidget()); page && page->Enter) page->Enter();
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The window sees keys before its controls: a key reaches the window's own native
        // window exactly once, before it goes on to the focused control.
        if (o == windowHandle() && FormKeyDown(k->key(), k->modifiers()) && pageStep(k->key(), k->modifiers()))
            return true;  // the page changed: the key is not for the control that had the focus
    }
    return QWidget::eventFilter(o, e);
}

void TF_Knjizenje::BitBtn10Click() { StopRequested = true; }

bool TF_Knjizenje::applyCodePage() {
    int i = SettingsPage->ComboBox3->currentIndex();
    if (i < 0) return false;
    core_.SetCodePage(i == 1 ? CodePage::Cirilica : CodePage::Latinica);
    for (DBGrid* g : {Groups->DBGrid1, Operators->DBGrid2, Roba->DBGrid4}) g->datasetModel()->setCodePage(core_.codePage);
    for (DBEdit* e : Header->HeaderEdit) e->Reload();
    return true;
}

void TF_Knjizenje::applyFieldLimits() {
    const int model = TipKase->ItemIndex();
    if (model < 0 || model >= static_cast<int>(device::Models().size())) return;
    const device::ModelRow& row = device::Models()[static_cast<size_t>(model)];
    const int line = row.limits.textLine;
    // What the model cannot do is not offered.
    for (auto [button, command] : {std::pair{Groups->BitBtn18, "write-groups"}, std::pair{Header->BitBtn8, "write-header"}}) {
        const std::string why = CommandUnsupported(*FindCommand(command), row);
        button->setEnabled(why.empty());
        button->setToolTip(QString::fromStdString(why));
    }
    Operators->AzuOperater->DBEdit1->SetLimit(line);
    Groups->AzuGrupa->DBEdit1->SetLimit(line);
    for (DBEdit* e : Header->HeaderEdit) e->SetLimit(line);
    for (QLineEdit* e : {SettingsPage->Edit5, SettingsPage->Edit6}) {
        e->setMaxLength(line);
        e->setToolTip(QString("Kasa cuva najvise %1 znakova reda").arg(line));
    }
}

void TF_Knjizenje::Button1Click() {
    // Asked for by the user ("Postavi", the grid's menu): said in the log.
    const CodePage before = core_.codePage;
    if (!applyCodePage()) return;
    const char* now = core_.codePage == CodePage::Cirilica ? "Cirilica" : "Latinica";
    AddLog(std::string("Kodna strana imena: ") + now);
    // Names typed in the other script show as other letters now: said, not done silently.
    if (core_.codePage != before && core_.Data().Connected())
        if (const int64_t n = core_.Articles().NamesBeyondAscii(); n > 0)
            AddLog("Pazite: " + std::to_string(n) + " naziva ima slova koja se u kodnoj strani " + now +
                   " prikazuju drugacije; nazivi u bazi ostaju kakvi su (vratite kodnu stranu da ih vidite kao prije)");
}

// ---- articles ------------------------------------------------------------------------------------

void TF_Knjizenje::PrebacinaLatinicu1Click() {
    SettingsPage->ComboBox3->setCurrentIndex(0);
    Button1Click();
}

void TF_Knjizenje::PrebacinaCirilicu1Click() {
    SettingsPage->ComboBox3->setCurrentIndex(1);
    Button1Click();
}

// ---- device commands -----------------------------------------------------------------------------

// ---- finding the register ------------------------------------------------------------------------

void TF_Knjizenje::PronadjiKasuClick() {
    const std::vector<std::string> network = Bar->Addresses();
    AppCore& c = core_;
    // The user says which ports may be tried: a search sends identification frames (with the
    // shop's IBSA) to each, at other speeds.
    std::string offered;
    for (const std::string& p : c.Search().PortsToSearch(network)) offered += (offered.empty() ? "" : " ") + p;
    const auto answer = dialogs_.InputQuery("Pronadji kasu", "Portovi za pretragu (razmakom odvojeni):", offered);
    if (!answer) return;
    std::vector<std::string> ports;
    std::istringstream words(*answer);
    for (std::string w; words >> w;) ports.push_back(w);
    for (const RegisterSearch::FoundRegister& f : c.Search().FindRegisters(ports)) {
        const std::string speed = f.speedIndex == 0 ? "9600" : "57600";
        if (!dialogs_.Confirm(std::string("Kasa ") + device::Models()[static_cast<size_t>(f.model)].caption + " (IBO " + f.ibo +
                              ") odgovara na portu " + f.port + ", brzina " + speed + ". Preuzeti je u podesavanja?"))
            continue;
        Bar->selectPort(f.port);
        ComboBox2->setCurrentIndex(f.speedIndex);
        TipKase->setItemIndex(f.model);
        if (dialogs_.Confirm("Dodati je kao novu kasu prodavnice (dodaj kao novu kasu)?")) DodajKasuClick();
        break;
    }
}

// ---- the shop's registers and the journal ----------------------------------------------------------

void TF_Knjizenje::fillRegisterChooser() {
    KasaIzbor->clear();
    core_.guarded([&] {
        if (!core_.Data().Connected()) return;
        for (const RegisterInfo& r : core_.RegisterList().List())
            KasaIzbor->addItem(registerCaption(r, core_.codePage), r.number);
    });
    KasaIzbor->setCurrentIndex(std::max(0, KasaIzbor->findData(core_.registerNumber)));
}

void TF_Knjizenje::KasaIzborSelect(int index) {
    const int number = KasaIzbor->itemData(index).toInt();
    if (number == core_.registerNumber) return;
    chooseRegister(number);
}

bool TF_Knjizenje::chooseRegister(int number) {
    if (core_.Connected) Bar->BitBtn1Click();  // the line to the other register is closed first
    bool found = false;
    core_.guarded([&] {
        if (const auto r = core_.RegisterList().Find(std::to_string(number))) {
            core_.RegisterList().Use(*r);
            const Settings chosen = core_.settings;
            applySettings(chosen);
            applyCodePage();
            AddLog("Izabrana kasa " + std::to_string(number) + (r->name.empty() ? "" : " - " + r->name));
            found = true;
        }
    });
    // What was compared belongs to the register it was compared with.
    Poredjenje->close();
    Bar->showLinkState();
    return found;
}

void TF_Knjizenje::DodajKasuClick() {
    const auto name = dialogs_.InputQuery("Dodaj kasu", "Naziv kase (postavke su one prikazane gore):", "");
    if (!name) return;
    AppCore& c = core_;
    c.guarded([&] {
        RegisterInfo r = registerFromSettings(c.settings);
        r.name = QString::fromUtf8(name->c_str()).trimmed().toUtf8().toStdString();
        // The register known until now (as the settings file has it) keeps what it holds as
        // number 1; the settings shown may already be the new one's.
        const int number = c.RegisterList().Add(r, registerFromSettings(unseen_));
        if (number > 0) {
            if (c.Connected) Bar->BitBtn1Click();  // the line open was to the register used before
            c.registerNumber = number;
        }
    });
    fillRegisterChooser();
}

void TF_Knjizenje::PreimenujKasuClick() {
    const int number = KasaIzbor->currentData().toInt();
    const auto name = dialogs_.InputQuery("Preimenuj kasu", "Novi naziv kase " + std::to_string(number) + ":", "");
    if (!name) return;
    core_.guarded([&] {
        const std::string typed = QString::fromUtf8(name->c_str()).trimmed().toUtf8().toStdString();
        if (!Registers::NameProblem(typed).empty()) {
            core_.RegisterList().Rename(number, typed, registerFromSettings(unseen_));  // says why
            return;
        }
        if (!core_.RegisterList().Rename(number, typed, registerFromSettings(unseen_)))
            dialogs_.ShowError("Kasa " + std::to_string(number) + " nije sacuvana: dodajte je prvo (Dodaj kasu)");
    });
    fillRegisterChooser();
}

void TF_Knjizenje::UkloniKasuClick() {
    const int number = KasaIzbor->currentData().toInt();
    if (!dialogs_.Confirm("Ukloniti kasu " + std::to_string(number) + "? Zapamceno stanje te kase se brise.")) return;
    if (number == core_.registerNumber && core_.Connected) Bar->BitBtn1Click();
    bool removedInUse = false;
    core_.guarded([&] { removedInUse = core_.RegisterList().Remove(number) && number == core_.registerNumber; });
    // The connect controls show a register that is there: the first one left.
    if (removedInUse) {
        const std::vector<RegisterInfo> left = core_.RegisterList().List();
        if (!left.empty()) chooseRegister(left.front().number);
    }
    fillRegisterChooser();
}

void TF_Knjizenje::IdentifyRegister(int number) {
    // The chosen register answers (or not) and the line is closed again; it stays chosen.
    if (chooseRegister(number)) {
        Bar->BitBtn1Click();
        if (core_.Connected) Bar->BitBtn1Click();
    }
    KasaIzbor->setCurrentIndex(std::max(0, KasaIzbor->findData(core_.registerNumber)));
    RegistersPage->Show();
}

void TF_Knjizenje::UpisiIzmjeneUSveKaseClick() { onEveryRegister("write-changed"); }

void TF_Knjizenje::ApplyEventsEverywhere() { onEveryRegister("apply-events"); }

void TF_Knjizenje::onEveryRegister(const char* command) {
    AppCore& c = core_;
    RunOptions every;
    every.everyRegister = true;
    RunCommand(c, *FindCommand(command), {}, every);
    applySettings(c.settings);
    applyCodePage();
    Bar->showLinkState();  // every register's line was closed after its turn
}


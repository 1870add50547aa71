/*
 * Runs the main window: it keeps articles, tax rates, operators, groups, header lines and
 * advertising lines in a local database and exchanges them with a device over a serial port. Two
 * device types are handled, one through orbella_ and one through markon_; the shared link_ object
 * carries each request's fields out and each answer's results and counters back. Local rows carry
 * STAT marks (NOV, PRO, OBR) that decide what a later write sends or deletes. Each device command
 * runs inside a DeviceRun, which refuses overlapping commands and logs a summary of failed
 * exchanges. Settings come from an ini file on first show and are written back on close.
 */
#include "U_Knjizenje.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include "DM_db_source.h"
#include "FileIO.h"
#include "Markon.h"
#include "Orbella.h"
#include "OrbellaFrame.h"
#include "pitanjeopsega.h"
#include "Workbook.h"
#include "Q_listaArtikala.h"
#include "DBEdit.h"
#include "azuriranje.h"
#include <QCheckBox>
#include <QFormLayout>
#include <QFileInfo>
#include <optional>
#include "DatasetModel.h"
#include "Dialogs.h"
#include "U_Podesavanje.h"
#include "u_unos_sifre_robe.h"

// Set by the constructor; the destructor clears it only while it still points at that window, so a
// newer window's pointer survives an older one's destruction.
TF_Knjizenje* F_Knjizenje = nullptr;

namespace {

// Always joined to the data folder dir_: for a dir_ of "d/" the file is "d/tarvela.ini", read in
// FormShow and written in FormClose.
constexpr const char* IniName = "tarvela.ini";

// The parent owns the button, and the object name given is the name of the member each result is
// stored in.
QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// The parent owns the line edit; like button(), it sets the object name and nothing else.
QLineEdit* lineEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

}  // namespace

// ---- small controls ------------------------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    // Each radio button's id is its position in items, so ItemIndex and setItemIndex work in list
    // positions: with two items the second has id 1.
    auto* l = new QHBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* r = new QRadioButton(items[i], this);
        group_->addButton(r, i);
        l->addWidget(r);
    }
}

// QButtonGroup::checkedId gives -1 when no button is checked, so callers see -1 for "none".
int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

// An index that has a button checks it, and the exclusive group unchecks the others.
void TRadioGroup::setItemIndex(int i) {
    if (QAbstractButton* b = group_->button(i)) {
        b->setChecked(true);
    } else if (QAbstractButton* c = group_->checkedButton()) {
        // Any other index clears the selection. Exclusivity is switched off around the uncheck
        // because an exclusive group does not let its checked button be unchecked.
        group_->setExclusive(false);
        c->setChecked(false);
        group_->setExclusive(true);
    }
}

// The bar itself always runs 0..100; setCompleted turns completed_ out of total_ into that
// percentage.
TProgress::TProgress(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
}

void TProgress::setTotal(int total) {
    // A negative total counts as 0, and a new total restarts the count at zero.
    total_ = std::max(0, total);
    setCompleted(0);
}

void TProgress::setCompleted(int completed) {
    // Example: total 3 and completed 1 show lround(33.3) = 33; a completed of 5 is clamped to 3
    // and shows 100; a total of 0 shows 0 instead of dividing by zero.
    completed_ = std::clamp(completed, 0, total_);
    setValue(total_ == 0 ? 0 : static_cast<int>(std::lround(completed_ * 100.0 / total_)));
}

// ---- the window ----------------------------------------------------------------------------------

TF_Knjizenje::TF_Knjizenje(Tdm_db& dm, TF_Podesavanje& link, Dialogs& dialogs, std::string directory,
                           QWidget* parent)
    : QWidget(parent),
      Pause([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      dm_(dm),
      link_(link),
      dialogs_(dialogs),
      dir_(std::move(directory)),
      orbella_(std::make_unique<TOrbella>(link, dm, *this)),
      markon_(std::make_unique<TMarkon>(link, dm, *this)) {
    // Pause starts as a sleep on the calling thread, so device loops block the window between
    // requests except where ProcessMessages runs.
    F_Knjizenje = this;
    // The link calls this while it waits on the device, so the window keeps painting and taking
    // clicks; that is how a Stop click reaches StopRequested, and how a second command can be
    // clicked while DeviceRun refuses it.
    link_.ProcessMessages = [] { QApplication::processEvents(); };
    // One range dialog, owned by the window, reused by every MenuItem2Click.
    opseg = new Topseg(this);
    setObjectName("F_Knjizenje");
    setWindowTitle("ZENTOR Tarvela ");
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    setFixedSize(797, 632);
    setFont(QFont("Tahoma"));

    TipKase = new TRadioGroup(" Tip uredjaja ", {"Orbella", "Markon"}, this);
    TipKase->setObjectName("TipKase");
    // The first device type is checked at start; the settings file applied in FormShow may pick
    // the other.
    TipKase->setItemIndex(0);

    auto* portBox = new QGroupBox(" Com Port ", this);
    ComboBox1 = new QComboBox(portBox);
    ComboBox1->setObjectName("ComboBox1");
    // The items show "COM 1".."COM 9"; BitBtn1Click builds the device name from the index instead,
    // so index 0 opens "COM1".
    for (int i = 1; i <= 9; ++i) ComboBox1->addItem(QString("COM %1").arg(i));
    ComboBox1->setCurrentIndex(0);
    ComboBox2 = new QComboBox(portBox);
    ComboBox2->setObjectName("ComboBox2");
    // BitBtn1Click maps index 0 to br9600 and index 1 to br57600; 1 is the default.
    ComboBox2->addItems({"9600", "57600"});
    ComboBox2->setCurrentIndex(1);
    auto* portLayout = new QHBoxLayout(portBox);
    portLayout->addWidget(ComboBox1);
    portLayout->addWidget(new QLabel("Speed", portBox));
    portLayout->addWidget(ComboBox2);

    auto* linkBox = new QGroupBox(" Povezivanje ", this);
    Edit7 = lineEdit(linkBox, "Edit7");
    // Initial texts only: FormShow replaces them with the saved values, and currentSettings reads
    // whatever is shown at close.
    Edit7->setText("4071938265530817");
    Edit4 = lineEdit(linkBox, "Edit4");
    Edit4->setText("000020");
    // Wide enough for their whole values: 16 and 6 characters.
    Edit7->setMinimumWidth(Edit7->fontMetrics().horizontalAdvance(QString(17, QLatin1Char('0'))) + 12);
    // One character more than each value needs, plus 12 pixels of margin.
    Edit4->setMinimumWidth(Edit4->fontMetrics().horizontalAdvance(QString(7, QLatin1Char('0'))) + 12);
    BitBtn1 = button(linkBox, "BitBtn1", "Povezi se");
    connect(BitBtn1, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn1Click);
    auto* linkLayout = new QHBoxLayout(linkBox);
    linkLayout->addWidget(new QLabel("IBSA", linkBox));
    linkLayout->addWidget(Edit7);
    linkLayout->addWidget(new QLabel("IBFK", linkBox));
    linkLayout->addWidget(Edit4);
    linkLayout->addWidget(BitBtn1);

    auto* statusBox = new QGroupBox(" Status ", this);
    Memo1 = new QPlainTextEdit(statusBox);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setBackgroundRole(QPalette::Window);
    auto* statusLayout = new QVBoxLayout(statusBox);
    statusLayout->addWidget(Memo1);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    // The article tab comes first; the other pages start empty and are filled below by position,
    // so the name order in this list must match the builder calls: 1 tax rates, 2 operators, 3
    // groups, 4 header, 5 settings.
    PageControl1->addTab(buildRobaTab(), "Roba");
    for (const char* name : {"Poreske stope", "Operateri", "Grupe", "Naziv", "Podesavanja", "Komande"}) {
        auto* page = new QWidget;
        page->setObjectName(name);
        PageControl1->addTab(page, name);
    }
    // buildSettingsTab creates ComboBox3, which CodePageIndex, currentSettings and Button1Click
    // read, so it must run here before any of them can be called.
    buildTaxTab(PageControl1->widget(1));
    buildOperatorsTab(PageControl1->widget(2));
    buildGroupsTab(PageControl1->widget(3));
    buildHeaderTab(PageControl1->widget(4));
    buildSettingsTab(PageControl1->widget(5));
    // previous starts at 0 because the first tab shows first. Leaving tab 4 posts any header edit
    // before the next tab's dataset opens: going from 4 to 2 runs TabSheet5Exit and then
    // TabSheet3Show.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this, previous = 0](int i) mutable {
        if (previous == 4) TabSheet5Exit();
        previous = i;
        if (i == 1) TabSheet2Show();
        if (i == 2) TabSheet3Show();
        if (i == 3) TabSheet4Show();
        if (i == 4) TabSheet5Show();
    });

    // One bar serves every long loop; BitBtn10 only sets StopRequested, which the loops read after
    // ProcessMessages has let the click through.
    pb = new TProgress(this);
    pb->setObjectName("pb");
    BitBtn10 = button(this, "BitBtn10", "Stop");
    connect(BitBtn10, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn10Click);

    auto* top = new QHBoxLayout;
    top->addWidget(TipKase);
    top->addWidget(portBox);
    // The link box takes the spare width; below, the tabs get four parts of spare height to the
    // status box's one.
    top->addWidget(linkBox, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(pb, 1);
    bottom->addWidget(BitBtn10);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(statusBox, 1);
    main->addWidget(PageControl1, 4);
    main->addLayout(bottom);

    PageControl1->setCurrentIndex(0);  // FormCreate: the first tab, not connected
    Connected = false;
    // A filter on the whole application, so eventFilter sees key and focus events of every object,
    // including Edit1..Edit3 and the native window; the destructor removes it.
    qApp->installEventFilter(this);
}

TF_Knjizenje::~TF_Knjizenje() {
    qApp->removeEventFilter(this);
    if (F_Knjizenje == this) F_Knjizenje = nullptr;
}

// Builds the article tab: the read, write and advanced drop-down buttons with their menus, the
// local edit buttons, three search boxes and the grid over dm_.froba. The returned widget becomes
// tab 0.
QWidget* TF_Knjizenje::buildRobaTab() {
    auto* tab = new QWidget;
    tab->setObjectName("Roba");
    RzMenuButton3 = button(tab, "RzMenuButton3", "Citanje iz kase");
    auto* readMenu = new QMenu(RzMenuButton3);
    connect(readMenu->addAction("Ocitaj samo trenutnu robu"), &QAction::triggered, this, &TF_Knjizenje::MenuItem1Click);
    connect(readMenu->addAction("Ocitaj grupu sifri iz kase"), &QAction::triggered, this, &TF_Knjizenje::MenuItem2Click);
    RzMenuButton3->setMenu(readMenu);
    BitBtn3 = button(tab, "BitBtn3", "F5 - Nova roba");
    BitBtn4 = button(tab, "BitBtn4", "F6 - Prepravi");
    BitBtn5 = button(tab, "BitBtn5", "F7 - Obrisi");
    BitBtn7 = button(tab, "BitBtn7", "Uvoz iz Excela");
    BitBtn6 = button(tab, "BitBtn6", "Izvoz u Excel");
    RzMenuButton2 = button(tab, "RzMenuButton2", "Upis u kasu");
    auto* writeMenu = new QMenu(RzMenuButton2);
    connect(writeMenu->addAction("Upisi samo trenutnu robu"), &QAction::triggered, this,
            &TF_Knjizenje::Upisisamotrenutnurobu1Click);
    connect(writeMenu->addAction("Upisi samo promjenjene robe"), &QAction::triggered, this,
            &TF_Knjizenje::Upisisamopromjenjenerobe1Click);
    connect(writeMenu->addAction("Upisi sve"), &QAction::triggered, this, &TF_Knjizenje::Upisisve1Click);
    writeMenu->addSeparator();
    connect(writeMenu->addAction("Obrisi vise roba u kasi "), &QAction::triggered, this,
            &TF_Knjizenje::Obrisiviserobaukasi1Click);
    RzMenuButton2->setMenu(writeMenu);
    BitBtn9 = button(tab, "BitBtn9", "Stampaj listu");
    RzMenuButton1 = button(tab, "RzMenuButton1", "Napredno");
    NapredanMenu = new QMenu(RzMenuButton1);
    NapredanMenu->setObjectName("NapredanMenu");
    NapredanMenu->addAction("Ocisti sadrzaj u kasi");  // runs no command
    connect(NapredanMenu->addAction("Isprazni ovu tabelu"), &QAction::triggered, this,
            &TF_Knjizenje::Isprazniovutabelu1Click);
    NapredanMenu->addSeparator();
    connect(NapredanMenu->addAction("Prihvati sve izmjene bez slanja na kasu"), &QAction::triggered,
            this, &TF_Knjizenje::Prihvatisveizmjenebezslanjanakasu1Click);
    NapredanMenu->addSeparator();
    connect(NapredanMenu->addAction("Prebaci sve robe u stopu X"), &QAction::triggered, this,
            &TF_Knjizenje::Prebacisverobeustopu11Click);
    NapredanMenu->addSeparator();
    NapredanMenu->addAction("Analiza duplih barkodova");  // runs no command
    RzMenuButton1->setMenu(NapredanMenu);

    connect(BitBtn3, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn3Click);
    connect(BitBtn6, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn6Click);
    connect(BitBtn7, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn7Click);
    connect(BitBtn9, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn9Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn5Click);

    auto* heading = new QLabel("Trazenje po ", tab);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    Edit1 = lineEdit(tab, "Edit1");
    Edit2 = lineEdit(tab, "Edit2");
    // The same limits as the stored fields elsewhere: postArticle cuts names to 32 characters, and
    // the import keeps bar codes at 14.
    Edit2->setMaxLength(32);
    Edit3 = lineEdit(tab, "Edit3");
    Edit3->setMaxLength(14);
    // (Their keys and focus are seen by the window's application-wide filter.)

    DBGrid4 = new DBGrid(tab);
    DBGrid4->setObjectName("DBGrid4");
    QFont narrow("Liberation Sans Narrow");
    narrow.setStretch(QFont::Condensed);
    DBGrid4->setFont(narrow);
    // Each entry ties a froba field to the heading shown for it; the model is kept in robaModel_
    // and is one of those Button1Click switches to a new code page.
    robaModel_ = new DatasetModel(dm_.froba,
                                  {{"STAT", "STAT", 38, Qt::AlignLeft},
                                   {"F_SIFRA_ROBE", "Fisk Sifra", 59, Qt::AlignHCenter},
                                   {"F_BAR_CODE", "Bar Code", 115, Qt::AlignLeft},
                                   {"F_NAZIV_ROBE", "Naziv", 184, Qt::AlignLeft},
                                   {"F_SIFRA_GRUPA", "Gr", 25, Qt::AlignHCenter},
                                   {"F_SIFRA_POR_STOPE", "St", 25, Qt::AlignHCenter},
                                   {"StopaIme", "Ime", 25, Qt::AlignLeft},
                                   {"F_CIJENA_ROBE", "Cijena", 68, Qt::AlignLeft},
                                   {"F_KOLICINA", "Kolicina", 75, Qt::AlignLeft}},
                                  DBGrid4);
    DBGrid4->setDatasetModel(robaModel_);
    // A right-click on the grid opens this menu at the click, mapped from viewport to screen
    // coordinates.
    GridMenu = new QMenu(DBGrid4);
    GridMenu->setObjectName("GridMenu");
    connect(GridMenu->addAction("Prebaci na Latinicu"), &QAction::triggered, this,
            &TF_Knjizenje::PrebacinaLatinicu1Click);
    connect(GridMenu->addAction("Prebaci na Cirilicu"), &QAction::triggered, this,
            &TF_Knjizenje::PrebacinaCirilicu1Click);
    DBGrid4->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid4, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { GridMenu->exec(DBGrid4->viewport()->mapToGlobal(p)); });

    auto* buttons = new QGridLayout;
    // Nine controls in rows of five: row i / 5, column i % 5, so BitBtn9 (i = 7) lands in row 1,
    // column 2.
    QWidget* row[] = {RzMenuButton3, BitBtn3, BitBtn4, BitBtn5, BitBtn7, BitBtn6, RzMenuButton2, BitBtn9, RzMenuButton1};
    for (int i = 0; i < 9; ++i) buttons->addWidget(row[i], i / 5, i % 5);
    auto* search = new QHBoxLayout;
    search->addWidget(heading);
    search->addWidget(new QLabel("Sifra", tab));
    search->addWidget(Edit1);
    search->addWidget(new QLabel("Naziv", tab));
    search->addWidget(Edit2);
    search->addWidget(new QLabel("Barcode", tab));
    search->addWidget(Edit3);
    auto* l = new QVBoxLayout(tab);
    l->addLayout(buttons);
    l->addLayout(search);
    l->addWidget(DBGrid4, 1);
    return tab;
}

template <class F>
void TF_Knjizenje::guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        dialogs_.ShowError(e.what());
    }
}

// The view shows the line decoded with the current code page, while LogSink, when set, gets the
// raw bytes.
void TF_Knjizenje::AddLog(const std::string& line) {
    Memo1->appendPlainText(displayText(line, codePage_));
    if (LogSink) LogSink(line);
}

// Reads the combo directly, so it follows a selection even before Button1 has applied it to
// codePage_.
int TF_Knjizenje::CodePageIndex() const { return ComboBox3->currentIndex(); }

void TF_Knjizenje::ProcessMessages() { QApplication::processEvents(); }

// ---- settings and life cycle -----------------------------------------------------------------

Settings TF_Knjizenje::currentSettings() const {
    // Collects what the window shows for saving; the text boxes become Latin-1 bytes.
    Settings s;
    s.ComPortIndex = ComboBox1->currentIndex();
    s.SpeedIndex = ComboBox2->currentIndex();
    s.TipUredjajaIndex = TipKase->ItemIndex();
    s.IBFK = latin1Bytes(Edit4->text());
    s.JezikIndex = ComboBox3->currentIndex();
    s.IBSA = latin1Bytes(Edit7->text());
    return s;
}

void TF_Knjizenje::applySettings(const Settings& s) {
    // An index outside the combo's items leaves it with no selection (-1) instead of a wrong one;
    // Button1Click then changes nothing.
    auto pick = [](QComboBox* c, int i) { c->setCurrentIndex(i >= 0 && i < c->count() ? i : -1); };
    pick(ComboBox1, s.ComPortIndex);
    pick(ComboBox2, s.SpeedIndex);
    // Values above 1 become 1; negative values reach setItemIndex and leave no device type
    // checked.
    TipKase->setItemIndex(s.TipUredjajaIndex > 1 ? 1 : s.TipUredjajaIndex);
    pick(ComboBox3, s.JezikIndex);
    Edit4->setText(QString::fromLatin1(s.IBFK.c_str()));
    Edit7->setText(QString::fromLatin1(s.IBSA.c_str()));
}

// FormShow runs on the first show only; later shows after a hide do not reload settings or reopen
// the database.
void TF_Knjizenje::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Loads settings, opens the database and the article table, sets its index and applies the code
// page, in that order.
void TF_Knjizenje::FormShow() {
    // Lets the window paint before the file and database work.
    QApplication::processEvents();
    const std::string ini = dir_ + IniName;
    std::string content;
    int err = 0;
    if (readWholeFile(ini, content, err)) {
        // Starting from what is on screen, applyIni overlays what the file holds, so keys missing
        // from the file keep the on-screen values.
        Settings s = currentSettings();
        applyIni(content, s);
        applySettings(s);
    } else if (err != ENOENT) {
        // A settings file that is there but cannot be read: say so, go on with the defaults.
        dialogs_.ShowError("Greska citanja datoteke " + ini + "\r" + std::strerror(err));
    }
    AddLog("Folder podataka: " + dir_);
    // Each step has its own try, so a database that fails to open still lets the index step and
    // the code page run; each failure gets its own message.
    try {
        dm_.DatabaseName = dir_ + Tdm_db::FileName;
        dm_.Open();
        dm_.froba.open();
        AddLog("Lokalna baza podataka otvorena..");
    } catch (const std::exception& ex) {
        dialogs_.ShowError(std::string("Greska otvaranja baze podataka!\r") + ex.what());
    }
    try {
        dm_.froba.setIndexName("frobasifra");
    } catch (const std::exception& ex) {
        dialogs_.ShowError(std::string("Greska postavljanja indeksa slaganja sifri robe!\r") + ex.what());
    }
    // Applies the code page from ComboBox3, which the settings file may just have set.
    Button1Click();
}

void TF_Knjizenje::closeEvent(QCloseEvent* e) {
    FormClose();
    QWidget::closeEvent(e);
}

void TF_Knjizenje::FormClose() {
    // closed_ makes the work run once even if close is reported more than once.
    if (closed_) return;
    closed_ = true;
    // A failed commit is shown but does not stop the settings from being saved.
    guarded([&] { dm_.CommitIfActive(); });
    const std::string ini = dir_ + IniName;
    int err = 0;
    // Settings are written only when SaveSettingsOnClose is set; a write error is shown with the
    // system's text for err.
    if (SaveSettingsOnClose && !writeWholeFile(ini, formatIni(currentSettings()), err))
        dialogs_.ShowError("Greska upisa datoteke " + ini + "\r" + std::strerror(err));
}

// F5, F6 and F7 act only while the article tab is shown; the result tells whether the key was
// taken.
bool TF_Knjizenje::FormKeyDown(int key) {
    if (PageControl1->currentIndex() != 0) return false;
    if (key == Qt::Key_F7) BitBtn5Click();
    else if (key == Qt::Key_F6) BitBtn4Click();
    else if (key == Qt::Key_F5) BitBtn3Click();
    else return false;
    return true;
}

bool TF_Knjizenje::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The window sees keys before its controls: a key reaches the window's own native
        // window exactly once, before it goes on to the focused control.
        if (o == windowHandle()) FormKeyDown(k->key());
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            (o == Edit1 || o == Edit2 || o == Edit3)) {
            if (o == Edit1) Edit1KeyPress();
            if (o == Edit2) Edit2KeyPress();
            if (o == Edit3) Edit3KeyPress();
            // Returning true keeps Return or Enter from reaching the line edit itself; the search
            // has already run.
            return true;  // swallowed
        }
    } else if (e->type() == QEvent::FocusIn) {
        if (o == Edit1) Edit1Enter();
        if (o == Edit2) Edit2Enter();
        if (o == Edit3) Edit3Enter();
    }
    // Every other event goes on unchanged.
    return QWidget::eventFilter(o, e);
}

// Only a flag: each loop clears it at its start and checks it after its own ProcessMessages.
void TF_Knjizenje::BitBtn10Click() { StopRequested = true; }

void TF_Knjizenje::Button1Click() {
    int i = ComboBox3->currentIndex();
    // No selection (-1) changes nothing.
    if (i < 0) return;
    codePage_ = i == 1 ? CodePage::Cirilica : CodePage::Latinica;
    // All three grids and the six header boxes are redrawn from the stored bytes with the new
    // page; codePage_ is also what the searches and dialogs encode with.
    for (DBGrid* g : {DBGrid1, DBGrid2, DBGrid4}) g->datasetModel()->setCodePage(codePage_);
    for (DBEdit* e : HeaderEdit) e->Reload();
}

// ---- articles ------------------------------------------------------------------------------------

bool TF_Knjizenje::articleRulesPass() {
    // Reads the current froba row as numbers and checks every rule, not stopping at the first
    // failure.
    const db::Table& t = dm_.froba;
    double code = t.fieldByName("F_SIFRA_ROBE").asFloat();
    double price = t.fieldByName("F_CIJENA_ROBE").asFloat();
    double group = t.fieldByName("F_SIFRA_GRUPA").asFloat();
    double rate = t.fieldByName("F_SIFRA_POR_STOPE").asFloat();
    bool ok = true;
    // Each failing rule shows its own message, so a code of -5 with a price of -1 gives two
    // dialogs and a false result.
    auto rule = [&](bool holds, const char* message) {
        if (!holds) {
            dialogs_.ShowError(message);
            ok = false;
        }
    };
    rule(code >= 0, "Sifra robe ne moze biti manja od 0");
    rule(price >= 0, "Cijena robe ne moze biti manja od 0");
    rule(code <= 12000, "Sifra robe ne moze biti veca od 12000");
    rule(group >= 0 && group <= 10, "Grupa robe nije u dozvoljenim granicama");
    rule(rate >= 0 && rate <= 3, "Poreska stopa robe nije u dozvoljenim granicama");
    return ok;
}

// Opens the article dialog for the row already put in append or edit state; true means the row
// passed articleRulesPass and is ready to post.
bool TF_Knjizenje::runArticleDialog() {
    // The dialog is created on first use and kept, which is why it can keep typed values between
    // openings.
    if (!azuroba_) azuroba_ = std::make_unique<TAzuroba>(dm_, dialogs_, this);
    bool first = true;
    for (;;) {
        if (first) azuroba_->FormShow(codePage_);  // reopened, the dialog keeps what was typed
        first = false;
        // Closing the dialog without accepting cancels the pending append or edit.
        if (azuroba_->exec() != QDialog::Accepted) {
            dm_.froba.cancel();
            return false;
        }
        // A failing row loops back to exec, so the person corrects it instead of losing it.
        if (articleRulesPass()) return true;
    }
}

void TF_Knjizenje::postArticle(const std::string& stat) {
    db::Table& t = dm_.froba;
    // The name is decoded, trimmed, cut to 32 characters and encoded back: "  Hleb  " is stored as
    // "Hleb".
    QString name = decodeText(t.fieldByName("F_NAZIV_ROBE").asString(), codePage_).trimmed().left(32);
    t.setField("F_NAZIV_ROBE", encodeText(name, codePage_));
    t.setField("STAT", stat);
    // A new article's code is taken again at post time as the highest stored code plus one,
    // whatever the dialog showed.
    if (stat == "NOV") {
        t.setField("F_SIFRA_ROBE", dm_.max("F_roba", "f_sifra_robe", "") + 1);
        t.setField("F_ID_KASE", 1);
    }
    try {
        // A failed post is reported in a dialog only; the row stays as the table left it.
        t.post();
    } catch (const std::exception& e) {
        dialogs_.ShowError(std::string("Greska upisa podatka u bazu!\r") + e.what());
    }
}

void TF_Knjizenje::BitBtn3Click() {
    guarded([&] {
        if (!azuroba_) azuroba_ = std::make_unique<TAzuroba>(dm_, dialogs_, this);
        dm_.froba.append();
        // The code is preset so the dialog shows the number the article will get.
        dm_.froba.setField("F_SIFRA_ROBE", dm_.max("F_roba", "f_sifra_robe", "") + 1);
        if (runArticleDialog()) postArticle("NOV");
    });
}

void TF_Knjizenje::BitBtn4Click() {
    guarded([&] {
        // With no rows there is nothing to edit.
        if (dm_.froba.isEmpty()) return;
        dm_.froba.edit();
        if (runArticleDialog()) postArticle("PRO");
    });
}

void TF_Knjizenje::BitBtn5Click() {
    guarded([&] {
        db::Table& t = dm_.froba;
        if (t.isEmpty()) return;
        std::string stat = t.fieldByName("STAT").asString();
        auto mark = t.bookmark();
        t.edit();
        // Pressing again on an OBR row sets STAT to empty, not back to the mark it had before.
        t.setField("STAT", stat == "OBR" ? "" : "OBR");
        try {
            t.post();
        } catch (const std::exception& e) {
            dialogs_.ShowError(std::string("Greska upisa podatka u bazu!\r") + e.what());
            return;
        }
        // Refresh reloads the table, and the bookmark brings the cursor back to the same row.
        t.refresh();
        t.gotoBookmark(mark);
    });
}

void TF_Knjizenje::Edit1Enter() {
    // Focus on each search box switches the table to that box's index name: frobasifra, NAZIV_ROBE
    // or BAR_CODE.
    guarded([&] { dm_.froba.setIndexName("frobasifra"); });
}

void TF_Knjizenje::Edit2Enter() {
    guarded([&] { dm_.froba.setIndexName("NAZIV_ROBE"); });
}

void TF_Knjizenje::Edit3Enter() {
    guarded([&] { dm_.froba.setIndexName("BAR_CODE"); });
}

void TF_Knjizenje::Edit1KeyPress() {
    guarded([&] {
        // A code that is not a number finds nothing; the grid stays where it was.
        bool ok = false;
        double code = Edit1->text().trimmed().toDouble(&ok);
        // A code such as "12.0" parses and finds code 12.
        if (ok) dm_.froba.locate("F_SIFRA_ROBE", code);
    });
}

void TF_Knjizenje::Edit2KeyPress() {
    guarded([&] {
        // The typed name is encoded with the current page so it compares with the stored bytes;
        // only this search logs a miss.
        if (!dm_.froba.locate("F_NAZIV_ROBE", encodeText(Edit2->text(), codePage_), true))
            AddLog("Trazeni pojam nije pronadjen..");
    });
}

void TF_Knjizenje::Edit3KeyPress() {
    // The bar code is encoded the same way; a miss leaves the grid where it was and logs nothing.
    guarded([&] { dm_.froba.locate("F_BAR_CODE", encodeText(Edit3->text(), codePage_)); });
}

// Reloads froba and puts the cursor back on the row it was on.
void TF_Knjizenje::refreshAndReturn() {
    db::Table& t = dm_.froba;
    auto mark = t.bookmark();
    t.refresh();
    t.gotoBookmark(mark);
}

void TF_Knjizenje::Isprazniovutabelu1Click() {
    guarded([&] {
        // Removes every local article at once with no prompt; the device is not touched.
        dm_.sqlexec("Delete from f_roba");
        dm_.froba.refresh();
    });
}

void TF_Knjizenje::Prihvatisveizmjenebezslanjanakasu1Click() {
    guarded([&] {
        // Rows marked for deletion are dropped and all marks cleared, so the local table looks as
        // if every change had been sent.
        dm_.sqlexec("Delete from f_roba where stat=" + quotedSql("OBR"));
        dm_.sqlexec("Update f_roba set stat=null where stat is not null");
        // With no rows left there is no bookmark to return to.
        if (!dm_.froba.isEmpty()) refreshAndReturn();
    });
}

void TF_Knjizenje::Prebacisverobeustopu11Click() {
    guarded([&] {
        // With no articles there is nothing to move.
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
        // Only rows whose rate differs are changed, and they are marked PRO so a later "changed
        // only" write sends just those.
        dm_.sqlexec("Update f_roba set stat=" + quotedSql("PRO") + ", f_sifra_por_stope=" + v +
                    " where f_sifra_por_stope<>" + v);
        refreshAndReturn();
    });
}

void TF_Knjizenje::PrebacinaLatinicu1Click() {
    // Both menu items select the page in the combo and apply it at once, as the Postavi button
    // would.
    ComboBox3->setCurrentIndex(0);
    Button1Click();
}

void TF_Knjizenje::PrebacinaCirilicu1Click() {
    ComboBox3->setCurrentIndex(1);
    Button1Click();
}

// ---- device commands -----------------------------------------------------------------------------

// One device command from its start to its end. The window lets events run inside every
// exchange, so a second device command can be clicked while one runs: it is refused and sends
// nothing. A long command asks goOn() between requests and stops when the device stopped
// answering; a command that had failed or refused exchanges ends with one line that says so.
class TF_Knjizenje::DeviceRun {
public:
    // Snapshots the link's counters and the refusal count so the destructor can report only this
    // command's share.
    explicit DeviceRun(TF_Knjizenje& w, bool summary = true)
        : w_(w),
          summary_(summary),
          refused_(w.deviceBusy_),
          exchanges_(w.link_.Exchanges),
          failed_(w.link_.FailedExchanges),
          unstored_(w.link_.StoreFailures),
          refusals_(w.RefusedRequests) {
        // A refused run logs once and leaves deviceBusy_ alone: it belongs to the command already
        // running.
        if (refused_) {
            w_.AddLog("Druga komanda prema kasi je u toku: ova komanda nije pokrenuta");
            return;
        }
        w_.deviceBusy_ = true;
        // The run of failures in a row starts at zero, so goOn judges only this command.
        w_.link_.FailuresInARow = 0;
    }
    // Frees the device for the next command, then logs a line only if something failed during this
    // run.
    ~DeviceRun() {
        if (refused_) return;
        w_.deviceBusy_ = false;
        if (!summary_) return;
        // Differences since the start: with Exchanges 100 → 130 and FailedExchanges 5 → 8 the line
        // reads "3 od 30".
        const int64_t exchanges = w_.link_.Exchanges - exchanges_, failed = w_.link_.FailedExchanges - failed_,
                      refusals = w_.RefusedRequests - refusals_, unstored = w_.link_.StoreFailures - unstored_;
        if (failed > 0 || refusals > 0 || unstored > 0)
            w_.AddLog("Neuspjesno: " + std::to_string(failed) + " od " + std::to_string(exchanges) +
                      " razmjena bez odgovora kase, " + std::to_string(refusals) + " zahtjeva odbijeno" +
                      (unstored ? ", " + std::to_string(unstored) + " odgovora nije upisano u bazu" : ""));
    }
    // Copying would let two objects clear the same deviceBusy_ flag.
    DeviceRun(const DeviceRun&) = delete;
    DeviceRun& operator=(const DeviceRun&) = delete;

    // False when another device command is running.
    bool started() const { return !refused_; }
    // False once the device stopped answering or the local database stopped taking what it
    // sends (said once in the log).
    bool goOn() {
        // Once it has said false, it keeps saying false without logging again.
        if (stopped_) return false;
        if (!w_.link_.StoreError.empty()) {
            w_.AddLog("Lokalna baza ne prima podatke (" + w_.link_.StoreError + "): komanda prekinuta");
            stopped_ = true;
        } else if (w_.link_.FailuresInARow >= MaxFailuresInARow) {
            w_.AddLog("Kasa ne odgovara (" + std::to_string(w_.link_.FailuresInARow) +
                      " razmjene zaredom bez odgovora): komanda prekinuta");
            stopped_ = true;
        }
        return !stopped_;
    }

private:
    // The window whose deviceBusy_, link_ and RefusedRequests this run reads and resets.
    TF_Knjizenje& w_;
    bool summary_;
    bool refused_;
    // Counter values at the start of the run, in the same order as the constructor reads them.
    int64_t exchanges_, failed_, unstored_, refusals_;
    bool stopped_ = false;
};

void TF_Knjizenje::noteVerdict(bool accepted) {
    // A failed exchange is already counted in the link's FailedExchanges, so only a device that
    // answered with a refusal adds to RefusedRequests.
    if (!accepted && link_.LastOutcome != TF_Podesavanje::Outcome::Failed) ++RefusedRequests;
}

// ---- connect and disconnect ----------------------------------------------------------------------

void TF_Knjizenje::BitBtn1Click() {
    // Connecting has no summary line: its own log lines say whether the device answered.
    DeviceRun run(*this, false);
    if (!run.started()) return;
    // While connected the button disconnects; the device type can be changed again only after
    // this.
    if (Connected) {
        if (isOrbella()) orbella_->ZahtjevIzlazVezaSaPC();
        BitBtn1->setText("Povezi se");
        Connected = false;
        TipKase->setEnabled(true);
        return;
    }
    // Link state for a new session; IBO is cleared so a device that does not answer cannot leave
    // the last session's IBO in the log.
    link_.AdresaKase = {0x01, 0x11};
    link_.IBO.clear();
    link_.IBSA = latin1Bytes(Edit7->text());
    // The timeout for the connect exchanges comes from ConnectReadTimeout.
    link_.ReadTimeout = ConnectReadTimeout;
    if (isOrbella()) {
        const std::string ibfk = latin1Bytes(Edit4->text());
        int number;
        // IBFK must be exactly six characters and a number: "12345" fails the length check,
        // "12a456" fails parsing, and both return before the port is touched.
        if (ibfk.size() != 6) {
            dialogs_.ShowError("IBFK polje mora imati 6 cifara");
            return;
        }
        if (!parseInt(ibfk, number) || !orbella::IbfkBytes(ibfk, link_.IBFKBajtovi)) {
            dialogs_.ShowError("IBFK polje mora biti broj");
            return;
        }
    }
    // A hook that runs just before the port is set up, when one is set.
    if (BeforeConnect) BeforeConnect();
    // A port that an earlier exchange left open (it ended with an error) is closed first, so
    // that connecting again works instead of failing with "Device is allready opened.".
    if (link_.XComm1.IsOpen()) link_.XComm1.CloseDevice();
    // The combo index plus one gives the port: index 2 opens "COM3".
    link_.XComm1.setDeviceName("COM" + std::to_string(ComboBox1->currentIndex() + 1));
    if (ComboBox2->currentIndex() == 0) link_.XComm1.setBaudRate(br9600);
    if (ComboBox2->currentIndex() == 1) link_.XComm1.setBaudRate(br57600);
    // The line is always eight data bits, no parity, one stop bit.
    link_.XComm1.DataControl.setStopBits(sb1);
    link_.XComm1.DataControl.setParity(paNone);
    link_.XComm1.DataControl.setDataBits(db8);
    try {
        link_.XComm1.OpenDevice();
    } catch (const EDeviceError& e) {
        // The component's own message, then the system's reason on a line of its own.
        dialogs_.ShowError(e.what() + (e.SystemReason.empty() ? std::string() : "\r" + e.SystemReason));
        return;
    }
    AddLog("COM port otvoren..");
    // The first request of the session identifies the device; the other type sends IBSA and then
    // reads IBO.
    if (isOrbella()) {
        orbella_->ZahtjevIdentifikacija();
    } else {
        markon_->PosaljiIBSA();
        markon_->CitajIBO();
    }
    // DeviceAnswered decides the new state: connected and locked to its device type, or not
    // connected.
    if (DeviceAnswered) {
        AddLog("Veza OK.. IBO = " + link_.IBO);
        Connected = true;
        BitBtn1->setText("Odspoji se");
        TipKase->setEnabled(false);
    } else {
        AddLog("Kasa nije odgovorila");
        Connected = false;
        BitBtn1->setText("Spoji se");
    }
}

// ---- article synchronisation ---------------------------------------------------------------------

void TF_Knjizenje::fillArticleFromCurrent() {
    // Copies the current froba row into the link's article fields, which both device types' write
    // requests read.
    const db::Table& t = dm_.froba;
    link_.ArtSifra = static_cast<int32_t>(t.fieldByName("F_SIFRA_ROBE").asInt());
    link_.ArtOdjeljenje = static_cast<int32_t>(t.fieldByName("F_SIFRA_GRUPA").asInt());
    link_.ArtStopa = static_cast<int32_t>(t.fieldByName("F_SIFRA_POR_STOPE").asInt());
    link_.ArtCijena = t.fieldByName("F_CIJENA_ROBE").asFloat();
    link_.ArtNaziv = t.fieldByName("F_NAZIV_ROBE").asString();
    link_.ArtBarKod = t.fieldByName("F_BAR_CODE").asString();
}

void TF_Knjizenje::readArticle(int32_t code) {
    // The read goes to the device type chosen in the window.
    if (isOrbella()) orbella_->ZahtjevCitajArtikal(code);
    else markon_->CitajArtikl(code);
}

void TF_Knjizenje::writeCurrentArticle() {
    fillArticleFromCurrent();
    const int32_t code = link_.ArtSifra;
    if (isOrbella()) {
        orbella_->ZahtjevUpisArtikla();
    } else {
        // The other device type takes its department from the rate: rate 2 goes as department 3,
        // whatever group the row has.
        link_.ArtOdjeljenje = link_.ArtStopa + 1;
        markon_->UpisiArtikl();
    }
    noteVerdict(link_.ArtikalPrihvacen);
    // An accepted article is read back after 100 ms; a refused one is only logged.
    if (link_.ArtikalPrihvacen) {
        Pause(100);
        readArticle(code);
    } else {
        AddLog("Greska upisa artikla broj=" + std::to_string(code));
    }
}

bool TF_Knjizenje::deleteCurrentArticle() {
    // Deletes the current article in the device and, only when the device accepts, locally; true
    // means both were done.
    const auto code = static_cast<int32_t>(dm_.froba.fieldByName("F_SIFRA_ROBE").asInt());
    // The link is filled with an empty article under this code, which the first type's write
    // request sends.
    link_.SetEmptyArticle(code);
    if (isOrbella()) orbella_->ZahtjevUpisArtikla();
    else markon_->ObrisiArtikl(code);
    noteVerdict(link_.ArtikalPrihvacen);
    Pause(20);
    if (!link_.ArtikalPrihvacen) {
        AddLog("Artikl nije obrisan !");
        return false;
    }
    AddLog("Obrisan artikl broj=" + std::to_string(code));
    // The row is found again by code before deleting, as the exchange may have moved the cursor.
    if (dm_.froba.locate("F_SIFRA_ROBE", code)) dm_.froba.deleteRecord();
    return true;
}

void TF_Knjizenje::Upisisamotrenutnurobu1Click() {
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        db::Table& t = dm_.froba;
        if (t.isEmpty()) return;
        // Local checks come first: an empty table or no connection sends nothing.
        if (!Connected) {
            AddLog("Kasa nije spojena...");
            return;
        }
        if (t.fieldByName("STAT").asString() == "OBR") {
            const auto code = static_cast<int32_t>(t.fieldByName("F_SIFRA_ROBE").asInt());
            // After a deletion on the first device type the code is read back from the device.
            if (deleteCurrentArticle() && isOrbella()) readArticle(code);
        }
        // The check that follows reads whichever row the cursor is on after the deletion and
        // read-back.
        if (t.isEmpty()) return;
        const std::string stat = t.fieldByName("STAT").asString();
        if (stat == "PRO" || stat == "NOV") writeCurrentArticle();
    });
}

// Runs step once for each row that sql selects, with froba's cursor on the matching article.
void TF_Knjizenje::forEachSelected(const std::string& sql, DeviceRun& run, const std::function<void()>& step) {
    // A cursor of its own: the read-backs run other statements while this one is iterated.
    db::Query selection(dm_.SQL);
    try {
        // A separate cursor, so the read-backs inside step can run other statements while this one
        // is iterated.
        selection.open(sql);
    } catch (const db::DbError&) {
        return;  // a failing selection finds no rows
    }
    for (selection.first(); !selection.eof(); selection.next()) {
        // goOn is asked before each request, so a device that stopped answering ends the loop
        // without another try.
        if (!run.goOn()) break;
        // Rows missing from froba are passed over, but the progress still steps for them.
        if (dm_.froba.locate("F_SIFRA_ROBE", selection.fieldByName("F_SIFRA_ROBE"))) step();
        ProcessMessages();
        pb->StepIt();
        // Stop is honoured after the current row is done.
        if (StopRequested) break;
    }
}

void TF_Knjizenje::writeArticles(const std::string& writeSelection) {
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        if (!Connected) {
            AddLog("Kasa nije spojena...");
            return;
        }
        // The total counts every marked row (OBR, PRO, NOV); the deletion pass and the write pass
        // step the same bar.
        dm_.sqlopen("Select count(*) as cnt from f_roba where stat in (" + quotedSql("OBR") + ", " +
                    quotedSql("PRO") + ", " + quotedSql("NOV") + ")");
        pb->setTotal(dm_.up.active() ? static_cast<int>(dm_.up.fieldByName("cnt").asInt()) : 0);
        StopRequested = false;
        // Deletions run before writes; both passes share one DeviceRun, so a stopped device ends
        // the second pass too.
        forEachSelected("Select * from f_roba where stat=" + quotedSql("OBR"), run, [&] { deleteCurrentArticle(); });
        forEachSelected(writeSelection, run, [&] { writeCurrentArticle(); });
        pb->setCompleted(0);
    });
}

void TF_Knjizenje::Upisisamopromjenjenerobe1Click() {
    // Sends only new and changed articles.
    writeArticles("Select * from f_roba where stat=" + quotedSql("PRO") + " or stat=" + quotedSql("NOV"));
}

void TF_Knjizenje::Upisisve1Click() {
    // Under SQL comparison rules a NULL stat does not satisfy stat<>'OBR', so this takes every row
    // with a non-null STAT other than OBR.
    writeArticles("Select * from f_roba where stat<>" + quotedSql("OBR"));
}

void TF_Knjizenje::Obrisiviserobaukasi1Click() {
    // Deletes a range of codes in the device only; the local table is not changed.
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        int bounds[2];
        const char* prompts[2] = {"Unesi od koje sifre robe", "Unesi do koje sifre robe"};
        const char* initial[2] = {"1", "12000"};
        // Cancelling either prompt ends the command; a non-number shows a message and ends it too.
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
        // Codes past what a request can carry would wrap onto other articles (the Orbella
        // sends code - 1 in 16 bits, the Markon reads four digits): the range ends there.
        const int highest = isOrbella() ? 65536 : 9999;
        if (bounds[1] > highest) {
            AddLog("Brisanje ide do sifre " + std::to_string(highest) + ", najvise sto kasa prima");
            // When the lower bound is already past the limit, the upper becomes lower - 1 and the
            // loop runs zero times: 70000..80000 on the first type becomes 70000..69999.
            bounds[1] = std::max(bounds[0] - 1, highest);
        }
        // Counted in 64 bits so the count cannot overflow: 1..12000 on the second type becomes
        // 1..9999, a total of 9999.
        pb->setTotal(static_cast<int>(std::min<int64_t>(int64_t{bounds[1]} - bounds[0] + 1, INT32_MAX)));
        StopRequested = false;
        pb->setCompleted(0);
        // A 64-bit counter, so ++code past the last bound cannot overflow even at the largest int.
        for (int64_t code = bounds[0]; code <= bounds[1]; ++code) {
            link_.SetEmptyArticle(static_cast<int32_t>(code));
            if (isOrbella()) orbella_->ZahtjevUpisArtikla();
            else markon_->ObrisiArtikl(static_cast<int32_t>(code));
            noteVerdict(link_.ArtikalPrihvacen);
            Pause(20);
            pb->StepIt();
            ProcessMessages();
            // Stop and goOn are checked after each code, so at most one more request goes out
            // after a stop click.
            if (StopRequested || !run.goOn()) break;
        }
        // A short wait after the last request before the bar is reset.
        Pause(100);
        pb->setCompleted(0);
    });
}

void TF_Knjizenje::MenuItem1Click() {
    DeviceRun run(*this);
    if (!run.started()) return;
    // Reads the current article's code from the device and reloads the table.
    guarded([&] {
        if (!Connected) {
            AddLog("Kasa nije spojena...");
            return;
        }
        db::Table& t = dm_.froba;
        if (t.isEmpty()) return;
        readArticle(static_cast<int32_t>(t.fieldByName("F_SIFRA_ROBE").asInt()));
        // A positive ArtSifra after the read counts as found.
        if (link_.ArtSifra > 0) refreshAndReturn();
        else AddLog("Roba nije nadjena u kasi");
    });
}

void TF_Knjizenje::MenuItem2Click() {
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        if (!Connected) {
            AddLog("Kasa nije spojena...");
            return;
        }
        pb->setCompleted(0);
        // AskRange, when set, replaces the dialog; anything but acceptance ends the command.
        if (!(AskRange ? AskRange(*opseg) : opseg->exec() == QDialog::Accepted)) return;
        const int highest = isOrbella() ? 12000 : 7100;
        int from = 1, to = highest;
        // RadioButton2 checked means the whole range 1..highest; otherwise the typed bounds are
        // used.
        if (!opseg->RadioButton2->isChecked()) {
            if (!parseInt(latin1Bytes(opseg->Edit1->text()), from)) {
                dialogs_.ShowError("Pogresan format broja OD");
                return;
            }
            if (!parseInt(latin1Bytes(opseg->Edit2->text()), to)) {
                dialogs_.ShowError("Pogresan format broja DO");
                return;
            }
            if (from < 1) from = 1;
            // A start past 12000 ends silently; the end is clamped to 1..highest, so on the second
            // type 7000..9000 becomes 7000..7100, 101 reads.
            if (from > 12000) return;
            to = std::clamp(to, 1, highest);
        }
        AddLog("Citam robu iz kase");
        // A start above the clamped end gives a total of 0 and no reads, though the start and end
        // lines are still logged.
        pb->setTotal(std::max(0, to - from + 1));
        pb->setCompleted(0);
        StopRequested = false;
        for (int code = from; code <= to; ++code) {
            // Events run both before and after each read, so Stop and the window stay live between
            // requests.
            ProcessMessages();
            readArticle(code);
            pb->StepIt();
            if (StopRequested || !run.goOn()) break;
            ProcessMessages();
        }
        AddLog("Citanje zavrseno");
        pb->setCompleted(0);
    });
}

// ---- operators, groups, tax rates, header and settings tabs ---------------------------------------

namespace {
// Lays the widgets out left to right with a stretch after them, so they keep their natural width
// at the left.
QHBoxLayout* buttonRow(std::initializer_list<QWidget*> widgets) {
    auto* l = new QHBoxLayout;
    for (QWidget* w : widgets) l->addWidget(w);
    l->addStretch();
    return l;
}
}  // namespace

// Builds the operators tab: device read and write, local add, edit, mark and empty, a grid over
// dm_.f_operateri, and a right-click action for setting a password on the second device type.
void TF_Knjizenje::buildOperatorsTab(QWidget* tab) {
    BitBtn26 = button(tab, "BitBtn26", "Ocitaj kasu");
    BitBtn25 = button(tab, "BitBtn25", "Upisi u kasu");
    BitBtn22 = button(tab, "BitBtn22", "Dodaj");
    BitBtn23 = button(tab, "BitBtn23", "Prepravi");
    BitBtn24 = button(tab, "BitBtn24", "Obrisi");
    BitBtn29 = button(tab, "BitBtn29", "Isprazni tabelu");
    connect(BitBtn26, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn26Click);
    connect(BitBtn25, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn25Click);
    connect(BitBtn22, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn22Click);
    connect(BitBtn23, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn23Click);
    connect(BitBtn24, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn24Click);
    connect(BitBtn29, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn29Click);
    DBGrid2 = new DBGrid(tab);
    DBGrid2->setObjectName("DBGrid2");
    DBGrid2->setDatasetModel(new DatasetModel(dm_.f_operateri,
                                              {{"STAT", "STAT", 38, Qt::AlignLeft},
                                               {"F_SIFRA_OPERATERA", "SIFRA", 58, Qt::AlignLeft},
                                               {"F_NAZIV_OPERATERA", "NAZIV", 173, Qt::AlignLeft},
                                               {"F_LOZINKA_OPERATERA", "LOZINKA", 76, Qt::AlignLeft}},
                                              DBGrid2));
    OperatorMenu = new QMenu(DBGrid2);
    connect(OperatorMenu->addAction("Markon : Postavi lozinku operatera"), &QAction::triggered, this,
            &TF_Knjizenje::MarkonPostavilozinkuoperatera1Click);
    DBGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { OperatorMenu->exec(DBGrid2->viewport()->mapToGlobal(p)); });
    auto* l = new QVBoxLayout(tab);
    l->addLayout(buttonRow({BitBtn26, BitBtn25, BitBtn22, BitBtn23, BitBtn24, BitBtn29}));
    l->addWidget(DBGrid2, 1);
    // The dialog asks for the code page through a callback, so it always uses the current
    // codePage_, not the one at build time.
    AzuOperater = new TAzuOperater(dm_.f_operateri, dialogs_, [this] { return codePage_; }, this);
}

void TF_Knjizenje::buildGroupsTab(QWidget* tab) {
    BitBtn17 = button(tab, "BitBtn17", "Ocitaj kasu");
    BitBtn18 = button(tab, "BitBtn18", "Upisi u kasu");
    BitBtn19 = button(tab, "BitBtn19", "Dodaj");
    BitBtn20 = button(tab, "BitBtn20", "Prepravi");
    BitBtn21 = button(tab, "BitBtn21", "Obrisi");
    BitBtn30 = button(tab, "BitBtn30", "Isprazni tabelu");
    connect(BitBtn17, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn17Click);
    connect(BitBtn18, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn18Click);
    connect(BitBtn19, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn19Click);
    connect(BitBtn20, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn20Click);
    connect(BitBtn21, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn21Click);
    connect(BitBtn30, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn30Click);
    DBGrid1 = new DBGrid(tab);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->setDatasetModel(new DatasetModel(dm_.f_grupe_roba,
                                              {{"STAT", "STAT", 39, Qt::AlignLeft},
                                               {"F_SIFRA_GRUPA", "Sifra", 41, Qt::AlignHCenter},
                                               {"F_NAZIV_GRUPA", "Naziv", 216, Qt::AlignLeft},
                                               {"PORSTOPA", "Stopa", 62, Qt::AlignLeft}},
                                              DBGrid1));
    auto* l = new QVBoxLayout(tab);
    l->addLayout(buttonRow({BitBtn17, BitBtn18, BitBtn19, BitBtn20, BitBtn21, BitBtn30}));
    l->addWidget(DBGrid1, 1);
    // Like the operator dialog, it reads codePage_ through a callback on each use.
    AzuGrupa = new TAzuGrupa(dm_.f_grupe_roba, dialogs_, [this] { return codePage_; }, this);
}

// Builds the tax-rate tab: four boxes bound to porstope columns A, E, J and K, device read and
// write, and save and cancel buttons that work on the local row.
void TF_Knjizenje::buildTaxTab(QWidget* tab) {
    BitBtn13 = button(tab, "BitBtn13", "Ocitaj kasu");
    BitBtn14 = button(tab, "BitBtn14", "Upisi u kasu");
    BitBtn15 = button(tab, "BitBtn15", "Sacuvaj");
    BitBtn16 = button(tab, "BitBtn16", "Odustani");
    connect(BitBtn13, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn13Click);
    connect(BitBtn14, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn14Click);
    connect(BitBtn15, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn15Click);
    connect(BitBtn16, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn16Click);
    auto cp = [this] { return codePage_; };
    DBEdit* rates[4];
    const char* columns[] = {"A", "E", "J", "K"};
    auto* form = new QFormLayout;
    for (int i = 0; i < 4; ++i) {
        rates[i] = new DBEdit(dm_.porstope, columns[i], cp, tab);
        // Named DBEdit7..DBEdit10 in column order, then stored in those members.
        rates[i]->setObjectName(QString("DBEdit%1").arg(7 + i));
        form->addRow(QString("Stopa ") + columns[i], rates[i]);
    }
    DBEdit7 = rates[0], DBEdit8 = rates[1], DBEdit9 = rates[2], DBEdit10 = rates[3];
    auto* l = new QVBoxLayout(tab);
    l->addLayout(buttonRow({BitBtn13, BitBtn14}));
    l->addLayout(form);
    l->addLayout(buttonRow({BitBtn15, BitBtn16}));
    l->addWidget(new QLabel("Napomena: 99.99 oznacava da stopa nije dozvoljena", tab));
    l->addStretch();
    // DataSource3StateChange: "Sacuvaj" and "Odustani" only while the row is being edited.
    auto state = [this] {
        // Save and cancel are enabled only while porstope is in edit or insert state.
        bool editing = dm_.porstope.state() == db::DatasetState::Edit || dm_.porstope.state() == db::DatasetState::Insert;
        BitBtn15->setEnabled(editing);
        BitBtn16->setEnabled(editing);
    };
    // The lambda runs on each state change of porstope; the call below sets the buttons once for
    // the state at build time.
    dm_.porstope.subscribe([state](db::Dataset::Event e) {
        if (e == db::Dataset::Event::StateChanged) state();
    });
    state();
}

// Builds the header tab: six boxes bound to f_objekat fields, device read and write, and local
// save and cancel.
void TF_Knjizenje::buildHeaderTab(QWidget* tab) {
    BitBtn2 = button(tab, "BitBtn2", "Ocitaj kasu");
    BitBtn8 = button(tab, "BitBtn8", "Upisi u kasu");
    BitBtn11 = button(tab, "BitBtn11", "Sacuvaj");
    BitBtn12 = button(tab, "BitBtn12", "Odustani");
    connect(BitBtn2, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn2Click);
    connect(BitBtn8, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn8Click);
    connect(BitBtn11, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn11Click);
    connect(BitBtn12, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn12Click);
    struct Box {
        const char* name;
        const char* label;
        const char* column;
    } boxes[6] = {{"DBEdit1", "Naziv firme", "F_NAZIV_FIRME"}, {"DBEdit2", "Naziv objekta", "F_NAZIV_OBJEKTA"},
                  {"DBEdit3", "Adresa", "F_ADRESA_FIRME"},     {"DBEdit4", "Broj", "F_RBR"},
                  {"DBEdit5", "Stat broj", "F_STAT_BROJ"},     {"DBEdit6", "Telefon", "F_TEL_BROJ"}};
    auto* form = new QFormLayout;
    for (int i = 0; i < 6; ++i) {
        // Stored in HeaderEdit so Button1Click can reload all six with a new code page.
        HeaderEdit[i] = new DBEdit(dm_.f_objekat, boxes[i].column, [this] { return codePage_; }, tab);
        HeaderEdit[i]->setObjectName(boxes[i].name);
        form->addRow(boxes[i].label, HeaderEdit[i]);
    }
    auto* l = new QVBoxLayout(tab);
    l->addLayout(buttonRow({BitBtn2, BitBtn8}));
    l->addLayout(form);
    l->addLayout(buttonRow({BitBtn11, BitBtn12}));
    l->addStretch();
    // DataSource2StateChange
    auto state = [this] {
        bool editing = dm_.f_objekat.state() == db::DatasetState::Edit || dm_.f_objekat.state() == db::DatasetState::Insert;
        BitBtn11->setEnabled(editing);
        BitBtn12->setEnabled(editing);
    };
    // Like the tax tab, the save and cancel buttons follow f_objekat's edit state.
    dm_.f_objekat.subscribe([state](db::Dataset::Event e) {
        if (e == db::Dataset::Event::StateChanged) state();
    });
    state();
}

// Builds the settings tab: the code page combo with its Postavi button and the two advertising
// lines with their device buttons.
void TF_Knjizenje::buildSettingsTab(QWidget* tab) {
    ComboBox3 = new QComboBox(tab);
    ComboBox3->setObjectName("ComboBox3");
    ComboBox3->addItems({"Latinica", "Cirilica"});
    ComboBox3->setCurrentIndex(0);
    Button1 = button(tab, "Button1", "Postavi");
    connect(Button1, &QPushButton::clicked, this, &TF_Knjizenje::Button1Click);
    BitBtn27 = button(tab, "BitBtn27", "Ocitaj kasu");
    BitBtn28 = button(tab, "BitBtn28", "Upisi u kasu");
    connect(BitBtn27, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn27Click);
    connect(BitBtn28, &QPushButton::clicked, this, &TF_Knjizenje::BitBtn28Click);
    Edit5 = lineEdit(tab, "Edit5");
    Edit6 = lineEdit(tab, "Edit6");
    // Each advertising line holds at most 18 characters, the length BitBtn28Click sends.
    Edit5->setMaxLength(18);
    Edit6->setMaxLength(18);
    CheckBox1 = new QCheckBox("Stampa se", tab);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox2 = new QCheckBox("Stampa se", tab);
    CheckBox2->setObjectName("CheckBox2");
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Font kodna strana", tab), 0, 0);
    grid->addWidget(ComboBox3, 0, 1);
    grid->addWidget(Button1, 0, 2);
    grid->addWidget(new QLabel("Reklamne poruke", tab), 1, 0);
    grid->addWidget(BitBtn27, 1, 1);
    grid->addWidget(BitBtn28, 1, 2);
    grid->addWidget(new QLabel("RED1", tab), 2, 0);
    grid->addWidget(Edit5, 2, 1);
    grid->addWidget(CheckBox1, 2, 2);
    grid->addWidget(new QLabel("RED2", tab), 3, 0);
    grid->addWidget(Edit6, 3, 1);
    grid->addWidget(CheckBox2, 3, 2);
    auto* l = new QVBoxLayout(tab);
    l->addLayout(grid);
    l->addStretch();
}

// Logs and returns false when no device session is open.
bool TF_Knjizenje::requireConnected() {
    if (!Connected) AddLog("Kasa nije spojena");
    return Connected;
}

// Each tab's table is opened when the tab is shown, with failures shown as dialogs.
void TF_Knjizenje::TabSheet2Show() { guarded([&] { dm_.porstope.open(); }); }
void TF_Knjizenje::TabSheet3Show() { guarded([&] { dm_.f_operateri.open(); }); }
void TF_Knjizenje::TabSheet4Show() { guarded([&] { dm_.f_grupe_roba.open(); }); }
void TF_Knjizenje::TabSheet5Show() { guarded([&] { dm_.f_objekat.open(); }); }
// Leaving the header tab posts a pending header edit, so the edit is not left open in the
// background.
void TF_Knjizenje::TabSheet5Exit() { guarded([&] { postIfEditing(dm_.f_objekat); }); }

void TF_Knjizenje::postIfEditing(db::Table& t) {
    // Only edit or insert states are posted, so calling it on a row that is only being browsed
    // does nothing.
    if (t.state() == db::DatasetState::Edit || t.state() == db::DatasetState::Insert) t.post();
}

void TF_Knjizenje::cancelIfEditing(db::Table& t) {
    if (t.state() == db::DatasetState::Edit || t.state() == db::DatasetState::Insert) t.cancel();
}

// ---- operators and groups, local ----

void TF_Knjizenje::addRow(db::Table& t, TRowDialog& dialog, const char* table, const char* field, int limit,
                          const char* limitMessage, bool clampRate) {
    // Adds an operator or group row after a dialog; the number is the highest stored plus one and
    // must not exceed limit.
    guarded([&] {
        const int n = dm_.max(table, field, "") + 1;
        // The check uses the highest number, not the row count: with operators 1 and 25 stored the
        // next would be 26, over 25, so adding is refused.
        if (n > limit) {
            dialogs_.ShowError(limitMessage);
            return;
        }
        t.open();
        t.append();
        t.setField("F_ID_KASE", 1);
        t.setField("STAT", "NOV");
        // The row is appended first, so the dialog edits its fields directly.
        dialog.FormShow();
        if (dialog.exec() != QDialog::Accepted) {
            t.cancel();
            return;
        }
        // Number and mark are set again after the dialog, so the dialog cannot change them.
        t.setField(field, n);
        t.setField("STAT", "NOV");
        if (clampRate) {
            double rate = t.fieldByName("PORSTOPA").asFloat();
            // Group rates are forced into 0..3: -1 becomes 0, 7 becomes 3, 2.7 becomes 2.
            t.setField("PORSTOPA", rate < 0 ? 0 : rate > 3 ? 3 : static_cast<int>(rate));
        }
        try {
            t.post();
        } catch (const std::exception& e) {
            dialogs_.ShowError(std::string("Greska u pokusaju azuriranja!\r") + e.what());
            // A failed post is shown and the append cancelled, so no half-made row stays.
            t.cancel();
        }
    });
}

void TF_Knjizenje::editRow(db::Table& t, TRowDialog& dialog) {
    // Edits the current row through the dialog; an accepted edit is marked PRO for the next device
    // write.
    guarded([&] {
        t.open();
        if (t.isEmpty()) return;
        t.edit();
        dialog.FormShow();
        if (dialog.exec() != QDialog::Accepted) {
            t.cancel();
            return;
        }
        t.setField("STAT", "PRO");
        try {
            t.post();
        } catch (const std::exception& e) {
            dialogs_.ShowError(std::string("Greska u pokusaju azuriranja!\r") + e.what());
            t.cancel();
        }
    });
}

void TF_Knjizenje::toggleObr(db::Table& t) {
    // Marks or unmarks the current row for deletion; unmarking leaves STAT empty.
    guarded([&] {
        t.open();
        if (t.isEmpty()) return;
        std::string stat = t.fieldByName("STAT").asString();
        t.edit();
        t.setField("STAT", stat == "OBR" ? "" : "OBR");
        t.post();
    });
}

void TF_Knjizenje::emptyTable(db::Table& t) {
    guarded([&] {
        t.open();
        // Deletes from the first row until none are left; the device is not touched.
        t.first();
        while (!t.isEmpty()) t.deleteRecord();
    });
}

void TF_Knjizenje::BitBtn22Click() {
    // At most 25 operators; groups below allow 8, with the rate clamped.
    addRow(dm_.f_operateri, *AzuOperater, "f_operateri", "f_sifra_operatera", 25,
           "Dozvoljeno je max 25 operatera!", false);
}
void TF_Knjizenje::BitBtn23Click() { editRow(dm_.f_operateri, *AzuOperater); }
void TF_Knjizenje::BitBtn24Click() { toggleObr(dm_.f_operateri); }
void TF_Knjizenje::BitBtn29Click() { emptyTable(dm_.f_operateri); }
void TF_Knjizenje::BitBtn19Click() {
    addRow(dm_.f_grupe_roba, *AzuGrupa, "f_grupe_roba", "f_sifra_grupa", 8, "Dozvoljeno je max 8 grupa!", true);
}
void TF_Knjizenje::BitBtn20Click() { editRow(dm_.f_grupe_roba, *AzuGrupa); }
void TF_Knjizenje::BitBtn21Click() { toggleObr(dm_.f_grupe_roba); }
void TF_Knjizenje::BitBtn30Click() { emptyTable(dm_.f_grupe_roba); }

// ---- operators and groups, device ----

void TF_Knjizenje::loadOperatorSession() {
    // Loads the current operator row into the link's session fields for an operator write.
    const db::Table& t = dm_.f_operateri;
    link_.OpSifra = static_cast<int32_t>(t.fieldByName("F_SIFRA_OPERATERA").asInt());
    // The stored bytes go as they are (only blanks trimmed): a round trip through a code page
    // would change letters that page does not have.
    link_.OpNaziv = trimmedBytes(t.fieldByName("F_NAZIV_OPERATERA").asString());
    const std::string pw = t.fieldByName("F_LOZINKA_OPERATERA").asString();
    int value = 0;
    // A blank password sends 0; any other text must be a number or the exception ends the caller's
    // whole command through guarded.
    if (!QString::fromLatin1(pw.c_str()).trimmed().isEmpty() && !parseInt(pw, value))
        throw std::invalid_argument("'" + pw + "' is not a valid integer value");
    link_.OpLozinka = value;
}

// Reads operators 1..count from the device, one request every 200 ms.
void TF_Knjizenje::BitBtn26Click() {
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        if (!requireConnected()) return;
        // The first device type holds 25 operators, the other 18.
        const int count = isOrbella() ? 25 : 18;
        pb->setTotal(count);
        pb->setCompleted(0);
        StopRequested = false;
        for (int n = 1; n <= count; ++n) {
            if (isOrbella()) {
                orbella_->ZahtjevCitajOperatera(n);
                // Only the first type's reads log a status line each.
                AddLog(StatusText);
            } else {
                markon_->CitajOperatera(n);
            }
            pb->StepIt();
            Pause(200);
            ProcessMessages();
            if (StopRequested || !run.goOn()) break;
        }
    });
}

// Sends each new or changed operator and reads it back; on the first type, rows marked OBR are
// sent with an empty name.
void TF_Knjizenje::BitBtn25Click() {
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        if (!requireConnected()) return;
        db::Table& t = dm_.f_operateri;
        t.open();
        // Work from the numbers: the read-backs may add or remove rows under the cursor.
        std::vector<int> numbers;
        // The numbers are taken from field position 1 of each record before any exchange, then
        // each is located by F_SIFRA_OPERATERA.
        for (int r = 0; r < t.recordCount(); ++r)
            numbers.push_back(static_cast<int>(t.valueAt(r, 1).asInt()));
        for (int n : numbers) {
            if (!run.goOn()) break;
            // A number whose row has gone is passed over.
            if (!t.locate("F_SIFRA_OPERATERA", n)) continue;
            std::string stat = t.fieldByName("STAT").asString();
            if (stat == "PRO" || stat == "NOV") {
                if (isOrbella()) {
                    // A password longer than six characters ends the whole command; operators
                    // after it are not sent.
                    if (t.fieldByName("F_LOZINKA_OPERATERA").asString().size() > 6) {
                        dialogs_.ShowMessage("Lozinka mora imati  6 karaktera)");
                        return;
                    }
                    loadOperatorSession();
                    orbella_->ZahtjevUpisOperatera();
                    noteVerdict(link_.KomandaOK);
                    Pause(100);
                    orbella_->ZahtjevCitajOperatera(n);
                } else {
                    markon_->UpisTrenutnogOperatera();
                    noteVerdict(link_.KomandaOK);
                    Pause(100);
                    markon_->CitajTrenutnogOperatera();
                }
                AddLog(StatusText);
            }
            // Located again because the read-back may have moved the cursor; only the first device
            // type clears deleted operators.
            if (t.locate("F_SIFRA_OPERATERA", n) && t.fieldByName("STAT").asString() == "OBR" && isOrbella()) {
                loadOperatorSession();
                // The name is emptied after loading the session, so the row goes as an operator
                // with no name.
                link_.OpNaziv.clear();
                orbella_->ZahtjevUpisOperatera();
                noteVerdict(link_.KomandaOK);
                Pause(100);
                orbella_->ZahtjevCitajOperatera(n);
                AddLog(StatusText);
            }
        }
    });
}

void TF_Knjizenje::MarkonPostavilozinkuoperatera1Click() {
    // Changes a password in the second device type, then stores the new one locally.
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        db::Table& t = dm_.f_operateri;
        t.open();
        if (t.isEmpty()) return;
        std::string start = t.fieldByName("F_LOZINKA_OPERATERA").asString();
        // Both prompts start with the stored password or, when it is empty, the operator's code.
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
        // A new password outside 0..99999 ends the command without a message.
        if (newPw < 0 || newPw > 99999) return;
        link_.OpSifra = static_cast<int32_t>(t.fieldByName("F_SIFRA_OPERATERA").asInt());
        // The device is given the old password to check along with the operator's code.
        link_.OpLozinka = oldPw;
        StatusText.clear();
        markon_->PostaviLozinkuOperatera(newPw);
        noteVerdict(link_.KomandaOK);
        AddLog(StatusText);
        t.edit();
        // The typed text is stored as it was entered; the device's verdict shows only in the log
        // and the summary.
        t.setField("F_LOZINKA_OPERATERA", *newText);
        t.post();
    });
}

// Reads groups from the device into the local table.
void TF_Knjizenje::BitBtn17Click() {
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        if (!requireConnected()) return;
        if (isOrbella()) {
            // The first type has eight groups, numbered from 0 here, each read 50 ms apart with no
            // progress bar.
            for (int i = 0; i < 8 && run.goOn(); ++i) {
                orbella_->ZahtjevCitajGrupu(i);
                AddLog(StatusText);
                Pause(50);
            }
            return;
        }
        pb->setTotal(50);
        pb->setCompleted(0);
        StopRequested = false;
        // The other type reads departments 1..50 with progress and Stop.
        for (int n = 1; n <= 50; ++n) {
            pb->StepIt();
            markon_->CitajOdjeljenje(n);
            ProcessMessages();
            if (StopRequested || !run.goOn()) break;
        }
    });
}

// Sends the local groups that are new or changed.
void TF_Knjizenje::BitBtn18Click() {
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        db::Table& t = dm_.f_grupe_roba;
        t.open();
        if (t.isEmpty()) return;
        // Only the first eight rows by position are looked at, as the device takes eight groups.
        for (int r = 0; r < std::min(8, t.recordCount()) && run.goOn(); ++r) {
            t.moveTo(r);
            const std::string stat = t.fieldByName("STAT").asString();
            // A group just added ("NOV") goes as well as a changed one, or it never would.
            if (stat == "PRO" || stat == "NOV") {
                // Local group numbers start at 1 and the device's at 0: group 1 goes as 0.
                link_.ArtOdjeljenje = static_cast<int32_t>(t.fieldByName("F_SIFRA_GRUPA").asInt()) - 1;
                link_.GrupaNaziv = t.fieldByName("F_NAZIV_GRUPA").asString();
                // Only the first device type has a group write here; for the other the loop only
                // waits.
                if (isOrbella()) {
                    orbella_->ZahtjevUpisGrupe(link_.GrupaNaziv, link_.ArtOdjeljenje, 0,
                                               static_cast<int32_t>(t.fieldByName("PORSTOPA").asInt()), 0);
                    noteVerdict(link_.KomandaOK);
                    AddLog(StatusText);
                }
            }
            Pause(20);
        }
    });
}

// ---- tax rates ----

void TF_Knjizenje::BitBtn15Click() { guarded([&] { postIfEditing(dm_.porstope); }); }
// Both buttons work on the local row only: save posts an open edit, cancel drops it.
void TF_Knjizenje::BitBtn16Click() { guarded([&] { cancelIfEditing(dm_.porstope); }); }

// Reads the four rates from the device into porstope.
void TF_Knjizenje::BitBtn13Click() {
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        if (!requireConnected()) return;
        dm_.porstope.open();
        if (isOrbella()) {
            for (int i = 0; i < 4 && run.goOn(); ++i) {
                orbella_->ZahtjevCitajPoreskuStopu(i);
                AddLog(StatusText);
                Pause(100);
            }
        } else {
            markon_->CitajPoreskeStope();
        }
        // The article table is refreshed after a rate read or write, as its grid shows rate
        // columns.
        dm_.froba.refresh();
    });
}

void TF_Knjizenje::BitBtn14Click() {
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        if (!requireConnected()) return;
        db::Table& t = dm_.porstope;
        t.open();
        const char* columns[] = {"A", "E", "J", "K"};
        // The four columns go into PoreskeStope in order A, E, J, K.
        for (int i = 0; i < 4; ++i) link_.PoreskeStope[i] = t.fieldByName(columns[i]).asFloat();
        if (isOrbella()) {
            // The first type takes all four in one write, then each is read back; the other type
            // writes them once.
            orbella_->ZahtjevUpisPoreskihStopa();
            for (int i = 0; i < 4 && run.goOn(); ++i) {
                orbella_->ZahtjevCitajPoreskuStopu(i);
                AddLog(StatusText);
                Pause(100);
            }
        } else {
            markon_->UpisiPoreskeStope();
            noteVerdict(link_.KomandaOK);
            AddLog(StatusText);
        }
        dm_.froba.refresh();
    });
}

// ---- header ----

void TF_Knjizenje::BitBtn11Click() { guarded([&] { postIfEditing(dm_.f_objekat); }); }
void TF_Knjizenje::BitBtn12Click() { guarded([&] { cancelIfEditing(dm_.f_objekat); }); }

// Reads the header lines from the device into the single f_objekat row.
void TF_Knjizenje::BitBtn2Click() {
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        if (!requireConnected()) return;
        if (isOrbella()) {
            // The first type fills the table itself.
            orbella_->CitajZaglavljeUObjekat();
            return;
        }
        const int lines[] = {40, 41, 42, 43, 44};
        std::string text[5];
        for (int i = 0; i < 5; ++i) {
            if (i) Pause(50);
            markon_->CitajTekstLiniju(lines[i]);
            text[i] = link_.OdzivTekst;
            // A line that did not come back must not blank the stored one.
            if (link_.LastOutcome != TF_Podesavanje::Outcome::Answered) {
                AddLog("Red zaglavlja " + std::to_string(lines[i]) + " nije ocitan: zaglavlje nije promijenjeno");
                return;
            }
        }
        db::Table& t = dm_.f_objekat;
        t.open();
        t.edit();  // an empty table gets its row
        t.setField("F_ID_KASE", 1);
        t.setField("F_RBR", 1);
        // Line order: 40 is the object name, 41 the firm name, 42 the address, 43 the registration
        // number, 44 the phone.
        const char* columns[] = {"F_NAZIV_OBJEKTA", "F_NAZIV_FIRME", "F_ADRESA_FIRME", "F_STAT_BROJ", "F_TEL_BROJ"};
        for (int i = 0; i < 5; ++i) t.setField(columns[i], trimmedBytes(text[i]));  // the device's bytes
        t.post();
    });
}

// Sends the five header lines to the first device type and reads them back.
void TF_Knjizenje::BitBtn8Click() {
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        if (!requireConnected()) return;
        db::Table& t = dm_.f_objekat;
        t.open();
        // A pending edit is posted first, so the device gets what the boxes show.
        postIfEditing(t);
        AddLog("Pokusavam upis naziva firme!");
        // The log line appears for both types, but only the first type is written to.
        if (!isOrbella()) return;
        // Row k of the device gets these columns in this order, which differs from the order of
        // the read in BitBtn2Click.
        const char* columns[] = {"F_NAZIV_OBJEKTA", "F_TEL_BROJ", "F_NAZIV_FIRME", "F_ADRESA_FIRME", "F_STAT_BROJ"};
        for (int k = 0; k < 5 && run.goOn(); ++k) {
            // Each line is cut to 18 bytes.
            link_.OdzivTekst = t.fieldByName(columns[k]).asString().substr(0, 18);
            orbella_->ZahtjevUpisRedaZaglavlja(k);
            noteVerdict(link_.KomandaOK);
            Pause(100);
        }
        orbella_->CitajZaglavljeUObjekat();
    });
}

// ---- advertising lines (the Orbella's line commands, whatever the device type) ----

void TF_Knjizenje::readAdvertisingLines() {
    // Reads header rows 6 and 7 from the device into Edit5 and Edit6, with the first type's
    // request for either device type.
    QLineEdit* boxes[] = {Edit5, Edit6};
    for (int i = 0; i < 2; ++i) {
        // Cleared first, so a failed read shows an empty box rather than the line read before.
        link_.OdzivTekst.clear();
        orbella_->ZahtjevCitajRedZaglavlja(6 + i);
        // The device's bytes are converted for the selected page, then decoded for display.
        boxes[i]->setText(decodeText(orbella::IzKaseTekst(link_.OdzivTekst, CodePageIndex()), codePage_));
    }
}

void TF_Knjizenje::BitBtn27Click() {
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        if (!requireConnected()) return;
        readAdvertisingLines();
    });
}

// Writes both advertising lines and reads them back into the boxes.
void TF_Knjizenje::BitBtn28Click() {
    DeviceRun run(*this);
    if (!run.started()) return;
    guarded([&] {
        if (!requireConnected()) return;
        AddLog("Pokusavam upis reklamnih poruka!");
        QLineEdit* boxes[] = {Edit5, Edit6};
        for (int i = 0; i < 2; ++i) {
            // Cut to 18 characters before encoding, so the limit is in letters, not bytes.
            link_.OdzivTekst = encodeText(boxes[i]->text().left(18), codePage_);
            orbella_->ZahtjevUpisRedaZaglavlja(6 + i);
            noteVerdict(link_.KomandaOK);
            AddLog(StatusText);
            Pause(100);
        }
        readAdvertisingLines();
    });
}

// ---- spreadsheet export and import ---------------------------------------------------------------

namespace {

// Workbook cells take UTF-8, while the database holds code-page bytes.
std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

std::string trimmedUtf8(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// The whole trimmed text must be one finite number: "12.5" gives 12.5, while "12.5x", "" and "inf"
// give nothing.
std::optional<double> numberIn(const std::string& text) {
    const std::string t = trimmedUtf8(text);
    double v;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A workbook text typed with the shop's decimal comma ("12,5") as the number it means; any
// other text as it is.
std::string decimalPoint(const std::string& text) {
    // Exactly one comma is changed: "12,5" becomes "12.5", while "1,234,5" and "a,b" come back
    // unchanged.
    const size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return text;
    std::string dotted = text;
    dotted[comma] = '.';
    return numberIn(dotted) ? trimmedUtf8(dotted) : text;
}

// Why a workbook row cannot become an article (empty: it can): the code must be a whole
// number 1..12000 (the device commands send it as one), and the numbers must pass the
// article dialog's rules.
std::string importRowProblem(const std::string& code, const std::string& price, int rate, const std::string& group) {
    // Only code must be a number; a price or group that does not parse is not blamed here.
    const auto c = numberIn(code);
    // "12.0" passes as code 12; "0", "12.5" and "12001" are refused.
    if (!c || *c != std::floor(*c) || *c < 1 || *c > 12000) return "'" + code + "' nije sifra od 1 do 12000";
    if (!price.empty()) {
        const auto p = numberIn(price);
        if (p && *p < 0) return "Cijena robe ne moze biti manja od 0";
    }
    if (rate < 0 || rate > 3) return "Poreska stopa robe nije u dozvoljenim granicama";
    if (!group.empty()) {
        const auto g = numberIn(group);
        if (g && (*g < 0 || *g > 10)) return "Grupa robe nije u dozvoljenim granicama";
    }
    return {};
}

// Cells that the database writes as numbers go into the sheet as numbers, as a spreadsheet
// would take them when typed.
void cellFor(workbook::Writer& w, int row, int column, const db::Value& v) {
    // A null value leaves the cell empty; text goes as text and anything else as a number.
    if (v.isNull()) return;
    if (v.kind() == db::Value::Kind::Text) w.Text(row, column, v.text());
    else w.Number(row, column, v.asFloat());
}

}  // namespace

// Writes every local article to a workbook in the column order the import reads back.
void TF_Knjizenje::BitBtn6Click() {
    guarded([&] {
        auto file = dialogs_.SaveFileName("Excel files (*.xlsx)");
        if (!file) return;
        // A name typed without an extension gets ".xlsx".
        if (QFileInfo(QString::fromStdString(*file)).suffix().isEmpty()) *file += ".xlsx";
        std::unique_ptr<workbook::Writer> book;
        try {
            book = std::make_unique<workbook::Writer>(*file);
        } catch (const workbook::Error&) {
            dialogs_.ShowError("Greska otvaranja excel fajla!");
            return;
        }
        // The page is read from the combo, not from codePage_.
        const CodePage cp = ComboBox3->currentIndex() == 1 ? CodePage::Cirilica : CodePage::Latinica;
        dm_.sqlopen("Select count(*) as cnt from f_roba");
        pb->setTotal(dm_.up.active() ? static_cast<int>(dm_.up.fieldByName("cnt").asInt()) : 0);
        const char* titles[] = {"Sifra", "Naziv", "Cijena", "Stopa", "BarCode", "Zaliha", "Grupa"};
        // Row 1 holds the titles; articles start in row 2.
        for (int c = 0; c < 7; ++c) book->Text(1, c + 1, titles[c]);
        db::Table& t = dm_.froba;
        t.open();
        int row = 1;
        // The grid is hidden during the loop so it is not redrawn for every row.
        DBGrid4->hide();
        StopRequested = false;
        AddLog("Pocinjem export podataka u excel..");
        for (int r = 0; r < t.recordCount(); ++r) {
            ++row;
            pb->StepIt();
            // Each record's field positions give the seven columns in the order of the titles.
            cellFor(*book, row, 1, t.valueAt(r, 1));
            book->Text(row, 2, utf8(decodeText(t.valueAt(r, 3).asString(), cp)));
            cellFor(*book, row, 3, t.valueAt(r, 6));
            cellFor(*book, row, 4, t.valueAt(r, 5));
            // The bar code stays text, converted like the name: its bytes are the shop's too.
            book->Text(row, 5, utf8(decodeText(t.valueAt(r, 2).asString(), cp)), true);
            cellFor(*book, row, 6, t.valueAt(r, 7));
            cellFor(*book, row, 7, t.valueAt(r, 4));
            ProcessMessages();
            // Stop keeps the rows written so far, and the file is still saved.
            if (StopRequested) break;
        }
        DBGrid4->show();
        book->FitColumns();
        book->Save();
        AddLog(StopRequested ? "Export podataka u excel prekinut.." : "Export podataka u excel kompletiran..");
        pb->setCompleted(0);
    });
}

// Reads articles from a workbook and adds or updates local rows, marking them NOV or PRO for the
// device.
void TF_Knjizenje::BitBtn7Click() {
    guarded([&] {
        auto file = dialogs_.OpenFileName("Excel files (*.xlsx *.xls)");
        if (!file) return;
        db::Table& t = dm_.froba;
        t.open();
        workbook::Sheet sheet;
        try {
            // Rows past 12002 are never needed: row 1 holds the titles and at most 12001 article
            // rows follow.
            sheet = workbook::Read(*file, 12002);  // the import stops at row 12002 in any case
        } catch (const workbook::Error&) {
            dialogs_.ShowError("Greska otvaranja excel fajla!");
            return;
        }
        const CodePage cp = ComboBox3->currentIndex() == 1 ? CodePage::Cirilica : CodePage::Latinica;
        ProcessMessages();
        AddLog(" Ucitavam podatke iz " + *file);
        ProcessMessages();
        StopRequested = false;
        std::optional<db::Value> lastStored;
        // One batch over dm_.SQL for the whole loop.
        db::CommitBatch batch(dm_.SQL);
        DBGrid4->hide();  // as the export does: the grid is not redrawn for every stored row
        // Its destructor shows the grid on every way out, including an exception caught by
        // guarded.
        struct ShowAgain {
            QWidget* grid;
            ~ShowAgain() { grid->show(); }
        } showAgain{DBGrid4};
        auto trimmedText = [](const std::string& s) { return QString::fromUtf8(s.c_str()).trimmed(); };
        int added = 0, changed = 0, unchanged = 0, skipped = 0;
        // Each pass reads one row; the loop ends at a blank code, at Stop or at row 12002.
        for (int row = 2;; ++row) {
            std::string code = sheet.Cell(row, 1);
            const QString name = QString::fromUtf8(sheet.Cell(row, 2).c_str());
            const std::string price = decimalPoint(sheet.Cell(row, 3));
            std::string rateText = decimalPoint(sheet.Cell(row, 4));
            const std::string bar = sheet.Cell(row, 5);
            const std::string quantity = decimalPoint(sheet.Cell(row, 6));
            const std::string group = decimalPoint(sheet.Cell(row, 7));
            // An empty rate and one parseInt does not take both become 1.
            if (rateText.empty()) rateText = "1";
            int rate;
            if (!parseInt(rateText, rate)) rate = 1;
            const std::string bytes = encodeText(name, cp);
            if (row % 100 == 0) AddLog(" Ucitavam red " + std::to_string(row));
            ProcessMessages();
            // A row with a blank code is not checked; it ends the import below.
            const std::string problem = code.empty() ? "" : importRowProblem(code, price, rate, group);
            if (!problem.empty()) {
                // The rules the article dialog holds a person to hold for a workbook too.
                ++skipped;
                AddLog("Greska ucitavanja sifre " + std::to_string(row) + problem);
            } else if (!code.empty()) {
                try {
                    const double codeNumber = db::Value(code).asFloat();
                    bool isNew = false, same = false;
                    if (t.locate("F_SIFRA_ROBE", codeNumber)) {
                        t.edit();
                        // The existing row's fields are compared as trimmed text, not as numbers;
                        // the quantity is not compared, so a changed quantity alone leaves STAT as
                        // it was.
                        same =
                            trimmedText(sheet.Cell(row, 2)) == decodeText(t.fieldByName("F_NAZIV_ROBE").asString(), cp).trimmed() &&
                            trimmedText(price) == trimmedText(t.fieldByName("F_CIJENA_ROBE").asString()) &&
                            trimmedText(rateText) == trimmedText(t.fieldByName("F_SIFRA_POR_STOPE").asString()) &&
                            trimmedText(bar) == trimmedText(t.fieldByName("F_BAR_CODE").asString()) &&
                            trimmedText(group) == trimmedText(t.fieldByName("F_SIFRA_GRUPA").asString());
                        if (!same) t.setField("STAT", "PRO");
                    } else {
                        isNew = true;
                        t.append();
                        t.setField("STAT", "NOV");
                    }
                    // Cut by characters, not by the bytes of the workbook's UTF-8.
                    std::string barcode = encodeText(QString::fromUtf8(bar.c_str()).left(14), cp);
                    // A bar code shorter than 14 bytes gets zeros in front: "12345" becomes nine
                    // zeros and then "12345".
                    if (barcode.size() < 14) barcode.insert(0, 14 - barcode.size(), '0');
                    t.setField("F_ID_KASE", 1);
                    t.setField("F_SIFRA_ROBE", code);
                    // The encoded name is cut to its first 20 bytes.
                    t.setField("F_NAZIV_ROBE", bytes.substr(0, 20));
                    t.setField("F_CIJENA_ROBE", price);
                    t.setField("F_SIFRA_POR_STOPE", rate);
                    t.setField("F_SIFRA_GRUPA", group);
                    t.setField("F_BAR_CODE", barcode);
                    t.setField("F_KOLICINA", quantity);
                    t.post();
                    lastStored = t.fieldByName("F_SIFRA_ROBE");
                    // Each stored row counts once as new, unchanged or changed.
                    ++(isNew ? added : same ? unchanged : changed);
                } catch (const db::DbError& e) {
                    t.cancel();
                    // Only an I/O error ends the import; other database errors skip the row.
                    if (!e.ioError) {
                        ++skipped;
                        AddLog("Greska ucitavanja sifre " + std::to_string(row) + e.what());
                    } else {
                        // The file takes nothing more (a full disk, a read-only folder): every
                        // later row would fail the same way. What was committed stays.
                        dialogs_.ShowError("Greska upisa u bazu podataka! Uvoz je prekinut u redu " +
                                           std::to_string(row) + "\r" + e.what());
                        break;
                    }
                } catch (const std::exception& e) {
                    // A row the table cannot take is reported and left out; the import goes on.
                    t.cancel();
                    ++skipped;
                    AddLog("Greska ucitavanja sifre " + std::to_string(row) + e.what());
                }
            }
            // Stop takes effect after the current row is stored.
            if (StopRequested) code.clear();
            if (code.empty() || row >= 12002) break;
        }
        AddLog("Uvoz zavrsen: " + std::to_string(added) + " novih, " + std::to_string(changed) + " promijenjenih, " +
               std::to_string(unchanged) + " nepromijenjenih, " + std::to_string(skipped) + " preskocenih redova");
        // The table is reloaded and the cursor placed on the last stored article.
        t.refresh();
        if (lastStored) t.locate("F_SIFRA_ROBE", *lastStored);
    });
}

// ---- printed list ---------------------------------------------------------------------------------

TrepLA& TF_Knjizenje::repLA() {
    // f_objekat is opened on every use, not only when the report is first created.
    if (!repLA_) repLA_ = std::make_unique<TrepLA>(dm_);  // created on first use, kept
    dm_.f_objekat.open();
    // With no page selected, the report keeps the page it had.
    if (ComboBox3->currentIndex() >= 0)
        repLA_->setCodePage(ComboBox3->currentIndex() == 1 ? CodePage::Cirilica : CodePage::Latinica);
    return *repLA_;
}

void TF_Knjizenje::BitBtn9Click() {
    // Previews the printed list over this window; report errors come back as error dialogs.
    guarded([&] { repLA().Preview(this, [this](const std::string& e) { dialogs_.ShowError(e); }); });
}

/*
 * Builds the "Roba" page: a grid over the froba dataset with search boxes above it, and buttons
 * and menus that mostly hand off to the core's article, device and command services. New and edit
 * run the article dialog in a loop until the typed unit and the article rules pass, then store the
 * row and its net quantity and unit. A search that misses sets noArticleChosen_, which blocks F6
 * and F7 until a row is clicked or activated. A subscription to froba keeps the promoted-price map
 * current for the price column's notes, and the destructor drops it.
 */
#include "RobaTab.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <QHeaderView>
#include <QRadioButton>
#include <QKeyEvent>
#include <map>

#include "AppCore.h"
#include "ArticleListPreview.h"
#include "Commands.h"
#include "Registry.h"
#include "CompareDialog.h"
#include "DM_db_source.h"
#include "pitanjeopsega.h"
#include "u_unos_sifre_robe.h"
#include "DatasetModel.h"
#include "PriceEvents.h"
#include "ShelfLabels.h"
#include "PageParts.h"
#include "Widgets.h"

TRobaTab::TRobaTab(AppCore& core, Dialogs& dialogs, TCompareDialog& compare, QWidget* parent)
    : TTabPage("Roba", parent), core_(core), dialogs_(dialogs), compare_(compare) {
    Tdm_db& dm = core.Data();
    // Made once and shared by askReadRange for both the range read and the compare.
    opseg = new Topseg(this);
    RzMenuButton3 = button(this, "RzMenuButton3", "Citanje iz kase");
    ReadMenu = new QMenu(RzMenuButton3);
    RzMenuButton3->setMenu(ReadMenu);
    BitBtn3 = button(this, "BitBtn3", "F5 - Nova roba");
    BitBtn4 = button(this, "BitBtn4", "F6 - Prepravi");
    BitBtn5 = button(this, "BitBtn5", "F7 - Obrisi");
    BitBtn7 = button(this, "BitBtn7", "Uvoz iz Excela");
    BitBtn6 = button(this, "BitBtn6", "Izvoz u Excel");
    RzMenuButton2 = button(this, "RzMenuButton2", "Upis u kasu");
    WriteMenu = new QMenu(RzMenuButton2);
    RzMenuButton2->setMenu(WriteMenu);
    BitBtn9 = button(this, "BitBtn9", "Stampaj listu");
    RzMenuButton1 = button(this, "RzMenuButton1", "Napredno");
    NapredanMenu = new QMenu(RzMenuButton1);
    NapredanMenu->setObjectName("NapredanMenu");
    RzMenuButton1->setMenu(NapredanMenu);

    auto* heading = new QLabel("Trazenje po ", this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    Edit1 = lineEdit(this, "Edit1");
    Edit2 = lineEdit(this, "Edit2");
    Edit2->setMaxLength(32);
    Edit3 = lineEdit(this, "Edit3");
    Edit3->setMaxLength(14);

    DBGrid4 = new DBGrid(this);
    DBGrid4->setObjectName("DBGrid4");
    QFont narrow("Liberation Sans Narrow");
    narrow.setStretch(QFont::Condensed);
    DBGrid4->setFont(narrow);
    // Nine columns, each given as field, title, width, alignment and an optional tip. StopaIme is
    // named by its text rather than a db::col constant, and the price is shown as money.
    DBGrid4->setDatasetModel(new DatasetModel(dm.froba,
                                              {{db::col::Mark, db::col::Mark, 38, Qt::AlignLeft, MarkTip},
                                               {db::col::ArticleCode, "Fisk Sifra", 59, Qt::AlignHCenter, "Sifra artikla u kasi"},
                                               {db::col::Barcode, "Bar Code", 115, Qt::AlignLeft},
                                               {db::col::ArticleName, "Naziv", 184, Qt::AlignLeft},
                                               {db::col::GroupNumber, "Gr", 25, Qt::AlignHCenter, "Grupa artikla"},
                                               {db::col::Rate, "St", 25, Qt::AlignHCenter, "Poreska stopa (0-3)"},
                                               {"StopaIme", "Ime", 25, Qt::AlignLeft, "Oznaka poreske stope (A, E, J, K)"},
                                               {db::col::Price, "Cijena", 68, Qt::AlignRight, "Cijena na snazi (*: cijena akcije, redovna u opisu)", GridColumn::Shown::Money},
                                               {db::col::Quantity, "Kolicina", 75, Qt::AlignLeft}},
                                              DBGrid4));
    GridMenu = new QMenu(DBGrid4);
    GridMenu->setObjectName("GridMenu");
    contextMenu(DBGrid4, GridMenu);

    auto* buttons = new QGridLayout;
    QWidget* row[] = {RzMenuButton3, BitBtn3, BitBtn4, BitBtn5, BitBtn7, BitBtn6, RzMenuButton2, BitBtn9, RzMenuButton1};
    // Five buttons to a row: i = 0..4 fill row 0 and i = 5..8 fill row 1. For example, i = 7 lands
    // at row 1, column 2.
    for (int i = 0; i < 9; ++i) buttons->addWidget(row[i], i / 5, i % 5);
    auto* search = new QHBoxLayout;
    search->addWidget(heading);
    search->addWidget(new QLabel("Sifra", this));
    search->addWidget(Edit1);
    search->addWidget(new QLabel("Naziv", this));
    search->addWidget(Edit2);
    search->addWidget(new QLabel("Barcode", this));
    search->addWidget(Edit3);
    NotFound = new QLabel("nije pronadjeno", this);
    NotFound->setObjectName("NotFound");
    NotFound->setStyleSheet("color: #b00000");
    // Its place is kept while hidden, so the boxes do not move as the user types.
    QSizePolicy keep = NotFound->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    NotFound->setSizePolicy(keep);
    NotFound->hide();
    search->addWidget(NotFound);
    auto* l = new QVBoxLayout(this);
    l->addLayout(buttons);
    l->addLayout(search);
    l->addWidget(DBGrid4, 1);

    // on and item connect a button or a new menu action straight to a member handler.
    auto on = [this](QPushButton* b, void (TRobaTab::*handler)()) { connect(b, &QPushButton::clicked, this, handler); };
    auto item = [this](QMenu* m, const char* caption, void (TRobaTab::*handler)()) {
        connect(m->addAction(caption), &QAction::triggered, this, handler);
    };
    item(ReadMenu, "Ocitaj samo trenutnu robu", &TRobaTab::MenuItem1Click);
    item(ReadMenu, "Ocitaj grupu sifri iz kase", &TRobaTab::MenuItem2Click);
    item(ReadMenu, "Uporedi sa kasom", &TRobaTab::UporediSaKasomClick);
    item(WriteMenu, "Upisi samo trenutnu robu", &TRobaTab::Upisisamotrenutnurobu1Click);
    item(WriteMenu, "Upisi samo promjenjene robe", &TRobaTab::Upisisamopromjenjenerobe1Click);
    item(WriteMenu, "Upisi sve", &TRobaTab::Upisisve1Click);
    // (The window puts "Upisi izmjene u sve kase" before "Pregled slanja": it goes through every
    // register's settings, which the connect controls show.)
    PregledSlanja = WriteMenu->addAction("Pregled slanja");
    // Unlike the other actions it is kept in PregledSlanja, which gives the window the point to
    // insert its own action before.
    connect(PregledSlanja, &QAction::triggered, this, &TRobaTab::PregledSlanjaClick);
    item(WriteMenu, "Provjera prije slanja", &TRobaTab::ProvjeraPrijeSlanjaClick);
    WriteMenu->addSeparator();
    item(WriteMenu, "Obrisi vise roba u kasi ", &TRobaTab::Obrisiviserobaukasi1Click);
    item(NapredanMenu, "Ocisti sadrzaj u kasi", &TRobaTab::Ocistisadrzajukasi1Click);
    item(NapredanMenu, "Isprazni ovu tabelu", &TRobaTab::Isprazniovutabelu1Click);
    NapredanMenu->addSeparator();
    item(NapredanMenu, "Prihvati sve izmjene bez slanja na kasu", &TRobaTab::Prihvatisveizmjenebezslanjanakasu1Click);
    NapredanMenu->addSeparator();
    item(NapredanMenu, "Prebaci sve robe u stopu X", &TRobaTab::Prebacisverobeustopu11Click);
    NapredanMenu->addSeparator();
    item(NapredanMenu, "Analiza duplih barkodova", &TRobaTab::Analizaduplihbarkodova1Click);
    on(BitBtn3, &TRobaTab::BitBtn3Click);
    on(BitBtn4, &TRobaTab::BitBtn4Click);
    on(BitBtn5, &TRobaTab::BitBtn5Click);
    on(BitBtn6, &TRobaTab::BitBtn6Click);
    on(BitBtn7, &TRobaTab::BitBtn7Click);
    on(BitBtn9, &TRobaTab::BitBtn9Click);
    // The search boxes search as the user types (Enter searches again and goes on to the article
    // found); a click on a column's title orders the list by it.
    connect(Edit1, &QLineEdit::textEdited, this, &TRobaTab::Edit1KeyPress);
    connect(Edit2, &QLineEdit::textEdited, this, &TRobaTab::Edit2KeyPress);
    connect(Edit3, &QLineEdit::textEdited, this, &TRobaTab::Edit3KeyPress);
    // The filter catches Enter in these boxes; see eventFilter.
    for (QLineEdit* box : {Edit1, Edit2, Edit3}) box->installEventFilter(this);
    connect(DBGrid4->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Only columns 1 to 3 (code, bar code, name) sort, each by the named index. A click on any
        // other title does nothing.
        static const std::map<int, const char*> indexOf = {{1, "frobasifra"}, {2, "BAR_CODE"}, {3, "NAZIV_ROBE"}};
        if (auto it = indexOf.find(column); it != indexOf.end()) core_.Articles().SortArticlesBy(it->second);
    });
    // Enter or a double click on a row edits it, as F6 does; choosing a row chooses an article
    // again.
    connect(DBGrid4, &QAbstractItemView::activated, this, [this] {
        // The miss is cleared first so that BitBtn4Click passes articleChosen for the row just
        // activated.
        chooseArticleAgain();
        BitBtn4Click();
    });
    connect(DBGrid4, &QAbstractItemView::clicked, this, &TRobaTab::chooseArticleAgain);
    Enter = [this] { core_.OpenTable(core_.Data().froba); };
    // The price in force of an article under a promotion is marked, its regular price in its tip.
    listSubscription_ = dm.froba.subscribe([this](db::Dataset::Event e) {
        // The map is read again only on DataChanged while connected; otherwise the previous map
        // stays.
        if (e == db::Dataset::Event::DataChanged && core_.Data().Connected()) promoted_ = core_.Prices().Promoted();
    });
    DBGrid4->datasetModel()->note = [this](int row, const GridColumn& column) {
        // Only the price column gets a note, and only while some article is promoted.
        if (column.field != db::col::Price || promoted_.empty()) return QString();
        const db::Table& list = core_.Data().froba;
        // Looks up the row's article code among the promoted ones. On a hit, the regular price is
        // shown with two decimals, e.g. 12.5 becomes "12.50".
        const auto it = promoted_.find(static_cast<int32_t>(list.valueAt(row, list.columnIndex(db::col::ArticleCode)).asInt()));
        if (it == promoted_.end()) return QString();
        return "Cijena akcije; redovna cijena " + QString::number(it->second, 'f', 2) + " vazi od kraja akcije";
    };
    // The window's F5, F6 and F7 run the same handlers as the buttons.
    NewRow = [this] { BitBtn3Click(); };
    EditRow = [this] { BitBtn4Click(); };
    DeleteRow = [this] { BitBtn5Click(); };
}

// Unsubscribed here so the dataset does not call back into a destroyed page.
TRobaTab::~TRobaTab() { core_.Data().froba.unsubscribe(listSubscription_); }

bool TRobaTab::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Enter runs the box's search again even when the text has not changed since the last
        // search. If that search found an article, focus moves to the grid.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (o == Edit1) Edit1KeyPress();
            if (o == Edit2) Edit2KeyPress();
            if (o == Edit3) Edit3KeyPress();
            // On to the article found, where Enter edits it and F7 marks it.
            if (!noArticleChosen_) DBGrid4->setFocus(Qt::OtherFocusReason);
            return true;  // swallowed
        }
    }
    // Every other event goes on to the base class.
    return TTabPage::eventFilter(o, e);
}

TrepLA& TRobaTab::repLA() { return core_.Workbook().ArticleList(); }



bool TRobaTab::runArticleDialog() {
    // Made on first use and kept, so later runs reuse the same dialog.
    if (!azuroba_) azuroba_ = std::make_unique<TAzuroba>(core_.Data(), dialogs_, this);
    bool first = true;
    // Loops until the dialog is accepted with an acceptable unit and the rules pass. A cancel in
    // any round cancels the article in the core and returns false.
    for (;;) {
        // Reopened, the dialog keeps what was typed.
        if (first) {
            azuroba_->FormShow(core_.codePage, core_.Row().limits.articleName);
            // The unit shown comes from ShelfLabels, looked up by the current froba row's article
            // code.
            const auto [net, unit] =
                ShelfLabels(core_).UnitOf(static_cast<int>(core_.Data().froba.fieldByName(db::col::ArticleCode).asInt()));
            azuroba_->ShowUnit(net, unit);
        }
        first = false;
        if (azuroba_->exec() != QDialog::Accepted) {
            core_.Articles().CancelArticle();
            return false;
        }
        // Any non-empty text from UnitProblem is shown as an error, and the dialog reopens with
        // what was typed.
        if (const std::string problem = ShelfLabels::UnitProblem(azuroba_->NetTyped(), azuroba_->UnitTyped());
            !problem.empty()) {
            dialogs_.ShowError(problem);
            continue;
        }
        // Failing rules also reopen the dialog; nothing is said about it here.
        if (core_.Articles().ArticleRulesPass()) return true;
    }
}

void TRobaTab::postArticle(const std::string& mark) {
    const ErrorCapture errors(core_);
    core_.Articles().PostArticle(mark, azuroba_->PriceTyped());
    // If posting reported any error through the core, the net quantity and unit are not saved.
    if (errors.any()) return;
    // The net quantity and unit belong to the article as stored (a new one's code is taken then).
    ShelfLabels(core_).SetUnit(static_cast<int>(core_.Data().froba.fieldByName(db::col::ArticleCode).asInt()),
                               azuroba_->NetTyped(), azuroba_->UnitTyped());
}

void TRobaTab::BitBtn3Click() {
    core_.guarded([&] {
        if (!azuroba_) azuroba_ = std::make_unique<TAzuroba>(core_.Data(), dialogs_, this);
        core_.Articles().BeginNewArticle();
        // A new article is posted with the mark "NOV"; BitBtn4Click posts with "PRO".
        if (runArticleDialog()) postArticle("NOV");
    });
}

void TRobaTab::BitBtn4Click() {
    // After a missed search nothing is edited, and articleChosen logs why.
    if (!articleChosen()) return;
    core_.guarded([&] {
        // The dialog opens only when the core has begun the edit.
        if (core_.Articles().BeginArticleEdit() && runArticleDialog()) postArticle("PRO");
    });
}

void TRobaTab::BitBtn5Click() {
    // Each press toggles the current article's deletion mark, so a second F7 undoes the first.
    if (articleChosen()) core_.Articles().ToggleArticleDeleted();
}
// The code search does not set lastSearch_, so F3 repeats only name or bar-code searches.
void TRobaTab::Edit1KeyPress() { showSearch(Edit1, core_.Articles().FindArticleByCode(Edit1->text().toStdString())); }
void TRobaTab::Edit2KeyPress() {
    lastSearch_ = Edit2;
    showSearch(Edit2, core_.Articles().FindArticleByName(Edit2->text()));
}
void TRobaTab::Edit3KeyPress() {
    lastSearch_ = Edit3;
    // Bar codes are searched as the Latin-1 bytes of the box's text.
    showSearch(Edit3, core_.Articles().FindArticleByBarcode(latin1Bytes(Edit3->text())));
}

void TRobaTab::FindNextArticle() {
    // The name or bar code searched last; several articles may match one.
    if (lastSearch_ == Edit3)
        showSearch(Edit3, core_.Articles().FindArticleByBarcode(latin1Bytes(Edit3->text()), true));
    else
        showSearch(Edit2, core_.Articles().FindArticleByName(Edit2->text(), true));
}

void TRobaTab::showSearch(QLineEdit* box, bool found) {
    // A miss chooses no article, so that F6 and F7 cannot change one that merely was current.
    const bool missed = !found && !box->text().trimmed().isEmpty();
    noArticleChosen_ = missed;
    NotFound->setVisible(missed);
    if (missed) DBGrid4->clearSelection();
}

void TRobaTab::chooseArticleAgain() {
    noArticleChosen_ = false;
    NotFound->hide();
}

bool TRobaTab::articleChosen() {
    if (!noArticleChosen_) return true;
    // Said only in the log, with no dialog.
    core_.Log("Nije izabran artikal");
    return false;
}
void TRobaTab::Isprazniovutabelu1Click() { core_.Articles().EmptyArticles(); }
void TRobaTab::Prihvatisveizmjenebezslanjanakasu1Click() { core_.Articles().AcceptAllChanges(); }
void TRobaTab::Ocistisadrzajukasi1Click() { core_.Devices().ClearRegister(); }
void TRobaTab::Analizaduplihbarkodova1Click() { core_.Articles().ListDuplicateBarcodes(); }
void TRobaTab::Prebacisverobeustopu11Click() {
    AppCore& c = core_;
    // With an empty list, nothing is asked.
    if (core_.Data().froba.isEmpty()) return;
    const auto text = dialogs_.InputQuery("Nova stopa", "Unesite stopu 0-3", "");
    if (!text) return;
    // Text that RateFrom rejects changes nothing; a valid rate is set on every article.
    if (const auto rate = c.Articles().RateFrom(*text)) c.Articles().SetRateOfAllArticles(*rate);
}

// The article the grid has selected (none: the list is empty).
std::optional<int64_t> TRobaTab::selectedArticle() const {
    // An inactive or empty dataset gives no article. Otherwise the code comes from the dataset's
    // current row.
    if (!core_.Data().froba.active() || core_.Data().froba.isEmpty()) return std::nullopt;
    return core_.Data().froba.fieldByName(db::col::ArticleCode).asInt();
}

void TRobaTab::Upisisamotrenutnurobu1Click() {
    // With no article, nothing is sent and nothing is said.
    if (const auto code = selectedArticle()) RunOnLineOpen(core_, "write-current", {{"code", std::to_string(*code)}});
}
void TRobaTab::Upisisamopromjenjenerobe1Click() { RunOnLineOpen(core_, "write-changed"); }
void TRobaTab::Upisisve1Click() { RunOnLineOpen(core_, "write-all"); }
void TRobaTab::Obrisiviserobaukasi1Click() {
    AppCore& c = core_;
    std::string bounds[2];
    const char* prompts[2] = {"Unesi od koje sifre robe", "Unesi do koje sifre robe"};
    const char* initial[2] = {"1", "12000"};
    // Asks for the "from" bound, then the "to" bound. A cancel, or a bound that DeleteBoundFrom
    // rejects, ends without sending anything.
    for (int i = 0; i < 2; ++i) {
        const auto text = dialogs_.InputQuery("BRISANJE ARTIKLA", prompts[i], initial[i]);
        if (!text) return;
        const auto bound = c.Devices().DeleteBoundFrom(*text);
        if (!bound) return;
        bounds[i] = std::to_string(*bound);
    }
    // Both bounds go to the command as decimal strings.
    RunOnLineOpen(core_, "delete-range", {{"from", bounds[0]}, {"to", bounds[1]}});
}

void TRobaTab::MenuItem1Click() {
    // With no article, the handler falls to RequireConnected and its "not connected" message
    // instead.
    if (const auto code = selectedArticle()) RunOnLineOpen(core_, "read-current", {{"code", std::to_string(*code)}});
    else core_.RequireConnected("Kasa nije spojena...");
}

std::optional<DeviceCommands::CodeRange> TRobaTab::askReadRange() {
    AppCore& c = core_;
    // When not connected, no dialog is shown.
    if (!c.RequireConnected("Kasa nije spojena...")) return std::nullopt;
    // Tests set AskRange to fill and accept the dialog themselves; otherwise the dialog runs
    // modally.
    if (!(AskRange ? AskRange(*opseg) : opseg->exec() == QDialog::Accepted)) return std::nullopt;
    // RadioButton2's state and both boxes' Latin-1 text go to ReadRangeFrom, which turns them into
    // a code range or none.
    return c.Devices().ReadRangeFrom(RangeAnswer{opseg->RadioButton2->isChecked(), latin1Bytes(opseg->Edit1->text()),
                                                 latin1Bytes(opseg->Edit2->text())});
}

void TRobaTab::MenuItem2Click() {
    if (const auto range = askReadRange())
        RunOnLineOpen(core_, "read-range", {{"from", std::to_string(range->from)}, {"to", std::to_string(range->to)}});
}

void TRobaTab::UporediSaKasomClick() {
    // Uses the same range dialog as the read, but hands the range to the compare dialog instead of
    // running a command.
    if (const auto range = askReadRange()) compare_.CompareArticles(range->from, range->to);
}

void TRobaTab::PregledSlanjaClick() {
    AppCore& c = core_;
    std::vector<int> numbers;
    // Every register's number is collected, so the plan covers all of them.
    for (const RegisterInfo& r : c.RegisterList().List()) numbers.push_back(r.number);
    // The write-changed plan for those registers is written to the log line by line.
    PlanCommand(c, *FindCommand("write-changed"), {}, numbers, [this](const std::string& line) { core_.Log(line); }, true);
}

void TRobaTab::ProvjeraPrijeSlanjaClick() { core_.Checks().ReportChecks(); }

// Neither moves through the grid's rows (the import reloads it once at its end), so the grid
// stays in view.
void TRobaTab::BitBtn6Click() {
    // A cancelled file dialog runs nothing; the same holds for the import below.
    if (const auto file = dialogs_.SaveFileName("Excel files (*.xlsx)")) RunOnLineOpen(core_, "export", {{"file", *file}});
}

void TRobaTab::BitBtn7Click() {
    if (const auto file = dialogs_.OpenFileName("Excel files (*.xlsx *.xls)")) RunOnLineOpen(core_, "import", {{"file", *file}});
}

void TRobaTab::BitBtn9Click() {
    // Run inside guarded, like the article dialog commands.
    core_.guarded([&] { PreviewArticleList(repLA(), window(), dialogs_); });
}

#include "Tabs.h"

#include "FormKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QTableWidget>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "DBEdit.h"
#include "Widgets.h"
#include "DM_db_source.h"
#include "DatasetModel.h"
#include "azuriranje.h"

namespace {
// The mark column's title, explained.
const QString MarkTip = "Oznaka: NOV nova, PRO promijenjena, OBR za brisanje, OCI ocitana iz kase ili potvrdjena u kasi";
}  // namespace

namespace {

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> widgets) {
    auto* l = new QHBoxLayout;
    for (QWidget* w : widgets) l->addWidget(w);
    l->addStretch();
    return l;
}

// A grid's menu opens where it was asked for.
void contextMenu(DBGrid* grid, QMenu* menu) {
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(grid, &QWidget::customContextMenuRequested, grid,
                     [grid, menu](const QPoint& p) { menu->exec(grid->viewport()->mapToGlobal(p)); });
}

// "Sacuvaj" and "Odustani" of a bound form only while its row is being edited.
void enableWhileEditing(db::Table& t, QPushButton* save, QPushButton* cancel) {
    auto state = [&t, save, cancel] {
        bool editing = t.state() == db::DatasetState::Edit || t.state() == db::DatasetState::Insert;
        save->setEnabled(editing);
        cancel->setEnabled(editing);
    };
    const int id = t.subscribe([state](db::Dataset::Event e) {
        if (e == db::Dataset::Event::StateChanged) state();
    });
    // The table outlives the page: it stops telling the buttons once they are gone.
    QObject::connect(save, &QObject::destroyed, [&t, id] { t.unsubscribe(id); });
    state();
}

}  // namespace

TTabPage::TTabPage(const char* name, QWidget* parent) : QWidget(parent) { setObjectName(name); }

TRobaTab::TRobaTab(Tdm_db& dm, QWidget* parent) : TTabPage("Roba", parent) {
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
    DBGrid4->setDatasetModel(new DatasetModel(dm.froba,
                                              {{db::col::Mark, db::col::Mark, 38, Qt::AlignLeft, MarkTip},
                                               {db::col::ArticleCode, "Fisk Sifra", 59, Qt::AlignHCenter, "Sifra artikla u kasi"},
                                               {db::col::Barcode, "Bar Code", 115, Qt::AlignLeft},
                                               {db::col::ArticleName, "Naziv", 184, Qt::AlignLeft},
                                               {db::col::GroupNumber, "Gr", 25, Qt::AlignHCenter, "Grupa artikla"},
                                               {db::col::Rate, "St", 25, Qt::AlignHCenter, "Poreska stopa (0-3)"},
                                               {"StopaIme", "Ime", 25, Qt::AlignLeft, "Oznaka poreske stope (A, E, J, K)"},
                                               {db::col::Price, "Cijena", 68, Qt::AlignRight, {}, GridColumn::Shown::Money},
                                               {db::col::Quantity, "Kolicina", 75, Qt::AlignLeft}},
                                              DBGrid4));
    GridMenu = new QMenu(DBGrid4);
    GridMenu->setObjectName("GridMenu");
    contextMenu(DBGrid4, GridMenu);

    auto* buttons = new QGridLayout;
    QWidget* row[] = {RzMenuButton3, BitBtn3, BitBtn4, BitBtn5, BitBtn7, BitBtn6, RzMenuButton2, BitBtn9, RzMenuButton1};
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
}

TTaxTab::TTaxTab(Tdm_db& dm, std::function<CodePage()> codePage, QWidget* parent)
    : TTabPage("Poreske stope", parent) {
    BitBtn13 = button(this, "BitBtn13", "Ocitaj kasu");
    BitBtn14 = button(this, "BitBtn14", "Upisi u kasu");
    Uporedi = button(this, "Uporedi", "Uporedi sa kasom");
    BitBtn15 = button(this, "BitBtn15", "Sacuvaj");
    BitBtn16 = button(this, "BitBtn16", "Odustani");
    DBEdit* rates[4];
    const char* columns[] = {"A", "E", "J", "K"};
    auto* form = new QFormLayout;
    for (int i = 0; i < 4; ++i) {
        rates[i] = new DBEdit(dm.porstope, columns[i], codePage, this);
        rates[i]->setObjectName(QString("DBEdit%1").arg(7 + i));
        form->addRow(QString("Stopa ") + columns[i], rates[i]);
    }
    DBEdit7 = rates[0], DBEdit8 = rates[1], DBEdit9 = rates[2], DBEdit10 = rates[3];
    auto* l = new QVBoxLayout(this);
    l->addLayout(buttonRow({BitBtn13, BitBtn14, Uporedi}));
    l->addLayout(form);
    l->addLayout(buttonRow({BitBtn15, BitBtn16}));
    l->addWidget(new QLabel("Napomena: 99.99 oznacava da stopa nije dozvoljena", this));
    l->addStretch();
    enableWhileEditing(dm.porstope, BitBtn15, BitBtn16);  // DataSource3StateChange
    pageKeys(this, {rates[0], rates[1], rates[2], rates[3]}, BitBtn15, BitBtn16);
}

TOperatorsTab::TOperatorsTab(Tdm_db& dm, Dialogs& dialogs, std::function<CodePage()> codePage, QWidget* parent)
    : TTabPage("Operateri", parent) {
    BitBtn26 = button(this, "BitBtn26", "Ocitaj kasu");
    BitBtn25 = button(this, "BitBtn25", "Upisi u kasu");
    Uporedi = button(this, "Uporedi", "Uporedi sa kasom");
    BitBtn22 = button(this, "BitBtn22", "Dodaj");
    BitBtn23 = button(this, "BitBtn23", "Prepravi");
    BitBtn24 = button(this, "BitBtn24", "Obrisi");
    BitBtn29 = button(this, "BitBtn29", "Isprazni tabelu");
    DBGrid2 = new DBGrid(this);
    DBGrid2->setObjectName("DBGrid2");
    DBGrid2->setDatasetModel(new DatasetModel(dm.f_operateri,
                                              {{db::col::Mark, db::col::Mark, 38, Qt::AlignLeft, MarkTip},
                                               {db::col::OperatorNumber, "SIFRA", 58, Qt::AlignLeft},
                                               {db::col::OperatorName, "NAZIV", 173, Qt::AlignLeft},
                                               {db::col::OperatorPassword, "LOZINKA", 76, Qt::AlignLeft,
                                                "Lozinka operatera (skrivena)", GridColumn::Shown::Hidden}},
                                              DBGrid2));
    OperatorMenu = new QMenu(DBGrid2);
    contextMenu(DBGrid2, OperatorMenu);
    auto* l = new QVBoxLayout(this);
    l->addLayout(buttonRow({BitBtn26, BitBtn25, Uporedi, BitBtn22, BitBtn23, BitBtn24, BitBtn29}));
    l->addWidget(DBGrid2, 1);
    AzuOperater = new TAzuOperater(dm.f_operateri, dialogs, codePage, this);
}

TGroupsTab::TGroupsTab(Tdm_db& dm, Dialogs& dialogs, std::function<CodePage()> codePage, QWidget* parent)
    : TTabPage("Grupe", parent) {
    BitBtn17 = button(this, "BitBtn17", "Ocitaj kasu");
    BitBtn18 = button(this, "BitBtn18", "Upisi u kasu");
    Uporedi = button(this, "Uporedi", "Uporedi sa kasom");
    BitBtn19 = button(this, "BitBtn19", "Dodaj");
    BitBtn20 = button(this, "BitBtn20", "Prepravi");
    BitBtn21 = button(this, "BitBtn21", "Obrisi");
    BitBtn30 = button(this, "BitBtn30", "Isprazni tabelu");
    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->setDatasetModel(new DatasetModel(dm.f_grupe_roba,
                                              {{db::col::Mark, db::col::Mark, 39, Qt::AlignLeft, MarkTip},
                                               {db::col::GroupNumber, "Sifra", 41, Qt::AlignHCenter},
                                               {db::col::GroupName, "Naziv", 216, Qt::AlignLeft},
                                               {db::col::GroupRate, "Stopa", 62, Qt::AlignLeft}},
                                              DBGrid1));
    auto* l = new QVBoxLayout(this);
    l->addLayout(buttonRow({BitBtn17, BitBtn18, Uporedi, BitBtn19, BitBtn20, BitBtn21, BitBtn30}));
    l->addWidget(DBGrid1, 1);
    AzuGrupa = new TAzuGrupa(dm.f_grupe_roba, dialogs, codePage, this);
}

THeaderTab::THeaderTab(Tdm_db& dm, std::function<CodePage()> codePage, QWidget* parent) : TTabPage("Naziv", parent) {
    BitBtn2 = button(this, "BitBtn2", "Ocitaj kasu");
    BitBtn8 = button(this, "BitBtn8", "Upisi u kasu");
    Uporedi = button(this, "Uporedi", "Uporedi sa kasom");
    BitBtn11 = button(this, "BitBtn11", "Sacuvaj");
    BitBtn12 = button(this, "BitBtn12", "Odustani");
    struct Box {
        const char* name;
        const char* label;
        const char* column;
    } boxes[6] = {{"DBEdit1", "Naziv firme", "F_NAZIV_FIRME"}, {"DBEdit2", "Naziv objekta", "F_NAZIV_OBJEKTA"},
                  {"DBEdit3", "Adresa", "F_ADRESA_FIRME"},     {"DBEdit4", "Redni broj zapisa", "F_RBR"},
                  {"DBEdit5", "Stat broj", "F_STAT_BROJ"},     {"DBEdit6", "Telefon", "F_TEL_BROJ"}};
    auto* form = new QFormLayout;
    for (int i = 0; i < 6; ++i) {
        HeaderEdit[i] = new DBEdit(dm.f_objekat, boxes[i].column, codePage, this);
        HeaderEdit[i]->setObjectName(boxes[i].name);
        form->addRow(boxes[i].label, HeaderEdit[i]);
    }
    // The record's number is the table's key, not a part of the address: shown, not typed.
    HeaderEdit[3]->setReadOnly(true);
    HeaderEdit[3]->setToolTip("Broj zapisa zaglavlja u bazi; kucni broj se upisuje u adresu");
    auto* l = new QVBoxLayout(this);
    l->addLayout(buttonRow({BitBtn2, BitBtn8, Uporedi}));
    l->addLayout(form);
    l->addLayout(buttonRow({BitBtn11, BitBtn12}));
    l->addStretch();
    enableWhileEditing(dm.f_objekat, BitBtn11, BitBtn12);  // DataSource2StateChange
    // (The record's number is shown only: Tab and Enter pass it over.)
    pageKeys(this, {HeaderEdit[0], HeaderEdit[1], HeaderEdit[2], HeaderEdit[4], HeaderEdit[5]}, BitBtn11, BitBtn12);
}

TSettingsTab::TSettingsTab(QWidget* parent) : TTabPage("Podesavanja", parent) {
    ComboBox3 = new QComboBox(this);
    ComboBox3->setObjectName("ComboBox3");
    ComboBox3->addItems({"Latinica", "Cirilica"});
    ComboBox3->setCurrentIndex(0);
    Button1 = button(this, "Button1", "Postavi");
    BitBtn27 = button(this, "BitBtn27", "Ocitaj kasu");
    BitBtn28 = button(this, "BitBtn28", "Upisi u kasu");
    Edit5 = lineEdit(this, "Edit5");
    Edit6 = lineEdit(this, "Edit6");
    Edit5->setMaxLength(18);
    Edit6->setMaxLength(18);
    CheckBox1 = new QCheckBox("Stampa se", this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox2 = new QCheckBox("Stampa se", this);
    CheckBox2->setObjectName("CheckBox2");
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Font kodna strana", this), 0, 0);
    grid->addWidget(ComboBox3, 0, 1);
    grid->addWidget(Button1, 0, 2);
    grid->addWidget(new QLabel("Reklamne poruke", this), 1, 0);
    grid->addWidget(BitBtn27, 1, 1);
    grid->addWidget(BitBtn28, 1, 2);
    grid->addWidget(new QLabel("RED1", this), 2, 0);
    grid->addWidget(Edit5, 2, 1);
    grid->addWidget(CheckBox1, 2, 2);
    grid->addWidget(new QLabel("RED2", this), 3, 0);
    grid->addWidget(Edit6, 3, 1);
    grid->addWidget(CheckBox2, 3, 2);
    DodajKasu = button(this, "DodajKasu", "Dodaj kasu");
    PreimenujKasu = button(this, "PreimenujKasu", "Preimenuj kasu");
    UkloniKasu = button(this, "UkloniKasu", "Ukloni kasu");
    grid->addWidget(new QLabel("Kase prodavnice", this), 4, 0);
    grid->addLayout(buttonRow({DodajKasu, PreimenujKasu, UkloniKasu}), 4, 1, 1, 2);
    auto* l = new QVBoxLayout(this);
    l->addLayout(grid);
    l->addStretch();
}

TJournalTab::TJournalTab(QWidget* parent) : TTabPage("Dnevnik", parent) {
    Kasa = new QComboBox(this);
    Kasa->setObjectName("Kasa");
    Sifra = lineEdit(this, "Sifra");
    Sifra->setPlaceholderText("sifra artikla");
    Od = lineEdit(this, "Od");
    Od->setPlaceholderText("GGGG-MM-DD");
    Ishod = new QComboBox(this);
    Ishod->setObjectName("Ishod");
    Prikazi = button(this, "Prikazi", "Prikazi");
    Izvoz = button(this, "Izvoz", "Izvoz u Excel");
    Tabela = resultTable(this, "Tabela", {"Vrijeme", "Kasa", "Komanda", "Vrsta", "Sifra", "Ishod", "Vrijednosti"});
    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel("Kasa", this));
    filters->addWidget(Kasa);
    filters->addWidget(new QLabel("Sifra", this));
    filters->addWidget(Sifra);
    filters->addWidget(new QLabel("Od", this));
    filters->addWidget(Od);
    filters->addWidget(new QLabel("Ishod", this));
    filters->addWidget(Ishod);
    filters->addWidget(Prikazi);
    filters->addStretch();
    filters->addWidget(Izvoz);
    auto* l = new QVBoxLayout(this);
    l->addLayout(filters);
    l->addWidget(Tabela, 1);
}

TCommandsTab::TCommandsTab(QWidget* parent) : TTabPage("Komande", parent) {
    PronadjiKasu = button(this, "PronadjiKasu", "Pronadji kasu");
    auto* l = new QVBoxLayout(this);
    l->addLayout(buttonRow({PronadjiKasu}));
    l->addWidget(new QLabel("Trazi kasu na svim portovima, brzinama 57600 i 9600, za svaki tip uredjaja.", this));
    l->addStretch();
}

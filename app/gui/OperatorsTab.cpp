/*
 * Builds "Operateri": a row of register and row buttons above a grid bound to f_operateri, with a
 * TAzuOperater row dialog and a context menu on the grid. Buttons, the grid's activation and the
 * page hooks lead into one-line handlers passing RowTable::Operators to core_.Rows() or a command
 * name to RunOnLineOpen. The menu's one action sets a Markon operator's password on the register.
 * It reads the grid table's current row, asks twice for text and sends a set-password command.
 * core_ and dialogs_ are references, so both must outlive the page.
 */
#include "OperatorsTab.h"

#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppCore.h"
#include "Commands.h"
#include "CompareDialog.h"
#include "DM_db_source.h"
#include "DatasetModel.h"
#include "PageParts.h"
#include "Widgets.h"
#include "azuriranje.h"

TOperatorsTab::TOperatorsTab(AppCore& core, Dialogs& dialogs, TCompareDialog& compare, QWidget* parent)
    : TTabPage("Operateri", parent), core_(core), dialogs_(dialogs) {
    BitBtn26 = button(this, "BitBtn26", "Ocitaj kasu");
    BitBtn25 = button(this, "BitBtn25", "Upisi u kasu");
    Uporedi = button(this, "Uporedi", "Uporedi sa kasom");
    BitBtn22 = button(this, "BitBtn22", "Dodaj");
    BitBtn23 = button(this, "BitBtn23", "Prepravi");
    BitBtn24 = button(this, "BitBtn24", "Obrisi");
    BitBtn29 = button(this, "BitBtn29", "Isprazni tabelu");
    Tdm_db& dm = core.Data();
    DBGrid2 = new DBGrid(this);
    DBGrid2->setObjectName("DBGrid2");
    // The password column is declared with its header, width and tooltip, but marked
    // GridColumn::Shown::Hidden.
    DBGrid2->setDatasetModel(new DatasetModel(dm.f_operateri,
                                              {{db::col::Mark, db::col::Mark, 38, Qt::AlignLeft, MarkTip},
                                               {db::col::OperatorNumber, "SIFRA", 58, Qt::AlignLeft},
                                               {db::col::OperatorName, "NAZIV", 173, Qt::AlignLeft},
                                               {db::col::OperatorPassword, "LOZINKA", 76, Qt::AlignLeft,
                                                "Lozinka operatera (skrivena)", GridColumn::Shown::Hidden}},
                                              DBGrid2));
    // The grid is the menu's parent; contextMenu opens it where the right click happened.
    OperatorMenu = new QMenu(DBGrid2);
    contextMenu(DBGrid2, OperatorMenu);
    auto* l = new QVBoxLayout(this);
    l->addLayout(buttonRow({BitBtn26, BitBtn25, Uporedi, BitBtn22, BitBtn23, BitBtn24, BitBtn29}));
    l->addWidget(DBGrid2, 1);
    AzuOperater = new TAzuOperater(dm.f_operateri, dialogs, [&core] { return core.codePage; }, this);

    connect(BitBtn26, &QPushButton::clicked, this, &TOperatorsTab::BitBtn26Click);
    connect(BitBtn25, &QPushButton::clicked, this, &TOperatorsTab::BitBtn25Click);
    connect(BitBtn22, &QPushButton::clicked, this, &TOperatorsTab::BitBtn22Click);
    connect(BitBtn23, &QPushButton::clicked, this, &TOperatorsTab::BitBtn23Click);
    connect(BitBtn24, &QPushButton::clicked, this, &TOperatorsTab::BitBtn24Click);
    connect(BitBtn29, &QPushButton::clicked, this, &TOperatorsTab::BitBtn29Click);
    // addAction returns the new action, whose triggered signal is wired here.
    connect(OperatorMenu->addAction("Markon : Postavi lozinku operatera"), &QAction::triggered, this,
            &TOperatorsTab::MarkonPostavilozinkuoperatera1Click);
    // The shared compare dialog is captured by reference and must outlive this page.
    connect(Uporedi, &QPushButton::clicked, this, [&compare] { compare.UporediZapiseClick(Comparisons::Kind::Operators); });
    // Enter or a double click on a row edits it, as F6 does.
    connect(DBGrid2, &QAbstractItemView::activated, this, &TOperatorsTab::BitBtn23Click);
    // The hooks reuse the button handlers, so a key and a click on the matching button do the same
    // thing.
    Enter = [this] { TabSheet3Show(); };
    NewRow = [this] { BitBtn22Click(); };
    EditRow = [this] { BitBtn23Click(); };
    DeleteRow = [this] { BitBtn24Click(); };
}

void TOperatorsTab::TabSheet3Show() { core_.OpenTable(core_.Data().f_operateri); }
// AddRow and EditRow get the dialog as a callback that calls FormShow and yields true only when it
// is accepted.
void TOperatorsTab::BitBtn22Click() { core_.Rows().AddRow(RowTable::Operators, rowDialog(*AzuOperater)); }
void TOperatorsTab::BitBtn23Click() { core_.Rows().EditRow(RowTable::Operators, rowDialog(*AzuOperater)); }
void TOperatorsTab::BitBtn24Click() { core_.Rows().ToggleRowDeleted(RowTable::Operators); }
void TOperatorsTab::BitBtn29Click() { core_.Rows().EmptyRows(RowTable::Operators); }
// Reading and writing differ only in the command name handed to RunOnLineOpen.
void TOperatorsTab::BitBtn26Click() { RunOnLineOpen(core_, "read-operators"); }
void TOperatorsTab::BitBtn25Click() { RunOnLineOpen(core_, "write-operators"); }

// Runs inside core_.guarded. An empty table ends it with nothing asked. Both prompts start from
// the stored password, or the number as text if that is empty: operator 5 with no password offers
// "5". Cancelling either prompt sends nothing. Otherwise the number, old and new text go to
// set-password.
void TOperatorsTab::MarkonPostavilozinkuoperatera1Click() {
    core_.guarded([&] {
        // The operator the grid has chosen; its password (or its number) offered to begin with.
        db::Table& t = core_.Data().f_operateri;
        t.open();
        if (t.isEmpty()) return;
        const auto number = static_cast<int>(t.fieldByName(db::col::OperatorNumber).asInt());
        std::string start = t.fieldByName(db::col::OperatorPassword).asString();
        if (start.empty()) start = std::to_string(number);
        const auto oldText = dialogs_.InputQuery("Sifra", "Potvrdite staru sifru", start);
        if (!oldText) return;
        const auto newText = dialogs_.InputQuery("Sifra", "Unesite novu sifru", start);
        if (!newText) return;
        RunOnLineOpen(core_, "set-password", {{"code", std::to_string(number)}, {"old", *oldText}, {"new", *newText}});
    });
}

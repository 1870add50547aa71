/*
 * Builds the "Grupe" page: a row of register and row buttons above a grid bound to the
 * f_grupe_roba table, plus a TAzuGrupa row dialog over the same table. Every button, the grid's
 * activation and the page hooks lead into one-line handlers. Those handlers pass RowTable::Groups
 * to core_.Rows(), or a command name to RunOnLineOpen. Add and edit hand over rowDialog, which
 * shows the dialog and reports whether it was accepted. core_ is held by reference, so the AppCore
 * must outlive the page.
 */
#include "GroupsTab.h"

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

TGroupsTab::TGroupsTab(AppCore& core, Dialogs& dialogs, TCompareDialog& compare, QWidget* parent)
    : TTabPage("Grupe", parent), core_(core) {
    BitBtn17 = button(this, "BitBtn17", "Ocitaj kasu");
    BitBtn18 = button(this, "BitBtn18", "Upisi u kasu");
    Uporedi = button(this, "Uporedi", "Uporedi sa kasom");
    BitBtn19 = button(this, "BitBtn19", "Dodaj");
    BitBtn20 = button(this, "BitBtn20", "Prepravi");
    BitBtn21 = button(this, "BitBtn21", "Obrisi");
    BitBtn30 = button(this, "BitBtn30", "Isprazni tabelu");
    Tdm_db& dm = core.Data();
    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName("DBGrid1");
    // The columns are the mark (with MarkTip as its tooltip), then number, name and rate, each
    // with a header, a width in pixels and an alignment; the grid is the model's parent.
    DBGrid1->setDatasetModel(new DatasetModel(dm.f_grupe_roba,
                                              {{db::col::Mark, db::col::Mark, 39, Qt::AlignLeft, MarkTip},
                                               {db::col::GroupNumber, "Sifra", 41, Qt::AlignHCenter},
                                               {db::col::GroupName, "Naziv", 216, Qt::AlignLeft},
                                               {db::col::GroupRate, "Stopa", 62, Qt::AlignLeft}},
                                              DBGrid1));
    auto* l = new QVBoxLayout(this);
    l->addLayout(buttonRow({BitBtn17, BitBtn18, Uporedi, BitBtn19, BitBtn20, BitBtn21, BitBtn30}));
    l->addWidget(DBGrid1, 1);
    // The code page is read through the lambda on each call, not copied here, so a later change of
    // core.codePage reaches the dialog; core is captured by reference.
    AzuGrupa = new TAzuGrupa(dm.f_grupe_roba, dialogs, [&core] { return core.codePage; }, this);

    connect(BitBtn17, &QPushButton::clicked, this, &TGroupsTab::BitBtn17Click);
    connect(BitBtn18, &QPushButton::clicked, this, &TGroupsTab::BitBtn18Click);
    connect(BitBtn19, &QPushButton::clicked, this, &TGroupsTab::BitBtn19Click);
    connect(BitBtn20, &QPushButton::clicked, this, &TGroupsTab::BitBtn20Click);
    connect(BitBtn21, &QPushButton::clicked, this, &TGroupsTab::BitBtn21Click);
    connect(BitBtn30, &QPushButton::clicked, this, &TGroupsTab::BitBtn30Click);
    // The shared compare dialog is captured by reference and must outlive this page.
    connect(Uporedi, &QPushButton::clicked, this, [&compare] { compare.UporediZapiseClick(Comparisons::Kind::Groups); });
    // Enter or a double click on a row edits it, as F6 does.
    connect(DBGrid1, &QAbstractItemView::activated, this, &TGroupsTab::BitBtn20Click);
    // The page hooks reuse the button handlers, so a key and a click on the matching button do the
    // same thing.
    Enter = [this] { TabSheet4Show(); };
    NewRow = [this] { BitBtn19Click(); };
    EditRow = [this] { BitBtn20Click(); };
    DeleteRow = [this] { BitBtn21Click(); };
}

void TGroupsTab::TabSheet4Show() { core_.OpenTable(core_.Data().f_grupe_roba); }
// AddRow and EditRow get the dialog as a callback: it calls FormShow, runs the dialog and yields
// true only when it is accepted.
void TGroupsTab::BitBtn19Click() { core_.Rows().AddRow(RowTable::Groups, rowDialog(*AzuGrupa)); }
void TGroupsTab::BitBtn20Click() { core_.Rows().EditRow(RowTable::Groups, rowDialog(*AzuGrupa)); }
void TGroupsTab::BitBtn21Click() { core_.Rows().ToggleRowDeleted(RowTable::Groups); }
void TGroupsTab::BitBtn30Click() { core_.Rows().EmptyRows(RowTable::Groups); }
// Reading and writing differ only in the command name handed to RunOnLineOpen.
void TGroupsTab::BitBtn17Click() { RunOnLineOpen(core_, "read-groups"); }
void TGroupsTab::BitBtn18Click() { RunOnLineOpen(core_, "write-groups"); }

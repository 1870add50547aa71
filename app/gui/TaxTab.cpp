/*
 * Builds the tax-rate page: four edit boxes bound to columns A, E, J and K of the porstope table,
 * with buttons above them that read the rates from the register, write them to it or compare them
 * with it, and Save and Cancel buttons below. Entering the page opens the table through the core.
 * Save and Cancel end the table's edit.
 */
#include "TaxTab.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppCore.h"
#include "Commands.h"
#include "CompareDialog.h"
#include "DBEdit.h"
#include "DM_db_source.h"
#include "FormKeys.h"
#include "PageParts.h"
#include "Widgets.h"

TTaxTab::TTaxTab(AppCore& core, TCompareDialog& compare, QWidget* parent)
    : TTabPage("Poreske stope", parent), core_(core) {
    BitBtn13 = button(this, "BitBtn13", "Ocitaj kasu");
    BitBtn14 = button(this, "BitBtn14", "Upisi u kasu");
    Uporedi = button(this, "Uporedi", "Uporedi sa kasom");
    BitBtn15 = button(this, "BitBtn15", "Sacuvaj");
    BitBtn16 = button(this, "BitBtn16", "Odustani");
    Tdm_db& dm = core.Data();
    // The lambda reads core.codePage each time it is called, so the boxes follow a later change of
    // code page.
    auto codePage = [&core] { return core.codePage; };
    DBEdit* rates[4];
    const char* columns[] = {"A", "E", "J", "K"};
    auto* form = new QFormLayout;
    for (int i = 0; i < 4; ++i) {
        rates[i] = new DBEdit(dm.porstope, columns[i], codePage, this);
        // Index 0 gives "DBEdit7" and index 3 gives "DBEdit10", the same names as the fields set
        // just below.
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

    connect(BitBtn13, &QPushButton::clicked, this, &TTaxTab::BitBtn13Click);
    connect(BitBtn14, &QPushButton::clicked, this, &TTaxTab::BitBtn14Click);
    connect(BitBtn15, &QPushButton::clicked, this, &TTaxTab::BitBtn15Click);
    connect(BitBtn16, &QPushButton::clicked, this, &TTaxTab::BitBtn16Click);
    // The compare dialog is captured by reference, so it has to live as long as this page.
    connect(Uporedi, &QPushButton::clicked, this, [&compare] { compare.UporediZapiseClick(Comparisons::Kind::TaxRates); });
    // Each time the page is entered, the porstope table is opened again.
    Enter = [this] { TabSheet2Show(); };
}

void TTaxTab::TabSheet2Show() { core_.OpenTable(core_.Data().porstope); }
void TTaxTab::BitBtn13Click() { RunOnLineOpen(core_, "read-tax"); }
void TTaxTab::BitBtn14Click() { RunOnLineOpen(core_, "write-tax"); }
void TTaxTab::BitBtn15Click() { core_.SaveEdit(core_.Data().porstope); }
void TTaxTab::BitBtn16Click() { core_.CancelEdit(core_.Data().porstope); }

/*
 * Builds the "Naziv" page: six DBEdit boxes bound to columns of f_objekat, laid out in a form
 * between the register buttons and Sacuvaj and Odustani. Sacuvaj and Odustani are enabled only
 * while the table is in Edit or Insert. pageKeys chains Tab and Enter through the five typed
 * boxes, passing over the record's number. Sacuvaj and the Leave hook both call core_.SaveEdit on
 * the same table.
 */
#include "HeaderTab.h"

#include <QFormLayout>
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

THeaderTab::THeaderTab(AppCore& core, TCompareDialog& compare, QWidget* parent) : TTabPage("Naziv", parent), core_(core) {
    BitBtn2 = button(this, "BitBtn2", "Ocitaj kasu");
    BitBtn8 = button(this, "BitBtn8", "Upisi u kasu");
    Uporedi = button(this, "Uporedi", "Uporedi sa kasom");
    BitBtn11 = button(this, "BitBtn11", "Sacuvaj");
    BitBtn12 = button(this, "BitBtn12", "Odustani");
    // Each box's object name, label and column; HeaderEdit[i] takes entry i, so index 3 is the
    // F_RBR box made read-only below and left out of the key chain.
    struct Box {
        const char* name;
        const char* label;
        const char* column;
    } boxes[6] = {{"DBEdit1", "Naziv firme", "F_NAZIV_FIRME"}, {"DBEdit2", "Naziv objekta", "F_NAZIV_OBJEKTA"},
                  {"DBEdit3", "Adresa", "F_ADRESA_FIRME"},     {"DBEdit4", "Redni broj zapisa", "F_RBR"},
                  {"DBEdit5", "Stat broj", "F_STAT_BROJ"},     {"DBEdit6", "Telefon", "F_TEL_BROJ"}};
    Tdm_db& dm = core.Data();
    auto* form = new QFormLayout;
    for (int i = 0; i < 6; ++i) {
        // Each box reads the current code page through the lambda, so it follows changes made to
        // core.codePage after the page is built.
        HeaderEdit[i] = new DBEdit(dm.f_objekat, boxes[i].column, [&core] { return core.codePage; }, this);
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
    // The state is applied once now and again on each state change, so both buttons start disabled
    // unless the table is already editing or inserting.
    enableWhileEditing(dm.f_objekat, BitBtn11, BitBtn12);  // DataSource2StateChange
    // (The record's number is shown only: Tab and Enter pass it over.)
    pageKeys(this, {HeaderEdit[0], HeaderEdit[1], HeaderEdit[2], HeaderEdit[4], HeaderEdit[5]}, BitBtn11, BitBtn12);

    connect(BitBtn2, &QPushButton::clicked, this, &THeaderTab::BitBtn2Click);
    connect(BitBtn8, &QPushButton::clicked, this, &THeaderTab::BitBtn8Click);
    connect(BitBtn11, &QPushButton::clicked, this, &THeaderTab::BitBtn11Click);
    connect(BitBtn12, &QPushButton::clicked, this, &THeaderTab::BitBtn12Click);
    connect(Uporedi, &QPushButton::clicked, this, [&compare] { compare.UporediZapiseClick(Comparisons::Kind::Header); });
    Enter = [this] { TabSheet5Show(); };
    Leave = [this] { TabSheet5Exit(); };
}

void THeaderTab::TabSheet5Show() { core_.OpenTable(core_.Data().f_objekat); }
// Leaving the page calls the same SaveEdit as Sacuvaj, so an edit begun here is saved rather than
// left open.
void THeaderTab::TabSheet5Exit() { core_.SaveEdit(core_.Data().f_objekat); }
void THeaderTab::BitBtn11Click() { core_.SaveEdit(core_.Data().f_objekat); }
void THeaderTab::BitBtn12Click() { core_.CancelEdit(core_.Data().f_objekat); }
void THeaderTab::BitBtn2Click() { RunOnLineOpen(core_, "read-header"); }
void THeaderTab::BitBtn8Click() { RunOnLineOpen(core_, "write-header"); }

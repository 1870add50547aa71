/*
 * Builds the "Podesavanja" page as a five-row grid. The rows hold the code page chooser with
 * "Postavi", the read and write buttons for the advertising lines, two line boxes of up to 18
 * characters with print checkboxes, and the add, rename and remove register buttons. Only the two
 * advertising buttons are connected here; the owner wires the rest. Each of them runs a command
 * and puts the lines it returns into the boxes.
 */
#include "SettingsTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppCore.h"
#include "Commands.h"
#include "PageParts.h"
#include "Widgets.h"

TSettingsTab::TSettingsTab(AppCore& core, QWidget* parent) : TTabPage("Podesavanja", parent), core_(core) {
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
    // The three register buttons share one cell spanning columns 1 and 2.
    grid->addLayout(buttonRow({DodajKasu, PreimenujKasu, UkloniKasu}), 4, 1, 1, 2);
    auto* l = new QVBoxLayout(this);
    l->addLayout(grid);
    l->addStretch();
    connect(BitBtn27, &QPushButton::clicked, this, &TSettingsTab::BitBtn27Click);
    connect(BitBtn28, &QPushButton::clicked, this, &TSettingsTab::BitBtn28Click);
}

void TSettingsTab::showAdLines(const CommandResult& r) {
    // Facts are used when there are any, else the read-back. An entry named RED1 goes to Edit5,
    // and every other name goes to Edit6.
    for (const auto& [name, value] : r.facts.empty() ? r.readBack : r.facts)
        (name == "RED1" ? Edit5 : Edit6)->setText(QString::fromStdString(value));
}

void TSettingsTab::BitBtn27Click() { showAdLines(RunOnLineOpen(core_, "read-ads")); }

void TSettingsTab::BitBtn28Click() {
    // The boxes' text is sent as line1 and line2, and the result refills the boxes, so they show
    // what the command returned.
    showAdLines(RunOnLineOpen(core_, "write-ads",
                              {{"line1", Edit5->text().toStdString()}, {"line2", Edit6->text().toStdString()}}));
}


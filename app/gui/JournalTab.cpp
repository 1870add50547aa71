/*
 * Builds "Dnevnik": a filter row for register, article code, date and outcome above an
 * eight-column table. Each entry to the page refills the register list, keeping the choice, then
 * reloads the journal. Prikazi reloads it with the filters as they stand. JournalShow keeps the
 * entries it read in shown_, and Izvoz writes exactly that vector, so the workbook holds what the
 * table shows.
 */
#include "JournalTab.h"

#include <map>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Commands.h"
#include "AppCore.h"
#include "DM_db_source.h"
#include "PageParts.h"
#include "Widgets.h"

TJournalTab::TJournalTab(AppCore& core, Dialogs& dialogs, QWidget* parent)
    : TTabPage("Dnevnik", parent), core_(core), dialogs_(dialogs) {
    Kasa = new QComboBox(this);
    Kasa->setObjectName("Kasa");
    Sifra = lineEdit(this, "Sifra");
    Sifra->setPlaceholderText("sifra artikla");
    Od = lineEdit(this, "Od");
    Od->setPlaceholderText("GGGG-MM-DD");
    Ishod = new QComboBox(this);
    Ishod->setObjectName("Ishod");
    // Index 0, "Svi ishodi", sets no outcome filter; for any other index JournalShow passes the
    // item's text as the outcome.
    Ishod->addItems({"Svi ishodi", Confirmed, NotConfirmed, RefusedByRegister, NoAnswer, NotStored});
    Prikazi = button(this, "Prikazi", "Prikazi");
    Izvoz = button(this, "Izvoz", "Izvoz u Excel");
    Tabela = resultTable(this, "Tabela", {"Vrijeme", "Kasa", "Komanda", "Vrsta", "Sifra", "Ishod", "Vrijednosti", "Ko"});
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
    connect(Prikazi, &QPushButton::clicked, this, &TJournalTab::JournalShow);
    connect(Izvoz, &QPushButton::clicked, this, &TJournalTab::JournalExport);
    Enter = [this] {
        fillRegisters();
        JournalShow();
    };
}

void TJournalTab::fillRegisters() {
    // The choice is read before the clear: with register 3 chosen, findData(3) finds it again
    // after the refill; if it is gone, findData gives -1 and max picks 0, "Sve kase". On the first
    // fill currentData is empty, so toInt gives 0.
    const int chosen = Kasa->currentData().toInt();
    Kasa->clear();
    Kasa->addItem("Sve kase", 0);
    core_.guarded([&] {
        // Without a connection the list keeps only "Sve kase".
        if (!core_.Data().Connected()) return;
        for (const RegisterInfo& r : core_.RegisterList().List())
            Kasa->addItem(registerCaption(r, core_.codePage), r.number);
    });
    Kasa->setCurrentIndex(std::max(0, Kasa->findData(chosen)));
}

void TJournalTab::JournalShow() {
    // A show before the page was ever entered fills the list first, so the register filter has an
    // item to read.
    if (Kasa->count() == 0) fillRegisters();
    JournalFilter f;
    // 0 is "Sve kase": no register filter is set.
    if (const int n = Kasa->currentData().toInt(); n > 0) f.registerNumber = n;
    f.key = Sifra->text().trimmed().toStdString();
    f.since = Od->text().trimmed().toStdString();
    if (Ishod->currentIndex() > 0) f.outcome = Ishod->currentText().toStdString();
    // The cap is passed to the read with the other filters.
    f.limit = 5000;  // the newest; the command line prints them all
    // shown_ is emptied before the read, so entries from an earlier show don't remain if no new
    // ones are assigned.
    shown_.clear();
    // Only registers with a non-empty name go in; the others fall back to "Kasa N" below.
    std::map<int, QString> names;  // each register by its name, as the shop calls it
    core_.guarded([&] {
        shown_ = core_.RegisterList().Journal(f);
        for (const RegisterInfo& r : core_.RegisterList().List())
            if (!r.name.empty()) names[r.number] = displayText(r.name, core_.codePage);
    });
    Tabela->setRowCount(static_cast<int>(shown_.size()));
    for (int row = 0; row < static_cast<int>(shown_.size()); ++row) {
        // Register column: 0 shows "lista", a named register its name, any other number "Kasa "
        // and the number, e.g. "Kasa 7".
        const JournalEntry& e = shown_[static_cast<size_t>(row)];
        // Register 0 is the list's own change (a price event applied to it).
        const QString cells[] = {QString::fromStdString(e.time),
                                 e.registerNumber == 0             ? QString("lista")
                                 : names.count(e.registerNumber) ? names[e.registerNumber]
                                                                 : "Kasa " + QString::number(e.registerNumber),
                                 QString::fromStdString(JournalWords(e.command)), QString::fromStdString(e.kind),
                                 QString::fromStdString(e.key), QString::fromStdString(e.outcome),
                                 displayText(e.text, core_.codePage), QString::fromUtf8(e.by.c_str())};
        // The row count is set above, so every setItem lands in an existing row; the table takes
        // the items.
        for (int col = 0; col < 8; ++col) Tabela->setItem(row, col, new QTableWidgetItem(cells[col]));
    }
    fitColumns(Tabela, 6);
    // Entries run newest last, so scrolling to the bottom brings the newest into view.
    if (Tabela->rowCount() > 0) Tabela->scrollToBottom();
}

void TJournalTab::JournalExport() {
    // No file chosen: nothing is saved.
    if (const auto file = dialogs_.SaveFileName("Excel files (*.xlsx)")) core_.Workbook().SaveJournal(shown_, *file);
}

/*
 * Builds the "Kase" page: a table of registers filled from the database, with two buttons whose
 * work is left to the Identify and AddRegister callbacks the owner sets. Show clears the table and
 * refills it from the core's register list. It runs on entering the page and again after each
 * "Dodaj kasu". Chosen reads the register number back from the selected row's first cell, and
 * Identifikuj passes that number on.
 */
#include "RegistersPage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "AppCore.h"
#include "DM_db_source.h"
#include "Registers.h"
#include "Registry.h"
#include "Widgets.h"

TRegistersPage::TRegistersPage(AppCore& core, QWidget* parent) : TTabPage("Kase", parent), core_(core) {
    Tabela = resultTable(this, "Tabela",
                         {"Broj", "Naziv", "Model", "Port", "Brzina", "IBO", "Zadnja veza", "Artikala u kasi"});
    Identifikuj = button(this, "Identifikuj", "Identifikuj");
    connect(Identifikuj, &QPushButton::clicked, this, [this] {
        // Nothing runs when no row is chosen (Chosen gives 0) or when Identify is unset.
        if (const int n = Chosen(); n > 0 && Identify) Identify(n);
    });
    DodajKasu = button(this, "DodajKasu", "Dodaj kasu");
    DodajKasu->setToolTip("Nova kasa sa postavkama prikazanim gore (tip, port, brzina)");
    connect(DodajKasu, &QPushButton::clicked, this, [this] {
        if (AddRegister) AddRegister();
        // The table is refilled even when AddRegister is unset, so it always shows whatever the
        // database now holds.
        Show();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Identifikuj);
    buttons->addWidget(DodajKasu);
    buttons->addStretch();
    auto* l = new QVBoxLayout(this);
    l->addLayout(buttons);
    l->addWidget(Tabela, 1);
    Enter = [this] { Show(); };
    FirstField = Tabela;
}

void TRegistersPage::Show() {
    Tabela->setRowCount(0);
    // Without a connection the table stays empty, since it was already cleared above.
    core_.guarded([&] {
        if (!core_.Data().Connected()) return;
        Registers& list = core_.RegisterList();
        for (const RegisterInfo& r : list.List()) {
            const int row = Tabela->rowCount();
            Tabela->insertRow(row);
            // A model not found in device::Models (index below 0) is shown as its stored text.
            const int model = device::ModelIndex(r.model);
            const QString cells[] = {QString::number(r.number),
                                     displayText(r.name, core_.codePage),
                                     model >= 0 ? QString(device::Models()[static_cast<size_t>(model)].caption)
                                                : QString::fromStdString(r.model),
                                     QString::fromStdString(r.port),
                                     QString::number(r.speed),
                                     QString::fromStdString(r.ibo),
                                     QString::fromStdString(r.lastSeen),
                                     QString::number(list.HeldCount(r.number))};
            for (int col = 0; col < 8; ++col) Tabela->setItem(row, col, new QTableWidgetItem(cells[col]));
            // The register the core currently works with comes up selected.
            if (r.number == core_.registerNumber) Tabela->selectRow(row);
        }
    });
    fitColumns(Tabela);
}

int TRegistersPage::Chosen() const {
    const int row = Tabela->currentRow();
    // Reads the number from column 0's text. A row without an item there gives 0, the same as no
    // selection.
    return row < 0 || !Tabela->item(row, 0) ? 0 : Tabela->item(row, 0)->text().toInt();
}

/*
 * Lists the database backups and lets the user make or restore one through the commands registered
 * as "backup" and "restore". Show empties the table and refills it from core_.Backup().List(); it
 * runs whenever the page is entered and after either button. Chosen reads the file path back from
 * the table's fourth column, so a restore always takes the file shown in the chosen row. Restored
 * is called only when a restore reports Done.
 */
#include "BackupsPage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "AppCore.h"
#include "Commands.h"
#include "Widgets.h"

TBackupsPage::TBackupsPage(AppCore& core, QWidget* parent) : TTabPage("Kopije", parent), core_(core) {
    Tabela = resultTable(this, "Tabela", {"Vrijeme", "Velicina", "Razlog", "Datoteka"});
    Napravi = button(this, "Napravi", "Napravi kopiju");
    Vrati = button(this, "Vrati", "Vrati");
    connect(Napravi, &QPushButton::clicked, this, [this] { NapraviClick(); });
    connect(Vrati, &QPushButton::clicked, this, [this] { VratiClick(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Napravi);
    buttons->addWidget(Vrati);
    buttons->addStretch();
    auto* l = new QVBoxLayout(this);
    l->addLayout(buttons);
    l->addWidget(Tabela, 1);
    // The keyboard reaches the list first, then the buttons.
    setTabOrder(Tabela, Napravi);
    setTabOrder(Napravi, Vrati);
    // Entering the page reads the backup folder again, so backups made by other means appear too.
    Enter = [this] { Show(); };
    FirstField = Tabela;
}

void TBackupsPage::Show() {
    // Emptied before the listing, so no rows of an earlier Show remain whatever the listing does.
    Tabela->setRowCount(0);
    core_.guarded([&] {
        for (const Backups::File& f : core_.Backup().List()) {
            const int row = Tabela->rowCount();
            Tabela->insertRow(row);
            const QString cells[] = {QString::fromStdString(f.time),
                                     QLocale::system().formattedDataSize(f.size, 1, QLocale::DataSizeTraditionalFormat),
                                     QString::fromStdString(f.reason), QString::fromStdString(f.path)};
            for (int col = 0; col < 4; ++col) Tabela->setItem(row, col, new QTableWidgetItem(cells[col]));
        }
    });
    fitColumns(Tabela);
    if (Tabela->rowCount() > 0) Tabela->selectRow(0);
}

std::string TBackupsPage::Chosen() const {
    const int row = Tabela->currentRow();
    // Column 3 holds the path; no current row (-1) or no item there gives "", which VratiClick
    // treats as nothing chosen.
    return row < 0 || !Tabela->item(row, 3) ? std::string() : Tabela->item(row, 3)->text().toStdString();
}

void TBackupsPage::NapraviClick() {
    // FindCommand's result is dereferenced directly, so a command named "backup" must exist.
    RunCommand(core_, *FindCommand("backup"), {});
    Show();
}

void TBackupsPage::VratiClick() {
    const std::string file = Chosen();
    if (file.empty()) {
        core_.Log("Izaberite rezervnu kopiju");
        return;
    }
    CommandArgs args;
    args.set("file", file);
    const CommandResult r = RunCommand(core_, *FindCommand("restore"), args);
    // Restored may be left empty; a restore that is not Done only refreshes the table.
    if (r.status == Done && Restored) Restored();
    Show();
}

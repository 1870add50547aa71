// "Dnevnik": what each register got, filtered by register, article code, date and outcome,
// newest last; the entries shown exported to a workbook.
#pragma once

#include <vector>

#include "Registers.h"
#include "Tabs.h"

class AppCore;
class Dialogs;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TJournalTab : public TTabPage {
    Q_OBJECT
public:
    TJournalTab(AppCore& core, Dialogs& dialogs, QWidget* parent = nullptr);
    QComboBox* Kasa;        // "Sve kase", then each register (its number as the item's data)
    QLineEdit* Sifra;       // an article code, or empty
    QLineEdit* Od;          // YYYY-MM-DD, or empty
    QComboBox* Ishod;       // "Svi ishodi", then each outcome
    QPushButton* Prikazi;   // shows what the filters choose
    QPushButton* Izvoz;     // the shown entries into a workbook
    QTableWidget* Tabela;

    // The filters applied, the entries shown.
    void JournalShow();
    void JournalExport();

private:
    // The register filter's list from the shop's registers, the choice kept.
    void fillRegisters();
    AppCore& core_;
    Dialogs& dialogs_;
    std::vector<JournalEntry> shown_;
};

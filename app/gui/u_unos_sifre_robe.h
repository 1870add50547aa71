// The article dialog: edits the current row of the articles table through bound edit boxes.
#pragma once

#include <QDialog>

#include "CodePage.h"

class Tdm_db;
class Dialogs;
class QLabel;
class QLineEdit;
class QComboBox;
class QPushButton;

class TAzuroba : public QDialog {
    Q_OBJECT
public:
    TAzuroba(Tdm_db& dm, Dialogs& dialogs, QWidget* parent = nullptr);

    // Fills the boxes from the current row; the name box shows its bytes in `cp`, the code
    // page of the articles grid, and takes at most `nameLimit` characters typed (what the
    // register keeps; a longer stored name still shows whole).
    void FormShow(CodePage cp, int nameLimit = 32);

    QLineEdit* DBEdit1;  // F_SIFRA_ROBE
    QLineEdit* DBEdit2;  // F_NAZIV_ROBE
    QLineEdit* DBEdit3;  // F_SIFRA_GRUPA
    QLineEdit* DBEdit4;  // F_CIJENA_ROBE
    QLineEdit* DBEdit5;  // F_SIFRA_POR_STOPE
    QComboBox* DBLookupComboBox1;
    QLineEdit* DBEdit6;  // F_BAR_CODE
    QLabel* NazivGranica;  // shown when the name reaches what the register keeps
    QLineEdit* Neto;       // the net quantity (kept beside the list: the shelf label's unit price)
    QComboBox* Jedinica;   // its unit: none, kg, g, l, ml, m, kom
    // The net quantity and unit shown (both empty: none), and as typed.
    void ShowUnit(const std::string& net, const std::string& unit);
    std::string NetTyped() const;
    // Whether a price was typed (even the one shown): during a promotion it is the regular price.
    bool PriceTyped() const;
    std::string UnitTyped() const;
    QPushButton* OKButton;
    QPushButton* Odustani;

private:
    bool storeIntoRow();
    void syncLookupFromEdit();

    Tdm_db& dm_;
    Dialogs& dialogs_;
    int nameLimit_ = 32;
    CodePage cp_ = CodePage::Latinica;
};

// "Operateri": the operators, added, edited and marked here, read from and written to the
// register, compared with it; a Markon operator's password set on the register.
#pragma once

#include "Tabs.h"

class AppCore;
class Dialogs;
class DBGrid;
class QMenu;
class QPushButton;
class TAzuOperater;
class TCompareDialog;

class TOperatorsTab : public TTabPage {
    Q_OBJECT
public:
    TOperatorsTab(AppCore& core, Dialogs& dialogs, TCompareDialog& compare, QWidget* parent = nullptr);
    QPushButton *BitBtn26, *BitBtn25, *BitBtn22, *BitBtn23, *BitBtn24, *BitBtn29;
    QPushButton* Uporedi;  // "Uporedi sa kasom"
    DBGrid* DBGrid2;
    QMenu* OperatorMenu;
    TAzuOperater* AzuOperater;

    void TabSheet3Show();
    void BitBtn26Click();  // "Ocitaj kasu"
    void BitBtn25Click();  // "Upisi u kasu"
    void BitBtn22Click();  // "Dodaj"
    void BitBtn23Click();  // "Prepravi"
    void BitBtn24Click();  // "Obrisi"
    void BitBtn29Click();  // "Isprazni tabelu"
    void MarkonPostavilozinkuoperatera1Click();

private:
    AppCore& core_;
    Dialogs& dialogs_;
};

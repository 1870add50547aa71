// "Grupe": the article groups, added, edited and marked here, read from and written to the
// register, compared with it.
#pragma once

#include "Tabs.h"

class AppCore;
class Dialogs;
class DBGrid;
class QPushButton;
class TAzuGrupa;
class TCompareDialog;

class TGroupsTab : public TTabPage {
    Q_OBJECT
public:
    TGroupsTab(AppCore& core, Dialogs& dialogs, TCompareDialog& compare, QWidget* parent = nullptr);
    QPushButton *BitBtn17, *BitBtn18, *BitBtn19, *BitBtn20, *BitBtn21, *BitBtn30;
    QPushButton* Uporedi;  // "Uporedi sa kasom"
    DBGrid* DBGrid1;
    TAzuGrupa* AzuGrupa;

    void TabSheet4Show();
    void BitBtn17Click();  // "Ocitaj kasu"
    void BitBtn18Click();  // "Upisi u kasu"
    void BitBtn19Click();  // "Dodaj"
    void BitBtn20Click();  // "Prepravi"
    void BitBtn21Click();  // "Obrisi"
    void BitBtn30Click();  // "Isprazni tabelu"

private:
    AppCore& core_;
};

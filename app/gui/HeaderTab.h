// "Naziv": the shop's header, typed and saved here, read from and written to the register, and
// compared with it.
#pragma once

#include "Tabs.h"

class AppCore;
class DBEdit;
class QPushButton;
class TCompareDialog;

class THeaderTab : public TTabPage {
    Q_OBJECT
public:
    THeaderTab(AppCore& core, TCompareDialog& compare, QWidget* parent = nullptr);
    QPushButton *BitBtn2, *BitBtn8, *BitBtn11, *BitBtn12;
    QPushButton* Uporedi;  // "Uporedi sa kasom"
    DBEdit* HeaderEdit[6];  // DBEdit1..DBEdit6

    void TabSheet5Show();
    void TabSheet5Exit();
    void BitBtn2Click();   // "Ocitaj kasu"
    void BitBtn8Click();   // "Upisi u kasu"
    void BitBtn11Click();  // "Sacuvaj"
    void BitBtn12Click();  // "Odustani"

private:
    AppCore& core_;
};

// "Poreske stope": the four tax rates, typed and saved here, read from and written to the
// register, and compared with it.
#pragma once

#include "Tabs.h"

class AppCore;
class DBEdit;
class QPushButton;
class TCompareDialog;

class TTaxTab : public TTabPage {
    Q_OBJECT
public:
    TTaxTab(AppCore& core, TCompareDialog& compare, QWidget* parent = nullptr);
    QPushButton *BitBtn13, *BitBtn14, *BitBtn15, *BitBtn16;
    QPushButton* Uporedi;  // "Uporedi sa kasom"
    DBEdit *DBEdit7, *DBEdit8, *DBEdit9, *DBEdit10;

    void TabSheet2Show();
    void BitBtn13Click();  // "Ocitaj kasu"
    void BitBtn14Click();  // "Upisi u kasu"
    void BitBtn15Click();  // "Sacuvaj"
    void BitBtn16Click();  // "Odustani"

private:
    AppCore& core_;
};

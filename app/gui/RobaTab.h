// "Roba": the articles: the grid, the search boxes and the menus of the device commands.
#pragma once

#include "Tabs.h"

class Tdm_db;
class DBGrid;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

class TRobaTab : public TTabPage {
    Q_OBJECT
public:
    TRobaTab(Tdm_db& dm, QWidget* parent = nullptr);
    QPushButton* RzMenuButton3;  // "Citanje iz kase"
    QPushButton* BitBtn3;        // "F5 - Nova roba"
    QPushButton* BitBtn4;        // "F6 - Prepravi"
    QPushButton* BitBtn5;        // "F7 - Obrisi"
    QPushButton* BitBtn7;        // "Uvoz iz Excela"
    QPushButton* BitBtn6;        // "Izvoz u Excel"
    QPushButton* RzMenuButton2;  // "Upis u kasu"
    QPushButton* BitBtn9;        // "Stampaj listu"
    QPushButton* RzMenuButton1;  // "Napredno"
    QLineEdit* Edit1;            // search by code
    QLineEdit* Edit2;            // search by name
    QLineEdit* Edit3;            // search by bar code
    QLabel* NotFound;            // "nije pronadjeno", beside the boxes after a search that missed
    DBGrid* DBGrid4;
    QMenu* ReadMenu;
    QMenu* WriteMenu;
    QMenu* NapredanMenu;
    QMenu* GridMenu;
};

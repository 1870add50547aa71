// The pages of the main window, each owning its widgets (named as the program has always named
// them, also as Qt object names). The window connects their buttons to its event operations and
// gives each page what runs when it is shown and when it is left.
#pragma once

#include <QWidget>
#include <functional>

#include "CodePage.h"

class Tdm_db;
class Dialogs;
class DBEdit;
class DBGrid;
class DatasetModel;
class TAzuOperater;
class TAzuGrupa;
class QCheckBox;
class QComboBox;
class QTableWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

class TTabPage : public QWidget {
    Q_OBJECT
public:
    TTabPage(const char* name, QWidget* parent = nullptr);
    // What runs when the page is shown, and when another page replaces it.
    std::function<void()> Enter, Leave;
};

// "Roba": the articles.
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

// "Poreske stope": the four tax rates.
class TTaxTab : public TTabPage {
    Q_OBJECT
public:
    TTaxTab(Tdm_db& dm, std::function<CodePage()> codePage, QWidget* parent = nullptr);
    QPushButton *BitBtn13, *BitBtn14, *BitBtn15, *BitBtn16;
    QPushButton* Uporedi;  // "Uporedi sa kasom"
    DBEdit *DBEdit7, *DBEdit8, *DBEdit9, *DBEdit10;
};

// "Operateri".
class TOperatorsTab : public TTabPage {
    Q_OBJECT
public:
    TOperatorsTab(Tdm_db& dm, Dialogs& dialogs, std::function<CodePage()> codePage, QWidget* parent = nullptr);
    QPushButton *BitBtn26, *BitBtn25, *BitBtn22, *BitBtn23, *BitBtn24, *BitBtn29;
    QPushButton* Uporedi;  // "Uporedi sa kasom"
    DBGrid* DBGrid2;
    QMenu* OperatorMenu;
    TAzuOperater* AzuOperater;
};

// "Grupe".
class TGroupsTab : public TTabPage {
    Q_OBJECT
public:
    TGroupsTab(Tdm_db& dm, Dialogs& dialogs, std::function<CodePage()> codePage, QWidget* parent = nullptr);
    QPushButton *BitBtn17, *BitBtn18, *BitBtn19, *BitBtn20, *BitBtn21, *BitBtn30;
    QPushButton* Uporedi;  // "Uporedi sa kasom"
    DBGrid* DBGrid1;
    TAzuGrupa* AzuGrupa;
};

// "Naziv": the shop's header.
class THeaderTab : public TTabPage {
    Q_OBJECT
public:
    THeaderTab(Tdm_db& dm, std::function<CodePage()> codePage, QWidget* parent = nullptr);
    QPushButton *BitBtn2, *BitBtn8, *BitBtn11, *BitBtn12;
    QPushButton* Uporedi;  // "Uporedi sa kasom"
    DBEdit* HeaderEdit[6];  // DBEdit1..DBEdit6
};

// "Komande": finding the register.
class TCommandsTab : public TTabPage {
    Q_OBJECT
public:
    explicit TCommandsTab(QWidget* parent = nullptr);
    QPushButton* PronadjiKasu;  // "Pronadji kasu"
};

// "Podesavanja": the code page and the advertising lines.
class TSettingsTab : public TTabPage {
    Q_OBJECT
public:
    explicit TSettingsTab(QWidget* parent = nullptr);
    QComboBox* ComboBox3;  // font code page
    QPushButton* Button1;  // "Postavi"
    QPushButton *BitBtn27, *BitBtn28;
    QLineEdit *Edit5, *Edit6;
    QCheckBox *CheckBox1, *CheckBox2;
    // The shop's registers: add one with the settings shown above, rename or remove the chosen one.
    QPushButton *DodajKasu, *PreimenujKasu, *UkloniKasu;
};

// "Dnevnik": what each register got, filtered, newest last; exportable to a workbook.
class TJournalTab : public TTabPage {
    Q_OBJECT
public:
    explicit TJournalTab(QWidget* parent = nullptr);
    QComboBox* Kasa;        // "Sve kase", then each register (its number as the item's data)
    QLineEdit* Sifra;       // an article code, or empty
    QLineEdit* Od;          // YYYY-MM-DD, or empty
    QComboBox* Ishod;       // "Svi ishodi", then each outcome
    QPushButton* Prikazi;   // shows what the filters choose
    QPushButton* Izvoz;     // the shown entries into a workbook
    QTableWidget* Tabela;
};

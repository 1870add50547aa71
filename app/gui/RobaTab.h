// "Roba": the articles: the grid and its search boxes, the article dialog, the workbook and the
// printed list, and the menus of the device commands on articles.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "DeviceCommands.h"
#include "Tabs.h"

class AppCore;
class Dialogs;
class DBGrid;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TAzuroba;
class TCompareDialog;
class Topseg;
class TrepLA;

class TRobaTab : public TTabPage {
    Q_OBJECT
public:
    TRobaTab(AppCore& core, Dialogs& dialogs, TCompareDialog& compare, QWidget* parent = nullptr);
    ~TRobaTab() override;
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
    Topseg* opseg;  // the range of a read or a compare
    QAction* PregledSlanja;  // in WriteMenu

    // the article dialog, and marking for deletion
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();
    // the search boxes: code, name, bar code
    void Edit1KeyPress();
    void Edit2KeyPress();
    void Edit3KeyPress();
    // F3 ("find next"): the next article the last name or bar-code search matches.
    void FindNextArticle();
    // "Napredno"
    void Isprazniovutabelu1Click();
    void Prihvatisveizmjenebezslanjanakasu1Click();
    void Ocistisadrzajukasi1Click();
    void Analizaduplihbarkodova1Click();
    void Prebacisverobeustopu11Click();
    // "Upis u kasu"
    void Upisisamotrenutnurobu1Click();
    void Upisisamopromjenjenerobe1Click();
    void Upisisve1Click();
    void Obrisiviserobaukasi1Click();
    // "Pregled slanja": what "Upisi izmjene" would send to each register, nothing sent; and
    // "Provjera prije slanja": what a register would cut or refuse of the list
    void PregledSlanjaClick();
    void ProvjeraPrijeSlanjaClick();
    // "Citanje iz kase"
    void MenuItem1Click();
    void MenuItem2Click();
    // "Uporedi sa kasom": a range read into what the register holds, the list untouched, and the
    // differences shown; settled from there by taking the register's record or sending ours
    void UporediSaKasomClick();
    // spreadsheet export and import of the articles; the printed list, previewed
    void BitBtn6Click();
    void BitBtn7Click();
    void BitBtn9Click();

    // The article the grid has selected (none: the list is empty).
    std::optional<int64_t> selectedArticle() const;
    // The range dialog of a read, when connected: the codes it chose (none: not connected,
    // cancelled, or text that is no range, said in an error dialog).
    std::optional<DeviceCommands::CodeRange> askReadRange();
    // Shows the range dialog; true on OK (tests fill and accept it).
    std::function<bool(Topseg&)> AskRange;
    TrepLA& repLA();
    TAzuroba* Azuroba() const { return azuroba_.get(); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // Shows the article dialog until the rules pass; false when the user cancelled.
    bool runArticleDialog();
    // The dialog's row stored with `mark`, then its net quantity and unit.
    void postArticle(const std::string& mark);
    // After a search in `box`: "nije pronadjeno" and no article chosen on a miss.
    void showSearch(QLineEdit* box, bool found);
    // False, said in the log, while no article is chosen.
    bool articleChosen();
    // A row chosen in the grid: an article is chosen again.
    void chooseArticleAgain();

    AppCore& core_;
    Dialogs& dialogs_;
    TCompareDialog& compare_;
    std::unique_ptr<TAzuroba> azuroba_;
    bool noArticleChosen_ = false;     // the last search missed: F6 and F7 have no article
    QLineEdit* lastSearch_ = nullptr;  // the name or bar-code box searched last
    // The articles under a promotion and their regular prices, read again as the list changes.
    std::map<int32_t, double> promoted_;
    int listSubscription_ = -1;
};

// The differences a compare found between the list and the register, one a row, with the two
// ways to settle them: the register's record into the list, or the list's row sent. A window of
// its own beside the main one (not modal), so the list can be looked at meanwhile.
#pragma once

#include <QDialog>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "CodePage.h"
#include "Compare.h"

class AppCore;
class QLabel;
class QPushButton;
class QTableWidget;

class TCompareDialog : public QDialog {
    Q_OBJECT
public:
    TCompareDialog(AppCore& core, QWidget* parent = nullptr);
    QLabel* Naslov;  // which register, how many differences
    QLabel* Napomena;  // for records without marks: how ours are sent
    QTableWidget* Tabela;  // Sifra, Polje, U listi, U kasi
    QPushButton* UzmiIzKase;
    QPushButton* PosaljiNase;
    QPushButton* UzmiSveIzKase;
    QPushButton* PosaljiSveNase;
    QPushButton* Zatvori;

    // The rows of `differences` of records of `kind` (the names shown in `cp`), under `title`.
    void Show(Comparisons::Kind kind, const std::string& title, const std::vector<Difference>& differences, CodePage cp);
    // "Uporedi sa kasom" of the articles from..to, and of the operators, groups, tax rates or
    // header: what was read into what the register holds, the list untouched, and the
    // differences shown (a compare that did not read all it was asked shows nothing: the log
    // says why).
    void CompareArticles(int from, int to);
    void UporediZapiseClick(Comparisons::Kind kind);
    // Settled from here by taking the register's record or sending ours, for the chosen rows or
    // for all.
    void UzmiIzKaseClick(bool all);
    void PosaljiNaseClick(bool all);
    Comparisons::Kind Kind() const { return kind_; }
    // The codes of the chosen rows, or of every row.
    std::vector<int32_t> Codes(bool all) const;
    // The rows of `codes` taken away: they are settled.
    void Settled(const std::vector<int32_t>& codes);

private:
    void showDifferences(Comparisons::Kind kind, const std::string& what, const std::vector<Difference>& differences);
    void updateTitle();
    AppCore& core_;
    std::string title_;
    Comparisons::Kind kind_ = Comparisons::Kind::Articles;
};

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

class QLabel;
class QPushButton;
class QTableWidget;

class TCompareDialog : public QDialog {
    Q_OBJECT
public:
    explicit TCompareDialog(QWidget* parent = nullptr);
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
    Comparisons::Kind Kind() const { return kind_; }
    // The codes of the chosen rows, or of every row.
    std::vector<int32_t> Codes(bool all) const;
    // The rows of `codes` taken away: they are settled.
    void Settled(const std::vector<int32_t>& codes);

private:
    void updateTitle();
    std::string title_;
    Comparisons::Kind kind_ = Comparisons::Kind::Articles;
};

// "Etikete": the label queue (each article whose shelf label changed since it was last printed,
// and why), a layout, "Pregled" (the print preview, which prints), "PDF" (a file), and after
// either the question whether the labels came out: yes takes them off the queue. Rows chosen in
// the queue are the labels made; none chosen: the whole queue.
#pragma once

#include <optional>
#include <vector>

#include "Labels.h"

#include "Tabs.h"

class AppCore;
class Dialogs;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

class TLabelsPage : public TTabPage {
    Q_OBJECT
public:
    TLabelsPage(AppCore& core, Dialogs& dialogs, QWidget* parent = nullptr);
    QTableWidget* Red;      // Sifra, Naziv, Cijena, Zasto
    QComboBox* Raspored;    // the layouts
    QPushButton* Pregled;   // "Pregled i stampa"
    QPushButton* Pdf;       // "Sacuvaj PDF"
    QLabel* Ukupno;         // how many wait
    QCheckBox* Na100;       // "Jedinicna cijena na 100 g / 100 ml": the shop's choice
    void Show();
    void PregledClick();
    void PdfClick();
    // The codes the labels are made for: the rows chosen, else every row.
    std::vector<int> Chosen() const;

private:
    // The chosen queue entries' labels as they are to be printed (none after a log line).
    std::optional<std::vector<labels::Label>> chosenLabels();
    // After the labels were printed or saved: asked whether they came out, then marked.
    void askPrinted(const std::vector<labels::Label>& printed);
    AppCore& core_;
    Dialogs& dialogs_;
};

/*
 * Builds "Etikete": the label queue table, a layout choice, the per-100 checkbox, the preview and
 * PDF buttons and a count. Show makes a fresh ShelfLabels over core_ on each call and fills one
 * row per queued entry. Pregled and PDF both go through chosenLabels. That method rebuilds labels
 * from the current queue, cut to the codes in Chosen, and a successful preview or save then leads
 * into askPrinted. A yes there marks the labels printed and calls Show again, so they leave the
 * table.
 */
#include "LabelsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QVBoxLayout>
#include <set>

#include "AppCore.h"
#include "Dialogs.h"
#include "Labels.h"
#include "ShelfLabels.h"
#include "Widgets.h"

namespace {
// The combo gets these captions in this order, so combo index i picks Layouts[i].layout.
const struct {
    const char* caption;
    labels::Layout layout;
} Layouts[] = {{"A4, 3 x 8 (70 x 37 mm)", labels::Layout::A4_3x8},
               {"A4, 2 x 7 (105 x 42 mm)", labels::Layout::A4_2x7},
               {"Rolna 58 x 40 mm", labels::Layout::Roll58x40}};
}  // namespace

TLabelsPage::TLabelsPage(AppCore& core, Dialogs& dialogs, QWidget* parent)
    : TTabPage("Etikete", parent), core_(core), dialogs_(dialogs) {
    Red = resultTable(this, "Red", {"Sifra", "Naziv", "Cijena", "Zasto"});
    Red->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Raspored = new QComboBox(this);
    Raspored->setObjectName("Raspored");
    for (const auto& l : Layouts) Raspored->addItem(l.caption);
    Pregled = button(this, "Pregled", "Pregled i stampa");
    Pdf = button(this, "Pdf", "Sacuvaj PDF");
    Ukupno = new QLabel(this);
    Ukupno->setObjectName("Ukupno");
    Na100 = new QCheckBox("Jedinicna cijena na 100 g / 100 ml", this);
    Na100->setObjectName("Na100");
    // clicked comes only from the user, not from setChecked, so Show setting the box doesn't call
    // this again; the choice is stored, then the queue redrawn.
    connect(Na100, &QCheckBox::clicked, this, [this](bool on) {
        ShelfLabels(core_).SetPerHundred(on);
        Show();
    });
    connect(Pregled, &QPushButton::clicked, this, [this] { PregledClick(); });
    connect(Pdf, &QPushButton::clicked, this, [this] { PdfClick(); });
    auto* top = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(Raspored), static_cast<QWidget*>(Na100), static_cast<QWidget*>(Pregled),
                       static_cast<QWidget*>(Pdf), static_cast<QWidget*>(Ukupno)})
        top->addWidget(w);
    top->addStretch();
    auto* l = new QVBoxLayout(this);
    l->addLayout(top);
    l->addWidget(Red, 1);
    // After the queue, Tab goes on to the layout choice.
    setTabOrder(Red, Raspored);
    Enter = [this] { Show(); };
    // The page starts at the queue table.
    FirstField = Red;
}

void TLabelsPage::Show() {
    // Rows are cleared first; if ForQueue yields nothing or a count other than the queue's, the
    // table stays empty, since rows pair labels with queue entries by index for the "Zasto"
    // column.
    Red->setRowCount(0);
    ShelfLabels shelf(core_);
    Na100->setChecked(shelf.PerHundred());
    const std::vector<ShelfLabels::Queued> queue = shelf.Queue();
    const auto shown = shelf.ForQueue(queue);
    if (shown && shown->size() == queue.size()) {
        Red->setRowCount(static_cast<int>(queue.size()));
        for (size_t i = 0; i < queue.size(); ++i) {
            const labels::Label& l = (*shown)[i];
            const QString cells[] = {QString::number(l.code), QString::fromStdString(l.name), QString::number(l.price, 'f', 2),
                                     QString::fromStdString(queue[i].why)};
            for (int col = 0; col < 4; ++col) Red->setItem(static_cast<int>(i), col, new QTableWidgetItem(cells[col]));
        }
    }
    fitColumns(Red, 1);
    // The count is the table's rows, so it reads 0 when the labels could not be made.
    Ukupno->setText("Etiketa u redu: " + QString::number(Red->rowCount()));
}

// Selected rows go into a set, then rows are walked in table order, so the codes keep that order;
// with rows 0 and 2 of 4 selected, only their codes come back; none selected, every row; a row
// with no item in column 0 is skipped.
std::vector<int> TLabelsPage::Chosen() const {
    std::set<int> rows;
    for (const QModelIndex& i : Red->selectionModel()->selectedRows()) rows.insert(i.row());
    std::vector<int> codes;
    for (int row = 0; row < Red->rowCount(); ++row)
        if ((rows.empty() || rows.count(row)) && Red->item(row, 0)) codes.push_back(Red->item(row, 0)->text().toInt());
    return codes;
}

std::optional<std::vector<labels::Label>> TLabelsPage::chosenLabels() {
    const std::vector<int> codes = Chosen();
    if (codes.empty()) {
        core_.Log("Nema etiketa u redu");
        return std::nullopt;
    }
    ShelfLabels shelf(core_);
    std::vector<ShelfLabels::Queued> queue;
    // The fresh queue is filtered by the wanted codes, keeping its order; a code no longer queued
    // drops out, and if none remain nullopt comes back without a log line.
    const std::set<int> wanted(codes.begin(), codes.end());
    for (const ShelfLabels::Queued& q : shelf.Queue())
        if (wanted.count(q.code)) queue.push_back(q);
    if (queue.empty()) return std::nullopt;
    return shelf.ForQueue(queue);
}

void TLabelsPage::PregledClick() {
    const auto all = chosenLabels();
    if (!all) return;
    // With no item chosen currentIndex is -1; it is clamped to 0.
    const labels::Layout layout = Layouts[std::max(0, Raspored->currentIndex())].layout;
    double w = 0, h = 0;
    // pageSize fills w and h, used below as millimetres.
    labels::pageSize(layout, w, h);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QSizeF(w, h), QPageSize::Millimeter));
    printer.setFullPage(true);
    QPrintPreviewDialog dialog(&printer, this);
    dialog.setObjectName("PregledEtiketa");
    dialog.setWindowTitle("Etikete");
    // The lambda captures all and layout by reference; that holds because exec below runs the
    // dialog to its end inside this call.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter* p) {
        // An exception must not leave through the preview's event loop.
        try {
            labels::render(*p, *all, layout);
        } catch (const std::exception& e) {
            dialogs_.ShowError(std::string("Etikete nisu napravljene: ") + e.what());
        }
    });
    dialog.setWindowState(Qt::WindowMaximized);
    // Accepted: it was printed.
    if (dialog.exec() == QDialog::Accepted) askPrinted(*all);
}

void TLabelsPage::PdfClick() {
    const auto all = chosenLabels();
    if (!all) return;
    const auto file = dialogs_.SaveFileName("PDF (*.pdf)");
    if (!file) return;
    // A negative result from SavePdf ends here, without the question.
    if (ShelfLabels(core_).SavePdf(*all, Layouts[std::max(0, Raspored->currentIndex())].layout, *file) < 0) return;
    askPrinted(*all);
}

void TLabelsPage::askPrinted(const std::vector<labels::Label>& printed) {
    // The count goes into the question, e.g. "(12)".
    if (!dialogs_.Confirm("Jesu li etikete odstampane (" + std::to_string(printed.size()) +
                          ")? Da: izlaze iz reda dok se ne promijene.")) {
        core_.Log("Etikete ostaju u redu");
        return;
    }
    // Marked first, then Show re-reads the queue so the printed labels leave the table.
    ShelfLabels(core_).MarkPrinted(printed);
    Show();
}

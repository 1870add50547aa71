/*
 * Shows the differences a compare found between list and register in a table in a window that is
 * not modal, and settles them row by row. CompareArticles and UporediZapiseClick run a compare
 * through core_.Compare() and, when it returns differences, pass them via showDifferences to Show,
 * which fills the table and remembers kind and title. The settle buttons collect codes with Codes,
 * hand them to TakeFromRegister or SendOurs for the remembered kind, and Settled removes those
 * rows. updateTitle keeps the count in the heading and disables the settle buttons once no row is
 * left.
 */
#include "CompareDialog.h"

#include "AppCore.h"
#include "Registry.h"
#include "U_Podesavanje.h"
#include "Widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TCompareDialog::TCompareDialog(AppCore& core, QWidget* parent) : QDialog(parent), core_(core) {
    setObjectName("Poredjenje");
    setWindowTitle("Uporedi sa kasom");
    Naslov = new QLabel(this);
    Napomena = new QLabel("Nase vrijednosti salje 'Upisi u kasu' njihove stranice", this);
    Tabela = resultTable(this, "Tabela", {"Sifra", "Razlika", "U listi", "U kasi"});
    Tabela->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto button = [this](const char* name, const char* caption, const char* tip) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setToolTip(tip);
        // With autoDefault off, no button becomes the dialog's default, so Enter in the table
        // presses nothing.
        b->setAutoDefault(false);
        return b;
    };
    UzmiIzKase = button("UzmiIzKase", "Uzmi iz kase", "Artikal izabranih redova iz kase u listu (oznaka OCI)");
    PosaljiNase = button("PosaljiNase", "Posalji nase", "Izabrani redovi liste oznaceni PRO: salje ih sljedeci upis");
    UzmiSveIzKase = button("UzmiSveIzKase", "Uzmi sve iz kase", "Svaki red ove tabele iz kase u listu");
    PosaljiSveNase = button("PosaljiSveNase", "Posalji sve nase", "Svaki red ove tabele oznacen PRO");
    Zatvori = button("Zatvori", "Zatvori", "");
    connect(Zatvori, &QPushButton::clicked, this, &QDialog::close);
    connect(UzmiIzKase, &QPushButton::clicked, this, [this] { UzmiIzKaseClick(false); });
    connect(UzmiSveIzKase, &QPushButton::clicked, this, [this] { UzmiIzKaseClick(true); });
    connect(PosaljiNase, &QPushButton::clicked, this, [this] { PosaljiNaseClick(false); });
    connect(PosaljiSveNase, &QPushButton::clicked, this, [this] { PosaljiNaseClick(true); });
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {UzmiIzKase, PosaljiNase, UzmiSveIzKase, PosaljiSveNase}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(Zatvori);
    auto* l = new QVBoxLayout(this);
    l->addWidget(Naslov);
    l->addWidget(Tabela, 1);
    l->addWidget(Napomena);
    l->addLayout(buttons);
    resize(640, 420);
}

void TCompareDialog::Show(Comparisons::Kind kind, const std::string& title, const std::vector<Difference>& differences,
                          CodePage cp) {
    kind_ = kind;
    title_ = title;
    // Rates and the header carry no marks: the page's "Upisi u kasu" sends ours whole.
    PosaljiNase->setVisible(Comparisons::Marked(kind));
    PosaljiSveNase->setVisible(Comparisons::Marked(kind));
    Napomena->setVisible(!Comparisons::Marked(kind));
    // The row count is set up front and each row's four cells are then filled in place.
    Tabela->setRowCount(static_cast<int>(differences.size()));
    for (int row = 0; row < static_cast<int>(differences.size()); ++row) {
        const Difference& d = differences[static_cast<size_t>(row)];
        auto* code = new QTableWidgetItem(QString::number(d.code));
        // The code is kept as numeric data beside the text, so Codes and Settled read the number
        // instead of parsing the cell.
        code->setData(Qt::UserRole, d.code);
        Tabela->setItem(row, 0, code);
        Tabela->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(d.field)));
        Tabela->setItem(row, 2, new QTableWidgetItem(displayText(d.listed, cp)));
        Tabela->setItem(row, 3, new QTableWidgetItem(displayText(d.held, cp)));
    }
    fitColumns(Tabela);
    if (Tabela->rowCount() > 0) Tabela->selectRow(0);
    updateTitle();
    // show, raise and activateWindow together bring an already open dialog to the front with the
    // new rows.
    show();
    raise();
    activateWindow();
    Tabela->setFocus();
}

std::vector<int32_t> TCompareDialog::Codes(bool all) const {
    std::set<int32_t> codes;
    for (int row = 0; row < Tabela->rowCount(); ++row)
        if (all || Tabela->item(row, 0)->isSelected()) codes.insert(Tabela->item(row, 0)->data(Qt::UserRole).toInt());
    return {codes.begin(), codes.end()};
}

void TCompareDialog::Settled(const std::vector<int32_t>& codes) {
    const std::set<int32_t> gone(codes.begin(), codes.end());
    // Walked backwards so removing a row does not shift the rows still to be checked; every row of
    // a settled code goes, including its other fields.
    for (int row = Tabela->rowCount() - 1; row >= 0; --row)
        if (gone.count(Tabela->item(row, 0)->data(Qt::UserRole).toInt())) Tabela->removeRow(row);
    updateTitle();
}

void TCompareDialog::updateTitle() {
    // E.g. five rows left put ": razlika 5" after the title.
    Naslov->setText(QString::fromStdString(title_) + QString(": razlika %1").arg(Tabela->rowCount()));
    // Nothing left to settle: the buttons that settle rows wait for the next compare.
    for (QPushButton* b : {UzmiIzKase, PosaljiNase, UzmiSveIzKase, PosaljiSveNase}) b->setEnabled(Tabela->rowCount() > 0);
}

void TCompareDialog::CompareArticles(int from, int to) {
    const auto differences = core_.Compare().Articles(from, to);
    // No value means the compare read less than was asked, and nothing is shown.
    if (differences)
        showDifferences(Comparisons::Kind::Articles,
                        ", sifre " + std::to_string(from) + " do " + std::to_string(std::min(to, core_.Row().limits.articles)),
                        *differences);
}

void TCompareDialog::UporediZapiseClick(Comparisons::Kind kind) {
    // No compare is tried without a connection; RequireConnected is given the message to use.
    if (!core_.RequireConnected("Kasa nije spojena...")) return;
    Comparisons& compare = core_.Compare();
    // Indexed by the kind's numeric value, so this order must follow Comparisons::Kind's
    // enumerators.
    static const char* const what[] = {"", ", operateri", ", grupe", ", poreske stope", ", zaglavlje"};
    // Any kind other than Operators, Groups or TaxRates is compared as the header.
    const auto differences = kind == Comparisons::Kind::Operators ? compare.Operators()
                             : kind == Comparisons::Kind::Groups  ? compare.Groups()
                             : kind == Comparisons::Kind::TaxRates ? compare.TaxRates()
                                                                   : compare.Header();
    if (differences) showDifferences(kind, what[static_cast<int>(kind)], *differences);
}

void TCompareDialog::showDifferences(Comparisons::Kind kind, const std::string& what, const std::vector<Difference>& differences) {
    // The heading names the register number and the link's IBO, with `what` appended.
    Show(kind, "Kasa " + std::to_string(core_.registerNumber) + " (IBO " + core_.Link().IBO + ")" + what, differences,
         core_.codePage);
}

void TCompareDialog::UzmiIzKaseClick(bool all) {
    const std::vector<int32_t> keys = Codes(all);
    // Rows go only when TakeFromRegister returns zero or more; a negative result leaves them for
    // another try.
    if (core_.Compare().TakeFromRegister(Kind(), keys) >= 0) Settled(keys);
}

void TCompareDialog::PosaljiNaseClick(bool all) {
    const std::vector<int32_t> keys = Codes(all);
    // SendOurs' result is not looked at: the rows are removed straight after the call.
    core_.Compare().SendOurs(Kind(), keys);
    Settled(keys);
}

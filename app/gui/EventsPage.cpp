/*
 * Builds the price events page and its two dialogs. The page lists events by running the "events"
 * command and changes them through RunOnLineOpen commands (event-add, event-rule, event-price,
 * event-import, event-remove), each followed by Show so the list reflects the result. The dialogs
 * check their input through the price events logic before they accept, and they preview prices
 * from core_.Prices(). Show keeps the chosen event selected across reloads by its number in column
 * 0, and every action on one event first reads that number through Chosen.
 */
#include "EventsPage.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdio>
#include <map>

#include "AppCore.h"
#include "CodePage.h"
#include "Commands.h"
#include "Dialogs.h"
#include "Numbers.h"
#include "PageParts.h"
#include "PriceEvents.h"
#include "SendChecks.h"
#include "Widgets.h"

namespace {

// Always two decimals: 5.289 gives "5.29".
QString money(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// "Nova akcija": the event's name, start, end (none: a new regular price from then on), priority,
// and a rule whose every new price is shown before the event is made.
class TEventDialog : public QDialog {
public:
    TEventDialog(AppCore& core, QWidget* parent) : QDialog(parent), core_(core) {
        setObjectName("NovaAkcija");
        setWindowTitle("Nova akcija");
        Naziv = lineEdit(this, "Naziv");
        Od = lineEdit(this, "Od");
        Do = lineEdit(this, "Do");
        for (QLineEdit* e : {Od, Do}) e->setPlaceholderText("GGGG-MM-DD SS:MM");
        Do->setToolTip("Prazno: nova redovna cijena od pocetka nadalje");
        Prioritet = new QSpinBox(this);
        Prioritet->setObjectName("Prioritet");
        Prioritet->setRange(0, 999);
        Postotak = lineEdit(this, "Postotak");
        Postotak->setPlaceholderText("npr. -10 (prazno: bez pravila)");
        Grupa = new QComboBox(this);
        Grupa->setObjectName("Grupa");
        // Data 0 stands for all groups; group() turns it into no group.
        Grupa->addItem("Sve grupe", 0);
        // Each group by its name where the list has one.
        std::map<int, QString> names;
        // Names are decoded in the current code page and trimmed; a group whose name is blank
        // falls back to "Grupa".
        for (const auto& [number, name] : core_.Rows().GroupNames()) names[number] = displayText(name, core_.codePage).trimmed();
        // Groups 1 to 8 are always listed, named or not: group 3 without a name shows "3 Grupa".
        for (int g = 1; g <= 8; ++g)
            Grupa->addItem(QString::number(g) + " " + (names.count(g) && !names[g].isEmpty() ? names[g] : QString("Grupa")), g);
        Zaokruzenje = new QComboBox(this);
        Zaokruzenje->setObjectName("Zaokruzenje");
        // Index 0, "bez", means no rounding; ending() returns an empty string for it.
        for (const char* e : {"bez", ".09", ".49", ".99"}) Zaokruzenje->addItem(e);
        Primjer = resultTable(this, "Primjer", {"Sifra", "Naziv", "Cijena", "Nova cijena", "Promjena"});
        Sazetak = new QLabel(this);
        Sazetak->setObjectName("Sazetak");
        auto* form = new QFormLayout;
        form->addRow("Naziv", Naziv);
        form->addRow("Od", Od);
        form->addRow("Do", Do);
        form->addRow("Prioritet", Prioritet);
        form->addRow("Postotak", Postotak);
        form->addRow("Grupa", Grupa);
        form->addRow("Zaokruzenje", Zaokruzenje);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        // What is wrong is said and the dialog stays open with all that was typed.
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            // The event's checks come first. The percentage is checked only when they pass and
            // something was typed, so an empty percentage means no rule rather than an error.
            std::string why = PriceEvents::EventProblem(Naziv->text().trimmed().toStdString(), Od->text().trimmed().toStdString(),
                                                        Do->text().trimmed().toStdString());
            if (why.empty() && !Postotak->text().trimmed().isEmpty() && !percent()) why = "Postotak nije broj";
            if (why.empty()) return accept();
            core_.Ask().ShowError(why);
        });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* l = new QVBoxLayout(this);
        l->addLayout(form);
        l->addWidget(Sazetak);
        l->addWidget(Primjer, 1);
        l->addWidget(buttons);
        // Only the three rule inputs refresh the preview; the name and the dates do not affect it.
        connect(Postotak, &QLineEdit::textChanged, this, [this] { preview(); });
        connect(Grupa, &QComboBox::currentIndexChanged, this, [this] { preview(); });
        connect(Zaokruzenje, &QComboBox::currentIndexChanged, this, [this] { preview(); });
        resize(640, 560);
    }
    // Empty or unreadable text gives no value. The callers read that as no rule when the box is
    // empty and as an error otherwise.
    std::optional<double> percent() const { return numberIn(decimalPoint(Postotak->text().trimmed().toStdString())); }
    std::optional<int> group() const {
        const int g = Grupa->currentData().toInt();
        return g > 0 ? std::optional<int>(g) : std::nullopt;
    }
    // The ending is passed on as text such as ".99".
    std::string ending() const { return Zaokruzenje->currentIndex() > 0 ? Zaokruzenje->currentText().toStdString() : ""; }

    QLineEdit *Naziv, *Od, *Do, *Postotak;
    QSpinBox* Prioritet;
    QComboBox *Grupa, *Zaokruzenje;
    QTableWidget* Primjer;
    QLabel* Sazetak;

private:
    // Every article the rule reaches, with its new price, as the typing goes.
    void preview() {
        // The table is emptied first, so a percentage that cannot be read leaves no stale rows.
        Primjer->setRowCount(0);
        const auto p = percent();
        if (!p) {
            Sazetak->setText(Postotak->text().trimmed().isEmpty() ? "" : "Postotak nije broj");
            return;
        }
        const std::string e = ending();
        // ".49" becomes numberIn("0.49"), that is 0.49; "bez" gives no ending.
        const std::optional<double> end = e.empty() ? std::nullopt : numberIn("0" + e);
        const auto rows = core_.Prices().RulePreview(*p, group(), end);
        Primjer->setRowCount(static_cast<int>(rows.size()));
        int row = 0, left = 0;
        for (const PriceEvents::Preview& r : rows) {
            // The change as the rounding really makes it; an article it would not change is named.
            const QString cells[] = {QString::number(r.code), displayText(r.name, core_.codePage), money(r.price),
                                     r.ruled ? money(*r.ruled) : QString("ostaje"),
                                     r.ruled ? QString::number(r.percentReally(), 'f', 1) + " %" : QString("zaokruzenje bi vratilo cijenu")};
            for (int col = 0; col < 5; ++col) Primjer->setItem(row, col, new QTableWidgetItem(cells[col]));
            // An article without a ruled price is counted apart from the ones the rule changes.
            left += !r.ruled;
            ++row;
        }
        fitColumns(Primjer, 1);
        // With 12 rows of which 2 stay the same, this reads "Artikala: 10, ne mijenja se: 2".
        Sazetak->setText("Artikala: " + QString::number(rows.size() - left) +
                         (left ? ", ne mijenja se: " + QString::number(left) : QString()));
    }
    AppCore& core_;
};

// "Cijena artikla": an article's price in the chosen event. The article's name, its price and its
// price in the event show as its code is typed; what is wrong is said and the dialog stays open
// with what was typed.
class TLinePriceDialog : public QDialog {
public:
    TLinePriceDialog(AppCore& core, int event, QWidget* parent) : QDialog(parent), core_(core), event_(event) {
        setObjectName("CijenaArtikla");
        setWindowTitle("Cijena artikla");
        Sifra = lineEdit(this, "Sifra");
        Artikal = new QLabel(this);
        Artikal->setObjectName("Artikal");
        Cijena = lineEdit(this, "Cijena");
        Cijena->setPlaceholderText("npr. 5,29");
        auto* form = new QFormLayout;
        form->addRow("Sifra artikla", Sifra);
        form->addRow("", Artikal);
        // The label carries the event number given at construction.
        form->addRow("Cijena u akciji " + QString::number(event), Cijena);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            // Both texts go to LineProblem as typed, trimmed; reading and checking the price is
            // left to it.
            const std::string why = core_.Prices().LineProblem(code(), price());
            if (why.empty()) return accept();
            core_.Ask().ShowError(why);
        });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(Sifra, &QLineEdit::textChanged, this, [this] { showArticle(); });
        auto* l = new QVBoxLayout(this);
        l->addLayout(form);
        l->addWidget(buttons);
        resize(420, 0);
    }
    std::string code() const { return Sifra->text().trimmed().toStdString(); }
    std::string price() const { return Cijena->text().trimmed().toStdString(); }

    QLineEdit *Sifra, *Cijena;
    QLabel* Artikal;

private:
    void showArticle() {
        // Each change to the code looks the article up again; an empty code clears the line.
        if (code().empty()) return Artikal->clear();
        const auto a = core_.Prices().ArticleOfLine(event_, code());
        if (!a) return Artikal->setText("Nema artikla sa sifrom " + QString::fromStdString(code()));
        QString text = displayText(a->name, core_.codePage).trimmed() + ", cijena " + money(a->price);
        // The event price is added only when the article already has one in this event.
        if (a->inEvent) text += ", u akciji " + money(*a->inEvent);
        Artikal->setText(text);
    }
    AppCore& core_;
    int event_;
};

}  // namespace

TEventsPage::TEventsPage(AppCore& core, Dialogs& dialogs, QWidget* parent)
    : TTabPage("Akcije i cijene", parent), core_(core), dialogs_(dialogs) {
    Akcije = resultTable(this, "Akcije", {"Broj", "Naziv", "Od", "Do", "Prioritet", "Stanje", "Artikala"});
    Nova = button(this, "Nova", "Nova akcija");
    Cijena = button(this, "Cijena", "Cijena artikla");
    Ucitaj = button(this, "Ucitaj", "Ucitaj cijene");
    Pregled = button(this, "Pregled", "Pregled slanja");
    Primijeni = button(this, "Primijeni", "Primijeni sada");
    Ukloni = button(this, "Ukloni", "Ukloni");
    connect(Nova, &QPushButton::clicked, this, [this] { NovaClick(); });
    connect(Cijena, &QPushButton::clicked, this, [this] { CijenaClick(); });
    connect(Ucitaj, &QPushButton::clicked, this, [this] { UcitajClick(); });
    connect(Pregled, &QPushButton::clicked, this, [this] { PregledClick(); });
    connect(Primijeni, &QPushButton::clicked, this, [this] {
        // ApplyNow may be unset; the list is reloaded either way.
        if (ApplyNow) ApplyNow();
        Show();
    });
    connect(Ukloni, &QPushButton::clicked, this, [this] { UkloniClick(); });
    auto* l = new QVBoxLayout(this);
    l->addLayout(buttonRow({Nova, Cijena, Ucitaj, Pregled, Primijeni, Ukloni}));
    l->addWidget(Akcije, 1);
    // Tab from the list goes on to the first button.
    setTabOrder(Akcije, Nova);
    // These are the tab page's hooks: entering the page reloads the list, and the new and delete
    // actions reuse the buttons' handlers.
    Enter = [this] { Show(); };
    NewRow = [this] { NovaClick(); };
    DeleteRow = [this] { UkloniClick(); };
    FirstField = Akcije;
}

void TEventsPage::Show() {
    // The number is read before the rows are cleared, because clearing loses the selection.
    const int chosen = Chosen();
    Akcije->setRowCount(0);
    const CommandResult r = RunCommand(core_, *FindCommand("events"), {});
    for (const std::vector<std::string>& cells : r.rows) {
        const int row = Akcije->rowCount();
        Akcije->insertRow(row);
        // Cells beyond the table's columns are dropped, and a short row leaves its remaining cells
        // empty.
        for (int col = 0; col < static_cast<int>(cells.size()) && col < Akcije->columnCount(); ++col)
            Akcije->setItem(row, col, new QTableWidgetItem(QString::fromStdString(cells[col])));
        // The event chosen before the reload is selected again, found by its number.
        if (cells[0] == std::to_string(chosen)) Akcije->selectRow(row);
    }
    fitColumns(Akcije, 1);
    // If that event is gone, or none was chosen, the last event is selected.
    if (Akcije->currentRow() < 0 && Akcije->rowCount() > 0) Akcije->selectRow(Akcije->rowCount() - 1);
}

int TEventsPage::Chosen() const {
    const int row = Akcije->currentRow();
    // Column 0 holds the event number. Text that is not a number gives 0, the same as no choice.
    return row < 0 || !Akcije->item(row, 0) ? 0 : Akcije->item(row, 0)->text().toInt();
}

void TEventsPage::NovaClick() {
    TEventDialog d(core_, this);
    if (d.exec() != QDialog::Accepted) return;
    // Priority is always sent. An empty end is left out, which makes the event a new regular price
    // from its start.
    std::map<std::string, std::string> add = {{"name", d.Naziv->text().trimmed().toStdString()},
                                              {"from", d.Od->text().trimmed().toStdString()},
                                              {"priority", std::to_string(d.Prioritet->value())}};
    if (!d.Do->text().trimmed().isEmpty()) add["to"] = d.Do->text().trimmed().toStdString();
    const CommandResult made = RunOnLineOpen(core_, "event-add", add);
    // The new event's number is taken from the last fact the command returns. With a failed
    // command or no facts, nothing more is done.
    if (made.status != Done || made.facts.empty()) return;
    const std::string number = made.facts.back().second;
    // The rule goes as a second command, only when a percentage was typed, and its group and
    // rounding only when they were chosen. std::to_string writes six decimals, so -10 is sent as
    // "-10.000000".
    if (const auto p = d.percent()) {
        std::map<std::string, std::string> rule = {{"number", number}, {"percent", std::to_string(*p)}};
        if (const auto g = d.group()) rule["group"] = std::to_string(*g);
        if (!d.ending().empty()) rule["round"] = d.ending();
        RunOnLineOpen(core_, "event-rule", rule);
    }
    core_.Log("Akcija " + number + " napravljena");
    Show();
}

void TEventsPage::CijenaClick() {
    const int n = Chosen();
    // With no event chosen, only a log line is written and no dialog opens.
    if (!n) return core_.Log("Izaberite akciju");
    TLinePriceDialog d(core_, n, this);
    if (d.exec() != QDialog::Accepted) return;
    RunOnLineOpen(core_, "event-price", {{"number", std::to_string(n)}, {"code", d.code()}, {"price", d.price()}});
    Show();
}

void TEventsPage::UcitajClick() {
    const int n = Chosen();
    if (!n) return core_.Log("Izaberite akciju");
    if (const auto file = dialogs_.OpenFileName("Cijene (*.xlsx *.xls *.csv)"))
        RunOnLineOpen(core_, "event-import", {{"number", std::to_string(n)}, {"file", *file}});
    Show();
}

void TEventsPage::PregledClick() {
    const int n = Chosen();
    if (!n) return core_.Log("Izaberite akciju");
    // The event's start and end are read from the chosen row's Od and Do cells (columns 2 and 3)
    // as the list shows them.
    const int row = Akcije->currentRow();
    std::vector<int> registers;
    // Every known register is planned, not only the one on the open line.
    for (const RegisterInfo& r : core_.RegisterList().List()) registers.push_back(r.number);
    // What its start and its end send to each register: the prices that change at that moment,
    // each with its price before and after, as each register's model would take them.
    for (int col : {2, 3}) {
        const std::string at = Akcije->item(row, col) ? Akcije->item(row, col)->text().toStdString() : "";
        const auto moment = prices::instantOf(at);
        // A cell that instantOf cannot turn into a moment is skipped.
        if (!moment) continue;
        core_.Log(std::string(col == 2 ? "Pocetak" : "Kraj") + " akcije " + std::to_string(n) + " (" + at + "):");
        const auto changes = core_.Prices().ChangesAt(*moment);
        std::map<int32_t, double> prices;
        // Only each change's second value, the new price, is planned; the first value, the old
        // price, is kept for the log.
        for (const auto& [code, change] : changes) prices[code] = change.second;
        // The callback fills each register's part with these prices, and each part that comes back
        // is logged line by line and then summed up.
        for (const DryRunPart& part : core_.Checks().DryRun(registers, [&](DryRunPart& p) { core_.Checks().PlanPrices(p, prices); })) {
            for (const DryRunPart::Line& l : part.lines) {
                const auto c = changes.find(l.code);
                // A line whose code is not among the changes logs only its planned price, such as
                // "Kasa 2: 15 Mlijeko: 1.20"; a changed line shows "1.10 -> 1.20".
                core_.Log("Kasa " + std::to_string(part.registerNumber) + ": " + std::to_string(l.code) + " " +
                          displayText(l.name, core_.codePage).toStdString() + ": " +
                          (c == changes.end() ? "" : ::money(c->second.first) + " -> ") + ::money(l.price));
            }
            core_.Log(part.summary());
        }
    }
}

void TEventsPage::UkloniClick() {
    const int n = Chosen();
    if (!n) return core_.Log("Izaberite akciju");
    // Nothing is removed unless the user confirms.
    if (!dialogs_.Confirm("Ukloniti akciju " + std::to_string(n) + "?")) return;
    RunOnLineOpen(core_, "event-remove", {{"number", std::to_string(n)}});
    Show();
}

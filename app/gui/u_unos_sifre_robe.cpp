/*
 * Edits the current row of `dm_.froba` in a modal form. `FormShow` must be called before each
 * showing: it loads the row's fields, decoding name and barcode with the given code page, limits
 * the name to the register's length, and fills the rate list from `dm_.Stope`. OK calls
 * `storeIntoRow`, which writes six boxes back and keeps the dialog open on any exception. The net
 * quantity and unit are not written to the row; the caller sets them with `ShowUnit` and reads
 * them with `NetTyped` and `UnitTyped`, and `PriceTyped` tells whether the price box was edited.
 */
#include "u_unos_sifre_robe.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "DM_db_source.h"
#include "Dialogs.h"
#include "Numbers.h"
#include "FormKeys.h"

namespace {

// Number boxes take only what can make a number (a decimal comma counts as a point).
QValidator* numberValidator(QObject* parent) {
    // Partial inputs such as "", "-" or "12," are accepted so that a number can be typed one
    // character at a time, and "12,5" passes as a whole.
    return new QRegularExpressionValidator(QRegularExpression(R"([+-]?[0-9]*([.,][0-9]*)?)"), parent);
}

// Example: "  3,50 " is trimmed and becomes the bytes "3.50".
db::Value numberOf(const QString& text) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return db::Value(latin1Bytes(t));  // empty stores null; anything else must read as a number
}

}  // namespace

TAzuroba::TAzuroba(Tdm_db& dm, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), dm_(dm), dialogs_(dialogs) {
    setObjectName("Azuroba");
    setWindowTitle("Unos - azuriranje sifre robe");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    // Each box gets a character limit, and number boxes also get a validator owned by the box
    // itself.
    auto make = [this](const char* name, int maxLength, bool number) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setMaxLength(maxLength);
        if (number) e->setValidator(numberValidator(e));
        return e;
    };
    DBEdit1 = make("DBEdit1", 12, true);
    DBEdit2 = make("DBEdit2", 32, false);
    DBEdit3 = make("DBEdit3", 12, true);
    DBEdit4 = make("DBEdit4", 20, true);
    DBEdit5 = make("DBEdit5", 12, true);
    DBEdit6 = make("DBEdit6", 14, false);
    DBLookupComboBox1 = new QComboBox(this);
    DBLookupComboBox1->setObjectName("DBLookupComboBox1");
    Neto = make("Neto", 12, true);
    Jedinica = new QComboBox(this);
    Jedinica->setObjectName("Jedinica");
    // The empty first entry stands for no unit and is index 0.
    for (const char* u : {"", "kg", "g", "l", "ml", "m", "kom"}) Jedinica->addItem(u);
    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OK");
    Odustani = new QPushButton("Odustani", this);
    Odustani->setObjectName("Odustani");

    auto* form = new QFormLayout;
    form->addRow("Sifra", DBEdit1);
    form->addRow("Naziv robe - artikla", DBEdit2);
    // A name that reaches what the register keeps stops there: said, not silently.
    NazivGranica = new QLabel(this);
    NazivGranica->setObjectName("NazivGranica");
    NazivGranica->hide();
    form->addRow("", NazivGranica);
    connect(DBEdit2, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Example: with a limit of 20, a name of 20 characters shows the notice. With the full 32,
        // the notice never shows, because 32 is already the box's own limit.
        const bool full = text.size() >= nameLimit_ && nameLimit_ < 32;
        NazivGranica->setText("Kasa prima najvise " + QString::number(nameLimit_) + " znakova naziva");
        NazivGranica->setVisible(full);
    });
    form->addRow("Grupa Robe", DBEdit3);
    form->addRow("Cijena Robe", DBEdit4);
    auto* rate = new QHBoxLayout;
    rate->addWidget(DBEdit5, 1);
    rate->addWidget(DBLookupComboBox1, 2);
    form->addRow("Tarifna grupa", rate);
    form->addRow("Bar kod", DBEdit6);
    auto* net = new QHBoxLayout;
    net->addWidget(Neto, 1);
    net->addWidget(Jedinica, 1);
    form->addRow("Neto kolicina", net);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(Odustani);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);

    connect(OKButton, &QPushButton::clicked, this, [this] {
        if (storeIntoRow()) accept();
    });
    formKeys(this, {DBEdit1, DBEdit2, DBEdit3, DBEdit4, DBEdit5, DBLookupComboBox1, DBEdit6, Neto, Jedinica}, OKButton,
             Odustani);
    // Picking a rate copies that item's code into `DBEdit5`. Typing a code in `DBEdit5` selects
    // the matching item. Both connections use signals that fire only on user actions, so neither
    // update sets off the other.
    connect(DBLookupComboBox1, &QComboBox::activated, this, [this](int i) {
        DBEdit5->setText(DBLookupComboBox1->itemData(i).toString());
    });
    connect(DBEdit5, &QLineEdit::textEdited, this, [this] { syncLookupFromEdit(); });
    // A unit goes with a net quantity: without one there is none to choose, and Enter in the
    // empty quantity ends the form.
    connect(Neto, &QLineEdit::textChanged, this, [this](const QString& text) {
        // An empty quantity disables the unit and resets it to the empty entry.
        Jedinica->setEnabled(!text.trimmed().isEmpty());
        if (text.trimmed().isEmpty()) Jedinica->setCurrentIndex(0);
    });
}

void TAzuroba::FormShow(CodePage cp, int nameLimit) {
    cp_ = cp;
    const db::Table& t = dm_.froba;
    auto text = [&](const char* f) { return QString::fromStdString(t.fieldByName(f).asString()); };
    DBEdit1->setText(text(db::col::ArticleCode));
    const QString name = decodeText(t.fieldByName(db::col::ArticleName).asString(), cp);
    nameLimit_ = std::min(nameLimit, 32);
    // `setText` cuts text to the box's maximum length, so the limit is raised to the stored name's
    // length first. Example: limit 20 and a stored name of 25 characters gives 25, and the name
    // loads whole.
    DBEdit2->setMaxLength(std::max<int>(nameLimit_, static_cast<int>(name.size())));
    DBEdit2->setText(name);
    DBEdit3->setText(text(db::col::GroupNumber));
    DBEdit4->setText(text(db::col::Price));
    DBEdit5->setText(text(db::col::Rate));
    DBEdit6->setText(decodeText(t.fieldByName(db::col::Barcode).asString(), cp));
    DBLookupComboBox1->clear();
    db::Table& stope = dm_.Stope;
    // The text in column 1 is shown in the list, and the code in column 0 is stored as the item's
    // data.
    for (int r = 0; r < stope.recordCount(); ++r)
        DBLookupComboBox1->addItem(decodeText(stope.valueAt(r, 1).asString(), cp),
                                   QString::fromStdString(stope.valueAt(r, 0).asString()));
    // When no item matches the code in `DBEdit5`, the index is -1 and the list shows no selection.
    syncLookupFromEdit();
    DBEdit2->setFocus();
}

void TAzuroba::ShowUnit(const std::string& net, const std::string& unit) {
    Neto->setText(QString::fromStdString(net));
    // A unit not in the list gives -1 from `findText`, which `max` turns into the empty entry.
    Jedinica->setCurrentIndex(std::max(0, Jedinica->findText(QString::fromStdString(unit))));
}

std::string TAzuroba::NetTyped() const { return decimalPoint(Neto->text().trimmed().toStdString()); }
// Returns true only if the user edited the price after the last `setText`, because `setText`
// clears the modified flag.
bool TAzuroba::PriceTyped() const { return DBEdit4->isModified(); }
std::string TAzuroba::UnitTyped() const { return Jedinica->currentText().toStdString(); }

void TAzuroba::syncLookupFromEdit() {
    int i = DBLookupComboBox1->findData(DBEdit5->text().trimmed());
    DBLookupComboBox1->setCurrentIndex(i);
}

bool TAzuroba::storeIntoRow() {
    db::Table& t = dm_.froba;
    try {
        // The fields are written in this order. The first one that throws stops the rest, its
        // message is shown, and the dialog stays open.
        t.setField(db::col::ArticleCode, numberOf(DBEdit1->text()));
        t.setField(db::col::ArticleName, encodeText(DBEdit2->text(), cp_));
        t.setField(db::col::GroupNumber, numberOf(DBEdit3->text()));
        t.setField(db::col::Price, numberOf(DBEdit4->text()));
        t.setField(db::col::Rate, numberOf(DBEdit5->text()));
        t.setField(db::col::Barcode, encodeText(DBEdit6->text(), cp_));
        return true;
    } catch (const std::exception& e) {
        dialogs_.ShowError(e.what());
        return false;
    }
}

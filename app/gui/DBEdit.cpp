/*
 * Binds a line edit to one field of a table's current row. The constructor picks text or numeric
 * handling from the column definition, subscribes to the table so any table event reloads the box,
 * and turns each user edit into a Store call, first putting a browsing row into edit state. The
 * storing_ flag is set around every write the box makes itself, so the table events those writes
 * cause do not reload the box over what is being typed.
 */
#include "DBEdit.h"

#include <QRegularExpressionValidator>
#include <algorithm>
#include <stdexcept>

#include "Dataset.h"

DBEdit::DBEdit(db::Table& table, std::string field, std::function<CodePage()> codePage, QWidget* parent)
    : QLineEdit(parent), table_(table), field_(std::move(field)), codePage_(std::move(codePage)) {
    const db::ColumnDef* col = table_.def().column(field_);
    // A field the definition does not name is handled as text and keeps the default limit.
    numeric_ = col && col->type != db::ColumnType::Text;
    if (col && !numeric_) {
        limit_ = col->width;
        setMaxLength(limit_);
    }
    if (numeric_)
        setValidator(new QRegularExpressionValidator(QRegularExpression(R"([+-]?[0-9]*([.,][0-9]*)?)"), this));
    subscription_ = table_.subscribe([this](db::Dataset::Event) {
        if (!storing_) Reload();
    });
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (!table_.active()) return;
        if (table_.state() == db::DatasetState::Browse) {
            storing_ = true;  // starting the edit must not put the old value back into this box
            table_.edit();
            storing_ = false;
        }
        try {
            Store();
        } catch (const std::exception&) {
            // An incomplete number ("-") is taken once it reads as one; "Sacuvaj" reports it.
        }
    });
    Reload();
}

DBEdit::~DBEdit() { table_.unsubscribe(subscription_); }

void DBEdit::Reload() {
    if (!table_.active()) {
        clear();
        return;
    }
    db::Value v = table_.fieldByName(field_);
    QString text = v.kind() == db::Value::Kind::Text ? decodeText(v.text(), codePage_())
                                                     : QString::fromStdString(v.asString());
    if (text == this->text()) return;
    // A longer stored value is never cut: in a width-10 column holding 12 characters, the maximum
    // length becomes 12.
    if (!numeric_) setMaxLength(std::max<int>(limit_, static_cast<int>(text.size())));
    setText(text);
}

void DBEdit::SetLimit(int characters) {
    if (numeric_) return;
    // A limit above the column's width is lowered to that width; the current text still sets a
    // higher maximum if it is longer.
    if (const db::ColumnDef* col = table_.def().column(field_)) characters = std::min(characters, col->width);
    limit_ = characters;
    setMaxLength(std::max<int>(limit_, static_cast<int>(text().size())));
}

void DBEdit::Store() {
    storing_ = true;
    struct Reset {
        bool& b;
        ~Reset() { b = false; }
    } reset{storing_};
    if (numeric_) {
        QString t = text().trimmed();
        // A comma typed as the decimal mark is stored as a point: " 3,5 " becomes "3.5".
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        table_.setField(field_, latin1Bytes(t));
    } else {
        if (const QString bad = lettersNotHeld(text(), codePage_()); !bad.isEmpty())
            throw std::invalid_argument("Ovi znakovi se ne mogu upisati: " + bad.toStdString());
        table_.setField(field_, encodeText(text(), codePage_()));
    }
}

// Stops at the first box whose value is refused; the boxes before it have already stored theirs.
bool storeAll(std::initializer_list<DBEdit*> edits, const std::function<void(const std::string&)>& error) {
    try {
        for (DBEdit* e : edits) e->Store();
        return true;
    } catch (const std::exception& e) {
        error(e.what());
        return false;
    }
}

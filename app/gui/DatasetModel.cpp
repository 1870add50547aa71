/*
 * Shows a table's rows through a Qt table model and keeps a grid view's selection in step with the
 * table's cursor. The model maps each configured column to a field index and redoes that on every
 * data change with a model reset, and it reports cursor moves through currentRowChanged. The grid
 * selects the reported row, and a row picked in the grid moves the table's cursor. syncing_ stops
 * these two directions from feeding each other.
 */
#include "DatasetModel.h"

#include <QHeaderView>

#include "Schema.h"

DatasetModel::DatasetModel(db::Table& table, std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), table_(table), columns_(std::move(columns)) {
    findFields();
    subscription_ = table_.subscribe([this](db::Dataset::Event e) {
        if (e == db::Dataset::Event::DataChanged) {
            beginResetModel();
            findFields();  // the table knows its columns once it is open
            endResetModel();
            emit currentRowChanged(table_.recNo());
        } else if (e == db::Dataset::Event::CurrentChanged) {
            emit currentRowChanged(table_.recNo());
        }
    });
}

void DatasetModel::findFields() {
    fieldNo_.clear();
    // The index is looked up by field name; data() leaves any column whose index is negative
    // empty.
    for (const auto& c : columns_) fieldNo_.push_back(table_.columnIndex(c.field));
}

DatasetModel::~DatasetModel() { table_.unsubscribe(subscription_); }

int DatasetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.recordCount();
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

namespace {
// What a row's mark says, for the mark column's tooltip.
QString markMeaning(const QString& mark) {
    if (mark == "NOV") return "NOV: nova, jos nije u kasi";
    if (mark == "PRO") return "PRO: promijenjena, izmjena jos nije u kasi";
    if (mark == "OBR") return "OBR: oznacena za brisanje iz kase";
    if (mark == "OCI") return "OCI: ocitana iz kase ili potvrdjena u kasi";
    return "Bez oznake: kao u kasi";
}
}  // namespace

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    // Indexes past the table's record count give no value.
    if (!index.isValid() || index.row() >= table_.recordCount()) return {};
    const int c = index.column();
    const GridColumn& col = columns_[c];
    if (role == Qt::TextAlignmentRole) {
        // Money columns are right-aligned whatever alignment they were given, and every cell is
        // centred vertically.
        const Qt::Alignment a = col.shown == GridColumn::Shown::Money ? Qt::AlignRight : col.alignment;
        return QVariant::fromValue(a | Qt::AlignVCenter);
    }
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || fieldNo_[c] < 0) return {};
    db::Value v = table_.valueAt(index.row(), fieldNo_[c]);
    // The note callback is asked for both display and tooltip. Its text becomes the tooltip, and
    // in a money cell it also adds the " *" marker.
    const QString noted = note ? note(index.row(), col) : QString();
    if (role == Qt::ToolTipRole) {
        if (!noted.isEmpty()) return noted;
        // Without a note, only the mark column has a tooltip: the meaning of its trimmed code.
        return col.field == db::col::Mark ? QVariant(markMeaning(QString::fromStdString(v.asString()).trimmed())) : QVariant();
    }
    // A hidden column only tells whether a value exists. Null or empty shows blank; anything else
    // shows five asterisks.
    if (col.shown == GridColumn::Shown::Hidden) return v.isNull() || v.asString().empty() ? QString() : QString("*****");
    // A text value in a money column falls through and shows as stored. A number 3.5 shows as
    // "3.50", or as "3.50 *" when it has a note.
    if (col.shown == GridColumn::Shown::Money && !v.isNull() && v.kind() != db::Value::Kind::Text)
        return QString::number(v.asFloat(), 'f', 2) + (noted.isEmpty() ? "" : " *");
    if (v.kind() == db::Value::Kind::Text) return decodeText(v.text(), codePage_);
    return QString::fromStdString(v.asString());
}

QVariant DatasetModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && section < columnCount()) {
        if (role == Qt::DisplayRole) return columns_[section].title;
        if (role == Qt::ToolTipRole && !columns_[section].tooltip.isEmpty()) return columns_[section].tooltip;
    }
    return QAbstractTableModel::headerData(section, o, role);
}

void DatasetModel::setCodePage(CodePage cp) {
    if (cp == codePage_) return;
    codePage_ = cp;
    // The whole range is signalled so every view repaints in the new code page; an empty table
    // needs nothing.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

DBGrid::DBGrid(QWidget* parent) : QTableView(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);  // browse only
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);  // Tab goes on to the next control, not cell by cell
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height: the font's line height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->hide();
}

void DBGrid::setDatasetModel(DatasetModel* m) {
    model_ = m;
    setModel(m);
    // Widths come from the column definitions before the widest column is set to stretch.
    for (size_t i = 0; i < m->columns().size(); ++i)
        setColumnWidth(static_cast<int>(i), m->columns()[i].width);
    stretchWidest();
    connect(m, &DatasetModel::currentRowChanged, this, &DBGrid::showCurrent);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur) {
                // A move that showCurrent itself makes, or an invalid index, is not sent back to
                // the table.
                if (syncing_ || !cur.isValid()) return;
                syncing_ = true;
                model_->table().moveTo(cur.row());
                syncing_ = false;
            });
    // The grid starts on the table's current row.
    showCurrent(m->table().recNo());
}

void DBGrid::stretchWidest() {
    if (!model_ || model_->columns().empty()) return;
    size_t widest = 0;
    // Ties keep the earlier column: with widths 40, 200, 200, column 1 stretches.
    for (size_t i = 1; i < model_->columns().size(); ++i)
        if (model_->columns()[i].width > model_->columns()[widest].width) widest = i;
    // Stretch-last is turned off so that only the widest column takes the spare width.
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(static_cast<int>(widest), QHeaderView::Stretch);
}

void DBGrid::showCurrent(int row) {
    // Ignored while the grid itself is moving the table, and for a row outside the model.
    if (syncing_ || row < 0 || row >= model_->rowCount()) return;
    syncing_ = true;
    // The current column is kept; with none (-1), column 0 is used.
    QModelIndex i = model_->index(row, std::max(0, currentIndex().column()));
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(i);
    syncing_ = false;
}

/*
 * Implements in-memory cursors. Dataset holds column names, rows and a current position, and tells
 * subscribed listeners of state, data and position changes. Query fills these from one select on
 * its connection. Table loads every row of one table, keeps the rows sorted by order_ (an index or
 * the base columns, with the key appended), and writes each insert, edit and delete through its
 * connection, committing it before it changes the in-memory copy. Edits go through buffer_: edit()
 * or append() fills it, setField() converts values into it, post() writes it back and re-places
 * it, and cancel() drops it; navigation first calls leaveEditing(), which in Table cancels an
 * unposted change.
 */
#include "Dataset.h"

#include <algorithm>

namespace db {

// ---- Dataset -------------------------------------------------------------------------------

void Dataset::first() {
    leaveEditing();
    cur_ = 0;
    // On an empty set cur_ stays 0 with no row behind it, so eof() is the only sign.
    eof_ = rows_.empty();
    notify(Event::CurrentChanged);
}

void Dataset::next() {
    leaveEditing();
    // With 3 rows and cur_ 2, 3 < 3 fails: eof_ is set, cur_ stays 2 and no CurrentChanged is
    // sent.
    if (cur_ + 1 < recordCount()) {
        ++cur_;
        notify(Event::CurrentChanged);
    } else {
        eof_ = true;
    }
}

void Dataset::prior() {
    leaveEditing();
    if (cur_ > 0) --cur_;
    // Leaves eof as soon as any row exists, even when already on row 0.
    eof_ = rows_.empty();
    notify(Event::CurrentChanged);
}

void Dataset::last() {
    leaveEditing();
    // Keeps cur_ at 0 on an empty set, where recordCount() - 1 is -1.
    cur_ = std::max(0, recordCount() - 1);
    eof_ = rows_.empty();
    notify(Event::CurrentChanged);
}

void Dataset::moveTo(int row) {
    leaveEditing();
    // Returns before clamp, whose upper bound would be -1 here; nothing is notified.
    if (rows_.empty()) return;
    // With 4 rows, row 10 goes to 3 and row -2 to 0.
    cur_ = std::clamp(row, 0, recordCount() - 1);
    eof_ = false;
    notify(Event::CurrentChanged);
}

int Dataset::fieldIndex(const std::string& name) const {
    // Linear scan; with duplicate names the first one wins.
    for (size_t i = 0; i < names_.size(); ++i)
        if (equalsIgnoreCase(names_[i], name)) return static_cast<int>(i);
    return -1;
}

Value Dataset::fieldByName(const std::string& name) const {
    int i = fieldIndex(name);
    // An unknown name throws even on an empty set.
    if (i < 0) throw DbError("Field '" + name + "' not found");
    if (rows_.empty()) return {};
    return rows_[cur_][i];
}

std::vector<std::string> Dataset::fieldNames() const { return names_; }

// at() throws std::out_of_range for a bad row or field.
Value Dataset::valueAt(int row, int field) const { return rows_.at(row).at(field); }

int Dataset::subscribe(Listener l) {
    // Ids start at 1 and only grow, so a freed id is never handed out again.
    listeners_.emplace_back(nextListener_, std::move(l));
    return nextListener_++;
}

void Dataset::unsubscribe(int id) {
    std::erase_if(listeners_, [id](const auto& p) { return p.first == id; });
}

void Dataset::notify(Event e) {
    // Iterates a copy, so a listener may subscribe or unsubscribe during the call; one removed
    // meanwhile still gets this event.
    for (auto& [id, l] : std::vector(listeners_)) l(e);
}

void Dataset::setState(DatasetState s) {
    // Setting the same state sends no StateChanged.
    if (s == state_) return;
    state_ = s;
    notify(Event::StateChanged);
}

// ---- Query ---------------------------------------------------------------------------------

void Query::close() {
    rows_.clear();
    names_.clear();
    cur_ = 0;
    eof_ = true;
    setState(DatasetState::Inactive);
}

void Query::open(const std::string& sql, const std::vector<Value>& params) {
    close();
    // If select throws, the query is already closed and stays Inactive.
    ResultSet rs = c_.select(sql, params);
    names_ = std::move(rs.columns);
    rows_ = std::move(rs.rows);
    eof_ = rows_.empty();
    // StateChanged comes before DataChanged; cur_ is 0 from close().
    setState(DatasetState::Browse);
    notify(Event::DataChanged);
}

unsigned Query::execSQL(const std::string& sql, const std::vector<Value>& params) {
    close();
    // Leaves the query closed and returns the number of rows affected.
    return c_.execute(sql, params);
}

// ---- Table ---------------------------------------------------------------------------------

void Table::requireActive() const {
    if (!active()) throw DbError("Table " + def_.name + " is not open");
}

void Table::requireEditing() const {
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert)
        throw DbError("Table " + def_.name + " is not in edit or insert mode");
}

// A pending insert or edit ends with the next table operation: the change that was not
// posted is dropped rather than posted behind the caller's back.
void Table::leaveEditing() {
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) cancel();
}

std::string Table::selectSql() const {
    std::string s;
    // Columns A and B of table T give "SELECT A, B FROM T".
    for (const auto& c : def_.columns) s += (s.empty() ? "SELECT " : ", ") + c.name;
    return s + " FROM " + def_.name;
}

void Table::open() {
    // An open table is not reloaded. Lookup sources open first, so lookup() finds their rows.
    if (active()) return;
    for (auto& l : lookups_) l.source->open();
    names_.clear();
    for (const auto& c : def_.columns) names_.push_back(c.name);
    key_.clear();
    for (const auto& k : def_.keyColumns()) key_.push_back(fieldIndex(k));
    rows_ = c_.select(selectSql()).rows;
    // Re-applies the saved index and sorts; an index missing from def_ throws here. resort() may
    // send DataChanged before the StateChanged below.
    setIndexName(indexName_);
    cur_ = 0;
    eof_ = rows_.empty();
    setState(DatasetState::Browse);
    notify(Event::DataChanged);
}

// names_ and key_ are kept, unlike in Query::close.
void Table::close() {
    rows_.clear();
    cur_ = 0;
    eof_ = true;
    setState(DatasetState::Inactive);
    notify(Event::DataChanged);
}

void Table::refresh() {
    requireActive();
    leaveEditing();
    // Taken before reloading: the current row's key and its position.
    Bookmark b = bookmark();
    rows_ = c_.select(selectSql()).rows;
    sortRows();
    eof_ = rows_.empty();
    // If the row is gone, the position is kept within range: row 7 of a set now 5 rows long
    // becomes row 4.
    if (!gotoBookmark(b)) cur_ = std::clamp(b.row, 0, std::max(0, recordCount() - 1));
    notify(Event::DataChanged);
}

void Table::setIndexName(const std::string& name) {
    std::vector<int> order;
    if (!name.empty()) {
        const IndexDef* x = def_.index(name);
        if (!x) throw DbError("Index '" + name + "' not found in table " + def_.name);
        for (const auto& c : x->columns) order.push_back(fieldIndex(c));
    } else {
        // Base order columns that this table lacks are skipped.
        for (const auto& c : baseOrder_)
            if (fieldIndex(c) >= 0) order.push_back(fieldIndex(c));
    }
    // The key breaks ties, so equal names or codes always come in the same order.
    for (int k : key_)
        if (std::find(order.begin(), order.end(), k) == order.end()) order.push_back(k);
    // Stored only after the name was validated, so a bad name keeps the previous order.
    indexName_ = name;
    order_ = std::move(order);
    resort();
}

void Table::setTextOrder(TextOrder order) {
    textOrder_ = std::move(order);
    resort();
}

void Table::resort() {
    // An empty set is neither sorted nor notified.
    if (rows_.empty()) return;
    Bookmark b = bookmark();
    sortRows();
    // Without a key the bookmark is only a position, so the cursor stays on the same place, not on
    // the same row.
    gotoBookmark(b);
    notify(Event::DataChanged);
}

int Table::compareIn(const Value& a, const Value& b) const {
    // textOrder_ applies only when both values are text; its 0 falls through to Value::compare.
    if (textOrder_ && a.kind() == Value::Kind::Text && b.kind() == Value::Kind::Text)
        if (const int c = textOrder_(a.text(), b.text())) return c;
    return Value::compare(a, b);
}

bool Table::lessRow(const Row& a, const Row& b) const {
    for (int i : order_) {
        // Compares column by column in order_; rows equal in all of them are not less.
        int c = compareIn(a[i], b[i]);
        if (c) return c < 0;
    }
    return false;
}

void Table::sortRows() {
    // Stable, so rows equal in every order column keep their relative order.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [this](const Row& a, const Row& b) { return lessRow(a, b); });
}

int Table::placeRow(Row r) {
    // upper_bound places the new row after equal ones: ordering by column 0 with values 1, 3, 3,
    // 5, a new 3 goes to position 3.
    auto it = std::upper_bound(rows_.begin(), rows_.end(), r,
                               [this](const Row& a, const Row& b) { return lessRow(a, b); });
    it = rows_.insert(it, std::move(r));
    return static_cast<int>(it - rows_.begin());
}

Row Table::keyOf(const Row& r) const {
    Row k;
    for (int i : key_) k.push_back(r[i]);
    return k;
}

// Linear scan. With an empty key_ every row matches, so gotoBookmark uses the position instead.
int Table::findKey(const Row& key) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        bool same = true;
        for (size_t j = 0; j < key_.size() && same; ++j) same = Value::compare(rows_[i][key_[j]], key[j]) == 0;
        if (same) return static_cast<int>(i);
    }
    return -1;
}

const Row& Table::currentRow() const {
    // While editing, fields are read from the buffer, not from rows_.
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) return buffer_;
    return rows_[cur_];
}

void Table::append() {
    requireActive();
    leaveEditing();
    // Restored by cancel(), because an insert has no row in rows_ yet.
    savedCur_ = cur_;
    buffer_.assign(names_.size(), Value());
    setState(DatasetState::Insert);
}

void Table::edit() {
    requireActive();
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) return;
    // An empty table has no row to edit, so this starts an insert.
    if (rows_.empty()) return append();
    // Kept for post(), whose WHERE clause needs the row as it was read.
    original_ = rows_[cur_];
    buffer_ = original_;
    setState(DatasetState::Edit);
}

void Table::cancel() {
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert) return;
    bool inserting = state_ == DatasetState::Insert;
    buffer_.clear();
    // Only an insert moves back; an edit never left its row.
    if (inserting) cur_ = std::clamp(savedCur_, 0, std::max(0, recordCount() - 1));
    setState(DatasetState::Browse);
    notify(Event::CurrentChanged);
}

// For a text column of width 5, "abcdefg" is stored as "abcde"; for a numeric column an empty text
// becomes null.
Value storedValue(const ColumnDef& col, const Value& v) {
    switch (col.type) {
        case ColumnType::Text: {
            if (v.isNull()) return {};
            std::string s = v.asString();
            if (s.size() > static_cast<size_t>(col.width)) s.resize(col.width);
            if (s.empty() && equalsIgnoreCase(col.name, db::col::Mark)) return {};
            return Value(s);
        }
        case ColumnType::Float:
            if (v.kind() == Value::Kind::Text && v.text().empty()) return {};
            return v.isNull() ? Value() : Value(v.asFloat());
        case ColumnType::Integer:
            if (v.kind() == Value::Kind::Text && v.text().empty()) return {};
            return v.isNull() ? Value() : Value(v.asInt());
    }
    return v;
}

void Table::setField(const std::string& name, const Value& v) {
    requireEditing();
    int i = fieldIndex(name);
    if (i < 0) throw DbError("Field '" + name + "' not found");
    // names_ was built from def_.columns in the same order, so i indexes both.
    buffer_[i] = storedValue(def_.columns[i], v);
}

std::string Table::whereClause(std::vector<Value>& params, const Row& old, bool wholeRow) const {
    std::string w;
    auto add = [&](int i) {
        // IS NOT DISTINCT FROM lets a null old value match a stored null, which = would not.
        w += (w.empty() ? " WHERE " : " AND ") + names_[i] + " IS NOT DISTINCT FROM ?";
        params.push_back(old[i]);
    };
    // deleteRecord selects by key; post always passes wholeRow.
    if (!key_.empty() && !wholeRow) {
        for (int i : key_) add(i);
    } else {
        for (size_t i = 0; i < names_.size(); ++i) add(static_cast<int>(i));
        // Without a key only the whole row tells; change one of equal rows.
        if (key_.empty()) w += " ROWS 1";
    }
    return w;
}

void Table::post() {
    requireEditing();
    std::vector<Value> params;
    if (state_ == DatasetState::Insert) {
        std::string cols, marks;
        for (size_t i = 0; i < names_.size(); ++i) {
            cols += (i ? ", " : "") + names_[i];
            marks += i ? ", ?" : "?";
        }
        // The buffer's values fill the SET or VALUES placeholders; whereClause appends the old
        // values after them. With 3 columns that is 3 SET values followed by 3 WHERE values.
        params = buffer_;
        c_.execute("INSERT INTO " + def_.name + " (" + cols + ") VALUES (" + marks + ")", params);
    } else {
        std::string set;
        for (size_t i = 0; i < names_.size(); ++i) set += (i ? ", " : "") + names_[i] + " = ?";
        params = buffer_;
        // The row must still be as it was read: a change another program made in between is
        // reported rather than overwritten.
        std::string where = whereClause(params, original_, true);
        // Thrown before the commit and before rows_ changes, so the Edit state and the buffer
        // survive.
        if (c_.execute("UPDATE " + def_.name + " SET " + set + where, params) == 0) throw RowChanged();
    }
    // If this throws, rows_ is untouched and the table stays in edit or insert mode.
    c_.commitRetaining();
    // The old copy goes first, so the edited row can re-sort into a new place.
    if (state_ == DatasetState::Edit) rows_.erase(rows_.begin() + cur_);
    // The cursor follows the row to its sorted position.
    cur_ = placeRow(std::move(buffer_));
    buffer_.clear();
    eof_ = false;
    setState(DatasetState::Browse);
    notify(Event::DataChanged);
}

void Table::deleteRecord() {
    requireActive();
    leaveEditing();
    // leaveEditing() has already dropped any pending insert or edit.
    if (rows_.empty()) throw DbError("Cannot perform this operation on an empty dataset");
    std::vector<Value> params;
    std::string where = whereClause(params, rows_[cur_], false);
    c_.execute("DELETE FROM " + def_.name + where, params);
    c_.commitRetaining();
    rows_.erase(rows_.begin() + cur_);
    // The cursor stays on the same index, which is now the next row; from the last of 3 rows it
    // moves to row 1 of 2.
    cur_ = std::clamp(cur_, 0, std::max(0, recordCount() - 1));
    eof_ = rows_.empty();
    notify(Event::DataChanged);
}

bool Table::locate(const std::string& field, const Value& v, bool partialText) {
    requireActive();
    leaveEditing();
    int f = fieldIndex(field);
    if (f < 0) throw DbError("Field '" + field + "' not found");
    // The fast path needs an exact, non-null search on the leading order column.
    if (!partialText && !v.isNull() && !order_.empty() && order_[0] == f) {
        // Rows ordered by this column: the first equal one is found by halving.
        auto it = std::lower_bound(rows_.begin(), rows_.end(), v,
                                   [&](const Row& r, const Value& x) { return compareIn(r[f], x) < 0; });
        if (it == rows_.end() || (*it)[f].isNull() || Value::compare((*it)[f], v) != 0) return false;
        moveTo(static_cast<int>(it - rows_.begin()));
        return true;
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Value& x = rows_[i][f];
        // The partial match is a byte prefix of asString(); it returns the first hit in the
        // current order.
        bool hit = partialText ? !x.isNull() && x.asString().starts_with(v.asString())
                               : !x.isNull() && Value::compare(x, v) == 0;
        if (hit) {
            moveTo(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

Table::Bookmark Table::bookmark() const {
    // An empty set gives row -1, which gotoBookmark rejects.
    if (rows_.empty()) return {};
    return {keyOf(rows_[cur_]), cur_};
}

bool Table::gotoBookmark(const Bookmark& b) {
    if (rows_.empty() || b.row < 0) return false;
    // Without a key, the saved position is used if it is still in range.
    int i = key_.empty() ? (b.row < recordCount() ? b.row : -1) : findKey(b.key);
    if (i < 0) return false;
    moveTo(i);
    return true;
}

void Table::addLookup(std::string name, std::string keyField, Table& source, std::string sourceKey,
                      std::string result) {
    // Keeps a pointer to source, so source must outlive this table.
    lookups_.push_back({std::move(name), std::move(keyField), &source, std::move(sourceKey),
                        std::move(result)});
}

Value Table::lookup(const Lookup& l, const Row& r) const {
    const Value& key = r[fieldIndex(l.keyField)];
    if (key.isNull()) return {};
    const Table& s = *l.source;
    int k = s.fieldIndex(l.sourceKey), res = s.fieldIndex(l.result);
    // Reads the source's loaded rows directly; the first match wins, and an unopened source gives
    // null.
    for (const Row& x : s.rows_)
        if (Value::compare(x[k], key) == 0) return x[res];
    return {};
}

Value Table::fieldByName(const std::string& name) const {
    // Lookup names are checked first, so a lookup named like a column hides that column.
    for (const auto& l : lookups_)
        if (equalsIgnoreCase(l.name, name)) return rows_.empty() && state_ != DatasetState::Insert
                                                       ? Value()
                                                       : lookup(l, currentRow());
    int i = fieldIndex(name);
    if (i < 0) throw DbError("Field '" + name + "' not found");
    // During an insert on an empty table, the buffer is still read.
    if (rows_.empty() && state_ != DatasetState::Insert) return {};
    return currentRow()[i];
}

int Table::columnIndex(const std::string& name) const {
    for (size_t i = 0; i < lookups_.size(); ++i)
        if (equalsIgnoreCase(lookups_[i].name, name)) return static_cast<int>(names_.size() + i);
    return fieldIndex(name);
}

Value Table::valueAt(int row, int field) const {
    int n = static_cast<int>(names_.size());
    // Lookup columns of valueAt read rows_, never the edit buffer.
    if (field >= n && field - n < static_cast<int>(lookups_.size()))
        return lookup(lookups_[field - n], rows_.at(row));
    return Dataset::valueAt(row, field);
}

}  // namespace db

#include "TableStore.h"

#include <cmath>

#include "DM_db_source.h"
#include "U_Podesavanje.h"

namespace device {

// A row of `t` with `key` = `number`, edited or added by `fill`, marked read and posted; the
// table is left as it was when that fails.
template <class F>
static void storeRow(db::Table& t, const char* key, int32_t number, F&& fill) {
    t.open();
    try {
        if (t.locate(key, number)) t.edit();
        else t.append();
        fill(t);
        t.setField(db::col::Mark, "OCI");
        t.post();
    } catch (...) {
        t.cancel();
        throw;
    }
}

// The row of `t` with `key` = `number` removed, when there is one.
static bool removeRow(db::Table& t, const char* key, int32_t number) {
    t.open();
    if (!t.locate(key, number)) return false;
    t.deleteRecord();
    return true;
}

void TableStore::Article(const device::Article& a) {
    storeRow(dm_.froba, db::col::ArticleCode, a.code, [&](db::Table& t) {
        t.setField(db::col::Register, 1);
        t.setField(db::col::ArticleCode, a.code);
        t.setField(db::col::ArticleName, a.name);
        t.setField(db::col::GroupNumber, a.group);
        t.setField(db::col::Rate, a.rate);
        t.setField(db::col::Barcode, a.barcode);
        t.setField(db::col::Price, std::nearbyint(a.price * 10000) / 10000);  // a currency value
    });
    ++link_.RecordsStored;
}

void TableStore::EmptyArticle(int32_t code) {
    // The open list's row goes through the list, so that it shows at once; a row the list has
    // not loaded (another program's, on a shared database) by statement. A database that
    // refuses either stops the read as a refused store does.
    db::Table& t = dm_.froba;
    if (t.active() && t.locate(db::col::ArticleCode, code)) {
        t.deleteRecord();
        ++link_.RecordsRemoved;
        return;
    }
    // An open list of a local file holds every row there is: nothing else to remove.
    if (t.active() && !dm_.OnServer()) return;
    if (!dm_.sqlexec("Delete from f_roba where f_sifra_robe = ?", {static_cast<int64_t>(code)})) throw db::DbError(dm_.greska);
    link_.RecordsRemoved += dm_.rowsChanged;
}

void TableStore::Operator(const device::Operator& op, bool withPassword) {
    storeRow(dm_.f_operateri, db::col::OperatorNumber, op.number, [&](db::Table& t) {
        t.setField(db::col::Register, 1);
        t.setField(db::col::OperatorNumber, op.number);
        t.setField(db::col::OperatorName, op.name);
        if (withPassword) t.setField(db::col::OperatorPassword, op.password);
    });
    ++link_.RecordsStored;
}

void TableStore::EmptyOperator(int32_t number) {
    if (removeRow(dm_.f_operateri, db::col::OperatorNumber, number)) ++link_.RecordsRemoved;
}

void TableStore::Group(const device::Group& g, bool withRate, int32_t registerId) {
    storeRow(dm_.f_grupe_roba, db::col::GroupNumber, g.number, [&](db::Table& t) {
        t.setField(db::col::Register, registerId);
        t.setField(db::col::GroupNumber, g.number);
        t.setField(db::col::GroupName, g.name);
        if (withRate) t.setField(db::col::GroupRate, g.rate);
    });
    ++link_.RecordsStored;
}

void TableStore::EmptyGroup(int32_t number) {
    if (!removeRow(dm_.f_grupe_roba, db::col::GroupNumber, number)) return;
    ++link_.RecordsRemoved;
    dm_.f_grupe_roba.refresh();
}

void TableStore::Rate(int index, double value) {
    static const char* const columns[] = {"A", "E", "J", "K"};
    if (index < 0 || index > 3) return;
    db::Table& t = dm_.porstope;
    t.open();
    t.edit();
    // An empty table gets its first row; the row needs its required ID.
    if (t.state() == db::DatasetState::Insert) t.setField("ID", 1);
    t.setField(columns[index], value);
    t.post();
    ++link_.RecordsStored;
}

void TableStore::Header(const device::Header& h) {
    db::Table& t = dm_.f_objekat;
    t.open();
    if (t.isEmpty()) t.append();
    else t.edit();
    t.setField(db::col::Register, 1);
    t.setField("F_RBR", 1);
    t.setField("F_NAZIV_OBJEKTA", h.shop);
    t.setField("F_TEL_BROJ", h.phone);
    t.setField("F_NAZIV_FIRME", h.company);
    t.setField("F_ADRESA_FIRME", h.address);
    t.setField("F_STAT_BROJ", h.statisticsNumber);
    t.post();
    ++link_.RecordsStored;
}

}  // namespace device

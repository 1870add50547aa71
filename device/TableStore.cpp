#include "TableStore.h"

#include <cmath>

#include "DM_db_source.h"
#include "U_Podesavanje.h"

namespace device {

void TableStore::Article(const device::Article& a) {
    db::Table& t = dm_.froba;
    t.open();
    try {
        if (t.locate(db::col::ArticleCode, a.code)) t.edit();
        else t.append();
        t.setField(db::col::Register, 1);
        t.setField(db::col::ArticleCode, a.code);
        t.setField(db::col::ArticleName, a.name);
        t.setField(db::col::GroupNumber, a.group);
        t.setField(db::col::Rate, a.rate);
        t.setField(db::col::Barcode, a.barcode);
        t.setField(db::col::Price, std::nearbyint(a.price * 10000) / 10000);  // a currency value
        t.setField(db::col::Mark, "OCI");
        t.post();
    } catch (...) {
        t.cancel();  // the list is left as it was
        throw;
    }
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
    if (!dm_.sqlexec("Delete from f_roba where f_sifra_robe=" + std::to_string(code))) throw db::DbError(dm_.greska);
    link_.RecordsRemoved += dm_.rowsChanged;
}

}  // namespace device

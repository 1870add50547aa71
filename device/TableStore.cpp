#include "TableStore.h"

#include <cmath>

#include "DM_db_source.h"
#include "U_Podesavanje.h"

namespace device {

void TableStore::Article(const device::Article& a) {
    db::Table& t = dm_.froba;
    t.open();
    try {
        if (t.locate("F_SIFRA_ROBE", a.code)) t.edit();
        else t.append();
        t.setField("F_ID_KASE", 1);
        t.setField("F_SIFRA_ROBE", a.code);
        t.setField("F_NAZIV_ROBE", a.name);
        t.setField("F_SIFRA_GRUPA", a.group);
        t.setField("F_SIFRA_POR_STOPE", a.rate);
        t.setField("F_BAR_CODE", a.barcode);
        t.setField("F_CIJENA_ROBE", std::nearbyint(a.price * 10000) / 10000);  // a currency value
        t.setField("STAT", "OCI");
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
    if (t.active() && t.locate("F_SIFRA_ROBE", code)) {
        t.deleteRecord();
        ++link_.RecordsRemoved;
        return;
    }
    if (!dm_.sqlexec("Delete from f_roba where f_sifra_robe=" + std::to_string(code))) throw db::DbError(dm_.greska);
    link_.RecordsRemoved += dm_.rowsChanged;
}

}  // namespace device

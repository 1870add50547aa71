// Operators, groups, tax rates and header, local: as the tabs' dialogs and the command line's
// set-* commands change them, under one set of rules.
#include "LocalRows.h"

#include "Backups.h"
#include <cmath>
#include <cstdio>
#include <map>

#include "ByteText.h"
#include "DM_db_source.h"
#include "DeviceModel.h"
#include "Numbers.h"
#include "Registry.h"
#include "U_Podesavanje.h"

using device::parseInt;

// ---- operators, groups, tax rates and header, local --------------------------------------------

db::Table& LocalRows::table(RowTable which) { return which == RowTable::Operators ? dm_.f_operateri : dm_.f_grupe_roba; }

void LocalRows::AddRow(RowTable which, const std::function<bool()>& edit) {
    const bool operators = which == RowTable::Operators;
    const char* field = operators ? "f_sifra_operatera" : "f_sifra_grupa";
    const int limit = operators ? CoreState::MaxOperators : CoreState::MaxGroups;
    db::Table& t = table(which);
    guarded([&] {
        // Re-read from the database each call, so a number taken by another program in the
        // meantime is seen.
        auto nextNumber = [&] { return dm_.max(operators ? "f_operateri" : "f_grupe_roba", field, "") + 1; };
        auto full = [&](int n) {
            if (n <= limit) return false;
            dialogs_.ShowError(operators ? "Dozvoljeno je max 25 operatera!" : "Dozvoljeno je max 8 grupa!");
            return true;
        };
        // The limit is checked before the dialog opens: at MaxGroups groups, the next number is
        // over it and the dialog never shows.
        if (full(nextNumber())) return;
        t.open();
        t.append();
        t.setField(db::col::Register, 1);
        t.setField(db::col::Mark, "NOV");
        if (!edit()) {
            t.cancel();
            return;
        }
        // The number is taken when the row is stored: on a shared database another program may
        // have added one while the dialog was open.
        const int n = nextNumber();
        if (full(n)) {
            t.cancel();
            return;
        }
        t.setField(field, n);
        t.setField(db::col::Mark, "NOV");
        if (!operators) {
            double rate = t.fieldByName(db::col::GroupRate).asFloat();
            // Clamped and truncated into 0..3: 3.6 becomes 3, -2 becomes 0.
            t.setField(db::col::GroupRate, rate < 0 ? 0 : rate > 3 ? 3 : static_cast<int>(rate));
        }
        if (!postOrReport(t, "Greska u pokusaju azuriranja!\r")) t.cancel();
    });
}

void LocalRows::EditRow(RowTable which, const std::function<bool()>& edit) {
    db::Table& t = table(which);
    guarded([&] {
        t.open();
        if (t.isEmpty()) return;
        t.edit();
        if (!edit()) {
            t.cancel();
            return;
        }
        // An accepted edit always marks PRO, even on a row still marked NOV.
        t.setField(db::col::Mark, "PRO");
        if (!postOrReport(t, "Greska u pokusaju azuriranja!\r")) t.cancel();
    });
}

void LocalRows::ToggleRowDeleted(RowTable which) {
    db::Table& t = table(which);
    guarded([&] {
        t.open();
        if (t.isEmpty()) return;
        std::string stat = t.fieldByName(db::col::Mark).asString();
        t.edit();
        // Only OBR and empty alternate; a NOV or PRO row unmarked ends with no mark.
        t.setField(db::col::Mark, stat == "OBR" ? "" : "OBR");
        t.post();
    });
}

void LocalRows::EmptyRows(RowTable which) {
    db::Table& t = table(which);
    guarded([&] {
        // Nothing is deleted unless the backup succeeds.
        if (!backups_.MakeBackup()) return;
        t.open();
        t.first();
        while (!t.isEmpty()) t.deleteRecord();
    });
}

// ---- as the command line gives them ---------------------------------------------------------------

void LocalRows::SetTaxRates(const std::array<std::string, 4>& rates) {
    guarded([&] {
        std::array<double, 4> v{};
        for (size_t i = 0; i < 4; ++i) {
            const auto r = numberIn(decimalPoint(rates[i]));
            // 99.99 marks a rate the register does not allow.
            if (!r || *r < 0 || *r > 99.99) {
                dialogs_.ShowError("Poreska stopa '" + rates[i] + "' nije broj od 0 do 99.99");
                return;
            }
            v[i] = *r;
        }
        db::Table& t = dm_.porstope;
        t.open();
        if (t.isEmpty()) {
            t.append();
            t.setField("ID", 1);
        } else {
            t.edit();
        }
        const char* columns[] = {"A", "E", "J", "K"};
        // All four values were checked first, so either every column changes or none.
        for (size_t i = 0; i < 4; ++i) t.setField(columns[i], v[i]);
        t.post();
    });
}

void LocalRows::SetHeader(const std::array<std::string, 5>& bytes) {
    guarded([&] {
        db::Table& t = dm_.f_objekat;
        t.open();
        const char* columns[] = {"F_NAZIV_OBJEKTA", "F_TEL_BROJ", "F_NAZIV_FIRME", "F_ADRESA_FIRME", "F_STAT_BROJ"};
        for (size_t i = 0; i < 5; ++i) {
            // The limit comes from the column's width in the table definition, in bytes.
            const int size = t.def().column(columns[i])->width;
            if (static_cast<int>(bytes[i].size()) > size) {
                dialogs_.ShowError(std::string(columns[i]) + ": najvise " + std::to_string(size) + " znakova");
                return;
            }
        }
        if (t.isEmpty()) {
            t.append();
            t.setField(db::col::Register, 1);
            t.setField("F_RBR", 1);
        } else {
            t.edit();
        }
        for (size_t i = 0; i < 5; ++i) t.setField(columns[i], bytes[i]);
        t.post();
    });
}

void LocalRows::setRow(RowTable which, int number, const std::vector<std::pair<const char*, db::Value>>& fields) {
    db::Table& t = table(which);
    const char* key = which == RowTable::Operators ? db::col::OperatorNumber : db::col::GroupNumber;
    t.open();
    // Found rows are edited and marked PRO; missing ones are appended with the number, register
    // field 1 and NOV.
    if (t.locate(key, number)) {
        t.edit();
        t.setField(db::col::Mark, "PRO");
    } else {
        t.append();
        t.setField(db::col::Register, 1);
        t.setField(key, number);
        t.setField(db::col::Mark, "NOV");
    }
    for (const auto& [field, value] : fields) t.setField(field, value);
    if (!postOrReport(t, "Greska u pokusaju azuriranja!\r")) t.cancel();
}

void LocalRows::SetOperator(const std::string& number, const std::string& name, const std::string& password) {
    guarded([&] {
        int n;
        if (!parseInt(number, n) || n < 1 || n > CoreState::MaxOperators) {
            dialogs_.ShowError("Dozvoljeno je max 25 operatera!");
            return;
        }
        // The same check the operator dialog uses, so both refuse the same text.
        if (const std::string why = OperatorPasswordProblem(password); !why.empty()) {
            dialogs_.ShowError(why);
            return;
        }
        if (name.size() > 32 || password.size() > 16) {
            dialogs_.ShowError("Naziv operatera ima najvise 32, lozinka 16 znakova");
            return;
        }
        setRow(RowTable::Operators, n, {{db::col::OperatorName, db::Value(name)}, {db::col::OperatorPassword, db::Value(password)}});
    });
}

std::string LocalRows::OperatorPasswordProblem(const std::string& text) {
    // The registers keep a password as a number: a letter would fail at the write.
    const std::string p = device::trimmedBytes(text);
    // An empty or all-blank password finds no non-digit and passes, while "12a" fails.
    if (p.find_first_not_of("0123456789") == std::string::npos) return {};
    return "Lozinka operatera mora biti broj (samo cifre 0-9)";
}

std::string LocalRows::GroupRateProblem(const std::string& text) {
    // Starts out of range, so text that does not parse also fails the range test.
    int r = -1;
    // "0" to "3" pass; "4" and "-1" fail.
    if (parseInt(text, r) && r >= 0 && r <= 3) return {};
    return "Stopa grupe mora biti broj od 0 do 3 (0 = A, 1 = E, 2 = J, 3 = K)";
}

void LocalRows::SetGroup(const std::string& number, const std::string& name, const std::string& rate) {
    guarded([&] {
        int n, r;
        if (!parseInt(number, n) || n < 1 || n > CoreState::MaxGroups) {
            dialogs_.ShowError("Dozvoljeno je max 8 grupa!");
            return;
        }
        if (const std::string problem = GroupRateProblem(rate); !problem.empty()) {
            dialogs_.ShowError(problem);
            return;
        }
        // Parsing again cannot fail, since GroupRateProblem accepted the same text.
        parseInt(rate, r);
        if (name.size() > 32) {
            dialogs_.ShowError("Naziv grupe ima najvise 32 znaka");
            return;
        }
        setRow(RowTable::Groups, n, {{db::col::GroupName, db::Value(name)}, {db::col::GroupRate, db::Value(r)}});
    });
}

std::vector<std::pair<int, std::string>> LocalRows::GroupNames() {
    std::vector<std::pair<int, std::string>> out;
    guarded([&] {
        // Ordered by the first column, so groups come by number.
        for (const db::Row& r : dm_.SQL.select("SELECT F_SIFRA_GRUPA, F_NAZIV_GRUPA FROM F_GRUPE_ROBA ORDER BY 1").rows)
            out.emplace_back(static_cast<int>(r.at(0).asInt()), r.at(1).asString());
        // Commits the read without closing the transaction's context, so the next query can run on
        // it.
        dm_.SQL.commitRetaining();
    });
    // When the query fails, guarded catches it and the list comes back empty or partial.
    return out;
}

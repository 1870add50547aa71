// The data module on a real embedded database in a temporary folder.
#include <gtest/gtest.h>

#include <memory>

#include "DM_db_source.h"
#include "Schema.h"
#include "TestSupport.h"

using db::DatasetState;
using db::Value;

namespace {

// Each test gets its own temporary folder and a database opened in it; `dir` is declared before
// `dm`, so `dm` is destroyed first and the data module is closed before the folder goes away.
class DataModule : public ::testing::Test {
protected:
    void SetUp() override { dm = openIn(dir); }

    // Calling this again on the same folder opens the same file once more, which is how tests
    // check what a change left stored; the caller owns the returned module.
    static std::unique_ptr<Tdm_db> openIn(const TempDir& d) {
        auto m = std::make_unique<Tdm_db>();
        m->DatabaseName = d.file(Tdm_db::FileName);
        m->Open();
        return m;
    }

    // Adds one article for register 1 through the dataset rather than a statement. `stat` and
    // `bar` default to null and `rate` to 0. If `post` throws, the dataset is left in Insert and
    // the caller has to cancel. After a successful post the cursor sits on the new row.
    void addArticle(double code, const std::string& name, const Value& stat = {},
                    const Value& rate = 0, const Value& bar = {}) {
        auto& t = dm->froba;
        t.open();
        t.append();
        t.setField("F_ID_KASE", 1);
        t.setField("F_SIFRA_ROBE", code);
        t.setField("F_NAZIV_ROBE", name);
        t.setField("F_SIFRA_POR_STOPE", rate);
        t.setField("F_BAR_CODE", bar);
        t.setField("STAT", stat);
        t.post();
    }

    // Walks `froba` from first to eof, so the order is that of whatever index is set; the cursor
    // is left at eof.
    std::vector<std::string> namesInOrder() {
        std::vector<std::string> v;
        for (dm->froba.first(); !dm->froba.eof(); dm->froba.next())
            v.push_back(dm->froba.fieldByName("F_NAZIV_ROBE").asString());
        return v;
    }

    TempDir dir;
    std::unique_ptr<Tdm_db> dm;
};

// A fresh database already holds four rate names, IDs 0 to 3, and a single row of tax rates.
TEST_F(DataModule, NewDatabaseHoldsTheSeedRows) {
    dm->Stope.open();
    std::vector<std::string> names;
    for (dm->Stope.first(); !dm->Stope.eof(); dm->Stope.next())
        names.push_back(dm->Stope.fieldByName("ID").asString() + "=" +
                        dm->Stope.fieldByName("NAZIV").asString());
    EXPECT_EQ(names, (std::vector<std::string>{"0=A", "1=E", "2=J", "3=K"}));
    dm->porstope.open();
    EXPECT_EQ(dm->porstope.recordCount(), 1);
}

// A database of the version that knew one register: made here, then stripped of the tables added
// since. Opened, it gains them, and register 1 holds the articles whose marks say it has them.
TEST_F(DataModule, ADatabaseOfTheOneRegisterVersionGetsItsRegisterCopyFromTheMarks) {
    // One article for each mark plus one with none. After the upgrade only the OCI row and the
    // unmarked row count as held by register 1 ("1,2"); NOV, PRO and OBR rows do not.
    addArticle(1, "u kasi", "OCI");
    addArticle(2, "bez oznake");
    addArticle(3, "nova", "NOV");
    addArticle(4, "promijenjena", "PRO");
    addArticle(5, "za brisanje", "OBR");
    // Of these two operators only the OCI one ends up held; the group has no mark at all and is
    // still held. The held text joins name and password, or name and rate, with ';'.
    dm->SQL.execute("INSERT INTO F_OPERATERI (F_ID_KASE, F_SIFRA_OPERATERA, F_NAZIV_OPERATERA, F_LOZINKA_OPERATERA, STAT) "
                    "VALUES (1, 1, 'Ana', '11', 'OCI')");
    dm->SQL.execute("INSERT INTO F_OPERATERI (F_ID_KASE, F_SIFRA_OPERATERA, F_NAZIV_OPERATERA, STAT) VALUES (1, 2, 'Novi', 'NOV')");
    dm->SQL.execute("INSERT INTO F_GRUPE_ROBA (F_ID_KASE, F_SIFRA_GRUPA, F_NAZIV_GRUPA, PORSTOPA) VALUES (1, 3, 'Pice', 1)");
    // Each drop is committed before the next. The price-history trigger goes before its table, and
    // each sequence is dropped after the table it goes with.
    for (const char* drop : {"DROP TABLE DNEVNIK", "DROP TABLE KASA_ROBA", "DROP TABLE KASA_ZAPISI", "DROP TABLE KASE",
                             "DROP SEQUENCE GEN_DNEVNIK", "DROP TABLE LABELS_PRINTED", "DROP TABLE ARTICLE_UNITS",
                             "DROP TRIGGER F_ROBA_PRICE_HISTORY", "DROP TABLE PRICE_HISTORY", "DROP SEQUENCE GEN_PRICE_HISTORY",
                             "DROP TABLE LABEL_SETTINGS", "ALTER TABLE API_JOBS DROP OWNER", "ALTER TABLE API_JOBS DROP HEARTBEAT"}) {
        dm->SQL.execute(drop);
        dm->SQL.commit();
    }
    // The article changes' trigger as the version before marked no transaction.
    dm->SQL.execute(std::string("CREATE OR ALTER TRIGGER ") + db::schema::ArticleChangesTrigger +
                    " FOR F_ROBA ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 1 "
                    "AS BEGIN IF (INSERTING OR DELETING OR NEW.F_NAZIV_ROBE IS DISTINCT FROM OLD.F_NAZIV_ROBE "
                    "OR NEW.F_BAR_CODE IS DISTINCT FROM OLD.F_BAR_CODE OR NEW.F_SIFRA_GRUPA IS DISTINCT FROM OLD.F_SIFRA_GRUPA "
                    "OR NEW.F_SIFRA_POR_STOPE IS DISTINCT FROM OLD.F_SIFRA_POR_STOPE OR NEW.F_CIJENA_ROBE IS DISTINCT FROM "
                    "OLD.F_CIJENA_ROBE OR NEW.F_KOLICINA IS DISTINCT FROM OLD.F_KOLICINA "
                    "OR (NEW.STAT IS DISTINCT FROM OLD.STAT AND (NEW.STAT = 'OBR' OR OLD.STAT = 'OBR'))) THEN "
                    "UPDATE OR INSERT INTO ARTICLE_CHANGES (F_SIFRA_ROBE, VRIJEME) VALUES (COALESCE(NEW.F_SIFRA_ROBE, "
                    "OLD.F_SIFRA_ROBE), CAST(CURRENT_TIMESTAMP AS VARCHAR(24))) MATCHING (F_SIFRA_ROBE); END");
    dm->SQL.commit();
    // Even with the later tables stripped, `schemaDifference` reports nothing. The attachment is
    // then closed so the next `openIn` runs the upgrade.
    EXPECT_EQ(db::schemaDifference(dm->SQL), "") << "an earlier version's database is ours";
    dm->SQL.commit();
    dm.reset();
    // The second pass opens an already upgraded database and must give the same counts, e.g. five
    // distinct codes in the price history, not more rows per code.
    for (int open = 0; open < 2; ++open) {  // the second opening changes nothing
        dm = openIn(dir);
        EXPECT_EQ(db::schemaDifference(dm->SQL), "");
        // Brought up to date: the later columns, and the trigger that marks its transaction.
        ASSERT_TRUE(dm->sqlopen("select count(*) as n from rdb$relation_fields where rdb$relation_name = 'API_JOBS' "
                                "and rdb$field_name in ('OWNER', 'HEARTBEAT')"));
        EXPECT_EQ(dm->up.fieldByName("N").asInt(), 2);
        // The stripped database's trigger text written above does not contain this name, so a
        // count of 1 shows the trigger was replaced on opening.
        ASSERT_TRUE(dm->sqlopen("select count(*) as n from rdb$triggers where rdb$trigger_source containing 'TARVELA_CHANGES'"));
        EXPECT_EQ(dm->up.fieldByName("N").asInt(), 1);
        // The shelves are taken to show the list as it was: no label is queued for it.
        ASSERT_TRUE(dm->sqlopen("select list(f_sifra_robe) as printed from (select f_sifra_robe from labels_printed "
                                "order by f_sifra_robe)"));
        // All five codes count as printed whatever their mark, OBR included.
        EXPECT_EQ(dm->up.fieldByName("PRINTED").asString(), "1,2,3,4,5");
        // The price history begins with the prices as they were.
        ASSERT_TRUE(dm->sqlopen("select count(distinct f_sifra_robe) as n from price_history"));
        EXPECT_EQ(dm->up.fieldByName("N").asInt(), 5);
        ASSERT_TRUE(dm->sqlopen("select list(f_sifra_robe) as held from (select f_sifra_robe from kasa_roba "
                                "where f_id_kase = 1 order by f_sifra_robe)"));
        EXPECT_EQ(dm->up.fieldByName("HELD").asString(), "1,2");
        ASSERT_TRUE(dm->sqlopen("select list(vrsta || ' ' || broj || ' ' || tekst, '|') as held from "
                                "(select * from kasa_zapisi order by vrsta, broj)"));
        EXPECT_EQ(dm->up.fieldByName("HELD").asString(), "grupa 3 Pice;1|operater 1 Ana;11");
        ASSERT_TRUE(dm->sqlopen("select count(*) as n from kase"));
        // The upgrade adds no register rows; register 1 is taken from the settings file instead.
        EXPECT_EQ(dm->up.fieldByName("N").asInt(), 0) << "no registers: the one of tarvela.ini";
        dm.reset();
    }
    // Leaves `dm` open again, as the fixture expects when the test ends.
    dm = openIn(dir);
}

// The third argument is a where clause, empty for none, and the table name is given in mixed case.
// With codes 7, 12000 and 3, max gives 12000, and with "f_sifra_robe < 10" it gives 7.
TEST_F(DataModule, MaxGivesZeroOnEmptyTableThenTheHighestCode) {
    EXPECT_EQ(dm->max("F_roba", "f_sifra_robe", ""), 0);
    addArticle(7, "a");
    addArticle(12000, "b");
    addArticle(3, "c");
    EXPECT_EQ(dm->max("F_roba", "f_sifra_robe", ""), 12000);
    EXPECT_EQ(dm->max("F_roba", "f_sifra_robe", "f_sifra_robe < 10"), 7);
    EXPECT_EQ(dm->max("f_grupe_roba", "f_sifra_grupa", ""), 0);
}

// The three calls report failure differently. `max` returns -1 and leaves `greska` untouched.
// `sqlexec` returns false and sets `greska`, and on success clears it. `sqlopen` sets `greska` on
// failure but does not clear it on success. So after `sqlopen` only its return value tells whether
// it worked.
TEST_F(DataModule, FailingStatementsReportThroughGreskaAndNeverThrow) {
    dm->greska = "earlier";
    EXPECT_EQ(dm->max("NO_SUCH_TABLE", "f_sifra_robe", ""), -1);
    EXPECT_EQ(dm->max("F_roba", "no_such_column", ""), -1);
    EXPECT_EQ(dm->greska, "earlier") << "max leaves greska alone";

    EXPECT_FALSE(dm->sqlexec("Updat f_roba set stat=null"));
    EXPECT_NE(dm->greska.find("Token unknown"), std::string::npos) << dm->greska;
    // On an empty table this update matches no row and still counts as success.
    EXPECT_TRUE(dm->sqlexec("Update f_roba set stat=null where stat is not null"));
    EXPECT_EQ(dm->greska, "") << "a successful sqlexec clears greska";

    EXPECT_FALSE(dm->sqlopen("Select * from no_such_table"));
    EXPECT_NE(dm->greska.find("NO_SUCH_TABLE"), std::string::npos) << dm->greska;
    EXPECT_TRUE(dm->sqlopen("Select count(*) as cnt from f_roba"));
    EXPECT_NE(dm->greska, "") << "a successful sqlopen does not clear greska";
    // The count is 0 because every earlier statement in this test either failed or changed no row.
    EXPECT_EQ(dm->up.fieldByName("cnt").asInt(), 0);
}

// The result set stays open in `dm->up` for the caller to walk. Each '?' takes the next value from
// the list, in order.
TEST_F(DataModule, SqlopenLeavesItsResultOpenInUp) {
    addArticle(1, "a", "PRO");
    addArticle(2, "b", "OBR");
    addArticle(3, "c");
    ASSERT_TRUE(dm->sqlopen("Select * from f_roba where stat = ? or stat = ? order by f_sifra_robe", {"PRO", "OBR"}));
    std::vector<std::string> seen;
    for (dm->up.first(); !dm->up.eof(); dm->up.next())
        seen.push_back(dm->up.fieldByName("F_NAZIV_ROBE").asString());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    // A value is a parameter: a quote in it is the value's, never the statement's.
    addArticle(4, "O'B");
    ASSERT_TRUE(dm->sqlopen("Select * from f_roba where f_naziv_robe = ?", {"O'B"}));
    EXPECT_EQ(dm->up.recordCount(), 1);
}

// The database refuses the second row with code 5, and the message names the primary key
// constraint. Cancel is needed because the failed post leaves the dataset in Insert. After it,
// only the first row remains and the cursor is on it.
TEST_F(DataModule, PostingADuplicateKeyFailsWithTheDatabaseMessageAndStaysInInsert) {
    addArticle(5, "first");
    try {
        addArticle(5, "second");
        FAIL() << "duplicate key was accepted";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("PK_F_ROBA"), std::string::npos) << e.what();
    }
    EXPECT_EQ(dm->froba.state(), DatasetState::Insert);
    dm->froba.cancel();
    EXPECT_EQ(dm->froba.recordCount(), 1);
    EXPECT_EQ(dm->froba.fieldByName("F_NAZIV_ROBE").asString(), "first");
}

// Only a name is set, so the article code is null and the database message names that column.
TEST_F(DataModule, PostingWithoutARequiredColumnFails) {
    dm->froba.open();
    dm->froba.append();
    dm->froba.setField("F_NAZIV_ROBE", "no code");
    try {
        dm->froba.post();
        FAIL() << "null code was accepted";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("F_SIFRA_ROBE"), std::string::npos) << e.what();
    }
}

// An empty string written to STAT is stored as null. Reading it back gives "" as a string, and a
// `stat is not null` query finds no row.
TEST_F(DataModule, EmptyStatIsStoredAsNull) {
    addArticle(1, "a", "OBR");
    dm->froba.edit();
    dm->froba.setField("STAT", "");
    dm->froba.post();
    EXPECT_TRUE(dm->froba.fieldByName("STAT").isNull());
    EXPECT_EQ(dm->froba.fieldByName("STAT").asString(), "");
    ASSERT_TRUE(dm->sqlopen("Select count(*) as cnt from f_roba where stat is not null"));
    EXPECT_EQ(dm->up.fieldByName("CNT").asInt(), 0);
}

// Text longer than its column is cut on post, not refused: 33 letters become 32 for a group name,
// and 40 become 31 for a firm name. `again` is a second attachment opened while `dm` still exists.
TEST_F(DataModule, TextIsCutToItsColumnWidth) {
    dm->f_grupe_roba.open();
    dm->f_grupe_roba.append();
    dm->f_grupe_roba.setField("F_SIFRA_GRUPA", 1);
    dm->f_grupe_roba.setField("F_NAZIV_GRUPA", std::string(33, 'G'));
    dm->f_grupe_roba.post();
    dm->f_objekat.open();
    dm->f_objekat.append();
    dm->f_objekat.setField("F_ID_KASE", 1);
    dm->f_objekat.setField("F_RBR", 1);
    dm->f_objekat.setField("F_NAZIV_FIRME", std::string(40, 'F'));
    dm->f_objekat.post();

    auto again = openIn(dir);
    dm.reset();
    again->f_grupe_roba.open();
    again->f_objekat.open();
    EXPECT_EQ(again->f_grupe_roba.fieldByName("F_NAZIV_GRUPA").asString(), std::string(32, 'G'));
    EXPECT_EQ(again->f_objekat.fieldByName("F_NAZIV_FIRME").asString(), std::string(31, 'F'));
}

// 32 bytes from 0x80 upward, with the sixth byte replaced by 0xFF. They must come back unchanged
// both when read and when compared in a parameterised query.
TEST_F(DataModule, NamesKeepTheirCodePageBytesExactly) {
    std::string bytes;  // Windows-1250 / -1251 letters such as 0x8A, 0xC8, 0xE6, 0xFF
    for (int b = 0x80; b < 0x80 + 32; ++b) bytes += static_cast<char>(b == 0x80 + 5 ? 0xFF : b);
    addArticle(1, bytes);
    dm->f_operateri.open();
    dm->f_operateri.append();
    dm->f_operateri.setField("F_SIFRA_OPERATERA", 1);
    dm->f_operateri.setField("F_NAZIV_OPERATERA", "\xC8\xE8\xD0\xF0\x8A\x9A\x8E\x9E\xC6\xE6");
    dm->f_operateri.post();
    dm.reset();

    auto again = openIn(dir);
    again->froba.open();
    again->f_operateri.open();
    EXPECT_EQ(again->froba.fieldByName("F_NAZIV_ROBE").asString(), bytes);
    EXPECT_EQ(again->f_operateri.fieldByName("F_NAZIV_OPERATERA").asString(),
              "\xC8\xE8\xD0\xF0\x8A\x9A\x8E\x9E\xC6\xE6");
    ASSERT_TRUE(again->sqlopen("Select f_sifra_robe from f_roba where f_naziv_robe = ?", {bytes}));
    EXPECT_EQ(again->up.recordCount(), 1) << "the bytes also match inside statements";
}

// "frobasifra" orders by code and "naziv_robe" by name. After an edit the cursor stays on the
// edited row at its new place, and after an append it is on the new row.
TEST_F(DataModule, OrderFollowsTheChosenIndexAndPostedRowsTakeTheirPlace) {
    addArticle(3, "Cokolada");
    addArticle(1, "Mlijeko");
    addArticle(2, "Banana");
    dm->froba.setIndexName("frobasifra");
    EXPECT_EQ(namesInOrder(), (std::vector<std::string>{"Mlijeko", "Banana", "Cokolada"}));
    dm->froba.setIndexName("naziv_robe");
    EXPECT_EQ(dm->froba.indexName(), "naziv_robe");
    EXPECT_EQ(namesInOrder(), (std::vector<std::string>{"Banana", "Cokolada", "Mlijeko"}));

    ASSERT_TRUE(dm->froba.locate("F_NAZIV_ROBE", "Banana"));
    dm->froba.edit();
    dm->froba.setField("F_NAZIV_ROBE", "Zito");
    dm->froba.post();
    EXPECT_EQ(dm->froba.fieldByName("F_NAZIV_ROBE").asString(), "Zito") << "cursor follows the row";
    EXPECT_EQ(namesInOrder(), (std::vector<std::string>{"Cokolada", "Mlijeko", "Zito"}));
    addArticle(4, "Aronija");
    EXPECT_EQ(dm->froba.fieldByName("F_NAZIV_ROBE").asString(), "Aronija");
    // The cursor is at position 0 because "Aronija" sorts first under the name index.
    EXPECT_EQ(dm->froba.recNo(), 0);

    // An unknown index name throws and the index chosen before stays in force.
    EXPECT_THROW(dm->froba.setIndexName("NO_SUCH_INDEX"), db::DbError);
    EXPECT_EQ(dm->froba.indexName(), "naziv_robe");

    // Groups list by number, whichever register a row was read from (the key's first column).
    for (const char* values : {"(2, 1, 'Pice', 1, 'OCI')", "(1, 3, 'Voce', 1, 'NOV')", "(1, 2, 'Kruh', 1, 'NOV')"})
        dm->SQL.execute(std::string("INSERT INTO F_GRUPE_ROBA (F_ID_KASE, F_SIFRA_GRUPA, F_NAZIV_GRUPA, PORSTOPA, STAT) VALUES ") +
                        values);
    dm->SQL.commit();
    // Rows from registers 2 and 1 are listed by group number: (2,1), (1,3) and (1,2) give 1, 2, 3.
    db::Table& groups = dm->f_grupe_roba;
    groups.open();
    groups.refresh();
    std::vector<int64_t> numbers;
    for (int r = 0; r < groups.recordCount(); ++r) numbers.push_back(groups.valueAt(r, groups.columnIndex("F_SIFRA_GRUPA")).asInt());
    EXPECT_EQ(numbers, (std::vector<int64_t>{1, 2, 3}));
}

// `locate` matches whole values unless its third argument asks for a prefix, and the comparison is
// case-sensitive.
TEST_F(DataModule, LocateBookmarkAndRefresh) {
    addArticle(10, "Hljeb", {}, 0, "3870001");
    addArticle(20, "Hladnjak", {}, 0, "3870002");
    addArticle(30, "Sok");
    dm->froba.setIndexName("FROBASIFRA");

    EXPECT_TRUE(dm->froba.locate("F_SIFRA_ROBE", 20));
    EXPECT_EQ(dm->froba.fieldByName("F_NAZIV_ROBE").asString(), "Hladnjak");
    EXPECT_TRUE(dm->froba.locate("F_NAZIV_ROBE", "Hlj", true));
    EXPECT_EQ(dm->froba.fieldByName("F_SIFRA_ROBE").asInt(), 10);
    EXPECT_FALSE(dm->froba.locate("F_NAZIV_ROBE", "hlj", true)) << "letter case must match";
    // Without the prefix flag "387000" matches neither bar code, and the cursor stays on code 10
    // from the previous `locate`.
    EXPECT_FALSE(dm->froba.locate("F_BAR_CODE", "387000"));
    EXPECT_EQ(dm->froba.fieldByName("F_SIFRA_ROBE").asInt(), 10) << "a miss leaves the row";

    dm->froba.locate("F_SIFRA_ROBE", 30);
    auto mark = dm->froba.bookmark();
    dm->froba.first();
    ASSERT_TRUE(dm->froba.gotoBookmark(mark));
    EXPECT_EQ(dm->froba.fieldByName("F_NAZIV_ROBE").asString(), "Sok");

    // Changes made by statements show after a refresh, which keeps the current row.
    ASSERT_TRUE(dm->sqlexec("Update f_roba set stat = ?, f_sifra_por_stope = 2 where f_sifra_por_stope <> 2", {"PRO"}));
    ASSERT_TRUE(dm->sqlexec("Delete from f_roba where f_sifra_robe=10"));
    dm->froba.refresh();
    EXPECT_EQ(dm->froba.recordCount(), 2);
    EXPECT_EQ(dm->froba.fieldByName("F_NAZIV_ROBE").asString(), "Sok");
    EXPECT_EQ(dm->froba.fieldByName("STAT").asString(), "PRO");
    // A bookmark built by hand from key values, register 1 and code 10. That row was deleted
    // above, so `gotoBookmark` fails.
    EXPECT_FALSE(dm->froba.gotoBookmark({{Value(1.0), Value(10.0)}, 0})) << "deleted row";
}

// Rate 2 finds "J" among the seed rates, while rate 7, which is not in the table, and a null rate
// both give "".
TEST_F(DataModule, StopaImeLooksUpTheRateName) {
    addArticle(1, "a", {}, 2);
    addArticle(2, "b", {}, 7);
    addArticle(3, "c", {}, Value());
    dm->froba.setIndexName("frobasifra");
    std::vector<std::string> v;
    for (dm->froba.first(); !dm->froba.eof(); dm->froba.next())
        v.push_back(dm->froba.fieldByName("StopaIme").asString());
    EXPECT_EQ(v, (std::vector<std::string>{"J", "", ""}));
    EXPECT_TRUE(dm->Stope.active()) << "opening froba opens Stope for the lookup";
}

// `subscribe` returns an id for `unsubscribe`. The final `append` happens after unsubscribing, so
// its Insert is not recorded and the list ends with Browse.
TEST_F(DataModule, StateChangesAreAnnounced) {
    dm->froba.open();
    std::vector<DatasetState> seen;
    int id = dm->froba.subscribe([&](db::Dataset::Event e) {
        if (e == db::Dataset::Event::StateChanged) seen.push_back(dm->froba.state());
    });
    dm->froba.append();
    dm->froba.setField("F_SIFRA_ROBE", 1);
    dm->froba.post();
    dm->froba.edit();
    dm->froba.cancel();
    dm->froba.edit();
    dm->froba.next();  // a pending edit ends with the next operation
    dm->froba.unsubscribe(id);
    dm->froba.append();
    using S = DatasetState;
    EXPECT_EQ(seen, (std::vector<S>{S::Insert, S::Browse, S::Edit, S::Browse, S::Edit, S::Browse}));
}

// The seed row is deleted so the tax-rate table starts empty. `edit` on an empty table switches to
// Insert instead of failing.
TEST_F(DataModule, EditingAnEmptyTableAddsItsFirstRow) {
    ASSERT_TRUE(dm->sqlexec("Delete from poreskestope"));
    dm->porstope.open();
    ASSERT_TRUE(dm->porstope.isEmpty());
    dm->porstope.edit();
    EXPECT_EQ(dm->porstope.state(), DatasetState::Insert);
    dm->porstope.setField("ID", 1);
    dm->porstope.setField("A", "17.5");
    dm->porstope.post();
    // A table without a key is still edited row by row.
    dm->porstope.edit();
    dm->porstope.setField("E", 99.99);
    dm->porstope.post();
    dm->porstope.refresh();
    EXPECT_EQ(dm->porstope.fieldByName("A").asString(), "17.5");
    EXPECT_EQ(dm->porstope.fieldByName("E").asString(), "99.99");
    EXPECT_EQ(dm->porstope.recordCount(), 1);
}

// `setField` checks values before they reach the row: "12,x" is no number, the field name is
// unknown, and after `cancel` the dataset is no longer being edited. `deleteRecord` on an empty
// table also throws.
TEST_F(DataModule, BadValuesAreRefusedBeforeTheyReachTheRow) {
    dm->froba.open();
    dm->froba.append();
    EXPECT_THROW(dm->froba.setField("F_CIJENA_ROBE", "12,x"), db::DbError);
    EXPECT_THROW(dm->froba.setField("NO_SUCH_FIELD", 1), db::DbError);
    dm->froba.cancel();
    EXPECT_THROW(dm->froba.setField("F_CIJENA_ROBE", 1), db::DbError) << "not in edit mode";
    EXPECT_THROW(dm->froba.deleteRecord(), db::DbError) << "empty table";
}

// Starting an edit does not keep the row from being deleted by a statement, and the later post
// then throws.
TEST_F(DataModule, PostingARowThatWasDeletedMeanwhileFails) {
    addArticle(1, "a");
    dm->froba.edit();
    ASSERT_TRUE(dm->sqlexec("Delete from f_roba where f_sifra_robe=1"));
    dm->froba.setField("F_NAZIV_ROBE", "b");
    EXPECT_THROW(dm->froba.post(), db::DbError);
}

// Deleting code 2 moves the cursor to the next row in code order, which is "c". Reopening shows
// the delete was stored: the highest code below 3 is 1.
TEST_F(DataModule, DeleteRemovesTheRowAndMovesToTheNext) {
    addArticle(1, "a");
    addArticle(2, "b");
    addArticle(3, "c");
    dm->froba.setIndexName("frobasifra");
    dm->froba.locate("F_SIFRA_ROBE", 2);
    dm->froba.deleteRecord();
    EXPECT_EQ(dm->froba.fieldByName("F_NAZIV_ROBE").asString(), "c");
    dm.reset();
    auto again = openIn(dir);
    EXPECT_EQ(again->max("f_roba", "f_sifra_robe", "f_sifra_robe < 3"), 1);
}

}  // namespace

namespace {

// A database of its own whose commits are watched from a second attachment.
struct CommitWatch {
    // Opens `froba` so that `add` can append straight away.
    CommitWatch() {
        dm.DatabaseName = dir.file(Tdm_db::FileName);
        dm.Open();
        dm.froba.open();
    }
    // The highest code a second attachment sees: committed rows only.
    double committed() {
        Tdm_db other;
        other.DatabaseName = dm.DatabaseName;
        other.Open();
        return other.max("f_roba", "f_sifra_robe", "");
    }
    void add(int code) {
        dm.froba.append();
        dm.froba.setField("F_SIFRA_ROBE", code);
        dm.froba.post();
    }
    TempDir dir;
    Tdm_db dm;
};

// With a group size of 3, four changes leave three committed inside the batch. The batch's end at
// the closing brace commits the fourth.
TEST(CommitBatch, ChangesInABatchAreCommittedInGroupsAndAtItsEnd) {
    CommitWatch w;
    {
        db::CommitBatch batch(w.dm.SQL, 3);
        for (int code = 1; code <= 4; ++code) w.add(code);
        EXPECT_EQ(w.committed(), 3) << "every third change is committed";
    }
    EXPECT_EQ(w.committed(), 4) << "and the rest when the batch ends";
    w.add(5);
    EXPECT_EQ(w.committed(), 5) << "after the batch, each change again at once";
}

// A device command's commits wait until the register is answering: each change still gets a
// commit of its own (the next change commits a waiting one before it is made), and nothing
// waits once the command ends.
TEST(CommitBehind, EachChangeIsCommittedAloneWhenTheNextArrivesOrWhenAsked) {
    // `count` reads through the second attachment, so it shows only what `CommitBehind` has really
    // committed so far.
    CommitWatch w;
    Tdm_db& dm = w.dm;
    auto count = [&] { return w.committed(); };
    auto add = [&](int code) { w.add(code); };
    {
        db::CommitBehind behind(dm.SQL);
        add(1);
        EXPECT_EQ(count(), 0) << "the first change waits";
        dm.SQL.commitWaiting();
        EXPECT_EQ(count(), 1) << "and is committed when asked";
        dm.SQL.commitWaiting();  // nothing waits: nothing happens
        add(2);
        add(3);
        // Adding 3 committed 2 first, and 3 now waits: the count is 2.
        EXPECT_EQ(count(), 2) << "the third change committed the second before it was made";
        behind.finish();
        EXPECT_EQ(count(), 3) << "finishing commits what waits";
    }
    add(4);
    EXPECT_EQ(count(), 4) << "afterwards each change again at once";
    {
        db::CommitBehind behind(dm.SQL);
        add(5);
    }
    // Leaving the block without `finish` still commits change 5.
    EXPECT_EQ(count(), 5) << "an unfinished CommitBehind commits what waits when it goes";
}

}  // namespace

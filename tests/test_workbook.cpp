// Spreadsheet export and import through the main window (off-screen), checked with an
// independent reader and writer: Debian's python3-openpyxl, and a committed .xls fixture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <memory>

#include "DM_db_source.h"
#include "QtTestSupport.h"
#include "TestSupport.h"
#include "StandaloneWindow.h"
#include "U_Knjizenje.h"
#include "Q_listaArtikala.h"
#include "U_Podesavanje.h"

namespace {

// Runs a Python script with Debian's interpreter (where python3-openpyxl lives).
ProcessResult python(const std::string& script) {
    // The script goes to the interpreter as the single argument after -c, so each test builds its
    // paths into quoted Python literals; callers compare the printed output text exactly, so the
    // order and form of each print matter.
    return runProcess({"/usr/bin/python3", "-c", script});
}

// Each test gets a fresh temporary folder, database and main window. The window is built from
// references to the database, the settings page and the scripted dialogs, and the members are
// declared so that all three outlive it.
class Spreadsheet : public ::testing::Test {
protected:
    // The database comes first because the window takes it by reference. The window gets the
    // temporary folder as its working directory, with a trailing slash.
    void SetUp() override {
        dm = std::make_unique<Tdm_db>();
        w = std::make_unique<TStandaloneWindow>(*dm, link, dialogs, dir.path() + "/");
        w->show();
    }
    // The window is closed and destroyed before the database it refers to; resetting them in the
    // other order would leave the window briefly pointing at a freed database.
    void TearDown() override {
        w->close();
        w.reset();
        dm.reset();
    }
    // Appends and posts one article row for register 1, always with a quantity of 5. STAT defaults
    // to an empty value, so tests that check the mark pass one such as "OCI" to see whether an
    // import keeps it or replaces it.
    void addArticle(int code, const std::string& name, const db::Value& bar, double price, int rate, int group,
                    const db::Value& stat = {}) {
        auto& t = dm->froba;
        t.append();
        t.setField("F_ID_KASE", 1);
        t.setField("F_SIFRA_ROBE", code);
        t.setField("F_NAZIV_ROBE", name);
        t.setField("F_BAR_CODE", bar);
        t.setField("F_CIJENA_ROBE", price);
        t.setField("F_SIFRA_POR_STOPE", rate);
        t.setField("F_SIFRA_GRUPA", group);
        t.setField("F_KOLICINA", 5);
        t.setField("STAT", stat);
        t.post();
    }
    // Operations append their status to the log memo, and tests check only the final line, so
    // earlier messages from the same test do not matter.
    std::string lastLog() {
        auto lines = w->Memo1->toPlainText().split('\n');
        return lines.isEmpty() ? "" : lines.back().toStdString();
    }
    // locate moves the article table to the found row before its fields are read. An empty field
    // still gets its separator: a row with no price, group or quantity reads like
    // "Prvi|00000000000000||1|||NOV".
    std::string row(int code) {  // "name|bar|price|rate|group|qty|STAT" of a stored article
        if (!dm->froba.locate("F_SIFRA_ROBE", code)) return "missing";
        std::string s;
        for (const char* f : {"F_NAZIV_ROBE", "F_BAR_CODE", "F_CIJENA_ROBE", "F_SIFRA_POR_STOPE", "F_SIFRA_GRUPA",
                              "F_KOLICINA", "STAT"})
            s += (s.empty() ? "" : "|") + dm->froba.fieldByName(f).asString();
        return s;
    }

    // dialogs stands in for the file and message dialogs: tests set file as the path to pick and
    // read errors for the messages shown.
    TempDir dir;
    ScriptedDialogs dialogs;
    TF_Podesavanje link;
    std::unique_ptr<Tdm_db> dm;
    std::unique_ptr<TF_Knjizenje> w;
};

TEST_F(Spreadsheet, AnExportedWorkbookReadsBackInAnotherReader) {
    // The second name holds the single byte 0xC8 and no bar code; that empty bar code must come
    // back as None.
    addArticle(15, "Mlijeko", "0012345", 1.35, 1, 2);
    addArticle(16, "\xC8" "aj", db::Value(), 12.5, 0, 1);
    dialogs.file = dir.file("artikli");  // no extension: .xlsx is added
    // With the Cyrillic setting, the export decodes the single-byte name, so openpyxl reads it
    // back as the UTF-8 bytes D0 98 (И) followed by "aj".
    w->SettingsPage->ComboBox3->setCurrentIndex(1);    // Cirilica: 0xC8 is И
    w->Roba->BitBtn6Click();
    EXPECT_EQ(lastLog(), "Export podataka u excel kompletiran..");
    // The script prints every row as a tuple, then the number format and value of E2. "@" is the
    // text format, which keeps the leading zeros of "0012345". Neto and Jedinica are None because
    // no units rows exist.
    auto r = python(
        "import openpyxl\n"
        "ws = openpyxl.load_workbook('" + dir.file("artikli.xlsx") + "').active\n"
        "for row in ws.iter_rows(values_only=True): print(row)\n"
        "print(ws['E2'].number_format, repr(ws['E2'].value))\n");
    // On failure the interpreter's stderr is shown, for example when python3-openpyxl is not
    // installed.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "('Sifra', 'Naziv', 'Cijena', 'Stopa', 'BarCode', 'Zaliha', 'Grupa', 'Neto', 'Jedinica')\n"
              "(15, 'Mlijeko', 1.35, 1, '0012345', 5, 2, None, None)\n"
              "(16, '\xD0\x98" "aj', 12.5, 0, None, 5, 1, None, None)\n"
              "@ '0012345'\n");
}

// The program's own workbook gives back every field as it was stored: a 30-character name
// whole, not cut.
TEST_F(Spreadsheet, AnExportThenImportGivesBackEveryField) {
    // Thirty characters, so a cut at any shorter length would show up in the comparison of the
    // stored row.
    const std::string name = "Cokolada mlijecna sa lesnikom!";  // 30 characters
    addArticle(15, name, "03870012345678", 1.35, 1, 2, "OCI");
    addArticle(16, "Kratko", db::Value(), 12.5, 0, 1, "OCI");
    dm->SQL.execute("INSERT INTO ARTICLE_UNITS (F_SIFRA_ROBE, NET_QUANTITY, UNIT) VALUES (15, 0.5, 'kg')");
    dm->SQL.commit();
    // Flattens the units table to one line per row, "code;quantity;unit", so the rows before and
    // after the round trip compare as text.
    auto units = [&] {
        std::string u;
        for (const db::Row& r : dm->SQL.select("SELECT F_SIFRA_ROBE, NET_QUANTITY, UNIT FROM ARTICLE_UNITS").rows)
            u += r.at(0).asString() + ";" + r.at(1).asString() + ";" + r.at(2).asString() + "\n";
        return u;
    };
    const std::string before = row(15) + "\n" + row(16), unitsBefore = units();
    dialogs.file = dir.file("artikli.xlsx");
    w->Roba->BitBtn6Click();
    // The units rows are deleted before the import, so matching rows afterwards prove the import
    // wrote them back rather than leaving them untouched.
    dm->SQL.execute("DELETE FROM ARTICLE_UNITS");
    dm->SQL.commit();
    w->Roba->BitBtn7Click();
    EXPECT_EQ(row(15) + "\n" + row(16), before) << w->Memo1->toPlainText().toStdString();
    EXPECT_EQ(units(), unitsBefore) << "the net quantity and unit come back too";
    // This pins the units snapshot to one real row, so the comparison above cannot pass with both
    // sides empty.
    EXPECT_EQ(unitsBefore, "15;0.5;kg\n");
    // Both articles come back equal to what is stored, so neither counts as new or changed, and
    // their STAT "OCI" is kept.
    EXPECT_NE(lastLog().find("Uvoz zavrsen: 0 novih, 0 promijenjenih, 2 nepromijenjenih"), std::string::npos) << lastLog();
}

TEST_F(Spreadsheet, AnEmptyTableExportsItsTitlesOnly) {
    dialogs.file = dir.file("prazno.xlsx");
    // With no articles, the workbook holds only the title row: max_row is 1 and the first row
    // lists all nine column titles.
    w->Roba->BitBtn6Click();
    EXPECT_EQ(lastLog(), "Export podataka u excel kompletiran..");
    auto r = python("import openpyxl\nws = openpyxl.load_workbook('" + dir.file("prazno.xlsx") +
                    "').active\nprint(ws.max_row, [c.value for c in ws[1]])\n");
    EXPECT_EQ(r.out, "1 ['Sifra', 'Naziv', 'Cijena', 'Stopa', 'BarCode', 'Zaliha', 'Grupa', 'Neto', 'Jedinica']\n");
}

TEST_F(Spreadsheet, StopDuringAnExportSavesTheRowsWrittenSoFar) {
    // Three hundred rows give the export enough work that the stop click lands before it ends.
    for (int code = 1; code <= 300; ++code) addArticle(code, "A", db::Value(), 1, 0, 1);
    dialogs.file = dir.file("dio.xlsx");
    QTimer stop;
    // A zero-interval timer fires only when events are processed. It can reach the stop button
    // during the export only if the export's loop processes events, and it keeps firing until the
    // test ends.
    QObject::connect(&stop, &QTimer::timeout, [&] { w->BitBtn10->click(); });
    stop.start(0);
    w->Roba->BitBtn6Click();
    EXPECT_EQ(lastLog(), "Export podataka u excel prekinut..");
    auto r = python("import openpyxl\nprint(openpyxl.load_workbook('" + dir.file("dio.xlsx") + "').active.max_row)\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The file holds the title row plus at least one article and fewer than all 300, so max_row
    // lies between 2 and 300.
    EXPECT_LT(std::stoi(r.out), 301);
    EXPECT_GE(std::stoi(r.out), 2);
}

// A workbook with the net quantity and unit columns: a row with a unit that is none, or a
// quantity without a unit, is left out and named; the others set them.
TEST_F(Spreadsheet, TheNetQuantityAndUnitColumnsAreCheckedAsTheyImport) {
    // Code 1 has a valid 200 g; code 2 has a unit outside the accepted list; code 3 has a quantity
    // without a unit; code 4 has neither column filled.
    auto r = python(
        "import openpyxl\n"
        "wb = openpyxl.Workbook(); ws = wb.active\n"
        "ws.append(['Sifra','Naziv','Cijena','Stopa','BarCode','Zaliha','Grupa','Neto','Jedinica'])\n"
        "ws.append([1, 'Kafa', 5.4, 1, None, 0, 1, 200, 'g'])\n"
        "ws.append([2, 'Sok', 2.5, 1, None, 0, 1, 1, 'lb'])\n"
        "ws.append([3, 'Voda', 0.9, 1, None, 0, 1, 1.5, None])\n"
        "ws.append([4, 'Hljeb', 1.1, 1, None, 0, 1, None, None])\n"
        "wb.save('" + dir.file("jedinice.xlsx") + "')\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    dialogs.file = dir.file("jedinice.xlsx");
    w->Roba->BitBtn7Click();
    // Rows with a bad net quantity or unit are left out entirely, not stored without their units.
    EXPECT_EQ(row(2), "missing");
    EXPECT_EQ(row(3), "missing");
    EXPECT_NE(row(4), "missing");
    // Only code 1 writes a units row. Code 4 is stored as an article with no units row at all.
    const auto units = dm->SQL.select("SELECT F_SIFRA_ROBE, NET_QUANTITY, UNIT FROM ARTICLE_UNITS").rows;
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].at(2).asString(), "g");
    const std::string log = w->Memo1->toPlainText().toStdString();
    // Log messages count spreadsheet rows with the title as row 1, so code 2 on the third sheet
    // row is "Red 3".
    EXPECT_NE(log.find("Red 3 (sifra 2): neto kolicina i jedinica mjere (kg, g, l, ml, m, kom) nisu ispravne"),
              std::string::npos) << log;
    EXPECT_NE(log.find("Red 4 (sifra 3): neto kolicina"), std::string::npos) << log;
}

TEST_F(Spreadsheet, AWorkbookWrittenByAnotherProgramImports) {
    // The stored bar code is already padded to 14 digits; the workbook's '00000000012345' matches
    // it exactly.
    addArticle(15, "Mlijeko", "00000000012345", 1.35, 1, 2, "OCI");  // same values: keeps its STAT
    addArticle(16, "Sok", "00000000000001", 2, 1, 1, "OCI");         // another price: PRO
    // The rows try, in turn: a name with blanks around it, a changed price, an empty rate, a UTF-8
    // name with a letter as its rate, a price that is text, no bar code, and an empty code
    // followed by one more row.
    auto r = python(
        "import openpyxl\n"
        "wb = openpyxl.Workbook(); ws = wb.active\n"
        "ws.append(['Sifra','Naziv','Cijena','Stopa','BarCode','Zaliha','Grupa'])\n"
        "ws.append([15, ' Mlijeko ', 1.35, 1, '00000000012345', 99, 2])\n"
        "ws.append([16, 'Sok', 2.5, 1, '1', 0, 1])\n"
        "ws.append([17, 'Naziv od trideset znakova, tacno', 3, None, '12345', 1, 1])\n"
        "ws.append([18, '\xd0\x98\xd0\xb0\xd1\x98', 4, 'x', '1234567890123456', 1, 1])\n"
        "ws.append([19, 'Cijena', 'abc', 1, None, 1, 1])\n"
        "ws.append([20, 'Bez barkoda', 5, 2, None, 1, 1])\n"
        "ws.append([None, 'kraj', 1, 1, None, 1, 1])\n"
        "ws.append([21, 'iza praznog reda', 1, 1, None, 1, 1])\n"
        "wb.save('" + dir.file("uvoz.xlsx") + "')\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    dialogs.file = dir.file("uvoz.xlsx");
    // The Cyrillic setting makes names arrive converted from UTF-8 to single bytes: 'Иај' is
    // stored as C8 E0 BC.
    w->SettingsPage->ComboBox3->setCurrentIndex(1);
    w->Roba->BitBtn7Click();
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(row(15), " Mlijeko |00000000012345|1.35|1|2|99|OCI")
        << "compared without blanks, stored as it came; the quantity alone marks nothing";
    EXPECT_EQ(row(16), "Sok|00000000000001|2.5|1|1|0|PRO");
    // Bar code '12345' is padded on the left to 14 digits, 00000000012345, as code 15's bar code
    // is.
    EXPECT_EQ(row(17), "Naziv od trideset znakova, tacno|00000000012345|3|1|1|1|NOV") << "the whole name; empty rate is 1";
    // The 16-digit bar code keeps its first 14 digits, 12345678901234.
    EXPECT_EQ(row(18), "\xC8\xE0\xBC|12345678901234|4|1|1|1|NOV") << "Cyrillic in Windows-1251; a letter rate is 1";
    EXPECT_EQ(row(19), "missing") << "a price that is no number: the row is left out";
    EXPECT_EQ(row(20), "Bez barkoda|00000000000000|5|2|1|1|NOV");
    EXPECT_EQ(row(21), "missing") << "an empty code ends the import";
    auto log = w->Memo1->toPlainText().toStdString();
    EXPECT_NE(log.find(" Ucitavam podatke iz " + dir.file("uvoz.xlsx")), std::string::npos);
    // Codes 15 to 19 sit on sheet rows 2 to 6, so the price 'abc' of code 19 is reported as Red 6.
    EXPECT_NE(log.find("Red 6 (sifra 19): 'abc' is not a valid floating point value"), std::string::npos) << log;
    EXPECT_EQ(dm->froba.fieldByName("F_SIFRA_ROBE").asString(), "20") << "the last stored row is current";
}

TEST_F(Spreadsheet, AnImportReadsAtMost12001Rows) {
    // The sheet holds codes 1 to 12003 after its title row. Write-only mode keeps the Python side
    // fast at this size.
    auto r = python(
        "import openpyxl\n"
        "wb = openpyxl.Workbook(write_only=True); ws = wb.create_sheet()\n"
        "ws.append(['Sifra','Naziv','Cijena','Stopa','BarCode','Zaliha','Grupa'])\n"
        "for i in range(1, 12004): ws.append([i, 'A%d' % i, 1, 1, None, 0, 1])\n"
        "wb.save('" + dir.file("veliki.xlsx") + "')\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    dialogs.file = dir.file("veliki.xlsx");
    w->Roba->BitBtn7Click();
    // Codes 1 to 12000 are stored. Code 12001, on sheet row 12002, is refused as out of range. The
    // rows after it are never read, since the summary counts just one skipped row.
    EXPECT_EQ(dm->froba.recordCount(), 12000) << "rows 2 to 12002, the code past 12000 left out";
    // The highest stored code confirms that nothing past 12000 was written.
    EXPECT_EQ(dm->max("f_roba", "f_sifra_robe", ""), 12000);
    EXPECT_EQ(dm->froba.fieldByName("F_SIFRA_ROBE").asString(), "12000");
    const std::string log = w->Memo1->toPlainText().toStdString();
    EXPECT_NE(log.find("Red 12002 (sifra 12001): '12001' nije sifra od 1 do 12000"), std::string::npos);
    EXPECT_NE(log.find("Uvoz zavrsen: 12000 novih, 0 promijenjenih, 0 nepromijenjenih, 1 preskocenih redova"),
              std::string::npos);
}

TEST_F(Spreadsheet, ALegacyXlsWorkbookImports) {
    // FIXTURES is the folder of committed files the build passes to the test.
    dialogs.file = std::string(FIXTURES "/artikli.xls");
    w->Roba->BitBtn7Click();
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(row(1), "Hljeb|03870000000011|0.9|1|1|10|NOV");
    EXPECT_EQ(row(2), "Mlijeko|00000003870001|1.35|2|3|0|NOV");
}

// The legacy reader breaks down on this file (found by fuzzing: it reads past a buffer of its
// own). It runs in a process of its own, so this program goes on: the file is refused, or, in
// a build where the overread happens to pass, read; never a crash here.
TEST_F(Spreadsheet, ALegacyWorkbookThatBreaksItsReaderLeavesTheProgramStanding) {
    dialogs.file = std::string(FIXTURES "/crashes-reader.xls");
    w->Roba->BitBtn7Click();
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer, the reader's overread stops its process, so the only allowed outcome
    // is the open error.
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"Greska otvaranja excel fajla!"})
        << "the sanitizer stops the reader's process at the overread";
#endif
    // Without the sanitizer, either outcome is allowed, but a refusal must leave the article table
    // empty.
    if (!dialogs.errors.empty()) {
        EXPECT_EQ(dialogs.errors, std::vector<std::string>{"Greska otvaranja excel fajla!"});
        EXPECT_TRUE(dm->froba.isEmpty());
    }
    // The errors are cleared so the next import's check sees only its own messages.
    dialogs.errors.clear();
    // The window and database must still work after the failed reader, so the regular fixture must
    // import as it does in its own test.
    dialogs.file = std::string(FIXTURES "/artikli.xls");  // and the next import works as ever
    w->Roba->BitBtn7Click();
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(row(1), "Hljeb|03870000000011|0.9|1|1|10|NOV");
}

// Cell references past the sheet's last column (XFD) or row (1048576) are refused, never
// wrapped onto another cell.
TEST_F(Spreadsheet, CellReferencesBeyondTheSheetAreLeftOut) {
    // The workbook is zipped by hand with only the parts the import needs. Row 3 adds three cells
    // past the sheet's limits: a very long column name, row 99999999999, and XFE, one column after
    // XFD.
    auto r = python(
        "import zipfile\n"
        "z = zipfile.ZipFile('" + dir.file("refs.xlsx") + "', 'w')\n"
        "z.writestr('xl/workbook.xml', '<workbook xmlns:r=\"r\"><sheets><sheet r:id=\"rId1\"/></sheets></workbook>')\n"
        "z.writestr('xl/_rels/workbook.xml.rels', '<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/s.xml\"/></Relationships>')\n"
        "z.writestr('xl/worksheets/s.xml', '<worksheet><sheetData>'\n"
        "  '<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>Prvi</t></is></c></row>'\n"
        "  '<row r=\"3\"><c r=\"A3\"><v>2</v></c><c r=\"B3\" t=\"inlineStr\"><is><t>Drugi</t></is></c>'\n"
        "  '<c r=\"AIIIIIII3\" t=\"inlineStr\"><is><t>preko kolona</t></is></c>'\n"
        "  '<c r=\"B99999999999\" t=\"inlineStr\"><is><t>preko redova</t></is></c>'\n"
        "  '<c r=\"XFE3\" t=\"inlineStr\"><is><t>XFE</t></is></c></row>'\n"
        "  '</sheetData></worksheet>')\n"
        "z.close()\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    dialogs.file = dir.file("refs.xlsx");
    w->Roba->BitBtn7Click();
    EXPECT_TRUE(dialogs.errors.empty());
    // Only columns A and B exist, so price, group and quantity stay empty. The rate takes its
    // default of 1, and the bar code becomes 14 zeros.
    EXPECT_EQ(row(1), "Prvi|00000000000000||1|||NOV");
    EXPECT_EQ(row(2), "Drugi|00000000000000||1|||NOV");
    // Two articles prove that none of the out-of-range cells wrapped around into another row.
    EXPECT_EQ(dm->froba.recordCount(), 2);
}

// Parts as other writers make them: every element with a namespace prefix (as .NET writers
// do), rows and cells without references, _xHHHH_ escapes in shared strings.
TEST_F(Spreadsheet, SheetsWithPrefixesAndWithoutReferencesImport) {
    // Every element carries a prefix, the relationship target is an absolute path, and rows and
    // cells have no references, so they must be placed in the order they appear. The first row,
    // holding 'Sifra', serves as the title row.
    auto r = python(
        "import zipfile\n"
        "z = zipfile.ZipFile('" + dir.file("net.xlsx") + "', 'w')\n"
        "z.writestr('xl/workbook.xml', '<x:workbook xmlns:x=\"m\" xmlns:r=\"rel\"><x:sheets>'\n"
        "  '<x:sheet name=\"A\" r:id=\"R1\"/></x:sheets></x:workbook>')\n"
        "z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns=\"p\"><Relationship Id=\"R1\" Target=\"/xl/worksheets/a.xml\"/></Relationships>')\n"
        "z.writestr('xl/sharedStrings.xml', '<x:sst xmlns:x=\"m\"><x:si><x:t>Sifra</x:t></x:si>'\n"
        "  '<x:si><x:t>Mlijeko_x000D_</x:t></x:si><x:si><x:r><x:t>Sok </x:t></x:r><x:r><x:t>_x005F_x</x:t></x:r></x:si></x:sst>')\n"
        "z.writestr('xl/worksheets/a.xml', '<x:worksheet xmlns:x=\"m\"><x:sheetData>'\n"
        "  '<x:row><x:c t=\"s\"><x:v>0</x:v></x:c></x:row>'\n"
        "  '<x:row><x:c><x:v>1</x:v></x:c><x:c t=\"s\"><x:v>1</x:v></x:c><x:c><x:v>2,5</x:v></x:c></x:row>'\n"
        "  '<x:row><x:c><x:v>2</x:v></x:c><x:c t=\"s\"><x:v>2</x:v></x:c><x:c t=\"str\"><x:v>3,25</x:v></x:c></x:row>'\n"
        "  '</x:sheetData></x:worksheet>')\n"
        "z.close()\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    dialogs.file = dir.file("net.xlsx");
    w->Roba->BitBtn7Click();
    EXPECT_TRUE(dialogs.errors.empty());
    // _x000D_ decodes to a carriage return, and the numeric cell '2,5' with a decimal comma reads
    // as 2.5.
    EXPECT_EQ(row(1), "Mlijeko\r|00000000000000|2.5|1|||NOV");
    // The two rich-text runs are joined. _x005F_ decodes to an underscore, so '_x005F_x' becomes
    // '_x'. The text cell '3,25' reads as 3.25.
    EXPECT_EQ(row(2), "Sok _x|00000000000000|3.25|1|||NOV");
}

// A bar code or price typed into a spreadsheet as a number comes back as its digits, never in
// exponent form.
TEST_F(Spreadsheet, NumberCellsImportAsTheirDigits) {
    auto r = python(
        "import openpyxl\n"
        "wb = openpyxl.Workbook(); ws = wb.active\n"
        "ws.append(['Sifra','Naziv','Cijena','Stopa','BarCode','Zaliha','Grupa'])\n"
        "ws.append([1, 'Veliki', 100000, 1, 3870000000000, 0, 1])\n"
        "ws.append([2, 'Mali', 0.05, 1, 100000, 0, 1])\n"
        "wb.save('" + dir.file("brojevi.xlsx") + "')\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    dialogs.file = dir.file("brojevi.xlsx");
    w->Roba->BitBtn7Click();
    // 3870000000000 has 13 digits, so it is padded to 14 with one leading zero. The price 100000
    // stays in plain digits rather than exponent form.
    EXPECT_EQ(row(1), "Veliki|03870000000000|100000|1|1|0|NOV");
    EXPECT_EQ(row(2), "Mali|00000000100000|0.05|1|1|0|NOV");
}

// Rows a person could not enter in the article dialog are reported and left out; a decimal
// comma in a text cell is the number it means; the import ends with its counts.
TEST_F(Spreadsheet, RowsTheArticleRulesRefuseAreLeftOutAndCounted) {
    // Code 5 matches its workbook row exactly, so it counts as unchanged. Code 6 gets a name too
    // long to keep, so it counts as changed and is marked PRO.
    addArticle(5, "Isti", "00000000000000", 2, 1, 1, "OCI");
    addArticle(6, "Cokolada", "00000000000000", 2, 1, 1, "OCI");
    // Sheet rows 3 to 9 and 12 each break one rule: a fractional code, a negative code, a code
    // over 12000, a negative price, rate 7, group 11, a blank code and a price too high. That
    // makes eight skipped rows.
    auto r = python(
        "import openpyxl\n"
        "wb = openpyxl.Workbook(); ws = wb.active\n"
        "ws.append(['Sifra','Naziv','Cijena','Stopa','BarCode','Zaliha','Grupa'])\n"
        "ws.append([1, 'Zarez', '12,5', 1, None, 0, 1])\n"
        "ws.append([7.5, 'Pola', 1, 1, None, 0, 1])\n"
        "ws.append([-3, 'Minus', 1, 1, None, 0, 1])\n"
        "ws.append([12001, 'Preveliki', 1, 1, None, 0, 1])\n"
        "ws.append([2, 'Negativna', -1, 1, None, 0, 1])\n"
        "ws.append([3, 'Stopa', 1, 7, None, 0, 1])\n"
        "ws.append([4, 'Grupa', 1, 1, None, 0, 11])\n"
        "ws.append(['   ', 'Praznine', 1, 1, None, 0, 1])\n"
        "ws.append([5, 'Isti', 2, 1, '00000000000000', 0, 1])\n"
        "ws.append([6, 'Cokolada mlijecna sa ljesnikom i bademom', 2, 1, '00000000000000', 0, 1])\n"
        "ws.append([9, 'Skupo', 50000000, 1, None, 0, 1])\n"
        "ws.append([10, 'Kefir', 1, 1, '0003870055', 0, 1])\n"
        "ws.append([11, 'Kefir 2', 1, 1, '3870055', 0, 1])\n"
        "wb.save('" + dir.file("pravila.xlsx") + "')\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    dialogs.file = dir.file("pravila.xlsx");
    w->Roba->BitBtn7Click();
    EXPECT_EQ(row(1), "Zarez|00000000000000|12.5|1|1|0|NOV");
    // Codes 7 and 8 never appear in the workbook; they are checked as missing alongside the
    // refused codes.
    for (int code : {2, 3, 4, 7, 8, 12001}) EXPECT_EQ(row(code), "missing") << code;
    EXPECT_EQ(row(5), "Isti|00000000000000|2|1|1|0|OCI");
    const std::string log = w->Memo1->toPlainText().toStdString();
    // The code is echoed as it was read, 7.5, so the message names the fractional value that
    // failed the 1 to 12000 range check.
    EXPECT_NE(log.find("Red 3 (sifra 7.5): '7.5' nije sifra od 1 do 12000"), std::string::npos) << log;
    EXPECT_NE(log.find("Red 7 (sifra 3): Poreska stopa robe nije u dozvoljenim granicama"), std::string::npos);
    // A name longer than the list keeps (32) is cut, and said so; a price the register cannot
    // keep is refused like any other broken rule.
    EXPECT_EQ(row(6), "Cokolada mlijecna sa ljesnikom i|00000000000000|2|1|1|0|PRO");
    EXPECT_NE(log.find("Naziv artikla 6 skracen na 32 znakova"), std::string::npos) << log;
    EXPECT_EQ(row(9), "missing");
    EXPECT_NE(log.find("Red 12 (sifra 9): Cijena robe je veca nego sto kasa prima"), std::string::npos) << log;
    // A bar code another article has already is stored, and reported.
    EXPECT_NE(log.find("Barkod vec postoji: artikal 10 (red 14, sifra 11)"), std::string::npos) << log;
    // New are 1, 10 and 11; changed is 6; unchanged is 5; skipped are the eight refused rows.
    EXPECT_NE(log.find("Uvoz zavrsen: 3 novih, 1 promijenjenih, 1 nepromijenjenih, 8 preskocenih redova"),
              std::string::npos)
        << log;
    // The same workbook again: the cut name is what is stored, so nothing changed.
    w->Roba->BitBtn7Click();
    // The log accumulates across both imports, so rfind checks the latest summary: the five stored
    // codes are now all unchanged.
    const std::string again = w->Memo1->toPlainText().toStdString();
    EXPECT_NE(again.rfind("Uvoz zavrsen: 0 novih, 0 promijenjenih, 5 nepromijenjenih, 8 preskocenih redova"),
              std::string::npos)
        << again;
}

// Date cells read as a spreadsheet shows them; a bar code is cut to 14 characters, not bytes.
TEST_F(Spreadsheet, DatesReadAsDatesAndBarCodesAreCutByCharacters) {
    // Names are given as a date and a date-time, and the bar code as 16 copies of Č, two bytes
    // each in UTF-8.
    auto r = python(
        "import openpyxl, datetime\n"
        "wb = openpyxl.Workbook(); ws = wb.active\n"
        "ws.append(['Sifra','Naziv','Cijena','Stopa','BarCode','Zaliha','Grupa'])\n"
        "ws.append([1, datetime.date(2026, 12, 12), 1, 1, '\u010c' * 16, 0, 1])\n"
        "ws.append([2, datetime.datetime(2027, 1, 2, 8, 30), 1, 1, None, 0, 1])\n"
        "wb.save('" + dir.file("datumi.xlsx") + "')\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    dialogs.file = dir.file("datumi.xlsx");
    // Setting the register type decides whether letters are accepted in a bar code at all.
    w->TipKase->setItemIndex(1);  // a Markon: its bar code is text (an Orbella's takes digits only)
    w->Roba->BitBtn7Click();
    // Sixteen Č characters are cut to 14 characters, stored as 14 single bytes of 0xC8. A cut by
    // bytes would have kept only seven letters.
    EXPECT_EQ(row(1), "12.12.2026|" + std::string(14, '\xC8') + "|1|1|1|0|NOV");
    EXPECT_EQ(row(2), "02.01.2027 08:30:00|00000000000000|1|1|1|0|NOV");
}

TEST_F(Spreadsheet, AFileThatIsNoWorkbookChangesNothing) {
    // A semicolon-separated text file with a .xlsx name cannot be opened as a workbook.
    writeFile(dir.file("tekst.xlsx"), "Sifra;Naziv\n1;Hljeb\n");
    dialogs.file = dir.file("tekst.xlsx");
    w->Roba->BitBtn7Click();
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"Greska otvaranja excel fajla!"});
    EXPECT_TRUE(dm->froba.isEmpty());
    dialogs.errors.clear();
    // The folder is missing, so the save fails. The error must begin with the full path followed
    // by ": ", and the log must not claim the export completed.
    dialogs.file = dir.file("nema/nema.xlsx");  // a folder that is not there: saving fails
    w->Roba->BitBtn6Click();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_TRUE(dialogs.errors[0].starts_with(dir.file("nema/nema.xlsx") + ": ")) << dialogs.errors[0];
    EXPECT_NE(lastLog(), "Export podataka u excel kompletiran..");
}

TEST_F(Spreadsheet, ThePrintedListAsPdf) {
    // The company header row supplies the fields the report prints at its top; each one is
    // searched for in the extracted text.
    dm->f_objekat.open();
    dm->f_objekat.append();
    const char* header[][2] = {{"F_NAZIV_FIRME", "Firma d.o.o."}, {"F_ADRESA_FIRME", "Glavna 1"},
                               {"F_TEL_BROJ", "051/111-222"}, {"F_NAZIV_OBJEKTA", "Prodavnica Centar"},
                               {"F_STAT_BROJ", "4400000000001"}};
    dm->f_objekat.setField("F_ID_KASE", 1);
    dm->f_objekat.setField("F_RBR", 1);
    for (auto& h : header) dm->f_objekat.setField(h[0], h[1]);
    dm->f_objekat.post();
    // Seventy articles are enough to run onto a second page but not a third. Article code n has
    // price n × 1.5, for example 70 → 105.00 and 1 → 1.50.
    for (int code = 1; code <= 70; ++code) addArticle(code, "Artikal " + std::to_string(code), "38700" + std::to_string(code), code * 1.5, 1, 2);
    const std::string pdf = dir.file("lista.pdf");
    w->Roba->repLA().SavePdf(pdf);
    // pdftotext writes to stdout because of the "-" argument. -layout keeps each row's columns on
    // one line.
    auto r = runProcess({"pdftotext", "-layout", pdf, "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (auto& h : header) EXPECT_NE(r.out.find(h[1]), std::string::npos) << h[1];
    for (const char* t : {"Lista artikala fiskalne kase", "Sifra Robe", "Barcode", "Naziv", "Cijena", "Grupa",
                          "Poreska stopa", "Datum stampe: ",
                          "ZENTOR fiskalni program - sifarnik roba", "Strana 1", "Strana 2"})
        EXPECT_NE(r.out.find(t), std::string::npos) << t;
    // The trailing space tells "Artikal 7" apart from "Artikal 70" through "Artikal 79".
    EXPECT_NE(r.out.find("Artikal 7 "), std::string::npos);
    EXPECT_NE(r.out.find("105.00"), std::string::npos) << "the price of article 70, ########0.00";
    EXPECT_NE(r.out.find("1.50"), std::string::npos);
    EXPECT_EQ(r.out.find("Strana 3"), std::string::npos);
}

}  // namespace


namespace {

// Every save of the printed list that cannot write says so, with the path and the reason.
TEST_F(Spreadsheet, ASaveOfThePrintedListThatCannotWriteSaysWhy) {
    // One article is added so that each save has a row to write before it reaches the file.
    addArticle(1, "Artikal", "1", 1, 1, 1);
    const std::string missing = dir.file("nema/lista");
    // Pairs each file type with the member function that writes it, so every save goes through the
    // same two failing paths.
    struct Save {
        const char* what;
        void (TrepLA::*save)(const std::string&);
    } saves[] = {{"pdf", &TrepLA::SavePdf}, {"csv", &TrepLA::SaveCsv}, {"txt", &TrepLA::SaveText},
                 {"xlsx", &TrepLA::SaveWorkbook}};
    for (const auto& s : saves) {
        // A file in a missing folder, and the temporary folder itself, which exists but cannot be
        // opened as a file.
        for (const std::string& path : {missing + "." + s.what, dir.path()}) {
            // A save that returns without throwing is a failure; a save that throws must name the
            // path in its message.
            try {
                (w->Roba->repLA().*s.save)(path);
                ADD_FAILURE() << s.what << " to " << path << " reads as saved";
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            }
        }
    }
    // A separate data folder keeps the command-line process away from the database this test's
    // window holds open.
    TempDir other;  // this test's window holds its own database
    auto r = runProcess({TARVELA_CLI, "--dir", other.path(), "print", missing + ".pdf"});
    EXPECT_EQ(r.exitCode, 1);
    // The failure ends with exit code 1, and stderr holds the path together with the system's "No
    // such file or directory" text.
    EXPECT_NE(r.err.find(missing + ".pdf: No such file or directory"), std::string::npos) << r.err;
    // An export as well: the file and the system's reason, and no word of the library's own.
    r = runProcess({TARVELA_CLI, "--dir", other.path(), "export", missing + ".xlsx"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(missing + ".xlsx: No such file or directory"), std::string::npos) << r.err;
    // "[ERROR]" must not appear in stderr: only the path and the system's reason are printed.
    EXPECT_EQ(r.err.find("[ERROR]"), std::string::npos) << r.err;
}

}  // namespace

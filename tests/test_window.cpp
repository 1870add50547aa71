// The main window and the articles tab, as real widgets on Qt's offscreen platform, over a
// real embedded database in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QAbstractButton>
#include <QMessageBox>
#include <QSplitter>
#include <QLabel>
#include <QHeaderView>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "CodePage.h"
#include "DM_db_source.h"
#include "DatasetModel.h"
#include "QtTestSupport.h"
#include "Settings.h"
#include "TestSupport.h"
#include "StandaloneWindow.h"
#include "U_Knjizenje.h"
#include "WidgetDialogs.h"
#include "U_Podesavanje.h"
#include "Tabs.h"
#include "DBEdit.h"
#include "azuriranje.h"
#include "pitanjeopsega.h"
#include "u_unos_sifre_robe.h"
#include "u_unos_sifre_robe.h"

namespace {

using DialogAction = std::function<void(TAzuroba&)>;

// Builds an action that fills the dialog and confirms it. The map is captured by value, so the
// returned lambda still holds its values after this call returns. Each key must be the objectName
// of a QLineEdit inside the dialog, because it is found with findChild. The texts are set in the
// map's key order. After that, OK is clicked exactly once.
DialogAction fillAndOk(std::map<std::string, QString> values) {
    return [values](TAzuroba& d) {
        for (const auto& [name, text] : values) d.findChild<QLineEdit*>(name.c_str())->setText(text);
        d.OKButton->click();
    };
}

// Answers a dialog by clicking Odustani. The tests that use it check that nothing is saved: the
// record count stays the same and the table goes back to Browse.
const DialogAction cancelDialog = [](TAzuroba& d) { d.Odustani->click(); };

// Keys as a person uses them: Enter on the focused OK confirms, Esc cancels.
DialogAction fillAndKey(std::map<std::string, QString> values, Qt::Key key) {
    // Like fillAndOk, but the dialog is closed by a real key press instead of a direct click, so
    // the dialog's own key handling is exercised.
    return [values, key](TAzuroba& d) {
        for (const auto& [name, text] : values) d.findChild<QLineEdit*>(name.c_str())->setText(text);
        // For Return, OK gets the focus first so that Enter lands on the button. For Escape, focus
        // is left wherever the dialog put it, because Esc should cancel from any field.
        if (key == Qt::Key_Return) d.OKButton->setFocus();
        // On the offscreen platform there may be no focus widget. In that case the key is sent to
        // the dialog itself, so the click is never addressed to null.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &d, key);
    };
}

// Each test calls start() itself, so a test can write a settings or database file into the folder
// before the window reads it. TearDown closes a window that is still open, and closing is what
// writes the settings file. The fields are destroyed in reverse order of declaration, so the
// temporary folder goes last.
class Window : public ::testing::Test {
protected:
    // Some tests have already closed the window themselves, or never opened one. The null check
    // skips a second close in those cases.
    void TearDown() override {
        if (w) closeWindow();
    }

    // The database object is built first because the window is given a reference to it. The data
    // folder is passed with a trailing slash; the tests compare log lines and file paths against
    // exactly that form.
    void start() {
        // Tdm_db opens nothing here. The tests show that the local database is opened while the
        // window starts, which logs "Lokalna baza podataka otvorena..".
        dm = std::make_unique<Tdm_db>();
        w = std::make_unique<TStandaloneWindow>(*dm, link, dialogs, dir.path() + "/");
        // Showing the window is needed for the tests of keys, focus and sizes. Those depend on a
        // window handle and real widget geometry.
        w->show();
    }

    // The order matters. close() runs the window's closing step, which writes the settings file.
    // The window is destroyed before the database because it holds a reference to the database.
    void closeWindow() {
        w->close();
        w.reset();
        dm.reset();
    }

    // Answers the article dialog each time it comes up, with the next of `actions`.
    void withDialog(std::deque<DialogAction> actions, const std::function<void()>& command) {
        // The article dialog is modal, so command() does not return until the dialog is closed.
        // The timer fires inside the dialog's own event loop every 5 ms and answers it from there.
        QTimer t;
        int shown = 0;
        QObject::connect(&t, &QTimer::timeout, [&] {
            // Azuroba() can return null before the dialog is first created. A dialog that exists
            // but is hidden is also skipped, so each appearance is answered once.
            TAzuroba* d = w->Roba->Azuroba();
            if (!d || !d->isVisible()) return;
            ++shown;
            // If the dialog shows up more times than there are actions, that counts as a failure.
            // The dialog is then cancelled so the modal loop ends instead of hanging the test.
            if (actions.empty()) {
                ADD_FAILURE() << "the article dialog came up once more than expected";
                d->Odustani->click();
                return;
            }
            // The action is taken off the queue before it runs. When the dialog refuses an entry
            // and comes back up, the next tick therefore finds the next answer. For example, the
            // second action of the taken-code case only sees the reopened dialog.
            auto a = actions.front();
            actions.pop_front();
            a(*d);
        });
        t.start(5);
        // Any action left in the queue after the command returns means the dialog came up fewer
        // times than the test expected.
        command();
        t.stop();
        EXPECT_TRUE(actions.empty()) << actions.size() << " dialog answers left unused";
    }

    // Adds a row through the froba dataset itself, not through SQL, so the grid and the cursor
    // follow it. The register id is always 1. The default stat is an empty db::Value, which
    // stats() prints as nothing after the colon, for example "2: ".
    void addArticle(double code, const std::string& name, const db::Value& stat = {}, double rate = 0,
                    const std::string& bar = "") {
        auto& t = dm->froba;
        t.append();
        t.setField("F_ID_KASE", 1);
        t.setField("F_SIFRA_ROBE", code);
        t.setField("F_NAZIV_ROBE", name);
        t.setField("F_SIFRA_POR_STOPE", rate);
        t.setField("F_BAR_CODE", bar);
        t.setField("STAT", stat);
        // After post() the froba cursor is on the new row. current() and the Roba commands that
        // act on the current article rely on this.
        t.post();
    }

    // Reads from froba's current record, so the result depends on where the cursor is. Searches,
    // locate() and the dialogs move that cursor.
    std::string current(const char* field) { return dm->froba.fieldByName(field).asString(); }

    // Splits the log memo into lines and drops the empty ones. A trailing newline therefore never
    // shows up as an extra "" entry.
    std::vector<std::string> log() {
        std::vector<std::string> lines;
        for (const QString& l : w->Memo1->toPlainText().split('\n'))
            if (!l.isEmpty()) lines.push_back(l.toStdString());
        return lines;
    }

    // Reads through a separate query on dm->up rather than through froba. It reports what is
    // stored, whatever froba's cursor, index or Edit state. With articles 1 and 2 holding PRO and
    // nothing, the result is "1:PRO 2: ", trailing space included.
    std::string stats() {  // "code:STAT" for every article in code order
        std::string s;
        EXPECT_TRUE(dm->sqlopen("select f_sifra_robe, stat from f_roba order by f_sifra_robe"));
        for (dm->up.first(); !dm->up.eof(); dm->up.next())
            s += dm->up.fieldByName("F_SIFRA_ROBE").asString() + ":" +
                 dm->up.fieldByName("STAT").asString() + " ";
        return s;
    }

    // Gives the text the grid's model shows for display. That is the stored bytes after decoding
    // with the current code page, so it can differ from the field's asString().
    QString gridText(DBGrid* g, int row, int col) {
        return g->model()->data(g->model()->index(row, col), Qt::DisplayRole).toString();
    }

    // A temporary folder unique to this test. It serves as the data folder, so the settings file
    // and the database start out missing.
    TempDir dir;
    // Records every error, question, message and prompt. It answers questions from confirmations
    // and prompts from answers, so no real message box blocks a test.
    ScriptedDialogs dialogs;
    TF_Podesavanje link;
    std::unique_ptr<Tdm_db> dm;
    // Declared through the base type. start() fills it with a TStandaloneWindow.
    std::unique_ptr<TF_Knjizenje> w;
};

// ---- start-up and settings ---------------------------------------------------------------------

TEST_F(Window, FirstStartHasTheDefaultsAndClosingWritesTheSixLines) {
    // The folder starts with no settings file and no database, so every value shown is the
    // built-in default and the database is created fresh.
    start();
    EXPECT_EQ(w->windowTitle(), "ZENTOR Tarvela ");
    EXPECT_EQ(w->ComboBox1->currentText(), "COM 1");
    EXPECT_EQ(w->ComboBox2->currentText(), "57600");
    EXPECT_EQ(w->TipKase->ItemIndex(), 0);
    EXPECT_EQ(w->SettingsPage->ComboBox3->currentText(), "Latinica");
    EXPECT_EQ(w->Edit4->text(), "000020");
    EXPECT_EQ(w->Edit7->text(), "4071938265530817");
    EXPECT_FALSE(w->Core().Connected);
    // There are twelve pages. Indexes 0 and 6 to 11 are checked by title, and later tests reach
    // pages by these positions.
    EXPECT_EQ(w->PageControl1->count(), 12);
    EXPECT_EQ(w->PageControl1->tabText(0), "Roba");
    EXPECT_EQ(w->PageControl1->tabText(6), "Komande");
    EXPECT_EQ(w->PageControl1->tabText(7), "Dnevnik");
    EXPECT_EQ(w->PageControl1->tabText(8), "Kase");
    EXPECT_EQ(w->PageControl1->tabText(9), "Akcije i cijene");
    EXPECT_EQ(w->PageControl1->tabText(10), "Etikete");
    EXPECT_EQ(w->PageControl1->tabText(11), "Kopije");
    EXPECT_EQ(w->KasaIzbor->count(), 1) << "one register, of the settings";
    // A clean start writes exactly two log lines, in this order: the data folder, then the opened
    // database.
    EXPECT_EQ(log(), (std::vector<std::string>{"Folder podataka: " + dir.path() + "/", "Lokalna baza podataka otvorena.."}));
    EXPECT_TRUE(dialogs.errors.empty());
    // The default index orders by article code. Later tests rely on this order, for example when
    // row 3 of the grid is code 4.
    EXPECT_EQ(dm->froba.indexName(), "frobasifra");

    // Changes that differ from the defaults are made before closing: port index 2 and device index
    // 1. The written file then shows that it holds the current values.
    w->ComboBox1->setCurrentIndex(2);
    w->TipKase->setItemIndex(1);
    // A umask of 022 alone would leave a new file readable by group and others. Expecting owner
    // read and write only shows that the permissions do not come from the process umask.
    const mode_t umask = ::umask(022);
    closeWindow();
    ::umask(umask);
    // Six lines in a fixed order with CRLF endings. Every key is written even when its value is
    // the default.
    EXPECT_EQ(readFile(dir.file("tarvela.ini")),
              "COM PORT INDEX=2\r\nCOM PORT SPEED INDEX=1\r\nTIP UREDJAJA INDEX=1\r\n"
              "IBFK=000020\r\nJEZIK INDEX=0\r\nIBSA=4071938265530817\r\n");
    // It may hold a database password: the user's alone, whatever the umask.
    EXPECT_EQ(std::filesystem::status(dir.file("tarvela.ini")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(Window, ASettingsFileWithoutTheSpeedLineRestoresOnlyThePort) {
    // The speed line is missing. The lines after it (device, IBFK, language, IBSA) are present
    // but, as the checks show, none of them is applied.
    writeFile(dir.file("tarvela.ini"),
              "COM PORT INDEX=4\r\nTIP UREDJAJA INDEX=1\r\nIBFK=111111\r\nJEZIK INDEX=1\r\nIBSA=X\r\n");
    start();
    // Only the port before the gap is taken. Speed stays at its default 1, and the device, IBFK,
    // language and IBSA keep the values a first start shows.
    EXPECT_EQ(w->ComboBox1->currentIndex(), 4);
    EXPECT_EQ(w->ComboBox2->currentIndex(), 1);
    EXPECT_EQ(w->TipKase->ItemIndex(), 0);
    EXPECT_EQ(w->SettingsPage->ComboBox3->currentIndex(), 0);
    EXPECT_EQ(w->Edit4->text(), "000020");
    EXPECT_EQ(w->Edit7->text(), "4071938265530817");
}

TEST_F(Window, SettingsAreRestoredByTheirRules) {
    // Keys are matched whatever their letter case, and IBSA is taken even though it comes first.
    // Port 12 lies outside the list, device 5 lies above the top index, and language is -1.
    writeFile(dir.file("tarvela.ini"),
              "ibsa=1234567890123456\r\ncom port index=12\r\nCOM PORT SPEED INDEX=0\r\n"
              "TIP UREDJAJA INDEX=5\r\nJEZIK INDEX=-1\r\n");
    start();
    EXPECT_EQ(w->ComboBox1->currentIndex(), -1) << "outside the list: no selection";
    EXPECT_EQ(w->ComboBox2->currentIndex(), 0);
    // A device index above 1 is clamped to 1. Port and language keep their out-of-range values,
    // and the combo boxes show them as no selection.
    EXPECT_EQ(w->TipKase->ItemIndex(), 1) << "above 1 selects Markon";
    EXPECT_EQ(w->SettingsPage->ComboBox3->currentIndex(), -1);
    EXPECT_EQ(w->Edit4->text(), "") << "a missing IBFK empties its box";
    EXPECT_EQ(w->Edit7->text(), "1234567890123456");
    closeWindow();
    // Closing writes back what was restored: -1 for the port and language, the clamped 1 for the
    // device, and an empty IBFK line.
    EXPECT_EQ(readFile(dir.file("tarvela.ini")),
              "COM PORT INDEX=-1\r\nCOM PORT SPEED INDEX=0\r\nTIP UREDJAJA INDEX=1\r\n"
              "IBFK=\r\nJEZIK INDEX=-1\r\nIBSA=1234567890123456\r\n");
}

TEST_F(Window, ASettingsFileThatCannotBeReadOrWrittenIsReported) {
    // A directory with the file's name makes both reading at start and writing at close fail. The
    // operating system's reason is appended after "\r".
    std::filesystem::create_directory(dir.file("tarvela.ini"));  // there, but no file
    start();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "Greska citanja datoteke " + dir.file("tarvela.ini") +
                                     "\rIs a directory");
    EXPECT_EQ(log(), (std::vector<std::string>{"Folder podataka: " + dir.path() + "/", "Lokalna baza podataka otvorena.."}))
        << "start goes on";
    // Speed index 1 is the default, so a failed read leaves the defaults in place.
    EXPECT_EQ(w->ComboBox2->currentIndex(), 1);
    closeWindow();
    ASSERT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(dialogs.errors[1], "Greska upisa datoteke " + dir.file("tarvela.ini") + "\rIs a directory");
    // After a failed write, no file whose name contains ".tmp-" may be left in the data folder.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << "a failed write leaves nothing";
}

TEST_F(Window, ADatabaseThatCannotBeOpenedIsReportedAndTheWindowStaysUsable) {
    std::string text;
    while (text.size() < 20000) text += "not a database\r\n";
    writeFile(dir.file("tarvela.gdb"), text);
    start();
    ASSERT_GE(dialogs.errors.size(), 1u);
    EXPECT_TRUE(dialogs.errors[0].starts_with("Greska otvaranja baze podataka!\r")) << dialogs.errors[0];
    // When the database fails to open, only the folder line is logged. The "opened" line is
    // missing.
    EXPECT_EQ(log(), std::vector<std::string>{"Folder podataka: " + dir.path() + "/"}) << "only where the data is";
    dialogs.errors.clear();
    // New article, edit, mark, and accept all changes are run against the table that is not open.
    w->Roba->BitBtn3Click();
    w->Roba->BitBtn4Click();
    w->Roba->BitBtn5Click();
    w->Roba->Prihvatisveizmjenebezslanjanakasu1Click();
    // Three of the four commands pass silently. Only the new article reports an error, with the
    // dataset's own message for a closed table.
    ASSERT_EQ(dialogs.errors.size(), 1u) << "only the new article touches the table";
    EXPECT_EQ(dialogs.errors[0], "Table F_ROBA is not open");
    // The file is compared byte for byte, so a failed open must not rewrite or replace it.
    EXPECT_EQ(readFile(dir.file("tarvela.gdb")), text);
}

TEST(SettingsFile, IndexesStopAtTheFirstThatIsNotAWholeNumber) {
    // Each case gives the file text and the values expected after applyIni into fresh Settings.
    struct Case {
        std::string file;
        int port, speed, tip, jezik;
        std::string ibfk;
    } cases[] = {
        {"COM PORT INDEX=x\r\nIBFK=9\r\n", 0, 1, 0, 0, "000020"},
        {"COM PORT INDEX=2\nCOM PORT SPEED INDEX=0\nTIP UREDJAJA INDEX=1\nJEZIK INDEX=1\nIBFK=9\n", 2, 0, 1, 1, "9"},
        {"COM PORT INDEX=2\r\nCOM PORT SPEED INDEX=1.5\r\nIBFK=9\r\n", 2, 1, 0, 0, "000020"},
        {"COM PORT INDEX= 3\r\nCOM PORT SPEED INDEX=+0\r\nTIP UREDJAJA INDEX=1\r\nJEZIK INDEX=1\r\n", 3, 0, 1, 1, ""},
        {"", 0, 1, 0, 0, "000020"},
    };
    // Traced cases: "x" is no whole number, so the port stays 0 and IBFK after it keeps "000020".
    // LF-only endings are read like CRLF. "1.5" stops reading at the speed. " 3" and "+0" are
    // accepted. An IBFK missing after complete indexes gives "", but an empty file keeps every
    // default.
    for (const auto& c : cases) {
        Settings s;
        applyIni(c.file, s);
        EXPECT_EQ(s.ComPortIndex, c.port) << c.file;
        EXPECT_EQ(s.SpeedIndex, c.speed) << c.file;
        EXPECT_EQ(s.TipUredjajaIndex, c.tip) << c.file;
        EXPECT_EQ(s.JezikIndex, c.jezik) << c.file;
        EXPECT_EQ(s.IBFK, c.ibfk) << c.file;
    }
}

// The agent's [http] section is read under its name and written back by whoever saves the file
// (the window saves it at close); the keys before it stay the program's own.
TEST(SettingsFile, TheHttpSectionIsReadAndKept) {
    Settings s;
    // Lines after the [http] header are read into HttpListen and HttpCert. The keys before the
    // header still set the program's own fields, such as IBSA.
    applyIni("COM PORT INDEX=2\r\nCOM PORT SPEED INDEX=1\r\nTIP UREDJAJA INDEX=0\r\nJEZIK INDEX=0\r\nIBSA=77\r\n"
             "[http]\r\nlisten=127.0.0.1:8080\r\ncert=/etc/c.pem\r\n",
             s);
    EXPECT_EQ(s.HttpListen, "127.0.0.1:8080");
    EXPECT_EQ(s.HttpCert, "/etc/c.pem");
    EXPECT_EQ(s.IBSA, "77");
    Settings again;
    // Formatting and reading again must keep the section. Formatting the result once more must
    // give the same text, so the round trip is stable.
    applyIni(formatIni(s), again);
    EXPECT_EQ(again.HttpListen, s.HttpListen);
    EXPECT_EQ(again.HttpCert, s.HttpCert);
    EXPECT_EQ(formatIni(again), formatIni(s));
    Settings flat;
    // With no http value set, formatIni writes no [http] header at all.
    applyIni("IBSA=5\r\n", flat);
    EXPECT_EQ(formatIni(flat).find("[http]"), std::string::npos) << "no section when none is set";
}

TEST(ProgressBar, CompletedStaysWithinTheTotalAndShowsWholePercents) {
    // value() is the whole percentage of completed steps over the total. Before any total is set
    // it is 0.
    TProgress p;
    EXPECT_EQ(p.value(), 0);
    p.setTotal(3);
    p.StepIt();
    // One step of three is 33.3%, shown as 33. Two steps are 66.7%, shown as 67, so the percentage
    // is rounded, not cut.
    EXPECT_EQ(p.value(), 33);
    p.StepIt();
    EXPECT_EQ(p.value(), 67);
    // Setting 10 completed against a total of 3 is capped at 3, which shows 100.
    p.setCompleted(10);
    EXPECT_EQ(p.Completed(), 3);
    EXPECT_EQ(p.value(), 100);
    p.setTotal(50);
    EXPECT_EQ(p.Completed(), 0) << "a new total resets the count";
    // With a total of 0 a step does not divide by zero. The bar stays at 0.
    p.setTotal(0);
    p.StepIt();
    EXPECT_EQ(p.value(), 0);
}

// The window resizes and the grid with it; its size and the log's height come back with the
// next start.
TEST_F(Window, TheWindowResizesAndKeepsItsSize) {
    // processEvents lets the layout settle before sizes are read. Right after show() the grid may
    // not have its final height yet.
    start();
    QApplication::processEvents();
    const int gridBefore = w->Roba->DBGrid4->height();
    w->resize(1200, 900);
    QApplication::processEvents();
    // The window grows by 268 pixels in height from the 632 set at the end of this test. The grid
    // must take more than 150 of them.
    EXPECT_GT(w->Roba->DBGrid4->height(), gridBefore + 150);
    EXPECT_GT(w->Roba->DBGrid4->width(), 1000);
    // The columns fill the grid: the name takes what the others leave.
    auto columnsWidth = [this] {
        DBGrid* grid = w->Roba->DBGrid4;  // of the window open now
        int sum = 0;
        for (int c = 0; c < grid->model()->columnCount(); ++c) sum += grid->columnWidth(c);
        return sum;
    };
    // All column widths must add up exactly to the viewport width. The name column absorbs
    // whatever the other columns leave.
    EXPECT_EQ(columnsWidth(), w->Roba->DBGrid4->viewport()->width());
    // At 1200 pixels wide, the name column must be more than 300 pixels wider than the 184 it is
    // guaranteed.
    EXPECT_GT(w->Roba->DBGrid4->columnWidth(3), 184 + 300);
    w->Splitter->setSizes({300, 500});
    // The sizes are read back rather than taken as {300, 500}, because the splitter may adjust
    // them. The restart is compared against what it actually holds.
    const QList<int> sizes = w->Splitter->sizes();
    const int barcodeWidth = w->Roba->DBGrid4->columnWidth(2);
    w->Roba->DBGrid4->setColumnWidth(2, 200);
    // Closing saves the window size, the splitter sizes and the changed bar code column width. The
    // next start must restore all three.
    closeWindow();
    start();
    QApplication::processEvents();
    EXPECT_EQ(w->size(), QSize(1200, 900));
    EXPECT_EQ(w->Splitter->sizes(), sizes);
    EXPECT_EQ(w->Roba->DBGrid4->columnWidth(2), 200) << "the user's width";
    EXPECT_EQ(columnsWidth(), w->Roba->DBGrid4->viewport()->width()) << "and the name still fills the rest";
    // As the next tests expect to find them.
    w->resize(797, 632);
    w->Roba->DBGrid4->setColumnWidth(2, barcodeWidth);
}

// Qt's own buttons speak the shop's language.
TEST(ShopLanguage, TheYesButtonOfAQuestionReadsDa) {
    // The translation has to be installed on the system. Without it the buttons keep Qt's default
    // English texts and the check below is meaningless.
    ASSERT_TRUE(LoadShopLanguage()) << "the system's translation of Qt's texts (qt6-translations-l10n)";
    QMessageBox box(QMessageBox::Question, "Zentor Tarvela", "?", QMessageBox::Yes | QMessageBox::No);
    // The '&' marks a keyboard shortcut in Qt button texts. It is removed so only the visible word
    // is compared.
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Da");
}

// Passwords are hidden in the grid and in the dialog until asked for; prices show two decimals
// at the right; the marks and the short titles explain themselves.
TEST_F(Window, PasswordsAreHiddenAndPricesAndMarksRead) {
    start();
    addArticle(1, "Hljeb", "NOV");
    // The price is set through SQL, so refresh() is needed before froba and its grid show it.
    dm->sqlexec("update f_roba set f_cijena_robe=1234.5");
    dm->froba.refresh();
    dm->sqlexec("insert into f_operateri (F_ID_KASE, F_SIFRA_OPERATERA, F_NAZIV_OPERATERA, F_LOZINKA_OPERATERA) "
                "values (1, 1, 'Ana', '4321')");
    // The operators table is opened and refreshed after the insert, so its grid shows the new row.
    dm->f_operateri.open();
    dm->f_operateri.refresh();

    QAbstractItemModel* articles = w->Roba->DBGrid4->model();
    // Column 7 holds the price. 1234.5 is shown with two decimals as "1234.50" and aligned right.
    EXPECT_EQ(articles->index(0, 7).data().toString(), "1234.50");
    EXPECT_TRUE(articles->index(0, 7).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
    // The mark column's tooltip explains the NOV mark in words.
    EXPECT_EQ(articles->index(0, 0).data(Qt::ToolTipRole).toString(), "NOV: nova, jos nije u kasi");
    EXPECT_FALSE(articles->headerData(5, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty()) << "St";
    EXPECT_FALSE(articles->headerData(6, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty()) << "Ime";

    QAbstractItemModel* operators = w->Operators->DBGrid2->model();
    // The stored password is four characters, yet the grid shows five asterisks. The shown text
    // does not reveal the length.
    EXPECT_EQ(operators->index(0, 3).data().toString(), "*****");
    w->PageControl1->setCurrentWidget(w->Operators);
    TAzuOperater* d = w->Operators->AzuOperater;
    QTimer look;
    bool hidden = false, shown = false;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!d->isVisible()) return;
        // The password box starts hidden. Checking Prikazi must switch it to normal echo, showing
        // the stored "4321". The dialog is then cancelled so BitBtn23Click returns.
        hidden = d->DBEdit2->echoMode() == QLineEdit::Password;
        d->Prikazi->setChecked(true);
        shown = d->DBEdit2->echoMode() == QLineEdit::Normal && d->DBEdit2->text() == "4321";
        d->Odustani->click();
    });
    look.start(5);
    w->Operators->BitBtn23Click();
    look.stop();
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(shown);
    // The two row dialogs must each be wider than their title text.
    for (QDialog* row : {static_cast<QDialog*>(d), static_cast<QDialog*>(w->Groups->AzuGrupa)})
        EXPECT_GT(row->width(), row->fontMetrics().horizontalAdvance(row->windowTitle())) << "the whole title fits";
}

// ---- keys and code page --------------------------------------------------------------------------

TEST_F(Window, F5F6F7WorkOnlyOnTheArticlesTab) {
    start();
    addArticle(1, "Hljeb", "NOV");
    // Page 1 is the rates page. It is the page Ctrl+PgDown reaches from the articles in the next
    // test.
    w->PageControl1->setCurrentIndex(1);
    QTest::keyClick(w->windowHandle(), Qt::Key_F7);
    // F7 on a page other than the articles changes nothing. The mark stays NOV.
    EXPECT_EQ(current("STAT"), "NOV");
    // An empty action list makes withDialog fail if the article dialog appears at all.
    withDialog({}, [&] { QTest::keyClick(w->windowHandle(), Qt::Key_F5); });
    EXPECT_EQ(w->Roba->Azuroba(), nullptr);

    w->PageControl1->setCurrentIndex(0);
    // F7 on the articles page marks the current article. NOV becomes OBR, and a second F7 clears
    // the mark to "".
    QTest::keyClick(w->windowHandle(), Qt::Key_F7);
    EXPECT_EQ(current("STAT"), "OBR");
    w->Roba->Edit1->setFocus();
    QTest::keyClick(w->windowHandle(), Qt::Key_F7);  // a key for a control reaches the window first
    EXPECT_EQ(current("STAT"), "");
    withDialog({cancelDialog}, [&] { QTest::keyClick(w->windowHandle(), Qt::Key_F6); });
    withDialog({cancelDialog}, [&] { QTest::keyClick(w->windowHandle(), Qt::Key_F5); });
    // Both F6 and F5 were cancelled, so still only the one article exists.
    EXPECT_EQ(dm->froba.recordCount(), 1);
}

// Without the mouse: Ctrl+PgDown and Ctrl+PgUp change the page from whatever control has the
// focus (a search box would keep Ctrl+Tab), round the end; a page with a form starts at its
// first field, where typing and Enter through the fields save it.
TEST_F(Window, CtrlPageKeysGoThroughThePagesAndAFormStartsAtItsFirstField) {
    start();
    w->activateWindow();
    w->Roba->Edit2->setFocus();
    QTest::keyClick(w->windowHandle(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(w->PageControl1->currentWidget(), w->Tax);
    EXPECT_EQ(w->Tax->FirstField, w->Tax->DBEdit7);
    // On the offscreen platform the window may hold no focus widget at all. The focus check only
    // runs when some widget has focus.
    if (QApplication::focusWidget()) {
        EXPECT_EQ(QApplication::focusWidget(), w->Tax->DBEdit7);
    }
    QTest::keyClick(w->windowHandle(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(w->PageControl1->currentWidget(), w->Roba);
    // From the articles page, the first page, Ctrl+PgUp wraps round to the last page.
    QTest::keyClick(w->windowHandle(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(w->PageControl1->currentWidget(), w->BackupsPage) << "round to the last page";
    // With focus outside a search box, Ctrl+Tab also moves on a page. From the last page it wraps
    // to the articles.
    QTest::keyClick(w->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(w->PageControl1->currentWidget(), w->Roba);
    EXPECT_EQ(w->Header->FirstField, w->Header->HeaderEdit[0]);
}

// Enter on a row of a grid edits it, as F6 does; F5, F6 and F7 work on the operators and groups
// tabs too; Tab leaves a grid.
TEST_F(Window, TheKeysWorkOnEveryTabWithATable) {
    start();
    addArticle(1, "Hljeb", "NOV");
    w->Roba->DBGrid4->setFocus();
    // A current cell in the name column (column 3) is chosen, so the grid has a row for Enter to
    // act on.
    w->Roba->DBGrid4->setCurrentIndex(w->Roba->DBGrid4->model()->index(0, 3));
    withDialog({cancelDialog}, [&] { QTest::keyClick(w->Roba->DBGrid4, Qt::Key_Return); });
    EXPECT_FALSE(w->Roba->DBGrid4->tabKeyNavigation()) << "Tab goes on to the next control";

    // Both dialogs share the TRowDialog base. That gives this loop one way to see them and cancel
    // them through Odustani.
    struct Tab {
        QWidget* page;
        TRowDialog* dialog;
    } tabs[] = {{w->Operators, w->Operators->AzuOperater}, {w->Groups, w->Groups->AzuGrupa}};
    for (const Tab& t : tabs) {
        w->PageControl1->setCurrentWidget(t.page);
        bool shown = false;
        QTimer answer;
        // The timer answers inside the modal loop that F5 starts. Only a dialog that became
        // visible counts as shown.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (!t.dialog->isVisible()) return;
            shown = true;
            t.dialog->Odustani->click();
        });
        answer.start(5);
        QTest::keyClick(w->windowHandle(), Qt::Key_F5);
        answer.stop();
        EXPECT_TRUE(shown) << t.page->objectName().toStdString() << ": F5 opens its dialog";
    }
}

TEST_F(Window, TheCodePageDecidesHowNamesAreShownInAllThreeGrids) {
    start();
    // The same stored bytes are shown through each code page. Articles, groups and operators each
    // get one name, and the name sits in column 3, 2 and 2 of their grids.
    addArticle(1, "\xC8" "aj");  // Č in Windows-1250, И in Windows-1251
    // The groups and operators tables are opened before appending, since only the articles table
    // is in use at start.
    dm->f_grupe_roba.open();
    dm->f_grupe_roba.append();
    dm->f_grupe_roba.setField("F_SIFRA_GRUPA", 1);
    dm->f_grupe_roba.setField("F_NAZIV_GRUPA", "\xD8");
    dm->f_grupe_roba.post();
    dm->f_operateri.open();
    dm->f_operateri.append();
    dm->f_operateri.setField("F_SIFRA_OPERATERA", 1);
    dm->f_operateri.setField("F_NAZIV_OPERATERA", "\x8A");
    dm->f_operateri.post();

    EXPECT_EQ(gridText(w->Roba->DBGrid4, 0, 3), QString::fromUtf8("Čaj"));
    EXPECT_EQ(gridText(w->Groups->DBGrid1, 0, 2), QString::fromUtf8("Ř"));
    EXPECT_EQ(gridText(w->Operators->DBGrid2, 0, 2), QString::fromUtf8("Š"));
    w->SettingsPage->ComboBox3->setCurrentIndex(1);
    // Choosing Cirilica in the combo box alone changes nothing in the grids.
    EXPECT_EQ(gridText(w->Roba->DBGrid4, 0, 3), QString::fromUtf8("Čaj")) << "only Postavi applies it";
    // Postavi applies the chosen code page. All three grids then show the same bytes as other
    // letters.
    w->SettingsPage->Button1->click();
    EXPECT_EQ(gridText(w->Roba->DBGrid4, 0, 3), QString::fromUtf8("Иaj"));
    // The log gives the count of names that read differently under the new page. Here it is 3, one
    // per table.
    EXPECT_EQ(log().back(),
              "Pazite: 3 naziva ima slova koja se u kodnoj strani Cirilica prikazuju drugacije; nazivi u bazi ostaju "
              "kakvi su (vratite kodnu stranu da ih vidite kao prije)")
        << "the three names in the other script are named, not changed";
    EXPECT_EQ(gridText(w->Groups->DBGrid1, 0, 2), QString::fromUtf8("Ш"));
    EXPECT_EQ(gridText(w->Operators->DBGrid2, 0, 2), QString::fromUtf8("Љ"));
    // The menu command switches to Latinica and also sets the settings combo box back to index 0,
    // so the two cannot disagree.
    w->PrebacinaLatinicu1Click();
    EXPECT_EQ(w->SettingsPage->ComboBox3->currentIndex(), 0);
    EXPECT_EQ(gridText(w->Roba->DBGrid4, 0, 3), QString::fromUtf8("Čaj"));
    w->PrebacinaCirilicu1Click();
    EXPECT_EQ(gridText(w->Roba->DBGrid4, 0, 3), QString::fromUtf8("Иaj"));
    // Switching code pages changes only how names are shown. The stored bytes in the field stay
    // the same.
    EXPECT_EQ(dm->froba.fieldByName("F_NAZIV_ROBE").asString(), "\xC8" "aj") << "bytes unchanged";
}

// ---- articles ------------------------------------------------------------------------------------

TEST_F(Window, NewArticlesKeepATypedFreeCodeOrGetTheNextOne) {
    start();
    // An empty table with no code typed gives code 1. The name is stored trimmed of its spaces,
    // and "1,20" with a decimal comma is stored as 1.2.
    withDialog({fillAndOk({{"DBEdit2", "  Mlijeko  "}, {"DBEdit4", "1,20"}, {"DBEdit5", "0"},
                           {"DBEdit6", "3870001"}})},
               [&] { w->Roba->BitBtn3Click(); });
    EXPECT_EQ(current("F_SIFRA_ROBE"), "1");
    EXPECT_EQ(current("F_NAZIV_ROBE"), "Mlijeko");
    EXPECT_EQ(current("F_CIJENA_ROBE"), "1.2");
    EXPECT_EQ(current("F_BAR_CODE"), "3870001");
    EXPECT_EQ(current("STAT"), "NOV");
    EXPECT_EQ(current("F_ID_KASE"), "1");
    // StopaIme shows the rate's letter: rate 0 here shows "A", and rate 1 below shows "E".
    EXPECT_EQ(current("StopaIme"), "A");

    withDialog({[](TAzuroba& d) {
                   // The code offered is one above the highest code in use: 1 + 1 = 2.
                   EXPECT_EQ(d.DBEdit1->text(), "2") << "offered code";
                   fillAndOk({{"DBEdit1", "500"}, {"DBEdit2", "Hljeb"}, {"DBEdit5", "1"}})(d);
               }},
               [&] { w->Roba->BitBtn3Click(); });
    EXPECT_EQ(current("F_SIFRA_ROBE"), "500") << "the typed code is kept";
    EXPECT_EQ(current("StopaIme"), "E");
    EXPECT_TRUE(dialogs.errors.empty());

    // A taken code is refused and the dialog stays open with what was typed.
    withDialog({fillAndOk({{"DBEdit1", "1"}, {"DBEdit2", "Sok"}}),
                [](TAzuroba& d) {
                    EXPECT_EQ(d.DBEdit1->text(), "1");
                    fillAndOk({{"DBEdit1", "15"}})(d);
                }},
               [&] { w->Roba->BitBtn3Click(); });
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"Sifra 1 je zauzeta"});
    EXPECT_EQ(current("F_SIFRA_ROBE"), "15");
    EXPECT_EQ(current("F_NAZIV_ROBE"), "Sok");

    // A bar code another article has (leading zeros aside), and a rate the shop may not use
    // (J is 99.99 in a new database), are refused as well.
    dialogs.errors.clear();
    // Three attempts in turn. "0003870001" matches article 1's "3870001" once the leading zeros
    // are left out. Rate 2 is then refused with its value. Rate 0 finally saves.
    withDialog({fillAndOk({{"DBEdit2", "Kefir"}, {"DBEdit6", "0003870001"}}),
                fillAndOk({{"DBEdit6", "3870002"}, {"DBEdit5", "2"}}), fillAndOk({{"DBEdit5", "0"}})},
               [&] { w->Roba->BitBtn3Click(); });
    EXPECT_EQ(dialogs.errors, (std::vector<std::string>{"Barkod vec postoji: artikal 1",
                                                        "Poreska stopa robe nije dozvoljena (99.99)"}));
    EXPECT_EQ(current("F_BAR_CODE"), "3870002");
    // Articles 1, 500, 15 and the one with bar code 3870002 make four.
    EXPECT_EQ(dm->froba.recordCount(), 4);

    withDialog({cancelDialog}, [&] { w->Roba->BitBtn3Click(); });
    EXPECT_EQ(dm->froba.recordCount(), 4);
    // Cancelling a new article appends nothing and leaves the table in Browse, not in Insert.
    EXPECT_EQ(dm->froba.state(), db::DatasetState::Browse);
}

// The article dialog's net quantity and unit: stored beside the article, shown again on F6; a
// quantity without its unit reopens the dialog with the reason.
TEST_F(Window, TheArticleDialogKeepsTheNetQuantityAndUnit) {
    start();
    auto unitIs = [](const char* unit) {
        return [unit](TAzuroba& d) { d.Jedinica->setCurrentText(unit); };
    };
    // First a quantity of 200 with no unit, which is refused with the reason. The reopened dialog
    // keeps the typed fields, so choosing "g" alone is enough to save.
    withDialog({[&](TAzuroba& d) {
                    unitIs("")(d);
                    fillAndOk({{"DBEdit2", "Kafa"}, {"DBEdit4", "5,40"}, {"DBEdit5", "0"}, {"Neto", "200"}})(d);
                },
                [&](TAzuroba& d) {
                    unitIs("g")(d);
                    fillAndOk({})(d);
                }},
               [&] { w->Roba->BitBtn3Click(); });
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"Neto kolicina i jedinica mjere idu zajedno (--net N --unit U)"});
    const auto units = dm->SQL.select("SELECT F_SIFRA_ROBE, NET_QUANTITY, UNIT FROM ARTICLE_UNITS").rows;
    ASSERT_EQ(units.size(), 1u);
    // The quantity and unit go into their own ARTICLE_UNITS table, under article code 1.
    EXPECT_EQ(units[0].at(0).asString() + ";" + units[0].at(1).asString() + ";" + units[0].at(2).asString(), "1;200;g");
    withDialog({[](TAzuroba& d) {
                   EXPECT_EQ(d.Neto->text(), "200");
                   EXPECT_EQ(d.Jedinica->currentText(), "g");
                   // F6 shows the stored quantity and unit. Clearing both and saving removes the
                   // row.
                   d.Neto->clear();
                   d.Jedinica->setCurrentText("");
                   fillAndOk({})(d);
               }},
               [&] { w->Roba->BitBtn4Click(); });
    EXPECT_TRUE(dm->SQL.select("SELECT 1 FROM ARTICLE_UNITS").rows.empty()) << "cleared";
}

TEST_F(Window, ArticleRulesReportEveryBrokenRuleInOrderBeforeReopening) {
    start();
    addArticle(12000, "Zadnji");
    // Existing code 12000 makes 12001 the offered code. Saving that one is refused because it is
    // above 12000.
    withDialog({[](TAzuroba& d) {
                    EXPECT_EQ(d.DBEdit1->text(), "12001");
                    fillAndOk({{"DBEdit2", "X"}})(d);
                },
                fillAndOk({{"DBEdit1", "5"}, {"DBEdit4", "-1"}, {"DBEdit3", "11"}}),
                [](TAzuroba& d) {
                    EXPECT_EQ(d.DBEdit4->text(), "-1") << "what was typed stays";
                    // Price and group are now valid, but rate 4 is out of range. That gives the
                    // fourth error, and the last answer cancels.
                    fillAndOk({{"DBEdit4", "2"}, {"DBEdit3", "1"}, {"DBEdit5", "4"}})(d);
                },
                cancelDialog},
               [&] { w->Roba->BitBtn3Click(); });
    EXPECT_EQ(dialogs.errors,
              (std::vector<std::string>{"Sifra robe ne moze biti veca od 12000",
                                        "Cijena robe ne moze biti manja od 0",
                                        "Grupa robe nije u dozvoljenim granicama",
                                        "Poreska stopa robe nije u dozvoljenim granicama"}));
    // Every attempt failed or was cancelled, so only the first article exists.
    EXPECT_EQ(dm->froba.recordCount(), 1);
}

TEST_F(Window, NumberBoxesRefuseWhatCannotBeANumber) {
    start();
    withDialog({[](TAzuroba& d) {
                    // Letters are dropped while typing, so "1x2.5a" arrives as "12.5".
                    QTest::keyClicks(d.DBEdit4, "1x2.5a");
                    EXPECT_EQ(d.DBEdit4->text(), "12.5");
                    d.DBEdit3->clear();
                    // A lone "-" can be typed, since it may start a negative number. OK refuses it
                    // with the conversion's message and the dialog stays open.
                    QTest::keyClicks(d.DBEdit3, "-");
                    d.OKButton->click();  // "-" alone is no number: said, and the dialog stays
                    EXPECT_TRUE(d.isVisible());
                    d.DBEdit3->setText("3");
                    d.OKButton->click();
                }},
               [&] { w->Roba->BitBtn3Click(); });
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "'-' is not a valid floating point value");
    EXPECT_EQ(current("F_CIJENA_ROBE"), "12.5");
    EXPECT_EQ(current("F_SIFRA_GRUPA"), "3");
}

TEST_F(Window, EditingMarksTheArticleChanged) {
    start();
    addArticle(1, "Sok", "NOV");
    withDialog({[](TAzuroba& d) {
                    EXPECT_EQ(d.DBEdit2->text(), "Sok");
                    // The typed name is longer than 32 characters. The stored name is cut to its
                    // first 32.
                    fillAndOk({{"DBEdit2", "Sok od jabuke i kruske, jedan litar"}})(d);
                }},
               [&] { w->Roba->BitBtn4Click(); });
    EXPECT_EQ(current("F_NAZIV_ROBE"), "Sok od jabuke i kruske, jedan li");
    // Saving an edited NOV article changes its mark to PRO.
    EXPECT_EQ(current("STAT"), "PRO");
    withDialog({[](TAzuroba& d) {
                    d.DBEdit2->setText("Nesto");
                    // Cancelling after typing leaves the stored name as it was.
                    d.Odustani->click();
                }},
               [&] { w->Roba->BitBtn4Click(); });
    EXPECT_EQ(current("F_NAZIV_ROBE"), "Sok od jabuke i kruske, jedan li");

    addArticle(2, "Voda");
    // Changing article 2's code to 1 breaks the primary key. The database error names PK_F_ROBA.
    withDialog({fillAndOk({{"DBEdit1", "1"}})}, [&] { w->Roba->BitBtn4Click(); });  // a code in use
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_TRUE(dialogs.errors[0].starts_with("Greska upisa podatka u bazu!\r")) << dialogs.errors[0];
    EXPECT_NE(dialogs.errors[0].find("PK_F_ROBA"), std::string::npos);
    // A failed save keeps froba in Edit. first() is then called, as the next table operation.
    EXPECT_EQ(dm->froba.state(), db::DatasetState::Edit) << "held until the next table operation";
    dm->froba.first();
    // stats() reads through its own query. It shows that article 2 kept both its code and its
    // empty mark.
    EXPECT_EQ(stats(), "1:PRO 2: ");
}

TEST_F(Window, MarkingTwiceForDeletionLeavesNoMark) {
    start();
    addArticle(1, "a", "NOV");
    addArticle(2, "b", "PRO");
    dm->froba.first();
    // From NOV, one click marks OBR. A second click clears the mark to "", not back to NOV.
    w->Roba->BitBtn5Click();
    EXPECT_EQ(current("STAT"), "OBR");
    EXPECT_EQ(current("F_SIFRA_ROBE"), "1") << "stays on the row";
    w->Roba->BitBtn5Click();
    EXPECT_EQ(current("STAT"), "");
    EXPECT_EQ(stats(), "1: 2:PRO ");
}

TEST_F(Window, AcceptingAllChangesDropsMarkedArticlesAndClearsTheRest) {
    start();
    addArticle(1, "a", "OBR");
    addArticle(2, "b", "NOV");
    addArticle(3, "c", "PRO");
    addArticle(4, "d", "OBR");
    // The cursor is put on an article that survives, to check it stays there after the drop.
    dm->froba.locate("F_SIFRA_ROBE", 3);
    // Rows marked for deletion go from the list only after a question.
    w->Roba->Prihvatisveizmjenebezslanjanakasu1Click();
    // With no confirmation queued, the question is answered no and nothing changes. The count of 2
    // is the two OBR articles.
    EXPECT_EQ(dialogs.questions.back(), "2 artikala oznacenih za brisanje ce biti obrisano lokalno. Nastaviti?");
    EXPECT_EQ(stats(), "1:OBR 2:NOV 3:PRO 4:OBR ") << "nobody said yes";
    dialogs.confirmations = {true};
    w->Roba->Prihvatisveizmjenebezslanjanakasu1Click();
    // Confirmed: articles 1 and 4 (OBR) are deleted, and the NOV and PRO marks of 2 and 3 are
    // cleared.
    EXPECT_EQ(stats(), "2: 3: ");
    EXPECT_EQ(dm->froba.recordCount(), 2);
    EXPECT_EQ(current("F_SIFRA_ROBE"), "3");
    w->Roba->Isprazniovutabelu1Click();
    EXPECT_TRUE(dm->froba.isEmpty());
}

// Emptying the articles table is one click: the list is backed up first, and that backup
// brings it back. Of the automatic backups the last ten are kept.
TEST_F(Window, EmptyingTheArticlesKeepsABackupThatBringsThemBack) {
    start();
    addArticle(1, "a", "NOV");
    addArticle(2, "b", {});
    w->Roba->Isprazniovutabelu1Click();
    EXPECT_TRUE(dm->froba.isEmpty());
    const std::string line = w->Memo1->toPlainText().toStdString();
    const size_t at = line.rfind("Rezervna kopija baze: ");
    ASSERT_NE(at, std::string::npos) << line;
    // The path starts 22 characters after the match, the length of "Rezervna kopija baze: ", and
    // runs to the next newline. If there is no newline, the length wraps around and substr stops
    // at the end of the text.
    const std::string backup = line.substr(at + 22, line.find('\n', at) - at - 22);
    // Window and database are closed by hand, so the restore below runs on a closed database file.
    w->close();
    w.reset();
    dm.reset();
    Tdm_db restoring;
    ScriptedDialogs quiet;
    TF_Podesavanje link2;
    // A minimal host window: code page 0 and a log that drops every line. That is enough for
    // AppCore without a real window.
    struct Log : THostWindow {
        int CodePageIndex() const override { return 0; }
        void AddLog(const std::string&) override {}
    } log;
    NoProgress progress;
    AppCore core(restoring, link2, quiet, log, progress, dir.path() + "/");
    // The restore runs before the database is opened. The first error, if any, goes into the
    // failure message.
    ASSERT_TRUE(core.Backup().RestoreBackup(backup)) << (quiet.errors.empty() ? "" : quiet.errors[0]);
    core.OpenDatabase();
    EXPECT_EQ(restoring.froba.recordCount(), 2);
    // Twelve backups are made, two more than the limit, so pruning has to happen.
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(core.Backup().MakeBackup());
    // Those made before changes keep their last ten; the day's first and the one before the
    // restore keep their own places.
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(core.BackupFolder())) {
        const std::string name = e.path().filename().string();
        // Only plain .fbk backups count here. Names with "-dnevna" or "-prije-" are kept apart,
        // per the comment above.
        kept += e.path().extension() == ".fbk" && name.find("-dnevna") == std::string::npos &&
                name.find("-prije-") == std::string::npos;
    }
    EXPECT_EQ(kept, Backups::Kept);
}

// "Analiza duplih barkodova" names every bar code more than one article holds, leading zeros
// aside, or says there is none.
TEST_F(Window, DuplicateBarcodesAreListed) {
    start();
    addArticle(1, "Mlijeko", {}, 0, "3870001");
    addArticle(2, "Jogurt", {}, 0, "3870002");
    // Two articles with all-zero bar codes count as having none, so they are not reported as
    // duplicates.
    addArticle(4, "Bez barkoda", {}, 0, "00000000000000");  // fourteen zeros: no bar code
    addArticle(5, "Ni ovaj", {}, 0, "00000000000000");
    w->Roba->Analizaduplihbarkodova1Click();
    EXPECT_EQ(dialogs.messages.back(), "Nema duplih barkodova");
    addArticle(3, "Kefir", {}, 0, "0003870001");
    w->Roba->Analizaduplihbarkodova1Click();
    // Bar codes are grouped with leading zeros left out. "3870001" and "0003870001" make one
    // duplicate. Each holder is listed as [code name], after a count line and "\r".
    EXPECT_EQ(dialogs.messages.back(), "Duplih barkodova: 1\r3870001: [1 Mlijeko] [3 Kefir]");
}

TEST_F(Window, MovingAllArticlesToARateMarksOnlyThoseThatChange) {
    start();
    addArticle(1, "a", {}, 2);
    addArticle(2, "b", "OBR", 0);
    addArticle(3, "c", "NOV", 1);
    // The answers are used in order: "2" applies, nullopt cancels, "dva" is no number, and "7"
    // applies.
    dialogs.answers = {std::string("2"), std::nullopt, std::string("dva"), std::string("7")};
    w->Roba->Prebacisverobeustopu11Click();
    EXPECT_EQ(dialogs.prompts[0], "Nova stopa|Unesite stopu 0-3|");
    // Article 1 already had rate 2 and keeps its empty mark. Article 2 (OBR) and article 3 (NOV)
    // change rate and become PRO.
    EXPECT_EQ(stats(), "1: 2:PRO 3:PRO ");
    ASSERT_TRUE(dm->sqlopen("select count(*) as n from f_roba where f_sifra_por_stope=2"));
    EXPECT_EQ(dm->up.fieldByName("n").asInt(), 3);
    // A cancelled prompt changes nothing and reports no error.
    w->Roba->Prebacisverobeustopu11Click();  // cancelled
    w->Roba->Prebacisverobeustopu11Click();
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"Pogresan format broja!"});
    w->Roba->Prebacisverobeustopu11Click();
    // Rate 7 changes all three articles, so all become PRO. The rate is applied even though the
    // prompt names 0-3.
    EXPECT_EQ(stats(), "1:PRO 2:PRO 3:PRO ");
    EXPECT_EQ(current("F_SIFRA_POR_STOPE"), "7");
}

// The search boxes find as the user types, over the whole list: a name anywhere in it, letter
// case and diacritics aside; a bar code with or without the register's leading zeros; a code.
// A miss says so beside the boxes and chooses no article. Focusing a box keeps the order; a
// click on a column's title orders by that column.
TEST_F(Window, SearchBoxesFindAsTheUserTypes) {
    start();
    addArticle(1, "mlijeko", {}, 0, "3870002");
    addArticle(2, "Kafa Grand", {}, 0, "03830001234567");
    addArticle(3, "Banana");
    addArticle(4, "\xC8okolada");  // Čokolada, in the shop's bytes
    // The cursor is put on article 3 first. Each search must then move it to the found article.
    dm->froba.locate("F_SIFRA_ROBE", 3);
    const std::string order = dm->froba.indexName();

    w->Roba->Edit2->setFocus();
    // Focusing a search box must not switch froba's index away from the code order.
    EXPECT_EQ(dm->froba.indexName(), order) << "focusing a box keeps the order";
    struct Case {
        QLineEdit* box;
        const char* typed;
        const char* finds;  // the code found
    } cases[] = {{w->Roba->Edit2, "kaf", "2"},      {w->Roba->Edit2, "GRAND", "2"},
                 {w->Roba->Edit2, "cokolada", "4"}, {w->Roba->Edit2, "\u010Cok", "4"},
                 {w->Roba->Edit3, "3830001234567", "2"}, {w->Roba->Edit3, "0383000", "2"},
                 {w->Roba->Edit3, "387", "1"},      {w->Roba->Edit1, "3", "3"}};
    for (const auto& c : cases) {
        c.box->clear();
        // Typed key by key, as a user does (a letter beyond ASCII as the text its key gives).
        for (const QChar ch : QString::fromUtf8(c.typed))
            QTest::sendKeyEvent(QTest::Click, c.box, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        EXPECT_EQ(current("F_SIFRA_ROBE"), c.finds) << c.typed;
        // A hit keeps the not-found label hidden. isVisibleTo is used because the label's
        // visibility is judged relative to the window.
        EXPECT_FALSE(w->Roba->NotFound->isVisibleTo(w.get())) << c.typed;
    }

    // Keyboard only: Ctrl+F from another tab, the name, Enter on to the row found, Enter edits it.
    w->PageControl1->setCurrentWidget(w->Operators);
    // Ctrl+F from the operators page brings up the articles page and puts the focus in the name
    // box.
    QTest::keyClick(w->windowHandle(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(w->Roba->Edit2->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "banan");
    // Enter in the name box moves the focus to the grid, on the article found.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(w->Roba->DBGrid4->hasFocus());
    EXPECT_EQ(current("F_SIFRA_ROBE"), "3");

    // F3: the next article the same search matches, round to the first.
    w->Roba->Edit2->clear();
    QTest::keyClicks(w->Roba->Edit2, "a");
    EXPECT_EQ(current("F_SIFRA_ROBE"), "2") << "Kafa Grand";
    std::string found;
    // With "a", each F3 goes to the next matching article in code order and wraps round after the
    // last. Starting on 2, that gives 3, 4, then 2 and 3 again.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(w->windowHandle(), Qt::Key_F3);
        found += current("F_SIFRA_ROBE") + " ";
    }
    EXPECT_EQ(found, "3 4 2 3 ") << "every article with an 'a' in turn, the milk has none";

    w->Roba->Edit2->clear();
    QTest::keyClicks(w->Roba->Edit2, "mlix");
    EXPECT_TRUE(w->Roba->NotFound->isVisibleTo(w.get()));
    // A miss clears the grid's selection. Commands on the current article then have none to act
    // on.
    EXPECT_TRUE(w->Roba->DBGrid4->selectionModel()->selectedRows().isEmpty()) << "a miss chooses nothing";
    const std::string stats = current("STAT");
    // With nothing chosen, marking logs a line and leaves the current row's mark as it was.
    w->Roba->BitBtn5Click();  // F7
    EXPECT_EQ(log().back(), "Nije izabran artikal");
    EXPECT_EQ(current("STAT"), stats) << "no article was marked";
    // Removing the "x" leaves "mli", which finds article 1 again and hides the label.
    QTest::keyClick(w->Roba->Edit2, Qt::Key_Backspace);
    EXPECT_FALSE(w->Roba->NotFound->isVisibleTo(w.get())) << "mli finds the milk again";
    EXPECT_EQ(current("F_SIFRA_ROBE"), "1");

    // In the code box, an unknown code and text that is no number both just show not-found.
    // Neither raises an error dialog.
    for (const char* missing : {"99", "abc"}) {
        w->Roba->Edit1->clear();
        QTest::keyClicks(w->Roba->Edit1, missing);
        EXPECT_TRUE(w->Roba->NotFound->isVisibleTo(w.get())) << missing;
    }
    EXPECT_TRUE(dialogs.errors.empty());

    // Emitting sectionClicked directly orders the table by that column. Column 3 switches to
    // NAZIV_ROBE, column 1 back to frobasifra.
    w->Roba->DBGrid4->horizontalHeader()->sectionClicked(3);  // "Naziv"
    EXPECT_EQ(dm->froba.indexName(), "NAZIV_ROBE");
    w->Roba->DBGrid4->horizontalHeader()->sectionClicked(1);  // "Fisk Sifra"
    EXPECT_EQ(dm->froba.indexName(), "frobasifra");
}

TEST_F(Window, NamesSortByTheShopsAlphabet) {
    start();
    // In the shop's bytes (Latinica): Čokolada, Ćevapi, Džem, Đuveč, šEĆER, Žito.
    const char* names[] = {"Kafa", "\x9a" "E\xc6" "ER", "\xC8okolada", "\xD0uve\xe8", "Dunja",  "D\x9e" "em",
                           "Cedevita", "\xC6" "evapi", "Sok", "Zito", "\x8e" "ito"};
    int code = 0;
    // Codes 1 to 11 in the list's order. The grid then has to be reordered by name, so the order
    // shown comes from sorting, not from insertion.
    for (const char* n : names) addArticle(++code, n);
    w->Roba->DBGrid4->horizontalHeader()->sectionClicked(3);  // "Naziv"
    auto shown = [&] {
        QStringList list;
        for (int row = 0; row < w->Roba->DBGrid4->model()->rowCount(); ++row) list << gridText(w->Roba->DBGrid4, row, 3);
        return list.join(' ');
    };
    // Decoded names in the shop's alphabet order. Letters with diacritics sort right after their
    // base letter, and lower and upper case sort together.
    EXPECT_EQ(shown(), QString::fromUtf8("Cedevita Čokolada Ćevapi Dunja Džem Đuveč Kafa Sok šEĆER Zito Žito"));
    addArticle(++code, "\xE8" "aj");  // čaj: placed by the same alphabet
    // A name added after sorting lands in its alphabet place, not at the end of the list.
    EXPECT_EQ(shown().section(' ', 0, 2), QString::fromUtf8("Cedevita čaj Čokolada"));
    EXPECT_TRUE(dm->froba.locate("F_NAZIV_ROBE", "Kafa")) << "a name is still found where it sorts";

    // Cirilica: the same bytes are other letters, in the Cyrillic alphabet's order (Д, Ђ, Е).
    dm->SQL.execute("DELETE FROM F_ROBA");
    dm->SQL.commit();
    dm->froba.refresh();
    addArticle(1, "\xC5");
    addArticle(2, "\x80");
    addArticle(3, "\xC4");
    // The Cyrillic page is chosen and applied with Postavi. The same name ordering then follows
    // that alphabet.
    w->SettingsPage->ComboBox3->setCurrentIndex(1);
    w->SettingsPage->Button1->click();
    EXPECT_EQ(shown(), QString::fromUtf8("Д Ђ Е"));
}

TEST_F(Window, TheGridFollowsTheTableAndMovesIt) {
    start();
    for (int i = 1; i <= 5; ++i) addArticle(i, "art" + std::to_string(i));
    dm->froba.locate("F_SIFRA_ROBE", 4);
    // Code 4 is row 3 because the rows are zero-based in code order.
    EXPECT_EQ(w->Roba->DBGrid4->currentIndex().row(), 3);
    // Choosing a grid row moves the table's cursor too. Row 1 is code 2.
    w->Roba->DBGrid4->setCurrentIndex(w->Roba->DBGrid4->model()->index(1, 0));
    EXPECT_EQ(current("F_SIFRA_ROBE"), "2");
    EXPECT_EQ(w->Roba->DBGrid4->model()->headerData(1, Qt::Horizontal).toString(), "Fisk Sifra");
    EXPECT_GE(w->Roba->DBGrid4->columnWidth(3), 184) << "the name: at least its width, and what the others leave";
    // Cells cannot be edited in the grid. Changes go only through the row dialogs.
    EXPECT_EQ(w->Roba->DBGrid4->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(Window, StopSetsTheFlag) {
    start();
    w->BitBtn10->click();
    // The stop button only sets the flag that running work reads.
    EXPECT_TRUE(w->StopRequested);
}

}  // namespace


// Every byte of both code pages survives being shown and typed back, those a page leaves
// unused included; and a line with a path in UTF-8 shows as the path.
TEST_F(Window, TheArticleDialogTakesEnterOnOkAndEscAndTheIdentityBoxesShowTheirValues) {
    start();
    // Enter on the focused OK saves the new article. Esc cancels the second one, so the count
    // stays at 1.
    withDialog({fillAndKey({{"DBEdit1", "7"}, {"DBEdit2", "Enter"}}, Qt::Key_Return)}, [&] { w->Roba->BitBtn3Click(); });
    EXPECT_EQ(dm->froba.recordCount(), 1);
    withDialog({fillAndKey({{"DBEdit1", "8"}, {"DBEdit2", "Esc"}}, Qt::Key_Escape)}, [&] { w->Roba->BitBtn3Click(); });
    EXPECT_EQ(dm->froba.recordCount(), 1);
    // The two identity boxes must be wide enough to show their whole text.
    for (QLineEdit* e : {w->Edit7, w->Edit4})
        EXPECT_GE(e->width(), e->fontMetrics().horizontalAdvance(e->text())) << e->objectName().toStdString();
}

// Every form dialog takes the keyboard the same way: Tab through the fields in their order and
// on to OK and Odustani, Enter in a field to the next one and in the last one OK, Esc cancels.
TEST_F(Window, EveryDialogTakesTabEnterAndEscTheSameWay) {
    start();
    // The dialogs are built on their own, outside the window. The code page callback always gives
    // Latinica.
    auto cp = [] { return CodePage::Latinica; };
    TAzuroba article(*dm, dialogs);
    TAzuOperater op(dm->f_operateri, dialogs, cp);
    TAzuGrupa group(dm->f_grupe_roba, dialogs, cp);
    Topseg range;
    struct Case {
        QDialog* dialog;
        QPushButton *ok, *cancel;
        std::vector<const char*> fields;  // as Tab and Enter go through them
        std::vector<const char*> alsoByTab;  // controls Enter skips, Tab reaches after the fields
    } cases[] = {
        {&article, article.OKButton, article.Odustani,
         {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4", "DBEdit5", "DBLookupComboBox1", "DBEdit6", "Neto", "Jedinica"}, {}},
        {&op, op.OKButton, op.Odustani, {"DBEdit1", "DBEdit2"}, {"Prikazi"}},
        {&group, group.OKButton, group.Odustani, {"DBEdit1", "DBEdit2"}, {}},
        // The second choice of the range is reached from the first with the arrow keys.
        {&range, range.OKButton, range.Odustani, {"RadioButton1", "Edit1", "Edit2"}, {}},
    };
    // A net quantity enables Jedinica, so the unit becomes the last field in the Enter chain.
    article.Neto->setText("200");  // a unit to choose goes with a net quantity
    for (const Case& c : cases) {
        const std::string name = c.dialog->objectName().toStdString();
        c.dialog->show();
        c.dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.dialog)) << name;
        auto focused = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
        auto first = c.dialog->findChild<QWidget*>(c.fields.front());
        first->setFocus();

        std::vector<std::string> byTab{focused().toStdString()};
        // The first focus plus one Tab per later entry. For the article: 9 fields + 0 + 2 = 11
        // entries, ending on OK and Odustani.
        for (size_t i = 1; i < c.fields.size() + c.alsoByTab.size() + 2; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            byTab.push_back(focused().toStdString());
        }
        std::vector<std::string> expected(c.fields.begin(), c.fields.end());
        expected.insert(expected.end(), c.alsoByTab.begin(), c.alsoByTab.end());
        expected.insert(expected.end(), {"OK", "Odustani"});
        EXPECT_EQ(byTab, expected) << name;

        QSignalSpy okClicks(c.ok, &QPushButton::clicked);
        first->setFocus();
        // Each Enter before the last field moves on to the next field and clicks nothing.
        for (size_t i = 1; i < c.fields.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            EXPECT_EQ(focused().toStdString(), c.fields[i]) << name;
        }
        EXPECT_EQ(okClicks.count(), 0) << name;
        // Enter in the last field clicks OK exactly once.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(okClicks.count(), 1) << name << ": Enter in the last field is OK";

        c.dialog->show();  // OK may have closed it
        c.dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.dialog)) << name;
        first->setFocus();
        // Esc has to emit rejected and hide the dialog, whichever field has the focus.
        QSignalSpy cancelled(c.dialog, &QDialog::rejected);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(cancelled.count(), 1) << name << ": Esc cancels";
        EXPECT_FALSE(c.dialog->isVisible()) << name;
        // Clicking OK on half-empty forms may report errors. They are cleared so the next case
        // starts clean.
        dialogs.errors.clear();
    }
    // Without a net quantity there is no unit to choose: Enter in the empty quantity is OK.
    article.Neto->clear();
    EXPECT_FALSE(article.Jedinica->isEnabled());
    article.show();
    article.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&article));
    article.Neto->setFocus();
    QSignalSpy okClicks(article.OKButton, &QPushButton::clicked);
    QTest::keyClick(article.Neto, Qt::Key_Return);
    EXPECT_EQ(okClicks.count(), 1);
    article.hide();
    dialogs.errors.clear();
}

TEST(CodePageText, EveryByteRoundTripsAndLogLinesShowTheirText) {
    std::string all;
    // All 256 byte values, including those a code page leaves unused.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (CodePage cp : {CodePage::Latinica, CodePage::Cirilica})
        EXPECT_EQ(encodeText(decodeText(all, cp), cp), all) << static_cast<int>(cp);
    // A line that is valid UTF-8 is shown as UTF-8, not decoded through the code page.
    EXPECT_EQ(displayText("Ucitavam /home/ana/\xC4\x8D" "a\xC5\xA1.xlsx", CodePage::Latinica),
              QString::fromUtf8("Ucitavam /home/ana/\xC4\x8D" "a\xC5\xA1.xlsx"));
    // Bytes that are not valid UTF-8 are decoded through the chosen code page.
    EXPECT_EQ(displayText("Artikal \xC8" "a\xE8" "ak", CodePage::Latinica), QString::fromUtf8("Artikal \xC4\x8C" "a\xC4\x8D" "ak"));
    // Spaces and tabs are trimmed from both ends. Bytes above 127 are kept.
    EXPECT_EQ(trimmedBytes("  \x90uro \t"), "\x90uro");
}

// Typing stops where the chosen model stops keeping: the article name at 32 on the Orbella
// (the list's column) and 18 on the Markon, operator and group names, header and advertising
// lines at 18. A longer name stored earlier (imported, or typed under the other model) shows
// whole and is not cut by opening it.
TEST_F(Window, EditBoxesTakeWhatTheChosenModelKeeps) {
    start();
    const QString stored = "Sok od jabuke i kruske, jedan li";  // 32 characters
    addArticle(1, stored.toStdString(), "NOV");
    std::string said;  // what the dialog says about the limit
    // Sets the model index, opens a new article dialog, types the text key by key, reads what the
    // box kept and what the limit label says, then cancels.
    auto typedName = [&](int model, const QString& typed) {
        w->TipKase->setItemIndex(model);
        QString got;
        withDialog({[&](TAzuroba& d) {
                       d.DBEdit2->clear();
                       QTest::keyClicks(d.DBEdit2, typed);
                       got = d.DBEdit2->text();
                       said = d.NazivGranica->isVisible() ? d.NazivGranica->text().toStdString() : "";
                       d.Odustani->click();
                   }},
                   [&] { w->Roba->BitBtn3Click(); });
        return got;
    };
    const QString typed = "Cokoladno mlijeko sa ljesnikom, litar";  // 37 characters
    // Model 0 stops typing at 32 characters, the name column's own width, and shows no limit text.
    EXPECT_EQ(typedName(0, typed), typed.left(32));
    EXPECT_EQ(said, "") << "the list's own width";
    // Model 1 stops typing at 18 characters and shows a label saying so.
    EXPECT_EQ(typedName(1, typed), typed.left(18));
    EXPECT_EQ(said, "Kasa prima najvise 18 znakova naziva") << "the typing stopped: said";
    // Model 1 is still selected while the stored 32-character name is opened with F6.
    ASSERT_TRUE(dm->froba.locate("F_SIFRA_ROBE", 1));
    withDialog({[&](TAzuroba& d) {
                   EXPECT_EQ(d.DBEdit2->text(), stored) << "shown whole under the Markon";
                   d.OKButton->click();
               }},
               [&] { w->Roba->BitBtn4Click(); });
    // OK without typing saves the name unchanged. The limit applies to typing only, not to a
    // stored value.
    EXPECT_EQ(current("F_NAZIV_ROBE"), stored.toStdString()) << "opening and saving cuts nothing";
    // Operator, group, header and advertising boxes take at most 18 characters under any model.
    for (QLineEdit* e : std::initializer_list<QLineEdit*>{w->Operators->AzuOperater->DBEdit1, w->Groups->AzuGrupa->DBEdit1,
                                                         w->Header->HeaderEdit[0], w->SettingsPage->Edit5})
        EXPECT_EQ(e->maxLength(), 18) << e->objectName().toStdString();
}

namespace {

// The rates' and the header's pages, keyboard only: Tab goes through the fields to "Sacuvaj",
// Enter moves on and in the last field saves (the header's record number is passed over).
TEST_F(Window, TheRateAndHeaderPagesSaveWithEnter) {
    start();
    // The window is made active so key clicks reach the focused field.
    QApplication::setActiveWindow(w.get());
    w->PageControl1->setCurrentWidget(w->Tax);
    QLineEdit* last = w->Tax->DBEdit10;
    last->setFocus();
    // Selecting all first makes the typed "5" replace the field's value instead of adding to it.
    last->selectAll();
    QTest::keyClicks(last, "5");
    QTest::keyClick(last, Qt::Key_Tab);
    // Tab from the last rate field skips any remaining controls and goes straight to the save
    // button.
    EXPECT_TRUE(w->Tax->BitBtn15->hasFocus()) << "Tab from the last rate goes to Sacuvaj";
    last->setFocus();
    QTest::keyClick(last, Qt::Key_Return);
    // Enter in the last field saves. The table leaves Edit, and the first row's K reads 5.
    EXPECT_NE(dm->porstope.state(), db::DatasetState::Edit) << "Enter in the last field saved";
    EXPECT_EQ(dm->SQL.select("SELECT K FROM PORESKESTOPE").rows.at(0).at(0).asFloat(), 5.0);

    w->PageControl1->setCurrentWidget(w->Header);
    w->Header->HeaderEdit[2]->setFocus();
    // Enter in header field 2 moves focus to field 4, skipping field 3.
    QTest::keyClick(w->Header->HeaderEdit[2], Qt::Key_Return);
    EXPECT_TRUE(w->Header->HeaderEdit[4]->hasFocus()) << "the record number is passed over";
}

}  // namespace

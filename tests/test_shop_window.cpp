// A shop's walk through the window with three registers on their own lines (two Orbellas on
// ptys, a Markon on the loopback network): each register gets exactly what it lacks, what the
// Markon derives never reaches the Orbellas, and the connect controls always show the register
// the commands talk to. TARVELA_SCREENSHOTS=DIR keeps a picture of each step there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <QTableWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Commands.h"
#include "DM_db_source.h"
#include "DatasetModel.h"
#include "MarkonDevice.h"
#include "OrbellaDevice.h"
#include "PtyDevice.h"
#include "QtTestSupport.h"
#include "BackupsPage.h"
#include "EventsPage.h"
#include "JournalTab.h"
#include "LabelsPage.h"
#include "PriceEvents.h"
#include "ShelfLabels.h"
#include "RegistersPage.h"
#include "Registers.h"
#include "TestSupport.h"
#include "StandaloneWindow.h"
#include "U_Knjizenje.h"
#include "U_Podesavanje.h"
#include "WidgetDialogs.h"

namespace {

class ShopWindow : public ::testing::Test {
protected:
    void SetUp() override {
        orbellas[0] = std::make_shared<sim::OrbellaDevice>("ORB0000000001");
        orbellas[1] = std::make_shared<sim::OrbellaDevice>("ORB0000000002");
        markon = std::make_shared<sim::MarkonDevice>("MK0000000003");
        servers[0] = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(orbellas[0]), 0);
        servers[1] = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(orbellas[1]), 0);
        servers[2] = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(markon), 0, sim::PtyDevice::Tcp{});
        for (int i = 0; i < 3; ++i) setenv(("TARVELA_COM" + std::to_string(i + 1)).c_str(), servers[i]->Path().c_str(), 1);
        dm = std::make_unique<Tdm_db>();
        dm->Actor = "prozor";  // as the program's main names it
        w = std::make_unique<TStandaloneWindow>(*dm, link, dialogs, dir.path() + "/");
        w->Core().SetPause([](int) {});
        w->Core().ConnectReadTimeout = 60;
        w->resize(1100, 750);
        w->show();
    }
    void TearDown() override {
        w->close();
        w.reset();
        dm.reset();
        for (int i = 1; i <= 3; ++i) unsetenv(("TARVELA_COM" + std::to_string(i)).c_str());
    }

    std::string log() const { return w->Memo1->toPlainText().toStdString(); }
    void picture(const char* name, QWidget* of = nullptr) {
        if (const char* folder = std::getenv("TARVELA_SCREENSHOTS"))
            (of ? of : w.get())->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
    }
    // The three registers added from the settings shown: COM 1, COM 2 (Orbellas), COM 3 (the Markon).
    void addRegisters(const char* const (&names)[3]) {
        for (int i = 0; i < 3; ++i) {
            w->ComboBox1->setCurrentIndex(i);
            w->TipKase->setItemIndex(i == 2 ? 1 : 0);
            dialogs.answers = {std::string(names[i])};
            w->DodajKasuClick();
        }
    }
    void choose(int number) {
        const int index = w->KasaIzbor->findData(number);
        ASSERT_GE(index, 0) << number;
        w->KasaIzbor->setCurrentIndex(index);
        w->KasaIzborSelect(index);
    }
    // Group and name of every article, in code order.
    std::string groupsAndNames() {
        std::string s;
        for (const db::Row& r :
             dm->SQL.select("SELECT F_SIFRA_ROBE, F_SIFRA_GRUPA, F_NAZIV_ROBE FROM F_ROBA ORDER BY F_SIFRA_ROBE").rows)
            s += r.at(0).asString() + ";" + r.at(1).asString() + ";" + r.at(2).asString() + "\n";
        return s;
    }

    TempDir dir;
    std::shared_ptr<sim::OrbellaDevice> orbellas[2];
    std::shared_ptr<sim::MarkonDevice> markon;
    std::unique_ptr<sim::PtyDevice> servers[3];
    std::unique_ptr<Tdm_db> dm;
    TF_Podesavanje link;
    ScriptedDialogs dialogs;
    std::unique_ptr<TF_Knjizenje> w;
};

TEST_F(ShopWindow, ThreeRegistersOneMarkonEachGetsWhatItLacksAndTheOneShown) {
    addRegisters({"Kasa A", "Kasa B", "Markon \xC5\xA1" "ank"});
    ASSERT_EQ(w->KasaIzbor->count(), 3) << "a new folder's first register added is its only one\n" << log();
    EXPECT_EQ(w->KasaIzbor->itemText(2).toStdString(), "3 - Markon \xC5\xA1" "ank") << "the name as typed";

    for (int code = 1; code <= 8; ++code)
        w->Core().Articles().SetArticle({std::to_string(code), "Artikal sa dugim nazivom broj " + std::to_string(code),
                                         "", std::to_string(2 + code % 3), std::to_string(code % 2),
                                         std::to_string(1.5 * code), ""});
    const std::string typed = groupsAndNames();
    for (int n = 1; n <= 3; ++n) {
        choose(n);
        w->Bar->BitBtn1Click();
        ASSERT_TRUE(w->Core().Connected) << log();
        w->Roba->Upisisve1Click();
        w->Bar->BitBtn1Click();
    }
    picture("1-upisi-sve");
    EXPECT_EQ(groupsAndNames(), typed) << "the Markon's departments and cut names stay its own";

    // The registers' page: each with its settings, IBO and what it holds.
    w->PageControl1->setCurrentWidget(w->RegistersPage);
    QTableWidget* t = w->RegistersPage->Tabela;
    ASSERT_EQ(t->rowCount(), 3);
    EXPECT_EQ(t->item(2, 1)->text().toStdString(), "Markon \xC5\xA1" "ank");
    EXPECT_EQ(t->item(2, 2)->text().toStdString(), "Markon");
    EXPECT_EQ(t->item(1, 5)->text().toStdString(), "ORB0000000002");
    for (int row = 0; row < 3; ++row) EXPECT_EQ(t->item(row, 7)->text().toStdString(), "8") << row;
    picture("1b-kase");
    t->selectRow(1);
    w->RegistersPage->Identifikuj->click();
    EXPECT_EQ(w->Core().registerNumber, 2) << "identified and chosen";
    EXPECT_FALSE(w->Core().Connected) << "and the line closed again";
    EXPECT_NE(log().find("Veza OK.. IBO = ORB0000000002"), std::string::npos) << log();
    w->PageControl1->setCurrentWidget(w->Roba);

    for (int code : {2, 5, 7})
        w->Core().Articles().SetArticle({std::to_string(code), "Artikal sa dugim nazivom broj " + std::to_string(code),
                                         "", std::to_string(2 + code % 3), std::to_string(code % 2), "99", ""});
    w->Roba->PregledSlanjaClick();
    for (int n = 1; n <= 3; ++n)
        EXPECT_NE(log().find("Kasa " + std::to_string(n) + ": upisalo bi se 3, obrisalo 0"), std::string::npos) << n << log();
    // Started while connected to the Markon: its line is closed by the Markon's own model.
    choose(3);
    w->Bar->BitBtn1Click();
    // The registers run side by side, each with a bar of its own while they run.
    size_t bars = 0;
    w->LogSink = [&](const std::string& line) {
        if (line.find(" (IBO ") != std::string::npos)
            bars = std::max(bars, static_cast<size_t>(w->RegisterBars->findChildren<QProgressBar*>().size()));
    };
    w->UpisiIzmjeneUSveKaseClick();
    w->LogSink = nullptr;
    EXPECT_GE(bars, 1u);
    EXPECT_TRUE(w->RegisterBars->isHidden() && w->RegisterBars->findChildren<QProgressBar*>().empty())
        << "the bars go with the work";
    picture("2-izmjene-u-sve-kase");
    for (const char* line : {"Kasa 1 (IBO ORB0000000001): upisano 3, obrisano 0, neuspjesno 0",
                             "Kasa 2 (IBO ORB0000000002): upisano 3, obrisano 0, neuspjesno 0",
                             "Kasa 3 (IBO MK0000000003): upisano 3, obrisano 0, neuspjesno 0"})
        EXPECT_NE(log().find(line), std::string::npos) << line << "\n" << log();
    EXPECT_FALSE(w->Core().Connected);
    EXPECT_EQ(w->BitBtn1->text().toStdString(), "Povezi se") << "the button says what the line is";
    // The Orbellas keep the shop's groups (their field is the group less one).
    for (int i = 0; i < 2; ++i)
        for (int code = 1; code <= 8; ++code)
            EXPECT_EQ(orbellas[i]->memory().articles[code - 1].group, 1 + code % 3) << i << " " << code;

    // Register 1 removed while chosen: the controls show a register that is there, and
    // connecting talks to it.
    choose(1);
    dialogs.confirmations = {true};
    w->UkloniKasuClick();
    picture("3-ukloni-kasu");
    EXPECT_EQ(w->KasaIzbor->count(), 2);
    EXPECT_EQ(w->Core().registerNumber, 2);
    EXPECT_EQ(w->ComboBox1->currentIndex(), 1) << "COM 2, register 2's port";
    w->Bar->BitBtn1Click();
    ASSERT_TRUE(w->Core().Connected) << log();
    EXPECT_EQ(link.IBO, "ORB0000000002");
    picture("4-povezi-se");
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
}

// The window opened again shows the register it was left on, with that register's settings.
TEST_F(ShopWindow, ReopenedTheWindowShowsTheRegisterItWasLeftOn) {
    addRegisters({"Kasa A", "Kasa B", "Markon"});
    choose(2);
    EXPECT_EQ(w->ComboBox1->currentIndex(), 1);
    w->close();
    w.reset();
    dm.reset();
    dm = std::make_unique<Tdm_db>();
    w = std::make_unique<TStandaloneWindow>(*dm, link, dialogs, dir.path() + "/");
    w->show();
    EXPECT_EQ(w->KasaIzbor->currentData().toInt(), 2) << log();
    EXPECT_EQ(w->Core().registerNumber, 2);
    EXPECT_EQ(w->ComboBox1->currentIndex(), 1) << "COM 2";
    w->Core().ConnectReadTimeout = 60;
    w->Bar->BitBtn1Click();
    ASSERT_TRUE(w->Core().Connected) << log();
    EXPECT_EQ(link.IBO, "ORB0000000002");
}

// The backups page: a backup asked for shows with its reason; restoring it after a change brings
// the list back in the open window, the database as it was kept first; a restore not confirmed
// changes nothing.
TEST_F(ShopWindow, ABackupMadeAndRestoredFromTheBackupsPage) {
    auto articles = [&] {
        return dm->SQL.select("SELECT COUNT(*) FROM F_ROBA").rows.at(0).at(0).asInt();
    };
    dm->SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_NAZIV_ROBE, F_SIFRA_POR_STOPE, F_CIJENA_ROBE, STAT) "
                    "VALUES (1, 1, 'Mlijeko', 1, 1.2, 'NOV')");
    dm->SQL.commit();
    w->PageControl1->setCurrentWidget(w->BackupsPage);
    const int before = w->BackupsPage->Tabela->rowCount();
    w->BackupsPage->NapraviClick();
    ASSERT_EQ(w->BackupsPage->Tabela->rowCount(), before + 1) << log();
    EXPECT_EQ(w->BackupsPage->Tabela->item(0, 2)->text().toStdString(), "rucna") << "the newest first";
    picture("5-kopije");

    dm->SQL.execute("DELETE FROM F_ROBA");
    dm->SQL.commit();
    w->BackupsPage->Tabela->selectRow(0);
    dialogs.confirmations = {false};
    w->BackupsPage->VratiClick();
    EXPECT_EQ(articles(), 0) << "not confirmed: nothing changed";
    EXPECT_NE(log().find("Vracanje baze nije potvrdjeno"), std::string::npos) << log();

    w->BackupsPage->Tabela->selectRow(0);
    dialogs.confirmations = {true};
    w->BackupsPage->VratiClick();
    EXPECT_NE(log().find("Baza vracena iz rezervne kopije"), std::string::npos) << log();
    EXPECT_EQ(articles(), 1) << "the article is back";
    EXPECT_EQ(dm->froba.recordCount(), 1) << "and the open grid shows it";
    bool keptBefore = false;
    for (int row = 0; row < w->BackupsPage->Tabela->rowCount(); ++row)
        keptBefore = keptBefore || w->BackupsPage->Tabela->item(row, 2)->text() == "prije vracanja";
    EXPECT_TRUE(keptBefore) << "the database as it was, kept before the restore";
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
}

// A weekend promotion made on the events page: a rule over group 1 at -10 % rounded to .99, its
// every new price shown before the event is made; "Pregled slanja" says what its start sends,
// "Primijeni sada" (the promotion live) gives every register exactly its articles' new prices.
TEST_F(ShopWindow, AWeekendPromotionFromTheEventsPage) {
    for (const char* values : {"(1, 1, 'Kafa', 1, 1, 10, 'NOV')", "(1, 2, 'Caj', 1, 1, 4, 'NOV')", "(1, 3, 'Hljeb', 2, 1, 1.5, 'NOV')"})
        dm->SQL.execute(std::string("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_NAZIV_ROBE, F_SIFRA_GRUPA, "
                                    "F_SIFRA_POR_STOPE, F_CIJENA_ROBE, STAT) VALUES ") + values);
    dm->SQL.commit();
    addRegisters({"Kasa 1", "Kasa 2", "Kasa 3"});
    w->UpisiIzmjeneUSveKaseClick();
    w->PageControl1->setCurrentWidget(w->EventsPage);

    int previewed = -1;
    std::string firstNew;
    QTimer::singleShot(0, w.get(), [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->findChild<QLineEdit*>("Naziv")->setText("Vikend");
        d->findChild<QLineEdit*>("Od")->setText("2020-01-10 08:00");
        d->findChild<QLineEdit*>("Do")->setText("2099-01-12 20:00");
        d->findChild<QComboBox*>("Grupa")->setCurrentIndex(1);
        d->findChild<QComboBox*>("Zaokruzenje")->setCurrentText(".99");
        d->findChild<QLineEdit*>("Postotak")->setText("-10");
        auto* preview = d->findChild<QTableWidget*>("Primjer");
        previewed = preview->rowCount();
        if (previewed > 0) firstNew = preview->item(0, 3)->text().toStdString();
        picture("6-nova-akcija", d);
        d->accept();
    });
    w->EventsPage->NovaClick();
    EXPECT_EQ(previewed, 2) << "group 1 only";
    EXPECT_EQ(firstNew, "8.99");
    QTableWidget* events = w->EventsPage->Akcije;
    ASSERT_EQ(events->rowCount(), 1) << log();
    EXPECT_EQ(events->item(0, 5)->text().toStdString(), "zakazana");
    EXPECT_EQ(events->item(0, 6)->text().toStdString(), "2");

    events->selectRow(0);
    w->EventsPage->PregledClick();
    // Its start and its end, each register with each price before and after.
    for (const char* line : {"Pocetak akcije 1 (2020-01-10 08:00):\nKasa 1: 1 Kafa: 10.00 -> 8.99\nKasa 1: 2 Caj: 4.00 -> 3.99\n",
                             "Kasa 3: 2 Caj: 4.00 -> 3.99\nKasa 3: upisalo bi se 2",
                             "Kraj akcije 1 (2099-01-12 20:00):\nKasa 1: 1 Kafa: 8.99 -> 10.00\nKasa 1: 2 Caj: 3.99 -> 4.00\n"})
        EXPECT_NE(log().find(line), std::string::npos) << line << "\n" << log();
    EXPECT_EQ(log().find(": 3 Hljeb"), std::string::npos) << "the other group is not sent: " << log();

    w->EventsPage->Primijeni->click();
    EXPECT_EQ(events->item(0, 5)->text().toStdString(), "aktivna");
    // The journal names the list's own changes as the list's, and who made them.
    w->PageControl1->setCurrentWidget(w->Journal);
    w->Journal->JournalShow();
    bool listed = false;
    for (int r = 0; r < w->Journal->Tabela->rowCount(); ++r)
        listed |= w->Journal->Tabela->item(r, 1)->text() == "lista" && w->Journal->Tabela->item(r, 7)->text() == "prozor";
    EXPECT_TRUE(listed);
    w->PageControl1->setCurrentWidget(w->EventsPage);
    picture("7-akcije");
    // The articles grid: the price in force, marked where a promotion sets it.
    w->PageControl1->setCurrentWidget(w->Roba);
    DatasetModel* grid = w->Roba->DBGrid4->datasetModel();
    std::map<std::string, std::pair<std::string, std::string>> shown;  // code: price, its tip
    for (int row = 0; row < grid->rowCount(); ++row)
        shown[grid->index(row, 1).data().toString().toStdString()] = {
            grid->index(row, 7).data().toString().toStdString(), grid->index(row, 7).data(Qt::ToolTipRole).toString().toStdString()};
    EXPECT_EQ(shown["1"].first, "8.99 *");
    EXPECT_EQ(shown["1"].second, "Cijena akcije; redovna cijena 10.00 vazi od kraja akcije");
    EXPECT_EQ(shown["3"].first, "1.50");
    picture("8-roba-na-akciji");
    for (int number = 1; number <= 3; ++number) {
        const auto held = w->Core().Prices().PricesAt(std::time(nullptr) + 60, number);
        ASSERT_EQ(held.size(), 3u) << number << log();
        EXPECT_DOUBLE_EQ(held.at(1), 8.99) << number;
        EXPECT_DOUBLE_EQ(held.at(2), 3.99) << number;
        EXPECT_DOUBLE_EQ(held.at(3), 1.5) << number;
    }
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
}

// The window open, the command line works on the same local database and the agent's kind of
// change (a price) shows on the articles page when the user comes back to it.
TEST_F(ShopWindow, AnotherProgramWorksOnTheOpenDatabaseAndTheWindowShowsItsChange) {
    dm->SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_NAZIV_ROBE, F_SIFRA_GRUPA, F_SIFRA_POR_STOPE, "
                    "F_CIJENA_ROBE, STAT) VALUES (1, 1, 'Kafa', 1, 1, 10, 'NOV')");
    dm->SQL.commit();
    w->Roba->Enter();
    DatasetModel* grid = w->Roba->DBGrid4->datasetModel();
    ASSERT_EQ(grid->index(0, 7).data().toString().toStdString(), "10.00");
    const ProcessResult r = runProcess({TARVELA_CLI, "--dir", dir.path(), "set-article", "1", "Kafa", "", "1", "1", "11.50"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    w->Roba->Enter();
    EXPECT_EQ(grid->index(0, 7).data().toString().toStdString(), "11.50");
}

// The labels page as a shop uses it: three prices changed, the queue shows those three and why;
// saved as a PDF, "not yet printed" keeps them queued, "printed" empties the queue.
TEST_F(ShopWindow, ThreeChangedPricesGiveThreeLabelsThatLeaveTheQueueOncePrinted) {
    for (int code = 1; code <= 10; ++code)
        dm->SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_NAZIV_ROBE, F_BAR_CODE, F_SIFRA_POR_STOPE, "
                        "F_CIJENA_ROBE, STAT) VALUES (1, ?, ?, ?, 1, ?, 'OCI')",
                        {code, "Artikal " + std::to_string(code), std::to_string(40012340 + code), code * 1.0});
    dm->SQL.commit();
    ShelfLabels(w->Core()).MarkPrinted(std::vector<int>{});  // every shelf has its label
    for (int code : {2, 5, 9}) {
        dm->SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = F_CIJENA_ROBE + 0.5, STAT = 'PRO' WHERE F_SIFRA_ROBE = ?", {code});
        dm->SQL.commit();
    }
    w->PageControl1->setCurrentWidget(w->LabelsPage);
    QTableWidget* queue = w->LabelsPage->Red;
    ASSERT_EQ(queue->rowCount(), 3) << log();
    EXPECT_EQ(queue->item(1, 0)->text().toStdString(), "5");
    EXPECT_EQ(queue->item(1, 3)->text().toStdString(), "cijena 5.00 -> 5.50");
    picture("9-etikete");

    dialogs.file = dir.path() + "/etikete.pdf";
    dialogs.confirmations = {false};
    w->LabelsPage->PdfClick();
    EXPECT_GT(readFile(*dialogs.file).size(), 1000u);
    EXPECT_EQ(queue->rowCount(), 3) << "not confirmed: still queued";
    dialogs.confirmations = {true};
    w->LabelsPage->PdfClick();
    EXPECT_EQ(queue->rowCount(), 0) << log();
    EXPECT_EQ(w->LabelsPage->Ukupno->text().toStdString(), "Etiketa u redu: 0");
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
}

}  // namespace

namespace {

// The register chooser keeps the settings file's register: renaming it while no register is kept
// keeps it as register 1 (adding it afterwards would make it two), and closing the window with
// another register chosen leaves the file describing its own register, so that the command line
// without --register talks to the same one as before.
TEST_F(ShopWindow, TheSettingsFilesRegisterStaysItself) {
    const std::string ini = dir.path() + "/tarvela.ini";
    w->Core().Close(true);
    const std::string before = readFile(ini);
    ASSERT_FALSE(before.empty());

    dialogs.answers = {std::string("Pult")};
    w->PreimenujKasuClick();
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    ASSERT_EQ(w->KasaIzbor->count(), 1);
    EXPECT_EQ(w->KasaIzbor->itemText(0).toStdString(), "1 - Pult");

    w->ComboBox1->setCurrentIndex(2);
    w->TipKase->setItemIndex(1);
    dialogs.answers = {std::string("Markon \xC5\xA1" "ank")};
    w->DodajKasuClick();
    ASSERT_EQ(w->KasaIzbor->count(), 2) << "no second register 1\n" << log();
    choose(2);
    w->close();
    EXPECT_EQ(readFile(ini), before) << "the file still describes register 1";
}

// A name typed in the window's own text prompt reaches the program as typed (UTF-8), not with
// its letters beyond Latin-1 turned into '?'.
TEST_F(ShopWindow, ATypedNameKeepsItsLetters) {
    WidgetDialogs real(w.get());
    QTimer::singleShot(0, [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible()) {
                if (auto* e = d->findChild<QLineEdit*>()) e->setText(QString::fromUtf8("Markon \xC5\xA1" "ank"));
                d->accept();
            }
    });
    EXPECT_EQ(real.InputQuery("Dodaj kasu", "Naziv", ""), std::optional<std::string>("Markon \xC5\xA1" "ank"));
}

}  // namespace

namespace {

// A dry run checks each register by its own model: the Markon's name limit is found for the
// Markon alone, not for the Orbellas, whichever register the window shows.
TEST_F(ShopWindow, ADryRunChecksEachRegisterByItsOwnModel) {
    addRegisters({"Kasa A", "Kasa B", "Markon"});
    choose(1);
    w->Core().Articles().SetArticle({"1", "Cokoladni preliv sa lesnikom", "", "", "1", "2.5", ""});
    std::vector<std::string> said;
    PlanCommand(w->Core(), *FindCommand("write-changed"), {}, {1, 2, 3}, [&](const std::string& l) { said.push_back(l); });
    auto has = [&](const std::string& prefix, const std::string& text) {
        return std::any_of(said.begin(), said.end(), [&](const std::string& l) {
            return l.rfind(prefix, 0) == 0 && l.find(text) != std::string::npos;
        });
    };
    std::string all;
    for (const std::string& l : said) all += l + "\n";
    EXPECT_TRUE(has("Kasa 3: ", "Provjera prije slanja: 1 nalaza")) << all;
    EXPECT_TRUE(has("Kasa 1: ", "Provjera prije slanja: 0 nalaza")) << all;
    EXPECT_TRUE(has("Kasa 2: ", "Provjera prije slanja: 0 nalaza")) << all;
}

}  // namespace

namespace {

// Enter presses the button that has the focus, on a page as in a dialog; the log follows its
// newest line.
TEST_F(ShopWindow, EnterPressesTheFocusedButtonAndTheLogFollows) {
    w->PageControl1->setCurrentWidget(w->EventsPage);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    for (int i = 0; i < 200; ++i) w->AddLog("Red " + std::to_string(i));
    w->EventsPage->Pregled->setFocus();
    QTest::keyClick(w->EventsPage->Pregled, Qt::Key_Return);
    EXPECT_NE(log().rfind("Izaberite akciju"), std::string::npos) << "Enter on \"Pregled slanja\"";
    QScrollBar* bar = w->Memo1->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "the newest line in sight";
}

// "Nova akcija" with a time that is no time says so and stays open with all that was typed; put
// right, it makes the event. Its groups are named. "Cijena artikla" shows the article it is
// about and takes a decimal comma; a wrong price is said and both fields stay.
TEST_F(ShopWindow, TheEventDialogsKeepWhatWasTyped) {
    dm->SQL.execute("INSERT INTO F_GRUPE_ROBA (F_ID_KASE, F_SIFRA_GRUPA, F_NAZIV_GRUPA, PORSTOPA, STAT) VALUES (1, 3, 'Slatkisi', 1, 'NOV')");
    dm->SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_NAZIV_ROBE, F_SIFRA_POR_STOPE, F_CIJENA_ROBE, STAT) "
                    "VALUES (1, 7, 'Cokolada', 1, 6.10, 'NOV')");
    dm->SQL.commit();
    w->PageControl1->setCurrentWidget(w->EventsPage);
    bool keptOpen = false;
    std::string keptName, group;
    QTimer::singleShot(0, w.get(), [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        group = d->findChild<QComboBox*>("Grupa")->itemText(3).toStdString() + ", " +
                d->findChild<QComboBox*>("Grupa")->itemText(1).toStdString();
        d->findChild<QLineEdit*>("Naziv")->setText("Vikend");
        d->findChild<QLineEdit*>("Od")->setText("2030-02-30 08:00");
        d->findChild<QLineEdit*>("Do")->setText("2030-03-03 20:00");
        auto* ok = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        ok->click();
        keptOpen = d->isVisible();
        keptName = d->findChild<QLineEdit*>("Naziv")->text().toStdString();
        d->findChild<QLineEdit*>("Od")->setText("2030-03-01 08:00");
        ok->click();
    });
    w->EventsPage->NovaClick();
    EXPECT_TRUE(keptOpen);
    EXPECT_EQ(keptName, "Vikend");
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "'2030-02-30 08:00' nije vrijeme (GGGG-MM-DD SS:MM)");
    ASSERT_EQ(w->EventsPage->Akcije->rowCount(), 1);
    EXPECT_EQ(w->EventsPage->Akcije->item(0, 2)->text().toStdString(), "2030-03-01 08:00");
    EXPECT_EQ(group, "3 Slatkisi, 1 Grupa");

    w->EventsPage->Akcije->selectRow(0);
    std::string shown, keptCode, keptPrice;
    QTimer::singleShot(0, w.get(), [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->findChild<QLineEdit*>("Sifra")->setText("7");
        shown = d->findChild<QLabel*>("Artikal")->text().toStdString();
        d->findChild<QLineEdit*>("Cijena")->setText("5,2,9");
        auto* ok = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        ok->click();
        keptCode = d->findChild<QLineEdit*>("Sifra")->text().toStdString();
        keptPrice = d->findChild<QLineEdit*>("Cijena")->text().toStdString();
        d->findChild<QLineEdit*>("Cijena")->setText("5,29");
        ok->click();
    });
    w->EventsPage->CijenaClick();
    EXPECT_EQ(shown, "Cokolada, cijena 6.10");
    EXPECT_EQ(keptCode + " " + keptPrice, "7 5,2,9");
    ASSERT_EQ(dialogs.errors.size(), 2u);
    EXPECT_NE(dialogs.errors[1].find("Cijena '5,2,9' nije od 0.01 do"), std::string::npos) << dialogs.errors[1];
    const auto line = dm->SQL.select("SELECT F_SIFRA_ROBE, PRICE FROM PRICE_EVENT_LINES").rows;
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line.at(0).at(0).asInt(), 7);
    EXPECT_DOUBLE_EQ(line.at(0).at(1).asFloat(), 5.29);
}

}  // namespace

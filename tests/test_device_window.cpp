// The main window's device commands end to end: real widgets on the offscreen platform, the
// real handlers and protocols, a pty with the simulated register of either model on the far
// end, and an embedded database in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <set>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <algorithm>
#include <deque>
#include <memory>

#include "CoreRig.h"
#include "DM_db_source.h"
#include "QtTestSupport.h"
#include "MarkonDevice.h"
#include "Orbella.h"
#include "OrbellaDevice.h"
#include "PtyDevice.h"
#include "Registry.h"
#include "TestSupport.h"
#include "StandaloneWindow.h"
#include "U_Knjizenje.h"
#include "U_Podesavanje.h"
#include "azuriranje.h"
#include "DBEdit.h"
#include "pitanjeopsega.h"
#include "CompareDialog.h"

namespace {

// Drives the main window's device commands against a simulated register, once for each model row
// of device::Models() picked by the test parameter. SetUp builds both simulators but serves only
// the matching one over a pty, puts the pty's path in TARVELA_COM1, then builds the database and
// window and sets the window's model selector to the same index. TearDown undoes this in reverse.
// Tests call handlers directly and check the log memo through log() and lastLog(), article marks
// through stats(), and what reached the register through the server's request count and the
// simulators' memory. Modal dialogs are answered by the scripted dialogs object or by a polling
// timer in withRange and answerRowDialog.
class DeviceWindow : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // Both simulators are built whatever the model; the pty below serves only the one the
        // parameter picks, and the other stays idle for the whole test.
        orbella = std::make_shared<sim::OrbellaDevice>("ORB0000000777");
        markon = std::make_shared<sim::MarkonDevice>("MK0000000777");
        sim::PtyDevice::Device peer =
            isOrbella() ? sim::PtyDevice::Serve(orbella) : sim::PtyDevice::Serve(markon);
        // The second argument is passed as 0 here and for the extra registers in
        // ThreeRegistersAreKeptInStepFromTheWindow alike.
        server = std::make_unique<sim::PtyDevice>(peer, 0);
        // The variable is set before the window is constructed, and the last argument of 1
        // overwrites any value left in the environment.
        setenv("TARVELA_COM1", server->Path().c_str(), 1);
        dm = std::make_unique<Tdm_db>();
        w = std::make_unique<TStandaloneWindow>(*dm, link, dialogs, dir.path() + "/");
        // Replaces the core's pause with a lambda that returns at once, so waiting the core does
        // through it costs no time.
        w->Core().SetPause([](int) {});
        w->Core().ConnectReadTimeout = 60;  // the simulator answers at once; a lost answer need not cost 300 ms
        w->show();
        // The same index that row() uses, so the window speaks the protocol of the simulator the
        // pty serves.
        w->TipKase->setItemIndex(GetParam());
    }

    // The window is destroyed before the database it was given by reference, then the variable is
    // removed so the next test's SetUp sets it afresh.
    void TearDown() override {
        w->close();
        w.reset();
        dm.reset();
        unsetenv("TARVELA_COM1");
    }

    // The parameter is an index into the model table; isOrbella() and limits() both read this row,
    // and every model branch in the tests goes through them.
    const device::ModelRow& row() const { return device::Models()[static_cast<size_t>(GetParam())]; }
    bool isOrbella() const { return row().key == std::string("orbella"); }
    const device::Limits& limits() const { return row().limits; }

    // The connect button toggles, so this only connects from the disconnected state. ASSERT_TRUE
    // in a helper returns only from the helper, not from the test; the last log line is printed to
    // show why a connect failed.
    void connectDevice() {
        w->Bar->BitBtn1Click();
        ASSERT_TRUE(w->Core().Connected) << lastLog();
    }

    // Appends one article row for register 1 with tax rate code 1 and group 2; stat gives the
    // row's mark (NOV, OCI, PRO in these tests), which decides what the send commands treat as
    // changed.
    void addArticle(int code, const std::string& name, const db::Value& stat, double price = 1) {
        auto& t = dm->froba;
        t.append();
        t.setField("F_ID_KASE", 1);
        t.setField("F_SIFRA_ROBE", code);
        t.setField("F_NAZIV_ROBE", name);
        t.setField("F_CIJENA_ROBE", price);
        t.setField("F_SIFRA_POR_STOPE", 1);
        t.setField("F_SIFRA_GRUPA", 2);
        t.setField("STAT", stat);
        t.post();
    }

    // Splits the memo on newlines and drops empty lines, so tests compare whole lines, in the
    // order they were logged.
    std::vector<std::string> log() {
        std::vector<std::string> lines;
        for (const QString& l : w->Memo1->toPlainText().split('\n'))
            if (!l.isEmpty()) lines.push_back(l.toStdString());
        return lines;
    }
    // Returns an empty string when the memo has no line, so callers can compare it without
    // checking size first.
    std::string lastLog() {
        auto l = log();
        return l.empty() ? "" : l.back();
    }
    // Builds "code:STAT " for each article in code order, each pair followed by a space; articles
    // 1 and 2 both marked OCI give "1:OCI 2:OCI ". A failed query marks the test failed but still
    // returns what was read.
    std::string stats() {
        std::string s;
        EXPECT_TRUE(dm->sqlopen("select f_sifra_robe, stat from f_roba order by f_sifra_robe"));
        for (dm->up.first(); !dm->up.eof(); dm->up.next())
            s += dm->up.fieldByName("F_SIFRA_ROBE").asString() + ":" + dm->up.fieldByName("STAT").asString() + " ";
        return s;
    }
    // Answers the range dialog once it is up.
    void withRange(const std::function<void(Topseg&)>& fill, const std::function<void()>& command) {
        // The timer ticks every 5 ms, but ticks only run while command() spins the event loop, as
        // the range dialog does while it is open. fill is called on each tick that finds the
        // dialog visible; once OK hides it, further ticks do nothing. The timer dies with this
        // scope, so it cannot reach a later dialog.
        QTimer t;
        QObject::connect(&t, &QTimer::timeout, [&] {
            if (w->Roba->opseg->isVisible()) fill(*w->Roba->opseg);
        });
        t.start(5);
        command();
    }
    // The Orbella's memory is an array indexed by code minus one, where a slot whose first name
    // byte is 0xFF counts as empty. The Markon's is a map keyed by code, where a missing key or an
    // empty name counts as absent. Only the fixture's own simulator is looked at, which serves
    // register 1.
    bool deviceHas(int code) {
        if (isOrbella()) return orbella->memory().articles[code - 1].name[0] != 0xFF;
        auto it = markon->memory().articles.find(code);
        return it != markon->memory().articles.end() && !it->second.name.empty();
    }

    // Declared first, so it is destroyed after every other member and the files in it outlive the
    // database and window.
    TempDir dir;
    std::shared_ptr<sim::OrbellaDevice> orbella;
    std::shared_ptr<sim::MarkonDevice> markon;
    std::unique_ptr<sim::PtyDevice> server;
    // Holds the scripted answers, confirmations and the errors, messages and questions the window
    // showed; tests fill answers before a command and read the rest after.
    ScriptedDialogs dialogs;
    // Passed to the window; its XComm1 is the serial port the window opens, which the tests also
    // open or inspect directly.
    TF_Podesavanje link;
    std::unique_ptr<Tdm_db> dm;
    // Holds the TStandaloneWindow built in SetUp through its TF_Knjizenje type.
    std::unique_ptr<TF_Knjizenje> w;
};

// One instance per entry of AllModels(), named by ModelName, so every test below runs once for
// each model.
INSTANTIATE_TEST_SUITE_P(BothModels, DeviceWindow, ::testing::ValuesIn(AllModels()), ModelName);

TEST_P(DeviceWindow, ConnectAndDisconnect) {
    // The first click connects and logs four lines in order: the data folder, the opened database,
    // the opened port, and the device's IBO.
    w->Bar->BitBtn1Click();
    const std::string ibo = isOrbella() ? "ORB0000000777" : "MK0000000777";
    EXPECT_EQ(log(), (std::vector<std::string>{"Folder podataka: " + dir.path() + "/", "Lokalna baza podataka otvorena..", "COM port otvoren..",
                                               "Veza OK.. IBO = " + ibo}));
    EXPECT_TRUE(w->Core().Connected);
    EXPECT_EQ(w->BitBtn1->text(), "Odspoji se");
    EXPECT_FALSE(w->TipKase->isEnabled());
    int before = server->RequestsSeen();
    // The second click disconnects, and the request count shows what that costs: one request to an
    // Orbella, none to a Markon.
    w->Bar->BitBtn1Click();
    EXPECT_FALSE(w->Core().Connected);
    EXPECT_EQ(w->BitBtn1->text(), "Povezi se");
    EXPECT_TRUE(w->TipKase->isEnabled());
    EXPECT_EQ(server->RequestsSeen() - before, isOrbella() ? 1 : 0) << "0x79 for the Orbella only";
}

TEST_P(DeviceWindow, FailedConnectsAndReconnecting) {
    // One silent answer is queued for the Orbella and two for the Markon before this connect is
    // expected to fail.
    server->InjectFault(sim::Fault::Silence);
    if (!isOrbella()) server->InjectFault(sim::Fault::Silence);
    w->Bar->BitBtn1Click();
    EXPECT_EQ(lastLog(), "Kasa nije odgovorila");
    EXPECT_FALSE(w->Core().Connected);
    // After a failed connect the button reads "Spoji se", not the "Povezi se" shown after a clean
    // disconnect.
    EXPECT_EQ(w->BitBtn1->text(), "Spoji se");
    EXPECT_TRUE(w->TipKase->isEnabled());

    // A port left open by an exchange that ended in an error does not block the next connect.
    link.XComm1.OpenDevice();
    w->Bar->BitBtn1Click();
    EXPECT_TRUE(w->Core().Connected) << lastLog();
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_P(DeviceWindow, APortThatCannotBeOpenedIsShownWithItsReason) {
    // With no entry chosen the window tries COM0, which cannot be opened. The reason goes into one
    // error dialog, joined to the message by a carriage return, and not into the log.
    w->ComboBox1->setCurrentIndex(-1);  // no port: COM0
    size_t lines = log().size();
    w->Bar->BitBtn1Click();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "Cannot open device COM0\rnema takvog porta");
    EXPECT_EQ(log().size(), lines) << "no log line";
    EXPECT_EQ(w->BitBtn1->text(), "Povezi se");
}

TEST_P(DeviceWindow, IbfkIsCheckedForTheOrbellaOnly) {
    // Five digits and six characters with a letter each fail a different check on an Orbella,
    // before the port is opened. A Markon ignores the field, so each connect is followed by a
    // disconnect and the next pass connects afresh.
    for (const char* ibfk : {"00002", "00002A"}) {
        dialogs.errors.clear();
        w->Edit4->setText(ibfk);
        w->Bar->BitBtn1Click();
        if (isOrbella()) {
            ASSERT_EQ(dialogs.errors.size(), 1u);
            EXPECT_EQ(dialogs.errors[0], std::string(ibfk).size() == 5 ? "IBFK polje mora imati 6 cifara"
                                                                      : "IBFK polje mora biti broj");
            EXPECT_FALSE(link.XComm1.IsOpen());
        } else {
            EXPECT_TRUE(w->Core().Connected);
            w->Bar->BitBtn1Click();
        }
    }
}





// A device command clicked while another runs (the window lets events run inside every
// exchange) is refused and sends nothing; the running one goes on undisturbed.
TEST_P(DeviceWindow, ADeviceCommandWhileAnotherRunsIsRefused) {
    // Three NOV articles give the changed-articles command something to write for every code.
    for (int code = 1; code <= 3; ++code) addArticle(code, "Artikal", "NOV");
    connectDevice();
    // Queued, not called: it runs only when the command below lets events run during one of its
    // exchanges, so it arrives while that command is in progress.
    QTimer::singleShot(0, w.get(), [&] { w->Roba->Upisisve1Click(); });
    int before = server->RequestsSeen();
    w->Roba->Upisisamopromjenjenerobe1Click();
    // Six requests means one write and one read-back for each of the three articles; the refused
    // command added none, and all three end marked OCI.
    EXPECT_EQ(server->RequestsSeen() - before, 6) << "three writes and their read-backs, nothing more";
    auto lines = log();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Druga komanda prema kasi je u toku: ova komanda nije pokrenuta"),
              lines.end());
    EXPECT_EQ(stats(), "1:OCI 2:OCI 3:OCI ");
}

TEST_P(DeviceWindow, NotConnectedCommandsSayItAndDoNothing) {
    // A PRO article exists, so the send commands would have something to write if they got past
    // the connection check.
    addArticle(4, "a", "PRO");
    for (auto command : {&TRobaTab::Upisisamotrenutnurobu1Click, &TRobaTab::Upisisamopromjenjenerobe1Click,
                         &TRobaTab::Upisisve1Click, &TRobaTab::MenuItem1Click, &TRobaTab::MenuItem2Click}) {
        (w->Roba->*command)();
        EXPECT_EQ(lastLog(), "Kasa nije spojena...");
    }
    EXPECT_EQ(server->RequestsSeen(), 0);
}

TEST_P(DeviceWindow, DeletingARangeSendsEveryCodeAndLeavesTheTable) {
    addArticle(12, "Ostaje", "OCI");
    // Connecting and then disconnecting leaves the range delete below to run with the port closed.
    connectDevice();  // (the Orbella's address bytes come with connecting)
    w->Bar->BitBtn1Click();
    // The two answers are taken in order as the lower and upper bound, both inclusive: 10 to 20 is
    // 11 codes, hence 11 requests.
    dialogs.answers = {std::string("10"), std::string("20")};
    int before = server->RequestsSeen();
    w->Roba->Obrisiviserobaukasi1Click();  // runs even while not connected
    EXPECT_EQ(server->RequestsSeen() - before, 11);
    // The delete touches only the register: article 12 lies in the range but stays in the local
    // table with its mark.
    EXPECT_EQ(stats(), "12:OCI ");

    // A reversed range is refused with an error dialog, and a non-number as the first answer with
    // a message asking to try again.
    dialogs.answers = {std::string("20"), std::string("10")};
    w->Roba->Obrisiviserobaukasi1Click();
    EXPECT_EQ(dialogs.errors.back(), "Gornja granica ne moze biti manja od donje");
    dialogs.answers = {std::string("x")};
    w->Roba->Obrisiviserobaukasi1Click();
    EXPECT_EQ(dialogs.messages.back(), "Pogresan unos sifre robe - pokusaj ponovo");
}

TEST_P(DeviceWindow, ReadingARangeOfCodes) {
    connectDevice();
    size_t lines = log().size();
    // A reversed range is refused before anything is backed up or read.
    withRange([](Topseg& d) {
        d.RadioButton1->setChecked(true);
        d.Edit1->setText("5");
        d.Edit2->setText("3");
        d.OKButton->click();
    }, [&] { w->Roba->MenuItem2Click(); });
    EXPECT_EQ(dialogs.errors.back(), "Gornja granica ne moze biti manja od donje");
    EXPECT_EQ(log().size(), lines);
    withRange([](Topseg& d) {
        d.RadioButton1->setChecked(true);
        d.Edit1->setText("3");
        d.Edit2->setText("5");
        d.OKButton->click();
    }, [&] { w->Roba->MenuItem2Click(); });
    auto lines1 = log();
    ASSERT_GT(lines1.size(), lines);
    // rfind with a start of 0 tests that the line starts with the prefix; the backup's file name
    // follows it and differs from run to run.
    EXPECT_EQ(lines1[lines].rfind("Rezervna kopija baze: ", 0), 0u) << "the rows a read may remove are backed up first";
    // Skips the backup line and compares the rest: nothing is on the register yet, so 3..5 reads
    // nothing and removes nothing.
    EXPECT_EQ(std::vector<std::string>(lines1.begin() + static_cast<long>(lines) + 1, lines1.end()),
              (std::vector<std::string>{"Citam robu iz kase", "Citanje zavrseno", "Ocitano 0, obrisano lokalno 0"}));

    lines = log().size();
    withRange([](Topseg& d) {
        // Only the lower bound is set; 12001 lies beyond the top code the read accepts, so the
        // command ends without logging.
        d.Edit1->setText("12001");
        d.OKButton->click();
    }, [&] { w->Roba->MenuItem2Click(); });
    EXPECT_EQ(log().size(), lines) << "a lower bound above 12000 ends without a line";

    withRange([](Topseg& d) {
        // A lower bound that is not a number is refused with its own error.
        d.Edit1->setText("x");
        d.OKButton->click();
    }, [&] { w->Roba->MenuItem2Click(); });
    EXPECT_EQ(dialogs.errors.back(), "Pogresan format broja OD");

    // Articles 2 and 3 are on the device; reading 1..4 stores them with OCI.
    for (int code : {2, 3}) {
        addArticle(code, "Art" + std::to_string(code), "NOV");
        // Makes the new row current, because the command below writes only the current article.
        dm->froba.locate("F_SIFRA_ROBE", code);
        w->Roba->Upisisamotrenutnurobu1Click();
    }
    // The local table is emptied, so the only way articles 2 and 3 come back is by reading them
    // from the register.
    dm->sqlexec("Delete from f_roba");
    dm->froba.refresh();
    int before = server->RequestsSeen();
    withRange([](Topseg& d) {
        d.Edit1->setText("1");
        d.Edit2->setText("4");
        d.OKButton->click();
    }, [&] { w->Roba->MenuItem2Click(); });
    // Four requests, one for each code of 1..4; only codes 2 and 3 answer with an article, and
    // both are stored marked OCI.
    EXPECT_EQ(server->RequestsSeen() - before, 4);
    EXPECT_EQ(stats(), "2:OCI 3:OCI ");
}


TEST_P(DeviceWindow, ReadingEverythingCoversTheModelsRangeAndStopEndsIt) {
    connectDevice();
    int before = server->RequestsSeen();
    withRange([](Topseg& d) {
        // The second radio button reads the model's whole article range instead of typed bounds.
        d.RadioButton2->setChecked(true);
        d.OKButton->click();
    }, [&] { w->Roba->MenuItem2Click(); });
    // Every code of the model's range; the Orbella's request cannot carry its last code (12000),
    // so that one sends nothing.
    EXPECT_EQ(server->RequestsSeen() - before, limits().articles - (isOrbella() ? 1 : 0));

    before = server->RequestsSeen();
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        // Stop can only be clicked on a tick, and ticks run only when the read loop lets events
        // run, so at least 50 requests have gone by when it is clicked.
        if (server->RequestsSeen() - before >= 50) w->BitBtn10->click();
    });
    stop.start(1);
    withRange([](Topseg& d) {
        d.RadioButton2->setChecked(true);
        d.OKButton->click();
    }, [&] { w->Roba->MenuItem2Click(); });
    // Stop is seen when the window's events next run (every TF_Knjizenje::EventsEvery); against
    // a simulator that answers at once that is some hundreds or thousands of requests later,
    // as fast as the machine runs, but before the range's end.
    EXPECT_LT(server->RequestsSeen() - before, limits().articles - (isOrbella() ? 1 : 0)) << "Stop ended the loop";
    // The last line starts with the interrupted wording followed by the count read so far, not the
    // line a finished read logs.
    EXPECT_EQ(lastLog().rfind("Prekinuto na zahtjev korisnika: Ocitano ", 0), 0u) << "never read as finished";
}


// ---- operators and groups ---------------------------------------------------------------------

// Answers the operator or group dialog each time it comes up.
void answerRowDialog(TRowDialog* d, std::deque<std::function<void(TRowDialog&)>> actions,
                     const std::function<void()>& command) {
    // actions is a copy, and each tick that finds the dialog visible uses up one entry. A dialog
    // that stays open after a refused entry gets the next entry on a later tick, and the final
    // check fails if the dialog closed before every entry was used.
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] {
        if (d->isVisible() && !actions.empty()) {
            auto a = actions.front();
            actions.pop_front();
            a(*d);
        }
    });
    t.start(5);
    command();
    EXPECT_TRUE(actions.empty());
}

std::function<void(TRowDialog&)> fillRow(QString first, QString second) {
    // Captures both strings by value, because the lambda runs from a timer after the caller's
    // temporaries are gone.
    return [first, second](TRowDialog& d) {
        d.DBEdit1->setText(first);
        d.DBEdit2->setText(second);
        d.OKButton->click();
    };
}

TEST_P(DeviceWindow, OperatorsAreKeptLocallyAndMovedToTheDevice) {
    // Shows the operators page before the add button is used, as the window does when the tab is
    // opened.
    w->Operators->TabSheet3Show();
    // The name is given with spaces around it and the second operator with an empty password; both
    // are stored.
    answerRowDialog(w->Operators->AzuOperater, {fillRow("  Ana  ", "1234")}, [&] { w->Operators->BitBtn22Click(); });
    answerRowDialog(w->Operators->AzuOperater, {fillRow("Marko", "")}, [&] { w->Operators->BitBtn22Click(); });
    db::Table& t = dm->f_operateri;
    EXPECT_EQ(t.recordCount(), 2);
    t.first();
    EXPECT_EQ(t.fieldByName("F_SIFRA_OPERATERA").asString(), "1") << "the first operator gets 1";
    EXPECT_EQ(t.fieldByName("STAT").asString(), "NOV");
    // The delete button only marks rows: the first press turns NOV into OBR, a second press on an
    // OBR row clears the mark, and the row stays in the table.
    w->Operators->BitBtn24Click();
    EXPECT_EQ(t.fieldByName("STAT").asString(), "OBR");
    w->Operators->BitBtn24Click();
    EXPECT_EQ(t.fieldByName("STAT").asString(), "") << "Obrisi on OBR clears the mark";
    // Marked PRO by hand so the row is sent again by the send button below, together with the NOV
    // row.
    t.edit();
    t.setField("STAT", "PRO");
    t.post();

    connectDevice();
    w->Operators->BitBtn25Click();
    EXPECT_EQ(t.recordCount(), 2);
    ASSERT_TRUE(t.locate("F_SIFRA_OPERATERA", 1));
    EXPECT_EQ(t.fieldByName("STAT").asString(), "OCI") << "written and read back";
    ASSERT_TRUE(t.locate("F_SIFRA_OPERATERA", 2));
    EXPECT_EQ(t.fieldByName("STAT").asString(), "OCI") << "an operator without a password goes too";
    EXPECT_TRUE(dialogs.errors.empty());

    int before = server->RequestsSeen();
    w->Operators->BitBtn26Click();
    // Reading every operator costs exactly one request for each operator slot the model has.
    EXPECT_EQ(server->RequestsSeen() - before, limits().operators);
}

TEST_P(DeviceWindow, OperatorLimitAndTheMarkonPassword) {
    // Twenty-five operators are inserted directly, reaching the limit, so the add button refuses
    // before any dialog opens.
    for (int n = 1; n <= 25; ++n) {
        dm->f_operateri.open();
        dm->f_operateri.append();
        dm->f_operateri.setField("F_ID_KASE", 1);
        dm->f_operateri.setField("F_SIFRA_OPERATERA", n);
        dm->f_operateri.post();
    }
    w->Operators->BitBtn22Click();
    EXPECT_EQ(dialogs.errors.back(), "Dozvoljeno je max 25 operatera!");

    dm->f_operateri.first();
    int before = server->RequestsSeen();
    // Two answers are taken in order; the second, 100000, is out of range, so nothing is sent and
    // the stored password stays empty.
    dialogs.answers = {std::string("1"), std::string("100000")};
    w->Operators->MarkonPostavilozinkuoperatera1Click();
    EXPECT_EQ(server->RequestsSeen(), before) << "100000 is out of range: nothing sent";
    EXPECT_EQ(dm->f_operateri.fieldByName("F_LOZINKA_OPERATERA").asString(), "");
    dialogs.answers = {std::string("1"), std::string("1234")};
    w->Operators->MarkonPostavilozinkuoperatera1Click();
    EXPECT_EQ(dm->f_operateri.fieldByName("F_LOZINKA_OPERATERA").asString(), "1234")
        << "stored whatever the device said";
    // A first answer that is not a number is refused with its own error.
    dialogs.answers = {std::string("x"), std::string("1")};
    w->Operators->MarkonPostavilozinkuoperatera1Click();
    EXPECT_EQ(dialogs.errors.back(), "Greska unosa broja stara sifra");
}

TEST_P(DeviceWindow, GroupsKeepTheirRateLimitsAndGoToAnOrbellaOnly) {
    w->Groups->TabSheet4Show();
    // The register has rates 0..3: any other value, or a letter, is refused and the dialog
    // stays open, as set-group refuses it on the command line.
    answerRowDialog(w->Groups->AzuGrupa, {fillRow("MLIJEKO", "7"), fillRow("MLIJEKO", "3")}, [&] { w->Groups->BitBtn19Click(); });
    db::Table& t = dm->f_grupe_roba;
    EXPECT_EQ(t.fieldByName("PORSTOPA").asString(), "3");
    // Editing refuses 17 and E before 2 is accepted; with the 7 from the add, that makes three
    // identical errors, compared in order.
    answerRowDialog(w->Groups->AzuGrupa, {fillRow("MLIJEKO", "17"), fillRow("MLIJEKO", "E"), fillRow("MLIJEKO", "2")},
                    [&] { w->Groups->BitBtn20Click(); });
    EXPECT_EQ(t.fieldByName("PORSTOPA").asString(), "2");
    EXPECT_EQ(dialogs.errors, std::vector<std::string>(3, "Stopa grupe mora biti broj od 0 do 3 (0 = A, 1 = E, 2 = J, 3 = K)"));
    // An edited group is marked PRO, and the VOCE group added next is marked NOV.
    EXPECT_EQ(t.fieldByName("STAT").asString(), "PRO");
    answerRowDialog(w->Groups->AzuGrupa, {fillRow("VOCE", "1")}, [&] { w->Groups->BitBtn19Click(); });  // NOV

    connectDevice();
    int before = server->RequestsSeen();
    w->Groups->BitBtn18Click();
    if (isOrbella()) {
        EXPECT_EQ(server->RequestsSeen() - before, 2) << "PRO and NOV groups";
        // Both the PRO and the NOV group reach an Orbella, and the second group's name is found in
        // slot 1 of its group memory.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(orbella->memory().groups[1].name), 4), "VOCE");
    } else {
        EXPECT_EQ(server->RequestsSeen() - before, 0) << "nothing goes to a Markon";
    }
    before = server->RequestsSeen();
    w->Groups->BitBtn17Click();
    // Reading the groups sends a different fixed number of requests to each model.
    EXPECT_EQ(server->RequestsSeen() - before, isOrbella() ? 8 : 50);
}

// ---- tax rates, header, advertising lines -----------------------------------------------------

TEST_P(DeviceWindow, TaxRatesRoundTrip) {
    w->PageControl1->setCurrentIndex(1);
    // Save is disabled until an edit starts, and setText alone does not start one; keyClicks
    // types, which enables both save and cancel.
    EXPECT_FALSE(w->Tax->BitBtn15->isEnabled());
    w->Tax->DBEdit7->setText("");
    QTest::keyClicks(w->Tax->DBEdit7, "18");
    EXPECT_TRUE(w->Tax->BitBtn15->isEnabled()) << "typing starts editing";
    EXPECT_TRUE(w->Tax->BitBtn16->isEnabled());
    w->Tax->BitBtn16->click();
    EXPECT_EQ(w->Tax->DBEdit7->text(), "0") << "Odustani restores the saved value";
    EXPECT_FALSE(w->Tax->BitBtn15->isEnabled());

    // Each box is cleared and typed into, so the dataset sees a keyboard edit for every rate
    // before saving.
    for (auto [box, value] : {std::pair{w->Tax->DBEdit7, "18"}, {w->Tax->DBEdit8, "8"}, {w->Tax->DBEdit9, "0"}, {w->Tax->DBEdit10, "99.99"}}) {
        box->clear();
        QTest::keyClicks(box, value);
    }
    w->Tax->BitBtn15->click();
    connectDevice();
    // The saved rates are sent to the register; the local table is then overwritten with 1
    // everywhere, so only reading them back can restore the typed values.
    w->Tax->BitBtn14Click();
    dm->sqlexec("Update poreskestope set a=1, e=1, j=1, k=1");
    // Refreshed after the raw SQL so the edits show the overwritten values, not the dataset's
    // cached ones.
    dm->porstope.refresh();
    w->Tax->BitBtn13Click();
    dm->porstope.refresh();
    EXPECT_EQ(w->Tax->DBEdit7->text(), "18");
    EXPECT_EQ(w->Tax->DBEdit8->text(), "8");
    EXPECT_EQ(w->Tax->DBEdit9->text(), "0");
    EXPECT_EQ(w->Tax->DBEdit10->text(), "99.99");
}

TEST_P(DeviceWindow, TheHeaderGoesToTheOrbellaAndComesBackFromBoth) {
    w->PageControl1->setCurrentIndex(4);
    dm->f_objekat.edit();  // the empty table gets its row
    dm->f_objekat.setField("F_ID_KASE", 1);
    dm->f_objekat.setField("F_RBR", 1);
    dm->f_objekat.setField("F_NAZIV_OBJEKTA", "Prodavnica Centar 12");
    dm->f_objekat.post();
    connectDevice();
    // The header send button is enabled only on an Orbella; on a Markon the click below logs a
    // refusal and sends nothing.
    EXPECT_EQ(w->Header->BitBtn8->isEnabled(), isOrbella()) << "a Markon takes no header from the PC";
    w->Header->BitBtn8Click();
    const auto lines = log();
    if (isOrbella()) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Pokusavam upis naziva firme!"), lines.end());
        // The 20-character name is cut to 18 with a log line saying so. "Prodavnica Centar 12"
        // becomes "Prodavnica Centar ", which reads back trimmed as "Prodavnica Centar".
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Red zaglavlja 1 ce biti skracen na 18 znakova"), lines.end())
            << "cut, and said so";
        EXPECT_EQ(lastLog(), "Upisano 5, obrisano 0, odbijeno 0, bez odgovora 0");
        EXPECT_EQ(dm->f_objekat.fieldByName("F_NAZIV_OBJEKTA").asString(), "Prodavnica Centar")
            << "the first 18 characters, read back and trimmed";
    } else {
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Markon ne prima upis zaglavlja sa racunara: nista nije poslato"),
                  lines.end());
        markon->memory().lines[40] = "MARKET 1";
        markon->memory().lines[41] = "Trgovina \xC8" "a\xE8" "ak \x8A" "um";  // Windows-1250: Čačak Šum
        markon->memory().lines[44] = "051/222";
        // The local header table is emptied so the read must create the row, with register 1 and
        // sequence number 1.
        dm->sqlexec("Delete from f_objekat");
        dm->f_objekat.refresh();
        w->Header->BitBtn2Click();
        dm->f_objekat.first();
        EXPECT_EQ(dm->f_objekat.fieldByName("F_NAZIV_OBJEKTA").asString(), "MARKET 1");
        EXPECT_EQ(dm->f_objekat.fieldByName("F_TEL_BROJ").asString(), "051/222");
        EXPECT_EQ(dm->f_objekat.fieldByName("F_NAZIV_FIRME").asString(), "Trgovina \xC8" "a\xE8" "ak \x8A" "um")
            << "the device's bytes, as they came";
        EXPECT_EQ(dm->f_objekat.fieldByName("F_ID_KASE").asString(), "1");
        EXPECT_EQ(dm->f_objekat.fieldByName("F_RBR").asString(), "1");
    }
}

// An operator name goes to the register in the register's own letters and comes back as it
// was stored: under "Cirilica" ђ (0x90) and Ш (0xD8) travel as its 0xBA and 0x98.
// Three registers of one shop in the window: added on the settings tab, chosen above the
// connect controls, all written with "Upisi izmjene u sve kase", and the journal page filtered
// by one article.
// "Uporedi sa kasom": the differences in a table; one row taken from the register, the rest sent.
TEST_P(DeviceWindow, CompareTakeOneSendTheRest) {
    // Prices equal the codes, 1 to 4, so each price the register holds can be told apart from the
    // local ones.
    for (int code = 1; code <= 4; ++code) addArticle(code, "Artikal " + std::to_string(code), "NOV", code);
    connectDevice();
    w->Roba->Upisisve1Click();
    // The list changes behind the register's back: three prices, one article gone.
    dm->SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = 10 + F_SIFRA_ROBE, STAT = 'OCI' WHERE F_SIFRA_ROBE <= 3");
    dm->SQL.execute("DELETE FROM F_ROBA WHERE F_SIFRA_ROBE = 4");
    dm->SQL.commit();
    dm->froba.refresh();
    const std::string before = stats();
    auto compare = [&] {
        withRange([](Topseg& d) {
            d.RadioButton1->setChecked(true);
            d.Edit1->setText("1");
            d.Edit2->setText("10");
            d.OKButton->click();
        }, [&] { w->Roba->UporediSaKasomClick(); });
    };
    // The compare reads codes 1..10 and lists three price differences and the one article found
    // only on the register, changing nothing local.
    compare();
    TCompareDialog& c = *w->Poredjenje;
    ASSERT_TRUE(c.isVisible());
    ASSERT_EQ(c.Tabela->rowCount(), 4) << c.Naslov->text().toStdString();
    // Columns hold the field, then the local value, then the register's value: article 1 has 11.00
    // here and 1.00 on the register.
    EXPECT_EQ(c.Tabela->item(0, 1)->text().toStdString(), "cijena");
    EXPECT_EQ(c.Tabela->item(0, 2)->text().toStdString(), "11.00");
    EXPECT_EQ(c.Tabela->item(0, 3)->text().toStdString(), "1.00");
    EXPECT_EQ(c.Tabela->item(3, 1)->text().toStdString(), "samo u kasi");
    EXPECT_EQ(stats(), before) << "the compare leaves the list alone";

    // Row of article 2 taken from the register; the rest sent.
    c.Tabela->clearSelection();
    c.Tabela->selectRow(1);
    // Taking article 2 from the register stores the register's price of 2 locally with OCI and
    // removes its row from the table.
    c.UzmiIzKase->click();
    EXPECT_EQ(c.Tabela->rowCount(), 3);
    EXPECT_EQ(stats(), "1:OCI 2:OCI 3:OCI ");
    EXPECT_DOUBLE_EQ(dm->SQL.select("SELECT F_CIJENA_ROBE FROM F_ROBA WHERE F_SIFRA_ROBE = 2").rows[0][0].asFloat(), 2.0);
    // Sending the rest marks articles 1 and 3 PRO and empties the table; nothing is written until
    // the changed-articles command below.
    c.PosaljiSveNase->click();
    EXPECT_EQ(c.Tabela->rowCount(), 0);
    EXPECT_EQ(stats(), "1:PRO 2:OCI 3:PRO ");
    // The send removes article 4 from the register, so a second compare finds no difference and
    // taking everything is disabled.
    w->Roba->Upisisamopromjenjenerobe1Click();
    EXPECT_FALSE(deviceHas(4)) << "what the list no longer has is deleted";
    compare();
    EXPECT_EQ(c.Tabela->rowCount(), 0) << c.Naslov->text().toStdString();
    EXPECT_FALSE(c.UzmiSveIzKase->isEnabled()) << "nothing left to settle";

    // The operators' page compares the same way: a name changed in the list comes back.
    w->Core().Rows().SetOperator("1", "Ana", "1234");
    w->Operators->BitBtn25Click();
    // The local name is changed after the send, so the compare has a name difference to show for
    // operator 1.
    dm->SQL.execute("UPDATE F_OPERATERI SET F_NAZIV_OPERATERA = 'Ana Marija' WHERE F_SIFRA_OPERATERA = 1");
    dm->SQL.commit();
    w->Operators->Uporedi->click();
    ASSERT_TRUE(c.isVisible());
    ASSERT_GE(c.Tabela->rowCount(), 1);
    EXPECT_EQ(c.Tabela->item(0, 0)->text().toStdString(), "1");
    EXPECT_EQ(c.Tabela->item(0, 1)->text().toStdString(), "naziv");
    EXPECT_EQ(c.Tabela->item(0, 3)->text().toStdString(), "Ana");
    c.Tabela->clearSelection();
    c.Tabela->selectRow(0);
    // Taking the register's row brings the local name back to Ana; TRIM in the query lets the
    // padded column compare equal.
    c.UzmiIzKase->click();
    EXPECT_EQ(dm->SQL.select("SELECT TRIM(F_NAZIV_OPERATERA) FROM F_OPERATERI WHERE F_SIFRA_OPERATERA = 1").rows[0][0].asString(),
              "Ana");
    // Rates carry no marks: only taking the register's is offered.
    w->Tax->Uporedi->click();
    // The send button for local values is hidden on the tax rates' comparison.
    EXPECT_FALSE(c.PosaljiNase->isVisible());
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
}

TEST_P(DeviceWindow, ThreeRegistersAreKeptInStepFromTheWindow) {
    // Only the pointer for the current model is built; the other is a null shared_ptr that is
    // never served.
    auto second = isOrbella() ? std::make_shared<sim::OrbellaDevice>("ORB0000000002") : nullptr;
    auto secondMarkon = isOrbella() ? nullptr : std::make_shared<sim::MarkonDevice>("MK0000000002");
    sim::PtyDevice server2(isOrbella() ? sim::PtyDevice::Serve(second) : sim::PtyDevice::Serve(secondMarkon), 0);
    // Each register a device of its own: they are written side by side.
    auto third = isOrbella() ? std::make_shared<sim::OrbellaDevice>("ORB0000000003") : nullptr;
    auto thirdMarkon = isOrbella() ? nullptr : std::make_shared<sim::MarkonDevice>("MK0000000003");
    sim::PtyDevice server3(isOrbella() ? sim::PtyDevice::Serve(third) : sim::PtyDevice::Serve(thirdMarkon), 0);
    // A fresh window knows a single register, the one of the settings file.
    ASSERT_EQ(w->KasaIzbor->count(), 1);
    // The register of the settings file has answered: it stays number 1 when others are added.
    connectDevice();
    w->Bar->BitBtn1Click();
    for (const char* name : {"Druga", "Treca"}) {
        dialogs.answers = {name};
        // Each add takes its name from the scripted answers; the entry is listed as number, dash
        // and name, as in "2 - Druga".
        w->DodajKasuClick();
    }
    ASSERT_EQ(w->KasaIzbor->count(), 3);
    EXPECT_EQ(w->KasaIzbor->itemText(1).toStdString(), "2 - Druga");
    // The first is the one of the settings file; the new ones were added with the settings shown.
    // Here each gets the model and a port of its own.
    dm->SQL.execute("UPDATE KASE SET MODEL = ?", {row().key});
    dm->SQL.execute("UPDATE KASE SET PORT = ? WHERE F_ID_KASE = 1", {server->Path()});
    dm->SQL.execute("UPDATE KASE SET PORT = ? WHERE F_ID_KASE = 2", {server2.Path()});
    dm->SQL.execute("UPDATE KASE SET PORT = ? WHERE F_ID_KASE = 3", {server3.Path()});
    dm->SQL.commit();
    w->KasaIzbor->setCurrentIndex(1);
    // The selection handler is called directly after the index is set, and loads the chosen
    // register's port and number into the window.
    w->KasaIzborSelect(1);
    EXPECT_EQ(w->ComboBox1->currentText().toStdString(), server2.Path()) << "choosing one fills the controls";
    EXPECT_EQ(w->Core().registerNumber, 2);

    addArticle(1, "Mlijeko", "NOV", 1.5);
    addArticle(2, "Hljeb", "NOV", 0.9);
    // Both new articles go to all three registers, and each register's part of the log starts with
    // its number and IBO.
    w->UpisiIzmjeneUSveKaseClick();
    const std::string all = w->Memo1->toPlainText().toStdString();
    for (const char* line : {"Kasa 1 (IBO", "Kasa 2 (IBO", "Kasa 3 (IBO"})
        EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
    EXPECT_NE(all.find("upisano 2, obrisano 0, neuspjesno 0"), std::string::npos) << all;
    // Only register 1's simulator can be checked this way, since the fixture holds only that one.
    EXPECT_TRUE(deviceHas(2));
    EXPECT_EQ(w->Core().registerNumber, 2) << "the register chosen before stays chosen";

    w->PageControl1->setCurrentWidget(w->Journal);
    w->Journal->Sifra->setText("2");
    w->Journal->JournalShow();
    QTableWidget* t = w->Journal->Tabela;
    // Filtered by code 2 the journal holds at least one confirmed row for each of the three
    // registers, shown by name in column 1.
    ASSERT_GE(t->rowCount(), 3);
    std::set<std::string> registers;
    for (int r = 0; r < t->rowCount(); ++r) {
        EXPECT_EQ(t->item(r, 4)->text().toStdString(), "2");
        EXPECT_EQ(t->item(r, 5)->text().toStdString(), "potvrdjeno");
        registers.insert(t->item(r, 1)->text().toStdString());
    }
    EXPECT_EQ(registers, (std::set<std::string>{"Kasa 1", "Druga", "Treca"})) << "each by its name";

    // "Pregled slanja": a changed price is named for each register; nothing goes out.
    ASSERT_TRUE(dm->froba.locate("F_SIFRA_ROBE", 1));
    dm->froba.edit();
    dm->froba.setField("F_CIJENA_ROBE", 2.5);
    dm->froba.setField("STAT", "PRO");
    dm->froba.post();
    const int seen = server2.RequestsSeen();
    w->Roba->PregledSlanjaClick();
    const std::string preview = w->Memo1->toPlainText().toStdString();
    for (const char* line : {"Kasa 1: upisao bi se artikal 1 Mlijeko", "Kasa 2: upisao bi se artikal 1 Mlijeko",
                             "Kasa 3: upisalo bi se 1, obrisalo 0"})
        EXPECT_NE(preview.find(line), std::string::npos) << line << "\n" << preview;
    // The preview sends nothing: the second register's request count has not moved.
    EXPECT_EQ(server2.RequestsSeen(), seen);
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
}

TEST_P(DeviceWindow, AnOperatorNameTravelsAsItsBytes) {
    if (!isOrbella()) GTEST_SKIP() << "the Markon converts names by its own table";
    dm->sqlexec("insert into f_operateri (F_ID_KASE, F_SIFRA_OPERATERA, F_NAZIV_OPERATERA, F_LOZINKA_OPERATERA, STAT) "
                "values (1, 2, '\x90' || 'uro \xD8', '12', 'NOV')");
    // Chooses the second entry of the name code page list and applies it; the window logs the code
    // page now in use.
    w->SettingsPage->ComboBox3->setCurrentIndex(1);
    w->Button1Click();
    const auto said = log();
    EXPECT_NE(std::find(said.begin(), said.end(), "Kodna strana imena: Cirilica"), said.end()) << "\"Postavi\" says what it did";
    connectDevice();
    w->Operators->BitBtn25Click();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(orbella->memory().operators[1].name), 6), "\xBAuro \x98");
    dm->f_operateri.refresh();
    ASSERT_TRUE(dm->f_operateri.locate("F_SIFRA_OPERATERA", 2));
    EXPECT_EQ(dm->f_operateri.fieldByName("F_NAZIV_OPERATERA").asString().substr(0, 6), "\x90uro \xD8");
}

TEST_P(DeviceWindow, AdvertisingLinesAreWrittenAndReadBackFromAnOrbella) {
    if (!isOrbella()) GTEST_SKIP() << "the line commands are the Orbella's";
    connectDevice();
    w->SettingsPage->Edit5->setText("Akcija do petka");
    w->SettingsPage->Edit6->setText("Hvala na posjeti, dodjite opet");
    w->SettingsPage->BitBtn28Click();
    // The register holds each line as 18 characters: "Akcija do petka" is padded with three
    // spaces, and the longer line is cut after "Hvala na posjeti, ".
    EXPECT_EQ(w->SettingsPage->Edit5->text(), "Akcija do petka   ") << "18 characters, as the device holds them";
    EXPECT_EQ(w->SettingsPage->Edit6->text(), "Hvala na posjeti, ");
    w->Bar->BitBtn1Click();
    // Once disconnected, the read button only logs that the register is not connected.
    w->SettingsPage->BitBtn27Click();
    EXPECT_EQ(lastLog(), "Kasa nije spojena");
}

// The window against a register on a loopback TCP port.
class WindowOnTheNetwork : public ::testing::TestWithParam<int> {
protected:
    // The rig's own core is dropped, so the window built in each test talks to the register
    // through the core it makes itself.
    void SetUp() override { rig.core.reset(); }  // the window has a core of its own
    int model() const { return GetParam(); }

    // Built from the parameter, with true for the register on a loopback TCP port; it supplies the
    // database, settings, dialogs and the server's address.
    CoreRig rig{GetParam(), true};
};

INSTANTIATE_TEST_SUITE_P(BothModels, WindowOnTheNetwork, ::testing::ValuesIn(AllModels()), ModelName);

TEST_P(WindowOnTheNetwork, FindsTheRegisterAndKeepsItsAddress) {
    // The window lives in the block below, so it is closed and destroyed before tarvela.ini is
    // read.
    const std::string address = rig.server->Path();
    {
        TStandaloneWindow w(*rig.dm, rig.link, rig.dialogs, rig.dir.path() + "/");
        w.Core().SetPause([](int) {});
        w.Core().ConnectReadTimeout = 200;
        w.show();
        // The last entry of the port list asks for a network address and keeps it in the list.
        w.ComboBox1->setCurrentIndex(w.ComboBox1->count() - 1);
        rig.dialogs.answers = {address};
        w.Bar->ComboBox1Select();
        EXPECT_EQ(w.ComboBox1->currentText().toStdString(), address);
        EXPECT_EQ(w.ComboBox1->itemText(w.ComboBox1->count() - 1).toStdString(), "Mrezna adresa...");
        // The port, the second combo and the model are set wrong on purpose, so the checks after
        // the search show that the search set all three.
        w.ComboBox1->setCurrentIndex(0);
        w.ComboBox2->setCurrentIndex(0);
        // The other of the two models, since the parameter is 0 or 1.
        w.TipKase->setItemIndex(1 - model());
        // "Pronadji kasu" finds it there; taken into the settings, it connects.
        rig.dialogs.confirmations = {true};
        rig.dialogs.answers = {address};  // the ports to try
        // The search asks two questions: whether to take the register found at the address into
        // the settings, and whether to add it as a new register. Only one confirmation is
        // scripted.
        w.PronadjiKasuClick();
        // Taken into the settings; not added as another register of the shop (not asked to).
        ASSERT_EQ(rig.dialogs.questions.size(), 2u) << w.Memo1->toPlainText().toStdString();
        EXPECT_NE(rig.dialogs.questions[1].find("dodaj kao novu kasu"), std::string::npos);
        EXPECT_EQ(w.KasaIzbor->count(), 1);
        EXPECT_NE(rig.dialogs.questions[0].find(address), std::string::npos) << rig.dialogs.questions[0];
        EXPECT_EQ(w.ComboBox1->currentText().toStdString(), address);
        // The search chose the second entry of this combo and the model under test, replacing the
        // wrong ones set above.
        EXPECT_EQ(w.ComboBox2->currentIndex(), 1);
        EXPECT_EQ(w.TipKase->ItemIndex(), model());
        w.Bar->BitBtn1Click();
        EXPECT_TRUE(w.Core().Connected) << w.Memo1->toPlainText().toStdString();
        w.Bar->BitBtn1Click();
        w.close();
    }
    const std::string ini = readFile(rig.dir.file("tarvela.ini"));
    // The saved settings hold no port index, -1, and the address under PORT, each line ending in
    // CRLF.
    EXPECT_NE(ini.find("COM PORT INDEX=-1\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("PORT=" + address + "\r\n"), std::string::npos) << ini;
    // A new window built from the same folder shows the saved address again, without any scripted
    // answer.
    TStandaloneWindow again(*rig.dm, rig.link, rig.dialogs, rig.dir.path() + "/");
    again.show();
    EXPECT_EQ(again.ComboBox1->currentText().toStdString(), address) << "the address is chosen again after a restart";
    again.close();
}

}  // namespace


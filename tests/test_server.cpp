// The shop's database on a Firebird server: programs on several PCs (here: processes, and
// windows on Qt's offscreen platform) open one database through a server of the tests' own on
// the loopback address.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include "DBEdit.h"
#include "DM_db_source.h"
#include "DatasetModel.h"
#include "OrbellaDevice.h"
#include "PrivateServer.h"
#include "PtyDevice.h"
#include "QtTestSupport.h"
#include "Settings.h"
#include "TestSupport.h"
#include "StandaloneWindow.h"
#include "U_Knjizenje.h"
#include "U_Podesavanje.h"
#include "azuriranje.h"

namespace {

// tarvela-cli with the server's database, user and password (the password from the
// environment, as a script would give it).
ProcessResult cli(const TempDir& dir, const PrivateServer& server, std::vector<std::string> args) {
    std::vector<std::string> argv{TARVELA_CLI, "--dir", dir.path(), "--database", server.database("shop.fdb"),
                                  "--db-user", PrivateServer::User};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, {std::string("TARVELA_DB_PASSWORD=") + PrivateServer::Password});
}

class SharedDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.available()) GTEST_SKIP() << server.why();
    }
    PrivateServer server;
    TempDir counter, office;  // two PCs' data folders
};

TEST_F(SharedDatabase, AMissingDatabaseIsMadeAndTwoProgramsSeeEachOthersChanges) {
    auto r = cli(counter, server, {"set-operator", "3", "Ana", "1234"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Baza podataka na serveru: " + server.database("shop.fdb")), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(PrivateServer::Password), std::string::npos) << "the password is never printed";
    EXPECT_EQ(cli(office, server, {"dump", "stope"}).out, "ID;NAZIV\n0;A\n1;E\n2;J\n3;K\n") << "made with its seed rows";
    EXPECT_EQ(cli(office, server, {"dump", "f_operateri"}).out,
              "F_ID_KASE;F_SIFRA_OPERATERA;F_NAZIV_OPERATERA;F_LOZINKA_OPERATERA;STAT\n1;3;Ana;1234;NOV\n");
    ASSERT_EQ(cli(office, server, {"set-group", "2", "Pice", "1"}).exitCode, 0);
    EXPECT_EQ(cli(counter, server, {"dump", "f_grupe_roba"}).out,
              "F_ID_KASE;F_SIFRA_GRUPA;F_NAZIV_GRUPA;STAT;PORSTOPA\n1;2;Pice;NOV;1\n");
}

// The shop's registers and the journal live in the shared database: a register added and written
// from one PC shows, with what it got, on the other.
TEST_F(SharedDatabase, TwoProgramsSeeTheSameRegistersAndJournal) {
    auto device = std::make_shared<sim::OrbellaDevice>("ORB0000000002");
    sim::PtyDevice register2(sim::PtyDevice::Serve(device), 0);
    ASSERT_EQ(cli(counter, server, {"set-article", "5", "Kafa", "", "1", "1", "4.20"}).exitCode, 0);
    // (The settings file's register never answered: the one added is the shop's only one.)
    auto r = cli(counter, server, {"--port", register2.Path(), "add-register", "Druga"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    r = cli(office, server, {"registers"});
    EXPECT_NE(r.out.find("1;Druga;orbella;" + register2.Path() + ";57600;;\n"), std::string::npos) << r.out;
    ASSERT_EQ(cli(counter, server, {"--register", "Druga", "write-changed"}).exitCode, 0);
    r = cli(office, server, {"journal", "--code", "5"});
    EXPECT_NE(r.out.find(";1;write-changed;artikal;5;potvrdjeno;upis: Kafa;"), std::string::npos) << r.out;
    r = cli(office, server, {"registers"});
    EXPECT_NE(r.out.find(";ORB0000000002;20"), std::string::npos) << "the IBO and time it was last seen: " << r.out;
}

// A register removed on one PC while another PC writes to it: the writer stops at its next
// record and says why, and a register added later inherits nothing of it.
TEST_F(SharedDatabase, ARegisterRemovedDuringAnotherProgramsWriteStopsItAndLeavesNothingBehind) {
    auto device = std::make_shared<sim::OrbellaDevice>("ORB0000000005");
    sim::PtyDevice::Device peer = sim::PtyDevice::Serve(device);
    int requests = 0;
    ProcessResult removed;
    peer.answer = [&, answer = peer.answer](const sim::Bytes& r, sim::Fault f) {
        // After the identification and five articles written and read back.
        if (++requests == 12) removed = cli(office, server, {"remove-register", "1"});
        return answer(r, f);
    };
    sim::PtyDevice line(peer, 0);
    for (int code = 1; code <= 20; ++code)
        ASSERT_EQ(cli(counter, server, {"set-article", std::to_string(code), "Artikal " + std::to_string(code), "", "1", "1", "2"}).exitCode, 0);
    ASSERT_EQ(cli(counter, server, {"--port", line.Path(), "add-register", "Kasa"}).exitCode, 0);
    ASSERT_EQ(cli(counter, server, {"--port", "COM9", "add-register", "Druga"}).exitCode, 0);
    const auto write = cli(counter, server, {"--register", "1", "write-all"});
    EXPECT_EQ(removed.exitCode, 0) << removed.out << removed.err;
    EXPECT_EQ(write.exitCode, 2) << write.out << write.err;
    EXPECT_NE(write.err.find("Kasa 1 je uklonjena"), std::string::npos) << write.err;
    EXPECT_LT(requests, 20) << "it stopped";
    auto r = cli(office, server, {"--port", line.Path(), "add-register", "Nova"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\n3\n"), std::string::npos) << "a number no register had\n" << r.out;
    r = cli(office, server, {"--register", "3", "--dry-run", "write-changed"});
    EXPECT_NE(r.out.find("Kasa 3: upisalo bi se 20, obrisalo 0"), std::string::npos) << "nothing inherited\n" << r.out;
}

// Two PCs writing the same register at once (a register on the network answers both): each
// ends in the shop's words, never with the database's raw error, and says whether it did all.
TEST_F(SharedDatabase, TwoProgramsWritingOneRegisterAtOnceEndInTheShopsWords) {
    auto device = std::make_shared<sim::OrbellaDevice>("ORB0000000009");
    sim::PtyDevice line(sim::PtyDevice::Serve(device), 0, sim::PtyDevice::Tcp{});
    for (int code = 1; code <= 40; ++code)
        ASSERT_EQ(cli(counter, server, {"set-article", std::to_string(code), "Artikal " + std::to_string(code), "", "1", "1", "2"}).exitCode, 0);
    ASSERT_EQ(cli(counter, server, {"--port", line.Path(), "add-register", "Mrezna"}).exitCode, 0);
    ASSERT_EQ(cli(counter, server, {"--register", "1", "identify"}).exitCode, 0);
    ProcessResult results[2];
    std::thread other([&] { results[1] = cli(office, server, {"--register", "1", "write-all"}); });
    results[0] = cli(counter, server, {"--register", "1", "write-all"});
    other.join();
    for (const ProcessResult& r : results) {
        // (The register serves one connection at a time: under load one program may find it
        // busy at its connect, which it says, and exits 1 having sent nothing.)
        const bool busyAtConnect = r.exitCode == 1 && r.out.find("Kasa nije odgovorila") != std::string::npos;
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 2 || busyAtConnect) << r.out << r.err;
        for (const char* raw : {"violation of PRIMARY", "deadlock", "update conflicts", "lock conflict", "changed by another user"})
            EXPECT_EQ(r.err.find(raw), std::string::npos) << r.err;
    }
}

TEST_F(SharedDatabase, AWrongPasswordAndAServerThatStoppedAreReportedAndNothingCommittedIsLost) {
    ASSERT_EQ(cli(counter, server, {"set-operator", "3", "Ana", "1234"}).exitCode, 0);
    auto r = runProcess({TARVELA_CLI, "--dir", counter.path(), "--database", server.database("shop.fdb"), "--db-user",
                         PrivateServer::User, "--db-password", "wrong", "dump", "stope"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Greska otvaranja baze podataka!"), std::string::npos) << r.err;

    server.kill();
    r = cli(counter, server, {"set-group", "2", "Pice", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Unable to complete network request"), std::string::npos) << r.err;
    ASSERT_TRUE(server.start()) << server.why();
    EXPECT_EQ(cli(office, server, {"dump", "f_operateri"}).out,
              "F_ID_KASE;F_SIFRA_OPERATERA;F_NAZIV_OPERATERA;F_LOZINKA_OPERATERA;STAT\n1;3;Ana;1234;NOV\n");
}

// The register goes on answering a long read, but the server stops after 59 articles were
// stored: the read stops at once and says why, and every article stored before is there when
// the server is back.
TEST_F(SharedDatabase, AServerThatStopsInTheMiddleOfAReadStopsItAndKeepsWhatWasStored) {
    auto device = std::make_shared<sim::OrbellaDevice>("ORB0000000001");
    for (int code = 1; code <= 200; ++code) {
        auto& a = device->memory().articles[code - 1];
        const std::string name = "Artikal " + std::to_string(code);
        std::memset(a.name, ' ', 36);
        std::memcpy(a.name, name.data(), name.size());
        a.name[36] = 0;
        a.price = code * 10;
        a.tax = 1;
    }
    sim::PtyDevice::Device peer = sim::PtyDevice::Serve(device);
    int requests = 0;
    constexpr int StopAt = 61;  // identification, articles 1..59, then the read of 60
    peer.answer = [&, answer = peer.answer](const sim::Bytes& r, sim::Fault f) {
        if (++requests == StopAt) server.kill();
        return answer(r, f);
    };
    sim::PtyDevice line(peer, 0);
    ASSERT_EQ(cli(counter, server, {"dump", "stope"}).exitCode, 0);  // the database is made

    const auto read = cli(counter, server, {"--port", line.Path(), "read-range", "1", "200"});
    EXPECT_EQ(read.exitCode, 1) << "not even what it stored could be listed\n" << read.out << read.err;
    EXPECT_NE(read.out.find("Lokalna baza ne prima podatke ("), std::string::npos) << read.out;
    EXPECT_NE(read.out.find("): komanda prekinuta\n"), std::string::npos) << read.out;
    EXPECT_NE(read.err.find("Greska osvjezavanja tabela iz baze!"), std::string::npos) << read.err;
    EXPECT_LE(line.RequestsSeen(), StopAt + 1) << "stopped at once (then the end of the link)";

    ASSERT_TRUE(server.start()) << server.why();
    auto r = cli(office, server, {"dump", "f_roba"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected = "F_ID_KASE;F_SIFRA_ROBE;F_BAR_CODE;F_NAZIV_ROBE;F_SIFRA_GRUPA;F_SIFRA_POR_STOPE;F_CIJENA_ROBE;F_KOLICINA;STAT\n";
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), expected.substr(0, expected.find('\n') + 1));
    // Articles 1..59 were read; the last one's commit may have been waiting while the next
    // request travelled when the server went. The closing line counts what the database kept.
    const size_t closing = read.out.find("Ocitano ");
    ASSERT_NE(closing, std::string::npos) << read.out;
    const int stored = std::atoi(read.out.c_str() + closing + 8);
    EXPECT_GE(stored, 58) << read.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + stored) << r.out;
    EXPECT_NE(r.out.find(";58;"), std::string::npos);
    EXPECT_NE(r.out.find("Artikal 58"), std::string::npos);
}

// ---- two windows on one database ------------------------------------------------------------

// One PC's program: its own data folder whose tarvela.ini names the server's database.
struct Program {
    Program(const PrivateServer& server) {
        Settings s;
        s.Database = server.database("shop.fdb");
        s.DbUser = PrivateServer::User;
        s.DbPassword = PrivateServer::Password;
        writeFile(dir.file("tarvela.ini"), formatIni(s));
        w = std::make_unique<TStandaloneWindow>(dm, link, dialogs, dir.path() + "/");
        w->show();
    }
    ~Program() { w->close(); }

    AppCore& core() { return w->Core(); }
    // A new article stored as the article dialog would store it.
    void addArticle(const char* name, double price) {
        core().Articles().BeginNewArticle();
        dm.froba.setField("F_NAZIV_ROBE", name);
        dm.froba.setField("F_CIJENA_ROBE", price);
        core().Articles().PostArticle("NOV");
    }
    void showTab(QWidget* page) { w->PageControl1->setCurrentWidget(page); }
    void refreshKey() { QTest::keyClick(w->windowHandle(), Qt::Key_R, Qt::ControlModifier); }
    // The article with `code` edited as the article dialog would: `field` set, then stored.
    void editArticle(int code, const char* field, const db::Value& v) {
        ASSERT_TRUE(dm.froba.locate("F_SIFRA_ROBE", code));
        ASSERT_TRUE(core().Articles().BeginArticleEdit());
        dm.froba.setField(field, v);
        core().Articles().PostArticle("PRO");
    }
    std::string article(int code, const char* field) {
        return dm.froba.locate("F_SIFRA_ROBE", code) ? dm.froba.fieldByName(field).asString() : "(none)";
    }
    std::string column(db::Table& t, const char* field) {  // the field of every row, in order
        std::string s;
        for (int i = 0; i < t.recordCount(); ++i) s += t.valueAt(i, t.columnIndex(field)).asString() + ";";
        return s;
    }

    TempDir dir;
    ScriptedDialogs dialogs;
    TF_Podesavanje link;
    Tdm_db dm;
    std::unique_ptr<TF_Knjizenje> w;
};

// Answers a row dialog once, with `action`, when it comes up during `command`.
void answerRowDialog(TRowDialog* d, const std::function<void(TRowDialog&)>& action, const std::function<void()>& command) {
    QTimer t;
    bool answered = false;
    QObject::connect(&t, &QTimer::timeout, [&] {
        if (d->isVisible() && !answered) {
            answered = true;
            action(*d);
        }
    });
    t.start(5);
    command();
    EXPECT_TRUE(answered);
}

class SharedWindows : public SharedDatabase {
protected:
    void SetUp() override {
        SharedDatabase::SetUp();
        if (IsSkipped()) return;
        counterPc = std::make_unique<Program>(server);
        officePc = std::make_unique<Program>(server);
        ASSERT_TRUE(counterPc->dm.Connected() && officePc->dm.Connected()) << counterPc->dialogs.errors.size();
    }
    void TearDown() override {
        officePc.reset();
        counterPc.reset();
    }
    std::unique_ptr<Program> counterPc, officePc;
};

// What one window stores shows in the other when its tables are refreshed: the refresh key,
// a tab shown, a device command (here one refused for want of a register).
TEST_F(SharedWindows, EachSeesTheOthersChangesWhenItsTablesAreRefreshed) {
    Program &a = *counterPc, &b = *officePc;
    a.addArticle("Sok", 2.5);
    EXPECT_EQ(b.dm.froba.recordCount(), 0) << "not before a refresh";
    b.refreshKey();
    EXPECT_EQ(b.article(1, "F_NAZIV_ROBE"), "Sok");
    EXPECT_EQ(b.w->Roba->DBGrid4->model()->rowCount(), 1) << "the grid shows it";

    a.core().Rows().SetOperator("3", "Ana", "1234");
    b.showTab(b.w->Operators);
    EXPECT_EQ(b.column(b.dm.f_operateri, "F_NAZIV_OPERATERA"), "Ana;");
    a.core().Rows().SetOperator("3", "Ana M", "1234");
    b.showTab(b.w->Roba);
    b.showTab(b.w->Operators);
    EXPECT_EQ(b.column(b.dm.f_operateri, "F_NAZIV_OPERATERA"), "Ana M;");

    b.showTab(b.w->Roba);
    a.editArticle(1, "F_CIJENA_ROBE", 3.0);
    b.w->Roba->Upisisve1Click();  // no register: refused, but the table is current afterwards
    EXPECT_EQ(b.article(1, "F_CIJENA_ROBE"), "3");
    EXPECT_TRUE(a.dialogs.errors.empty() && b.dialogs.errors.empty()) << a.dialogs.errors.size() << b.dialogs.errors.size();
}

// Both windows hold article 1 as it was; the counter changes its price, then the office, not
// having refreshed, renames it: the rename is refused with an error dialog instead of putting
// the old price back, and the office then shows the counter's price. A code the other took
// meanwhile, and a row the other deleted, are refused the same way.
TEST_F(SharedWindows, AChangeToARowTheOtherChangedMeanwhileIsReportedNotLost) {
    Program &a = *counterPc, &b = *officePc;
    a.addArticle("Sok", 2.5);
    b.refreshKey();

    a.editArticle(1, "F_CIJENA_ROBE", 3.0);
    b.editArticle(1, "F_NAZIV_ROBE", "Sok od jabuke");
    ASSERT_EQ(b.dialogs.errors.size(), 1u);
    EXPECT_TRUE(b.dialogs.errors[0].starts_with("Greska upisa podatka u bazu!\rRecord not found or changed by another user\r"))
        << b.dialogs.errors[0];
    EXPECT_NE(b.dialogs.errors[0].find("Drugi program je u medjuvremenu promijenio"), std::string::npos);
    EXPECT_EQ(b.dm.froba.state(), db::DatasetState::Browse) << "the stale edit is dropped";
    EXPECT_EQ(b.article(1, "F_CIJENA_ROBE"), "3") << "and the row shows as it now is";
    EXPECT_EQ(b.article(1, "F_NAZIV_ROBE"), "Sok");
    a.refreshKey();
    EXPECT_EQ(a.article(1, "F_CIJENA_ROBE"), "3") << "the counter's change stays";

    // A key conflict: the office renumbers article 1 to 2, which the counter has just added.
    a.addArticle("Voda", 1.0);
    b.editArticle(1, "F_SIFRA_ROBE", 2);
    ASSERT_EQ(b.dialogs.errors.size(), 2u);
    EXPECT_TRUE(b.dialogs.errors[1].starts_with("Greska upisa podatka u bazu!\r")) << b.dialogs.errors[1];
    EXPECT_NE(b.dialogs.errors[1].find("PK_F_ROBA"), std::string::npos) << b.dialogs.errors[1];
    b.refreshKey();
    EXPECT_EQ(b.column(b.dm.froba, "F_NAZIV_ROBE"), "Sok;Voda;") << "both articles kept as they were";

    // An operator the counter deleted meanwhile, edited in the office: refused too.
    a.core().Rows().SetOperator("3", "Ana", "1234");
    b.showTab(b.w->Operators);
    a.showTab(a.w->Operators);
    a.core().Rows().EmptyRows(RowTable::Operators);
    answerRowDialog(b.w->Operators->AzuOperater, [](TRowDialog& d) {
        d.DBEdit1->setText("Ana Maric");
        d.OKButton->click();
    }, [&] { b.w->Operators->BitBtn23Click(); });
    ASSERT_EQ(b.dialogs.errors.size(), 3u);
    EXPECT_TRUE(b.dialogs.errors[2].starts_with("Greska u pokusaju azuriranja!\rRecord not found or changed by another user"))
        << b.dialogs.errors[2];
    EXPECT_EQ(b.dm.f_operateri.recordCount(), 0) << "the office now shows the table as it is";
}

// Both windows add a group at the same time: the office's dialog is open while the counter
// stores group 1. The office's group is numbered when it is stored, so both are kept.
TEST_F(SharedWindows, TwoGroupsAddedAtOnceAreBothKept) {
    Program &a = *counterPc, &b = *officePc;
    b.showTab(b.w->Groups);
    answerRowDialog(b.w->Groups->AzuGrupa, [&](TRowDialog& d) {
        a.core().Rows().SetGroup("1", "VOCE", "1");
        d.DBEdit1->setText("MLIJEKO");
        d.DBEdit2->setText("2");
        d.OKButton->click();
    }, [&] { b.w->Groups->BitBtn19Click(); });
    EXPECT_TRUE(b.dialogs.errors.empty()) << b.dialogs.errors.front();
    b.refreshKey();
    EXPECT_EQ(b.column(b.dm.f_grupe_roba, "F_SIFRA_GRUPA"), "1;2;");
    EXPECT_EQ(b.column(b.dm.f_grupe_roba, "F_NAZIV_GRUPA"), "VOCE;MLIJEKO;");
}

}  // namespace

namespace {

// A server user need not keep the password in tarvela.ini: the window takes it from
// TARVELA_DB_PASSWORD, as the command line does, and never writes it into the file.
TEST_F(SharedDatabase, TheWindowTakesThePasswordFromTheEnvironment) {
    TempDir dir;
    Settings s;
    s.Database = server.database("env.fdb");
    s.DbUser = PrivateServer::User;
    writeFile(dir.file("tarvela.ini"), formatIni(s));
    ::setenv("TARVELA_DB_PASSWORD", PrivateServer::Password, 1);
    {
        ScriptedDialogs dialogs;
        TF_Podesavanje link;
        Tdm_db dm;
        TStandaloneWindow w(dm, link, dialogs, dir.path() + "/");
        w.show();
        EXPECT_TRUE(dm.Connected()) << (dialogs.errors.empty() ? "" : dialogs.errors[0]);
        w.close();
    }
    ::unsetenv("TARVELA_DB_PASSWORD");
    EXPECT_EQ(readFile(dir.file("tarvela.ini")).find(PrivateServer::Password), std::string::npos);
}

}  // namespace

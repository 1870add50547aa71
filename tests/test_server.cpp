// The shop's database on a Firebird server: programs on several PCs (here: processes) open one
// database through a server of the tests' own on the loopback address.
#include <gtest/gtest.h>

#include "PrivateServer.h"
#include "TestSupport.h"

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

}  // namespace

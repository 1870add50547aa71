// The device commands through the core alone, for every model of the registry: its simulated
// register on a pty, the embedded database in a temporary folder, no widgets.
#include <gtest/gtest.h>

#include <algorithm>

#include "CoreRig.h"
#include "Registers.h"
#include "Schema.h"

namespace {

class CoreDevices : public ::testing::TestWithParam<int> {
protected:
    CoreRig rig{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(EveryModel, CoreDevices, ::testing::ValuesIn(AllModels()), ModelName);

TEST_P(CoreDevices, ARefusedWriteIsLoggedAndKeepsItsMark) {
    rig.addArticle(4, "Promijenjen", "PRO");
    rig.connect();
    rig.server->InjectFault(sim::Fault::RefuseWrite);
    rig.core->Devices().WriteArticle(4);
    auto lines = rig.log();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Greska upisa artikla broj=4");
    EXPECT_EQ(lines[lines.size() - 2], "Neuspjesno: 0 od 1 razmjena bez odgovora kase, 1 zahtjeva odbijeno");
    EXPECT_EQ(lines.back(), "Upisano 0, obrisano 0, odbijeno 1, bez odgovora 0");
    EXPECT_EQ(rig.stats(), "4:PRO ");
}

// The line goes dead in the middle of a long command: nothing is deleted or replaced locally
// on the strength of an earlier answer, the command stops after a few silent exchanges, and
// the log says so.
TEST_P(CoreDevices, ADeviceThatStopsAnsweringCostsNoLocalRowAndStopsTheCommand) {
    for (int code = 1; code <= 6; ++code) rig.addArticle(code, "Artikal", code <= 4 ? "OBR" : "PRO");
    rig.connect();
    // An accepted write first, so that a stale verdict would be there to be misread.
    rig.core->Devices().WriteArticle(5);
    ASSERT_EQ(rig.stats(), "1:OBR 2:OBR 3:OBR 4:OBR 5:OCI 6:PRO ");
    rig.server->SetStandingFault(sim::Fault::Silence);
    rig.link.ReadTimeout = 5;  // silence is silence: no need to wait long for it
    int before = rig.server->RequestsSeen();
    rig.core->Devices().WriteChangedArticles();
    EXPECT_EQ(rig.server->RequestsSeen() - before, AppCore::MaxFailuresInARow);
    EXPECT_EQ(rig.stats(), "1:OBR 2:OBR 3:OBR 4:OBR 5:OCI 6:PRO ");
    auto lines = rig.log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Artikl nije obrisan !"), 3);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("Obrisan", 0) == 0; }), 0);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Kasa ne odgovara (3 razmjene zaredom bez odgovora): komanda prekinuta");
    EXPECT_EQ(lines[lines.size() - 2], "Neuspjesno: 3 od 3 razmjena bez odgovora kase, 0 zahtjeva odbijeno");
    EXPECT_EQ(lines.back(), "Upisano 0, obrisano 0, odbijeno 0, bez odgovora 3");

    // The read of a range stops the same way and says that it did.
    before = rig.server->RequestsSeen();
    rig.core->Devices().ReadArticleRange(1, 2000);
    EXPECT_EQ(rig.server->RequestsSeen() - before, AppCore::MaxFailuresInARow);
    lines = rig.log();
    EXPECT_EQ(lines[lines.size() - 2], "Neuspjesno: 3 od 3 razmjena bez odgovora kase, 0 zahtjeva odbijeno");
    EXPECT_EQ(lines.back(), "Ocitano 0, obrisano lokalno 0") << "never 'Citanje zavrseno'";
    EXPECT_EQ(rig.stats(), "1:OBR 2:OBR 3:OBR 4:OBR 5:OCI 6:PRO ");
}

// A Markon write refused before sending (a rate outside 0..3) is a failed write: the local row
// is neither replaced by the register's old copy nor taken for written.
TEST_P(CoreDevices, AWriteRefusedBeforeSendingKeepsTheLocalRow) {
    if (rig.isOrbella()) GTEST_SKIP() << "the Orbella sends any rate byte";
    rig.addArticle(1, "Prvi", "PRO");
    rig.addArticle(2, "Drugi", "PRO");
    rig.connect();
    rig.core->Devices().WriteArticle(1);  // accepted: the verdict a stale flag would repeat
    rig.dm->froba.locate("F_SIFRA_ROBE", 2);
    rig.dm->froba.edit();
    rig.dm->froba.setField("F_SIFRA_POR_STOPE", 7);
    rig.dm->froba.post();
    int before = rig.server->RequestsSeen();
    rig.core->Devices().WriteArticle(2);
    EXPECT_EQ(rig.server->RequestsSeen() - before, 0);
    auto lines = rig.log();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Greska upisa artikla broj=2");
    EXPECT_EQ(lines[lines.size() - 2], "Neuspjesno: 0 od 0 razmjena bez odgovora kase, 1 zahtjeva odbijeno");
    EXPECT_EQ(lines.back(), "Upisano 0, obrisano 0, odbijeno 1, bez odgovora 0");
    EXPECT_EQ(rig.stats(), "1:OCI 2:PRO ");
    ASSERT_TRUE(rig.dm->froba.locate("F_SIFRA_ROBE", 2));
    EXPECT_EQ(rig.dm->froba.fieldByName("F_SIFRA_POR_STOPE").asInt(), 7);
}


TEST_P(CoreDevices, WritingChangedArticlesDeletesOneAndWritesTwo) {
    rig.addArticle(3, "Brisi", "OBR");
    rig.addArticle(4, "Promijenjen", "PRO");
    rig.addArticle(5, "Nov", "NOV");
    rig.addArticle(6, "Procitan", "OCI");
    rig.addArticle(7, "Bez oznake", {});
    // The register holds what the marks say it has, as in a database of the one-register version.
    db::holdListAs(rig.dm->SQL, 1, true);
    rig.connect();
    int before = rig.server->RequestsSeen();
    rig.core->Devices().WriteChangedArticles();
    EXPECT_EQ(rig.server->RequestsSeen() - before, 5) << "one deletion, two writes and their read-backs";
    EXPECT_EQ(rig.stats(), "4:OCI 5:OCI 6:OCI 7: ");
    EXPECT_TRUE(rig.deviceHas(4));
    EXPECT_TRUE(rig.deviceHas(5));
    EXPECT_FALSE(rig.deviceHas(6));
    auto lines = rig.log();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Obrisan artikl broj=3"), lines.end());
    EXPECT_FALSE(rig.progress.running);

    before = rig.server->RequestsSeen();
    rig.core->Devices().WriteAllArticles();
    EXPECT_EQ(rig.server->RequestsSeen() - before, 6) << "every OCI row is written again, and read back";
    EXPECT_TRUE(rig.deviceHas(6));
    EXPECT_EQ(rig.stats(), "4:OCI 5:OCI 6:OCI 7: ");
}

// Clearing the register empties every article slot, only after a question that names it, and
// with the local list backed up first; the list itself stays.
TEST_P(CoreDevices, ClearingTheRegisterAsksFirstAndDeletesEverySlot) {
    rig.connect();
    rig.addArticle(2, "Art2", "NOV");
    rig.core->Devices().WriteArticle(2);
    ASSERT_TRUE(rig.deviceHas(2));
    rig.core->Devices().ReadArticle(2);
    EXPECT_EQ(rig.log().end()[-2], "Ocitan artikal 2") << "a read of one article says what it did";
    EXPECT_EQ(rig.lastLog(), "Ocitano 1, obrisano lokalno 0");
    int before = rig.server->RequestsSeen();
    rig.core->Devices().ClearRegister();
    EXPECT_NE(rig.dialogs.questions.back().find("IBO "), std::string::npos) << rig.dialogs.questions.back();
    EXPECT_EQ(rig.server->RequestsSeen(), before) << "nobody said yes: nothing sent";
    rig.dialogs.confirmations = {true};
    rig.core->Devices().ClearRegister();
    EXPECT_EQ(rig.server->RequestsSeen() - before, rig.row().limits.articles);
    EXPECT_FALSE(rig.deviceHas(2));
    EXPECT_EQ(rig.dm->froba.recordCount(), 1) << "the list keeps its articles";
    bool backedUp = false;
    for (const auto& l : rig.log()) backedUp = backedUp || l.rfind("Rezervna kopija baze: ", 0) == 0;
    EXPECT_TRUE(backedUp);
}

}  // namespace

namespace {

// A register that files articles by rate answers its departments to a group read: they are kept
// as what that register holds, and the shop's groups (which the other registers get) stay as
// they were, marks and rates too.
TEST_P(CoreDevices, AReadOfARegistersDepartmentsLeavesTheShopsGroupsAlone) {
    if (!rig.row().can.filesByRate) GTEST_SKIP() << "its groups are the shop's";
    for (int n = 1; n <= 3; ++n) rig.markon->memory().departments[n] = {"Odjeljenje " + std::to_string(n), 0xC0};
    rig.core->Rows().SetGroup("1", "Pice", "1");
    rig.core->Rows().SetGroup("2", "Hrana", "2");
    const auto groups = [&] {
        std::string s;
        for (const db::Row& r : rig.dm->SQL.select("SELECT F_SIFRA_GRUPA, F_NAZIV_GRUPA, PORSTOPA, STAT FROM F_GRUPE_ROBA "
                                                   "ORDER BY F_SIFRA_GRUPA")
                                    .rows)
            s += r.at(0).asString() + ";" + r.at(1).asString() + ";" + r.at(2).asString() + ";" + r.at(3).asString() + " ";
        return s;
    };
    const std::string before = groups();
    rig.connect();
    rig.core->Register().ReadGroups();
    EXPECT_EQ(groups(), before);
    const auto held = heldRecords(*rig.dm, rig.core->registerNumber, GroupKind);
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held.at(2).substr(0, 12), "Odjeljenje 2");
    EXPECT_NE(std::find_if(rig.log().begin(), rig.log().end(),
                           [](const std::string& l) { return l.find("grupe prodavnice nisu promijenjene") != std::string::npos; }),
              rig.log().end());
}

}  // namespace

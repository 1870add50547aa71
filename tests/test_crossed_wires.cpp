// One list for the shop, one copy per register: what a register derives or cuts never flows
// back into the list, and an answer about another record than the one asked for changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "CoreRig.h"
#include "Registers.h"
#include "SendChecks.h"

namespace {

class OneList : public ::testing::TestWithParam<int> {};

// Every column of every article, in code order (the marks aside).
std::string listWithoutMarks(Tdm_db& dm) {
    std::string s;
    for (const db::Row& r : dm.SQL.select("SELECT F_SIFRA_ROBE, F_NAZIV_ROBE, F_BAR_CODE, F_SIFRA_GRUPA, "
                                          "F_SIFRA_POR_STOPE, F_CIJENA_ROBE FROM F_ROBA ORDER BY F_SIFRA_ROBE")
                                .rows) {
        for (const db::Value& v : r) s += v.asString() + ";";
        s += "\n";
    }
    return s;
}

// Articles of several groups, with names longer than the Markon keeps and a bar code the
// register keeps without its zeros.
void shopList(CoreRig& rig) {
    for (int code = 1; code <= 8; ++code) {
        // (SetArticle says what it refuses in an error dialog; the rig's dialogs record them.)
        const std::string name = "Artikal broj " + std::to_string(code) + " sa dugim nazivom xx";
        rig.core->Articles().SetArticle({std::to_string(code), name.substr(0, 30),
                                         code == 5 ? "0003870000005" : "", std::to_string(2 + code % 3),
                                         std::to_string(code % 2), std::to_string(1.5 * code), ""});
    }
}

TEST_P(OneList, AWriteAndItsReadBackLeaveTheListsFieldsAndThenOnlyWhatChangedIsSent) {
    CoreRig rig(GetParam());
    shopList(rig);
    const std::string before = listWithoutMarks(*rig.dm);
    rig.connect();
    const Outcome o = rig.core->Devices().WriteAllArticles();
    EXPECT_TRUE(o.complete()) << rig.host.all();
    EXPECT_EQ(o.count(RecordOutcome::What::Written), 8);
    EXPECT_EQ(listWithoutMarks(*rig.dm), before) << "groups, names and bar codes as the shop typed them";
    EXPECT_EQ(rig.stats(), "1:OCI 2:OCI 3:OCI 4:OCI 5:OCI 6:OCI 7:OCI 8:OCI ");
    // Nothing differs for this register now: a dry run plans nothing.
    WritePlan plan = rig.core->Devices().PlanWrites(rig.core->registerNumber, false);
    EXPECT_TRUE(plan.writes.empty() && plan.deletes.empty()) << plan.writes.size();

    for (int code : {2, 4, 7}) rig.dm->SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = 77, STAT = 'PRO' WHERE F_SIFRA_ROBE = ?", {code});
    rig.dm->SQL.commit();
    rig.dm->froba.refresh();
    plan = rig.core->Devices().PlanWrites(rig.core->registerNumber, false);
    ASSERT_EQ(plan.writes.size(), 3u);
    EXPECT_EQ(plan.writes[0].code, 2);
    EXPECT_EQ(plan.writes[2].code, 7);
    const Outcome changed = rig.core->Devices().WriteChangedArticles();
    EXPECT_TRUE(changed.complete()) << rig.host.all();
    EXPECT_EQ(changed.count(RecordOutcome::What::Written), 3);
    EXPECT_EQ(rig.lastLog(), "Upisano 3, obrisano 0, odbijeno 0, bez odgovora 0");
}

// An explicit read still takes what the register holds, but not what it only derived or cut of
// a row the list has.
TEST_P(OneList, AReadTakesTheRegistersValuesButNotWhatItDerivedOrCut) {
    CoreRig rig(GetParam());
    shopList(rig);
    rig.connect();
    ASSERT_TRUE(rig.core->Devices().WriteAllArticles().complete());
    const std::string before = listWithoutMarks(*rig.dm);
    ASSERT_TRUE(rig.core->Devices().ReadArticleRange(1, 8).complete()) << rig.host.all();
    EXPECT_EQ(listWithoutMarks(*rig.dm), before);
    // A price changed in the register itself comes into the list.
    rig.dm->SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = 5 WHERE F_SIFRA_ROBE = 3");
    rig.dm->SQL.commit();
    rig.dm->froba.refresh();
    ASSERT_TRUE(rig.core->Devices().ReadArticle(3).complete()) << rig.host.all() << (rig.dialogs.errors.empty() ? "" : rig.dialogs.errors.back());
    EXPECT_EQ(rig.dm->SQL.select("SELECT F_CIJENA_ROBE FROM F_ROBA WHERE F_SIFRA_ROBE = 3").rows.at(0).at(0).asFloat(), 4.5);
}

// A register that keeps something else than it was sent: not confirmed, the row keeps its mark
// and the list its values, and the command says it did not do all it was asked.
TEST_P(OneList, AReadBackThatHoldsSomethingElseIsNotConfirmed) {
    CoreRig rig(GetParam());
    shopList(rig);
    rig.connect();
    // The register takes the write, then answers the read-back with its next slot's record:
    // that is no answer at all, so the first article is not confirmed either way.
    rig.server->InjectFault(sim::Fault::None);
    rig.server->SetStandingFault(sim::Fault::OtherRecord);
    const std::string before = listWithoutMarks(*rig.dm);
    const Outcome o = rig.core->Devices().WriteArticle(1);
    EXPECT_FALSE(o.complete());
    EXPECT_GT(o.failed, 0);
    EXPECT_EQ(listWithoutMarks(*rig.dm), before);
    EXPECT_EQ(rig.stats().substr(0, 6), "1:NOV ");
}

// A hostile or confused peer answering for another slot: every read, write and compare of
// either model takes it as a failed exchange and the list stays as it was.
TEST_P(OneList, AnAnswerAboutAnotherRecordChangesNothing) {
    CoreRig rig(GetParam());
    shopList(rig);
    rig.connect();
    ASSERT_TRUE(rig.core->Devices().WriteAllArticles().complete());
    rig.dm->SQL.execute("DELETE FROM F_ROBA WHERE F_SIFRA_ROBE = 6");  // slot 6 is the next one after 5
    rig.dm->SQL.commit();
    rig.dm->froba.refresh();
    const std::string before = listWithoutMarks(*rig.dm);
    rig.server->SetStandingFault(sim::Fault::OtherRecord);

    const Outcome read = rig.core->Devices().ReadArticle(5);
    EXPECT_GT(read.failed, 0);
    EXPECT_FALSE(read.complete());
    const Outcome range = rig.core->Devices().ReadArticleRange(1, 3);
    EXPECT_FALSE(range.complete());
    EXPECT_EQ(listWithoutMarks(*rig.dm), before);
    EXPECT_FALSE(rig.core->Compare().Articles(1, 8)) << "a compare that could not read names no differences";
    EXPECT_FALSE(rig.core->Compare().Groups());
    rig.dm->SQL.execute("UPDATE F_ROBA SET STAT = 'PRO' WHERE F_SIFRA_ROBE = 2");
    rig.dm->SQL.commit();
    rig.dm->froba.refresh();
    EXPECT_FALSE(rig.core->Devices().WriteArticle(2).complete());
    EXPECT_EQ(listWithoutMarks(*rig.dm), before);
}

INSTANTIATE_TEST_SUITE_P(EveryModel, OneList, ::testing::ValuesIn(AllModels()), ModelName);

}  // namespace

namespace {

class RightRegister : public ::testing::TestWithParam<int> {};

int sessionStart(CoreRig& rig) {
    return rig.orbella ? rig.orbella->SessionStartSequence() : rig.markon->SessionStartSequence();
}

// A register known by its IBO: another one answering on its port gets nothing unless the user
// takes it as the replacement, and every connection opens a session as after the start.
TEST_P(RightRegister, AnotherRegisterOnThePortGetsNothingUnlessTakenAsTheReplacement) {
    CoreRig rig(GetParam());
    shopList(rig);
    rig.connect();
    const int firstStart = sessionStart(rig);
    ASSERT_TRUE(rig.core->Devices().WriteAllArticles().complete());
    rig.core->Devices().ConnectOrDisconnect();
    rig.connect();
    EXPECT_EQ(sessionStart(rig), firstStart) << "a new connection starts its sequence afresh";
    rig.core->Devices().ConnectOrDisconnect();

    // Another register of the same model on the same port.
    const std::string otherIbo = rig.isOrbella() ? "ORB0000000777" : "MK0000000777";
    auto orbella = std::make_shared<sim::OrbellaDevice>(otherIbo);
    auto markon = std::make_shared<sim::MarkonDevice>(otherIbo);
    sim::PtyDevice other(rig.isOrbella() ? sim::PtyDevice::Serve(orbella) : sim::PtyDevice::Serve(markon), 0);
    rig.core->settings.Port = other.Path();
    rig.dialogs.confirmations = {false};
    EXPECT_EQ(rig.core->Devices().ConnectOrDisconnect(), DeviceCommands::LinkChange::OtherRegister);
    EXPECT_FALSE(rig.core->Connected);
    EXPECT_NE(rig.host.all().find("Na portu kase 1 (IBO " + std::string(rig.row().simulatedIbo) +
                                  ") javlja se kasa IBO " + otherIbo),
              std::string::npos)
        << rig.host.all();
    EXPECT_EQ(rig.core->RegisterList().KnownIbo(1), rig.row().simulatedIbo);
    const bool wrote = rig.isOrbella() ? orbella->memory().articles[0].name[0] != 0xFF : !markon->memory().articles.empty();
    EXPECT_FALSE(wrote);

    // Taken as the replacement: what register 1 holds is unknown, so the next write of the
    // changes first reads the register and then sends what it lacks.
    rig.dialogs.confirmations = {true};
    rig.connect();
    EXPECT_EQ(rig.core->RegisterList().KnownIbo(1), otherIbo);
    EXPECT_TRUE(rig.core->RegisterList().HoldingsUnknown(1));
    const Outcome o = rig.core->Devices().WriteChangedArticles();
    EXPECT_TRUE(o.complete()) << rig.host.all();
    EXPECT_EQ(o.count(RecordOutcome::What::Written), 8);
    EXPECT_FALSE(rig.core->RegisterList().HoldingsUnknown(1));
    EXPECT_TRUE(rig.core->Devices().PlanWrites(1, false).writes.empty());
}

INSTANTIATE_TEST_SUITE_P(EveryModel, RightRegister, ::testing::ValuesIn(AllModels()), ModelName);

// Registers are numbered once: a removed one's number and what it held pass to nobody, and a
// new folder's first register added is its only one.
TEST(RegisterNumbers, NeverGivenTwiceAndTheFirstAddedIsTheOnlyOne) {
    CoreRig rig(0);
    Registers& list = rig.core->RegisterList();
    const RegisterInfo settings = registerFromSettings(rig.core->settings);
    RegisterInfo a = settings;
    a.name = "Prva";
    EXPECT_EQ(list.Add(a, settings), 1);
    ASSERT_EQ(list.List().size(), 1u) << "no register of the settings file that never reached one";
    a.name = "Druga";
    EXPECT_EQ(list.Add(a, settings), 2);

    // Register 2 answered and held articles, operators and groups; then it is removed.
    list.Use(*list.Find("2"));
    shopList(rig);
    rig.connect();
    ASSERT_TRUE(rig.core->Devices().WriteAllArticles().complete());
    rig.core->Devices().ConnectOrDisconnect();
    holdRecord(*rig.dm, 2, OperatorKind, 1, "Ana;1");
    rig.dm->SQL.commit();
    ASSERT_TRUE(list.Remove(2));
    EXPECT_TRUE(list.Held(2).empty());
    EXPECT_TRUE(heldRecords(*rig.dm, 2, OperatorKind).empty());
    a.name = "Treca";
    const int third = list.Add(a, settings);
    EXPECT_EQ(third, 3) << "a number no register had";
    EXPECT_TRUE(list.Held(third).empty());
    EXPECT_EQ(list.KnownIbo(third), "");
    JournalFilter f;
    f.registerNumber = 2;
    EXPECT_FALSE(list.Journal(f).empty()) << "the journal keeps the removed register's entries";
}

}  // namespace

namespace {

// After a restore nobody knows what the registers hold: the next write of the changes reads the
// register first and sends what differs, so it ends with the restored list.
TEST(Restore, TheNextWriteOfTheChangesBringsTheRegisterToTheRestoredList) {
    CoreRig rig(0);
    shopList(rig);
    rig.connect();
    ASSERT_TRUE(rig.core->Devices().WriteAllArticles().complete());
    rig.core->Devices().ConnectOrDisconnect();
    const std::string backup = rig.dir.file("prije.fbk");
    ASSERT_TRUE(rig.core->Backup().MakeBackup(backup)) << rig.host.all();
    // Prices changed and sent after the backup.
    for (int code : {1, 2, 3}) rig.dm->SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = 50, STAT = 'PRO' WHERE F_SIFRA_ROBE = ?", {code});
    rig.dm->SQL.commit();
    rig.dm->froba.refresh();
    rig.connect();
    ASSERT_TRUE(rig.core->Devices().WriteChangedArticles().complete());
    rig.core->Devices().ConnectOrDisconnect();
    ASSERT_EQ(rig.orbella->memory().articles[0].price, 5000);

    rig.dialogs.confirmations = {true};
    ASSERT_TRUE(rig.core->Backup().RestoreBackup(backup)) << rig.host.all() << (rig.dialogs.errors.empty() ? "" : rig.dialogs.errors.back());
    rig.core->OpenDatabase();
    EXPECT_TRUE(rig.core->RegisterList().HoldingsUnknown(1));
    rig.connect();
    const Outcome o = rig.core->Devices().WriteChangedArticles();
    EXPECT_TRUE(o.complete()) << rig.host.all();
    EXPECT_EQ(o.count(RecordOutcome::What::Written), 3) << "exactly the three the register holds otherwise";
    EXPECT_EQ(rig.orbella->memory().articles[0].price, 150);
    EXPECT_EQ(rig.orbella->memory().articles[2].price, 450);
}

}  // namespace

namespace {

// What a model cannot do is said before anything is sent, and is not done; what it confirms
// is marked so; an empty slot is no record.
TEST(Models, GroupsAndOperatorsAsEachModelKeepsThem) {
    for (int model : AllModels()) {
        CoreRig rig(model);
        SCOPED_TRACE(rig.row().caption);
        rig.core->Rows().SetGroup("3", "Pice", "1");
        rig.connect();
        const Outcome groups = rig.core->Register().WriteGroups();
        const std::string status = rig.dm->SQL.select("SELECT STAT FROM F_GRUPE_ROBA WHERE F_SIFRA_GRUPA = 3").rows.at(0).at(0).asString();
        if (rig.row().can.writesGroups) {
            EXPECT_TRUE(groups.complete()) << rig.host.all();
            EXPECT_EQ(status, "OCI") << "a group the register confirmed";
        } else {
            EXPECT_FALSE(groups.complete());
            EXPECT_EQ(groups.exchanges, 0) << "nothing was sent";
            EXPECT_NE(rig.host.all().find("ne prima upis grupa"), std::string::npos) << rig.host.all();
            EXPECT_EQ(status, "NOV");
        }
        // Four operators written, then read: four rows, not the register's empty slots.
        for (int n = 1; n <= 4; ++n) rig.core->Rows().SetOperator(std::to_string(n), "Op " + std::to_string(n), std::to_string(10 + n));
        ASSERT_TRUE(rig.core->Register().WriteOperators().complete()) << rig.host.all();
        ASSERT_TRUE(rig.core->Register().ReadOperators().complete()) << rig.host.all();
        EXPECT_EQ(rig.dm->SQL.select("SELECT COUNT(*) FROM F_OPERATERI").rows.at(0).at(0).asInt(), 4);
    }
}

}  // namespace

namespace {

// One rule per model for what it cannot take: refused when typed, named by the check, and a row
// stored before the rule is skipped by the write, which goes on with the rest.
TEST_P(OneList, WhatTheModelCannotTakeIsRefusedNamedAndSkipped) {
    CoreRig rig(GetParam());
    const bool orbella = rig.isOrbella();
    const std::string badBarcode = orbella ? "3870AB" : "387,1";
    rig.core->Articles().SetArticle({"1", "Dobar", "", "2", "1", "1.5", ""});
    rig.core->Articles().SetArticle({"2", "Los", badBarcode, "2", "1", "1.5", ""});
    ASSERT_FALSE(rig.dialogs.errors.empty());
    EXPECT_NE(rig.dialogs.errors.back().find("bar kod"), std::string::npos) << rig.dialogs.errors.back();
    EXPECT_TRUE(rig.dm->SQL.select("SELECT 1 FROM F_ROBA WHERE F_SIFRA_ROBE = 2").rows.empty());
    // Stored as an earlier version would have: a bad bar code, and for the Markon a name with a
    // line break.
    rig.dm->SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_NAZIV_ROBE, F_BAR_CODE, F_SIFRA_GRUPA, "
                        "F_SIFRA_POR_STOPE, F_CIJENA_ROBE, STAT) VALUES (1, 2, ?, ?, 2, 1, 2, 'NOV')",
                        {orbella ? std::string("Los") : std::string("Los\nred"), badBarcode});
    rig.dm->SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_NAZIV_ROBE, F_SIFRA_GRUPA, F_SIFRA_POR_STOPE, "
                        "F_CIJENA_ROBE, STAT) VALUES (1, 3, 'Treci', 2, 1, 3, 'NOV')");
    rig.dm->SQL.commit();
    rig.dm->froba.refresh();
    bool named = false;
    for (const CheckFinding& f : rig.core->Checks().CheckArticles()) named |= f.code == 2;
    EXPECT_TRUE(named) << "the check names the row";
    rig.connect();
    const Outcome o = rig.core->Devices().WriteAllArticles();
    EXPECT_FALSE(o.complete());
    EXPECT_EQ(o.count(RecordOutcome::What::Written), 2) << rig.host.all();
    EXPECT_TRUE(rig.deviceHas(1));
    EXPECT_FALSE(rig.deviceHas(2));
    EXPECT_TRUE(rig.deviceHas(3)) << "the write went on after the row it skipped";
    EXPECT_NE(rig.host.all().find("Artikal 2 nije poslat: "), std::string::npos) << rig.host.all();
}

}  // namespace

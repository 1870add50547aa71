// Several registers of one shop kept in step with one list: three simulated registers (two on
// ptys, one on the loopback network), the core alone, and the journal of what each got.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "Commands.h"
#include "PriceEvents.h"
#include "CoreRig.h"
#include "PrivateServer.h"
#include "Schema.h"

namespace {

class ThreeRegisters : public ::testing::Test, public CoreParts {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) devices[i] = std::make_shared<sim::OrbellaDevice>("ORB000000000" + std::to_string(i + 1));
        servers[0] = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(devices[0]), 0);
        servers[1] = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(devices[1]), 0, sim::PtyDevice::Tcp{});
        servers[2] = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(devices[2]), 0);
        core->settings.TipUredjajaIndex = 0;
        core->settings.Port = servers[0]->Path();
        // A new folder: its settings never reached a register, so the three added are 1, 2 and 3
        // (the network one is 2).
        RegisterInfo sofar = registerFromSettings(core->settings);
        for (int i : {0, 1, 2}) {
            RegisterInfo r = sofar;
            r.port = servers[i]->Path();
            ASSERT_EQ(core->RegisterList().Add(r, sofar), i + 1);
        }
        core->RegisterList().Use(*core->RegisterList().Find("1"));
        for (int code = 1; code <= 10; ++code) article(code, 1.0 + code);
    }

    void article(int code, double price) {
        core->Articles().SetArticle({std::to_string(code), "Artikal " + std::to_string(code), "", "1", "1",
                                     std::to_string(price), ""});
    }
    // Each register in turn, as "Upisi izmjene u sve kase" and --register all do.
    int everyRegister(bool all = false) {
        return core->OnEveryRegister([&](AppCore& c) {
            return ofOutcome(all ? c.Devices().WriteAllArticles() : c.Devices().WriteChangedArticles());
        });
    }
    // The article codes a command wrote ("upis") or deleted ("brisanje") in register n, from the
    // journal entries after `after`.
    std::set<std::string> journalled(int n, const char* what, size_t after, const char* outcome = Confirmed) {
        JournalFilter f;
        f.registerNumber = n;
        std::set<std::string> codes;
        const auto entries = core->RegisterList().Journal({});
        for (size_t i = after; i < entries.size(); ++i)
            if (entries[i].registerNumber == n && entries[i].text.rfind(what, 0) == 0 && entries[i].outcome == outcome)
                codes.insert(entries[i].key);
        return codes;
    }
    size_t journalSize() { return core->RegisterList().Journal({}).size(); }
    double priceIn(int i, int code) {
        return devices[i]->memory().articles[code - 1].name[0] == 0xFF ? -1 : devices[i]->memory().articles[code - 1].price / 100.0;
    }
    bool holds(int i, int code) { return devices[i]->memory().articles[code - 1].name[0] != 0xFF; }
    std::string log() const { return host.all(); }

    std::shared_ptr<sim::OrbellaDevice> devices[3];
    std::unique_ptr<sim::PtyDevice> servers[3];
};

// Price events on three registers, with the applier given the moment: nothing before the start,
// at the start exactly the promotion's articles to each register, applying twice sends nothing,
// a permanent change during the promotion sends only its other articles (the promoted one keeps
// its promotion price and returns to the new regular price at the end), a register off at a
// change gets exactly what it missed when it answers, and at the end every register holds the
// regular prices again.
TEST_F(ThreeRegisters, PriceEventsReachEveryRegisterAtTheirStartAndLeaveAtTheirEnd) {
    ASSERT_EQ(everyRegister(true), 0) << log();
    PriceEvents& events = core->Prices();
    const int promotion = events.Add("Vikend", "2030-01-10 08:00", "2030-01-12 20:00", 0);
    ASSERT_GT(promotion, 0);
    ASSERT_TRUE(events.SetPrice(promotion, "3", "1.50"));
    ASSERT_TRUE(events.SetPrice(promotion, "7", "5.00"));
    const int permanent = events.Add("Novi cjenovnik", "2030-01-11 00:00", "", 0);
    ASSERT_TRUE(events.SetPrice(permanent, "3", "9.00"));
    ASSERT_TRUE(events.SetPrice(permanent, "4", "8.00"));
    auto at = [](const char* local) { return *prices::instantOf(local); };
    auto codes = [](const std::vector<PriceEvents::Change>& changes) {
        std::set<std::string> s;
        for (const auto& c : changes) s.insert(std::to_string(c.code));
        return s;
    };

    EXPECT_TRUE(events.ApplyToList(at("2030-01-10 07:59")).empty()) << "a minute before the start";
    size_t mark = journalSize();
    ASSERT_EQ(everyRegister(), 0) << log();
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(journalled(n, "upis", mark).empty()) << n;

    EXPECT_EQ(codes(events.ApplyToList(at("2030-01-10 08:00"))), (std::set<std::string>{"3", "7"}));
    mark = journalSize();
    ASSERT_EQ(everyRegister(), 0) << log();
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(journalled(n, "upis", mark), (std::set<std::string>{"3", "7"})) << n;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(priceIn(i, 3), 1.50) << i;

    EXPECT_TRUE(events.ApplyToList(at("2030-01-10 08:01")).empty()) << "applied twice";
    mark = journalSize();
    ASSERT_EQ(everyRegister(), 0) << log();
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(journalled(n, "upis", mark).empty()) << n;

    // Register 2 is off when the new price list starts.
    servers[1].reset();
    EXPECT_EQ(codes(events.ApplyToList(at("2030-01-11 00:00"))), (std::set<std::string>{"4"}))
        << "article 3 keeps its promotion price";
    mark = journalSize();
    EXPECT_EQ(everyRegister(), 2) << "one register did not answer";
    EXPECT_EQ(journalled(1, "upis", mark), (std::set<std::string>{"4"}));
    EXPECT_EQ(journalled(3, "upis", mark), (std::set<std::string>{"4"}));
    servers[1] = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(devices[1]), 0, sim::PtyDevice::Tcp{});
    dm->SQL.execute("UPDATE KASE SET PORT = ? WHERE F_ID_KASE = 2", {servers[1]->Path()});
    dm->SQL.commit();
    mark = journalSize();
    ASSERT_EQ(everyRegister(), 0) << log();
    EXPECT_EQ(journalled(2, "upis", mark), (std::set<std::string>{"4"})) << "exactly what it missed";

    EXPECT_EQ(codes(events.ApplyToList(at("2030-01-12 20:00"))), (std::set<std::string>{"3", "7"}));
    ASSERT_EQ(everyRegister(), 0) << log();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(priceIn(i, 3), 9.00) << "the new regular price, " << i;
        EXPECT_EQ(priceIn(i, 4), 8.00) << i;
        EXPECT_EQ(priceIn(i, 7), 8.00) << "the old regular price, " << i;
    }
    // The promotion ended; the permanent change reads as applied.
    for (const PriceEvents::EventRow& r : events.List())
        EXPECT_EQ(r.state, r.to.empty() ? PriceEvents::Applied : PriceEvents::Ended) << r.number;
    EXPECT_TRUE(dm->SQL.select("SELECT * FROM REGULAR_PRICES").rows.empty());
}

// A price typed in the list while a promotion holds is the one the article returns to; a
// promotion over before it was ever applied is only recorded; bad input is refused with its reason.
TEST_F(ThreeRegisters, ATypedPriceDuringAPromotionIsTheRegularPriceAfterIt) {
    PriceEvents& events = core->Prices();
    auto at = [](const char* local) { return *prices::instantOf(local); };
    const int promotion = events.Add("Akcija", "2030-02-01 00:00", "2030-02-02 00:00", 0);
    ASSERT_TRUE(events.SetPrice(promotion, "5", "1.00"));
    events.ApplyToList(at("2030-02-01 12:00"));
    article(5, 44.0);  // typed during the promotion
    EXPECT_NE(log().find("Artikal 5 je na akciji: 44.00 vrijedi od kraja akcije, do tada 1.00"), std::string::npos) << log();
    EXPECT_TRUE(events.ApplyToList(at("2030-02-01 12:01")).empty()) << "the promotion's price stayed in force";
    const auto after = events.ApplyToList(at("2030-02-02 00:00"));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].after, 44.0);

    const int missed = events.Add("Propustena", "2030-01-01 00:00", "2030-01-02 00:00", 0);
    ASSERT_TRUE(events.SetPrice(missed, "6", "1.00"));
    EXPECT_TRUE(events.ApplyToList(at("2030-03-01 00:00")).empty()) << "over before it was applied: nothing sent";
    for (const PriceEvents::EventRow& r : events.List())
        if (r.number == missed) {
            EXPECT_EQ(r.state, PriceEvents::Missed);
        }

    for (auto [from, to] : {std::pair{"2030-13-01 00:00", ""}, std::pair{"2030-01-02 00:00", "2030-01-01 00:00"}})
        EXPECT_EQ(events.Add("x", from, to, 0), 0) << from;
    EXPECT_FALSE(events.SetPrice(promotion, "99999", "1.00"));
    EXPECT_FALSE(events.SetPrice(promotion, "5", "-1"));
    EXPECT_FALSE(events.SetPrice(424242, "5", "1.00"));
    EXPECT_FALSE(events.AddRule(promotion, -10, std::nullopt, 0.5));
    EXPECT_TRUE(events.SetPrice(promotion, "6", "5,29")) << "a decimal comma as the shop types it";

    // Times in the hour the spring clock change skips are named as such.
    const char* tz = std::getenv("TZ");
    const std::string was = tz ? tz : "";
    setenv("TZ", "Europe/Zagreb", 1);
    tzset();
    dialogs.errors.clear();
    EXPECT_EQ(events.Add("Noc", "2030-03-31 02:15", "2030-03-31 02:45", 0), 0);
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(dialogs.errors[0].find("2030-03-31 02:15 ne postoji (sat se tada pomjera na ljetno vrijeme: to je 2030-03-31 03:00)"),
              std::string::npos)
        << dialogs.errors[0];
    if (tz) setenv("TZ", was.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// A rule promotion's prices are fixed when it starts: a regular price typed during it changes
// nothing in the registers until the end (the rule is not worked out again from the new price),
// nor in what the previews say is due; changing the promotion's lines fixes them afresh.
TEST_F(ThreeRegisters, APriceTypedDuringARulePromotionWaitsForItsEnd) {
    ASSERT_EQ(everyRegister(true), 0) << log();
    PriceEvents& events = core->Prices();
    auto at = [](const char* local) { return *prices::instantOf(local); };
    const int promotion = events.Add("Vikend", "2030-03-06 08:00", "2030-03-08 20:00", 0);
    ASSERT_TRUE(events.AddRule(promotion, -10, 1, std::nullopt));
    EXPECT_EQ(events.ApplyToList(at("2030-03-06 08:00")).size(), 10u);
    ASSERT_EQ(everyRegister(), 0) << log();
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(priceIn(i, 3), 3.60) << i;

    article(3, 9.00);  // typed during the promotion
    EXPECT_NE(log().find("9.00 vrijedi od kraja akcije, do tada 3.60"), std::string::npos) << log();
    EXPECT_TRUE(events.DueAt(at("2030-03-07 12:00")).empty()) << "the preview agrees";
    EXPECT_TRUE(events.ApplyToList(at("2030-03-07 12:00")).empty()) << "the rule keeps the price it started with";
    ASSERT_EQ(everyRegister(), 0) << log();
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(priceIn(i, 3), 3.60) << "mid-promotion, register " << i;
    EXPECT_DOUBLE_EQ(events.PricesAt(at("2030-03-07 12:00"), 0).at(3), 3.60);

    const auto end = events.ApplyToList(at("2030-03-08 20:00"));
    ASSERT_EQ(end.size(), 10u);
    for (const auto& c : end) {
        if (c.code == 3) EXPECT_DOUBLE_EQ(c.after, 9.00);
    }
    ASSERT_EQ(everyRegister(), 0) << log();
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(priceIn(i, 3), 9.00) << i;
    EXPECT_TRUE(dm->SQL.select("SELECT * FROM PROMOTION_PRICES").rows.empty()) << "let go at the end";

    // A promotion whose lines change while it is live is worked out again from the prices then.
    const int second = events.Add("Druga", "2030-04-01 08:00", "2030-04-02 08:00", 0);
    ASSERT_TRUE(events.AddRule(second, -50, 1, std::nullopt));
    events.ApplyToList(at("2030-04-01 08:00"));
    article(4, 20.00);
    ASSERT_TRUE(events.SetPrice(second, "5", "1.00"));
    const auto changed = events.ApplyToList(at("2030-04-01 09:00"));
    std::map<int32_t, double> after;
    for (const auto& c : changed) after[c.code] = c.after;
    EXPECT_EQ(after, (std::map<int32_t, double>{{4, 10.00}, {5, 1.00}}));
}

TEST_F(ThreeRegisters, EachGetsWhatItLacksAndTheJournalSaysWhat) {
    ASSERT_EQ(everyRegister(true), 0) << log();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(holds(i, 10)) << i;

    // Five prices changed: each register gets exactly those five, whatever the marks say after
    // the first one was written.
    for (int code : {2, 4, 6, 8, 10}) article(code, 50.0 + code);
    size_t mark = journalSize();
    ASSERT_EQ(everyRegister(), 0) << log();
    const std::set<std::string> five{"10", "2", "4", "6", "8"};
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(journalled(n, "upis", mark), five) << "register " << n;
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(priceIn(i, 4), 54.0) << i;
    EXPECT_NE(log().find("Kasa 2 (IBO ORB0000000002): upisano 5, obrisano 0, neuspjesno 0"), std::string::npos) << log();

    // Register 2 switched off: 1 and 3 get three more changes; it is named, the status says so.
    servers[1].reset();
    for (int code : {1, 3, 5}) article(code, 70.0 + code);
    mark = journalSize();
    EXPECT_EQ(everyRegister(), 2);
    EXPECT_NE(log().find("Kasa 2 (IBO ORB0000000002): nije dostupna"), std::string::npos) << log();
    const std::set<std::string> three{"1", "3", "5"};
    EXPECT_EQ(journalled(1, "upis", mark), three);
    EXPECT_EQ(journalled(3, "upis", mark), three);
    EXPECT_TRUE(journalled(2, "upis", mark).empty());

    // Back: its next write sends exactly the three it missed.
    servers[1] = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(devices[1]), 0,
                                                  sim::PtyDevice::Tcp{static_cast<uint16_t>(std::stoi(
                                                      core->RegisterList().List()[1].port.substr(16)))});
    mark = journalSize();
    ASSERT_EQ(everyRegister(), 0) << log();
    EXPECT_EQ(journalled(2, "upis", mark), three);
    EXPECT_TRUE(journalled(1, "upis", mark).empty());
    EXPECT_DOUBLE_EQ(priceIn(1, 3), 73.0);

    // An article deleted through register 1 goes from the list; 2 and 3 delete it on their next
    // write of the changes, as it is no longer on the list.
    ASSERT_TRUE(dm->froba.locate(db::col::ArticleCode, 7));
    core->Articles().ToggleArticleDeleted();
    core->RegisterList().Use(core->RegisterList().List()[0]);
    core->Devices().ConnectOrDisconnect();
    core->Devices().WriteChangedArticles();
    core->Devices().ConnectOrDisconnect();
    EXPECT_FALSE(holds(0, 7));
    EXPECT_FALSE(dm->froba.locate(db::col::ArticleCode, 7)) << "gone from the list";
    EXPECT_TRUE(holds(1, 7));
    mark = journalSize();
    ASSERT_EQ(everyRegister(), 0) << log();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(holds(i, 7)) << i;
    EXPECT_EQ(journalled(2, "brisanje", mark), std::set<std::string>{"7"});
    EXPECT_EQ(journalled(3, "brisanje", mark), std::set<std::string>{"7"});
    EXPECT_TRUE(journalled(1, "brisanje", mark).empty());
    EXPECT_TRUE(journalled(1, "upis", mark).empty()) << "nothing else was sent";
}


// Operators and groups follow the same rule: a register gets what it does not hold, whatever the
// marks say after another register was written.
TEST_F(ThreeRegisters, OperatorsAndGroupsGoToEachRegisterThatLacksThem) {
    core->Rows().SetOperator("4", "Ana", "1234");
    core->Rows().SetGroup("2", "Pice", "1");
    const auto registers = core->RegisterList().List();
    auto writeTo = [&](int i) {
        core->RegisterList().Use(registers[static_cast<size_t>(i)]);
        core->Devices().ConnectOrDisconnect();
        const Outcome ops = core->Register().WriteOperators();
        const Outcome groups = core->Register().WriteGroups();
        core->Devices().ConnectOrDisconnect();
        return std::make_pair(ops.count(RecordOutcome::What::Written), groups.count(RecordOutcome::What::Written));
    };
    EXPECT_EQ(writeTo(0), std::make_pair(int64_t{1}, int64_t{1}));
    // The operator was read back and the group confirmed (both marked OCI now).
    EXPECT_EQ(writeTo(0), std::make_pair(int64_t{0}, int64_t{0})) << "register 1 holds both now";
    EXPECT_EQ(writeTo(1), std::make_pair(int64_t{1}, int64_t{1})) << "register 2 does not, marks aside";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(devices[1]->memory().operators[3].name), 3), "Ana");
}

// The registers side by side, on the embedded database and on a server's: each in a session of
// its own, the database written from all of them at once.
class SideBySide : public ThreeRegisters, public ::testing::WithParamInterface<bool> {
protected:
    static void SetUpTestSuite() { server = new PrivateServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (GetParam()) {
            if (!server->available()) GTEST_SKIP() << server->why();
            // The same core, its database on the server.
            static int databases = 0;
            core.reset();
            dm = std::make_unique<Tdm_db>();
            core = std::make_unique<AppCore>(*dm, link, dialogs, host, progress, dir.path() + "/");
            core->settings.Database = server->database("side" + std::to_string(++databases) + ".fdb");
            core->settings.DbUser = PrivateServer::User;
            core->DbPasswordOverride = PrivateServer::Password;
            core->OpenDatabase();
            ASSERT_TRUE(dm->Connected()) << log();
            core->SetPause([](int) {});
            core->ConnectReadTimeout = 60;
        }
        ThreeRegisters::SetUp();
    }
    void TearDown() override { core.reset(); }

    // Register i's line paced by the clock of `baud` (a pty again, or the same network port).
    void pace(int i, unsigned baud) {
        const RegisterInfo r = core->RegisterList().List()[static_cast<size_t>(i)];
        servers[i].reset();  // its port free again
        if (r.port.rfind("tcp://", 0) == 0)
            servers[i] = std::make_unique<sim::PtyDevice>(
                sim::PtyDevice::Serve(devices[i]), baud,
                sim::PtyDevice::Tcp{static_cast<uint16_t>(std::stoi(r.port.substr(r.port.rfind(':') + 1)))});
        else
            servers[i] = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(devices[i]), baud);
        core->Data().SQL.execute("UPDATE KASE SET PORT = ? WHERE F_ID_KASE = ?", {servers[i]->Path(), i + 1});
        core->Data().SQL.commit();
    }
    std::string mark(int code) {
        return core->Data().SQL.select("SELECT STAT FROM F_ROBA WHERE F_SIFRA_ROBE = ?", {code}).rows.at(0).at(0).asString();
    }
    size_t lineAt(const std::string& start, size_t from) {
        for (size_t i = from; i < host.lines.size(); ++i)
            if (host.lines[i].rfind(start, 0) == 0) return i;
        return std::string::npos;
    }
    static std::set<std::string> codes(int from, int to) {
        std::set<std::string> s;
        for (int c = from; c <= to; ++c) s.insert(std::to_string(c));
        return s;
    }

    static PrivateServer* server;
};
PrivateServer* SideBySide::server = nullptr;

// Two prices changed, one article deleted, and register 3 lacking one more: each register gets
// exactly its rows, all three delete the same row of the list at once without an error, and the
// slow register's line comes last (they ran side by side: one after another it would be first).
TEST_P(SideBySide, AWriteOfTheChangesToAllThreeAtOnceSendsEachExactlyItsRows) {
    ASSERT_EQ(everyRegister(true), 0) << log();
    for (int code : {2, 3}) article(code, 40.0 + code);
    ASSERT_TRUE(dm->froba.locate(db::col::ArticleCode, 7));
    core->Articles().ToggleArticleDeleted();
    core->Data().SQL.execute("DELETE FROM KASA_ROBA WHERE F_ID_KASE = 3 AND F_SIFRA_ROBE = 5");
    core->Data().SQL.commit();
    pace(0, 4800);
    const size_t before = journalSize(), from = host.lines.size();

    ASSERT_EQ(everyRegister(), 0) << log();
    EXPECT_EQ(journalled(1, "upis", before), (std::set<std::string>{"2", "3"}));
    EXPECT_EQ(journalled(2, "upis", before), (std::set<std::string>{"2", "3"}));
    EXPECT_EQ(journalled(3, "upis", before), (std::set<std::string>{"2", "3", "5"}));
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(journalled(n, "brisanje", before), std::set<std::string>{"7"}) << n;
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(priceIn(i, 3), 43.0) << i;
        EXPECT_FALSE(holds(i, 7)) << i;
    }
    EXPECT_TRUE(core->Data().SQL.select("SELECT 1 FROM F_ROBA WHERE F_SIFRA_ROBE = 7").rows.empty());
    EXPECT_FALSE(dm->froba.locate(db::col::ArticleCode, 7)) << "the open list shows it gone";
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    EXPECT_EQ(mark(2), "OCI");

    const size_t one = lineAt("Kasa 1 (IBO", from), two = lineAt("Kasa 2 (IBO", from), three = lineAt("Kasa 3 (IBO", from);
    ASSERT_NE(one, std::string::npos) << log();
    EXPECT_GT(one, two) << log();
    EXPECT_GT(one, three) << log();
    EXPECT_NE(log().find("Kasa 3 (IBO ORB0000000003): upisano 3, obrisano 1, neuspjesno 0"), std::string::npos) << log();
    EXPECT_NE(log().find("Kasa 1: Upisano 2, obrisano 1"), std::string::npos) << "each session's lines say whose";
    EXPECT_EQ(progress.registerBars[3], std::make_pair(4, 4)) << "its own bar, to its end";
}

// Register 2's line goes in the middle of a write of ten changes: 1 and 3 are complete, 2's
// journal is true (what it confirmed it holds; the one in flight is "outcome unknown"), and its
// next write sends exactly what it does not hold.
TEST_P(SideBySide, ARegisterSwitchedOffInTheMiddleLeavesTheOthersCompleteAndTheJournalTrue) {
    ASSERT_EQ(everyRegister(true), 0) << log();
    for (int code = 1; code <= 10; ++code) article(code, 60.0 + code);
    servers[1]->VanishAt(servers[1]->RequestsSeen() + 9);
    const size_t before = journalSize();
    EXPECT_EQ(everyRegister(), 2) << log();
    EXPECT_EQ(journalled(1, "upis", before), codes(1, 10));
    EXPECT_EQ(journalled(3, "upis", before), codes(1, 10));
    const std::set<std::string> got = journalled(2, "upis", before);
    EXPECT_FALSE(got.empty());
    EXPECT_LT(got.size(), 10u);
    // The one in flight and the tries after it, until it gave up.
    EXPECT_LE(journalled(2, "upis", before, NoAnswer).size(), static_cast<size_t>(CoreState::MaxFailuresInARow));
    std::set<std::string> rest;
    for (int code = 1; code <= 10; ++code) {
        const std::string c = std::to_string(code);
        if (got.count(c)) {
            EXPECT_DOUBLE_EQ(priceIn(1, code), 60.0 + code) << code;
        }
        if (priceIn(1, code) != 60.0 + code) rest.insert(c);
        if (!got.count(c) && !journalled(2, "upis", before, NoAnswer).count(c)) {
            EXPECT_TRUE(rest.count(c)) << code << ": not sent, not held";
        }
    }

    pace(1, 0);
    const size_t again = journalSize();
    ASSERT_EQ(everyRegister(), 0) << log();
    EXPECT_EQ(journalled(2, "upis", again), rest);
    for (int code = 1; code <= 10; ++code) EXPECT_DOUBLE_EQ(priceIn(1, code), 60.0 + code) << code;
    EXPECT_TRUE(journalled(1, "upis", again).empty());
    EXPECT_TRUE(journalled(3, "upis", again).empty());
}

// Stop in the middle ends every register: each one's confirmed rows are journaled and held, a
// row no register confirmed keeps its mark, and the next write sends each exactly the rest.
TEST_P(SideBySide, StopInTheMiddleKeepsWhatEachRegisterConfirmed) {
    ASSERT_EQ(everyRegister(true), 0) << log();
    for (int code = 1; code <= 10; ++code) article(code, 80.0 + code);
    for (int i = 0; i < 3; ++i) pace(i, 9600);
    progress.registerBars.clear();
    progress.stopWhen = [this] {
        for (const auto& [n, bar] : progress.registerBars)
            if (bar.first >= 3 && bar.first < bar.second) return true;
        return false;
    };
    const size_t before = journalSize();
    EXPECT_EQ(everyRegister(), 2) << log();
    progress.stopWhen = nullptr;
    EXPECT_NE(log().find("Prekinuto na zahtjev korisnika"), std::string::npos) << log();
    std::set<std::string> confirmed[3], anywhere;
    for (int n = 1; n <= 3; ++n) {
        confirmed[n - 1] = journalled(n, "upis", before);
        anywhere.insert(confirmed[n - 1].begin(), confirmed[n - 1].end());
        for (int code = 1; code <= 10; ++code)
            EXPECT_EQ(confirmed[n - 1].count(std::to_string(code)) > 0, priceIn(n - 1, code) == 80.0 + code) << n << " " << code;
    }
    EXPECT_LT(anywhere.size(), 10u) << "stopped before the end";
    for (int code = 1; code <= 10; ++code)
        if (!anywhere.count(std::to_string(code))) {
            EXPECT_EQ(mark(code), "PRO") << code;
        }

    const size_t again = journalSize();
    ASSERT_EQ(everyRegister(), 0) << log();
    for (int n = 1; n <= 3; ++n) {
        std::set<std::string> rest = codes(1, 10);
        for (const std::string& c : confirmed[n - 1]) rest.erase(c);
        EXPECT_EQ(journalled(n, "upis", again), rest) << n;
    }
}

// Two registers set to one port run one after the other, and the log says so.
TEST_P(SideBySide, TwoRegistersOnOnePortTakeTurns) {
    core->Data().SQL.execute("UPDATE KASE SET PORT = ? WHERE F_ID_KASE = 3", {servers[0]->Path()});
    core->Data().SQL.commit();
    everyRegister(true);
    EXPECT_NE(log().find("Kase 1 i 3 su na istom portu " + servers[0]->Path() + ": rade jedna za drugom"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("Kasa 2 (IBO ORB0000000002): upisano 10"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Databases, SideBySide, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnAServer" : "Embedded"; });

}  // namespace

namespace {

// The journal is bounded: opening the database drops all but the newest entries, but never one of
// the last month (a job's results are its entries).
TEST(Journal, KeepsTheNewestEntries) {
    CoreRig rig(0);
    for (int k = 1; k <= 10; ++k)
        journal(*rig.dm, 1, "write-changed", "artikal", k, Confirmed, "upis");
    rig.dm->SQL.commit();
    rig.core->RegisterList().TrimJournal(3);
    EXPECT_EQ(rig.core->RegisterList().Journal({}).size(), 10u) << "this month's entries stay";
    rig.dm->SQL.execute("UPDATE DNEVNIK SET VRIJEME = '2020-01-01 10:00:00.000'");
    rig.dm->SQL.commit();
    rig.core->RegisterList().TrimJournal(3);
    const auto left = rig.core->RegisterList().Journal({});
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left.front().key, "8");
    EXPECT_EQ(left.back().key, "10");
    JournalFilter f;
    f.key = "9";
    EXPECT_EQ(rig.core->RegisterList().Journal(f).size(), 1u);
    f.since = "2999-01-01";
    EXPECT_TRUE(rig.core->RegisterList().Journal(f).empty());
}

}  // namespace

namespace {

// The Orbella's last code cannot be read back: a confirmed write of it marks it as a read-back
// would, so the next write of the changes does not send it again.
TEST(LastCode, AConfirmedWriteThatCannotBeReadBackIsNotSentAgain) {
    CoreRig rig(0);
    ASSERT_EQ(rig.row().key, std::string("orbella"));
    rig.addArticle(12000, "Zadnji", "NOV");
    rig.connect();
    EXPECT_EQ(rig.core->Devices().WriteChangedArticles().count(RecordOutcome::What::Written), 1);
    EXPECT_TRUE(rig.deviceHas(12000));
    EXPECT_EQ(rig.stats(), "12000:OCI ");
    const int before = rig.server->RequestsSeen();
    EXPECT_EQ(rig.core->Devices().WriteChangedArticles().count(RecordOutcome::What::Written), 0);
    EXPECT_EQ(rig.server->RequestsSeen(), before);
}

}  // namespace

namespace {

class Checks : public ::testing::TestWithParam<int> {};

// Each planted problem is found once, by the rules of the model; a clean article is not named.
TEST_P(Checks, EachPlantedProblemIsFoundOnce) {
    CoreRig rig(GetParam());
    const device::Limits& limits = rig.row().limits;
    const bool orbella = rig.row().key == std::string("orbella");
    rig.dm->SQL.execute("INSERT INTO F_GRUPE_ROBA (F_ID_KASE, F_SIFRA_GRUPA, F_NAZIV_GRUPA, PORSTOPA) VALUES (1, 1, 'G', 1)");
    // The seed rates: J and K are not allowed (99.99).
    struct Planted {
        int code;
        std::string name, barcode;
        int group, rate;
        double price;
        const char* finds;  // a word of the finding; null: nothing to find
    };
    std::vector<Planted> planted = {
        {1, "Cist", "111", 1, 1, 1, nullptr},
        {2, "Isti bar kod", "0111", 1, 1, 1, "bar kod"},
        {3, "Cijena", "113", 1, 1, limits.maxPrice + 1, "cijena"},
        {4, "Stopa", "114", 1, 2, 1, "stopa"},
        {5, "Grupa", "115", 5, 1, 1, "grupa"},
        {limits.articles + 1, "Sifra", "116", 1, 1, 1, "sifra"},
        {7, std::string(static_cast<size_t>(std::min(32, limits.articleName + 1)), 'N'), "117", 1, 1, 1,
         limits.articleName < 32 ? "skratiti" : nullptr},
        {8, "Zna[k", "118", 1, 1, 1, orbella ? "znakove" : nullptr},
    };
    for (const Planted& p : planted)
        rig.dm->SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_NAZIV_ROBE, F_BAR_CODE, F_SIFRA_GRUPA, "
                            "F_SIFRA_POR_STOPE, F_CIJENA_ROBE, STAT) VALUES (1, ?, ?, ?, ?, ?, ?, 'NOV')",
                            {p.code, p.name, p.barcode, p.group, p.rate, p.price});
    rig.dm->SQL.commit();
    const std::vector<CheckFinding> found = rig.core->Checks().CheckArticles();
    std::map<int64_t, std::vector<std::string>> byCode;
    for (const CheckFinding& f : found) byCode[f.code].push_back(f.text);
    for (const Planted& p : planted) {
        if (!p.finds) {
            EXPECT_EQ(byCode.count(p.code), 0u) << p.code << ": " << (byCode.count(p.code) ? byCode[p.code][0] : "");
            continue;
        }
        ASSERT_EQ(byCode[p.code].size(), 1u) << p.code;
        EXPECT_NE(byCode[p.code][0].find(p.finds), std::string::npos) << byCode[p.code][0];
    }
    EXPECT_EQ(rig.core->Checks().ReportChecks(), found.size());
    EXPECT_EQ(rig.lastLog(), "Provjera prije slanja: " + std::to_string(found.size()) + " nalaza");
}

INSTANTIATE_TEST_SUITE_P(EveryModel, Checks, ::testing::ValuesIn(AllModels()), ModelName);

// A dry run connects to nothing and names exactly what the following write of the changes
// sends to each register.
TEST_F(ThreeRegisters, ADryRunSendsNothingAndNamesWhatTheWriteSends) {
    ASSERT_EQ(everyRegister(true), 0) << log();
    for (int code : {3, 7}) article(code, 20.0 + code);
    int seen[3];
    for (int i = 0; i < 3; ++i) seen[i] = servers[i]->RequestsSeen();
    const auto parts = core->Checks().DryRun({1, 2, 3}, [this](DryRunPart& p) { core->Checks().PlanArticles(p, false); });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(servers[i]->RequestsSeen(), seen[i]) << "not even an identification";
    ASSERT_EQ(parts.size(), 3u);
    std::map<int, std::set<std::string>> planned;
    for (const DryRunPart& p : parts) {
        EXPECT_GT(p.seconds, 0.2) << "two writes, their read-backs and the pauses";
        for (const DryRunPart::Line& l : p.lines) {
            EXPECT_TRUE(l.write);
            planned[p.registerNumber].insert(std::to_string(l.code));
        }
    }
    const size_t mark = journalSize();
    ASSERT_EQ(everyRegister(), 0) << log();
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(journalled(n, "upis", mark), planned[n]) << n;
    EXPECT_EQ(planned[2], (std::set<std::string>{"3", "7"}));
}

}  // namespace

namespace {

class Compare : public ::testing::TestWithParam<int> {};

std::string dumpOf(Tdm_db& dm) {
    std::string s;
    for (const db::Row& r : dm.SQL.select("SELECT * FROM F_ROBA ORDER BY F_SIFRA_ROBE").rows) {
        for (const db::Value& v : r) s += v.asString() + ";";
        s += "\n";
    }
    return s;
}

// Differences planted between the list and the register, one of each kind: the compare names
// exactly those, leaves the list as it was, and what the register keeps of a name or a bar
// code is no difference.
TEST_P(Compare, NamesEachDifferenceAndLeavesTheListAlone) {
    CoreRig rig(GetParam());
    const int width = rig.row().limits.articleName;
    for (int code = 1; code <= 8; ++code) rig.addArticle(code, "Artikal " + std::to_string(code), "NOV", code);
    rig.dm->SQL.execute("UPDATE F_ROBA SET F_BAR_CODE = ? WHERE F_SIFRA_ROBE = 8", {"3870000000008"});
    rig.dm->SQL.commit();
    rig.dm->froba.refresh();
    rig.connect();
    ASSERT_TRUE(rig.core->Devices().WriteAllArticles().complete()) << rig.lastLog();
    // The list changed behind the register's back.
    rig.dm->SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = 99 WHERE F_SIFRA_ROBE = 1");
    rig.dm->SQL.execute("UPDATE F_ROBA SET F_NAZIV_ROBE = 'Drugi naziv' WHERE F_SIFRA_ROBE = 2");
    rig.dm->SQL.execute("UPDATE F_ROBA SET F_SIFRA_GRUPA = 5 WHERE F_SIFRA_ROBE = 3");
    rig.dm->SQL.execute("UPDATE F_ROBA SET F_SIFRA_POR_STOPE = 3 WHERE F_SIFRA_ROBE = 4");
    rig.dm->SQL.execute("UPDATE F_ROBA SET F_BAR_CODE = '3870000000555' WHERE F_SIFRA_ROBE = 5");
    rig.dm->SQL.execute("DELETE FROM F_ROBA WHERE F_SIFRA_ROBE = 6");
    rig.dm->SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_NAZIV_ROBE, F_SIFRA_POR_STOPE, F_CIJENA_ROBE) "
                        "VALUES (1, 9, 'Nov', 1, 1)");
    // No difference: a longer name whose kept part is the register's (where the register keeps
    // less than the list), a bar code without the zeros the register adds.
    if (width < 32)
        rig.dm->SQL.execute("UPDATE F_ROBA SET F_NAZIV_ROBE = ? WHERE F_SIFRA_ROBE = 7",
                            {("Artikal 7" + std::string(40, ' ')).substr(0, static_cast<size_t>(width)) + "xyz"});
    rig.dm->SQL.execute("UPDATE F_ROBA SET F_BAR_CODE = '3870000000008' WHERE F_SIFRA_ROBE = 8");
    rig.dm->SQL.commit();
    const std::string before = dumpOf(*rig.dm);

    const auto differences = rig.core->Compare().Articles(1, 20);
    ASSERT_TRUE(differences) << rig.lastLog();
    std::set<std::string> found;
    for (const Difference& d : *differences) found.insert(std::to_string(d.code) + " " + d.field);
    std::set<std::string> planted{"1 cijena", "2 naziv", "3 grupa", "4 stopa", "5 bar kod", "6 samo u kasi",
                                  "9 samo u listi"};
    // A register that files an article under its rate's department keeps no group of the shop's.
    if (rig.row().can.filesByRate) planted.erase("3 grupa");
    EXPECT_EQ(found, planted);
    EXPECT_EQ(dumpOf(*rig.dm), before) << "the list is as it was";
    EXPECT_NE(rig.host.all().find("Razlika: " + std::to_string(differences->size())), std::string::npos);

    // A compare that does not read its whole range names nothing.
    EXPECT_FALSE(rig.core->Compare().Articles(5, 3));
    EXPECT_EQ(rig.dialogs.errors.back(), "Gornja granica ne moze biti manja od donje");
    rig.server.reset();
    EXPECT_FALSE(rig.core->Compare().Articles(1, 20)) << "a register that stopped answering: " << rig.lastLog();
}

// A command of the table run from a key/value map, as another face sends it: it connects,
// compares, disconnects, and returns the differences as rows with the status a compare has.
TEST_P(Compare, TheTableRunsACompareFromAKeyValueMap) {
    CoreRig rig(GetParam());
    for (int code = 1; code <= 3; ++code) rig.addArticle(code, "Artikal " + std::to_string(code), "NOV", code);
    rig.connect();
    ASSERT_TRUE(rig.core->Devices().WriteAllArticles().complete()) << rig.lastLog();
    rig.core->Devices().ConnectOrDisconnect();
    rig.dm->SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = 99 WHERE F_SIFRA_ROBE = 2");
    rig.dm->SQL.commit();

    const CommandEntry& compare = *FindCommand("compare");
    std::string error;
    const auto args = ArgsFromMap(compare, {{"from", "1"}, {"to", "20"}}, error);
    ASSERT_TRUE(args) << error;
    const CommandResult r = RunCommand(*rig.core, compare, *args);
    EXPECT_EQ(r.status, Found) << rig.lastLog();
    ASSERT_EQ(r.rows.size(), 1u) << rig.host.all();
    EXPECT_EQ(r.rows[0][0], "2");
    EXPECT_EQ(r.rows[0][1], "cijena");
    EXPECT_EQ(r.columns, (std::vector<std::string>{"code", "field", "list", "register"}));
    EXPECT_FALSE(rig.core->Connected) << "the line is closed again";
}

// The two ways to settle a difference, per row and for all: the register's article into the
// list (marked OCI), or the list's row marked to be sent; the next write of the changes then
// leaves nothing to differ.
TEST_P(Compare, TakeFromTheRegisterOrSendOurs) {
    CoreRig rig(GetParam());
    for (int code = 1; code <= 6; ++code) rig.addArticle(code, "Artikal " + std::to_string(code), "NOV", code);
    rig.connect();
    ASSERT_TRUE(rig.core->Devices().WriteAllArticles().complete()) << rig.lastLog();
    rig.core->Articles().AcceptAllChanges();
    // Every row now differs from the register in one way or another.
    for (int code = 1; code <= 4; ++code)
        rig.dm->SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = 50 + F_SIFRA_ROBE WHERE F_SIFRA_ROBE = ?", {code});
    rig.dm->SQL.execute("DELETE FROM F_ROBA WHERE F_SIFRA_ROBE = 5");
    rig.dm->SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_NAZIV_ROBE, F_SIFRA_POR_STOPE, F_CIJENA_ROBE) "
                        "VALUES (1, 7, 'Samo nase', 1, 1)");
    rig.dm->SQL.commit();
    rig.dm->froba.refresh();
    auto compare = [&] {
        const auto d = rig.core->Compare().Articles(1, 10);
        EXPECT_TRUE(d) << rig.lastLog();
        std::set<int32_t> codes;
        for (const Difference& x : d.value_or(std::vector<Difference>{})) codes.insert(x.code);
        return codes;
    };
    ASSERT_EQ(compare(), (std::set<int32_t>{1, 2, 3, 4, 5, 7}));

    // No backup of the list, no taking: the list stays as it was.
    const std::string folder = rig.core->BackupFolder();
    std::filesystem::remove_all(folder);
    std::ofstream(folder.substr(0, folder.size() - 1)) << "not a folder";
    const std::string before = rig.stats();
    EXPECT_EQ(rig.core->Compare().TakeFromRegister(Comparisons::Kind::Articles, {1, 5, 7}), -1);
    EXPECT_EQ(rig.stats(), before);
    EXPECT_FALSE(rig.dialogs.errors.empty()) << "said in an error dialog";
    std::filesystem::remove(folder.substr(0, folder.size() - 1));

    // Taken from the register: 1 gets its price back, 5 comes back, 7 (not in it) leaves the list.
    EXPECT_EQ(rig.core->Compare().TakeFromRegister(Comparisons::Kind::Articles, {1, 5, 7}), 3);
    EXPECT_EQ(rig.stats(), "1:OCI 2: 3: 4: 5:OCI 6: ");
    EXPECT_DOUBLE_EQ(rig.dm->SQL.select("SELECT F_CIJENA_ROBE FROM F_ROBA WHERE F_SIFRA_ROBE = 1").rows[0][0].asFloat(), 1.0);
    EXPECT_EQ(compare(), (std::set<int32_t>{2, 3, 4}));

    // Ours sent: one row, then all; only the marked rows go, and nothing differs afterwards.
    EXPECT_EQ(rig.core->Compare().SendOurs(Comparisons::Kind::Articles, {2}), 1);
    EXPECT_EQ(rig.stats(), "1:OCI 2:PRO 3: 4: 5:OCI 6: ");
    EXPECT_EQ(rig.core->Compare().SendOurs(Comparisons::Kind::Articles, {2, 3, 4}), 3);
    const Outcome o = rig.core->Devices().WriteChangedArticles();
    EXPECT_EQ(o.count(RecordOutcome::What::Written), 3) << rig.host.all();
    EXPECT_TRUE(compare().empty());
    EXPECT_EQ(rig.deviceHas(7), false);
}

// Operators, groups, tax rates and the header compare the same way: what changed in the list
// after a write is named, and nothing else beyond what the model never took.
TEST_P(Compare, OperatorsGroupsRatesAndHeader) {
    CoreRig rig(GetParam());
    LocalRows& rows = rig.core->Rows();
    rows.SetOperator("1", "Ana", "1234");
    rows.SetOperator("2", "Bojan", "1111");
    rows.SetGroup("1", "Hrana", "1");
    rows.SetGroup("2", "Pice", "0");
    rows.SetTaxRates({"25", "10", "5", "0"});
    rows.SetHeader({"Radnja", "051111", "Firma", "Ulica 1", "42"});
    rig.connect();
    RegisterCommands& r = rig.core->Register();
    r.WriteOperators(), r.WriteGroups(), r.WriteTaxRates(), r.WriteHeader();
    using Compared = Comparisons::Differences (Comparisons::*)();
    auto found = [&](Compared what) {
        const auto d = (rig.core->Compare().*what)();
        EXPECT_TRUE(d) << rig.lastLog();
        std::set<std::string> s;
        for (const Difference& x : d.value_or(std::vector<Difference>{})) s.insert(std::to_string(x.code) + " " + x.field);
        return s;
    };
    const Compared kinds[] = {&Comparisons::Operators, &Comparisons::Groups, &Comparisons::TaxRates, &Comparisons::Header};
    std::vector<std::set<std::string>> baseline;
    for (Compared k : kinds) baseline.push_back(found(k));
    if (rig.row().key == std::string("orbella")) {
        for (const auto& b : baseline) EXPECT_TRUE(b.empty()) << *b.begin();
    }

    rows.SetOperator("1", "Ana Marija", "1234");
    rig.dm->SQL.execute("DELETE FROM F_OPERATERI WHERE F_SIFRA_OPERATERA = 2");
    rows.SetGroup("1", "Hrana i pice", "1");
    rows.SetTaxRates({"20", "10", "5", "0"});
    rows.SetHeader({"Druga radnja", "051111", "Firma", "Ulica 1", "42"});
    rig.dm->SQL.commit();
    const std::set<std::string> planted[] = {{"1 naziv", "2 samo u kasi"}, {"1 naziv"}, {"1 stopa A"}, {"1 naziv objekta"}};
    for (size_t k = 0; k < 4; ++k) {
        // A record that differed already (one the model does not take) is not planted.
        std::set<std::string> expected = baseline[k], differed;
        for (const std::string& b : baseline[k]) differed.insert(b.substr(0, b.find(' ')));
        for (const std::string& p : planted[k])
            if (!differed.count(p.substr(0, p.find(' ')))) expected.insert(p);
        EXPECT_EQ(found(kinds[k]), expected) << k;
    }

    // Settled: the operator's name, the rate and the header's first line taken from the
    // register; the group's name marked to be sent, and sent.
    using K = Comparisons::Kind;
    Comparisons& c = rig.core->Compare();
    EXPECT_EQ(c.TakeFromRegister(K::Operators, {1}), 1);
    EXPECT_EQ(c.TakeFromRegister(K::TaxRates, {1}), 1);
    EXPECT_EQ(c.TakeFromRegister(K::Header, {1}), 1);
    EXPECT_EQ(c.SendOurs(K::Groups, {1}), 1);
    EXPECT_EQ(c.SendOurs(K::TaxRates, {1}), 0) << "rates carry no marks";
    rig.core->Register().WriteGroups();
    // What was taken no longer differs, whatever differed before; the rest is as it was.
    auto without1 = [](std::set<std::string> b) {
        for (auto it = b.begin(); it != b.end();) it = it->rfind("1 ", 0) == 0 ? b.erase(it) : std::next(it);
        return b;
    };
    std::set<std::string> operatorsLeft = without1(baseline[0]);
    operatorsLeft.insert("2 samo u kasi");  // not taken
    EXPECT_EQ(found(kinds[0]), operatorsLeft);
    EXPECT_EQ(found(kinds[1]), baseline[1]);
    for (size_t k = 2; k < 4; ++k) EXPECT_EQ(found(kinds[k]), without1(baseline[k])) << k;
    const auto header = rig.dm->SQL.select("SELECT F_NAZIV_OBJEKTA, F_TEL_BROJ FROM F_OBJEKAT").rows;
    EXPECT_EQ(header[0][1].asString(), "051111") << "the other lines stay the list's";
}

INSTANTIATE_TEST_SUITE_P(EveryModel, Compare, ::testing::ValuesIn(AllModels()), ModelName);

}  // namespace

namespace {

// A database the one-register version made (its new tables stripped again here) opens, and its
// first write of the changes sends exactly what its marks select.
TEST(OneRegisterVersion, TheFirstWriteOfTheChangesSendsWhatTheMarksSay) {
    TempDir folder;
    {
        Tdm_db dm;
        dm.DatabaseName = folder.file(Tdm_db::FileName);
        dm.Open();
        const char* marks[] = {"OCI", "", "NOV", "PRO", "OBR", "OCI"};
        for (int code = 1; code <= 6; ++code)
            dm.SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_NAZIV_ROBE, F_SIFRA_POR_STOPE, F_CIJENA_ROBE, "
                           "STAT) VALUES (1, ?, ?, 1, 1, ?)",
                           {code, "Artikal " + std::to_string(code), db::Value(std::string(marks[code - 1]))});
        dm.SQL.execute("UPDATE F_ROBA SET STAT = NULL WHERE STAT = ''");
        for (const char* drop : {"DROP TABLE DNEVNIK", "DROP TABLE KASA_ROBA", "DROP TABLE KASA_ZAPISI", "DROP TABLE KASE",
                                 "DROP SEQUENCE GEN_DNEVNIK"})
            dm.SQL.execute(drop);
        dm.SQL.commit();
    }
    CoreRig rig(0, false, folder.path() + "/");
    rig.connect();
    const Outcome o = rig.core->Devices().WriteChangedArticles();
    std::set<std::pair<int64_t, int>> sent;
    for (const RecordOutcome& r : o.records) sent.insert({r.key, static_cast<int>(r.what)});
    EXPECT_EQ(sent, (std::set<std::pair<int64_t, int>>{{3, static_cast<int>(RecordOutcome::What::Written)},
                                                        {4, static_cast<int>(RecordOutcome::What::Written)},
                                                        {5, static_cast<int>(RecordOutcome::What::Deleted)}}));
}

}  // namespace

namespace {

// The command line's words and a key/value map give a command the same arguments, and the same
// refusals for what does not fit.
TEST(CommandTable, WordsAndMapsGiveTheSameArgumentsAndRefusals) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        const char* command;
        std::vector<std::string> words;
        Map map;
        const char* refused;  // part of the error; null: taken
        Map expected;         // the arguments taken
    };
    const Case cases[] = {
        {"compare", {"all"}, {{"all", "true"}}, nullptr, {}},
        {"compare", {"1", "20"}, {{"from", "1"}, {"to", "20"}}, nullptr, {{"from", "1"}, {"to", "20"}}},
        {"compare", {"1"}, {{"from", "1"}}, "compare needs", {}},
        {"write-current", {"x"}, {{"code", "x"}}, "'x' is not a number", {}},
        {"write-current", {}, {}, "write-current needs", {}},
        {"detect", {"COM1", "tcp://h:1"}, {{"ports", "COM1,tcp://h:1"}}, nullptr, {{"ports", "COM1\ntcp://h:1"}}},
        {"backup", {}, {}, nullptr, {}},
        {"set-group", {"1", "Hrana", "0", "extra"}, {{"number", "1"}, {"name", "Hrana"}, {"rate", "0"}, {"extra", "1"}},
         "set-group", {}},
    };
    for (const Case& c : cases) {
        const CommandEntry* e = FindCommand(c.command);
        ASSERT_NE(e, nullptr) << c.command;
        std::string wordsError, mapError;
        const auto fromWords = ArgsFromWords(*e, c.words, wordsError);
        const auto fromMap = ArgsFromMap(*e, c.map, mapError);
        if (c.refused) {
            EXPECT_FALSE(fromWords) << c.command;
            EXPECT_FALSE(fromMap) << c.command;
            EXPECT_NE(wordsError.find(c.refused), std::string::npos) << wordsError;
            EXPECT_NE(mapError.find(c.command), std::string::npos) << mapError;
            continue;
        }
        ASSERT_TRUE(fromWords) << wordsError;
        ASSERT_TRUE(fromMap) << mapError;
        for (const CommandArg& arg : e->args) {
            EXPECT_EQ(fromWords->has(arg.name), c.expected.count(arg.name) > 0) << c.command << " " << arg.name;
            EXPECT_EQ(fromMap->has(arg.name), c.expected.count(arg.name) > 0) << c.command << " " << arg.name;
            if (c.expected.count(arg.name)) {
                EXPECT_EQ(fromWords->text(arg.name), c.expected.at(arg.name));
                EXPECT_EQ(fromMap->text(arg.name), c.expected.at(arg.name));
            }
        }
    }
    // One entry per name; only what talks to a register has a dry run.
    std::set<std::string> names;
    for (const CommandEntry& e : CommandTable()) {
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        if (e.plan) {
            EXPECT_EQ(e.kind, CommandKind::Device) << e.name;
        }
    }
}

}  // namespace

// Faults on the line during long commands, through the real window handlers, protocols and an
// embedded database, against both simulated registers on a pty. After every fault: the command
// ends, the log says whether everything went through, every local row is as before or equal to
// the register's copy, and Firebird's own validation finds the database sound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "CoreRig.h"
#include "DM_db_source.h"
#include "MarkonDevice.h"
#include "Orbella.h"
#include "OrbellaDevice.h"
#include "PtyDevice.h"
#include "TestSupport.h"
#include "U_Podesavanje.h"
#include "Workbook.h"

namespace {

enum class Command { WriteAll, ReadRange, Operators, Groups, Tax, Header };
// A fault of the simulator, or the line vanishing (the simulator gone) part-way.
struct LineFault {
    const char* name;
    sim::Fault fault;
    bool vanish = false;
};

const LineFault Faults[] = {
    {"silence", sim::Fault::Silence},    {"noise", sim::Fault::Noise},
    {"split", sim::Fault::Split},        {"bytewise", sim::Fault::ByteByByte},
    {"checksum", sim::Fault::BadChecksum}, {"sequence", sim::Fault::WrongSequence},
    {"nak", sim::Fault::Nak},            {"syn", sim::Fault::SynRun},
    {"ack", sim::Fault::GeneralAck},     {"refuse", sim::Fault::RefuseWrite},
    {"flood", sim::Fault::Flood},        {"vanish", sim::Fault::None, true},
};

// Faults the transport rides out: the answer still arrives whole.
bool harmless(const LineFault& f, bool orbella) {
    if (f.fault == sim::Fault::Noise || f.fault == sim::Fault::Split || f.fault == sim::Fault::ByteByByte) return true;
    // Busy bytes are part of the Markon's line protocol; sequence numbers, NAK and busy bytes
    // are the Markon's alone, and the simulated Orbella does not show them.
    return f.fault == sim::Fault::SynRun ||
           (orbella && (f.fault == sim::Fault::WrongSequence || f.fault == sim::Fault::Nak));
}

struct Article {
    std::string name, stat;
    double price = 0;
    bool operator==(const Article&) const = default;
};

std::string trimmed(std::string s) {
    while (!s.empty() && (static_cast<uint8_t>(s.back()) <= 0x20 || s.back() == '\xFF')) s.pop_back();
    size_t b = 0;
    while (b < s.size() && static_cast<uint8_t>(s[b]) <= 0x20) ++b;
    return s.substr(b);
}

using Param = std::tuple<int, Command, int>;  // registry row, command, fault

class LineFaults : public ::testing::TestWithParam<Param> {
protected:
    bool isOrbella() const { return rig->isOrbella(); }
    Command command() const { return std::get<1>(GetParam()); }
    const LineFault& fault() const { return Faults[std::get<2>(GetParam())]; }

    void SetUp() override {
        rig = std::make_unique<CoreRig>(std::get<0>(GetParam()));
        orbella = rig->orbella;
        markon = rig->markon;
        server = rig->server.get();
        dm = rig->dm.get();
        seedDevice();
        // Keeps the pty's number from going to another test's pty when the line vanishes.
        holder_ = open(server->Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        rig->core->ConnectReadTimeout = 20;  // the simulator answers at once; silence need not cost long
        seedLocal();
    }

    void TearDown() override {
        rig.reset();
        if (holder_ >= 0) close(holder_);
    }

    // The register holds articles 1..300 but every fourth, named "Kasa N".
    void seedDevice() {
        for (int code = 1; code <= 300; ++code) {
            if (code % 4 == 0) continue;
            const std::string name = "Kasa " + std::to_string(code);
            if (orbella) {
                auto& a = orbella->memory().articles[code - 1];
                std::memset(a.name, ' ', 36);
                std::memcpy(a.name, name.data(), name.size());
                a.name[36] = 0;
                a.price = code * 10;
                a.group = 0;
                a.tax = 1;
            } else {
                markon->memory().articles[code] = {name, "0", '\xC1', 1, std::to_string(code / 10) + "." +
                                                                            std::to_string(code % 10) + "0"};
            }
        }
    }

    // 200 local articles in every state, and a row in every other table.
    void seedLocal() {
        db::Table& t = dm->froba;
        for (int code = 1; code <= 200; ++code) {
            t.append();
            t.setField("F_ID_KASE", 1);
            t.setField("F_SIFRA_ROBE", code);
            t.setField("F_NAZIV_ROBE", "Lokal " + std::to_string(code));
            t.setField("F_CIJENA_ROBE", code * 1.5);
            t.setField("F_SIFRA_POR_STOPE", 1);
            t.setField("F_SIFRA_GRUPA", 1);
            t.setField("STAT", code % 10 == 0 ? "OBR" : code % 3 == 0 ? "PRO" : code % 3 == 1 ? "NOV" : "OCI");
            t.post();
        }
        for (auto [table, key, name] : {std::tuple{"f_operateri", "F_SIFRA_OPERATERA", "F_NAZIV_OPERATERA"},
                                        std::tuple{"f_grupe_roba", "F_SIFRA_GRUPA", "F_NAZIV_GRUPA"}})
            for (int n = 1; n <= 3; ++n)
                dm->sqlexec(std::string("insert into ") + table + " (F_ID_KASE, " + key + ", " + name +
                            ", STAT) values (1, " + std::to_string(n) + ", 'Lokal " + std::to_string(n) + "', 'PRO')");
        dm->sqlexec("insert into f_objekat (F_ID_KASE, F_RBR, F_NAZIV_OBJEKTA, F_NAZIV_FIRME) values (1, 1, 'Lokal', 'Firma')");
    }

    std::map<int, Article> articles() {
        std::map<int, Article> m;
        EXPECT_TRUE(dm->sqlopen("select f_sifra_robe, f_naziv_robe, f_cijena_robe, stat from f_roba"));
        for (dm->up.first(); !dm->up.eof(); dm->up.next())
            m[static_cast<int>(dm->up.fieldByName("F_SIFRA_ROBE").asInt())] = {
                trimmed(dm->up.fieldByName("F_NAZIV_ROBE").asString()), dm->up.fieldByName("STAT").asString(),
                dm->up.fieldByName("F_CIJENA_ROBE").asFloat()};
        return m;
    }
    std::string table(const char* sql) {
        std::string s;
        EXPECT_TRUE(dm->sqlopen(sql));
        for (dm->up.first(); !dm->up.eof(); dm->up.next()) {
            for (const auto& f : dm->up.fieldNames()) s += dm->up.fieldByName(f).asString() + ";";
            s += "\n";
        }
        return s;
    }
    std::string otherTables() {
        return table("select * from f_operateri order by 2") + table("select * from f_grupe_roba order by 2") +
               table("select * from poreskestope") + table("select * from f_objekat");
    }

    // The register's copy of an article, as a read stores it (nullopt: no article).
    std::optional<Article> deviceArticle(int code) {
        if (orbella) {
            if (code < 1 || code > sim::OrbellaDevice::Articles) return std::nullopt;
            const auto& a = orbella->memory().articles[code - 1];
            if (a.name[0] == 0xFF) return std::nullopt;
            return Article{trimmed(std::string(reinterpret_cast<const char*>(a.name), 36)), "OCI", a.price / 100.0};
        }
        auto it = markon->memory().articles.find(code);
        if (it == markon->memory().articles.end() || it->second.name.empty()) return std::nullopt;
        return Article{trimmed(it->second.name), "OCI", std::stod(it->second.price)};
    }

    // Faulted answers at these places of the command's answers; the rest answer cleanly.
    void scheduleFaults() {
        const std::set<int> at{1, 6, 17, 40, 90, 170, 300};
        for (int i = 0; i <= 300; ++i) server->InjectFault(at.count(i) && !fault().vanish ? fault().fault : sim::Fault::None);
    }

    void run() {
        // The line vanishes part-way through the command: at a chosen request the simulator
        // leaves that request unanswered and its pty goes away.
        if (fault().vanish) {
            const bool isLong = command() == Command::WriteAll || command() == Command::ReadRange;
            server->VanishAt(server->RequestsSeen() + (isLong ? 25 : 2));
        }
        runCommand();
    }

    void runCommand() {
        AppCore& c = *rig->core;
        switch (command()) {
            case Command::WriteAll: c.Devices().WriteAllArticles(); break;
            case Command::ReadRange: c.Devices().ReadArticleRange(1, 300); break;
            case Command::Operators: c.Register().WriteOperators(), c.Register().ReadOperators(); break;
            case Command::Groups: c.Register().WriteGroups(), c.Register().ReadGroups(); break;
            case Command::Tax: c.Register().WriteTaxRates(), c.Register().ReadTaxRates(); break;
            case Command::Header: c.Register().WriteHeader(), c.Register().ReadHeader(); break;
        }
    }

    std::vector<std::string> log() { return rig->log(); }

    // Firebird's own validation of the file, once this program has let it go.
    std::string validation() {
        rig->Release();
        TempDir lock;
        auto r = runProcess({"gfix", "-v", "-full", "-user", "ravlen", "-password", "x", rig->dir.file("tarvela.gdb")},
                            {"FIREBIRD_LOCK=" + lock.path()});
        return std::to_string(r.exitCode) + r.out + r.err;
    }

    std::unique_ptr<CoreRig> rig;
    std::shared_ptr<sim::OrbellaDevice> orbella;
    std::shared_ptr<sim::MarkonDevice> markon;
    sim::PtyDevice* server = nullptr;
    Tdm_db* dm = nullptr;
    int holder_ = -1;
};

TEST_P(LineFaults, NothingIsLostAndTheLogSaysWhatHappened) {
    rig->connect();
    const auto before = articles();
    const std::string othersBefore = otherTables();
    TF_Podesavanje& link = rig->link;
    const int64_t failedBefore = link.FailedExchanges;
    const size_t logBefore = log().size();
    // Answers the transport should ride out get room even on a busy machine; lost ones are
    // given up on soon.
    link.ReadTimeout = harmless(fault(), isOrbella()) ? 100 : 20;
    scheduleFaults();
    run();

    const auto lines = log();
    const bool summary = std::any_of(lines.begin() + static_cast<long>(logBefore), lines.end(),
                                     [](const std::string& l) { return l.rfind("Neuspjesno: ", 0) == 0; });
    if (harmless(fault(), isOrbella())) {
        EXPECT_EQ(link.FailedExchanges, failedBefore) << "the answers arrived whole";
        EXPECT_FALSE(summary);
    } else if (fault().fault != sim::Fault::GeneralAck && fault().fault != sim::Fault::RefuseWrite) {
        EXPECT_GT(link.FailedExchanges, failedBefore);
        EXPECT_TRUE(summary) << "a command with failed exchanges says so:\n" << rig->host.all();
    }

    // Every article is as it was, or as the register holds it; one deleted here is gone there.
    const auto after = articles();
    int compared = 0;
    std::set<int> codes;
    for (auto& [c, a] : before) codes.insert(c);
    for (auto& [c, a] : after) codes.insert(c);
    for (int code : codes) {
        ++compared;
        auto device = deviceArticle(code);
        auto was = before.find(code), is = after.find(code);
        if (is == after.end()) {
            EXPECT_FALSE(device) << "article " << code << " deleted here but the register still has it";
            continue;
        }
        if (was != before.end() && is->second == was->second) continue;
        ASSERT_TRUE(device) << "article " << code << " changed but the register has none";
        EXPECT_EQ(is->second, *device) << "article " << code << " is neither as before nor the register's copy";
    }
    EXPECT_GE(compared, 200);
    if (command() == Command::WriteAll || command() == Command::ReadRange) {
        EXPECT_EQ(otherTables(), othersBefore) << "an article command touches no other table";
    }
    EXPECT_EQ(validation(), "0") << "gfix finds the database sound";
}

std::string nameOf(const ::testing::TestParamInfo<Param>& info) {
    static const char* commands[] = {"WriteAll", "ReadRange", "Operators", "Groups", "Tax", "Header"};
    std::string f = Faults[std::get<2>(info.param)].name;
    f[0] = static_cast<char>(std::toupper(f[0]));
    return std::string(device::Models()[static_cast<size_t>(std::get<0>(info.param))].caption) +
           commands[static_cast<int>(std::get<1>(info.param))] + f;
}

// The long article commands meet every fault.
INSTANTIATE_TEST_SUITE_P(Articles, LineFaults,
                         ::testing::Combine(::testing::ValuesIn(AllModels()),
                                            ::testing::Values(Command::WriteAll, Command::ReadRange),
                                            ::testing::Range(0, static_cast<int>(std::size(Faults)))),
                         nameOf);
// The other tables' commands meet the faults that lose or spoil an answer.
INSTANTIATE_TEST_SUITE_P(OtherTables, LineFaults,
                         ::testing::Combine(::testing::ValuesIn(AllModels()),
                                            ::testing::Values(Command::Operators, Command::Groups, Command::Tax,
                                                              Command::Header),
                                            ::testing::Values(0, 4, 10, 11)),
                         nameOf);

}  // namespace

// ---- the local database's disk fills up -----------------------------------------------------------

namespace {

// A small filesystem of its own for the data folder, filled to `leaveKb` free. Root only: an
// ordinary user cannot mount one, and those tests skip.
class FullDisk {
public:
    explicit FullDisk(const TempDir& at) : path_(at.file("small")) {
        std::filesystem::create_directory(path_);
        mounted_ = geteuid() == 0 &&
                   runProcess({"mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", path_}).exitCode == 0;
        if (mounted_) chmod(path_.c_str(), 0777);
    }
    ~FullDisk() {
        if (mounted_) runProcess({"umount", "-l", path_});
    }
    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }
    void fill(size_t leaveKb) {
        struct statvfs s{};
        statvfs(path_.c_str(), &s);
        const size_t freeKb = s.f_bavail * s.f_frsize / 1024;
        if (freeKb > leaveKb) writeFile(path_ + "/filler", std::string((freeKb - leaveKb) * 1024, '\0'));
    }

private:
    std::string path_;
    bool mounted_ = false;
};

// What gfix reports beyond pages the failed writes left allocated but unused (warnings).
std::string validationErrors(const std::string& db) {
    TempDir lock;
    auto r = runProcess({"gfix", "-v", "-full", "-user", "ravlen", "-password", "x", db},
                        {"FIREBIRD_LOCK=" + lock.path()});
    std::string errors = r.exitCode == 0 ? "" : "exit " + std::to_string(r.exitCode) + "\n";
    std::istringstream lines(r.out + r.err);
    for (std::string l; std::getline(lines, l);)
        if (!l.empty() && l.find("Summary of validation errors") == std::string::npos &&
            l.find("page warnings") == std::string::npos)
            errors += l + "\n";
    return errors;
}

}  // namespace

// A read of many articles meets a full disk: the command stops at the first answer the
// database refuses and says why; what was stored before is the register's copy and stays.
TEST(DiskFull, AReadStopsWhenTheDatabaseTakesNoMoreAndKeepsWhatItStored) {
    TempDir dir;
    FullDisk disk(dir);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small filesystem needs root";
    {
        CoreRig rig(static_cast<int>(device::ModelIndex("orbella")), false, disk.path() + "/");
        for (int code = 1; code <= 4000; ++code) {
            const std::string name = "Artikal iz kase broj " + std::to_string(code);
            auto& a = rig.orbella->memory().articles[code - 1];
            std::memset(a.name, ' ', 36);
            std::memcpy(a.name, name.data(), name.size());
            a.name[36] = 0;
            a.price = code;
        }
        rig.core->ConnectReadTimeout = 20;
        disk.fill(300);
        rig.connect();
        const int before = rig.server->RequestsSeen();
        rig.core->Devices().ReadArticleRange(1, 4000);
        EXPECT_LT(rig.server->RequestsSeen() - before, 4000) << "the read stopped";
        const std::string log = "\n" + rig.host.all();
        const size_t stop = log.find("\nLokalna baza ne prima podatke (I/O error");
        EXPECT_NE(stop, std::string::npos) << log;
        EXPECT_NE(log.find("): komanda prekinuta\n", stop), std::string::npos) << log;
    }
    std::remove((disk.path() + "/filler").c_str());  // room to look at what was kept
    Tdm_db dm;
    dm.DatabaseName = disk.path() + "/tarvela.gdb";
    dm.Open();
    ASSERT_TRUE(dm.sqlopen("select f_sifra_robe, f_naziv_robe, f_cijena_robe from f_roba"));
    int kept = 0;
    for (dm.up.first(); !dm.up.eof(); dm.up.next(), ++kept) {
        const int code = static_cast<int>(dm.up.fieldByName("F_SIFRA_ROBE").asInt());
        EXPECT_EQ(trimmed(dm.up.fieldByName("F_NAZIV_ROBE").asString()), "Artikal iz kase broj " + std::to_string(code));
        EXPECT_EQ(dm.up.fieldByName("F_CIJENA_ROBE").asFloat(), code / 100.0);
    }
    EXPECT_GT(kept, 0);
    dm.SQL.detach();
    EXPECT_EQ(validationErrors(disk.path() + "/tarvela.gdb"), "");
}

// An import meets a full disk: it stops with an error dialog naming the reason, the command
// line says so in its exit status, and the rows committed before stay.
TEST(DiskFull, AnImportStopsWithTheReasonAndKeepsWhatWasCommitted) {
    TempDir dir;
    FullDisk disk(dir);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small filesystem needs root";
    {
        workbook::Writer book(dir.file("big.xlsx"));
        const char* titles[] = {"Sifra", "Naziv", "Cijena", "Stopa", "BarCode", "Grupa", "Kolicina"};
        for (int c = 0; c < 7; ++c) book.Text(1, c + 1, titles[c]);
        for (int r = 2; r <= 12001; ++r) {
            book.Number(r, 1, r - 1);
            book.Text(r, 2, "Artikal sa dugim imenom " + std::to_string(r - 1));
            book.Number(r, 3, 1.5);
            book.Number(r, 4, 1);
            book.Text(r, 5, "3870000000000");
            book.Number(r, 6, 1);
        }
        book.Save();
    }
    ASSERT_EQ(runProcess({TARVELA_CLI, "--dir", disk.path(), "dump", "stope"}).exitCode, 0);
    disk.fill(700);
    auto r = runProcess({TARVELA_CLI, "--dir", disk.path(), "import", dir.file("big.xlsx")});
    EXPECT_EQ(r.exitCode, 1) << r.err;  // an error dialog: the import could not run to its end
    EXPECT_NE(r.err.find("Greska upisa u bazu podataka! Uvoz je prekinut u redu "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    std::remove((disk.path() + "/filler").c_str());
    auto dump = runProcess({TARVELA_CLI, "--dir", disk.path(), "dump", "f_roba"});
    const auto rows = std::count(dump.out.begin(), dump.out.end(), '\n') - 1;
    EXPECT_GT(rows, 0);
    // What was committed is the workbook's first rows, without a gap (where the disk ran out,
    // at a row or at a batch's commit, decides how many).
    EXPECT_NE(dump.out.find("\n1;" + std::to_string(rows) + ";"), std::string::npos) << rows;
    EXPECT_EQ(validationErrors(disk.path() + "/tarvela.gdb"), "");
}

// A change whose statement went through but whose commit failed (the disk is full) is undone:
// the database never keeps, and later commits, a row the table does not show as posted. The
// same when the commit waits until the register answers, as in a device command: the change
// whose commit failed is rolled back and the changes committed before it stay.
class CommitOnAFullDisk : public ::testing::TestWithParam<bool> {};  // the commit waits

INSTANTIATE_TEST_SUITE_P(DiskFull, CommitOnAFullDisk, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Waiting" : "AtOnce"; });

TEST_P(CommitOnAFullDisk, AChangeWhoseCommitFailedIsNotKeptBehindTheTablesBack) {
    TempDir dir;
    FullDisk disk(dir);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small filesystem needs root";
    int committed = 0;
    {
        Tdm_db dm;
        dm.DatabaseName = disk.path() + "/tarvela.gdb";
        dm.Open();
        disk.fill(200);
        db::Table& t = dm.froba;
        t.open();
        std::optional<db::CommitBehind> behind;
        if (GetParam()) behind.emplace(dm.SQL);
        bool failed = false;
        for (int code = 1; code <= 20000 && !failed; ++code) {
            t.append();
            t.setField("F_ID_KASE", 1);
            t.setField("F_SIFRA_ROBE", code);
            t.setField("F_NAZIV_ROBE", "Artikal broj " + std::to_string(code));
            try {
                t.post();
                if (behind) dm.SQL.commitWaiting();
                committed = code;
            } catch (const db::DbError& e) {
                failed = true;
                EXPECT_TRUE(e.ioError) << e.what();
                if (!behind) {
                    EXPECT_EQ(t.state(), db::DatasetState::Insert) << "the row stays in edit";
                }
                if (t.state() == db::DatasetState::Insert) t.cancel();
            }
        }
        ASSERT_TRUE(failed) << "the disk never filled";
        if (!behind) {
            EXPECT_EQ(t.recordCount(), committed);
        }
        std::remove((disk.path() + "/filler").c_str());
        try {
            if (behind) behind->finish();
            dm.CommitIfActive();  // a later commit must not bring the failed row in
        } catch (const db::DbError&) {
        }
    }
    Tdm_db dm;
    dm.DatabaseName = disk.path() + "/tarvela.gdb";
    dm.Open();
    ASSERT_TRUE(dm.sqlopen("select count(*) as cnt, max(f_sifra_robe) as top from f_roba"));
    EXPECT_EQ(dm.up.fieldByName("cnt").asInt(), committed);
    EXPECT_EQ(dm.up.fieldByName("top").asInt(), committed);
    dm.SQL.detach();
    EXPECT_EQ(validationErrors(disk.path() + "/tarvela.gdb"), "");
}

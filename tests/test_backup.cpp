// Backups and restores as a user runs them, and as a damaged or hostile backup file, a user who
// names the wrong target, or a second program would meet them: nothing the user stored is lost,
// and nothing that failed reads as done.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "TestSupport.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

ProcessResult cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{TARVELA_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv);
}

// The engine's own tools, each with a lock folder of its own.
ProcessResult isql(const std::string& database, const std::string& sql, const TempDir& lock) {
    writeFile(lock.file("in.sql"), sql);
    return runProcess({ISQL, "-q", database, "-u", "ravlen", "-p", "x", "-i", lock.file("in.sql")},
                      {"FIREBIRD_LOCK=" + lock.path()});
}

ProcessResult engineTool(std::vector<std::string> argv, const TempDir& lock) {
    return runProcess(argv, {"FIREBIRD_LOCK=" + lock.path()});
}

long lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(folder)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// A shop's folder with 300 articles and two operators, and a backup of it (good.fbk).
class Shop : public ::testing::Test {
protected:
    void SetUp() override {
        d = dir.file("shop");
        ASSERT_EQ(cli({"--dir", d, "set-operator", "1", "Ana", "12"}).exitCode, 0);
        ASSERT_EQ(cli({"--dir", d, "set-operator", "2", "Bo", "13"}).exitCode, 0);
        auto r = isql(db(),
                      "set term ^;\nexecute block as declare i int = 1; begin while (i <= 300) do begin "
                      "insert into f_roba (f_id_kase, f_sifra_robe, f_naziv_robe, f_cijena_robe, stat) "
                      "values (1, :i, 'Artikl ' || :i, 1.5, 'NOV'); i = i + 1; end end^\ncommit^\n",
                      lock);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        good = dir.file("good.fbk");
        r = cli({"--dir", d, "backup", good});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        goodArticles = dump("f_roba");
        goodOperators = dump("f_operateri");
        ASSERT_EQ(std::count(goodArticles.begin(), goodArticles.end(), '\n'), 301);
    }
    std::string db() const { return d + "/tarvela.gdb"; }
    std::string dump(const std::string& table) { return cli({"--dir", d, "dump", table}).out; }
    // The database changed after the backup, so that a restore shows.
    void changeAfterBackup() {
        ASSERT_EQ(cli({"--dir", d, "set-operator", "3", "Ceca", "14"}).exitCode, 0);
        changedOperators = dump("f_operateri");
    }
    // A backup of a copy of the shop's database changed by `sql` (through the engine's tools).
    std::string foreignBackup(const std::string& name, const std::string& sql,
                              const std::vector<std::string>& gfixArgs = {}) {
        const std::string copy = dir.file(name + ".gdb"), file = dir.file(name + ".fbk");
        fs::copy_file(db(), copy);
        if (!sql.empty()) {
            EXPECT_EQ(isql(copy, sql, lock).exitCode, 0);
        }
        if (!gfixArgs.empty()) {
            std::vector<std::string> argv{GFIX};
            argv.insert(argv.end(), gfixArgs.begin(), gfixArgs.end());
            argv.insert(argv.end(), {copy, "-user", "ravlen", "-password", "x"});
            EXPECT_EQ(engineTool(argv, lock).exitCode, 0);
        }
        auto r = engineTool({GBAK, "-b", "-nodbtriggers", "-user", "ravlen", "-password", "x", copy, file}, lock);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return file;
    }

    TempDir dir, lock;
    std::string d, good, goodArticles, goodOperators, changedOperators;
};

// The user names the database itself, or a file that is there, as the backup's target: the
// database and the file stay exactly as they were, and no temporary file is left behind.
TEST_F(Shop, ABackupNeverReplacesTheDatabaseOrAFileNotAskedFor) {
    const std::string before = readFile(db());
    fs::create_symlink(db(), dir.file("link.fbk"));
    for (const std::string& target : {std::string("tarvela.gdb"), db(), d + "/../shop/tarvela.gdb", dir.file("link.fbk")}) {
        SCOPED_TRACE(target);
        const std::string cwd = fs::current_path();
        fs::current_path(d);
        auto r = cli({"--dir", d, "backup", target});
        fs::current_path(cwd);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("je sama baza podataka"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(dump("f_roba") == goodArticles);
    EXPECT_EQ(readFile(db()).size(), before.size());

    writeFile(dir.file("mine.fbk"), "the user's own file");
    auto r = cli({"--dir", d, "backup", dir.file("mine.fbk")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("vec postoji"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir.file("mine.fbk")), "the user's own file");
    r = cli({"--dir", d, "--yes", "backup", dir.file("mine.fbk")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(readFile(dir.file("mine.fbk")).size(), 1000u);

    // A target the engine cannot write: the failure removes only what the call made.
    fs::create_directory(dir.file("closed"));
    fs::permissions(dir.file("closed"), fs::perms::owner_read | fs::perms::owner_exec);
    r = cli({"--dir", d, "backup", dir.file("closed/x.fbk")});
    if (geteuid() != 0) {
        EXPECT_EQ(r.exitCode, 1);
    }
    fs::permissions(dir.file("closed"), fs::perms::owner_all);
    for (const auto& n : names(dir.path())) EXPECT_EQ(n.find(".tmp-"), std::string::npos) << n;
    for (const auto& n : names(d)) EXPECT_EQ(n.find(".tmp-"), std::string::npos) << n;
}

// Rotation removes only the program's own automatic backups past the last ten: never a file or
// folder of the user's with a similar name, and never the backup being restored, even when it
// is the oldest.
TEST_F(Shop, RotationKeepsTheUsersFilesAndTheBackupBeingRestored) {
    const std::string folder = d + "/backup";
    fs::create_directories(folder);
    writeFile(folder + "/tarvela-1-prije-popisa.fbk", "mine");
    fs::create_directory(folder + "/tarvela-20200101-000000.fbk");
    fs::copy_file(good, folder + "/tarvela-20000101-000000-rucna.fbk");  // the oldest of all
    for (int i = 0; i < 10; ++i) ASSERT_EQ(cli({"--dir", d, "backup"}).exitCode, 0);
    auto automatic = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(folder))
            n += e.is_regular_file() && e.path().filename().string().rfind("tarvela-20", 0) == 0;
        return n;
    };
    EXPECT_EQ(automatic(), 11) << "ten asked for, and the day's first of its own";
    EXPECT_FALSE(fs::exists(folder + "/tarvela-20000101-000000-rucna.fbk")) << "the oldest of that kind went";
    EXPECT_EQ(readFile(folder + "/tarvela-1-prije-popisa.fbk"), "mine");
    EXPECT_TRUE(fs::is_directory(folder + "/tarvela-20200101-000000.fbk"));

    // Restoring the oldest of the backups asked for: the backup the restore takes first (of
    // its own kind) must not rotate it away, nor any other.
    std::string oldest;
    for (const auto& n : names(folder))
        if (oldest.empty() && n.rfind("tarvela-2026", 0) == 0 && n.find("-dnevna") == std::string::npos)
            oldest = folder + "/" + n;
    ASSERT_FALSE(oldest.empty());
    changeAfterBackup();
    auto r = cli({"--dir", d, "--yes", "restore", oldest});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(oldest));
    EXPECT_EQ(dump("f_operateri"), goodOperators);
}

// Each reason keeps its own last ones: a burst of backups before taking records from a register
// never rotates away the day's first backup or those made before other changes.
TEST_F(Shop, ABurstOfOneKindOfBackupKeepsTheOthers) {
    const std::string folder = d + "/backup";
    fs::create_directories(folder);
    // Backups of earlier days and kinds, as an earlier run left them.
    fs::copy_file(good, folder + "/tarvela-20261101-080000-dnevna.fbk");
    fs::copy_file(good, folder + "/tarvela-20261101-090000.fbk");
    fs::copy_file(good, folder + "/tarvela-20261101-100000-prije-vracanja.fbk");
    for (int i = 0; i < 12; ++i)
        fs::copy_file(good, folder + "/tarvela-20261102-1000" + (i < 10 ? "0" : "") + std::to_string(i) + "-prije-uzimanja.fbk");
    ASSERT_EQ(cli({"--dir", d, "backup"}).exitCode, 0);  // rotation runs after every automatic backup
    const auto left = names(folder);
    int taking = 0;
    for (const auto& n : left) taking += n.find("-prije-uzimanja.fbk") != std::string::npos;
    EXPECT_EQ(taking, 10) << "the last ten of that kind";
    for (const char* kept : {"tarvela-20261101-080000-dnevna.fbk", "tarvela-20261101-090000.fbk",
                             "tarvela-20261101-100000-prije-vracanja.fbk"})
        EXPECT_TRUE(fs::exists(folder + "/" + kept)) << kept;
    EXPECT_FALSE(fs::exists(folder + "/tarvela-20261102-100000-prije-uzimanja.fbk"));
}

// Damaged and hostile backups: each either restores every row of every table or changes
// nothing and exits 1; none restores part of the data as a success. A backup of another schema,
// one with a trigger run at every connection, and a read-only one are refused.
TEST_F(Shop, ADamagedOrForeignBackupRestoresAllOrNothing) {
    const std::string bytes = readFile(good);
    struct Case {
        std::string name, file;
        bool mustFail;
    };
    std::vector<Case> cases;
    auto damaged = [&](const std::string& name, std::string b) {
        writeFile(dir.file(name), b);
        cases.push_back({name, dir.file(name), false});
    };
    for (double at : {0.1, 0.35, 0.5, 0.62, 0.8, 0.97})
        damaged("cut-" + std::to_string(at), bytes.substr(0, static_cast<size_t>(bytes.size() * at)));
    damaged("cut-last", bytes.substr(0, bytes.size() - 1));
    for (size_t at : {size_t{40}, size_t{900}, bytes.size() / 3, bytes.size() / 2, bytes.size() * 3 / 4}) {
        std::string b = bytes;
        b[at] = static_cast<char>(b[at] ^ 0x5A);
        damaged("flip-" + std::to_string(at), b);
    }
    cases.push_back({"extra table", foreignBackup("extra", "create table extra (x int);\ncommit;\n"), true});
    cases.push_back({"no operators table", foreignBackup("missing", "drop table f_operateri;\ncommit;\n"), true});
    cases.push_back({"on connect trigger",
                     foreignBackup("trigger",
                                   "set term ^;\ncreate trigger wipe on connect as begin delete from f_roba; end^\n"
                                   "commit^\n"),
                     true});
    cases.push_back({"our history trigger doing something else",
                     foreignBackup("history",
                                   "set term ^;\nalter trigger F_ROBA_PRICE_HISTORY as begin delete from f_operateri; end^\n"
                                   "commit^\n"),
                     true});
    cases.push_back({"read-only", foreignBackup("readonly", "", {"-mode", "read_only"}), true});

    changeAfterBackup();
    const std::string articles = dump("f_roba"), before = readFile(db());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(db(), before);
        auto r = cli({"--dir", d, "--yes", "restore", c.file});
        if (r.exitCode == 0) {
            // A flipped byte inside a name cannot be told from a name (the format has no
            // checksum); what must never happen is a restore with rows missing.
            EXPECT_FALSE(c.mustFail) << r.out;
            EXPECT_EQ(lines(dump("f_roba")), 301);
            EXPECT_EQ(lines(dump("f_operateri")), 3);
            EXPECT_NE(r.out.find("F_ROBA: 300"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_NE(r.err.find("Greska vracanja baze iz"), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("Baza vracena"), std::string::npos) << r.out;
            EXPECT_TRUE(dump("f_roba") == articles);
            EXPECT_EQ(dump("f_operateri"), changedOperators);
        }
    }
    for (const auto& n : names(d)) EXPECT_EQ(n.find("restore"), std::string::npos) << "left behind: " << n;
}

// Run from a terminal, a damaged backup must not make the engine wait for an answer there.
TEST_F(Shop, ARestoreNeverWaitsOnTheTerminal) {
    writeFile(dir.file("cut.fbk"), readFile(good).substr(0, 14592));
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, slave.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, slave.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, slave.c_str(), O_WRONLY, 0);
    const std::string file = dir.file("cut.fbk");
    const char* argv[] = {TARVELA_CLI, "--dir", d.c_str(), "--yes", "restore", file.c_str(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, TARVELA_CLI, &fa, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1200 && !ended; ++i) {
        char buf[256];
        (void)!read(master, buf, 0);  // nobody types anything
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    ASSERT_TRUE(ended) << "the restore waited on the terminal";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_TRUE(dump("f_roba") == goodArticles);
}

// The one situation a restore exists for: a database that no longer opens. It is kept under
// another name and the backup restored in its place.
TEST_F(Shop, ARestoreRepairsADatabaseThatWillNotOpen) {
    fs::resize_file(db(), 8192);
    auto r = cli({"--dir", d, "restore", good});
    EXPECT_EQ(r.exitCode, 1) << "nobody said yes";
    r = cli({"--dir", d, "--yes", "restore", good});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Ostecena baza sacuvana kao"), std::string::npos) << r.out;
    EXPECT_TRUE(dump("f_roba") == goodArticles);
    int kept = 0;
    for (const auto& n : names(d))
        if (n.rfind("tarvela.gdb.damaged-", 0) == 0) kept += fs::file_size(d + "/" + n) == 8192;
    EXPECT_EQ(kept, 1);
}

// A restore and any other program of the folder exclude each other: while a restore holds the
// folder, a local command is refused and says why; while a program uses it, a restore is refused.
TEST_F(Shop, ARestoreAndOtherProgramsExcludeEachOther) {
    const int fd = ::open((db() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);  // as a restore does
    auto r = cli({"--dir", d, "set-group", "1", "Pice", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("vraca iz rezervne kopije u drugom programu"), std::string::npos) << r.err;
    r = cli({"--dir", d, "--yes", "restore", good});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);  // as a window that uses the database
    r = cli({"--dir", d, "--yes", "restore", good});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("otvorena je u drugom programu"), std::string::npos) << r.err;
    EXPECT_EQ(cli({"--dir", d, "set-group", "1", "Pice", "1"}).exitCode, 0) << "a shared hold lets others work";
    close(fd);
}

}  // namespace

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// What the program writes for the user is the user's alone whatever the umask: the data
// folder, the database, the backups and the traffic log (which holds what the register was
// sent). The traffic log is never written through a symlink planted in its place.
TEST(Files, TheShopsFilesAreTheUsersAlone) {
    const mode_t old = ::umask(022);
    TempDir dir;
    const std::string d = dir.file("new/shop");
    auto r = cli({"--dir", d, "set-operator", "1", "Ana", "1234"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = cli({"--dir", d, "backup"});  // also the day's first backup, at the open
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(cli({"--dir", d, "backup", dir.file("mine.fbk")}).exitCode, 0);
    EXPECT_EQ(modeOf(d), 0700u);
    EXPECT_EQ(modeOf(d + "/tarvela.gdb"), 0600u);
    EXPECT_EQ(modeOf(d + "/backup"), 0700u);
    EXPECT_EQ(modeOf(dir.file("mine.fbk")), 0600u);
    int backups = 0;
    for (const auto& e : fs::directory_iterator(d + "/backup")) {
        ++backups;
        EXPECT_EQ(modeOf(e.path().string()), 0600u) << e.path();
    }
    EXPECT_GE(backups, 1);

    const std::string log = dir.file("traffic.log");
    r = runProcess({TARVELA_CLI, "--dir", d, "--simulate", "identify"}, {"TARVELA_TRAFFIC_LOG=" + log});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_NE(readFile(log).find(" TX "), std::string::npos);

    writeFile(dir.file("elsewhere"), "not a log");
    fs::create_symlink(dir.file("elsewhere"), dir.file("planted.log"));
    r = runProcess({TARVELA_CLI, "--dir", d, "--simulate", "identify"},
                   {"TARVELA_TRAFFIC_LOG=" + dir.file("planted.log")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readFile(dir.file("elsewhere")), "not a log");
    // A log file of another user's, planted where the log goes, is not written to.
    if (geteuid() == 0) {
        writeFile(dir.file("theirs.log"), "theirs");
        ASSERT_EQ(::chown(dir.file("theirs.log").c_str(), 65534, 65534), 0);
        r = runProcess({TARVELA_CLI, "--dir", d, "--simulate", "identify"},
                       {"TARVELA_TRAFFIC_LOG=" + dir.file("theirs.log")});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(readFile(dir.file("theirs.log")), "theirs");
    }
    ::umask(old);
}

}  // namespace

namespace {

// Bad input gives a clear error and exit 1, never an abort; a failed daily backup is a log
// line, not the failure of the command that opened the database.
TEST(Robustness, BadInputIsAnErrorAndASafetyNetFailureIsALogLine) {
    TempDir dir;
    auto r = runProcess({TARVELA_SIM, "--baud", "abc"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("--baud"), std::string::npos) << r.err;

    const std::string cwd = fs::current_path();
    fs::current_path(dir.path());
    r = cli({"--dir", "x:y", "set-group", "1", "Pice", "1"});
    fs::current_path(cwd);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("ne moze imati ':'"), std::string::npos) << r.err;

    const std::string d = dir.file("shop");
    fs::create_directory(d);
    writeFile(d + "/simulator-markon.mem", "A|1|zz|1|x|y|z\nO|x|41|12\nL|40|4\nA|2|41|1|999999999999|1|1\n");
    r = cli({"--dir", d, "--simulate", "--device", "markon", "identify"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

    writeFile(d + "/backup", "a file where the backup folder goes");  // as a full disk: no backup
    r = cli({"--dir", d, "set-tax", "17", "0", "99.99", "8"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Rezervna kopija baze nije napravljena"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(d + "/backup"), "a file where the backup folder goes");
    // A command the backup guards does not run without it.
    writeFile(dir.file("some.fbk"), "");
    r = cli({"--dir", d, "--yes", "restore", dir.file("some.fbk")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Rezervna kopija baze nije napravljena"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// set-article stores one article as F5/F6 would, under the same rules: a new code NOV, a known
// one PRO; a taken bar code, a rate the shop may not use, a bad number are refused (exit 1).
TEST(SetArticle, StoresOneArticleUnderTheDialogsRules) {
    TempDir dir;
    const std::string d = dir.path();
    auto r = cli({"--dir", d, "set-article", "15", "Mlijeko", "3870001", "1", "1", "1,20"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = cli({"--dir", d, "set-article", "15", "Mlijeko 1l", "3870001", "1", "1", "1.25", "10"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(cli({"--dir", d, "dump", "f_roba"}).out,
              "F_ID_KASE;F_SIFRA_ROBE;F_BAR_CODE;F_NAZIV_ROBE;F_SIFRA_GRUPA;F_SIFRA_POR_STOPE;F_CIJENA_ROBE;F_KOLICINA;"
              "STAT\n1;15;3870001;Mlijeko 1l;1;1;1.25;10;PRO\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"16", "Kefir", "003870001", "1", "1", "2"}, "Barkod vec postoji: artikal 15"},
        {{"16", "Kefir", "3870002", "1", "2", "2"}, "Poreska stopa robe nije dozvoljena (99.99)"},
        {{"16", "Kefir", "3870002", "1", "1", "dva"}, "Pogresan format broja!"},
        {{"0", "Kefir", "3870002", "1", "1", "2"}, "Sifra robe mora biti cijeli broj od 1 do 12000"},
        {{"16", "Kefir", "3870002", "1", "7", "2"}, "Poreska stopa robe nije u dozvoljenim granicama"},
        {{"16", "Kefir", "3870002", "1", "1", "50000000"}, "Cijena robe ne moze biti veca od 21474836.47"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--dir", d, "set-article"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = cli(args);
        EXPECT_EQ(r.exitCode, 1) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    r = cli({"--dir", d, "set-article", "16", "Kefir", "3870002", "", "1", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(cli({"--dir", d, "dump", "f_roba"}).out.find("\n1;16;3870002;Kefir;;1;2;0;NOV\n"), std::string::npos);
}

}  // namespace

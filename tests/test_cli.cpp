// tarvela-cli as a user runs it, and the database as other processes see it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <pty.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "TestSupport.h"

extern char** environ;

namespace {

ProcessResult cli(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{TARVELA_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, env);
}

// A child that posts an article and then keeps the database open until we kill it.
class HoldingChild {
public:
    HoldingChild(const std::string& dir, const std::string& code, const std::string& name) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        const char* argv[] = {DB_CHILD, dir.c_str(), code.c_str(), name.c_str(), nullptr};
        if (posix_spawn(&pid_, DB_CHILD, &fa, nullptr, const_cast<char**>(argv), environ) != 0)
            throw std::runtime_error("cannot start the child");
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
    }
    ~HoldingChild() {
        kill();
        if (out_) fclose(out_);
    }
    std::string firstLine() {
        char buf[64] = {};
        return fgets(buf, sizeof buf, out_) ? std::string(buf) : std::string();
    }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    FILE* out_ = nullptr;
};

TEST(Cli, DumpCreatesTheDatabaseAndPrintsTheSeedRows) {
    TempDir dir;
    auto r = cli({"--dir", dir.path(), "dump", "stope"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "ID;NAZIV\n0;A\n1;E\n2;J\n3;K\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("tarvela.gdb")));
    r = cli({"--dir", dir.path(), "dump", "F_ROBA"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "F_ID_KASE;F_SIFRA_ROBE;F_BAR_CODE;F_NAZIV_ROBE;F_SIFRA_GRUPA;F_SIFRA_POR_STOPE;"
              "F_CIJENA_ROBE;F_KOLICINA;STAT\n");
}

TEST(Cli, BadArgumentsExitWithOneAndSayWhy) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{}, "no command"},
        {{"--dir"}, "--dir needs a value"},
        {{"--dir", dir.path(), "frobnicate"}, "unknown command"},
        {{"--dir", dir.path(), "dump"}, "dump needs"},
        {{"--dir", dir.path(), "dump", "no_table"}, "Nepoznata tabela: no_table (tabele: F_ROBA, "},
    };
    for (const auto& c : cases) {
        auto r = cli(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A mistake costs two lines, not the whole help.
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
    EXPECT_NE(cli({"frobnicate"}).err.find("Upotreba: tarvela-cli [opcije] KOMANDA [ARGUMENTI] (tarvela-cli --help)"),
              std::string::npos);
}

// Text a register cannot take is refused when typed, naming what is wrong, and nothing is stored:
// a password with letters, letters the code page cannot hold, control codes.
TEST(Cli, TextTheRegisterCannotTakeIsRefusedByName) {
    TempDir dir;
    const std::string d = dir.path();
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"set-operator", "1", "Ana", "12ab"}, "Lozinka operatera mora biti broj"},
        {{"set-article", "1", "Kafa \xd7\xa9", "", "", "1", "2"}, "znakovi koji se ne mogu upisati: \xd7\xa9"},  // Hebrew
        {{"set-article", "1", "Kafa \xf0\x9f\x98\x80", "", "", "1", "2"}, "\xf0\x9f\x98\x80"},            // an emoji
        {{"set-article", "1", "Ka\tfa", "", "", "1", "2"}, "TAB"},
        {{"set-article", "1", "Ka\x1b" "fa", "", "", "1", "2"}, "ESC"},
        {{"set-group", "1", "Pi\x07" "ce", "1"}, "kontrolni znak 07"},
        {{"set-operator", "1", "Ana\x1b", "1234"}, "ESC"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--dir", d};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = cli(args);
        EXPECT_EQ(r.exitCode, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    for (const char* table : {"f_roba", "f_operateri", "f_grupe_roba"}) {
        const auto r = cli({"--dir", d, "dump", table});
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "only the heading: " << r.out;
    }
    EXPECT_EQ(cli({"--dir", d, "set-article", "1", "Šećer Ćevapi Đ", "", "", "1", "2"}).exitCode, 0) << "the shop's letters";
}

// The commands --help lists, in its order.
std::vector<std::string> helpCommands() {
    std::vector<std::string> names;
    bool inCommands = false;
    std::istringstream help(cli({"--help"}).out);
    for (std::string line; std::getline(help, line);) {
        if (line.find("commands") != std::string::npos && line.back() == ':') inCommands = true;
        else if (line.rfind("exit status", 0) == 0) inCommands = false;
        else if (inCommands && line.rfind("  ", 0) == 0 && line[2] != ' ')  // not a help line's continuation
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

TEST(Cli, TheHelpAndTheReadmeListTheSameCommands) {
    const std::vector<std::string> names = helpCommands();
    ASSERT_GE(names.size(), 20u);
    const std::string readme = readFile(README);
    // The README's list: from "A device command" to the exit status, each command in backticks.
    const size_t from = readme.find("A device command"), to = readme.find("Exit status", from);
    ASSERT_NE(from, std::string::npos);
    const std::string list = readme.substr(from, to - from);
    std::set<std::string> documented;
    for (size_t i = list.find('`'); i != std::string::npos; i = list.find('`', list.find('`', i + 1) + 1)) {
        const std::string item = list.substr(i + 1, list.find('`', i + 1) - i - 1);
        if (!item.empty() && item[0] >= 'a' && item[0] <= 'z') documented.insert(item.substr(0, item.find(' ')));
    }
    for (const std::string& n : names) EXPECT_EQ(documented.count(n), 1u) << n << " is not in the README";
    for (const std::string& d : documented)
        EXPECT_NE(std::find(names.begin(), names.end(), d), names.end()) << d << " is in the README, not in --help";
}

TEST(Cli, TheCommandLineRunsWithoutTheWidgetLibrary) {
    const ProcessResult r = runProcess({"ldd", TARVELA_CLI});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("libQt6Widgets"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("libQt6PrintSupport"), std::string::npos) << r.out;
}

TEST(Cli, AFileThatIsNotADatabaseIsReportedAndLeftAlone) {
    TempDir dir;
    std::string text;
    while (text.size() < 20000) text += "COM PORT INDEX=0\r\nnot a database\r\n";
    writeFile(dir.file("tarvela.gdb"), text);
    auto r = cli({"--dir", dir.path(), "dump", "f_roba"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Greska otvaranja baze podataka!"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not a valid database"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir.file("tarvela.gdb")), text);
}

TEST(Cli, AFolderWhereNoDatabaseCanBeCreatedIsReported) {
    TempDir dir;
    writeFile(dir.file("plainfile"), "x");
    auto r = cli({"--dir", dir.file("plainfile"), "dump", "f_roba"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Greska otvaranja baze podataka!"), std::string::npos) << r.err;
}

// The program as an ordinary user: root runs it as the unprivileged user nobody, anyone else
// as themselves.
ProcessResult cliAsUser(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv;
    if (geteuid() == 0) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.push_back(TARVELA_CLI);
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, env);
}

TEST(Cli, AReadOnlyFolderIsReportedWithTheSystemReason) {
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    std::filesystem::create_directory(dir.file("ro"));
    std::filesystem::create_directory(dir.file("lock"));
    chmod(dir.file("lock").c_str(), 0777);
    if (geteuid() != 0) chmod(dir.file("ro").c_str(), 0555);  // root's nobody cannot write it anyway
    std::vector<std::string> env{"FIREBIRD_LOCK=" + dir.file("lock")};
    if (cliAsUser({"--help"}, env).exitCode != 0) GTEST_SKIP() << "cannot run the program as nobody here";
    auto r = cliAsUser({"--dir", dir.file("ro"), "dump", "f_roba"}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Greska otvaranja baze podataka!"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("ro")));
}

// The engine's shared lock folder /tmp/firebird belongs to whoever ran a Firebird program
// first, with mode 0770. Another user must still open their own database.
TEST(Cli, ADatabaseOpensWhileTheSharedLockFolderBelongsToSomeoneElse) {
    const char* shared = "/tmp/firebird";
    if (geteuid() == 0) {
        mkdir(shared, 0770);  // as if root had run a Firebird program first
    }
    struct stat st{};
    if (stat(shared, &st) != 0 || (geteuid() != 0 && access(shared, W_OK) == 0) ||
        (geteuid() == 0 && (st.st_uid == 65534 || (st.st_mode & 0007) != 0)))
        GTEST_SKIP() << shared << " is open to this user here; scripts/test.sh arranges the case";
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    if (cliAsUser({"--help"}).exitCode != 0) GTEST_SKIP() << "cannot run the program as nobody here";
    // Whatever lock folder the test itself was given, the program must find its own.
    auto r = cliAsUser({"--dir", dir.path(), "dump", "stope"}, {"FIREBIRD_LOCK="});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\n3;K\n"), std::string::npos) << r.out;
}

// An installed program's folder is not the user's to write: the data goes to the user's data
// folder, made on first start.
TEST(Cli, WithoutAWritableProgramFolderTheDataGoesToTheUsersDataFolder) {
    const std::string programFolder = std::filesystem::path(TARVELA_CLI).parent_path().string();
    if (geteuid() != 0 && access(programFolder.c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user may write the program's folder";
    TempDir data;
    chmod(data.path().c_str(), 0777);
    if (cliAsUser({"--help"}).exitCode != 0) GTEST_SKIP() << "cannot run the program as nobody here";
    auto r = cliAsUser({"dump", "stope"}, {"XDG_DATA_HOME=" + data.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(data.file("tarvela/tarvela.gdb")));
    EXPECT_FALSE(std::filesystem::exists(programFolder + "/tarvela.gdb") && geteuid() != 0);
}

// Whether the process has blocked `sig` (it reads its termination signals from a signalfd).
bool blocks(pid_t pid, int sig) {
    std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("SigBlk:");
    if (at == std::string::npos) return false;
    unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (sig - 1)) & 1;
}

// A desktop logout sends SIGTERM. Behind an open error dialog the program must still end, as
// a close of its window does: settings written, exit status 0.
TEST(Window, TerminationClosesAnOpenDialogAndEndsTheProgram) {
    TempDir dir;
    writeFile(dir.file("tarvela.gdb"), "no database");  // opening it shows an error dialog
    std::string dirArg = dir.path();
    const char* argv[] = {TARVELA_WINDOW, "--dir", dirArg.c_str(), nullptr};
    std::vector<std::string> envStore{"QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, TARVELA_WINDOW, &fa, nullptr, const_cast<char**>(argv), env.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    for (int i = 0; i < 200 && !blocks(pid, SIGTERM); ++i) usleep(50'000);
    usleep(500'000);  // time for the dialog to come up
    kill(pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 400 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) usleep(50'000);
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program did not end on SIGTERM";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("tarvela.ini"))) << "the settings are written";
}

// A post is committed when it is made: killing the program right after loses nothing.
// While that program runs, a second one works on the same database and sees the post; one whose
// engine keeps its locks elsewhere (it could not see the first one's locks) is refused.
TEST(Cli, APostSurvivesAKillAndTwoProgramsShareTheDatabase) {
    TempDir dir;
    ASSERT_EQ(cli({"--dir", dir.path(), "dump", "stope"}).exitCode, 0);
    HoldingChild child(dir.path(), "42", "Hljeb \xC8");
    ASSERT_EQ(child.firstLine(), "posted\n");

    auto shared = cli({"--dir", dir.path(), "dump", "f_roba"});
    EXPECT_EQ(shared.exitCode, 0) << shared.err;
    EXPECT_NE(shared.out.find("\n1;42;;Hljeb \xC8;;;;;NOV\n"), std::string::npos) << shared.out;

    TempDir otherLock;
    auto busy = cli({"--dir", dir.path(), "dump", "f_roba"}, {"FIREBIRD_LOCK=" + otherLock.path()});
    EXPECT_EQ(busy.exitCode, 1);
    EXPECT_NE(busy.err.find("Greska otvaranja baze podataka!"), std::string::npos) << busy.err;
    EXPECT_NE(busy.err.find("Baza je otvorena u drugom programu koji drzi brave baze u "), std::string::npos)
        << busy.err;

    child.kill();
    auto r = cli({"--dir", dir.path(), "dump", "f_roba"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\n1;42;;Hljeb \xC8;;;;;NOV\n"), std::string::npos) << r.out;
}

// A backup holds the rows as they were when it was taken; restored, the database holds exactly
// them and passes the engine's own full check. The restore asks first, and is refused while
// another program holds the database.
TEST(Backup, ARestoredBackupHoldsExactlyItsRows) {
    TempDir dir;
    const std::string d = dir.path();
    ASSERT_EQ(cli({"--dir", d, "set-operator", "3", "Ana", "1234"}).exitCode, 0);
    ASSERT_EQ(cli({"--dir", d, "set-tax", "17", "0", "99.99", "8"}).exitCode, 0);
    const std::string operators = cli({"--dir", d, "dump", "f_operateri"}).out;
    const std::string rates = cli({"--dir", d, "dump", "poreskestope"}).out;
    auto r = cli({"--dir", d, "backup", dir.file("kept.fbk")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Rezervna kopija baze: " + dir.file("kept.fbk")), std::string::npos) << r.out;

    ASSERT_EQ(cli({"--dir", d, "set-operator", "4", "Branko", "1"}).exitCode, 0);
    ASSERT_EQ(cli({"--dir", d, "set-tax", "20", "10", "0", "0"}).exitCode, 0);
    r = cli({"--dir", d, "restore", dir.file("kept.fbk")});
    EXPECT_EQ(r.exitCode, 1) << "nobody said yes";
    EXPECT_NE(cli({"--dir", d, "dump", "f_operateri"}).out, operators);

    {
        HoldingChild child(d, "42", "Hljeb");
        ASSERT_EQ(child.firstLine(), "posted\n");
        r = cli({"--dir", d, "--yes", "restore", dir.file("kept.fbk")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("otvorena je u drugom programu"), std::string::npos) << r.err;
    }
    r = cli({"--dir", d, "--yes", "restore", dir.file("kept.fbk")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Baza vracena iz rezervne kopije " + dir.file("kept.fbk")), std::string::npos) << r.out;
    EXPECT_EQ(cli({"--dir", d, "dump", "f_operateri"}).out, operators);
    EXPECT_EQ(cli({"--dir", d, "dump", "poreskestope"}).out, rates);
    EXPECT_EQ(cli({"--dir", d, "dump", "f_roba"}).out.find("Hljeb"), std::string::npos);

    TempDir lock;
    auto check = runProcess({GFIX, "-v", "-full", dir.file("tarvela.gdb"), "-user", "ravlen", "-password", "x"},
                            {"FIREBIRD_LOCK=" + lock.path()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.out + check.err, "");

    // What the database held before the restore was backed up first.
    int automatic = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("backup"))) automatic += e.path().extension() == ".fbk";
    EXPECT_GE(automatic, 2) << "the day's first backup and the one before the restore";

    r = cli({"--dir", d, "--yes", "restore", dir.file("no-such.fbk")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(cli({"--dir", d, "dump", "f_operateri"}).out, operators) << "a failed restore changes nothing";
}

}  // namespace

namespace {

// The price list: every article not marked for deletion, in code order, as lines or a workbook.
TEST(Cli, ThePriceListInCodeOrder) {
    TempDir dir;
    const std::string d = dir.path();
    ASSERT_EQ(cli({"--dir", d, "set-article", "7", "Caj", "", "1", "1", "1.2"}).exitCode, 0);
    ASSERT_EQ(cli({"--dir", d, "set-article", "3", "Kafa; jaka", "", "1", "1", "2.5"}).exitCode, 0);
    auto r = cli({"--dir", d, "price-list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("3;Kafa\\x3B jaka;2.50\n7;Caj;1.20\n"), std::string::npos) << r.out;
    r = cli({"--dir", d, "price-list", dir.file("cjenovnik.xlsx")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(readFile(dir.file("cjenovnik.xlsx")).size(), 1000u);
    r = cli({"--dir", d, "price-list", dir.file("no-such-folder/x.xlsx")});
    EXPECT_EQ(r.exitCode, 1) << "a file that cannot be written is said";
}

// Firebird's own console reads a database that the program built: every table, column,
// type, width, required flag and index name, as the engine reports them.
TEST(Schema, TheEnginesOwnToolSeesEveryTableColumnAndIndex) {
    TempDir dir;
    ASSERT_EQ(cli({"--dir", dir.path(), "dump", "stope"}).exitCode, 0);
    TempDir lock;  // the console's engine would otherwise want the shared /tmp/firebird
    auto r = runProcess({ISQL, "-q", dir.file("tarvela.gdb"), "-u", "ravlen", "-p", "x", "-i",
                         GOLDEN_DIR "/schema.sql"},
                        {"FIREBIRD_LOCK=" + lock.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, readFile(GOLDEN_DIR "/schema.txt"));
}

}  // namespace

namespace {

// A restore run in a terminal: a backup cut short is refused within the engine's own time, never
// left waiting at the engine's prompt for a next volume on the terminal.
TEST(Restore, ACutBackupInATerminalEndsAndChangesNothing) {
    TempDir dir;
    const std::string d = dir.path();
    ASSERT_EQ(cli({"--dir", d, "set-tax", "0", "17", "10", "5"}).exitCode, 0);
    ASSERT_EQ(cli({"--dir", d, "backup", dir.file("whole.fbk")}).exitCode, 0);
    const std::string whole = readFile(dir.file("whole.fbk"));
    {
        std::ofstream cut(dir.file("cut.fbk"), std::ios::binary);
        cut << whole.substr(0, 3000);
    }
    const std::string before = cli({"--dir", d, "dump", "poreskestope"}).out;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string file = dir.file("cut.fbk");
        execl(TARVELA_CLI, TARVELA_CLI, "--dir", d.c_str(), "--yes", "restore", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The terminal stays open and silent, as a user who walked away leaves it.
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 1200 && done == 0; ++i) {  // two minutes at most: a hang, not a time limit
        char buf[512];
        while (read(master, buf, sizeof buf) > 0) {
        }
        done = waitpid(child, &status, WNOHANG);
        if (done == 0) usleep(100 * 1000);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(master);
    ASSERT_NE(done, 0) << "the restore waited on the terminal";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(cli({"--dir", d, "dump", "poreskestope"}).out, before);
}

}  // namespace

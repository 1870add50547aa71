// tarvela-cli's device commands as a user runs them: a process against the simulated register
// (--simulate), with the database in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "DM_db_source.h"
#include "FileLock.h"
#include "MarkonDevice.h"
#include "OrbellaDevice.h"
#include "OrbellaFrame.h"
#include "PtyDevice.h"
#include "TestSupport.h"

extern char** environ;

namespace {

ProcessResult cli(const TempDir& dir, std::vector<std::string> args) {
    std::vector<std::string> argv{TARVELA_CLI, "--dir", dir.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv);
}

// The command line with the clock at `local` ("YYYY-MM-DD HH:MM", the local zone) and running on
// from there; the machine's monotonic clock is left alone, as timed waits need it.
ProcessResult cliAt(const TempDir& dir, const std::string& local, std::vector<std::string> args) {
    std::vector<std::string> argv{"faketime", "--exclude-monotonic", "-f", "@" + local + ":00", TARVELA_CLI, "--dir", dir.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The clock's library is loaded ahead of the sanitizer's runtime in the sanitizer build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    return runProcess(argv, {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"});
}

struct NewArticle {
    int code;
    std::string name;
    double price;
    const char* stat = "NOV";
};

// Articles stored in the folder's database as the article dialog stores them (rate 1).
void storeArticles(const TempDir& dir, const std::vector<NewArticle>& rows) {
    Tdm_db dm;
    dm.DatabaseName = dir.file("tarvela.gdb");
    dm.Open();
    dm.froba.open();
    for (const NewArticle& a : rows) {
        dm.froba.append();
        dm.froba.setField("F_ID_KASE", 1);
        dm.froba.setField("F_SIFRA_ROBE", a.code);
        dm.froba.setField("F_NAZIV_ROBE", a.name);
        dm.froba.setField("F_CIJENA_ROBE", a.price);
        dm.froba.setField("F_SIFRA_POR_STOPE", 1);
        dm.froba.setField("STAT", a.stat);
        dm.froba.post();
    }
}

void addArticles(const TempDir& dir, std::vector<std::pair<int, const char*>> rows) {
    std::vector<NewArticle> articles;
    for (auto [code, stat] : rows) articles.push_back({code, "Artikal " + std::to_string(code), code * 1.5, stat});
    storeArticles(dir, articles);
}

// A register whose line goes dead after the connect: the command stops, says why, and the
// exit status says that not everything was done.
TEST(CliDevice, ACommandWithFailedExchangesExitsWithTwo) {
    TempDir dir;
    auto device = std::make_shared<sim::OrbellaDevice>("ORB0000000001");
    sim::PtyDevice server(sim::PtyDevice::Serve(device), 0);
    server.InjectFault(sim::Fault::None);  // the identification is answered
    server.SetStandingFault(sim::Fault::Silence);
    auto r = cli(dir, {"--port", server.Path(), "read-range", "1", "100"});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("Kasa ne odgovara (3 razmjene zaredom bez odgovora): komanda prekinuta\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Neuspjesno: 3 od 3 razmjena bez odgovora kase, 0 zahtjeva odbijeno\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(server.RequestsSeen(), 1 + 3 + 1) << "identify, three silent reads, end of link";
}

// The register goes away in the middle of writing everything (its simulator ends): the
// command stops and says so, the exit status says it, and no local article is lost.
TEST(CliDevice, TheLineVanishingMidCommandIsReportedAndCostsNothing) {
    TempDir dir;
    std::vector<std::pair<int, const char*>> rows;
    for (int code = 1; code <= 30; ++code) rows.push_back({code, "NOV"});
    addArticles(dir, rows);
    auto device = std::make_shared<sim::OrbellaDevice>("ORB0000000001");
    auto server = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(device), 0);
    const std::string port = server->Path();
    // Held open so that the pty's number is not handed to another test's pty once this one
    // is gone: the program must find no device there, not someone else's.
    const int holder = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    server->VanishAt(12);  // after the identification and five articles written and read back
    auto r = cli(dir, {"--port", port, "write-all"});
    close(holder);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("Kasa ne odgovara (3 razmjene zaredom bez odgovora): komanda prekinuta\n"),
              std::string::npos)
        << r.out;
    auto dump = cli(dir, {"dump", "f_roba"});
    int nov = 0, oci = 0;
    for (size_t at = 0; (at = dump.out.find(";NOV\n", at)) != std::string::npos; ++at) ++nov;
    for (size_t at = 0; (at = dump.out.find(";OCI\n", at)) != std::string::npos; ++at) ++oci;
    EXPECT_EQ(nov + oci, 30) << dump.out;
    EXPECT_EQ(oci, 5) << "the articles written and read back before the line went";
}

// The first lines of a device command: the data folder, the database, the connect.
std::string connected(const TempDir& dir, const std::string& ibo = "ORB0000000001") {
    return "Folder podataka: " + dir.path() + "/\nLokalna baza podataka otvorena..\nCOM port otvoren..\nVeza OK.. IBO = " +
           ibo + "\n";
}

// The output without the lines that name a backup made on the way (the day's first start, a
// read that replaces rows).
std::string withoutBackups(const std::string& out) {
    std::string kept;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        if (out.compare(at, 22, "Rezervna kopija baze: ") != 0) kept += out.substr(at, end - at);
        at = end;
    }
    return kept;
}

TEST(CliDevice, WritingChangedArticlesToTheSimulatedRegister) {
    TempDir dir;
    addArticles(dir, {{3, "OBR"}, {4, "PRO"}, {5, "NOV"}});
    auto r = cli(dir, {"--simulate", "write-changed"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(withoutBackups(r.out),
              connected(dir) + "Obrisan artikl broj=3\nUpisano 2, obrisano 1, odbijeno 0, bez odgovora 0\n");
    EXPECT_EQ(r.err, "");
    auto dump = cli(dir, {"dump", "f_roba"});
    EXPECT_NE(dump.out.find("\n1;4;"), std::string::npos);
    EXPECT_EQ(dump.out.find("\n1;3;"), std::string::npos) << "the OBR article is gone";
    EXPECT_NE(dump.out.find(";OCI\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("tarvela.ini"))) << "the command line writes no settings";

    // The simulated register keeps what it was given: a new run reads it back.
    Tdm_db dm;
    dm.DatabaseName = dir.file("tarvela.gdb");
    dm.Open();
    dm.sqlexec("Delete from f_roba");
    dm.CommitIfActive();
    dm.SQL.detach();
    r = cli(dir, {"--simulate", "read-range", "1", "10"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // What the read stored: the two articles of the range the register holds, nothing removed.
    EXPECT_EQ(withoutBackups(r.out), connected(dir) + "Citam robu iz kase\nCitanje zavrseno\nOcitano 2, obrisano lokalno 0\nSTORED=2\nREMOVED=0\n");
    EXPECT_NE(r.out.find("\nRezervna kopija baze: " + dir.path() + "/backup/tarvela-"), std::string::npos)
        << "a read that may remove rows keeps them in a backup first";
    dump = cli(dir, {"dump", "f_roba"});
    EXPECT_NE(dump.out.find("\n1;4;00000000000000;Artikal 4 "), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("\n1;5;00000000000000;Artikal 5 "), std::string::npos) << dump.out;
}

TEST(CliDevice, AdvertisingLinesAndMarkon) {
    TempDir dir;
    auto r = cli(dir, {"--simulate", "write-ads", "Akcija", "Dobrodosli"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(withoutBackups(r.out), connected(dir) + "Pokusavam upis reklamnih poruka!\nUnesen red zaglavlja broj =6\n"
                                 "Unesen red zaglavlja broj =7\nUpisano 2, obrisano 0, odbijeno 0, bez odgovora 0\n");
    r = cli(dir, {"--simulate", "read-ads"});
    EXPECT_EQ(withoutBackups(r.out),
              connected(dir) + "Ocitano 2, obrisano lokalno 0\nRED1=Akcija            \nRED2=Dobrodosli        \n");

    // Letters beyond ASCII, typed in the terminal (UTF-8), go out as the register's own letters
    // and come back to the terminal as typed.
    r = cli(dir, {"--simulate", "write-ads", "\xC4\x8C" "a\xC4\x8D" "ak \xC5\xA0" "abac", "\xC4\x90ur\xC4\x91" "evdan"});  // Čačak Šabac, Đurđevdan
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = cli(dir, {"--simulate", "read-ads"});
    EXPECT_EQ(withoutBackups(r.out), connected(dir) + "Ocitano 2, obrisano lokalno 0\nRED1=\xC4\x8C" "a\xC4\x8D" "ak \xC5\xA0" "abac       \nRED2=\xC4\x90ur\xC4\x91" "evdan         \n");

    // A line longer than the register keeps is cut, and the command says so.
    r = cli(dir, {"--simulate", "write-ads", "Akcija do kraja mjeseca", "Dobrodosli"});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("Reklamni red 1 skracen na 18 znakova"), std::string::npos) << r.out;

    // (A Markon in a folder of its own: on this folder's register the Orbella answered.)
    TempDir markon;
    r = cli(markon, {"--simulate", "--device", "markon", "read-header"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(withoutBackups(r.out), connected(markon, "MK0000000001") + "Ocitano 5, obrisano lokalno 0\n"
                         "F_ID_KASE;F_RBR;F_NAZIV_OBJEKTA;F_TEL_BROJ;F_NAZIV_FIRME;F_ADRESA_FIRME;F_STAT_BROJ\n1;1;;;;;\n");
}

// A technician's script over the network: local data set from the command line, sent, read
// back; the register found and identified by address.
TEST(CliDevice, ATechniciansCommandsOverTheNetwork) {
    TempDir dir;
    auto device = std::make_shared<sim::MarkonDevice>("MK0000000042");
    sim::PtyDevice server(sim::PtyDevice::Serve(device), 0, sim::PtyDevice::Tcp{});
    const std::string port = server.Path();
    auto r = cli(dir, {"detect", port});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n" + port + ";57600;markon;MK0000000042\n"), std::string::npos) << r.out;
    const std::vector<std::string> at = {"--device", "markon", "--port", port};
    auto withPort = [&](std::vector<std::string> args) {
        args.insert(args.begin(), at.begin(), at.end());
        return cli(dir, args);
    };
    r = withPort({"identify"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\nMODEL=markon\nIBO=MK0000000042\n"), std::string::npos) << r.out;

    for (const std::vector<std::string>& set :
         {std::vector<std::string>{"set-tax", "17", "0", "99.99", "8,5"},
          std::vector<std::string>{"set-operator", "3", "Ana", "1234"},
          std::vector<std::string>{"set-group", "2", "Pice", "1"},
          std::vector<std::string>{"set-header", "Radnja", "051 123", "Firma", "Glavna 1", "4400"}}) {
        r = cli(dir, set);
        EXPECT_EQ(r.exitCode, 0) << set[0] << r.err;
    }
    EXPECT_EQ(cli(dir, {"dump", "poreskestope"}).out, "ID;A;E;J;K\n1;17;0;99.99;8.5\n");
    EXPECT_EQ(cli(dir, {"dump", "f_operateri"}).out,
              "F_ID_KASE;F_SIFRA_OPERATERA;F_NAZIV_OPERATERA;F_LOZINKA_OPERATERA;STAT\n1;3;Ana;1234;NOV\n");
    EXPECT_EQ(cli(dir, {"dump", "f_grupe_roba"}).out, "F_ID_KASE;F_SIFRA_GRUPA;F_NAZIV_GRUPA;STAT;PORSTOPA\n1;2;Pice;NOV;1\n");
    EXPECT_NE(cli(dir, {"dump", "f_objekat"}).out.find("\n1;1;Radnja;051 123;Firma;Glavna 1;4400\n"), std::string::npos);
    r = cli(dir, {"set-operator", "3", "Ana", "4321"});
    EXPECT_NE(cli(dir, {"dump", "f_operateri"}).out.find("\n1;3;Ana;4321;PRO\n"), std::string::npos)
        << "a changed operator is marked PRO";

    ASSERT_EQ(withPort({"write-tax"}).exitCode, 0);
    r = withPort({"read-tax"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("ID;A;E;J;K\n1;17;0;99.99;8.5\n"), std::string::npos) << r.out;
    r = withPort({"read-operators"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("F_ID_KASE;F_SIFRA_OPERATERA;F_NAZIV_OPERATERA;F_LOZINKA_OPERATERA;STAT\n"), std::string::npos) << r.out;

    // Nothing answers at an address nobody serves: nothing found.
    r = cli(dir, {"detect", "tcp://127.0.0.1:1"});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find("Kasa nije pronadjena"), std::string::npos) << r.out;
}

// A password with letters that reached the list another way (an earlier version, a workbook)
// is refused at the write in the shop's words, the other operators still go, and the command
// does not end as done.
TEST(CliDevice, AnOperatorTheRegisterCannotTakeIsRefusedAndTheWriteIsNotDone) {
    TempDir dir;
    ASSERT_EQ(cli(dir, {"set-operator", "1", "Ana", "1234"}).exitCode, 0);
    ASSERT_EQ(cli(dir, {"set-operator", "2", "Iva", "4321"}).exitCode, 0);
    {
        Tdm_db dm;
        dm.DatabaseName = dir.file("tarvela.gdb");
        dm.Open();
        dm.SQL.execute("UPDATE F_OPERATERI SET F_LOZINKA_OPERATERA = '12ab' WHERE F_SIFRA_OPERATERA = 1");
        dm.SQL.commit();
    }
    const ProcessResult r = cli(dir, {"--simulate", "write-operators"});
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("Operater 1: Lozinka operatera mora biti broj"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("integer"), std::string::npos) << "no engine's or library's English: " << r.err;
    EXPECT_NE(cli(dir, {"journal"}).out.find(";2;"), std::string::npos) << "operator 2 was written";
}

TEST(CliDevice, CommandsThatCannotRunExitWithOne) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"read-range", "1"}, "read-range needs FROM TO, or all"},
        {{"write-current", "x"}, "'x' is not a number"},
        {{"--device", "kasa", "read-tax"}, "--device is orbella or markon"},
        {{"--port", "/dev/tarvela-no-such-port", "read-tax"}, "Cannot open device /dev/tarvela-no-such-port\n"},
        {{"--port", "tcp://127.0.0.1", "read-tax"}, "Cannot open device tcp://127.0.0.1\n"},
        {{"set-group", "9", "Pice", "1"}, "Dozvoljeno je max 8 grupa!"},
        {{"set-tax", "17", "x", "0", "8"}, "Poreska stopa 'x' nije broj od 0 do 99.99"},
        {{"--ibfk", "12345", "read-tax"}, "IBFK polje mora imati 6 cifara"},
        {{"--simulate", "write-current", "77"}, "Nepoznata sifra: 77"},
        {{"--simulate", "read-range", "100", "1"}, "Gornja granica ne moze biti manja od donje"},
        {{"--simulate", "delete-range", "100", "1"}, "Gornja granica ne moze biti manja od donje"},
    };
    for (const auto& c : cases) {
        auto r = cli(dir, c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

}  // namespace

namespace {

// Untrusted answers change nothing: a Markon whose every answer fails its checksum is no
// register found (identification counts only a checked answer), and its answers store nothing.
TEST(CliDevice, AnswersThatFailTheirFrameCheckChangeNothing) {
    TempDir dir;
    addArticles(dir, {{1, "NOV"}, {2, ""}});
    auto device = std::make_shared<sim::MarkonDevice>("MRK0000000001");
    sim::PtyDevice server(sim::PtyDevice::Serve(device), 0);
    server.SetStandingFault(sim::Fault::BadChecksum);
    auto r = cli(dir, {"--device", "markon", "--port", server.Path(), "identify"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("IBO=MRK"), std::string::npos) << r.out;
    const std::string before = cli(dir, {"dump", "f_roba"}).out;
    r = cli(dir, {"--device", "markon", "--port", server.Path(), "read-range", "1", "5"});
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(cli(dir, {"dump", "f_roba"}).out, before);
}

// A peer that answers every request with an empty article slot 5 (the answer to another
// request): the answer is refused, and local article 5 stays.
TEST(CliDevice, AnAnswerToAnotherRequestIsRefusedAndStoresNothing) {
    TempDir dir;
    addArticles(dir, {{1, "NOV"}, {5, ""}});
    auto device = std::make_shared<sim::OrbellaDevice>("ORB0000000001");
    sim::PtyDevice::Device hostile{
        [device](const uint8_t* b, size_t n) { return device->Receive(b, n); },
        [device](const sim::Bytes& r, sim::Fault f) {
            if (r.size() < 12 || r[7] == 0x67 || r[7] == 0x79) return device->Answer(r, f);
            // The request "read article 5" (the register counts from 0), with this request's header.
            sim::Bytes read(r.begin(), r.begin() + 7);
            read.insert(read.end(), {0x73, 2, 4, 0});
            uint8_t sum = 0, x = 0;
            for (uint8_t c : read) sum = static_cast<uint8_t>(sum + c), x ^= c;
            read.insert(read.end(), {sum, x, 0x0D});
            return device->Answer(read, f);
        }};
    sim::PtyDevice server(hostile, 0);
    auto r = cli(dir, {"--port", server.Path(), "write-current", "1"});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(cli(dir, {"dump", "f_roba"}).out.find("\n1;5;"), std::string::npos) << "article 5 kept";
}

}  // namespace

namespace {

// The label queue holds exactly what changed since the labels were last printed: a typed price,
// three of 100 prices changed by an import, an event's articles at its start; a net quantity
// gives the unit price; printing with --mark-printed empties it, and an event's labels come out
// ahead of its start at its prices.
TEST(CliDevice, TheLabelQueueHoldsExactlyWhatChanged) {
    TempDir dir;
    std::vector<std::pair<int, const char*>> rows;
    for (int code = 1; code <= 100; ++code) rows.emplace_back(code, "OCI");
    addArticles(dir, rows);
    auto queue = [&] {
        std::string codes;
        const std::string out = cli(dir, {"label-queue"}).out;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.find(';') != std::string::npos) codes += line.substr(0, line.find(';')) + " ";
        return codes;
    };
    auto printAll = [&](const char* expect) {
        const ProcessResult r = cli(dir, {"labels", dir.file("q.pdf"), "--changed", "--mark-printed"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), std::string(expect) + "\n");
    };
    const std::string first = queue();
    EXPECT_EQ(std::count(first.begin(), first.end(), ' '), 100) << "every new article: " << first;
    printAll("100");
    EXPECT_EQ(queue(), "");

    ProcessResult r = cli(dir, {"set-article", "5", "Artikal 5", "", "", "1", "9.99"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(cli(dir, {"label-queue"}).out.find("\n5;cijena 7.50 -> 9.99\n"), std::string::npos);
    printAll("1");

    // An import: the list exported, three prices changed in the workbook, read back.
    ASSERT_EQ(cli(dir, {"export", dir.file("lista.xlsx")}).exitCode, 0);
    r = runProcess({"/usr/bin/python3", "-c",
                    "import openpyxl\n"
                    "wb = openpyxl.load_workbook('" + dir.file("lista.xlsx") + "')\n"
                    "ws = wb.active\n"
                    "heads = [c.value for c in ws[1]]\n"
                    "code, price = heads.index('Sifra') + 1, heads.index('Cijena') + 1\n"
                    "for row in range(2, ws.max_row + 1):\n"
                    "    if int(ws.cell(row, code).value) in (17, 42, 99):\n"
                    "        ws.cell(row, price).value = 1.11\n"
                    "wb.save('" + dir.file("lista.xlsx") + "')\n"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = cli(dir, {"--yes", "import", dir.file("lista.xlsx")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(queue(), "17 42 99 ");
    printAll("3");

    // An event an hour from now: its articles are queued ahead with their coming prices, and its
    // labels come out at those prices; at its start the queue has them (not printed ahead).
    auto local = [](std::time_t t, const char* format) {
        char text[32];
        std::strftime(text, sizeof text, format, std::localtime(&t));
        return std::string(text);
    };
    const std::time_t now = std::time(nullptr);
    const std::string start = local(now + 3600, "%Y-%m-%d %H:%M"), end = local(now + 3 * 86400, "%Y-%m-%d %H:%M");
    ASSERT_EQ(cli(dir, {"event-add", "Vikend", start, end}).exitCode, 0);
    ASSERT_EQ(cli(dir, {"event-price", "1", "7", "5.00"}).exitCode, 0);
    ASSERT_EQ(cli(dir, {"event-price", "1", "8", "6.00"}).exitCode, 0);
    EXPECT_EQ(queue(), "7 8 ");
    EXPECT_NE(cli(dir, {"label-queue"}).out.find("\n7;od " + start + ": cijena 10.50 -> 5.00\n"), std::string::npos);
    r = cli(dir, {"labels", dir.file("akcija.pdf"), "--event", "1", "--layout", "roll-58x40"});
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "2\n") << r.out << r.err;
    const std::string ahead = runProcess({"pdftotext", "-layout", dir.file("akcija.pdf"), "-"}).out;
    for (const std::string& text : {std::string("5,00 €"), std::string("Redovna cijena: 10,50 €"), std::string("6,00 €"),
                                    std::string("Redovna cijena: 12,00 €"), "Akcija do " + (local(now + 3 * 86400, "%H:%M") == "00:00"
                                                       ? local(now + 3 * 86400 - 60, "%d.%m.%Y") + " 24:00"
                                                       : local(now + 3 * 86400, "%d.%m.%Y %H:%M"))})
        EXPECT_NE(ahead.find(text), std::string::npos) << text << "\n" << ahead;
    ASSERT_EQ(cliAt(dir, start, {"--simulate", "apply-events"}).exitCode, 0);
    EXPECT_NE(cli(dir, {"label-queue"}).out.find("\n7;cijena 10.50 -> 5.00\n8;cijena 12.00 -> 6.00\n"),
              std::string::npos);
    printAll("2");
    EXPECT_EQ(queue(), "");
    // Printed ahead, a label is not queued again when its price comes.
    ASSERT_EQ(cli(dir, {"event-add", "Cjenovnik", start}).exitCode, 0);
    ASSERT_EQ(cli(dir, {"event-price", "2", "9", "14.00"}).exitCode, 0);
    EXPECT_EQ(queue(), "9 ");
    printAll("1");
    EXPECT_EQ(queue(), "") << "printed ahead";
    ASSERT_EQ(cliAt(dir, start, {"--simulate", "apply-events"}).exitCode, 0);
    EXPECT_EQ(queue(), "") << "its price came as printed";

    // A net quantity: the unit price is on the label, and a change of it queues the label.
    r = cli(dir, {"set-article", "3", "Artikal 3", "", "", "1", "4.50", "--net", "500", "--unit", "g"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(cli(dir, {"label-queue"}).out.find("\n3;jedinicna cijena\n"), std::string::npos);
    r = cli(dir, {"labels", dir.file("j.pdf"), "--codes", "3"});
    EXPECT_NE(runProcess({"pdftotext", dir.file("j.pdf"), "-"}).out.find("9,00 €/kg"), std::string::npos);
    // The shop's choice of a unit price per 100 g: the labels with a unit price are queued again.
    printAll("1");
    ASSERT_EQ(cli(dir, {"unit-price-per", "100g"}).exitCode, 0);
    EXPECT_NE(cli(dir, {"label-queue"}).out.find("\n3;jedinicna cijena\n"), std::string::npos);
    r = cli(dir, {"labels", dir.file("j.pdf"), "--codes", "3"});
    EXPECT_NE(runProcess({"pdftotext", dir.file("j.pdf"), "-"}).out.find("0,90 €/100 g"), std::string::npos);
    EXPECT_EQ(cli(dir, {"unit-price-per", "lb"}).exitCode, 1);
    for (const auto& bad : std::vector<std::pair<std::vector<std::string>, const char*>>{
             {{"--unit", "kom"}, "Neto kolicina i jedinica mjere idu zajedno"},
             {{"--net", "1", "--unit", "lb"}, "Jedinica mjere je kg, g, l, ml, m ili kom"},
             {{"--net", "-2", "--unit", "kg"}, "nije broj veci od 0"}}) {
        std::vector<std::string> args = {"set-article", "3", "Artikal 3", "", "", "1", "4.50"};
        args.insert(args.end(), bad.first.begin(), bad.first.end());
        r = cli(dir, args);
        EXPECT_EQ(r.exitCode, 1) << bad.second;
        EXPECT_NE(r.err.find(bad.second), std::string::npos) << r.err;
    }
}

// A label printed ahead of an event shows the event's price with its own unit price and from when
// it holds; once the event has begun, no such date.
TEST(CliDevice, ALabelPrintedAheadSaysFromWhenWithItsOwnUnitPrice) {
    TempDir dir;
    ASSERT_EQ(cli(dir, {"set-article", "1", "Sir", "", "", "1", "1.89", "--net", "90", "--unit", "g"}).exitCode, 0);
    ASSERT_EQ(cli(dir, {"event-add", "Cjenovnik", "2030-01-10 08:00"}).exitCode, 0);
    ASSERT_EQ(cli(dir, {"event-price", "1", "1", "1.49"}).exitCode, 0);
    ProcessResult r = cli(dir, {"labels", dir.file("l.pdf"), "--event", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string shown = runProcess({"pdftotext", "-layout", dir.file("l.pdf"), "-"}).out;
    for (const char* text : {"1,49 €", "16,56 €/kg", "Vrijedi od 10.01.2030 08:00"})
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
    EXPECT_EQ(shown.find("21,00 €/kg"), std::string::npos) << "not today's unit price: " << shown;

    ASSERT_EQ(cliAt(dir, "2030-01-10 08:00", {"labels", dir.file("l.pdf"), "--event", "1"}).exitCode, 0);
    shown = runProcess({"pdftotext", "-layout", dir.file("l.pdf"), "-"}).out;
    EXPECT_EQ(shown.find("Vrijedi od"), std::string::npos) << "in force: " << shown;
}

// A reduction's label: the price it reduces, its last day, and the lowest price of the 30 days
// before it started from the price history (here planted: 8.00 set within the window, 7.50 set
// after the start, 11.00 before the window opened and 12.00 long before it).
TEST(CliDevice, AReductionsLabelShowsTheLowestPriceOfThe30DaysBeforeIt) {
    TempDir dir;
    storeArticles(dir, {{1, "Kafa", 10.0}});
    {
        Tdm_db dm;
        dm.DatabaseName = dir.file("tarvela.gdb");
        dm.Open();
        dm.SQL.execute("DELETE FROM PRICE_HISTORY");
        int id = 100;
        for (auto [time, price] : std::vector<std::pair<const char*, double>>{{"2029-10-01 10:00:00.0000", 12.0},
                                                                            {"2029-12-01 10:00:00.0000", 11.0},
                                                                            {"2029-12-20 10:00:00.0000", 8.0},
                                                                            {"2029-12-28 10:00:00.0000", 10.0},
                                                                            {"2030-01-11 10:00:00.0000", 7.5}})
            dm.SQL.execute("INSERT INTO PRICE_HISTORY (ID, F_SIFRA_ROBE, VRIJEME, PRICE) VALUES (?, 1, ?, ?)",
                           {id++, time, price});
        dm.SQL.commit();
    }
    ASSERT_EQ(cli(dir, {"event-add", "Vikend", "2030-01-10 08:00", "2030-01-13 00:00"}).exitCode, 0);
    ASSERT_EQ(cli(dir, {"event-price", "1", "1", "6.00"}).exitCode, 0);
    for (const char* when : {"ahead", "live"}) {
        SCOPED_TRACE(when);
        if (std::string(when) == "live") {
            ASSERT_EQ(cliAt(dir, "2030-01-10 08:00", {"--simulate", "apply-events"}).exitCode, 0);
        }
        const ProcessResult r = std::string(when) == "live" ? cli(dir, {"labels", dir.file("l.pdf"), "--codes", "1"})
                                                            : cli(dir, {"labels", dir.file("l.pdf"), "--event", "1"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string shown = runProcess({"pdftotext", "-layout", dir.file("l.pdf"), "-"}).out;
        // An end at midnight is the last day's 24:00.
        for (const char* text : {"6,00 €", "Redovna cijena: 10,00 €", "Najniža cijena u zadnjih 30 dana: 8,00 €",
                                 "Akcija do 12.01.2030 24:00"})
            EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
    }
}

// The command line started with its output in `out`; nothing on its input.
pid_t spawnCli(const TempDir& dir, std::vector<std::string> args, const std::string& out) {
    args.insert(args.begin(), {TARVELA_CLI, "--dir", dir.path()});
    return spawnProcess(args, out);
}

// Its exit status, or -1 when it did not end within a minute (then it is killed).
int exitOf(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 600; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

void waitForLine(const std::string& file, const std::string& line) {
    for (int i = 0; i < 300 && readFile(file).find(line) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Ctrl-C or SIGTERM in the middle of a long command is Stop: it ends after the exchange in
// flight, says it was stopped, keeps what was done, and exits 2 (the database engine does not
// shut the connection under it).
TEST(CliDevice, ASignalStopsALongCommandAndKeepsWhatWasDone) {
    TempDir dir;
    std::vector<std::pair<int, const char*>> rows;
    for (int code = 1; code <= 400; ++code) rows.emplace_back(code, "NOV");
    addArticles(dir, rows);
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const std::string out = dir.file("out.txt");
        const pid_t pid = spawnCli(dir, {"--simulate", "write-all"}, out);
        ASSERT_GT(pid, 0);
        // Once the register answered, some articles go out, then the signal comes.
        waitForLine(out, "Veza OK");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        kill(pid, sig);
        const int status = exitOf(pid);
        const std::string log = readFile(out);
        EXPECT_EQ(status, 2) << log;
        EXPECT_NE(log.find("Komanda prekinuta signalom"), std::string::npos) << log;
        EXPECT_NE(log.find("Prekinuto na zahtjev korisnika: Upisano "), std::string::npos) << log;
        EXPECT_EQ(log.find("shutdown"), std::string::npos) << log;
        const std::string table = cli(dir, {"dump", "f_roba"}).out;
        EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 401) << "no article lost";
    }
}

// Two programs on the shop's own database write one register at once: the second waits for the
// first, says so, then sends; both end complete, and neither saw a lock error of the database.
TEST(CliDevice, TwoProgramsOnTheLocalDatabaseTakeTurnsAtOneRegister) {
    TempDir dir;
    std::vector<std::pair<int, const char*>> rows;
    for (int code = 1; code <= 40; ++code) rows.emplace_back(code, "NOV");
    addArticles(dir, rows);
    auto device = std::make_shared<sim::OrbellaDevice>("ORB0000000005");
    sim::PtyDevice line(sim::PtyDevice::Serve(device), 0, sim::PtyDevice::Tcp{});
    ASSERT_EQ(cli(dir, {"--device", "orbella", "--port", line.Path(), "add-register", "Kasa"}).exitCode, 0);
    const std::string first = dir.file("first.txt");
    const pid_t pid = spawnCli(dir, {"--register", "1", "write-all"}, first);
    ASSERT_GT(pid, 0);
    waitForLine(first, "Veza OK");
    const ProcessResult second = cli(dir, {"--register", "1", "write-all"});
    EXPECT_EQ(exitOf(pid), 0) << readFile(first);
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("Kasa 1: drugi program (prozor, tarvela-cli ili agent) upravo radi s njom; cekam da zavrsi"),
              std::string::npos)
        << second.out;
    EXPECT_NE(second.out.find("Kasa 1 je slobodna"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("Upisano 40, obrisano 0"), std::string::npos) << second.out;
    EXPECT_NE(readFile(first).find("Upisano 40, obrisano 0"), std::string::npos) << readFile(first);
    EXPECT_TRUE(second.err.empty()) << second.err;
}

// A register another program is talking to when the agent's round comes is left for the next
// round, said as such: it is journaled as nothing unknown (it was never asked), not as silent.
TEST(CliDevice, TheAgentLeavesARegisterBusyWithAnotherProgramForTheNextRound) {
    TempDir dir;
    addArticles(dir, {{1, "NOV"}});
    auto device = std::make_shared<sim::OrbellaDevice>("ORB0000000008");
    sim::PtyDevice line(sim::PtyDevice::Serve(device), 0, sim::PtyDevice::Tcp{});
    ASSERT_EQ(cli(dir, {"--device", "orbella", "--port", line.Path(), "add-register", "Kasa"}).exitCode, 0);
    db::ByteLock other;  // as the window holds the register it talks to
    std::string error;
    ASSERT_TRUE(other.take(dir.file("tarvela.gdb.lock"), (1L << 20) + 1, error)) << error;
    const std::string out = dir.file("agent.txt");
    const pid_t pid = spawnCli(dir, {"agent"}, out);
    ASSERT_GT(pid, 0);
    waitForLine(out, "Kasa 1: drugi program radi s njom, ponovo za minutu");
    kill(pid, SIGTERM);
    exitOf(pid);
    EXPECT_EQ(line.RequestsSeen(), 0) << readFile(out);
    EXPECT_EQ(cli(dir, {"journal"}).out.find("bez odgovora"), std::string::npos) << cli(dir, {"journal"}).out;
}

// Two programs applying the price events at the same moment (two agents, or the window's
// "Primijeni sada" beside the agent): one applies, the other finds the list brought to the
// prices due; neither fails or prints the engine's words, and each price changes once.
TEST(CliDevice, TwoProgramsApplyingAtOnceApplyOnce) {
    TempDir dir;
    std::vector<std::pair<int, const char*>> rows;
    for (int code = 1; code <= 2000; ++code) rows.emplace_back(code, "NOV");
    addArticles(dir, rows);
    ASSERT_EQ(cli(dir, {"event-add", "Vikend", "2030-01-10 08:00", "2030-01-12 20:00"}).exitCode, 0);
    ASSERT_EQ(cli(dir, {"event-rule", "1", "-10"}).exitCode, 0);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string env = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0";
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        pids[i] = spawnProcess({"/usr/bin/env", env, "faketime", "--exclude-monotonic", "-f", "@2030-01-10 08:00:00", TARVELA_CLI, "--dir",
                                dir.path(), "apply-events"},
                               dir.file("apply" + std::to_string(i) + ".txt"));
        ASSERT_GT(pids[i], 0);
    }
    for (int i = 0; i < 2; ++i) {
        const std::string out = dir.file("apply" + std::to_string(i) + ".txt");
        EXPECT_NE(exitOf(pids[i]), -1) << readFile(out);
        EXPECT_EQ(readFile(out).find("erased"), std::string::npos) << readFile(out);
        EXPECT_EQ(readFile(out).find("conflict"), std::string::npos) << readFile(out);
    }
    Tdm_db dm;
    dm.DatabaseName = dir.file("tarvela.gdb");
    dm.Open();
    EXPECT_EQ(dm.SQL.select("SELECT COUNT(*) FROM DNEVNIK WHERE KOMANDA = 'apply-events'").rows.at(0).at(0).asInt(), 2000)
        << "each price changed once";
    EXPECT_EQ(dm.SQL.select("SELECT COUNT(*) FROM PROMOTION_PRICES").rows.at(0).at(0).asInt(), 2000);
    EXPECT_EQ(dm.SQL.select("SELECT COUNT(*) FROM REGULAR_PRICES").rows.at(0).at(0).asInt(), 2000);
}

// The service writes what a register lacks, says of one that does not answer that it tries it
// again (in its log and the journal), and ends on SIGTERM while it waits for the next minute (a
// signal taken on one of the engine's threads once left the engine spinning at the database's
// detach, and the service never ended).
TEST(CliDevice, TheAgentWritesWhatARegisterLacksAndEndsOnSigterm) {
    TempDir dir;
    addArticles(dir, {{1, "NOV"}, {2, "NOV"}});
    auto device = std::make_shared<sim::OrbellaDevice>("ORB0000000007");
    sim::PtyDevice line(sim::PtyDevice::Serve(device), 0, sim::PtyDevice::Tcp{});
    ASSERT_EQ(cli(dir, {"--device", "orbella", "--port", line.Path(), "add-register", "Kasa"}).exitCode, 0);
    ASSERT_EQ(cli(dir, {"--device", "orbella", "--port", "tcp://127.0.0.1:9", "add-register", "Ugasena"}).exitCode, 0);
    const std::string out = dir.file("agent.txt");
    const pid_t pid = spawnCli(dir, {"agent"}, out);
    ASSERT_GT(pid, 0);
    waitForLine(out, "Kasa 2: nije odgovorila, ponovo za minutu");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
    const int status = exitOf(pid);
    const std::string log = readFile(out);
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("Upisano 2, obrisano 0"), std::string::npos) << log;
    EXPECT_NE(log.find("Kasa 2: nije odgovorila, ponovo za minutu"), std::string::npos) << log;
    EXPECT_NE(log.find("Agent zaustavljen"), std::string::npos) << log;
    EXPECT_NE(cli(dir, {"journal"}).out.find(";2;agent;kasa;2;bez odgovora - ishod nepoznat;nije odgovorila, ponovo za minutu\n"),
              std::string::npos);
}

}  // namespace

namespace {

struct Pty {
    int master = -1, slave = -1;
    std::string path;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("pty");
        path = ptsname(master);
        slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        close(master);
    }
    std::string drained() {
        std::string got;
        char buf[256];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
        return got;
    }
};

bool sameTermios(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b) &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// A search for registers sends nothing to a port another program has open, says why it left
// it, and leaves its line settings as they were; a free port it tries gets its settings back.
TEST(CliDevice, DetectLeavesPortsOtherProgramsUseAlone) {
    TempDir dir;
    std::vector<std::unique_ptr<Pty>> held;
    std::vector<termios> before;
    std::vector<std::string> args{"detect"};
    for (int i = 0; i < 5; ++i) {
        held.push_back(std::make_unique<Pty>());
        termios t{};
        ASSERT_EQ(tcgetattr(held.back()->slave, &t), 0);
        before.push_back(t);
        args.push_back(held.back()->path);
    }
    Pty free;
    termios freeBefore{};
    ASSERT_EQ(tcgetattr(free.slave, &freeBefore), 0);
    close(free.slave);
    free.slave = -1;
    args.push_back(free.path);
    auto r = cli(dir, args);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;  // no register found
    for (size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(held[i]->path);
        EXPECT_EQ(held[i]->drained(), "") << "nothing sent";
        termios after{};
        ASSERT_EQ(tcgetattr(held[i]->slave, &after), 0);
        EXPECT_TRUE(sameTermios(before[i], after));
        EXPECT_NE(r.out.find("Port " + held[i]->path + " preskocen: otvoren u drugom programu"), std::string::npos)
            << r.out;
    }
    EXPECT_NE(free.drained(), "") << "the free port was tried";
    const int again = open(free.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    termios freeAfter{};
    ASSERT_EQ(tcgetattr(again, &freeAfter), 0);
    close(again);
    EXPECT_TRUE(sameTermios(freeBefore, freeAfter));
}

}  // namespace

namespace {

// What the shop types comes back as typed: a name written to the Orbella and read back by the
// write's own read-back is stored byte for byte under either code page, and the register holds
// it in its own letters (Š as 0x5E under "Latinica", И as 0x88 under "Cirilica").
// Every letter a register can hold under a code page, in article names written with "Upisi
// sve" and read back: each name comes back byte for byte, on both models and both code pages.
TEST(CliDevice, EveryLetterTheRegisterHoldsComesBack) {
    for (const char* model : {"orbella", "markon"})
        for (int cp : {0, 1}) {
            SCOPED_TRACE(std::string(model) + (cp ? " cirilica" : " latinica"));
            std::string letters;
            for (int b = 0x80; b < 0xFF; ++b) {
                const std::string one(1, static_cast<char>(b));
                // The Markon keeps every byte; the Orbella one character set.
                if (std::string(model) == "markon" || orbella::NotHeld(one, cp).empty()) letters += one;
            }
            std::vector<NewArticle> articles;
            for (size_t at = 0; at < letters.size(); at += 16)  // 18 with "A ", what the Markon keeps
                articles.push_back({static_cast<int>(articles.size()) + 1, "A " + letters.substr(at, 16), 1.0});
            TempDir dir;
            storeArticles(dir, articles);
            auto r = cli(dir, {"--simulate", "--device", model, "--codepage", cp ? "cirilica" : "latinica", "write-all"});
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
            Tdm_db dm;
            dm.DatabaseName = dir.file("tarvela.gdb");
            dm.Open();
            dm.froba.open();
            for (const NewArticle& a : articles) {
                ASSERT_TRUE(dm.froba.locate("F_SIFRA_ROBE", a.code));
                EXPECT_EQ(dm.froba.fieldByName("STAT").asString(), "OCI") << "read back from the register";
                const std::string back = dm.froba.fieldByName("F_NAZIV_ROBE").asString();
                EXPECT_EQ(back.substr(0, back.find_last_not_of(' ') + 1), a.name) << a.code;
            }
        }
}

TEST(CliDevice, NamesComeBackFromTheOrbellaAsTyped) {
    struct Case {
        const char* codepage;
        std::string name, inRegister;
    } cases[] = {
        {"latinica", "\xC8okolada \x8Aumska \x8Euta \xE8\x9A\x9E\xF0\xE6", "]okolada ^umska _uta }~\x7F{|"},
        {"cirilica", "\xC8\xE3\xF0\xE0 \x80\x90\x8A\x9A", "\x88\xA3\xB0\xA0 \x9A\xBA\x9F\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codepage);
        TempDir dir;
        storeArticles(dir, {{7, c.name, 2.5}});
        auto r = cli(dir, {"--simulate", "--codepage", c.codepage, "write-current", "7"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("ne moze sacuvati"), std::string::npos) << r.out;
        const std::string table = cli(dir, {"dump", "f_roba"}).out;
        // The list keeps the name as typed (the register's copy, padded to its 36, stays its own).
        EXPECT_NE(table.find("\n1;7;;" + c.name + ";"), std::string::npos) << table;
        EXPECT_NE(table.find(";OCI\n"), std::string::npos) << table;
        EXPECT_NE(readFile(dir.file("simulator-orbella.mem")).find(c.inRegister), std::string::npos);
    }
}

}  // namespace

namespace {

// A price the Orbella's 32-bit hundredths cannot hold is refused before sending: it never
// reaches the register as another price, and the local row keeps what the shop typed.
TEST(CliDevice, APriceTheRegisterCannotHoldIsRefusedBeforeSending) {
    // The Orbella keeps 32-bit hundredths (21 474 836.47), the Markon ten whole digits.
    for (auto [model, tooHigh] : {std::pair{"orbella", 5e7}, std::pair{"markon", 1e11}}) {
        TempDir dir;
        storeArticles(dir, {{1, "Skupo", tooHigh}, {2, "Skupo", 1e300}, {3, "Skupo", -1.0}});
        const std::string before = cli(dir, {"dump", "f_roba"}).out;
        auto r = cli(dir, {"--simulate", "--device", model, "write-changed"});
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        for (int code : {1, 2, 3})
            EXPECT_NE(r.out.find("Cijena artikla " + std::to_string(code) + " je van granica kase"), std::string::npos)
                << model << "\n" << r.out;
        EXPECT_NE(r.out.find("Upisano 0, obrisano 0, odbijeno 3, bez odgovora 0"), std::string::npos) << r.out;
        EXPECT_EQ(cli(dir, {"dump", "f_roba"}).out, before);
        r = cli(dir, {"--simulate", "--device", model, "read-range", "1", "3"});
        EXPECT_NE(r.out.find("Ocitano 0, obrisano lokalno"), std::string::npos) << "nothing reached the register: " << r.out;
    }
}

}  // namespace

namespace {

// Off a terminal (a log file, a service) long work shows its progress as a line at each tenth;
// the token list has the lines of every list, no heading.
TEST(CliDevice, ProgressLinesOffATerminalAndTheTokenList) {
    TempDir dir;
    std::vector<NewArticle> rows;
    for (int c = 1; c <= 100; ++c) rows.push_back({c, "Artikal " + std::to_string(c), 1.0});
    storeArticles(dir, rows);
    const auto r = cli(dir, {"--simulate", "write-all"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);)
        if (line.find(" / ") != std::string::npos) lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u) << r.err;
    EXPECT_EQ(lines.back().substr(0, lines.back().find(" / ")), lines.back().substr(lines.back().find(" / ") + 3));

    ASSERT_EQ(cli(dir, {"token-add", "erp"}).exitCode, 0);
    const std::string listed = cli(dir, {"tokens"}).out;
    EXPECT_NE(listed.find("\nerp;write;"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("scope"), std::string::npos) << listed;
}

// A name longer than the register keeps is cut by the register, never silently: the log names
// the article and the width (the Markon keeps 18 characters, the Orbella 36), once for a write of
// many.
TEST(CliDevice, ANameTheRegisterCutsIsNamedInTheLog) {
    TempDir dir;
    storeArticles(dir, {{1, "Sok od jabuke Djurdjevak", 2.5}, {2, "Sok od narandze Djurdjevak", 2.5}, {3, "Voda", 1}});
    auto r = cli(dir, {"--simulate", "--device", "markon", "write-current", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Naziv artikla 1 ce biti skracen na 18 znakova"), std::string::npos) << r.out;
    r = cli(dir, {"--simulate", "--device", "markon", "write-all"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Nazivi 2 artikala ce biti skraceni na 18 znakova (1, 2)"), std::string::npos) << r.out;
    size_t said = 0;
    for (size_t at = r.out.find("skrac"); at != std::string::npos; at = r.out.find("skrac", at + 1)) ++said;
    EXPECT_EQ(said, 1u) << "once for the write: " << r.out;
    r = cli(dir, {"--simulate", "write-current", "1"});
    EXPECT_EQ(r.out.find("skracen"), std::string::npos) << "the Orbella keeps 36: " << r.out;
}

}  // namespace

namespace {

// The command names of --help's "device commands" section.
std::vector<std::string> deviceCommandsInHelp(const TempDir& dir) {
    std::vector<std::string> names;
    bool inDevice = false;
    std::istringstream help(cli(dir, {"--help"}).out);
    for (std::string line; std::getline(help, line);) {
        if (line.rfind("device commands", 0) == 0) inDevice = true;
        else if (!line.empty() && line[0] != ' ') inDevice = false;
        else if (inDevice && line.rfind("  ", 0) == 0 && line[2] != ' ')
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

}  // namespace

// Every device command that works on records ends its log with one line of what it did, on
// both models, whatever the register made of it: the lines a command prints after the log
// (STORED=, RED1=, a table) come after that line.
TEST(CliDevice, EveryDeviceCommandEndsWithWhatItDid) {
    struct Row {
        const char* command;
        std::vector<std::string> args;
    };
    const std::vector<Row> rows = {
        {"write-current", {"1"}}, {"write-changed", {}},    {"write-all", {}},       {"delete-range", {"1", "3"}},
        {"read-current", {"1"}},  {"read-range", {"1", "5"}}, {"read-operators", {}}, {"write-operators", {}},
        {"set-password", {"1", "1234", "4321"}}, {"read-groups", {}}, {"write-groups", {}}, {"read-tax", {}},
        {"write-tax", {}},        {"read-header", {}},      {"write-header", {}},    {"read-ads", {}},
        {"write-ads", {"Akcija", "Dobrodosli"}}, {"compare", {"1", "5"}}, {"compare-operators", {}},
        {"compare-groups", {}},   {"compare-tax", {}},      {"compare-header", {}}, {"apply-events", {}}};
    TempDir probe;
    std::set<std::string> covered{"identify", "detect"};  // connecting and searching work on no record
    for (const Row& row : rows) covered.insert(row.command);
    for (const std::string& name : deviceCommandsInHelp(probe)) EXPECT_EQ(covered.count(name), 1u) << name << " has no row";

    const std::regex summary(
        "(Prekinuto na zahtjev korisnika: )?"
        "(Upisano [0-9]+, obrisano [0-9]+, odbijeno [0-9]+, bez odgovora [0-9]+|Ocitano [0-9]+, obrisano lokalno [0-9]+"
        // (a command on every register: each one's line)
        "|Kasa [0-9]+ \\(IBO [A-Z0-9]+\\): upisano [0-9]+, obrisano [0-9]+, neuspjesno [0-9]+)");
    for (const char* model : {"orbella", "markon"}) {
        TempDir dir;
        ASSERT_EQ(cli(dir, {"set-header", "Shop", "123", "Firma", "Adresa", "42"}).exitCode, 0);
        for (const Row& row : rows) {
            // Something of every kind to send, stored afresh before each command, as the reads
            // before it may have taken it away.
            {
                Tdm_db dm;
                dm.DatabaseName = dir.file("tarvela.gdb");
                dm.Open();
                for (const char* sql :
                     {"update or insert into f_roba (f_id_kase, f_sifra_robe, f_naziv_robe, f_cijena_robe, f_sifra_grupa, "
                      "f_sifra_por_stope, f_bar_code, stat) values (1, 1, 'Kafa', 2.5, 1, 1, '00000000000000', 'NOV') "
                      "matching (f_sifra_robe)",
                      "update or insert into f_roba (f_id_kase, f_sifra_robe, f_naziv_robe, f_cijena_robe, f_sifra_grupa, "
                      "f_sifra_por_stope, f_bar_code, stat) values (1, 2, 'Caj', 1.5, 1, 1, '03830001234567', 'PRO') "
                      "matching (f_sifra_robe)",
                      "update or insert into f_operateri (f_id_kase, f_sifra_operatera, f_naziv_operatera, "
                      "f_lozinka_operatera, stat) values (1, 1, 'Ana', '1234', 'PRO') matching (f_sifra_operatera)",
                      "update or insert into f_grupe_roba (f_id_kase, f_sifra_grupa, f_naziv_grupa, porstopa, stat) "
                      "values (1, 1, 'Hrana', 1, 'PRO') matching (f_sifra_grupa)"})
                    ASSERT_TRUE(dm.sqlexec(sql)) << dm.greska;
                dm.CommitIfActive();
            }
            std::vector<std::string> args{"--simulate", "--device", model, row.command};
            args.insert(args.end(), row.args.begin(), row.args.end());
            const ProcessResult r = cli(dir, args);
            // What the model cannot do is refused before the connect: it says so and did nothing.
            if (r.out.find(": nista nije poslato\n") != std::string::npos) {
                EXPECT_EQ(r.exitCode, 2) << model << " " << row.command;
                continue;
            }
            // (a compare: 3 when it found differences)
            EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 2 || (std::string(row.command).rfind("compare", 0) == 0 && r.exitCode == 3))
                << model << " " << row.command << "\n" << r.out << r.err;
            // The log: the lines before what the command prints.
            std::istringstream out(r.out);
            std::string last;
            for (std::string line; std::getline(out, line);) {
                if (line.rfind("STORED=", 0) == 0 || line.rfind("RED1=", 0) == 0 || line.find(';') != std::string::npos)
                    break;
                last = line;
            }
            EXPECT_TRUE(std::regex_match(last, summary)) << model << " " << row.command << " ends with: " << last << "\n"
                                                         << r.out;
        }
    }
}

namespace {

// Three registers from the command line: --register all writes the changes to each in turn with
// a line each; one that is switched off is named, the others go on, and the status says it;
// journal prints what each got.
TEST(CliDevice, EveryRegisterInTurnAndTheJournal) {
    TempDir dir;
    addArticles(dir, {{1, "NOV"}, {2, "NOV"}});
    std::shared_ptr<sim::OrbellaDevice> devices[3];
    std::unique_ptr<sim::PtyDevice> servers[3];
    for (int i = 0; i < 3; ++i) {
        devices[i] = std::make_shared<sim::OrbellaDevice>("ORB000000000" + std::to_string(i + 1));
        servers[i] = i == 1 ? std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(devices[i]), 0, sim::PtyDevice::Tcp{})
                            : std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(devices[i]), 0);
    }
    // The ini's register is number 1; the first added is 2.
    ASSERT_EQ(cli(dir, {"--port", servers[0]->Path(), "accept-all"}).exitCode, 0);
    auto r = cli(dir, {"--port", servers[1]->Path(), "add-register", "Druga"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\n2\n"), std::string::npos) << r.out;
    ASSERT_EQ(cli(dir, {"--port", servers[2]->Path(), "add-register", "Treca"}).exitCode, 0);
    r = cli(dir, {"registers"});
    EXPECT_NE(r.out.find("2;Druga;orbella;" + servers[1]->Path() + ";57600;;"), std::string::npos) << r.out;

    r = cli(dir, {"--register", "all", "write-changed"});
    EXPECT_EQ(r.exitCode, 2) << "register 1 was never given a port" << r.out << r.err;
    EXPECT_NE(r.out.find("Kasa 2 (IBO ORB0000000002): upisano 2, obrisano 0, neuspjesno 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Kasa 3 (IBO ORB0000000003): upisano 2, obrisano 0, neuspjesno 0"), std::string::npos) << r.out;

    r = cli(dir, {"--register", "Druga", "journal", "--code", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(";2;write-changed;artikal;2;potvrdjeno;upis: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(";3;"), std::string::npos) << "register 3's entries left out: " << r.out;
    {
        Tdm_db dm;
        dm.DatabaseName = dir.file("tarvela.gdb");
        dm.Open();
        dm.SQL.execute("INSERT INTO DNEVNIK (ID, VRIJEME, F_ID_KASE, KOMANDA, VRSTA, KLJUC, ISHOD, TEKST) VALUES "
                       "(NEXT VALUE FOR GEN_DNEVNIK, '2026-12-14 10:00:00.000', 2, 'write-groups', 'grupa', '2', "
                       "'potvrdjeno', 'upis: Pice;1')");
        dm.SQL.commit();
    }
    r = cli(dir, {"--register", "Druga", "journal", "--code", "2"});
    EXPECT_EQ(r.out.find(";grupa;"), std::string::npos) << "an article's code: not group 2's entries: " << r.out;
    EXPECT_EQ(cli(dir, {"--register", "9", "write-changed"}).exitCode, 1) << "no such register";
}

}  // namespace

namespace {

// check exits 3 on a finding; a dry run prints what would go and connects to nothing.
TEST(CliDevice, CheckAndDryRun) {
    TempDir dir;
    addArticles(dir, {{1, "NOV"}, {2, "PRO"}, {3, "OBR"}});
    ASSERT_EQ(cli(dir, {"check"}).exitCode, 0);
    ASSERT_EQ(cli(dir, {"set-tax", "0", "99.99", "10", "5"}).exitCode, 0);  // their rate, E, not allowed
    auto r = cli(dir, {"check"});
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("Provjera prije slanja: 2 nalaza"), std::string::npos) << r.out;
    auto device = std::make_shared<sim::OrbellaDevice>("ORB0000000001");
    sim::PtyDevice server(sim::PtyDevice::Serve(device), 0);
    r = cli(dir, {"--port", server.Path(), "--dry-run", "write-changed"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("1;DELETE;3;\n1;WRITE;1;"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Kasa 1: upisalo bi se 2, obrisalo 1, oko "), std::string::npos) << r.out;
    EXPECT_EQ(server.RequestsSeen(), 0) << "nothing connects";
    EXPECT_EQ(cli(dir, {"--dry-run", "read-tax"}).exitCode, 1) << "only for writes";

    // Every other write command: its dry run connects to nothing and names what it then sends.
    ASSERT_EQ(cli(dir, {"set-operator", "2", "Ana", "1234"}).exitCode, 0);
    ASSERT_EQ(cli(dir, {"set-group", "1", "Hrana", "1"}).exitCode, 0);
    ASSERT_EQ(cli(dir, {"set-header", "Radnja", "051", "Firma", "Ulica", "42"}).exitCode, 0);
    struct Row {
        std::vector<std::string> command;
        std::string lines;  // what the dry run prints before its summary
    };
    const std::vector<Row> rows = {
        {{"write-current", "1"}, "1;WRITE;1;Artikal 1\n"},
        {{"delete-range", "4", "5"}, "1;DELETE;4;\n1;DELETE;5;\n"},
        {{"write-operators"}, "1;WRITE;2;Ana\n"},
        {{"write-groups"}, "1;WRITE;1;Hrana\n"},
        {{"write-tax"}, "1;WRITE;1;stopa A 0.00\n1;WRITE;2;stopa E 99.99\n1;WRITE;3;stopa J 10.00\n1;WRITE;4;stopa K 5.00\n"},
        {{"write-header"}, "1;WRITE;1;Radnja\n1;WRITE;2;051\n1;WRITE;3;Firma\n1;WRITE;4;Ulica\n1;WRITE;5;42\n"},
        {{"write-ads", "Akcija", "Dobrodošli"}, "1;WRITE;1;Akcija\n1;WRITE;2;Dobrodošli\n"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args{"--port", server.Path(), "--dry-run"};
        args.insert(args.end(), row.command.begin(), row.command.end());
        r = cli(dir, args);
        EXPECT_EQ(r.exitCode, 0) << row.command[0] << r.err;
        EXPECT_EQ(r.out.substr(r.out.find("1;"), row.lines.size()), row.lines) << r.out;
        EXPECT_EQ(server.RequestsSeen(), 0) << row.command[0];
    }
    // The operators' dry run names exactly what their write sends (to this register, which
    // holds none yet).
    r = cli(dir, {"--port", server.Path(), "write-operators"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    r = cli(dir, {"--port", server.Path(), "--dry-run", "write-operators"});
    EXPECT_EQ(r.out.find("1;WRITE;"), std::string::npos) << "the register holds it now\n" << r.out;
}

}  // namespace

namespace {

// A command the model cannot do is refused before the connect, with its reason and exit 2.
TEST(CliDevice, ACommandTheModelCannotDoSendsNothingAndExitsTwo) {
    for (const char* command : {"write-groups", "write-header"}) {
        TempDir dir;
        auto r = cli(dir, {"--simulate", "--device", "markon", command});
        EXPECT_EQ(r.exitCode, 2) << command << r.out << r.err;
        EXPECT_NE(r.out.find("Markon ne prima upis"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("COM port otvoren"), std::string::npos) << "not even connected";
    }
}

}  // namespace

namespace {

// A register's name is plain text, kept and shown as typed; one that could pass for a number,
// "all", or carry control characters is refused.
TEST(CliDevice, RegisterNamesAreTextAsTyped) {
    TempDir dir;
    auto r = cli(dir, {"--device", "markon", "--codepage", "cirilica", "add-register", "Markon \xC5\xA1" "ank"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "1\n") << "the only register of a new folder";
    r = cli(dir, {"add-register", "Kasa;2"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    r = cli(dir, {"registers"});
    EXPECT_NE(r.out.find("1;Markon \xC5\xA1" "ank;markon;"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2;Kasa\\x3B2;orbella;"), std::string::npos) << r.out;
    for (const char* bad : {"3", "all", "ALL", "Kasa\n3;x", "Kasa\x1B[2J"}) {
        r = cli(dir, {"add-register", bad});
        EXPECT_EQ(r.exitCode, 1) << bad << r.out;
        EXPECT_NE(r.err.find("Naziv kase"), std::string::npos) << r.err;
    }
    r = cli(dir, {"--register", "Markon \xC5\xA1" "ank", "registers"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// The counts of a command count the records it moved: four rates, the header's five lines.
TEST(CliDevice, CountsCountRecords) {
    TempDir dir;
    auto r = cli(dir, {"--simulate", "write-tax"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Upisano 4, obrisano 0, odbijeno 0, bez odgovora 0\n"), std::string::npos) << r.out;
    r = cli(dir, {"--simulate", "write-header"});
    EXPECT_NE(r.out.find("Upisano 5, obrisano 0"), std::string::npos) << r.out;
    r = cli(dir, {"--simulate", "read-header"});
    EXPECT_NE(r.out.find("Ocitano 5, obrisano lokalno 0\n"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// Exit statuses that tell the truth: a dry run checks its arguments as the real command does,
// codes below 1 are no codes, and every register's error dialog counts as a single one's does.
TEST(CliDevice, ExitStatusesTellTheTruth) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{"--dry-run", "delete-range", "-2147483648", "1"}, 1},
        {{"--dry-run", "delete-range", "5", "3"}, 1},
        {{"--dry-run", "write-current", "0"}, 1},
        {{"--dry-run", "write-current", "x"}, 1},
        {{"--dry-run", "delete-range", "1", "3"}, 0},
        {{"--simulate", "read-range", "0", "5"}, 1},
        {{"--simulate", "--register", "all", "write-current", "99"}, 1},
        // (after the Orbella's: a Markon answering on its port would be another register)
        {{"--simulate", "--device", "markon", "--yes", "delete-range", "-3", "1"}, 1},
    };
    for (const Case& c : cases) {
        const ProcessResult r = cli(dir, c.args);
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        EXPECT_EQ(r.exitCode, c.exit) << joined << "\n" << r.out << r.err;
    }
    EXPECT_EQ(readFile(dir.file("simulator-markon.mem")).find("-3"), std::string::npos);
    const ProcessResult journal = cli(dir, {"journal"});
    EXPECT_EQ(journal.out.find(";-"), std::string::npos) << "no code below 1 was sent or journaled\n" << journal.out;
}

}  // namespace

namespace {

// Price events from the command line: made, listed, planned, applied to the simulated register
// at a given moment (once: applying again sends nothing), and refused with their reason when the
// input is no time, no rounding or no number.
TEST(CliDevice, PriceEventsFromTheCommandLine) {
    TempDir dir;
    storeArticles(dir, {{1, "Kafa", 10.0}, {2, "Caj", 4.0}});
    ASSERT_EQ(cli(dir, {"--simulate", "write-all"}).exitCode, 0);
    auto r = cli(dir, {"event-add", "Vikend", "2030-01-10 08:00", "2030-01-12 20:00"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "1\n") << "its number last";
    ASSERT_EQ(cli(dir, {"event-rule", "1", "-10", "--round", ".99"}).exitCode, 0);
    r = cli(dir, {"events"});
    EXPECT_NE(r.out.find("1;Vikend;2030-01-10 08:00;2030-01-12 20:00;0;zakazana;2\n"), std::string::npos) << r.out;

    r = cli(dir, {"--simulate", "--dry-run", "apply-events", "--at", "2030-01-10 08:00"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("1;WRITE;1;Kafa\n1;WRITE;2;Caj\n"), std::string::npos) << r.out;
    EXPECT_EQ(cli(dir, {"events"}).out.find("aktivna"), std::string::npos) << "a dry run changes nothing";

    // A moment still to come is for looking only: applied for good it would start prices early.
    r = cli(dir, {"--simulate", "apply-events", "--at", "2030-01-10 08:00"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("je u buducnosti"), std::string::npos) << r.err;
    EXPECT_EQ(cli(dir, {"events"}).out.find("aktivna"), std::string::npos) << "nothing applied";

    r = cliAt(dir, "2030-01-10 08:00", {"--simulate", "apply-events"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Upisano 2, obrisano 0"), std::string::npos) << r.out;
    r = cli(dir, {"dump", "f_roba"});
    EXPECT_NE(r.out.find(";Kafa;;1;8.99;"), std::string::npos) << "10.00 - 10 %, the nearest .99: " << r.out;
    EXPECT_NE(r.out.find(";Caj;;1;3.99;"), std::string::npos) << "3.60: the nearest .99, still below 4.00: " << r.out;
    r = cliAt(dir, "2030-01-10 08:01", {"--simulate", "apply-events"});
    EXPECT_NE(r.out.find("Upisano 0, obrisano 0"), std::string::npos) << "applied twice: " << r.out;
    // A clock set back before what was applied applies nothing until it passes it again: the
    // promotion would otherwise be taken back as not yet begun.
    r = cliAt(dir, "2030-01-09 12:00", {"--simulate", "apply-events"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("vracen unazad"), std::string::npos) << r.err;
    EXPECT_NE(cli(dir, {"dump", "f_roba"}).out.find(";Kafa;;1;8.99;"), std::string::npos) << "the promotion stays";
    EXPECT_EQ(cliAt(dir, "2030-01-10 09:00", {"--simulate", "apply-events"}).exitCode, 0);

    // Shelf labels of the promoted articles: the price in force, the regular one, the last day.
    r = cli(dir, {"labels", dir.file("etikete.pdf"), "--codes", "1,2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "2\n") << "their number last";
    const std::string shown = runProcess({"pdftotext", "-layout", dir.file("etikete.pdf"), "-"}).out;
    for (const char* text : {"8,99 €", "Redovna cijena: 10,00 €", "Akcija do 12.01.2030 20:00", "3,99 €",
                             "Redovna cijena: 4,00 €", "Šifra 2"})
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
    r = cli(dir, {"labels", dir.file("x.pdf"), "--codes", "1,77"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Nema artikla sa sifrom 77"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.pdf")));

    // The list's prices as the events make them, inside the promotion and after it; the
    // register's as its journal says it held them (its confirmed writes, made at the clock's 08:00).
    EXPECT_NE(cli(dir, {"prices-at", "2030-01-11 12:00"}).out.find("\n1;8.99\n2;3.99\n"), std::string::npos);
    EXPECT_NE(cli(dir, {"prices-at", "2030-01-12 20:00"}).out.find("\n1;10.00\n2;4.00\n"), std::string::npos);
    r = cli(dir, {"--simulate", "--register", "1", "prices-at", "2030-01-10 09:00"});
    EXPECT_NE(r.out.find("\n1;8.99\n2;3.99\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(cli(dir, {"--register", "1", "prices-at", "2020-01-01 00:00"}).out.find(";"), std::string::npos)
        << "nothing held before anything was written";

    // A price typed during the promotion is the one the article returns to at its end; the
    // promotion's price stays in force until then, and the command says so.
    r = cli(dir, {"set-article", "1", "Kafa", "", "1", "1", "12.00"});
    EXPECT_NE(r.out.find("Artikal 1 je na akciji: 12.00 vrijedi od kraja akcije, do tada 8.99"), std::string::npos) << r.out;
    EXPECT_NE(cli(dir, {"dump", "f_roba"}).out.find(";Kafa;1;1;8.99;"), std::string::npos);
    EXPECT_NE(cli(dir, {"prices-at", "2030-01-12 20:00"}).out.find("\n1;12.00\n2;4.00\n"), std::string::npos);
    // Typed, even when it is the promotion's own price: the article stays at it after the end.
    r = cli(dir, {"set-article", "2", "Caj", "", "", "1", "3.99"});
    EXPECT_NE(r.out.find("Artikal 2 je na akciji: 3.99 vrijedi od kraja akcije, do tada 3.99"), std::string::npos) << r.out;
    EXPECT_NE(cli(dir, {"prices-at", "2030-01-12 20:00"}).out.find("\n1;12.00\n2;3.99\n"), std::string::npos);

    // A price list for an event from a CSV file: a heading, a decimal comma; one wrong row and
    // nothing of the file is stored.
    ASSERT_EQ(cli(dir, {"event-add", "Cjenovnik", "2030-02-01 00:00"}).exitCode, 0);
    writeFile(dir.file("cijene.csv"), "sifra;cijena\r\n1;11,50\r\n2;4.20\r\n");
    r = cli(dir, {"event-import", "2", dir.file("cijene.csv")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(cli(dir, {"prices-at", "2030-02-01 00:00"}).out.find("\n1;11.50\n2;4.20\n"), std::string::npos);
    writeFile(dir.file("losa.csv"), "1;12.00\n3;1.00\n2;-1\n");
    r = cli(dir, {"event-import", "2", dir.file("losa.csv")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Nista nije upisano u akciju 2: 2 redova nije ispravno"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("red 2: nema artikla sa sifrom 3"), std::string::npos) << r.err;
    EXPECT_NE(cli(dir, {"prices-at", "2030-02-01 00:00"}).out.find("\n1;11.50\n"), std::string::npos) << "kept as it was";
    // Standard CSV quoting (a decimal comma in a file separated by commas); a heading that is
    // not ours is refused rather than its first two columns taken.
    writeFile(dir.file("navodnici.csv"), "code,price\r\n1,\"11,90\"\r\n\"2\",\"4,30\"\r\n");
    r = cli(dir, {"event-import", "2", dir.file("navodnici.csv")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(cli(dir, {"prices-at", "2030-02-01 00:00"}).out.find("\n1;11.90\n2;4.30\n"), std::string::npos);
    writeFile(dir.file("tudje.csv"), "naziv;iznos\n1;9.00\n");
    r = cli(dir, {"event-import", "2", dir.file("tudje.csv")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("zaglavlje nema kolone \"sifra\" i \"cijena\""), std::string::npos) << r.err;

    // The checks of the schedule: two promotions of equal priority over one article, and a
    // price beyond what one of the shop's registers keeps (an Orbella, the list's model a Markon).
    ASSERT_EQ(cli(dir, {"event-add", "Druga", "2030-01-11 08:00", "2030-01-11 20:00"}).exitCode, 0);
    r = cli(dir, {"event-price", "3", "1", "9.50"});
    EXPECT_NE(r.out.find("Provjera akcija: Akcije 1 i 3 istog prioriteta se preklapaju na 1 artikala (prvi: 1)"),
              std::string::npos) << r.out;
    ASSERT_EQ(cli(dir, {"--device", "orbella", "add-register", "Orbella"}).exitCode, 0);
    r = cli(dir, {"--device", "markon", "event-price", "2", "2", "30000000"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Provjera akcija: Akcija 2: cijena 30000000.00 artikla 2 je veca od 21474836.47 koliko prima kasa 1"),
              std::string::npos) << r.out;

    const struct {
        std::vector<std::string> args;
        const char* says;
    } refused[] = {
        {{"event-add", "X", "10.1.2030 08:00"}, "nije vrijeme"},
        {{"event-add", "X", "2030-01-10 08:00", "2030-01-09 08:00"}, "Kraj akcije mora biti poslije pocetka"},
        {{"event-rule", "1", "-10", "--round", ".50"}, "Zaokruzenje je .09, .49 ili .99"},
        {{"event-price", "1", "1", "abc"}, "nije od 0.01"},
        {{"event-price", "7", "1", "2.00"}, "Nema akcije 7"},
        {{"event-add", "X", "2030-01-10 08:00", "--priority", "high"}, "is not a number"},
        {{"events", "--round", ".99"}, "is not an option of events"},
        {{"prices-at", "sutra"}, "nije vrijeme"},
        {{"labels", "e.pdf"}, "Etikete za jedno od: --changed, --event N, --codes A,B,... ili --all"},
        {{"labels", "e.pdf", "--all", "--layout", "a5"}, "Raspored je a4-3x8, a4-2x7 ili roll-58x40"},
        {{"labels", "e.pdf", "--codes", "1,x"}, "'x' nije sifra artikla"},
        {{"event-import", "2", "/nema/fajla.csv"}, "Greska otvaranja fajla /nema/fajla.csv"},
    };
    for (const auto& c : refused) {
        r = cli(dir, c.args);
        EXPECT_EQ(r.exitCode, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace

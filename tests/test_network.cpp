// Registers on the network and finding registers, through the program's core: a simulated
// register of either model served on the loopback address (or a pty), the real protocols and
// exchanges, an embedded database in a temporary folder.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "AppCore.h"
#include "DM_db_source.h"
#include "MarkonDevice.h"
#include "OrbellaDevice.h"
#include "PortList.h"
#include "PtyDevice.h"
#include "CoreRig.h"
#include "TestSupport.h"
#include "U_Podesavanje.h"

namespace {

// A loopback address nobody listens on.
std::string refusedAddress() { return "tcp://127.0.0.1:" + std::to_string(freeLoopbackPort()); }

// Runs each check once per register model. A CoreRig owns the temporary folder, database, link,
// dialogs, host and core; the members below are references into it, declared after it so they bind
// to objects that are already built.
class Network : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { core->ConnectReadTimeout = 200; }
    int model() const { return GetParam(); }
    sim::PtyDevice::Device serve() { return rig.serve(); }
    // Adds articles with codes from..to inclusive, all for register 1 with price 2.5, rate 1,
    // group 2 and STAT "NOV", so a later count by STAT tells read-back rows from the rest.
    void addArticles(int from, int to) {
        db::Table& t = dm.froba;
        for (int code = from; code <= to; ++code) {
            t.append();
            t.setField("F_ID_KASE", 1);
            t.setField("F_SIFRA_ROBE", code);
            t.setField("F_NAZIV_ROBE", "Artikal " + std::to_string(code));
            t.setField("F_CIJENA_ROBE", 2.5);
            t.setField("F_SIFRA_POR_STOPE", 1);
            t.setField("F_SIFRA_GRUPA", 2);
            t.setField("STAT", "NOV");
            t.post();
        }
    }
    // Counts f_roba rows that match the given SQL condition, which is pasted into the query as it
    // is.
    int64_t rows(const std::string& where) {
        dm.sqlopen("Select count(*) as cnt from f_roba where " + where);
        return dm.up.fieldByName("cnt").asInt();
    }

    CoreRig rig{GetParam(), true};
    TempDir& dir = rig.dir;
    std::unique_ptr<sim::PtyDevice>& server = rig.server;
    Tdm_db& dm = *rig.dm;
    TF_Podesavanje& link = rig.link;
    ScriptedDialogs& dialogs = rig.dialogs;
    RecordingHost& host = rig.host;
    std::unique_ptr<AppCore>& core = rig.core;
};

// One instantiation per entry of AllModels, each named by ModelName.
INSTANTIATE_TEST_SUITE_P(BothModels, Network, ::testing::ValuesIn(AllModels()), ModelName);

TEST_P(Network, ConnectWriteAndALongReadOverTheNetwork) {
    // Round trip: after connecting, the IBO matches the simulated one; all 40 written articles
    // come back as OCI; and once the local table is emptied, reading codes 1 to 300 restores
    // exactly those 40, so the 260 empty slots add no rows and no exchange fails.
    ASSERT_EQ(core->Devices().ConnectOrDisconnect(), DeviceCommands::LinkChange::Connected) << host.all();
    EXPECT_EQ(link.IBO, rig.row().simulatedIbo);
    addArticles(1, 40);
    core->Devices().WriteAllArticles();
    EXPECT_EQ(rows("stat = 'OCI'"), 40) << "every article written and read back";
    core->Articles().EmptyArticles();
    core->Devices().ReadArticleRange(1, 300);
    EXPECT_EQ(rows("1=1"), 40) << host.all();
    EXPECT_EQ(link.FailedExchanges, 0);
    EXPECT_EQ(core->Devices().ConnectOrDisconnect(), DeviceCommands::LinkChange::Disconnected);
}

TEST_P(Network, APeerThatHangsUpMidAnswerIsAFailedExchangeAndCostsNothing) {
    // A hang-up mid-answer counts once in FailedExchanges and is reported as 1 of 3, yet all three
    // local rows stay; the next read of the same range adds no failure.
    ASSERT_EQ(core->Devices().ConnectOrDisconnect(), DeviceCommands::LinkChange::Connected) << host.all();
    addArticles(1, 3);
    core->Devices().WriteAllArticles();
    ASSERT_EQ(rows("stat = 'OCI'"), 3);
    server->InjectFault(sim::Fault::HangUp);
    core->Devices().ReadArticleRange(1, 3);
    EXPECT_EQ(link.FailedExchanges, 1) << host.all();
    EXPECT_NE(host.all().find("Neuspjesno: 1 od 3 razmjena bez odgovora kase"), std::string::npos) << host.all();
    EXPECT_EQ(rows("1=1"), 3) << "the article whose answer broke off is kept";
    // The next exchange connects again.
    core->Devices().ReadArticleRange(1, 3);
    EXPECT_EQ(link.FailedExchanges, 1) << host.all();
}

TEST_P(Network, ARefusedConnectionSaysWhy) {
    // Nobody listens on the address, so connecting changes nothing and Connected stays false;
    // exactly one error dialog names the port twice, the second time with the refusal reason.
    core->settings.Port = refusedAddress();
    EXPECT_EQ(core->Devices().ConnectOrDisconnect(), DeviceCommands::LinkChange::None);
    EXPECT_FALSE(core->Connected);
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "Cannot open device " + core->settings.Port + "\r" + core->settings.Port +
                                     ": veza odbijena (na toj adresi niko ne slusa)");
}

TEST_P(Network, AComNamePointedAtAnAddressGoesOverTheNetwork) {
    // With Port empty, ComPortIndex 3 selects the name COM4, and TARVELA_COM4 points it at the
    // simulator's path; the variable is removed afterwards so later checks do not see it.
    core->settings.Port.clear();
    core->settings.ComPortIndex = 3;
    setenv("TARVELA_COM4", server->Path().c_str(), 1);
    EXPECT_EQ(core->Devices().ConnectOrDisconnect(), DeviceCommands::LinkChange::Connected) << host.all();
    unsetenv("TARVELA_COM4");
}

TEST_P(Network, FindingRegistersOnAPtyAndOnTheNetwork) {
    // A port where nothing answers: asked once for each speed and model, and nothing found.
    sim::PtyDevice silent(serve(), 0);
    silent.SetStandingFault(sim::Fault::Silence);
    const int64_t before = link.Exchanges;
    EXPECT_TRUE(core->Search().FindRegisters({silent.Path()}).empty()) << host.all();
    EXPECT_EQ(link.Exchanges - before, 4) << host.all();
    EXPECT_EQ(host.lines.back(), "Kasa nije pronadjena");

    // The search returns results in the order of the given targets and skips the refused address,
    // logging its reason. Each register found reports this run's model, speed index 1 and the
    // simulated IBO, and the search leaves the core disconnected.
    sim::PtyDevice pty(serve(), 0);
    const auto found = core->Search().FindRegisters({pty.Path(), server->Path(), refusedAddress()});
    ASSERT_EQ(found.size(), 2u) << host.all();
    const std::string ibo = rig.row().simulatedIbo;
    EXPECT_EQ(found[0].port, pty.Path());
    EXPECT_EQ(found[1].port, server->Path());
    for (const auto& f : found) {
        EXPECT_EQ(f.model, model());
        EXPECT_EQ(f.speedIndex, 1);
        EXPECT_EQ(f.ibo, ibo);
    }
    EXPECT_NE(host.all().find("preskocen: " ), std::string::npos) << "the refused address is skipped with its reason";
    EXPECT_FALSE(core->Connected);
}

TEST(PortList, AdaptersGoByTheirStableNames) {
    // StableNames swaps a device path for the by-id link that points at it (ttyUSB0 here) and
    // keeps its description. Paths with no link stay as they are, and when the by-id folder does
    // not exist the plain path is kept.
    TempDir dev;
    for (const char* name : {"ttyUSB0", "ttyACM0", "ttyS0"}) writeFile(dev.file(name), "");
    std::filesystem::create_directory(dev.file("by-id"));
    std::filesystem::create_symlink("../ttyUSB0", dev.file("by-id/usb-FTDI_FT232R_USB_UART_A9XYZ-if00-port0"));
    const auto named = StableNames({{dev.file("ttyUSB0"), "FT232R"}, {dev.file("ttyACM0"), ""}, {dev.file("ttyS0"), ""}},
                                   dev.file("by-id"));
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named[0].name, dev.file("by-id/usb-FTDI_FT232R_USB_UART_A9XYZ-if00-port0"));
    EXPECT_EQ(named[0].description, "FT232R");
    EXPECT_EQ(named[1].name, dev.file("ttyACM0"));
    EXPECT_EQ(named[2].name, dev.file("ttyS0"));
    EXPECT_EQ(StableNames({{dev.file("ttyUSB0"), ""}}, dev.file("no-such-folder"))[0].name, dev.file("ttyUSB0"));
}

}  // namespace

// Opening the database and loading 12000 articles in code order: the local file through the
// in-process engine, and the same rows on a Firebird server on the loopback address (a private
// server as the tests run it: TARVELA_TEST_FBSERVER names the unpacked package). Goal: the
// server under 2 x the local figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "DM_db_source.h"
#include "PrivateServer.h"

namespace {

void fill(Tdm_db& dm, int articles) {
    db::CommitBatch batch(dm.SQL);
    for (int code = 1; code <= articles; ++code)
        dm.SQL.execute("INSERT INTO F_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_BAR_CODE, F_NAZIV_ROBE, F_SIFRA_GRUPA, "
                       "F_SIFRA_POR_STOPE, F_CIJENA_ROBE, F_KOLICINA, STAT) VALUES (1, ?, ?, ?, 1, 1, ?, 0, 'PRO')",
                       {code, std::to_string(3870000000000 + code), "ARTIKAL BROJ " + std::to_string(code), code * 0.25});
}

// Median milliseconds of opening `name` and loading froba in code order.
double openAndLoad(const std::string& name, const std::string& user, const std::string& password) {
    std::vector<double> ms;
    for (int i = 0; i < 9; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        Tdm_db dm;
        dm.DatabaseName = name;
        dm.UserName = user;
        dm.Password = password;
        dm.Open();
        dm.froba.open();
        dm.froba.setIndexName("frobasifra");
        if (dm.froba.recordCount() != 12000) std::fprintf(stderr, "rows: %d\n", dm.froba.recordCount());
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main() {
    TempDir dir;
    const std::string local = dir.file(Tdm_db::FileName);
    {
        Tdm_db dm;
        dm.DatabaseName = local;
        dm.Open();
        fill(dm, 12000);
    }
    const double embedded = openAndLoad(local, "", "");
    std::printf("local file:      open + load 12000 articles %8.1f ms (median of 9)\n", embedded);
    PrivateServer server;
    if (!server.available()) {
        std::printf("server: %s\n", server.why().c_str());
        return 0;
    }
    const std::string remote = server.database("shop.fdb");
    {
        Tdm_db dm;
        dm.DatabaseName = remote;
        dm.UserName = PrivateServer::User;
        dm.Password = PrivateServer::Password;
        dm.Open();
        fill(dm, 12000);
    }
    const double onServer = openAndLoad(remote, PrivateServer::User, PrivateServer::Password);
    std::printf("loopback server: open + load 12000 articles %8.1f ms (median of 9)   server/local %5.2f\n", onServer,
                onServer / embedded);
    return 0;
}

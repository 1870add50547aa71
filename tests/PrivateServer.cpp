/*
 * Starts a Firebird server private to the tests. The constructor finds the unpacked server named
 * by TARVELA_TEST_FBSERVER and builds a root folder that links the installed engine's shared
 * files. It writes a firebird.conf bound to one free loopback port with its own security database,
 * then makes that database and a user in it with isql-fb before start() spawns the server. Any
 * failure stores a reason in why_ and leaves pid_ at -1, so available() is false. kill() and
 * start() can be repeated to stop and bring back the same server on the same port and root.
 */
#include "PrivateServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace {

constexpr const char* Engine = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

// A readiness probe that is true only when a TCP connect to the loopback port succeeds; a socket
// that cannot be made also fails the connect and gives false.
bool accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

}  // namespace

PrivateServer::PrivateServer() {
    const char* unpacked = std::getenv("TARVELA_TEST_FBSERVER");
    // A variable that is unset or empty means no server: why_ is set and pid_ stays -1.
    if (!unpacked || !*unpacked) {
        why_ = "no unpacked Firebird server (TARVELA_TEST_FBSERVER; scripts/test.sh prepares one)";
        return;
    }
    server_ = std::string(unpacked) + "/usr/sbin/firebird";
    const std::string sql = std::string(unpacked) + "/usr/share/firebird/3.0/security.sql";
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error_code overload makes a failed check return false instead of throwing.
    if (!fs::exists(server_, ec) || !fs::exists(sql, ec)) {
        why_ = "the Firebird server is not unpacked in " + std::string(unpacked);
        return;
    }
    const std::string root = root_.path();
    // Errors are ignored here; the links let the root serve as the FIREBIRD folder without copying
    // the engine's message file, intl, plugins, UDF and lib.
    for (const char* f : {"firebird.msg", "intl", "plugins", "UDF", "lib"})
        fs::create_symlink(std::string(Engine) + "/" + f, root + "/" + f, ec);
    fs::copy_file(std::string(Engine) + "/plugins.conf", root + "/plugins.conf", ec);
    fs::create_directory(root + "/lock", ec);
    // The port is chosen once and kept across kill() and start(), so names from database() stay
    // valid after a restart.
    port_ = freeLoopbackPort();
    // The IpcName carries the port, so each server gets its own IPC name.
    writeFile(root + "/firebird.conf", "RemoteServicePort = " + std::to_string(port_) +
                                           "\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = " + root +
                                           "/security3.fdb\nServerMode = Super\nAuthServer = Srp\nUserManager = Srp\n"
                                           "IpcName = tarvela_test_" + std::to_string(port_) + "\n");
    const std::vector<std::string> env = {"FIREBIRD=" + root, "FIREBIRD_LOCK=" + root + "/lock"};
    writeFile(root + "/security.sql", "create database '" + root + "/security3.fdb';\ninput " + sql + ";\ncommit;\n");
    // The security database is made first from the package's security.sql; the user is then
    // created in it, and both runs use the private FIREBIRD root.
    auto made = runProcess({"isql-fb", "-q", "-i", root + "/security.sql"}, env);
    writeFile(root + "/user.sql", std::string("create user ") + User + " password '" + Password + "';\ncommit;\n");
    auto user = runProcess({"isql-fb", "-q", "-user", User, root + "/security3.fdb", "-i", root + "/user.sql"}, env);
    // A nonzero exit from either run joins both error texts into the reason.
    if (made.exitCode != 0 || user.exitCode != 0) {
        why_ = "cannot make the server's security database: " + made.err + user.err;
        return;
    }
    start();
}

PrivateServer::~PrivateServer() { kill(); }

bool PrivateServer::start() {
    // When the server is already running, start() does nothing and reports success.
    if (pid_ > 0) return true;
    const std::string root = root_.path();
    std::vector<std::string> envStore = {"FIREBIRD=" + root, "FIREBIRD_LOCK=" + root + "/lock"};
    // FIREBIRD and FIREBIRD_LOCK are placed ahead of the inherited environment.
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);
    char* argv[] = {server_.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string log = root + "/server.log";
    // Standard output is appended to server.log and standard error is duplicated onto it, so
    // restarts add to one log, which is quoted when the server fails to listen.
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const int rc = posix_spawn(&pid_, server_.c_str(), &fa, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        pid_ = -1;
        why_ = "cannot start " + server_;
        return false;
    }
    // Polls up to 100 times, 50 ms apart, which is about 5 seconds.
    for (int i = 0; i < 100; ++i) {
        if (accepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A process that started but never listened is killed before the reason is stored.
    kill();
    why_ = "the server did not listen on port " + std::to_string(port_) + ": " + readFile(root + "/server.log");
    return false;
}

void PrivateServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string PrivateServer::database(const std::string& file) const {
    return "127.0.0.1/" + std::to_string(port_) + ":" + root_.path() + "/" + file;
}

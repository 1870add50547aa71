// A Firebird server of the tests' own: the server binary from Debian's package, unpacked (never
// installed as a service) where TARVELA_TEST_FBSERVER points (scripts/test.sh prepares it), run
// with a root folder, a security database and a loopback port of its own.
#pragma once

#include <sys/types.h>

#include <string>

#include "TestSupport.h"

class PrivateServer {
public:
    static constexpr const char* User = "SYSDBA";
    static constexpr const char* Password = "Srv8k2q";

    PrivateServer();  // starts it; when it cannot, available() is false and why() says why
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool available() const { return pid_ > 0; }
    const std::string& why() const { return why_; }
    // The name a client opens `file` (in the server's folder) by: "127.0.0.1/PORT:/path".
    std::string database(const std::string& file) const;
    // Ends the server at once, as a crash or a pulled cable would; start() brings it back.
    void kill();
    bool start();

private:
    TempDir root_;
    std::string server_, why_;
    int port_ = 0;
    pid_t pid_ = -1;
};

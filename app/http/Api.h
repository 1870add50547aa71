// The shop's other programs talk to Tarvela over HTTP and JSON: the routes under /v1, each a thin
// entry over the command table and the core's parts. Each request is handled in a session of the
// interface's own (a database attachment and a core), several at once from the server's
// threads; what a command
// would say in an error dialog becomes the answer's problem (RFC 9457), never a dialog. Every
// request needs a token (Authorization: Bearer ...); a read-only token reads only. No token and no
// operator password reaches a log, the journal or an answer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "HostWindow.h"
#include "HttpServer.h"
#include "Settings.h"

class Api {
public:
    // Sessions on the database `settings` name (its password `dbPassword` when given), in the
    // data folder `directory`; their log lines go to `log` (which takes them from any thread).
    // `jobQueued` is told of each job posted (the runner's wake).
    Api(const std::string& directory, const Settings& settings, const std::string& dbPassword, THostWindow& log,
        std::function<void()> jobQueued = {});
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    HttpResponse Handle(const HttpRequest& request);

    // Rows a batch may hold.
    static constexpr int MaxBatchRows = 100000;
    // Requests handled at once, each in a session of its own.
    static constexpr int MaxSessions = 4;

    struct Session;
    struct Pool;

private:
    std::unique_ptr<Pool> pool_;
};

// The OpenAPI document served at /v1/openapi.json (the one installed with the package).
const std::string& OpenApiDocument();

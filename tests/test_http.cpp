// The HTTP interface against the real server on the loopback address: the routes of the OpenAPI
// document with every kind of token, the batch's all-or-nothing, the limits, and jobs that write
// to simulated registers.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <tuple>

#include "Api.h"
#include "ApiTokens.h"
#include "CoreRig.h"
#include "HttpServer.h"
#include "Jobs.h"
#include "PriceEvents.h"
#include "Registers.h"

namespace {

struct Reply {
    int status = 0;
    std::string head, body;
    QJsonObject json() const {
        return QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size()))).object();
    }
};

int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes (or `waitMs` of silence).
std::string readAll(int fd, int waitMs = 10000) {
    std::string got;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

void sendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// A self-signed certificate and key in `dir` for a server off the loopback address.
HttpServer::Options tlsOptions(const std::string& dir) {
    HttpServer::Options o;
    o.address = "0.0.0.0";
    o.certFile = dir + "/cert.pem", o.keyFile = dir + "/key.pem";
    const ProcessResult made = runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", o.keyFile,
                                           "-out", o.certFile, "-days", "2", "-subj", "/CN=kasa-pc"});
    if (made.exitCode != 0) o.certFile.clear();
    return o;
}

// Whether the server closed the connection before `waitMs` passed (true), or is still silent.
bool closedWithin(int fd, int waitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        if (::read(fd, buf, sizeof buf) <= 0) return true;
    }
}

Reply call(uint16_t port, const std::string& method, const std::string& path, const std::string& token = {},
           const std::string& body = {}, const std::string& extraHeaders = {}) {
    const int fd = connectTo(port);
    if (fd < 0) return {};
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        if (extraHeaders.find("Content-Type:") == std::string::npos)
            request += std::string("Content-Type: ") +
                       (method == "PATCH" ? "application/merge-patch+json" : "application/json") + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += extraHeaders + "\r\n" + body;
    sendAll(fd, request);
    const std::string got = readAll(fd);
    ::close(fd);
    Reply r;
    const size_t end = got.find("\r\n\r\n");
    if (got.size() < 12 || end == std::string::npos) return r;
    r.status = std::stoi(got.substr(9, 3));
    r.head = got.substr(0, end);
    r.body = got.substr(end + 4);
    return r;
}

std::string text(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// A whole article as a PUT carries it.
std::string whole(const char* name, double price, const char* barcode = "") {
    return text({{"name", name}, {"barcode", barcode}, {"group", QJsonValue()}, {"rate", 1}, {"price", price},
                 {"quantity", QJsonValue()}});
}

// tarvela-cli in the background, its output in `out`.
pid_t spawnAgent(const std::string& dir, std::vector<std::string> args, const std::string& out) {
    args.insert(args.begin(), {TARVELA_CLI, "--dir", dir});
    return spawnProcess(args, out);
}

// A log nobody reads, safe from the server's thread.
class QuietLog : public THostWindow {
public:
    int CodePageIndex() const override { return 0; }
    void AddLog(const std::string& line) override {
        const std::lock_guard<std::mutex> hold(m);
        lines.push_back(line);
    }
    std::mutex m;
    std::vector<std::string> lines;
};

// The shop's database with two simulated registers (one on a pty, one on TCP), and the agent's
// interface serving it: the runner of jobs, the routes, the server.
class Http : public ::testing::Test, public CoreParts {
protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i) devices[i] = std::make_shared<sim::OrbellaDevice>("ORB000000000" + std::to_string(i + 1));
        servers[0] = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(devices[0]), 0);
        servers[1] = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(devices[1]), 0, sim::PtyDevice::Tcp{});
        core->settings.TipUredjajaIndex = 0;
        core->settings.Port = servers[0]->Path();
        RegisterInfo first = registerFromSettings(core->settings);
        for (int i : {0, 1}) {
            RegisterInfo r = first;
            r.port = servers[i]->Path();
            core->RegisterList().Add(r, first);
        }
        writer = *ApiTokens(*core).Add("erp", false);
        reader = *ApiTokens(*core).Add("izvjestaji", true);
        start();
    }
    void start(HttpServer::Options o = {}) {
        server.reset();
        api.reset();
        runner.reset();
        runner = std::make_unique<jobs::Runner>(dir.path() + "/", core->settings, log, [] { return false; }, [](int) {});
        jobs::Runner& r = *runner;
        api = std::make_unique<Api>(dir.path() + "/", core->settings, "", log, [&r] { r.Wake(); });
        Api& a = *api;
        server = std::make_unique<HttpServer>(o, [&a](const HttpRequest& q) { return a.Handle(q); });
        port = server->Port();
    }
    void TearDown() override {
        server.reset();
        api.reset();
        runner.reset();
    }
    // The job's state once it is no longer queued or running.
    QJsonObject finished(int64_t id) {
        for (int i = 0; i < 600; ++i) {
            const QJsonObject j = call(port, "GET", "/v1/jobs/" + std::to_string(id), writer).json();
            const QString state = j["state"].toString();
            if (state != "queued" && state != "running") return j;
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        return {};
    }
    // The shop's agent started with `articles` articles that both registers hold (its own round
    // has nothing to send), register 2 on a slow line, and a write-all job to it posted: the
    // agent's pid (-1: it did not start) and the job's number (0: not posted). `port` is its port.
    struct AgentJob {
        pid_t pid = -1;
        int listen = 0;
        int64_t id = 0;
        std::string path;
    };
    AgentJob agentWithSlowJob(int articles, const std::string& out) {
        server.reset();
        api.reset();
        runner.reset();
        std::vector<LocalArticles::ArticleFields> all;
        for (int c = 1; c <= articles; ++c)
            all.push_back({std::to_string(c), "Artikal " + std::to_string(c), "", "1", "1", "2.5", ""});
        core->Articles().SetArticles(all);
        AgentJob job;
        if (core->OnEveryRegister([](AppCore& c) { return ofOutcome(c.Devices().WriteChangedArticles()); }) != 0) return job;
        const std::string address = core->RegisterList().List()[1].port;
        const auto tcpPort = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
        servers[1].reset();
        servers[1] = std::make_unique<sim::PtyDevice>(sim::PtyDevice::Serve(devices[1]), 2400, sim::PtyDevice::Tcp{tcpPort});
        job.listen = freeLoopbackPort();
        job.pid = spawnAgent(dir.path(), agentArgs(job.listen), out);
        if (job.pid <= 0) return job;
        port = static_cast<uint16_t>(job.listen);
        Reply posted;
        for (int i = 0; i < 300 && posted.status == 0; ++i) {  // the agent starting (its daily backup first)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            posted = call(port, "POST", "/v1/jobs", writer, R"({"command":"write-all","register":2})");
        }
        if (posted.status != 202) return job;
        job.id = posted.json()["id"].toInteger();
        job.path = "/v1/jobs/" + std::to_string(job.id);
        return job;
    }
    static std::vector<std::string> agentArgs(int listen) {
        return {"--listen", "127.0.0.1:" + std::to_string(listen), "agent"};
    }
    static std::string articles(int from, int to, int badRow = -1) {
        QJsonArray all;
        for (int c = from; c <= to; ++c) {
            QJsonObject a{{"code", c},   {"name", QString("Artikal %1").arg(c)}, {"barcode", ""}, {"group", QJsonValue()},
                          {"rate", 1}, {"price", 1 + c / 100.0},               {"quantity", QJsonValue()}};
            if (c - from == badRow) a["price"] = -5;
            all.append(a);
        }
        return text({{"articles", all}});
    }
    int64_t listed() { return core->Data().SQL.select("SELECT COUNT(*) FROM F_ROBA").rows.at(0).at(0).asInt(); }

    std::shared_ptr<sim::OrbellaDevice> devices[2];
    std::unique_ptr<sim::PtyDevice> servers[2];
    QuietLog log;
    std::unique_ptr<jobs::Runner> runner;
    std::unique_ptr<Api> api;
    std::unique_ptr<HttpServer> server;
    uint16_t port = 0;
    std::string writer, reader;
};

// Every route of the OpenAPI document, with a write token, a read-only one and none: no token is
// 401 everywhere, a read-only token reads and is refused (403) any change, and each answer's
// status is one the document names, its required fields there.
TEST_F(Http, EveryRouteOfTheDocumentWithEveryKindOfToken) {
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(OpenApiDocument())).object();
    ASSERT_EQ(doc["openapi"].toString(), "3.1.0");
    const QJsonObject schemas = doc["components"].toObject()["schemas"].toObject();
    ASSERT_EQ(call(port, "PUT", "/v1/articles/1", writer, whole("Hljeb", 0.9)).status, 201);
    const std::map<std::string, std::string> bodies = {
        {"PUT /v1/articles/{code}", whole("Mlijeko", 1.5)},
        {"PATCH /v1/articles/{code}", R"({"price":1.6})"},
        {"POST /v1/articles/batch", articles(2, 3)},
        {"POST /v1/jobs", R"({"command":"write-changed","register":1,"dry_run":true})"},
        {"PUT /v1/groups/{number}", R"({"name":"Pice","rate":1})"},
        {"PUT /v1/operators/{number}", R"({"name":"Ana","password":"4321"})"},
        {"PUT /v1/tax", R"({"A":0,"E":17,"J":10,"K":5})"},
        {"PUT /v1/header", R"({"shop":"Radnja","phone":"051","company":"Firma","address":"Ulica 1","statno":"1"})"},
        {"POST /v1/events", R"({"name":"Vikend","from":"2030-03-01 08:00","to":"2030-03-03 20:00","prices":[{"code":1,"price":0.5}]})"}};
    int routes = 0;
    const QJsonObject paths = doc["paths"].toObject();
    for (const QString& templ : paths.keys()) {
        for (const QString& m : paths[templ].toObject().keys()) {
            if (m == "parameters") continue;
            const std::string method = m.toUpper().toStdString();
            std::string path = templ.toStdString();
            for (const char* p : {"{code}", "{id}", "{number}"})
                if (const size_t at = path.find(p); at != std::string::npos) path.replace(at, std::string(p).size(), "1");
            const std::string key = method + " " + templ.toStdString();
            const std::string body = bodies.count(key) ? bodies.at(key) : "";
            const QJsonObject responses = paths[templ].toObject()[m].toObject()["responses"].toObject();
            SCOPED_TRACE(key);
            ++routes;
            EXPECT_EQ(call(port, method, path, "", body).status, 401);
            const Reply ro = call(port, method, path, reader, body);
            if (method == "GET") EXPECT_TRUE(responses.contains(QString::number(ro.status))) << ro.status << ro.body;
            else EXPECT_EQ(ro.status, 403) << ro.body;
            const Reply rw = call(port, method, path, writer, body);
            ASSERT_TRUE(responses.contains(QString::number(rw.status))) << rw.status << " " << rw.body;
            // The documented shape: the required fields of a 2xx body are there.
            const QJsonObject documented = responses[QString::number(rw.status)].toObject();
            QJsonObject schema = documented["content"].toObject()["application/json"].toObject()["schema"].toObject();
            if (schema.contains("$ref")) schema = schemas[schema["$ref"].toString().section('/', -1)].toObject();
            for (const QJsonValue& field : schema["required"].toArray())
                EXPECT_TRUE(rw.json().contains(field.toString())) << field.toString().toStdString() << " in " << rw.body;
        }
    }
    EXPECT_EQ(routes, 21);
    // A route the document does not have, and a method a route does not take.
    EXPECT_EQ(call(port, "GET", "/v1/nothing", writer).status, 404);
    const Reply refused = call(port, "PATCH", "/v1/articles", writer);
    EXPECT_EQ(refused.status, 405);
    EXPECT_NE(refused.head.find("Allow: GET"), std::string::npos) << refused.head;
    const std::string operators = call(port, "GET", "/v1/operators", writer).body;
    EXPECT_EQ(operators.find("4321"), std::string::npos) << "a password is written, never shown: " << operators;
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find(writer), std::string::npos) << "a token never reaches the log";
        EXPECT_EQ(line.find(reader), std::string::npos);
        EXPECT_EQ(line.find("4321"), std::string::npos) << "nor a password";
    }
}

// A batch is all or nothing: one bad row stores nothing and is named with its field and the
// checks' own words; a dry run checks only; then all stored, marked new.
TEST_F(Http, ABatchWithOneBadRowStoresNothingAndNamesThatRow) {
    Reply r = call(port, "POST", "/v1/articles/batch", writer, articles(1, 50, 17));
    ASSERT_EQ(r.status, 422) << r.body;
    EXPECT_NE(r.head.find("application/problem+json"), std::string::npos);
    const QJsonArray errors = r.json()["errors"].toArray();
    ASSERT_EQ(errors.size(), 1) << r.body;
    EXPECT_EQ(errors[0].toObject()["row"].toInt(), 18) << "counted from 1";
    EXPECT_EQ(errors[0].toObject()["code"].toInt(), 18);
    EXPECT_EQ(r.json()["detail"].toString(), "1 greska: nista nije upisano");
    EXPECT_EQ(errors[0].toObject()["field"].toString(), "price");
    EXPECT_EQ(errors[0].toObject()["detail"].toString(), "Cijena robe ne moze biti manja od 0");
    EXPECT_EQ(listed(), 0);
    r = call(port, "POST", "/v1/articles/batch?dry_run=1", writer, articles(1, 50));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["checked"].toInt(), 50);
    EXPECT_EQ(listed(), 0) << "a dry run stores nothing";
    ASSERT_EQ(call(port, "POST", "/v1/articles/batch", writer, articles(1, 50)).status, 200);
    EXPECT_EQ(listed(), 50);
    const QJsonObject one = call(port, "GET", "/v1/articles/17", reader).json();
    EXPECT_EQ(one["mark"].toString(), "NOV");
    EXPECT_DOUBLE_EQ(one["price"].toDouble(), 1.17);
}

// A client keeps its copy in step by asking what changed since its last question: the articles
// whose fields changed (a register's confirmation is no change), and those gone from the list.
TEST_F(Http, WhatChangedSinceTheLastQuestion) {
    for (int c : {1, 2, 3})
        ASSERT_EQ(call(port, "PUT", "/v1/articles/" + std::to_string(c), writer, whole("A", 1)).status, 201);
    // The answer's moment lies a second back (a statement begun before its transaction's mark):
    // asked a little later, the changes above are before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    QJsonObject first = call(port, "GET", "/v1/articles?changed_since=2000-01-01%2000:00", reader).json();
    EXPECT_EQ(first["articles"].toArray().size(), 3);
    const std::string until = first["until"].toString().toStdString();
    ASSERT_FALSE(until.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(call(port, "PUT", "/v1/articles/2", writer, whole("A", 2)).status, 200);
    core->Data().SQL.execute("UPDATE F_ROBA SET STAT = 'OCI' WHERE F_SIFRA_ROBE = 3");  // a register confirmed it
    core->Data().SQL.execute("DELETE FROM F_ROBA WHERE F_SIFRA_ROBE = 1");             // deleted in the registers
    core->Data().SQL.commit();
    std::string since = until;
    for (char& c : since)
        if (c == ' ') c = 'T';
    const QJsonObject next = call(port, "GET", "/v1/articles?changed_since=" + since, reader).json();
    ASSERT_EQ(next["articles"].toArray().size(), 1) << text(next);
    EXPECT_EQ(next["articles"].toArray()[0].toObject()["code"].toInt(), 2);
    EXPECT_EQ(next["deleted"].toArray(), QJsonArray({1}));
    EXPECT_EQ(call(port, "GET", "/v1/articles?changed_since=yesterday", reader).status, 400);
}

// A PUT replaces an article whole: a body that leaves fields out is refused naming them and stores
// nothing (the bar code and the group are not wiped); PATCH takes a merge patch and changes only
// what it names, null taking a field away where the article may lack it.
TEST_F(Http, PutCarriesEveryFieldAndPatchChangesSome) {
    ASSERT_EQ(call(port, "PUT", "/v1/groups/2", writer, R"({"name":"Pice","rate":1})").status, 200);
    const std::string full = text({{"name", "Kafa"}, {"barcode", "3870000000017"}, {"group", 2}, {"rate", 1},
                                   {"price", 3.0}, {"quantity", 0.2}});
    ASSERT_EQ(call(port, "PUT", "/v1/articles/17", writer, full).status, 201);
    core->Data().SQL.execute("UPDATE F_ROBA SET STAT = 'OCI' WHERE F_SIFRA_ROBE = 17");
    core->Data().SQL.commit();

    Reply r = call(port, "PUT", "/v1/articles/17", writer, R"({"name":"Kafa 200g","rate":1,"price":3.2})");
    ASSERT_EQ(r.status, 422) << r.body;
    EXPECT_NE(r.json()["detail"].toString().indexOf("barcode, group, quantity"), -1) << r.body;
    EXPECT_EQ(r.json()["errors"].toArray().size(), 3);
    QJsonObject a = call(port, "GET", "/v1/articles/17", reader).json();
    EXPECT_EQ(a["barcode"].toString(), "3870000000017") << "nothing stored";
    EXPECT_EQ(a["mark"].toString(), "OCI");

    r = call(port, "PATCH", "/v1/articles/17", writer, R"({"name":"Kafa 200g","price":3.2})");
    ASSERT_EQ(r.status, 200) << r.body;
    a = r.json();
    EXPECT_EQ(a["name"].toString(), "Kafa 200g");
    EXPECT_DOUBLE_EQ(a["price"].toDouble(), 3.2);
    EXPECT_EQ(a["barcode"].toString(), "3870000000017") << "kept";
    EXPECT_EQ(a["group"].toInt(), 2) << "kept";
    EXPECT_DOUBLE_EQ(a["quantity"].toDouble(), 0.2);
    EXPECT_EQ(a["mark"].toString(), "PRO");

    r = call(port, "PATCH", "/v1/articles/17", writer, R"({"barcode":null,"group":null})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["barcode"].toString(), "");
    EXPECT_TRUE(r.json()["group"].isNull());

    const std::tuple<const char*, std::string, std::string, int> refused[] = {
        {"a required field taken away", "/v1/articles/17", R"({"price":null})", 422},
        {"not a merge patch", "/v1/articles/17", "Content-Type: application/json\r\n", 415},
        {"no such article", "/v1/articles/18", R"({"price":1})", 404},
        {"an unknown field", "/v1/articles/17", R"({"colour":"red"})", 400},
    };
    for (const auto& [what, path, extra, status] : refused) {
        const bool header = extra.rfind("Content-Type", 0) == 0;
        r = call(port, "PATCH", path, writer, header ? R"({"price":1})" : extra, header ? extra : "");
        EXPECT_EQ(r.status, status) << what << ": " << r.body;
    }
    EXPECT_DOUBLE_EQ(call(port, "GET", "/v1/articles/17", reader).json()["price"].toDouble(), 3.2);

    // During a promotion a PUT carries the price as it was read (the regular price stays what
    // it was), while a price a PATCH states is typed: the one the article returns to at the end,
    // even when it is the promotion's own.
    PriceEvents& events = core->Prices();
    const int promotion = events.Add("Akcija", "2020-01-01 08:00", "2099-01-01 00:00", 0);
    ASSERT_TRUE(events.SetPrice(promotion, "17", "2.50"));
    ASSERT_EQ(events.ApplyToList(*prices::instantOf("2020-01-01 08:00")).size(), 1u);
    a = call(port, "GET", "/v1/articles/17", reader).json();
    ASSERT_DOUBLE_EQ(a["price"].toDouble(), 2.5);
    a["name"] = "Kafa 250g";
    a.remove("code"), a.remove("mark");
    ASSERT_EQ(call(port, "PUT", "/v1/articles/17", writer, text(a)).status, 200);
    EXPECT_DOUBLE_EQ(events.Promoted().at(17), 3.2);
    ASSERT_EQ(call(port, "PATCH", "/v1/articles/17", writer, R"({"price":2.5})").status, 200);
    EXPECT_DOUBLE_EQ(events.Promoted().at(17), 2.5);
}

// Clients at once, each request in a session of its own: every write stored once, every read
// whole, the same Idempotency-Key posted side by side one job.
TEST_F(Http, ClientsAtOnce) {
    std::vector<std::thread> clients;
    std::atomic<int> wrong{0};
    std::mutex ids;
    std::set<int64_t> jobIds;
    for (int t = 0; t < 6; ++t)
        clients.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const int code = 100 + t * 20 + i;
                const std::string name = "Artikal " + std::to_string(code);
                if (call(port, "PUT", "/v1/articles/" + std::to_string(code), writer, whole(name.c_str(), 1.5)).status != 201)
                    ++wrong;
                if (call(port, "GET", "/v1/articles/" + std::to_string(code), reader).json()["name"].toString().toStdString() !=
                    name)
                    ++wrong;
            }
            const Reply r = call(port, "POST", "/v1/jobs", writer, R"({"command":"write-changed","register":1,"dry_run":true})",
                                 "Idempotency-Key: isti\r\n");
            const std::lock_guard<std::mutex> hold(ids);
            jobIds.insert(r.status == 202 ? static_cast<int64_t>(r.json()["id"].toDouble()) : -r.status);
        });
    for (std::thread& c : clients) c.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(call(port, "GET", "/v1/articles", reader).json()["articles"].toArray().size(), 120);
    EXPECT_EQ(jobIds.size(), 1u) << "one job for one key";
    EXPECT_GT(*jobIds.begin(), 0);
}

// An event comes with all its prices or not at all, in one transaction, its name as it was sent;
// a wrong line is named by its row (from 1) and its code.
TEST_F(Http, AnEventWithItsPricesAllOrNone) {
    ASSERT_EQ(call(port, "POST", "/v1/articles/batch", writer, articles(1, 20)).status, 200);
    QJsonArray prices;
    for (int c = 1; c <= 20; ++c) prices.append(QJsonObject{{"code", c}, {"price", 0.5}});
    prices.append(QJsonObject{{"code", 99}, {"price", 0.5}});
    const QJsonObject event{{"name", "Slatkiši"}, {"from", "2030-03-01 08:00"}, {"to", "2030-03-03 20:00"}, {"prices", prices}};
    Reply r = call(port, "POST", "/v1/events", writer, text(event));
    ASSERT_EQ(r.status, 422) << r.body;
    const QJsonArray errors = r.json()["errors"].toArray();
    ASSERT_EQ(errors.size(), 1) << r.body;
    EXPECT_EQ(errors[0].toObject()["row"].toInt(), 21);
    EXPECT_EQ(errors[0].toObject()["code"].toInt(), 99);
    EXPECT_TRUE(core->Data().SQL.select("SELECT * FROM PRICE_EVENTS").rows.empty()) << "no event half made";
    EXPECT_TRUE(core->Data().SQL.select("SELECT * FROM PRICE_EVENT_LINES").rows.empty());

    prices.removeLast();
    QJsonObject good = event;
    good["prices"] = prices;
    r = call(port, "POST", "/v1/events", writer, text(good));
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json()["name"].toString(), "Slatkiši");
    EXPECT_EQ(r.json()["articles"].toInt(), 20);
    EXPECT_EQ(call(port, "GET", "/v1/events", reader).json()["events"].toArray()[0].toObject()["name"].toString(), "Slatkiši");
}

// What is not a request of ours gets 400 and stores nothing.
TEST_F(Http, MalformedRequestsGet400AndStoreNothing) {
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "{\"name\": "},
        {"not an object", "[1, 2]"},
        {"an unknown field", R"({"name":"A","rate":1,"price":1,"colour":"red"})"},
        {"a wrong type", R"({"name":"A","rate":"one","price":1})"},
        {"NaN", R"({"name":"A","rate":1,"price":NaN})"},
        {"a number out of range", R"({"name":"A","rate":1,"price":1e999})"},
        {"a code that is no whole number", R"({"name":"A","rate":1.5,"price":1})"},
    };
    for (const auto& [what, body] : cases) {
        const Reply r = call(port, "PUT", "/v1/articles/5", writer, body);
        EXPECT_EQ(r.status, 400) << what << ": " << r.body;
        EXPECT_EQ(r.json()["status"].toInt(), 400) << what;
    }
    EXPECT_EQ(call(port, "POST", "/v1/articles/batch", writer, R"({"articles":[{"code":1,"name":"A","rate":1,"price":1,"x":1}]})")
                  .status,
              422);
    EXPECT_EQ(call(port, "POST", "/v1/jobs", writer, R"({"command":"write-changed","register":"every"})").status, 400);
    EXPECT_EQ(call(port, "POST", "/v1/jobs", writer, R"({"command":"set-article"})").status, 422);
    EXPECT_EQ(call(port, "GET", "/v1/journal?after=x", writer).status, 400);
    EXPECT_EQ(listed(), 0);
}

// A body over the limit is refused before it is read, a client that stalls is cut, and no more
// connections than the limit are served at once.
TEST_F(Http, TheLimits) {
    HttpServer::Options o;
    o.timeoutSeconds = 1;
    o.maxConnections = 3;
    start(o);
    {
        // 33 MB announced: the answer comes at once, nothing of the body sent.
        const int fd = connectTo(port);
        sendAll(fd, "POST /v1/articles/batch HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + writer +
                        "\r\nContent-Length: " + std::to_string(33 << 20) + "\r\n\r\n");
        const std::string got = readAll(fd, 5000);
        ::close(fd);
        EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 413") << got;
    }
    {
        // Half a request, then silence: cut after the timeout.
        const int fd = connectTo(port);
        sendAll(fd, "GET /v1/articles HTTP/1.1\r\nHost: x\r\n");
        const auto t0 = std::chrono::steady_clock::now();
        const std::string got = readAll(fd, 10000);
        ::close(fd);
        EXPECT_TRUE(got.empty()) << got;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(9)) << "closed by the server, not by our wait";
    }
    {
        // Three connections held open: a fourth is closed at once (not left hanging); once one
        // of them goes the next is served.
        o.timeoutSeconds = 30;
        start(o);
        std::vector<int> open;
        for (int i = 0; i < 3; ++i) open.push_back(connectTo(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int fourth = connectTo(port);
        EXPECT_TRUE(closedWithin(fourth, 5000)) << "refused while three are open";
        ::close(fourth);
        ::close(open.back());
        open.pop_back();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(call(port, "GET", "/v1/registers", writer).status, 200);
        for (int fd : open) ::close(fd);
    }
    HttpServer::Options elsewhere;
    elsewhere.address = "0.0.0.0";
    EXPECT_THROW(HttpServer(elsewhere, [](const HttpRequest&) { return HttpResponse{}; }), std::runtime_error)
        << "not on the network without TLS";
}

// A client that sends its request a byte at a time, each soon after the last, so that it is never
// silent: cut once the whole request has taken too long, as one that trickles its body is; one
// slow request holds only its own client; off the loopback address one client address gets a
// share of the connections, not all of them.
TEST(HttpServerAlone, SlowAndTricklingClientsHoldOnlyThemselves) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    HttpServer::Options o;
    o.requestSeconds = 2;
    HttpServer server(o, [released](const HttpRequest& q) {
        if (q.path == "/slow") released.wait_for(std::chrono::seconds(20));
        HttpResponse r;
        r.body = "{}";
        return r;
    });
    const uint16_t port = server.Port();

    const int slow = connectTo(port);
    sendAll(slow, "GET /slow HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(call(port, "GET", "/fast").status, 200) << "answered while the slow one is in its handler";
    release.set_value();
    EXPECT_EQ(readAll(slow, 5000).substr(0, 12), "HTTP/1.1 200") << "a handler's own time is not cut";
    ::close(slow);

    for (const std::string start : {std::string("GET / HTTP/1.1\r\nHost: x\r\nX-Pad: "),
                                    std::string("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n")}) {
        const int fd = connectTo(port);
        sendAll(fd, start);
        bool cut = false;
        for (int i = 0; i < 60 && !cut; ++i) {
            sendAll(fd, "a");
            cut = closedWithin(fd, 250);
        }
        ::close(fd);
        EXPECT_TRUE(cut) << start.substr(0, 4) << ": a request trickled for 15 s is still open";
        EXPECT_EQ(call(port, "GET", "/fast").status, 200);
    }
}

TEST(HttpServerAlone, OneAddressOffTheLoopbackGetsAShare) {
    TempDir dir;
    HttpServer::Options o = tlsOptions(dir.path());
    ASSERT_FALSE(o.certFile.empty()) << "openssl made no certificate";
    o.perAddress = 2;
    HttpServer server(o, [](const HttpRequest&) { return HttpResponse{}; });
    const int first = connectTo(server.Port()), second = connectTo(server.Port());
    const int third = connectTo(server.Port());
    EXPECT_TRUE(closedWithin(third, 5000)) << "a third connection from one address is refused";
    EXPECT_FALSE(closedWithin(first, 300));
    ::close(first);
    ::close(second);
    ::close(third);
}

// Off the loopback address only with TLS: a certificate and key of the shop's, a client that
// speaks TLS is served, one that does not gets nothing.
TEST_F(Http, TlsOffTheLoopbackAddress) {
    HttpServer::Options o = tlsOptions(dir.path());
    ASSERT_FALSE(o.certFile.empty()) << "openssl made no certificate";
    start(o);
    const ProcessResult r = runProcess({"curl", "-s", "-k", "-H", "Authorization: Bearer " + reader,
                                        "https://127.0.0.1:" + std::to_string(port) + "/v1/registers"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"registers\""), std::string::npos) << r.out;
    EXPECT_EQ(call(port, "GET", "/v1/registers", reader).status, 0) << "plain HTTP gets nothing";
    o.keyFile = dir.path() + "/no-such.pem";
    EXPECT_THROW(start(o), std::runtime_error);
}

// 10 000 articles in one batch, then written to both registers by one job: each simulator holds
// exactly those, the job's results name each record on each register, and the same
// Idempotency-Key again returns the job without running it again.
TEST_F(Http, TenThousandArticlesThroughABatchAndAJobToTwoRegisters) {
    ASSERT_EQ(call(port, "POST", "/v1/articles/batch", writer, articles(1, 10000)).status, 200);
    const std::string job = R"({"command":"write-changed","register":"all"})";
    const Reply posted = call(port, "POST", "/v1/jobs", writer, job, "Idempotency-Key: nalog-7\r\n");
    ASSERT_EQ(posted.status, 202) << posted.body;
    EXPECT_NE(posted.head.find("Location: /v1/jobs/"), std::string::npos);
    const int64_t id = posted.json()["id"].toInteger();
    const QJsonObject done = finished(id);
    ASSERT_EQ(done["state"].toString(), "done") << text(done);
    const QJsonArray registers = done["registers"].toArray();
    ASSERT_EQ(registers.size(), 2);
    for (const QJsonValue& r : registers) EXPECT_EQ(r.toObject()["written"].toInt(), 10000) << text(r.toObject());
    std::map<int, std::set<std::string>> confirmed;
    for (const QJsonValue& e : done["results"].toArray())
        if (e.toObject()["outcome"].toString() == "potvrdjeno")
            confirmed[e.toObject()["register"].toInt()].insert(e.toObject()["key"].toString().toStdString());
    EXPECT_EQ(confirmed[1].size(), 10000u);
    EXPECT_EQ(confirmed[2].size(), 10000u);
    for (int i = 0; i < 2; ++i)
        for (int code : {1, 5000, 10000}) EXPECT_NE(devices[i]->memory().articles[code - 1].name[0], 0xFF) << i << " " << code;
    EXPECT_EQ(devices[0]->memory().articles[10000].name[0], 0xFF) << "nothing beyond them";

    const int seen = servers[0]->RequestsSeen();
    const Reply again = call(port, "POST", "/v1/jobs", writer, job, "Idempotency-Key: nalog-7\r\n");
    EXPECT_EQ(again.status, 202);
    EXPECT_EQ(again.json()["id"].toInteger(), id);
    EXPECT_EQ(call(port, "POST", "/v1/jobs", writer, R"({"command":"write-all","register":"all"})", "Idempotency-Key: nalog-7\r\n")
                  .status,
              422)
        << "the key names another request";
    // Another client's key of the same text is its own: a job of its own, never the first's.
    const std::string other = *ApiTokens(*core).Add("webshop", false);
    const Reply theirs = call(port, "POST", "/v1/jobs", other, R"({"command":"write-changed","register":1,"dry_run":true})",
                              "Idempotency-Key: nalog-7\r\n");
    ASSERT_EQ(theirs.status, 202) << theirs.body;
    EXPECT_NE(theirs.json()["id"].toInteger(), id);
    finished(theirs.json()["id"].toInteger());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(servers[0]->RequestsSeen(), seen) << "run once";

    // The journal as a feed, page by page.
    int64_t after = 0, entries = 0;
    for (;;) {
        const QJsonObject page = call(port, "GET", "/v1/journal?after=" + std::to_string(after) + "&limit=5000", reader).json();
        if (page["entries"].toArray().isEmpty()) break;
        entries += page["entries"].toArray().size();
        after = page["last"].toInteger();
    }
    EXPECT_EQ(entries, 20000);
}

// The feeds hand out nothing another program can still commit under: an entry numbered first but
// committed after a later one, and a price changed first but committed after a later change, are
// both seen by a reader that asks from where its last answer ended. Nothing is handed out twice
// in the journal; a change may come twice, never not at all.
TEST_F(Http, TheFeedsSkipNothingCommittedLate) {
    ASSERT_EQ(call(port, "POST", "/v1/articles/batch", writer, articles(1, 3)).status, 200);
    Tdm_db late;  // another program, slower to commit
    late.DatabaseName = core->Data().DatabaseName;
    late.Open();
    const int64_t start = call(port, "GET", "/v1/journal?after=0&limit=10000", reader).json()["last"].toInteger();
    std::string since = call(port, "GET", "/v1/articles?changed_since=2000-01-01%2000:00", reader).json()["until"].toString().toStdString();
    for (char& c : since)
        if (c == ' ') c = 'T';

    // As a device command commits: the change and its journal entry together, while the next
    // request travels.
    auto behind = std::make_unique<db::CommitBehind>(late.SQL);
    late.SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = 7 WHERE F_SIFRA_ROBE = 1");             // changed first
    journal(late, 1, "write-changed", "artikal", 1, Confirmed, "upis: prvi, kasno potvrdjen");  // numbered first
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    journal(core->Data(), 2, "write-changed", "artikal", 2, Confirmed, "upis: drugi");
    core->Data().SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = 8 WHERE F_SIFRA_ROBE = 2");
    core->Data().SQL.commit();

    std::set<std::string> seen;
    int64_t after = start;
    auto readJournal = [&] {
        const QJsonObject page = call(port, "GET", "/v1/journal?after=" + std::to_string(after), reader).json();
        for (const QJsonValue& e : page["entries"].toArray())
            EXPECT_TRUE(seen.insert(e.toObject()["text"].toString().toStdString()).second) << "twice: " << text(page);
        after = page["last"].toInteger();
    };
    std::set<int> changed;
    auto readChanges = [&] {
        const QJsonObject page = call(port, "GET", "/v1/articles?changed_since=" + since, reader).json();
        for (const QJsonValue& a : page["articles"].toArray()) changed.insert(a.toObject()["code"].toInt());
        since = page["until"].toString().toStdString();
        for (char& c : since)
            if (c == ' ') c = 'T';
    };
    readJournal();
    readChanges();
    EXPECT_FALSE(seen.count("upis: drugi")) << "not past an entry still to be committed";
    behind->finish();
    behind.reset();
    readJournal();
    readChanges();
    EXPECT_EQ(seen, (std::set<std::string>{"upis: prvi, kasno potvrdjen", "upis: drugi"}));
    EXPECT_TRUE(changed.count(1) && changed.count(2)) << "both changes seen";
}

// A job the agent never finished (it was killed) is interrupted when the next one starts, with
// what the journal holds of it, and nothing of it runs again.
TEST_F(Http, AJobLeftRunningIsInterruptedAtTheNextStart) {
    ASSERT_EQ(call(port, "POST", "/v1/articles/batch", writer, articles(1, 10)).status, 200);
    server.reset();
    api.reset();
    runner.reset();
    // What a killed agent leaves: a job marked running, with two of its records journaled.
    Tdm_db& dm = core->Data();
    dm.SQL.execute("INSERT INTO API_JOBS (ID, REQUEST, COMMAND, ARGS, STATE, CREATED, STARTED, FIRST_SEQ) "
                   "VALUES (NEXT VALUE FOR GEN_API_JOBS, 'x', 'write-changed', "
                   "'{\"command\":\"write-changed\",\"register\":\"all\",\"dry_run\":false,\"args\":{}}', 'running', "
                   "'2026-12-14 10:00:00.000', '2026-12-14 10:00:00.000', 0)");
    for (int code : {1, 2}) journal(dm, 1, "write-changed", "artikal", code, Confirmed, "upis");
    dm.SQL.commit();
    start();
    const QJsonObject j = call(port, "GET", "/v1/jobs/1", reader).json();
    EXPECT_EQ(j["state"].toString(), "interrupted") << text(j);
    EXPECT_EQ(j["results"].toArray().size(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(servers[0]->RequestsSeen(), 0) << "nothing of it runs again";
}

// A second agent started beside a running one (the service and one started by hand) finds its
// port taken and leaves the first one's job alone: it goes on and ends done. A job's results are
// its own journal entries, whatever another program journals meanwhile.
TEST_F(Http, ASecondAgentLeavesTheFirstOnesJobAloneAndAJobsResultsAreItsOwn) {
    const std::string out1 = dir.path() + "/agent1.log", out2 = dir.path() + "/agent2.log";
    const AgentJob job = agentWithSlowJob(20, out1);
    ASSERT_GT(job.pid, 0);
    ASSERT_GT(job.id, 0) << readFile(out1);
    const pid_t first = job.pid;
    const int64_t id = job.id;
    const std::string& path = job.path;
    const std::vector<std::string> agentArgs = Http::agentArgs(job.listen);
    for (int i = 0; i < 300 && call(port, "GET", path, reader).json()["state"].toString() != "running"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Another program journals while the job runs.
    journal(core->Data(), 1, "write-current", "artikal", 7, Confirmed, "upis: drugi program");
    core->Data().SQL.commit();

    const pid_t second = spawnAgent(dir.path(), agentArgs, out2);
    ASSERT_GT(second, 0);
    int status = 0;
    ::waitpid(second, &status, 0);
    EXPECT_NE(WEXITSTATUS(status), 0) << "its port is taken: " << readFile(out2);
    EXPECT_NE(call(port, "GET", path, reader).json()["state"].toString(), "interrupted") << readFile(out2);

    QJsonObject j;
    for (int i = 0; i < 600; ++i) {
        j = call(port, "GET", path, reader).json();
        if (j["state"].toString() != "running" && j["state"].toString() != "queued") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(j["state"].toString(), "done") << text(j);
    const QJsonArray results = j["results"].toArray();
    EXPECT_EQ(results.size(), 20) << text(j);
    for (const QJsonValue& r : results) EXPECT_EQ(r.toObject()["register"].toInt(), 2) << text(r.toObject());
    const auto by = core->Data().SQL.select("SELECT DISTINCT KO FROM DNEVNIK WHERE JOB_ID = ?", {id}).rows;
    ASSERT_EQ(by.size(), 1u);
    EXPECT_EQ(by[0][0].asString(), "zadatak " + std::to_string(id));
    ::kill(first, SIGTERM);
    ::waitpid(first, nullptr, 0);
}

// The agent killed (SIGKILL) in the middle of a job, then started again: the job shows as
// interrupted with the records its journal holds, and nothing of it is sent again.
TEST_F(Http, AKillDuringAJobThenARestart) {
    const std::string out1 = dir.path() + "/agent1.log", out2 = dir.path() + "/agent2.log";
    const AgentJob job = agentWithSlowJob(30, out1);
    ASSERT_GT(job.pid, 0);
    ASSERT_GT(job.id, 0) << readFile(out1);
    pid_t pid = job.pid;
    const std::string& path = job.path;
    auto agent = [&](const std::string& out) { return spawnAgent(dir.path(), agentArgs(job.listen), out); };
    for (int i = 0; i < 300 && call(port, "GET", path, reader).json()["results"].toArray().size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const int seen = servers[1]->RequestsSeen();

    pid = agent(out2);
    ASSERT_GT(pid, 0);
    QJsonObject j;
    for (int i = 0; i < 300 && j.isEmpty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        j = call(port, "GET", path, reader).json();
    }
    EXPECT_EQ(j["state"].toString(), "interrupted") << text(j);
    const QJsonArray results = j["results"].toArray();
    EXPECT_GE(results.size(), 3);
    EXPECT_LT(results.size(), 30);
    for (const QJsonValue& r : results) EXPECT_EQ(r.toObject()["register"].toInt(), 2);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(servers[1]->RequestsSeen(), seen) << "nothing of it is sent again\n" << readFile(out2);
    EXPECT_NE(readFile(out2).find("prekinuto ranije"), std::string::npos) << readFile(out2);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

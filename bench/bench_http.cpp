// The HTTP interface's speed on loopback: ARTICLES articles (default 10000) in one batch checked
// and stored (goal < 2 s), new and then all changed; and a job's overhead against the same
// command run as the command line runs it: CHANGED prices (default 100) written to a register
// paced at 57600 baud with the specified pauses, once directly and once as a job posted over
// HTTP and followed until it is done (goal <= 1.05 x).
//
// usage: bench_http [ARTICLES [CHANGED]]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Api.h"
#include "ApiTokens.h"
#include "BenchSupport.h"
#include "Commands.h"
#include "HttpServer.h"
#include "Jobs.h"
#include "RegisterSessions.h"

namespace {

// Elapsed time since t0 in milliseconds, on the monotonic clock so that a change of the wall clock
// cannot skew a figure.
double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One request over a fresh connection; the answer's status and body.
std::pair<int, std::string> call(uint16_t port, const std::string& method, const std::string& path, const std::string& token,
                                 const std::string& body = {}) {
    // Each request opens its own connection. A status of 0 with an empty body means no usable
    // answer: either connect failed or the reply had no blank line ending its header.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {0, {}};
    // Connection: close makes the server end the stream after its answer, so the read loop below
    // can stop at end of stream without parsing Content-Length.
    const std::string request = method + " " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: Bearer " +
                                token + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (size_t sent = 0; sent < request.size();) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A failed or zero send stops
        // sending, and the read below reports whatever came back.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string got;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(fd);
    const size_t end = got.find("\r\n\r\n");
    if (got.size() < 12 || end == std::string::npos) return {0, {}};
    // The status is the three characters after "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200 from
    // offset 9. The size check keeps that substring in range, and the body is everything after the
    // blank line.
    return {std::stoi(got.substr(9, 3)), got.substr(end + 4)};
}

// The cents argument moves every price. Round 0 gives code 3 a price of 1.5, and round 1 gives it
// 1.51, so the second post changes every article's price.
std::string batch(int articles, int cents) {
    QJsonArray all;
    for (int c = 1; c <= articles; ++c)
        all.append(QJsonObject{{"code", c},
                               {"name", QString("ARTIKAL %1").arg(c)},
                               {"barcode", QString::number(3870000000000LL + c)},
                               {"group", 1},
                               {"rate", 1},
                               {"price", c * 0.5 + cents / 100.0}});
    return QJsonDocument(QJsonObject{{"articles", all}}).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    const int articles = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int changed = argc > 2 ? std::atoi(argv[2]) : 100;
    const auto root = std::filesystem::temp_directory_path() / "tarvela-bench-http";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    const std::string folder = root.string() + "/";

    BenchCore bench(folder, {}, "  ");
    AppCore& core = bench.core;
    SimulatedRegisters shop(core, 1);
    // Every article in the batch names group 1, so this group is stored and committed before the
    // first post.
    core.Data().SQL.execute("INSERT INTO F_GRUPE_ROBA (F_ID_KASE, F_SIFRA_GRUPA, F_NAZIV_GRUPA, STAT) VALUES (1, 1, 'GRUPA', 'NOV')");
    core.Data().SQL.commit();
    const std::string token = *ApiTokens(core).Add("bench", false);
    ShownLines log({}, "");
    jobs::Runner runner(folder, core.settings, log, [] { return false; });
    // The API's only way to reach the job runner is this callback, which wakes it.
    Api api(folder, core.settings, "", log, [&runner] { runner.Wake(); });
    HttpServer server({}, [&api](const HttpRequest& q) { return api.Handle(q); });
    // The port is read back from the server rather than fixed, and every call() below uses it.
    const uint16_t port = server.Port();

    bool ok = true;
    // Round 0 posts the articles as new, and round 1 posts the same codes with new prices. ok
    // needs status 200 from both.
    for (int round = 0; round < 2; ++round) {
        const std::string body = batch(articles, round);
        const auto t0 = std::chrono::steady_clock::now();
        const auto [status, answer] = call(port, "POST", "/v1/articles/batch", token, body);
        std::printf("%d articles in one batch (%s, %.1f MB): %.2f s (goal < 2 s), status %d\n", articles,
                    round == 0 ? "new" : "every price changed", static_cast<double>(body.size()) / 1e6, msSince(t0) / 1000,
                    status);
        ok = ok && status == 200;
    }

    // The register holds the list (unpaced, the pauses skipped).
    auto t0 = std::chrono::steady_clock::now();
    // This write runs before shop.pace, so the whole list goes out at full speed. The paced runs
    // below then carry only the changed prices.
    RunSideBySide(core, core.RegisterList().List(), [](AppCore& c) { return ofOutcome(c.Devices().WriteChangedArticles()); });
    std::printf("the register holds the list: %.0f s\n", msSince(t0) / 1000);
    shop.pace(57600);

    // With 10000 articles and 100 changed, the stride is 100. Offset 0 touches codes 1, 101, ...,
    // 9901, and offset 1 touches codes 2, 102, ..., 9902. The job therefore gets as many changes
    // as the direct run, on articles the direct run did not write.
    auto change = [&](int offset) {
        for (int k = 0; k < changed; ++k)
            core.Data().SQL.execute("UPDATE F_ROBA SET F_CIJENA_ROBE = F_CIJENA_ROBE + 1, STAT = 'PRO' WHERE F_SIFRA_ROBE = ?",
                                    {1 + k * (articles / changed) + offset});
        core.Data().SQL.commit();
    };
    change(0);
    RunOptions every;
    every.everyRegister = true;
    t0 = std::chrono::steady_clock::now();
    const CommandResult direct = RunCommand(core, *FindCommand("write-changed"), {}, every);
    const double directMs = msSince(t0);
    std::printf("%d changed prices to the register as the command line writes them: %.2f s (status %d)\n", changed,
                directMs / 1000, direct.status);

    change(1);
    t0 = std::chrono::steady_clock::now();
    // The job asks for the same command on every register, matching everyRegister in the direct
    // run. The 202 answer's body carries the job id, which is read as an integer.
    const auto [posted, job] = call(port, "POST", "/v1/jobs", token, R"({"command":"write-changed","register":"all"})");
    const std::string id = std::to_string(QJsonDocument::fromJson(QByteArray::fromStdString(job)).object()["id"].toInteger());
    QJsonObject state;
    // Polls every 50 ms until the state is neither queued nor running, and each wait counts into
    // jobMs. An unreadable answer yields an empty state, which also ends the loop.
    for (;;) {
        state = QJsonDocument::fromJson(QByteArray::fromStdString(call(port, "GET", "/v1/jobs/" + id, token).second)).object();
        const QString s = state["state"].toString();
        if (s != "queued" && s != "running") break;
        ::poll(nullptr, 0, 50);
    }
    const double jobMs = msSince(t0);
    // There is one simulated register, so the first entry of the job's registers array holds its
    // written count.
    const QJsonObject reg = state["registers"].toArray().at(0).toObject();
    std::printf("the same as a job over HTTP (posted, run, followed to its end): %.2f s, %s, %lld written: %.3f x (goal "
                "<= 1.05)\n",
                jobMs / 1000, state["state"].toString().toStdString().c_str(),
                static_cast<long long>(reg["written"].toInteger()), jobMs / directMs);
    // The job must be accepted with 202, end as done, and have written exactly the changed prices.
    ok = ok && posted == 202 && state["state"].toString() == "done" && reg["written"].toInteger() == changed;
    std::filesystem::remove_all(root);
    return ok ? 0 : 1;
}

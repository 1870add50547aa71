// The HTTP interface's request handling as any client could send it: after one byte (odd: the
// request carries a valid write token, so the fuzzer reaches the routes, the JSON reading and the
// checks behind it), a first line "METHOD PATH", header lines, an empty line, the body. Every answer
// must be a status of ours with a JSON body.
#include <QByteArray>
#include <QJsonDocument>
#include <stdlib.h>

#include <string>

#include "Api.h"
#include "ApiTokens.h"
#include "AppCore.h"
#include "DM_db_source.h"
#include "FuzzSupport.h"
#include "Progress.h"
#include "U_Podesavanje.h"

namespace {

class Quiet : public Dialogs {
public:
    void ShowError(const std::string&) override {}
    void ShowMessage(const std::string&) override {}
    std::optional<std::string> InputQuery(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

struct Rig {
    Rig() {
        std::string d = "/tmp/tarvela-fuzz-http-XXXXXX";
        if (!mkdtemp(d.data())) abort();
        dir = d + "/";
        core = new AppCore(dm, link, dialogs, host, progress, dir);
        core->OpenDatabase();
        token = *ApiTokens(*core).Add("fuzz", false);
        api = new Api(dir, core->settings, "", host);
    }
    std::string dir, token;
    Tdm_db dm;
    TF_Podesavanje link;
    Quiet dialogs;
    FuzzHost host;
    NoProgress progress;
    AppCore* core;  // live for the run: the engine stays up between inputs
    Api* api;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig* rig = new Rig;
    if (size == 0) return 0;
    const bool withToken = data[0] & 1;
    const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
    HttpRequest q;
    size_t at = in.find('\n');
    const std::string first = in.substr(0, at);
    const size_t space = first.find(' ');
    q.method = first.substr(0, space);
    std::string target = space == std::string::npos ? "/" : first.substr(space + 1);
    if (const size_t mark = target.find('?'); mark != std::string::npos) {
        // Query arguments as the server hands them: name=value pairs split at '&'.
        std::string query = target.substr(mark + 1);
        target.resize(mark);
        for (size_t p = 0; p <= query.size();) {
            const size_t amp = std::min(query.find('&', p), query.size());
            const std::string pair = query.substr(p, amp - p);
            const size_t eq = pair.find('=');
            q.query[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
            p = amp + 1;
        }
    }
    q.path = target;
    while (at != std::string::npos) {
        const size_t next = in.find('\n', at + 1);
        const std::string line = in.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        at = next;
        if (line.empty()) break;
        const size_t colon = line.find(':');
        if (colon != std::string::npos) q.headers[line.substr(0, colon)] = line.substr(colon + 1);
    }
    if (at != std::string::npos) q.body = in.substr(at + 1);
    if (withToken) q.headers["authorization"] = "Bearer " + rig->token;
    const HttpResponse r = rig->api->Handle(q);
    if (r.status < 200 || r.status > 599) __builtin_trap();
    if (r.status != 204) {
        QJsonParseError e{};
        QJsonDocument::fromJson(QByteArray::fromStdString(r.body), &e);
        if (e.error != QJsonParseError::NoError) __builtin_trap();  // every answer is JSON
    }
    return 0;
}

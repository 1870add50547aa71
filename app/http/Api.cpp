/*
 * Serves a versioned JSON HTTP interface over the shop's article database, tills and jobs.
 * Api::Handle leases a Session from Pool, one per request, and returns it when the request ends.
 * Session::handle checks the bearer token and its scope, then picks a handler by path and method.
 * Reads go straight to dm.SQL selects and end with commitRetaining. Writes go through the command
 * table (runEntry, set-article) or the core's objects inside errorsOf, which collects the text of
 * the error dialogs. A failure becomes an RFC 9457 problem response with a status chosen per case.
 */
#include "Api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <map>
#include <set>
#include <variant>

#include "ApiTokens.h"
#include "Jobs.h"
#include "AppCore.h"
#include "CodePage.h"
#include "CoreSession.h"
#include "Commands.h"
#include "DM_db_source.h"
#include "Registers.h"
#include "U_Podesavanje.h"

namespace {

// The session's face: no one to ask; an error dialog's text becomes the answer's problem (the
// core's capture keeps it), its other lines go to the log.
class ApiFace : public Dialogs, public THostWindow, public Progress {
public:
    // Holds the log by reference, so the window passed to Api must outlive every session.
    explicit ApiFace(THostWindow& log) : log_(log) {}
    void ShowError(const std::string&) override {}
    void ShowMessage(const std::string&) override {}
    // Any command that asks the user for a value gets no value back, since no one answers an HTTP
    // request.
    std::optional<std::string> InputQuery(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    int CodePageIndex() const override { return -1; }
    // The prefix tells these lines apart from other sources writing to the same log window.
    void AddLog(const std::string& line) override { log_.AddLog("HTTP: " + line); }
    // Progress reporting is dropped; Step answers true on every call.
    void Start(int) override {}
    bool Step() override { return true; }
    void End() override {}

private:
    THostWindow& log_;
};

// Every response body goes through this, so JSON answers carry no whitespace or newlines.
std::string json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// Also the base for problem(), which passes its own status and changes the content type
// afterwards.
HttpResponse ok(const QJsonObject& o, int status = 200) {
    HttpResponse r;
    r.status = status;
    r.body = json(o);
    return r;
}

// Titles only for the statuses this file sends; any other status, 500 included, gets "Internal
// Server Error".
const char* titleOf(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 413: return "Content Too Large";
        case 415: return "Unsupported Media Type";
        case 422: return "Unprocessable Content";
        default: return "Internal Server Error";
    }
}

// A problem (RFC 9457) with the system's own words for what was wrong.
HttpResponse problem(int status, const std::string& detail, const QJsonArray& errors = {}) {
    // With type "about:blank" the RFC asks that title be the status's usual phrase, which titleOf
    // gives; detail is taken as UTF-8.
    QJsonObject o{{"type", "about:blank"},
                  {"title", titleOf(status)},
                  {"status", status},
                  {"detail", QString::fromUtf8(detail.c_str())}};
    // The errors member appears only when there are per-field errors, so simple problems carry
    // four members.
    if (!errors.isEmpty()) o["errors"] = errors;
    HttpResponse r = ok(o, status);
    r.contentType = "application/problem+json";
    // A 401 names the Bearer scheme in WWW-Authenticate so the client knows which credentials are
    // asked for.
    if (status == 401) r.headers.push_back({"WWW-Authenticate", "Bearer"});
    return r;
}

// A request's body as a JSON object whose fields are all known, or the problem with it.
struct Body {
    // Empty whenever problem is set; callers return problem as it is and never read object then.
    QJsonObject object;
    // Set when the body is not JSON, not an object, or holds a field outside the known set.
    std::optional<HttpResponse> problem;
};
// Parses the text and rejects any top-level key not in known, so a misspelt field is reported
// rather than silently ignored.
Body objectOf(const std::string& text, const std::set<QString>& known) {
    // The offset is zero-based, so one is added: a body whose first character is bad is reported
    // at character 1.
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &e);
    if (e.error != QJsonParseError::NoError)
        return {{}, problem(400, "Tijelo nije ispravan JSON (greska na znaku " + std::to_string(e.offset + 1) + ")")};
    if (!d.isObject()) return {{}, problem(400, "Tijelo mora biti JSON objekat")};
    // QJsonObject keeps its keys sorted, so when several are unknown the alphabetically first is
    // named.
    for (const QString& k : d.object().keys())
        if (!known.count(k)) return {{}, problem(400, "Nepoznato polje: " + k.toStdString())};
    return {d.object(), std::nullopt};
}

// An article's fields from JSON, as the article dialog takes them (text), or what is wrong with
// their types: a whole number where one is asked for, a finite number, text.
const std::set<QString> ArticleKeys = {"code", "name", "barcode", "group", "rate", "price", "quantity"};

// Writes decimal text into out and returns nullopt, or returns the error text and leaves out
// untouched. 12.0 gives "12"; 12.5, "12", true, NaN or 2e9 give "field: cijeli broj". The limit
// keeps the int64 cast in range.
std::optional<std::string> wholeNumber(const QJsonValue& v, const char* field, std::string& out) {
    if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() != std::floor(v.toDouble()) ||
        std::fabs(v.toDouble()) > 1e9)
        return std::string(field) + ": cijeli broj";
    out = std::to_string(static_cast<int64_t>(v.toDouble()));
    return std::nullopt;
}
std::optional<std::string> number(const QJsonValue& v, const char* field, std::string& out) {
    if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::fabs(v.toDouble()) > 1e12) return std::string(field) + ": broj";
    out = QString::number(v.toDouble(), 'g', 15).toStdString();
    return std::nullopt;
}

// Only the first type error is kept in typeProblem and typeField; missing is filled independently,
// so both can be set at once.
struct ArticleIn {
    LocalArticles::ArticleFields fields;
    std::string typeProblem, typeField;
    std::vector<std::string> missing;  // fields a whole article must carry and this one lacks
};
// An article replaced whole (a PUT, a batch's row) carries every field: one left out would
// otherwise be stored empty (a bar code wiped, a group dropped). `group` and `quantity` may be
// null (none).
const char* const WholeArticleKeys[] = {"name", "barcode", "group", "rate", "price", "quantity"};

// code is the code from the path, or empty for a batch row, which then takes its own code from the
// body. The lambda keeps the first failure only. Fields absent from the object read as undefined:
// their text becomes empty and their numbers stay empty strings. For a whole article that case has
// already been recorded in missing.
ArticleIn articleOf(const QJsonObject& o, CodePage cp, const std::string& code) {
    ArticleIn a;
    auto fail = [&](const char* field, const std::string& why) {
        if (a.typeProblem.empty()) a.typeProblem = why, a.typeField = field;
    };
    // code is not in WholeArticleKeys because the path can supply it; a batch row without one is
    // caught by its caller.
    for (const char* k : WholeArticleKeys)
        if (!o.contains(k)) a.missing.emplace_back(k);
    a.fields.code = code;
    if (o.contains("code")) {
        std::string c;
        if (auto why = wholeNumber(o["code"], "code", c)) fail("code", *why);
        else if (!code.empty() && c != code) fail("code", "code se razlikuje od sifre u adresi");
        a.fields.code = c;
    }
    // A string name is checked for letters the code page cannot hold before it is encoded; the
    // bytes stored are the code page's, not UTF-8.
    if (o.contains("name") && !o["name"].isString()) fail("name", "name: tekst");
    else if (const QString bad = lettersNotHeld(o["name"].toString(), cp); !bad.isEmpty())
        fail("name", "name: ovi znakovi se ne mogu upisati: " + bad.toStdString());
    else a.fields.name = encodeText(o["name"].toString(), cp);
    // The bar code is kept as UTF-8 text, without the code page encoding the name gets.
    if (o.contains("barcode") && !o["barcode"].isString()) fail("barcode", "barcode: tekst");
    else a.fields.barcode = o["barcode"].toString().toStdString();
    // A null or absent group leaves fields.group empty, which stands for no group; quantity below
    // follows the same rule.
    if (o.contains("group") && !o["group"].isNull())
        if (auto why = wholeNumber(o["group"], "group", a.fields.group)) fail("group", *why);
    if (o.contains("rate"))
        if (auto why = wholeNumber(o["rate"], "rate", a.fields.rate)) fail("rate", *why);
    if (o.contains("price"))
        if (auto why = number(o["price"], "price", a.fields.price)) fail("price", *why);
    if (o.contains("quantity") && !o["quantity"].isNull())
        if (auto why = number(o["quantity"], "quantity", a.fields.quantity)) fail("quantity", *why);
    return a;
}

// "Nedostaje polje" for one field, "Nedostaju polja" for more. For {"name","rate"} it gives
// "Nedostaju polja name, rate: …".
std::string missingText(const std::vector<std::string>& missing) {
    std::string text = missing.size() == 1 ? "Nedostaje polje " : "Nedostaju polja ";
    for (size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + missing[i];
    return text + ": artikal se salje cijeli (PATCH mijenja samo neka polja)";
}

// Indexes follow ArticleColumns' order. The name is decoded from the code page, and NULL group and
// quantity become JSON null rather than 0.
QJsonObject articleJson(const db::Row& r, CodePage cp) {
    // SELECT F_SIFRA_ROBE, F_NAZIV_ROBE, F_BAR_CODE, F_SIFRA_GRUPA, F_SIFRA_POR_STOPE, F_CIJENA_ROBE, F_KOLICINA, STAT
    QJsonObject o{{"code", static_cast<qint64>(r.at(0).asInt())},
                  {"name", decodeText(r.at(1).asString(), cp)},
                  {"barcode", QString::fromStdString(r.at(2).asString())},
                  {"rate", static_cast<qint64>(r.at(4).asInt())},
                  {"price", r.at(5).asFloat()},
                  {"quantity", r.at(6).isNull() ? QJsonValue() : QJsonValue(r.at(6).asFloat())},
                  {"mark", QString::fromStdString(r.at(7).asString())}};
    o["group"] = r.at(3).isNull() ? QJsonValue() : QJsonValue(static_cast<qint64>(r.at(3).asInt()));
    return o;
}

// Callers append their own WHERE and ORDER BY; the column order must stay in step with
// articleJson's indexes.
constexpr const char* ArticleColumns =
    "SELECT F_SIFRA_ROBE, F_NAZIV_ROBE, F_BAR_CODE, F_SIFRA_GRUPA, F_SIFRA_POR_STOPE, F_CIJENA_ROBE, F_KOLICINA, STAT "
    "FROM F_ROBA";

// "1 greska", "2 greske", "5 gresaka", as the shop counts.
std::string errorCount(qsizetype n) {
    // Takes the last one and two digits. 21 gives "21 greska"; 11 and 12 give "gresaka" because
    // hundred falls in 11 to 14; 22 gives "greske"; 25 gives "gresaka".
    const qsizetype ten = n % 10, hundred = n % 100;
    const char* word = ten == 1 && hundred != 11 ? " greska" : ten >= 2 && ten <= 4 && (hundred < 12 || hundred > 14) ? " greske" : " gresaka";
    return std::to_string(n) + word;
}

// One to nine digits only, so std::stoi and std::stoll on a checked value cannot overflow:
// 999,999,999 fits in an int. Leading zeros pass, and "007" parses as 7.
bool isCode(const std::string& s) {
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// The face first, then the session over it.
struct ApiFaceHolder {
    // Bases are built in the order they are listed, so this holder comes first and face exists
    // before CoreSession receives references to it.
    explicit ApiFaceHolder(THostWindow& log) : face(log) {}
    ApiFace face;
};

struct Api::Session : ApiFaceHolder, CoreSession {
    // The one face serves as the session's dialogs, its log window and its progress reporter.
    Session(THostWindow& log, const SessionSetup& setup) : ApiFaceHolder(log), CoreSession(face, face, face, setup) {}

    // The errors a command said while `f` ran.
    template <class F>
    std::vector<std::string> errorsOf(F&& f) {
        // The capture lives for the whole call, so it holds every error text said while f ran
        // through guarded.
        const ErrorCapture errors(core);
        core.guarded(std::forward<F>(f));
        return errors.texts();
    }

    HttpResponse handle(const HttpRequest& q);
    HttpResponse articles(const HttpRequest& q);
    HttpResponse article(const HttpRequest& q, const std::string& code);
    HttpResponse batch(const HttpRequest& q);
    HttpResponse registers();
    HttpResponse journal(const HttpRequest& q);
    HttpResponse events();
    HttpResponse postJob(const HttpRequest& q, const std::string& token);
    HttpResponse groups(const HttpRequest& q, const std::string& number);
    // Numbered rows (number, name, mark first; `more` adds the rest): all of them, or the one
    // `number` (404 when there is none).
    HttpResponse numbered(const std::string& select, const char* key, const std::string& number, const char* listName,
                          const std::string& notFound, const std::function<void(const db::Row&, QJsonObject&)>& more);
    HttpResponse operators(const HttpRequest& q, const std::string& number);
    HttpResponse tax(const HttpRequest& q);
    HttpResponse header(const HttpRequest& q);
    HttpResponse postEvent(const HttpRequest& q);
    // A command of the table from a key/value map (UTF-8 text): its result, or the problem
    // its error dialogs said (422), or 400 when the map does not fit it.
    std::variant<CommandResult, HttpResponse> runEntry(const char* name, const std::map<std::string, std::string>& args);
    HttpResponse job(const std::string& id);
    // Copied from the pool when the session is made; postJob calls it only when a new job was
    // queued, not on a repeat.
    std::function<void()> jobQueued;
};

// Sessions for the server's threads: one each while it handles a request, opened as they are
// first needed, at most `MaxSessions`; a request beyond waits for one to come free.
struct Api::Pool {
    // Everything make() needs to open another session lazily, fixed once in Api's constructor.
    std::string directory;
    Settings settings;
    std::string dbPassword;
    THostWindow* log = nullptr;
    std::function<void()> jobQueued;
    std::mutex m;
    std::condition_variable freed;
    // Sessions not leased at the moment. The last one given back is the first one taken.
    std::vector<std::unique_ptr<Session>> idle;
    // Sessions made and not lost, idle or leased. It is kept no higher than MaxSessions by take().
    int open = 0;

    // A non-empty database password from the constructor overrides the one in settings. Open() may
    // throw, and take() handles that.
    std::unique_ptr<Session> make() const {
        SessionSetup setup = SessionSetup::FromSettings(directory, settings, "HTTP");
        if (!dbPassword.empty()) setup.password = dbPassword;
        auto s = std::make_unique<Session>(*log, setup);
        s->jobQueued = jobQueued;
        s->Open();
        return s;
    }
    // Waits until a session is idle or there is room for a new one. The slot is claimed by raising
    // open under the lock, and the session is opened after unlocking. That way a slow database
    // open does not block the others, and two callers cannot both pass the cap.
    std::unique_ptr<Session> take() {
        std::unique_lock<std::mutex> hold(m);
        freed.wait(hold, [this] { return !idle.empty() || open < MaxSessions; });
        if (!idle.empty()) {
            auto s = std::move(idle.back());
            idle.pop_back();
            return s;
        }
        ++open;
        hold.unlock();
        try {
            return make();
        } catch (...) {
            hold.lock();
            --open;
            freed.notify_one();
            throw;
        }
    }
    // The notify comes after the lock is released, so the woken thread does not block at once on
    // the mutex.
    void give(std::unique_ptr<Session> s) {
        {
            const std::lock_guard<std::mutex> hold(m);
            idle.push_back(std::move(s));
        }
        freed.notify_one();
    }
};

// open starts at 1 to count the session made here. If the database cannot be opened, make() throws
// out of the constructor and no Api exists.
Api::Api(const std::string& directory, const Settings& settings, const std::string& dbPassword, THostWindow& log,
         std::function<void()> jobQueued)
    : pool_(std::make_unique<Pool>()) {
    pool_->directory = directory;
    pool_->settings = settings;
    pool_->dbPassword = dbPassword;
    pool_->log = &log;
    pool_->jobQueued = std::move(jobQueued);
    // The first session at once: a database that cannot be opened is said at the start.
    pool_->open = 1;
    pool_->idle.push_back(pool_->make());
}

// Defined here, where Pool and Session are complete types, as the unique_ptr members need.
Api::~Api() = default;

HttpResponse Api::Handle(const HttpRequest& q) {
    // Its destructor returns the session on every way out of Handle, an exception from handle()
    // included. When take() failed, session is null and nothing is given back.
    struct Lease {
        Pool& pool;
        std::unique_ptr<Session> session;
        ~Lease() {
            if (session) pool.give(std::move(session));
        }
    } lease{*pool_, nullptr};
    try {
        lease.session = pool_->take();
    } catch (const std::exception& e) {
        // Pool exhaustion never reaches here, since take() waits; only a failure to open a new
        // session does.
        return problem(500, e.what());
    }
    return lease.session->handle(q);
}

// Authenticates, then routes by exact path or path prefix. Each handler runs inside allow() so the
// method is checked per route.
HttpResponse Api::Session::handle(const HttpRequest& q) {
    Session& s = *this;
    // Every route needs a token; a read-only one reads only.
    const std::string auth = q.header("authorization");
    std::optional<std::pair<std::string, ApiTokens::Scope>> who;
    // The prefix match is case-sensitive and exactly seven characters are cut. A failing or
    // throwing Check inside guarded leaves who empty, giving 401.
    if (auth.rfind("Bearer ", 0) == 0) s.core.guarded([&] { who = ApiTokens(s.core).Check(auth.substr(7)); });
    if (!who) return problem(401, "Potreban je token (Authorization: Bearer ...; tarvela-cli token-add IME)");
    // HEAD counts as a read, so a read-only token may use it; the handlers treat it as GET only
    // where they test for anything but GET.
    const bool reads = q.method == "GET" || q.method == "HEAD";
    if (!reads && who->second != ApiTokens::Scope::Write)
        return problem(403, "Token " + who->first + " samo cita");

    const std::string& p = q.path;
    // The route's handler when it takes the request's method, else 405 naming those it takes.
    auto allow = [&](std::initializer_list<const char*> methods, const std::function<HttpResponse()>& handle) {
        std::string allowed;
        for (const char* m : methods) {
            if (q.method == m) return handle();
            allowed += (allowed.empty() ? "" : ", ") + std::string(m);
        }
        HttpResponse r = problem(405, q.method + " nije dozvoljen za " + p + " (dozvoljeno: " + allowed + ")");
        r.headers.push_back({"Allow", allowed});
        return r;
    };
    try {
        if (p == "/v1/openapi.json")
            return allow({"GET"}, [] {
                HttpResponse r;
                r.body = OpenApiDocument();
                return r;
            });
        if (p == "/v1/articles") return allow({"GET"}, [&] { return s.articles(q); });
        // Tested before the "/v1/articles/" prefix below, otherwise "batch" would be taken as a
        // code and refused with 404.
        if (p == "/v1/articles/batch") return allow({"POST"}, [&] { return s.batch(q); });
        if (p.rfind("/v1/articles/", 0) == 0) {
            // Thirteen is the length of "/v1/articles/". A code that is not digits is answered as
            // a missing article (404), not a bad request.
            const std::string code = p.substr(13);
            if (!isCode(code)) return problem(404, "Nema artikla " + code);
            return allow({"GET", "PUT", "PATCH", "DELETE"}, [&] { return s.article(q, code); });
        }
        if (p == "/v1/registers") return allow({"GET"}, [&] { return s.registers(); });
        if (p == "/v1/journal") return allow({"GET"}, [&] { return s.journal(q); });
        if (p == "/v1/events")
            return allow({"GET", "POST"}, [&] { return q.method == "GET" ? s.events() : s.postEvent(q); });
        // Groups and operators share routing: the list takes GET only, one number takes PUT only,
        // so GET /v1/groups/3 is a 405.
        for (const char* kind : {"/v1/groups", "/v1/operators"}) {
            const std::string base = kind;
            const bool groups = base == "/v1/groups";
            if (p == base) return allow({"GET"}, [&] { return groups ? s.groups(q, "") : s.operators(q, ""); });
            if (p.rfind(base + "/", 0) == 0) {
                const std::string n = p.substr(base.size() + 1);
                if (!isCode(n)) return problem(404, "Nema " + n);
                return allow({"PUT"}, [&] { return groups ? s.groups(q, n) : s.operators(q, n); });
            }
        }
        if (p == "/v1/tax") return allow({"GET", "PUT"}, [&] { return s.tax(q); });
        if (p == "/v1/header") return allow({"GET", "PUT"}, [&] { return s.header(q); });
        // The token's name goes along so postJob can scope the idempotency key to the client.
        if (p == "/v1/jobs") return allow({"POST"}, [&] { return s.postJob(q, who->first); });
        if (p.rfind("/v1/jobs/", 0) == 0) {
            // Nine is the length of "/v1/jobs/".
            const std::string id = p.substr(9);
            if (!isCode(id)) return problem(404, "Nema zadatka " + id);
            return allow({"GET"}, [&] { return s.job(id); });
        }
    } catch (const std::exception& e) {
        return problem(500, e.what());
    }
    return problem(404, "Nema resursa " + p);
}

// "YYYY-MM-DD HH:MM[:SS[.fff]]" (or with a T), as the database writes its times; nothing else.
std::optional<std::string> momentOf(std::string t) {
    // The T form is turned into the space form first, so the shape check and the query both see
    // one layout.
    if (t.size() > 10 && t[10] == 'T') t[10] = ' ';
    static const char* shape = "dddd-dd-dd dd:dd:dd.dddd";
    // Allowed lengths are 16 (minutes), 19 (seconds) and 21 to 24 (a dot and one to four fraction
    // digits). 17, 18 and 20 would end part way through a field.
    if (t.size() < 16 || t.size() > 24 || t.size() == 17 || t.size() == 18 || t.size() == 20) return std::nullopt;
    for (size_t i = 0; i < t.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != shape[i]) return std::nullopt;
    return t;
}

// Three modes: one article by code, the articles changed since a moment (plus deleted codes and an
// until), or every article, always ordered by code.
HttpResponse Api::Session::articles(const HttpRequest& q) {
    std::string sql = ArticleColumns;
    std::vector<db::Value> params;
    QJsonObject answer;
    if (q.query.count("code")) {
        if (!isCode(q.query.at("code"))) return problem(400, "code: cijeli broj");
        sql += " WHERE F_SIFRA_ROBE = ?";
        params.emplace_back(std::stoi(q.query.at("code")));
    } else if (q.query.count("changed_since")) {
        const auto since = momentOf(q.query.at("changed_since"));
        if (!since) return problem(400, "changed_since: GGGG-MM-DD SS:MM[:ss]");
        // The moment to ask from next time, read before the changes: none falls between. A change
        // stamped before it but committed after it would be passed over: the moment is no later
        // than the first change of any transaction still open (and a second back, for one
        // whose statement began before its mark).
        dm.SQL.commit();
        // Fetched as text so it can go back to the client as until and be compared with the open
        // transactions' marks.
        std::string now = dm.SQL.select("SELECT CAST(DATEADD(-1 SECOND TO CURRENT_TIMESTAMP) AS VARCHAR(24)) FROM RDB$DATABASE")
                              .rows.at(0)
                              .at(0)
                              .asString();
        // The marks are compared as text with the same layout, so the smallest is the earliest and
        // until is pulled back to it.
        for (const std::string& mark : openTransactionMarks(dm, ChangesMark)) now = std::min(now, mark);
        // A code changed several times appears once, since IN matches each article row once.
        sql += " WHERE F_SIFRA_ROBE IN (SELECT F_SIFRA_ROBE FROM ARTICLE_CHANGES WHERE VRIJEME >= ?)";
        params.emplace_back(*since);
        QJsonArray deleted;
        // Changed codes with no article row left are the deletions; they are listed apart because
        // the join above cannot return them.
        for (const db::Row& r : dm.SQL.select("SELECT F_SIFRA_ROBE FROM ARTICLE_CHANGES c WHERE VRIJEME >= ? AND NOT EXISTS "
                                              "(SELECT 1 FROM F_ROBA r WHERE r.F_SIFRA_ROBE = c.F_SIFRA_ROBE) ORDER BY 1",
                                              {*since})
                                    .rows)
            deleted.append(static_cast<qint64>(r.at(0).asInt()));
        answer["deleted"] = deleted;
        // The client passes until as its next changed_since. Both extra members appear only in
        // this mode.
        answer["until"] = QString::fromStdString(now);
    }
    QJsonArray all;
    // Each row is turned to JSON with the session's code page, so names come back as readable
    // text.
    for (const db::Row& r : dm.SQL.select(sql + " ORDER BY F_SIFRA_ROBE", params).rows) all.append(articleJson(r, core.codePage));
    dm.SQL.commitRetaining();
    answer["articles"] = all;
    return ok(answer);
}

HttpResponse Api::Session::article(const HttpRequest& q, const std::string& code) {
    // Reads the article afresh each time it is called; an absent row gives nullopt, which each
    // method turns into 404 or into "new".
    auto current = [&]() -> std::optional<QJsonObject> {
        const auto rows = dm.SQL.select(std::string(ArticleColumns) + " WHERE F_SIFRA_ROBE = ?", {std::stoi(code)}).rows;
        dm.SQL.commitRetaining();
        if (rows.empty()) return std::nullopt;
        return articleJson(rows.at(0), core.codePage);
    };
    if (q.method == "GET") {
        const auto a = current();
        return a ? ok(*a) : problem(404, "Nema artikla " + code);
    }
    if (q.method == "DELETE") {
        // Checked first so a missing article gives 404. An error said by MarkDeleted gives 409,
        // and success gives 204 with no body.
        if (!current()) return problem(404, "Nema artikla " + code);
        const auto errors = errorsOf([&] { core.Articles().MarkDeleted(std::stoi(code)); });
        if (!errors.empty()) return problem(409, errors.front());
        HttpResponse r;
        r.status = 204;
        return r;
    }
    // Only PUT and PATCH get here. Unknown fields are refused before anything is read or written.
    const Body b = objectOf(q.body, ArticleKeys);
    if (b.problem) return *b.problem;
    QJsonObject whole = b.object;
    // Read before writing, so the answer can say 201 for a new article and 200 for a replaced one.
    const std::optional<QJsonObject> was = current();
    if (q.method == "PATCH") {
        // A merge patch (RFC 7396) over the article as it is: a field set is replaced, a field
        // set to null is taken away (no group, no bar code, no net quantity).
        std::string type = q.header("content-type");
        // Parameters after ';' and trailing spaces are dropped, so "application/merge-patch+json;
        // charset=utf-8" passes; the compare is case-sensitive.
        type = type.substr(0, type.find(';'));
        while (!type.empty() && type.back() == ' ') type.pop_back();
        if (type != "application/merge-patch+json") {
            HttpResponse r = problem(415, "PATCH uzima application/merge-patch+json");
            r.headers.push_back({"Accept-Patch", "application/merge-patch+json"});
            return r;
        }
        if (!was) return problem(404, "Nema artikla " + code);
        // The patch starts from the stored article. mark is only an output of articleJson and is
        // dropped before the merge.
        whole = *was;
        whole.remove("mark");
        for (auto it = b.object.begin(); it != b.object.end(); ++it) {
            if (!it.value().isNull()) {
                whole[it.key()] = it.value();
                continue;
            }
            // Only bar code, group and quantity can be removed. Null on name, rate, price or code
            // is refused with 422 naming the field.
            if (it.key() == "barcode") whole["barcode"] = "";
            else if (it.key() == "group" || it.key() == "quantity") whole[it.key()] = QJsonValue();
            else return problem(422, it.key().toStdString() + " se ne moze ukloniti",
                                QJsonArray{QJsonObject{{"field", it.key()}, {"detail", "obavezno polje"}}});
        }
    }
    // Stored as the article dialog stores it, through the command table's set-article.
    const ArticleIn in = articleOf(whole, core.codePage, code);
    if (!in.typeProblem.empty()) return problem(400, in.typeProblem);
    if (!in.missing.empty()) {
        QJsonArray list;
        for (const std::string& m : in.missing)
            list.append(QJsonObject{{"field", QString::fromStdString(m)}, {"detail", "nedostaje"}});
        return problem(422, missingText(in.missing), list);
    }
    const auto& f = in.fields;
    // The name goes back to text from its code-page bytes because the command table takes UTF-8
    // text; articleOf has already checked its letters.
    std::map<std::string, std::string> args{{"code", f.code},   {"name", decodeText(f.name, core.codePage).toStdString()},
                                            {"barcode", f.barcode}, {"group", f.group},
                                            {"rate", f.rate},   {"price", f.price}};
    // An empty quantity means none, so the argument is left out rather than sent empty.
    if (!f.quantity.empty()) args["quantity"] = f.quantity;
    // A price a PATCH states is typed; a PUT's is the article's as it was read (equal: unchanged).
    if (q.method != "PATCH" || !b.object.contains("price")) args["price-as-read"] = "1";
    const CommandEntry& e = *FindCommand("set-article");
    std::string why;
    // The same argument checks a command line would get; a value the command refuses gives 400
    // with its reason.
    const auto parsed = ArgsFromMap(e, args, why);
    if (!parsed) return problem(400, why);
    CommandResult r;
    const auto errors = errorsOf([&] { r = RunCommand(core, e, *parsed); });
    // Another program writing the same article at this moment: a real conflict, to be tried again.
    for (const std::string& text : errors)
        if (db::isWriteConflict(text))
            return problem(409, "Drugi program upravo mijenja artikal " + code + ": nista nije upisano, pokusajte ponovo");
    if (!errors.empty() || r.status != Done) {
        QJsonArray list;
        for (const std::string& text : errors) list.append(QJsonObject{{"detail", QString::fromUtf8(text.c_str())}});
        return problem(422, errors.empty() ? "Artikal nije upisan" : errors.front(), list);
    }
    // Answers with the row as stored, read back, rather than echoing the request.
    return ok(*current(), was ? 200 : 201);
}

// Checks every row, then stores them all at once through SetArticles, or only checks when dry_run
// is asked.
HttpResponse Api::Session::batch(const HttpRequest& q) {
    const Body b = objectOf(q.body, {"articles"});
    if (b.problem) return *b.problem;
    if (!b.object["articles"].isArray()) return problem(400, "articles: niz artikala");
    const QJsonArray rows = b.object["articles"].toArray();
    if (rows.size() > MaxBatchRows) return problem(413, "Najvise " + std::to_string(MaxBatchRows) + " redova u jednom zahtjevu");
    // Any value but "0" or "false" turns it on: "dry_run=1", "dry_run=yes" and an empty "dry_run="
    // all do.
    const bool dryRun = q.query.count("dry_run") && q.query.at("dry_run") != "0" && q.query.at("dry_run") != "false";

    // Every row is checked before any is stored: one bad row stores nothing.
    std::vector<LocalArticles::ArticleFields> all;
    QJsonArray errors;
    std::map<std::string, int> codes;
    std::vector<int> rowOf;  // the request's row of each article checked
    // Rows are counted from 1, as a person counts them, and named by their code where they have one.
    auto error = [&](int row, const std::string& field, const std::string& text) {
        QJsonObject e{{"row", row}, {"field", QString::fromStdString(field)}, {"detail", QString::fromUtf8(text.c_str())}};
        const QJsonValue code = rows[row - 1].toObject().value("code");
        if (code.isDouble()) e["code"] = code;
        errors.append(e);
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        if (!rows[i].isObject()) {
            error(row, "", "red nije JSON objekat");
            continue;
        }
        // Unknown fields are reported, but the row is still checked, so one row can gather several
        // errors.
        for (const QString& k : rows[i].toObject().keys())
            if (!ArticleKeys.count(k)) error(row, k.toStdString(), "nepoznato polje");
        const ArticleIn in = articleOf(rows[i].toObject(), core.codePage, "");
        if (!in.typeProblem.empty()) {
            error(row, in.typeField, in.typeProblem);
            continue;
        }
        // articleOf got no path code, so a row without its own code leaves fields.code empty.
        if (in.fields.code.empty()) {
            error(row, "code", "code: cijeli broj");
            continue;
        }
        if (!in.missing.empty()) {
            for (const std::string& m : in.missing) error(row, m, "nedostaje");
            continue;
        }
        // The core's own rules for one article, the same ones it applies elsewhere, reported per
        // field.
        for (const LocalArticles::Problem& pr : core.Articles().ArticleProblems(in.fields)) error(row, pr.field, pr.text);
        // The first row with a code claims it. If code 5 is in rows 2 and 7, row 7 is told it is
        // already in row 2. The row is still kept, for the bar code check.
        if (!codes.emplace(in.fields.code, row).second)
            error(row, "code", "Sifra " + in.fields.code + " je vec u redu " + std::to_string(codes[in.fields.code]));
        all.push_back(in.fields);
        rowOf.push_back(row);
    }
    // One bar code, one article: within the batch and against the list (the core's rule).
    for (const LocalArticles::BarcodeConflict& c : core.Articles().BarcodeConflicts(all, rowOf))
        error(rowOf[c.row], "barcode", c.text);
    if (!errors.isEmpty())
        return problem(422, errorCount(errors.size()) + ": nista nije upisano", errors);
    // A dry run answers with the count checked, having passed every check a real store would.
    if (dryRun) return ok({{"checked", static_cast<qint64>(all.size())}, {"stored", 0}});
    const auto stored = errorsOf([&] { core.Articles().SetArticles(all); });
    // The rows were all valid, so a failure here comes from storing and is answered with 500.
    if (!stored.empty()) return problem(500, stored.front());
    return ok({{"checked", static_cast<qint64>(all.size())}, {"stored", static_cast<qint64>(all.size())}});
}

HttpResponse Api::Session::registers() {
    QJsonArray all;
    for (const RegisterInfo& r : core.RegisterList().List())
        all.append(QJsonObject{{"number", r.number},
                               {"name", QString::fromUtf8(r.name.c_str())},
                               {"model", QString::fromStdString(r.model)},
                               {"port", QString::fromUtf8(r.port.c_str())},
                               {"speed", r.speed},
                               {"ibo", QString::fromStdString(r.ibo)},
                               {"last_seen", QString::fromStdString(r.lastSeen)}});
    return ok({{"registers", all}});
}

// Pages through the journal. Entries come after the sequence number given (default 0), at most
// limit of them (default 1000, from 1 to 10000), and none beyond what JournalSettled reports.
HttpResponse Api::Session::journal(const HttpRequest& q) {
    JournalFilter f;
    f.after = 0;
    f.limit = 1000;
    if (q.query.count("after")) {
        if (!isCode(q.query.at("after"))) return problem(400, "after: broj zapisa dnevnika");
        f.after = std::stoll(q.query.at("after"));
    }
    if (q.query.count("limit")) {
        const std::string& l = q.query.at("limit");
        if (!isCode(l) || std::stoi(l) < 1 || std::stoi(l) > 10000) return problem(400, "limit: od 1 do 10000");
        f.limit = std::stoi(l);
    }
    QJsonArray all;
    // last starts at after, so a page with no entries gives back the same number and the client
    // can ask again from it.
    int64_t last = *f.after;
    // Entries newer than the settled point are held back; a client paging by last then skips none.
    f.upTo = core.RegisterList().JournalSettled();
    for (const JournalEntry& e : core.RegisterList().Journal(f)) {
        all.append(QJsonObject{{"seq", static_cast<qint64>(e.sequence)},
                               {"time", QString::fromStdString(e.time)},
                               {"register", e.registerNumber},
                               {"command", QString::fromStdString(e.command)},
                               {"kind", QString::fromStdString(e.kind)},
                               {"key", QString::fromStdString(e.key)},
                               {"outcome", QString::fromStdString(e.outcome)},
                               {"text", decodeText(e.text, core.codePage)},
                               {"by", QString::fromUtf8(e.by.c_str())}});
        last = e.sequence;
    }
    return ok({{"entries", all}, {"last", static_cast<qint64>(last)}});
}

// Lists the price events; an event with no end gets to as JSON null.
HttpResponse Api::Session::events() {
    QJsonArray all;
    for (const PriceEvents::EventRow& e : core.Prices().List())
        all.append(QJsonObject{{"number", e.number},
                               {"name", QString::fromUtf8(e.name.c_str())},
                               {"from", QString::fromStdString(e.from)},
                               {"to", e.to.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(e.to))},
                               {"priority", e.priority},
                               {"state", QString::fromStdString(e.state)},
                               {"articles", e.articles}});
    return ok({{"events", all}});
}

// Posts a job from command, register, dry_run and args. It answers 202 with the job's state and a
// Location to poll, or the earlier job for a repeated Idempotency-Key.
HttpResponse Api::Session::postJob(const HttpRequest& q, const std::string& token) {
    const Body b = objectOf(q.body, {"command", "register", "dry_run", "args"});
    if (b.problem) return *b.problem;
    const std::string key = q.header("idempotency-key");
    // An absent key reads as empty and means no idempotency. Any key over 255 bytes or holding
    // control characters is refused.
    if (key.size() > 255 || std::any_of(key.begin(), key.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
        return problem(400, "Idempotency-Key: najvise 255 znakova, bez kontrolnih");
    std::string why;
    int status = 400;
    std::optional<jobs::Request> r;
    // Errors said while parsing are the server's own (500); a refused request instead gives the
    // status and reason parse chose.
    const auto errors = errorsOf([&] { r = jobs::parse(core, b.object, why, status); });
    if (!errors.empty()) return problem(500, errors.front());
    if (!r) return problem(status, why);
    // The request's fingerprint: its fields as one canonical text.
    const std::string hash = Sha256Hex(QJsonDocument(b.object).toJson(QJsonDocument::Compact).toStdString());
    bool repeated = false, same = true;
    // A key is the client's own: the same key from another token is another request.
    const std::string scoped = key.empty() ? "" : Sha256Hex(token + "\n" + key);
    // post reports through repeated and same whether the key was seen before and whether its
    // stored hash matched this one.
    const int64_t id = jobs::post(dm, scoped, hash, *r, repeated, same);
    if (!same) return problem(422, "Idempotency-Key " + key + " je vec koristen za drugi zahtjev (zadatak " + std::to_string(id) + ")");
    // The callback is made only for a new job; a repeat returns the job already queued.
    if (!repeated && jobQueued) jobQueued();
    const auto shown = jobs::show(dm, id, core.codePage);
    HttpResponse answer = ok(*shown, 202);
    answer.headers.push_back({"Location", "/v1/jobs/" + std::to_string(id)});
    return answer;
}

HttpResponse Api::Session::job(const std::string& id) {
    // std::stoll cannot fail here, since the router let only digits through.
    const auto shown = jobs::show(dm, std::stoll(id), core.codePage);
    return shown ? ok(*shown) : problem(404, "Nema zadatka " + id);
}

// Runs a table command from UTF-8 text arguments. The callers use get_if to return the problem or
// go on to answer with the stored row.
std::variant<CommandResult, HttpResponse> Api::Session::runEntry(const char* name,
                                                                const std::map<std::string, std::string>& args) {
    const CommandEntry& e = *FindCommand(name);
    std::string why;
    const auto parsed = ArgsFromMap(e, args, why);
    if (!parsed) return problem(400, why);
    CommandResult r;
    const auto errors = errorsOf([&] { r = RunCommand(core, e, *parsed); });
    // Success needs both: no error texts and a Done status. Either alone gives 422, with the first
    // error as detail or a generic text.
    if (errors.empty() && r.status == Done) return r;
    QJsonArray list;
    for (const std::string& text : errors) list.append(QJsonObject{{"detail", QString::fromUtf8(text.c_str())}});
    return problem(422, errors.empty() ? std::string(name) + ": nije upisano" : errors.front(), list);
}

namespace {

// A JSON object's text fields (required) and whole numbers (required) as a command's text
// arguments, or the problem with them.
std::optional<HttpResponse> fieldsOf(const QJsonObject& o, std::initializer_list<const char*> texts,
                                     std::initializer_list<const char*> numbers, std::map<std::string, std::string>& out) {
    for (const char* t : texts) {
        if (!o[t].isString()) return problem(400, std::string(t) + ": tekst");
        out[t] = o[t].toString().toUtf8().toStdString();
    }
    for (const char* n : numbers)
        if (auto why = wholeNumber(o[n], n, out[n])) return problem(400, *why);
    return std::nullopt;
}

}  // namespace

// A PUT writes the group, then falls through to read that same number back, so both PUT and GET
// answer with the stored row.
HttpResponse Api::Session::groups(const HttpRequest& q, const std::string& number) {
    if (!number.empty()) {
        const Body b = objectOf(q.body, {"name", "rate"});
        if (b.problem) return *b.problem;
        std::map<std::string, std::string> args{{"number", number}};
        if (auto bad = fieldsOf(b.object, {"name"}, {"rate"}, args)) return *bad;
        auto r = runEntry("set-group", args);
        if (auto* p = std::get_if<HttpResponse>(&r)) return *p;
    }
    return numbered("SELECT F_SIFRA_GRUPA, F_NAZIV_GRUPA, STAT, PORSTOPA FROM F_GRUPE_ROBA", "F_SIFRA_GRUPA", number, "groups",
                    "Nema grupe ", [](const db::Row& r, QJsonObject& o) {
                        // A group with no rate gets JSON null, not 0.
                        o["rate"] = r.at(3).isNull() ? QJsonValue() : QJsonValue(static_cast<qint64>(r.at(3).asInt()));
                    });
}

// select must give number, name and mark as its first three columns. key is used for both the
// filter and the order. With a number, the answer is that one object or 404; without one, every
// row under listName.
HttpResponse Api::Session::numbered(const std::string& select, const char* key, const std::string& number, const char* listName,
                                    const std::string& notFound,
                                    const std::function<void(const db::Row&, QJsonObject&)>& more) {
    QJsonArray all;
    std::string sql = select;
    std::vector<db::Value> params;
    // std::stoi is used only on values the router checked with isCode.
    if (!number.empty()) sql += std::string(" WHERE ") + key + " = ?", params.emplace_back(std::stoi(number));
    for (const db::Row& r : dm.SQL.select(sql + " ORDER BY " + key, params).rows) {
        QJsonObject o{{"number", static_cast<qint64>(r.at(0).asInt())},
                      {"name", decodeText(r.at(1).asString(), core.codePage).trimmed()},
                      {"mark", QString::fromStdString(r.at(2).asString())}};
        if (more) more(r, o);
        all.append(o);
    }
    dm.SQL.commitRetaining();
    if (!number.empty()) return all.isEmpty() ? problem(404, notFound + number) : ok(all.at(0).toObject());
    return ok({{listName, all}});
}

HttpResponse Api::Session::operators(const HttpRequest& q, const std::string& number) {
    if (!number.empty()) {
        // The password is written, never shown.
        const Body b = objectOf(q.body, {"name", "password"});
        if (b.problem) return *b.problem;
        std::map<std::string, std::string> args{{"number", number}};
        if (auto bad = fieldsOf(b.object, {"name", "password"}, {}, args)) return *bad;
        auto r = runEntry("set-operator", args);
        if (auto* p = std::get_if<HttpResponse>(&r)) return *p;
    }
    // Operators need nothing beyond number, name and mark, so no extra columns are added.
    return numbered("SELECT F_SIFRA_OPERATERA, F_NAZIV_OPERATERA, STAT FROM F_OPERATERI", "F_SIFRA_OPERATERA", number,
                    "operators", "Nema operatera ", {});
}

// Tax rates named A, E, J and K. A PUT must give all four as numbers, and the answer reads back
// the table's first row.
HttpResponse Api::Session::tax(const HttpRequest& q) {
    const char* names[] = {"A", "E", "J", "K"};
    if (q.method == "PUT") {
        const Body b = objectOf(q.body, {"A", "E", "J", "K"});
        if (b.problem) return *b.problem;
        std::map<std::string, std::string> args;
        for (const char* n : names) {
            // The command takes the lower-case letter: 'A' - 'A' + 'a' is 'a'.
            std::string lower(1, static_cast<char>(n[0] - 'A' + 'a'));
            if (auto why = number(b.object[n], n, args[lower])) return problem(400, *why);
        }
        auto r = runEntry("set-tax", args);
        if (auto* p = std::get_if<HttpResponse>(&r)) return *p;
    }
    const auto rows = dm.SQL.select("SELECT A, E, J, K FROM PORESKESTOPE").rows;
    dm.SQL.commitRetaining();
    QJsonObject o;
    for (size_t i = 0; i < 4; ++i)
        o[names[i]] = rows.empty() || rows.at(0).at(i).isNull() ? QJsonValue() : QJsonValue(rows.at(0).at(i).asFloat());
    return ok(o);
}

// A PUT must give all five texts; the answer is the first row by F_RBR, or five empty strings when
// there is none.
HttpResponse Api::Session::header(const HttpRequest& q) {
    const char* keys[] = {"shop", "phone", "company", "address", "statno"};
    if (q.method == "PUT") {
        const Body b = objectOf(q.body, {"shop", "phone", "company", "address", "statno"});
        if (b.problem) return *b.problem;
        std::map<std::string, std::string> args;
        if (auto bad = fieldsOf(b.object, {"shop", "phone", "company", "address", "statno"}, {}, args)) return *bad;
        auto r = runEntry("set-header", args);
        if (auto* p = std::get_if<HttpResponse>(&r)) return *p;
    }
    const auto rows =
        dm.SQL.select("SELECT F_NAZIV_OBJEKTA, F_TEL_BROJ, F_NAZIV_FIRME, F_ADRESA_FIRME, F_STAT_BROJ FROM F_OBJEKAT ORDER BY F_RBR")
            .rows;
    dm.SQL.commitRetaining();
    QJsonObject o;
    for (size_t i = 0; i < 5; ++i)
        o[keys[i]] = rows.empty() ? QString() : decodeText(rows.at(0).at(i).asString(), core.codePage).trimmed();
    return ok(o);
}

// Creates a price event with its prices, all or none, and answers 201 with the event as listed.
HttpResponse Api::Session::postEvent(const HttpRequest& q) {
    const Body b = objectOf(q.body, {"name", "from", "to", "priority", "prices"});
    if (b.problem) return *b.problem;
    std::map<std::string, std::string> args;
    // name and from are required texts; to may be left out or null, and priority defaults to 0
    // when absent.
    if (auto bad = fieldsOf(b.object, {"name", "from"}, {}, args)) return *bad;
    if (b.object.contains("to") && !b.object["to"].isNull()) {
        if (!b.object["to"].isString()) return problem(400, "to: tekst (GGGG-MM-DD SS:MM) ili null");
        args["to"] = b.object["to"].toString().toStdString();
    }
    if (b.object.contains("priority"))
        if (auto why = wholeNumber(b.object["priority"], "priority", args["priority"])) return problem(400, *why);
    if (b.object.contains("prices") && !b.object["prices"].isArray()) return problem(400, "prices: niz {code, price}");
    // An absent prices reads as an empty array, so an event with no prices passes through.
    if (b.object["prices"].toArray().size() > MaxBatchRows)
        return problem(413, "Najvise " + std::to_string(MaxBatchRows) + " cijena u jednoj akciji");
    std::vector<std::pair<std::string, std::string>> prices;
    for (const QJsonValue& v : b.object["prices"].toArray()) {
        const QJsonObject line = v.toObject();
        std::string code, price;
        // Each line must be exactly code and price: any other pair of keys fails, because the
        // missing ones read as undefined. A truthy result from the checks is a problem text.
        if (!v.isObject() || line.size() != 2 || wholeNumber(line["code"], "code", code) || number(line["price"], "price", price))
            return problem(400, "prices: svaki red {\"code\": cijeli broj, \"price\": broj}");
        prices.emplace_back(code, price);
    }
    // The event and all its prices checked first, then stored in one transaction: all or none.
    std::vector<std::pair<size_t, std::string>> wrong;
    int made = 0;
    const auto said = errorsOf([&] {
        made = core.Prices().AddWithPrices(args["name"], args["from"], args.count("to") ? args["to"] : "",
                                           args.count("priority") ? std::stoi(args["priority"]) : 0, prices, wrong);
    });
    // wrong holds an index into prices and its reason. Rows are reported from 1, with the code as
    // a number, as in batch.
    if (!wrong.empty()) {
        QJsonArray errors;
        for (const auto& [i, why] : wrong)
            errors.append(QJsonObject{{"row", static_cast<int>(i) + 1},
                                      {"code", QString::fromStdString(prices[i].first).toLongLong()},
                                      {"field", "price"},
                                      {"detail", QString::fromUtf8(why.c_str())}});
        return problem(422, errorCount(static_cast<qsizetype>(wrong.size())) + ": akcija nije napravljena", errors);
    }
    // No positive event number means nothing was made; the first error said, if any, is the
    // detail.
    if (made <= 0) return problem(422, said.empty() ? "Akcija nije napravljena" : said.front());
    const std::string number = std::to_string(made);
    // The new event is found in the full list by its number so the answer has the same shape as
    // GET /v1/events.
    for (const PriceEvents::EventRow& e : core.Prices().List())
        if (std::to_string(e.number) == number)
            return ok({{"number", e.number},
                       {"name", QString::fromUtf8(e.name.c_str())},
                       {"from", QString::fromStdString(e.from)},
                       {"to", e.to.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(e.to))},
                       {"priority", e.priority},
                       {"state", QString::fromStdString(e.state)},
                       {"articles", e.articles}},
                      201);
    return problem(500, "Akcija " + number + " nije nadjena");
}

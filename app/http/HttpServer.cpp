/*
 * Serves HTTP or HTTPS through libmicrohttpd and hands each complete request to one Handler, with
 * a thread for each connection. The constructor checks the TLS and loopback rules, builds the
 * daemon's option array and starts the daemon and a watch thread. The connection callback gives
 * each connection a Watched entry, which holds a duplicated descriptor and sits in a set shared
 * under `m`. The access callback gathers the body into a Pending, refuses it with 413 past
 * `maxBody`, builds the HttpRequest and calls the handler; the connection is marked as handling
 * meanwhile, so the watch skips it. The completion callback restarts the connection's clock and
 * frees the Pending; the destructor stops the daemon before the watch.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// One request while its body arrives.
struct Pending {
    // Grows across the access calls, one upload chunk at a time, until the last call moves it into
    // the HttpRequest.
    std::string body;
    // Once set, later chunks are swallowed and the last call queues nothing more, because the 413
    // answer is already queued.
    bool answered = false;  // refused before its body was read
};

// Reads the whole file in binary. An unopenable file throws a runtime_error naming `what` and the
// path. So does an empty one, since inserting a streambuf that yields no characters sets failbit.
std::string readPem(const std::string& file, const char* what) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    if (!in || !(s << in.rdbuf())) throw std::runtime_error(std::string(what) + " se ne moze procitati: " + file);
    return s.str();
}

// MHD_RESPMEM_MUST_COPY makes the library copy the body, so `r` may go away once this returns.
// Destroying the response right after queuing it only drops this reference, and the queued one
// lives on until sent. MHD_NO from here makes the library close the connection.
MHD_Result queue(MHD_Connection* c, const HttpResponse& r) {
    MHD_Response* response =
        MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, "Content-Type", r.contentType.c_str());
    for (const auto& [name, value] : r.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(r.status), response);
    MHD_destroy_response(response);
    return ok;
}

// The limit is shown in whole MiB, rounded down: the default 32 << 20 reads "32 MB", and a limit
// of 1.5 MiB would read "1 MB".
HttpResponse tooLarge(size_t limit) {
    HttpResponse r;
    r.status = 413;
    r.contentType = "application/problem+json";
    r.body = "{\"type\":\"about:blank\",\"title\":\"Content Too Large\",\"status\":413,\"detail\":\"Tijelo zahtjeva je vece od " +
             std::to_string(limit >> 20) + " MB\"}";
    return r;
}

// A connection as the watch sees it: a descriptor of its own on the socket, so that cutting the
// connection can never reach a descriptor whose number was given to something else since; since
// when it waits for (the rest of) its request; and whether a handler has the request.
struct Watched {
    // It stays -1 when the library gave no descriptor or the duplication failed; the watch never
    // acts on such an entry.
    int fd = -1;
    std::chrono::steady_clock::time_point since;
    bool handling = false;
};

}  // namespace

struct HttpServer::Impl {
    Options options;
    Handler handler;
    std::string cert, key;
    MHD_Daemon* daemon = nullptr;

    // The library's timeout is one of silence, which each byte resets: a client that trickles its
    // request a byte at a time would hold its connection for ever. The watch cuts a connection
    // whose request has not arrived whole within `requestSeconds`; a handler's own time is not
    // counted.
    std::mutex m;
    std::condition_variable cv;
    bool stopping = false;
    std::set<Watched*> watched;
    std::thread watch;

    // Every 200 ms the watch scans every connection under `m`, so connections being added, removed
    // or switched to handling wait for the scan to finish. It ends once `stopping` is set, which
    // the wait's predicate reports.
    void watchLoop() {
        std::unique_lock<std::mutex> hold(m);
        const auto limit = std::chrono::seconds(options.requestSeconds);
        while (!cv.wait_for(hold, std::chrono::milliseconds(200), [this] { return stopping; })) {
            const auto now = std::chrono::steady_clock::now();
            for (Watched* w : watched)
                if (!w->handling && w->fd >= 0 && now - w->since > limit) {
                    // The connection's own thread sees the end of its socket and closes it.
                    ::shutdown(w->fd, SHUT_RDWR);
                    // This puts `since` so far ahead that `now - since` stays negative, so the
                    // same connection is not shut down again every 200 ms. The next call to
                    // handling() gives it a real time again.
                    w->since = std::chrono::steady_clock::time_point::max() - limit;
                }
        }
    }

    // `socket_context` is the pointer the connection callback stored in `*context`. It is null for
    // a connection without a Watched entry, and handling() then does nothing.
    static Watched* watchedOf(MHD_Connection* c) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Watched*>(info->socket_context) : nullptr;
    }
    // Turning handling on stops the count; turning it off restarts it from now. A kept-alive
    // connection therefore gets `requestSeconds` for its next request, counted from the end of the
    // one before.
    void handling(MHD_Connection* c, bool on) {
        Watched* w = watchedOf(c);
        if (!w) return;
        const std::lock_guard<std::mutex> hold(m);
        w->handling = on;
        w->since = std::chrono::steady_clock::now();
    }

    static void connection(void* cls, MHD_Connection* c, void** context, MHD_ConnectionNotificationCode code) {
        Impl& self = *static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            auto* w = new Watched;
            // F_DUPFD_CLOEXEC takes the lowest free descriptor, closed on exec. The watch shuts
            // down the socket through this duplicate, and the shutdown also reaches the library's
            // own descriptor, because both refer to the same socket.
            w->fd = info ? ::fcntl(info->connect_fd, F_DUPFD_CLOEXEC, 0) : -1;
            w->since = std::chrono::steady_clock::now();
            const std::lock_guard<std::mutex> hold(self.m);
            self.watched.insert(w);
            *context = w;
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED && *context) {
            auto* w = static_cast<Watched*>(*context);
            {
                const std::lock_guard<std::mutex> hold(self.m);
                // The entry leaves the set under the lock before its descriptor is closed and the
                // entry deleted, so the watch never reads a freed Watched.
                self.watched.erase(w);
            }
            if (w->fd >= 0) ::close(w->fd);
            delete w;
            *context = nullptr;
        }
    }

    // The library calls this first with `*state` null and only the headers read, then once for
    // each body chunk with `*uploadSize` above 0, then a last time with 0. The handler runs only
    // on that last call.
    static MHD_Result access(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                             const char* upload, size_t* uploadSize, void** state) {
        Impl& self = *static_cast<Impl*>(cls);
        if (!*state) {
            auto* p = new Pending;
            *state = p;
            // A body announced over the limit is refused before any of it is read.
            const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            // Without a Content-Length header (a chunked body, for example), only the per-chunk
            // check below bounds the body.
            if (length) {
                errno = 0;
                char* end = nullptr;
                const unsigned long long n = std::strtoull(length, &end, 10);
                // A value that does not parse or overflows (ERANGE) is refused. So is "-1", which
                // strtoull wraps to a huge number. With the default limit of 33554432 bytes,
                // "33554433" is refused and "33554432" is let through.
                if (errno != 0 || end == length || n > self.options.maxBody) {
                    p->answered = true;
                    return queue(c, tooLarge(self.options.maxBody));
                }
            }
            return MHD_YES;
        }
        Pending& p = *static_cast<Pending*>(*state);
        if (*uploadSize > 0) {
            if (!p.answered) {
                // Example: 33554400 bytes already held plus a 100-byte chunk gives 33554500, more
                // than 33554432, so the answer is 413 and the gathered body is dropped.
                if (p.body.size() + *uploadSize > self.options.maxBody) {
                    p.answered = true;
                    p.body.clear();
                    *uploadSize = 0;
                    return queue(c, tooLarge(self.options.maxBody));
                }
                p.body.append(upload, *uploadSize);
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        if (p.answered) return MHD_YES;
        // From here on, the handler's running time is not charged to the request's deadline.
        self.handling(c, true);
        HttpRequest r;
        r.method = method;
        r.path = url;
        r.body = std::move(p.body);
        MHD_get_connection_values(
            c, MHD_GET_ARGUMENT_KIND,
            [](void* to, MHD_ValueKind, const char* k, const char* v) {
                // A query key without a value, such as "?flag", gets an empty string. When a key
                // repeats, the last value wins.
                static_cast<HttpRequest*>(to)->query[k] = v ? v : "";
                return MHD_YES;
            },
            &r);
        MHD_get_connection_values(
            c, MHD_HEADER_KIND,
            [](void* to, MHD_ValueKind, const char* k, const char* v) {
                std::string name = k;
                // Names are lowercased so that HttpRequest::header finds them whatever case the
                // client sent. A repeated header keeps its last value.
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
                static_cast<HttpRequest*>(to)->headers[name] = v ? v : "";
                return MHD_YES;
            },
            &r);
        HttpResponse answer;
        try {
            answer = self.handler(r);
        } catch (const std::exception& e) {
            answer.status = 500;
            answer.contentType = "application/problem+json";
            answer.body = "{\"type\":\"about:blank\",\"title\":\"Internal Server Error\",\"status\":500}";
        }
        return queue(c, answer);
    }

    // The request is over: the connection waits for its next one from now.
    static void completed(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode) {
        // This runs however the request ended, a refusal included: it restarts the connection's
        // clock and frees the Pending made on the first access call.
        static_cast<Impl*>(cls)->handling(c, false);
        delete static_cast<Pending*>(*state);
        *state = nullptr;
    }
};

bool HttpServer::IsLoopback(const std::string& address) {
    if (address == "localhost" || address == "::1") return true;
    in_addr a{};
    return inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// On false, `o` is left untouched. The host is not checked to be an address here; the constructor
// does that.
bool HttpServer::ParseListen(const std::string& text, Options& o) {
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos) return false;
        // For "[::1]:8080", `close` is 4, so the host is text.substr(1, 3) = "::1" and the port is
        // "8080".
        host = text.substr(1, close - 1), port = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        // Without brackets the text must hold exactly one colon, so a bare IPv6 address such as
        // "::1:80" is rejected.
        if (colon == std::string::npos || text.find(':') != colon) return false;
        host = text.substr(0, colon), port = text.substr(colon + 1);
    }
    // One to five digits means stoul cannot throw. "99999" passes this check and then fails the
    // 65535 one. Port "0" is accepted and means a free port.
    if (host.empty() || port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const unsigned long n = std::stoul(port);
    if (n > 65535) return false;
    o.address = host, o.port = static_cast<uint16_t>(n);
    return true;
}

HttpServer::HttpServer(const Options& options, Handler handler) : d(std::make_unique<Impl>()) {
    d->options = options;
    d->handler = std::move(handler);
    // Either file given means TLS, and TLS then needs both files.
    const bool tls = !options.certFile.empty() || !options.keyFile.empty();
    if (tls && (options.certFile.empty() || options.keyFile.empty()))
        throw std::runtime_error("TLS treba i --cert i --key");
    if (!tls && !IsLoopback(options.address))
        throw std::runtime_error("Adresa " + options.address +
                                 " nije lokalna (127.0.0.1): HTTP sucelje na mrezi samo sa TLS (--cert FILE --key FILE)");
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const std::string address = options.address == "localhost" ? "127.0.0.1" : options.address;
    const sockaddr* bind = nullptr;
    // A thread for each connection: a slow request holds its own client only.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_AUTO;
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(options.port);
        bind = reinterpret_cast<const sockaddr*>(&v4);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(options.port);
        bind = reinterpret_cast<const sockaddr*>(&v6);
        // The library needs MHD_USE_IPv6 to bind the IPv6 sockaddr.
        flags |= MHD_USE_IPv6;
    } else {
        throw std::runtime_error("Nije adresa: " + options.address);
    }
    std::vector<MHD_OptionItem> items = {
        {MHD_OPTION_SOCK_ADDR, 0, const_cast<sockaddr*>(bind)},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(options.maxConnections), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(options.timeoutSeconds), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::completed), d.get()},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::connection), d.get()},
    };
    // On the network one address may not take every connection; on the loopback address every
    // client is the shop's own program and shares the one address.
    if (!IsLoopback(options.address) && options.perAddress > 0)
        items.push_back({MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(options.perAddress), nullptr});
    // The PEM text is kept in `d`, which lives as long as the server, because the daemon is given
    // pointers into these strings.
    if (tls) {
        d->cert = readPem(options.certFile, "Certifikat");
        d->key = readPem(options.keyFile, "Kljuc");
        flags |= MHD_USE_TLS;
        items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, d->cert.data()});
        items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, d->key.data()});
    }
    // MHD_OPTION_ARRAY reads items up to this terminator.
    items.push_back({MHD_OPTION_END, 0, nullptr});
    d->daemon = MHD_start_daemon(flags, options.port, nullptr, nullptr, &Impl::access, d.get(), MHD_OPTION_ARRAY,
                                 items.data(), MHD_OPTION_END);
    // The watch starts only once the daemon runs. When the start fails, the throw below destroys
    // Impl while its thread was never started, and the destructor never runs.
    if (d->daemon) d->watch = std::thread([impl = d.get()] { impl->watchLoop(); });
    if (!d->daemon)
        throw std::runtime_error("HTTP sucelje ne moze slusati na " + options.address + ":" + std::to_string(options.port) +
                                 (tls ? " (port zauzet, ili certifikat i kljuc ne idu zajedno)" : " (port zauzet?)"));
}

HttpServer::~HttpServer() {
    // The daemon first: its connections' ends take the watch's lock.
    if (d->daemon) MHD_stop_daemon(d->daemon);
    // `stopping` is set under the lock, so the watch cannot check its predicate between the store
    // and the wait, which would lose the notification.
    if (d->watch.joinable()) {
        {
            const std::lock_guard<std::mutex> hold(d->m);
            d->stopping = true;
        }
        d->cv.notify_all();
        d->watch.join();
    }
}

// With port 0 in the options, this reports the port the system chose. It returns 0 when the daemon
// gives no answer.
uint16_t HttpServer::Port() const {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(d->daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

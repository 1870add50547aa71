// The HTTP server under the interface: libmicrohttpd, a thread for each connection (so the handler
// runs for several clients at once and must be safe for that), with the limits a shop's PC needs
// against a faulty or hostile client — a body over the limit answered 413 before it is read, a
// client that stalls or trickles its request cut, a bounded number of connections, fewer from any
// one address on the network — and TLS for any address other than the loopback one. It knows no
// route: each request, its body complete, goes to the handler, whose answer goes back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;
    std::string path;                           // without the query
    std::map<std::string, std::string> query;   // decoded
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    std::string header(const std::string& lowerName) const {
        const auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class HttpServer {
public:
    struct Options {
        std::string address = "127.0.0.1";  // an IPv4 or IPv6 address, or "localhost"
        uint16_t port = 0;                   // 0: a free one (Port() tells)
        std::string certFile, keyFile;       // PEM; both or neither
        size_t maxBody = size_t{32} << 20;
        unsigned timeoutSeconds = 30;  // of silence
        unsigned requestSeconds = 30;  // for a whole request to arrive, however it trickles
        unsigned maxConnections = 64;
        unsigned perAddress = 16;      // connections from one client address, off the loopback one
    };
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Listening when made; throws std::runtime_error saying why not (an address that is no
    // address, a non-loopback one without TLS, a certificate that cannot be read, a port taken).
    HttpServer(const Options& options, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t Port() const;

    // "ADDR:PORT" ("[ADDR]:PORT" for IPv6) into the options; false when it is not one.
    static bool ParseListen(const std::string& text, Options& options);
    static bool IsLoopback(const std::string& address);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

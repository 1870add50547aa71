#include "TcpPort.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace {


// Uses the steady clock, so changes to the wall clock do not move the deadlines.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "tcp://HOST:PORT" (an IPv6 address in brackets) as host and port; false when it is not one.
bool split(const std::string& name, std::string& host, std::string& port) {
    if (name.rfind(TcpPort::Scheme, 0) != 0) return false;
    const std::string rest = name.substr(std::strlen(TcpPort::Scheme));
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) return false;
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // The length test runs before stoi, so stoi never sees more than five digits and cannot
    // overflow. Any value above 65535 fails.
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 || std::stoi(port) > 65535)
        return false;
    return !host.empty();
}

// Connects `fd` within the limit; 0 or the error.
int connectWithin(int fd, const sockaddr* a, socklen_t len, int timeoutMs) {
    // On a non-blocking socket connect usually returns EINPROGRESS. poll then waits for the socket
    // to become writable, starting the full timeout again after an EINTR. SO_ERROR then tells
    // whether the connection was made.
    if (connect(fd, a, len) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    pollfd p{fd, POLLOUT, 0};
    int r;
    do r = poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    if (r == 0) return ETIMEDOUT;
    if (r < 0) return errno;
    int err = 0;
    socklen_t n = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n);
    return err;
}

}  // namespace

void TcpPort::Open() {
    if (IsOpen()) throw EDeviceError(2, "Device is allready opened.");
    const std::string cannot = "Cannot open device " + name_;
    std::string host, port;
    if (!split(name_, host, port)) throw EDeviceError(65535, cannot, name_ + ": nije mrezna adresa (tcp://HOST:PORT)");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); e != 0)
        throw EDeviceError(65535, cannot, name_ + ": adresa se ne moze naci (" + gai_strerror(e) + ")");
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, freeaddrinfo);
    int err = 0;
    // err keeps the failure of the last address tried, and that is the failure reported if none
    // connects. Each failed socket is closed before the next address is tried.
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        err = connectWithin(fd, a->ai_addr, a->ai_addrlen, ConnectTimeoutMs);
        if (err == 0) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // a request goes out whole, at once
            fd_ = fd;
            return;
        }
        close(fd);
    }
    throw EDeviceError(65535, cannot, name_ + ": " + OpenFailureText(err));
}

void TcpPort::Close() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
}

uint32_t TcpPort::Write(const uint8_t* data, uint32_t n) {
    if (!IsOpen()) throw EDeviceError(1, "Device not opened.");
    uint32_t sent = 0;
    const int64_t start = nowMs();
    while (sent < n) {
        // MSG_NOSIGNAL makes a broken connection come back as an error from send instead of
        // raising SIGPIPE.
        ssize_t w = send(fd_, data + sent, n - sent, MSG_NOSIGNAL);
        if (w > 0) {
            sent += static_cast<uint32_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) {
            const int err = errno;
            Close();  // a broken connection is made anew by the next exchange
            throw EDeviceError(11, OsErrorText("Unable to write to port.", err));
        }
        // The deadline runs from the call, not from the last progress, so a slow network can
        // return fewer than n bytes. exchange treats that as a short write.
        const int64_t left = WriteTimeoutMs - (nowMs() - start);
        if (left <= 0) break;  // the network takes nothing more: a short write
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left));
    }
    return sent;
}

uint32_t TcpPort::Read(uint8_t* buffer, uint32_t max, uint32_t timeoutMs, const Complete& complete) {
    if (!IsOpen()) throw EDeviceError(1, "Device not opened.");
    uint32_t got = 0;
    const int64_t start = nowMs();
    while (got < max) {
        // Each block is passed to complete as soon as it arrives, with only its own bytes. The
        // loop ends when complete reports a whole answer, when max bytes are in, or when the time
        // runs out.
        ssize_t r = recv(fd_, buffer + got, max - got, 0);
        if (r > 0) {
            got += static_cast<uint32_t>(r);
            if (complete && complete(buffer + got - r, static_cast<uint32_t>(r))) break;
            continue;
        }
        if (r == 0) {
            // The far end closed the connection: nothing more can come on it, and the next
            // exchange connects again.
            Close();
            throw EDeviceError(10, "Unable to read from port. (the connection was closed by the other end)");
        }
        if (errno != EAGAIN && errno != EINTR) {
            const int err = errno;
            Close();
            throw EDeviceError(10, OsErrorText("Unable to read from port.", err));
        }
        // A negative left ends the read with whatever came, possibly nothing. The +1 makes the
        // final wait reach the deadline itself instead of polling with zero. poll's result is
        // ignored, and recv simply tries again.
        const int64_t left = int64_t{timeoutMs} - (nowMs() - start);
        if (left < 0) break;
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left + 1));
    }
    return got;
}

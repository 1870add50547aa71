#include "PtyDevice.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <stdexcept>

namespace sim {

namespace {

void pause(std::chrono::microseconds d) {
    if (d.count() > 0) std::this_thread::sleep_for(d);
}

// Waits until `t` on the monotonic clock: a paced answer is due at a point of the wire's clock,
// not after a sleep of roughly its length. A sleeping thread wakes a few hundred microseconds
// late on a loaded or virtual machine, so the last stretch is waited for awake.
void sleepUntil(std::chrono::steady_clock::time_point t) {
    constexpr auto Awake = std::chrono::microseconds(400);
    const auto wake = t - Awake;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wake.time_since_epoch()).count();
    timespec at{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    if (std::chrono::steady_clock::now() < wake)
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    while (std::chrono::steady_clock::now() < t) {
    }
}

}  // namespace

PtyDevice::PtyDevice(Device device, unsigned baud) : device_(std::move(device)), baud_(baud) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("cannot make a pty");
    path_ = ptsname(master_);
    out_ = master_;
    stop_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] {
        prctl(PR_SET_TIMERSLACK, 1UL);  // paced answers keep the wire's clock to the microsecond
        Serve();
    });
}

PtyDevice::PtyDevice(Device device, unsigned baud, Tcp tcp) : device_(std::move(device)), baud_(baud) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(tcp.port);
    socklen_t len = sizeof a;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 4) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (listen_ >= 0) close(listen_);
        throw std::runtime_error("cannot listen on port " + std::to_string(tcp.port));
    }
    path_ = "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    stop_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] {
        prctl(PR_SET_TIMERSLACK, 1UL);
        ServeTcp();
    });
}

PtyDevice::~PtyDevice() {
    uint64_t one = 1;
    [[maybe_unused]] auto n = write(stop_, &one, sizeof one);
    thread_.join();
    close(stop_);
    for (int fd : {master_, listen_, conn_})
        if (fd >= 0) close(fd);
}

void PtyDevice::InjectFault(Fault f) {
    std::lock_guard<std::mutex> l(mutex_);
    faults_.push_back(f);
}

void PtyDevice::SetStandingFault(Fault f) {
    std::lock_guard<std::mutex> l(mutex_);
    standing_ = f;
}

Fault PtyDevice::NextFault() {
    std::lock_guard<std::mutex> l(mutex_);
    if (faults_.empty()) return standing_;
    Fault f = faults_.front();
    faults_.pop_front();
    return f;
}

void PtyDevice::Serve() {
    // While nobody has the port open the master reports a hang-up at once, so the next opening
    // is waited for by looking again. A program closes and reopens the port around every
    // exchange: for a while after the line closed it is looked at every 20 us, so that the
    // register answers as a real one would, at the wire's pace; a line that stays closed is
    // looked at less and less often.
    using Clock = std::chrono::steady_clock;
    constexpr long BurstNs = 20'000, IdleMaxNs = 10'000'000;
    constexpr auto Burst = std::chrono::milliseconds(200);
    Clock::time_point closedAt{};
    bool closed = false;
    long idleNs = BurstNs;
    for (;;) {
        pollfd fds[2] = {{stop_, POLLIN, 0}, {master_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) return;
        if (fds[1].revents & POLLHUP) {
            const auto now = Clock::now();
            if (!closed) closed = true, closedAt = now, idleNs = BurstNs;
            else if (now - closedAt > Burst) idleNs = std::min(idleNs * 2, IdleMaxNs);
            pollfd s{stop_, POLLIN, 0};
            timespec wait{0, idleNs};
            if (ppoll(&s, 1, &wait, nullptr) > 0) return;
            continue;
        }
        closed = false;
        uint8_t buf[1024];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        if (!Handle(buf, static_cast<size_t>(n))) return;
    }
}

bool PtyDevice::Handle(const uint8_t* bytes, size_t n) {
    // The wire's clock: a request's bytes start across the line when they were written (or when
    // the line is free again), the answer is due once the request and the answer have crossed.
    const auto now = std::chrono::steady_clock::now();
    if (!midRequest_) requestStart_ = now;
    const std::vector<Bytes> requests = device_.receive(bytes, n);
    midRequest_ = requests.empty();
    for (const Bytes& request : requests) {
        if (++requests_ == vanishAt_) {
            for (int* fd : {&master_, &conn_, &listen_}) {
                if (*fd >= 0) close(*fd);
                *fd = -1;
            }
            return false;
        }
        Fault f = NextFault();
        const Bytes answer = device_.answer(request, f);
        const auto start = std::max(requestStart_, lineFree_);
        const auto due = start + wire(request.size()) + wire(answer.size());
        lineFree_ = due;
        requestStart_ = due;  // a second request in the same bytes follows the first
        Send(answer, f, due);
        if (out_ < 0) return true;  // hung up: what else came goes with the connection
    }
    return true;
}

void PtyDevice::ServeTcp() {
    for (;;) {
        pollfd fds[3] = {{stop_, POLLIN, 0}, {listen_, POLLIN, 0}, {conn_, POLLIN, 0}};
        if (poll(fds, conn_ >= 0 ? 3 : 2, -1) < 0) continue;
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                if (conn_ >= 0) close(conn_);
                conn_ = out_ = c;
            }
            continue;
        }
        if (conn_ < 0 || !(fds[2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        uint8_t buf[1024];
        ssize_t n = read(conn_, buf, sizeof buf);
        if (n <= 0) {  // the program closed its end
            close(conn_);
            conn_ = out_ = -1;
            continue;
        }
        if (!Handle(buf, static_cast<size_t>(n))) return;
    }
}

std::chrono::microseconds PtyDevice::wire(size_t bytes) const {
    return std::chrono::microseconds(baud_ ? bytes * 10'000'000ull / baud_ : 0);
}

// Writes the answer as the line would carry it: whole at `due`, when its last byte would have
// arrived, or shaped by the transport faults.
void PtyDevice::Send(const Bytes& answer, Fault f, std::chrono::steady_clock::time_point due) {
    if (answer.empty()) return;
    Bytes out;
    if (f == Fault::Noise) out = {0x00, 0x55, 0x0D, 0x13};
    if (f == Fault::Flood) {
        uint32_t x = 0x2545F491;  // the same garbage every time, for repeatable runs
        out.resize(10 * 1024);
        for (uint8_t& b : out) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x);
        }
    } else {
        out.insert(out.end(), answer.begin(), answer.end());
    }
    auto put = [this](const uint8_t* p, size_t n) {
        while (n > 0 && out_ >= 0) {
            ssize_t w = listen_ >= 0 ? send(out_, p, n, MSG_NOSIGNAL) : write(out_, p, n);
            if (w <= 0) return;
            p += w;
            n -= static_cast<size_t>(w);
        }
    };
    if (f == Fault::SynRun) {
        for (int i = 0; i < 12; ++i) {  // busy for a while, as a device says with SYN bytes
            pause(std::chrono::milliseconds(10));
            uint8_t syn = 0x16;
            put(&syn, 1);
        }
    }
    if (f == Fault::HangUp) {
        pause(wire(out.size() / 2));
        put(out.data(), out.size() / 2);
        // The line ends in the middle of the answer: a connection is closed, a pty goes away.
        int& line = listen_ >= 0 ? conn_ : master_;
        close(line);
        line = out_ = -1;
        return;
    }
    if (f == Fault::ByteByByte) {
        for (uint8_t b : out) {
            pause(std::max(wire(1), std::chrono::microseconds(2000)));
            put(&b, 1);
        }
    } else if (f == Fault::Split) {
        size_t first = out.size() / 2;
        pause(wire(first));
        put(out.data(), first);
        pause(std::chrono::milliseconds(40) + wire(out.size() - first));
        put(out.data() + first, out.size() - first);
    } else {
        if (baud_) sleepUntil(f == Fault::None ? due : std::chrono::steady_clock::now() + wire(out.size()));
        put(out.data(), out.size());
    }
}

}  // namespace sim

// Serves a simulated device on the master side of a pty: what the program writes to the pty's
// path reaches the device, the device's answers come back paced at the line speed, with the
// transport faults applied (silence, noise, split, byte by byte).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimFaults.h"

namespace sim {

using Bytes = std::vector<uint8_t>;

class PtyDevice {
public:
    // How a device takes bytes: the whole requests found in them, then one answer each.
    struct Device {
        std::function<std::vector<Bytes>(const uint8_t*, size_t)> receive;
        std::function<Bytes(const Bytes& request, Fault)> answer;
    };

    // A simulator object (with Receive and Answer) as the device; the callbacks keep it alive.
    template <class Simulator>
    static Device Serve(std::shared_ptr<Simulator> d) {
        return {[d](const uint8_t* b, size_t n) { return d->Receive(b, n); },
                [d](const Bytes& r, Fault f) { return d->Answer(r, f); }};
    }

    // `baud` paces the answers (bytes x 10 / baud seconds); 0 answers at once.
    PtyDevice(Device device, unsigned baud);
    // The same device served over the network instead: it listens on the loopback address at
    // `port` (0: a free one) and takes one connection at a time, a newer one replacing the
    // older, as serial device servers do. Path() is then "tcp://127.0.0.1:PORT".
    struct Tcp {
        uint16_t port = 0;
    };
    PtyDevice(Device device, unsigned baud, Tcp tcp);
    ~PtyDevice();  // stops the serving thread
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    const std::string& Path() const { return path_; }

    // The next answer shows `f` (queued after any already asked for).
    void InjectFault(Fault f);
    // Every answer shows `f` from now on (Fault::None ends it).
    void SetStandingFault(Fault f);
    int RequestsSeen() const { return requests_; }
    // The line vanishes when request number `n` (counted from the start) arrives: that
    // request gets no answer and the pty goes away, as an unplugged adapter does.
    void VanishAt(int n) { vanishAt_ = n; }

private:
    void Serve();
    void ServeTcp();
    // Requests in `bytes` from the line, each answered; false when the line vanished.
    bool Handle(const uint8_t* bytes, size_t n);
    void Send(const Bytes& answer, Fault f, std::chrono::steady_clock::time_point due);
    // The time `bytes` take on the line at the baud rate (0: none).
    std::chrono::microseconds wire(size_t bytes) const;
    Fault NextFault();

    Device device_;
    unsigned baud_;
    int master_ = -1;
    int listen_ = -1;  // network mode: the listening socket and the connection served
    int conn_ = -1;
    int out_ = -1;     // where answers go
    int stop_ = -1;
    std::string path_;
    std::mutex mutex_;
    std::deque<Fault> faults_;
    Fault standing_ = Fault::None;
    std::atomic<int> requests_{0};
    std::atomic<int> vanishAt_{-1};
    std::thread thread_;
    // The wire's clock (serving thread only): when the request being received began to arrive,
    // whether part of one is still to come, and when the line is free of the last answer.
    std::chrono::steady_clock::time_point requestStart_{}, lineFree_{};
    bool midRequest_ = false;
};

}  // namespace sim

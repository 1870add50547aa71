// tarvela-sim: a simulated register on a pty, or with --tcp on the loopback network address.
// Prints the port's path (or "tcp://127.0.0.1:PORT"); give it (or point a COM name at it with
// TARVELA_COMn) to the program as its port.
//
// While it runs, a line on standard input names the fault of the next answer
// (none silence noise split bytewise checksum ack refuse); "always FAULT" makes it standing.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "MarkonDevice.h"
#include "OrbellaDevice.h"
#include "PtyDevice.h"

namespace {

// Printed on standard error after a bad option, and on its own for --help.
const char* const Usage =
    "usage: tarvela-sim [--device orbella|markon] [--tcp PORT] [--baud N] [--memory FILE] [--ibo TEXT]\n"
    "                   [--fault NAME]\n"
    "  --tcp PORT     serve on tcp://127.0.0.1:PORT instead of a pty (0: a free port)\n"
    "  --baud N       pace answers at N baud (default 57600; 0: at once)\n"
    "  --memory FILE  keep the device's memory in FILE across runs\n"
    "  --ibo TEXT     the identification number (13 characters on the Orbella)\n"
    "  --fault NAME   a fault on every answer\n";

}  // namespace

// Parses the options, builds the chosen device, serves it, prints its path, reads fault lines on a
// detached thread, then waits for SIGINT or SIGTERM.
int main(int argc, char** argv) {
    std::string device = "orbella", memory, ibo, fault = "none";
    unsigned baud = 57600;
    int tcp = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and advances i so the loop skips it; a missing value prints the
        // usage and exits with 1.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n" << Usage;
                std::exit(1);
            }
            return argv[++i];
        };
        if (a == "--device") device = value();
        else if (a == "--baud") {
            const std::string v = value();
            // Digits only and at most 7 of them, so stoul cannot throw; "57600" passes, while "-1"
            // or "9600baud" fail.
            if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 7) {
                std::cerr << "--baud needs a number of baud (0: at once)\n";
                return 1;
            }
            baud = static_cast<unsigned>(std::stoul(v));
        }
        else if (a == "--memory") memory = value();
        else if (a == "--tcp") {
            const std::string v = value();
            // The length check short-circuits before stoi, so stoi only sees 1 to 5 digits;
            // "70000" passes the length check but fails the 65535 bound.
            if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 5 || std::stoi(v) > 65535) {
                std::cerr << "--tcp needs a port number 0..65535\n";
                return 1;
            }
            tcp = std::stoi(v);
        }
        else if (a == "--ibo") ibo = value();
        else if (a == "--fault") fault = value();
        else {
            // --help prints only the usage and returns 0; any other unknown option is named first
            // and returns 1.
            std::cerr << (a == "--help" ? "" : "unknown option " + a + "\n") << Usage;
            return a == "--help" ? 0 : 1;
        }
    }
    // Checked after the loop, so the order of the options does not matter.
    if (device != "orbella" && device != "markon") {
        std::cerr << "unknown device " << device << "\n";
        return 1;
    }
    // The --fault name goes through the same lookup as the standard-input lines; the default is
    // "none".
    auto standing = sim::faultNamed(fault);
    if (!standing) {
        std::cerr << "unknown fault " << fault << "; faults: " << sim::faultNames() << "\n";
        return 1;
    }

    // SIGINT and SIGTERM are blocked before any thread starts, so threads inherit the mask and the
    // signals wait for sigwait instead of ending the process.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    sim::PtyDevice::Device peer;
    if (device == "orbella") {
        // Without --ibo a fixed identification is used; the memory file is passed as given, even
        // when empty.
        peer = sim::PtyDevice::Serve(std::make_shared<sim::OrbellaDevice>(ibo.empty() ? "0123456789012" : ibo, memory));
    } else {
        peer = sim::PtyDevice::Serve(std::make_shared<sim::MarkonDevice>(ibo.empty() ? "MK0000000001" : ibo, memory));
    }
    std::unique_ptr<sim::PtyDevice> line;
    try {
        // tcp stays -1 unless --tcp was given; a port of 0 is passed through as is.
        line = tcp >= 0 ? std::make_unique<sim::PtyDevice>(peer, baud, sim::PtyDevice::Tcp{static_cast<uint16_t>(tcp)})
                        : std::make_unique<sim::PtyDevice>(peer, baud);
    } catch (const std::exception& e) {
        // A failing constructor is reported by its message, with exit code 1.
        std::cerr << e.what() << "\n";
        return 1;
    }
    sim::PtyDevice& pty = *line;
    pty.SetStandingFault(*standing);
    // Flushed so a parent reading standard output through a pipe sees the path at once.
    std::printf("%s\n", pty.Path().c_str());
    std::fflush(stdout);

    // The reader thread holds pty by reference and is detached; returning from main ends it with
    // the process.
    std::thread([&pty] {
        for (std::string line; std::getline(std::cin, line);) {
            // Tests for the prefix with rfind at 0; substr(7) drops "always ", so "always noise"
            // makes noise standing, while "noise" affects the next answer only.
            bool always = line.rfind("always ", 0) == 0;
            auto f = sim::faultNamed(always ? line.substr(7) : line);
            // An unknown name lists the faults and reading goes on.
            if (!f) {
                std::cerr << "faults: " << sim::faultNames() << "\n";
                continue;
            }
            if (always) pty.SetStandingFault(*f);
            else pty.InjectFault(*f);
        }
    }).detach();

    int sig = 0;
    // Returns only after SIGINT or SIGTERM arrives.
    sigwait(&stop, &sig);
    return 0;
}

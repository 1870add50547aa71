/*
 * Runs one request-and-answer exchange over whichever port is current. exchange opens the port if
 * needed, writes, runs the caller's waiting work, collects the answer through the protocol's
 * assembler, checks it, closes the port and dispatches. beginExchange and endExchange bracket each
 * attempt, so the counters and LastOutcome change once per exchange, whether it returns or throws.
 * OpenPort picks the serial component or a port made from an address scheme, and logTraffic
 * appends each direction's bytes as hex to an optional file.
 */
#include "U_Podesavanje.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// These are per thread, so sessions on separate threads each see only their own status, command
// and answer flag.
thread_local std::string StatusText;
thread_local int32_t LastCommand = 0;
thread_local bool DeviceAnswered = false;

namespace {
constexpr const char* CommError = "Greska comm Komunikacije: ";
}

TF_Podesavanje::TF_Podesavanje() {
    // The settings the component is kept with in this program; connecting sets the rest.
    XComm1.setDeviceName("COM1");
    XComm1.setBaudRate(br300);
    XComm1.MonitorEvents = 0;
    XComm1.OnSend = [](TCustomComm&) {};
    // Only the exact value 1 turns strict timing on; any other value leaves it off.
    if (const char* s = std::getenv("TARVELA_STRICT_TIMING"); s && std::strcmp(s, "1") == 0)
        StrictTiming = true;
    if (const char* s = std::getenv("TARVELA_TRAFFIC_LOG")) TrafficLog = s;
}

void TF_Podesavanje::SetEmptyArticle(int32_t code) {
    ArtSifra = code;
    ArtOdjeljenje = 1;
    ArtStopa = 0;
    ArtBarKod = "00000000000000";
    ArtCijena = 0;
    ArtNaziv.assign(36, '\xFF');
}

void TF_Podesavanje::logTraffic(const char* direction, const uint8_t* bytes, size_t n) const {
    if (TrafficLog.empty()) return;
    // The log holds what the register was sent (operator passwords, the shop's IBSA): it is the
    // user's alone, never reached through a symlink, and never someone else's file.
    const int fd = ::open(TrafficLog.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return;  // support logging must never disturb an exchange
    struct stat st{};
    // Writing goes on only to a regular file owned by the effective user; anything else is closed
    // untouched. A file that others can access is narrowed to 0600 before anything is written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return;
    }
    if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    // After fdopen succeeds, the FILE owns the descriptor and fclose closes it. Only when fdopen
    // fails is the descriptor closed by hand.
    std::unique_ptr<FILE, int (*)(FILE*)> f(::fdopen(fd, "a"), &std::fclose);
    if (!f) {
        ::close(fd);
        return;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // Example: sending the three bytes 02 41 03 writes "<ms> TX 3 024103". A space goes before the
    // first byte, and the rest follow with no separator.
    std::fprintf(f.get(), "%lld %s %zu", static_cast<long long>(ms), direction, n);
    for (size_t i = 0; i < n; ++i) std::fprintf(f.get(), "%s%02X", i ? "" : " ", bytes[i]);
    std::fputc('\n', f.get());
}

void TF_Podesavanje::RefuseBeforeSending() {
    ArtikalPrihvacen = 0;
    KomandaOK = 0;
    LastOutcome = Outcome::NotSent;
}

void TF_Podesavanje::beginExchange() {
    exchangeOpen_ = true;
    StoreError.clear();
    ArtikalPrihvacen = 0;
    KomandaOK = 0;
    LastOutcome = Outcome::Failed;
}

void TF_Podesavanje::endExchange(bool answered) {
    if (!exchangeOpen_) return;  // counted once, however it ended
    exchangeOpen_ = false;
    ++Exchanges;
    if (!StoreError.empty()) ++StoreFailures;
    LastOutcome = answered ? Outcome::Answered : Outcome::Failed;
    if (answered) {
        FailuresInARow = 0;
    } else {
        ++FailedExchanges;
        ++FailuresInARow;
    }
}

void TF_Podesavanje::OpenPort(const PortSettings& s) {
    if (port_->IsOpen()) port_->Close();
    // A serial name goes through ResolveDeviceName first. If the name comes back as a network
    // address, the scheme lookup below handles it as one.
    const std::string target = IsNetworkPort(s.name) ? s.name : TCustomComm::ResolveDeviceName(s.name);
    if (const PortScheme* scheme = SchemeOf(target)) {
        // port_ leaves the addressed port before addressed_ is replaced, so it never points at a
        // destroyed port.
        port_ = &serial_;  // while the old addressed port goes
        addressed_ = scheme->make();
        port_ = addressed_.get();
        port_->Configure({target, s.baud});
    } else {
        port_ = &serial_;
        port_->Configure(s);
    }
    port_->Open();
}

TF_Podesavanje::Assembly TF_Podesavanje::collect(const Protocol& p) {
    InputCount = 0;
    // Each collection starts from an empty InputBuffer, which the assembler fills. chunk is
    // scratch space for one read of at most ChunkSize bytes.
    InputBuffer.fill(0);
    const auto start = std::chrono::steady_clock::now();
    uint64_t total = 0;
    for (int i = 0; i < p.reads; ++i) {
        uint8_t chunk[ChunkSize] = {};
        Assembly result = Assembly::More;
        uint32_t received;
        if (StrictTiming) {
            received = port_->Read(chunk, ChunkSize, ReadTimeout, nullptr);
            // In strict mode a read that brings nothing skips the assembler. The assembler sees
            // the whole chunk only after the full ReadTimeout has passed.
            if (received > 0) result = p.assemble(chunk, static_cast<int32_t>(received));
        } else {
            // The same assembly, fed block by block as bytes arrive, so the read ends as
            // soon as the answer is complete instead of waiting out its limit.
            received = port_->Read(chunk, ChunkSize, ReadTimeout, [&](const uint8_t* block, uint32_t n) {
                result = p.assemble(block, static_cast<int32_t>(n));
                return result != Assembly::More;
            });
        }
        logTraffic("RX", chunk, received);
        BytesOnTheLine += received;
        // Complete or Broken ends the collection at once. After p.reads reads, or once
        // SilenceLimitMs passes with no byte received, More is returned, and exchange treats More
        // as incomplete.
        if (result != Assembly::More) return result;
        total += received;
        if (SilenceLimitMs > 0 && total == 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(SilenceLimitMs))
            break;
    }
    return Assembly::More;
}

void TF_Podesavanje::exchange(const uint8_t* request, int32_t count, bool wait, const Protocol& p) {
    if (p.letEventsRunFirst && ProcessMessages) ProcessMessages();
    beginExchange();
    try {
        if (!port_->IsOpen()) port_->Open();
        // The command byte is taken only from a request longer than seven bytes; a shorter request
        // records 0.
        if (p.noteCommand) LastCommand = count > 7 ? request[7] : 0;
        uint32_t written = port_->Write(request, static_cast<uint32_t>(count));
        logTraffic("TX", request, written);
        BytesOnTheLine += written;
        OdzivTekst.clear();
        // WhileWaiting runs only after a full write, in the time the register spends answering.
        if (written == static_cast<uint32_t>(count) && WhileWaiting) WhileWaiting();
        // A short write closes the port and fails the exchange without reading. StatusText is
        // cleared when the protocol gives no message for it.
        if (written != static_cast<uint32_t>(count)) {
            StatusText = p.shortWrite ? p.shortWrite(written) : std::string();
            port_->Close();
            endExchange(false);
            return;
        }
        if (!wait) {
            endExchange(true);
            return;
        }
        const bool complete = collect(p) == Assembly::Complete;
        // With checkWhateverCame, the frame check runs on whatever arrived, even an incomplete
        // answer, but only a complete answer counts as answered. Without it, the check runs only
        // on a complete answer. Dispatch runs even for a failed answer, on a copy of InputBuffer,
        // after the port is closed.
        const bool answered = p.checkWhateverCame ? p.checkFrame() && complete : complete && p.checkFrame();
        port_->Close();
        if (p.beforeDispatch) StatusText = p.beforeDispatch;
        p.dispatch(InputBuffer);
        endExchange(answered);
    } catch (const std::exception& e) {
        StatusText = CommError + std::string(e.what());
        endExchange(false);  // a failure of the port or of storing the answer
    }
}

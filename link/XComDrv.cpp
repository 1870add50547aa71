/*
 * Drives one POSIX serial port for the component declared in the header. OpenDevice turns a
 * COM-style name into a device path and opens it non-blocking, under an advisory flock and the
 * tty's exclusive flag. It can start an event thread, then pushes the line settings through
 * UpdateDCB. The setting groups store a value and call changed(), which reapplies termios only
 * while the port is open. SendData and ReadDataUntil loop on the kernel queue counts and sleep in
 * poll, with each time limit measured from the start of the call. Line events either reach the
 * handlers straight from the thread or, with Synchronize, collect in pendingEvents_ until the next
 * transfer call.
 */
#include "XComDrv.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// The steady clock is monotonic, so a wall-clock change cannot stretch or cut short a transfer's
// time limit.
int64_t TimerMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}


// The codes raise() and the transfer errors use; any other code gets an empty text.
const char* messageOf(int32_t code) {
    switch (code) {
        case 1: return "Device not opened.";
        case 2: return "Device is allready opened.";
        case 3: return "Unable to update device control block.";
        case 4: return "Device locked. Cannot perform send operations.";
        case 5: return "Device locked. Cannot perform read operations.";
        case 6: return "Unable to update IO buffers.";
        case 7: return "Unable to update Timeouts.";
        case 10: return "Unable to read from port.";
        case 11: return "Unable to write to port.";
    }
    return "";
}

// Only an exact rate from the table is accepted. BaudRateValue also yields 14400, 56000, 128000
// and 256000, and a custom value can be anything; any rate outside the table makes UpdateDCB fail
// with code 3.
bool speedOf(uint32_t baud, speed_t& s) {
    static const std::pair<uint32_t, speed_t> table[] = {
        {110, B110},     {300, B300},     {600, B600},       {1200, B1200},     {2400, B2400},
        {4800, B4800},   {9600, B9600},   {19200, B19200},   {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    // The comma expression stores the speed and then yields true.
    for (auto [b, sp] : table)
        if (b == baud) return s = sp, true;
    return false;
}

// Sets or clears a modem line. A pty has no modem lines: there the call fails, harmlessly.
void modemLine(int fd, int line, bool on) {
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

// Bytes waiting in a queue, or -1 with errno set.
int queueCount(int fd, unsigned long request) {
    int n = 0;
    return ioctl(fd, request, &n) == 0 ? n : -1;
}

}  // namespace

// Indexed in enum order, so br9600 (index 6) gives 9600. brCustom gives 0, and the caller keeps
// its own value for it.
uint32_t BaudRateValue(TBaudRate b) {
    static const uint32_t rates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                     19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return b < brCustom ? rates[b] : 0;
}

// ---- setting groups --------------------------------------------------------------------------

TDataBits TCommDataControl::DataBits() const {
    // While open, the live termios state is reported, not the stored value. CS8, and any other
    // size, reads as db8, so db4 never comes back from the driver. When closed, or when tcgetattr
    // fails, the stored value is returned.
    termios t{};
    if (comm_.IsOpen() && tcgetattr(comm_.fd_, &t) == 0) {
        switch (t.c_cflag & CSIZE) {
            case CS5: return db5;
            case CS6: return db6;
            case CS7: return db7;
            default: return db8;
        }
    }
    return dataBits_;
}

TParity TCommDataControl::Parity() const {
    termios t{};
    if (comm_.IsOpen() && tcgetattr(comm_.fd_, &t) == 0) {
        if (!(t.c_cflag & PARENB)) return paNone;
        bool odd = t.c_cflag & PARODD;
        // This mirrors UpdateDCB: CMSPAR with PARODD is mark, CMSPAR alone is space.
        if (t.c_cflag & CMSPAR) return odd ? paMark : paSpace;
        return odd ? paOdd : paEven;
    }
    return parity_;
}

TStopBits TCommDataControl::StopBits() const {
    termios t{};
    if (comm_.IsOpen() && tcgetattr(comm_.fd_, &t) == 0) {
        // termios knows one or two stop bits; 1.5 is what two means at five data bits.
        if (!(t.c_cflag & CSTOPB)) return sb1;
        return stopBits_ == sb1p5 ? sb1p5 : sb2;
    }
    return stopBits_;
}

// The setters store first and apply afterwards. If UpdateDCB then raises code 3 while open, the
// new value stays stored anyway.
void TCommDataControl::setDataBits(TDataBits v) {
    dataBits_ = v;
    comm_.changed();
}

void TCommDataControl::setParity(TParity v) {
    parity_ = v;
    comm_.changed();
}

void TCommDataControl::setStopBits(TStopBits v) {
    stopBits_ = v;
    comm_.changed();
}

// The source is read through its getters, so an open source hands over its driver's live settings
// rather than its stored fields.
void TCommDataControl::Assign(const TCommDataControl& src) {
    dataBits_ = src.DataBits();
    parity_ = src.Parity();
    stopBits_ = src.StopBits();
    comm_.changed();
}

void TCommBuffers::setInputSize(uint32_t v) {
    // Example: 64 becomes 128 and 10000 becomes 4096, so the value always fits the uint16_t field.
    inputSize_ = static_cast<uint16_t>(std::clamp<uint32_t>(v, 128, 4096));
    // UpdateBuffers purges both queues, so resizing while open discards any bytes still waiting.
    if (comm_.IsOpen()) comm_.UpdateBuffers();
}

void TCommBuffers::setOutputSize(uint32_t v) {
    outputSize_ = static_cast<uint16_t>(std::clamp<uint32_t>(v, 128, 4096));
    if (comm_.IsOpen()) comm_.UpdateBuffers();
}

void TCommBuffers::Assign(const TCommBuffers& src) {
    inputSize_ = src.InputSize();
    outputSize_ = src.OutputSize();
    // The timeouts are copied as they are, with no clamping.
    inputTimeout_ = src.InputTimeout();
    outputTimeout_ = src.OutputTimeout();
    if (comm_.IsOpen()) comm_.UpdateBuffers();
}

// Every one of the five characters triggers a reapply, though UpdateDCB hands only XON and XOFF to
// termios.
void TCommEventChars::set(char& field, char v) {
    field = v;
    comm_.changed();
}

void TCommEventChars::Assign(const TCommEventChars& src) {
    xon_ = src.xon_;
    xoff_ = src.xoff_;
    eof_ = src.eof_;
    error_ = src.error_;
    event_ = src.event_;
    comm_.changed();
}

// The index comes from the named accessors, 0 to 4. UpdateTimeouts hands nothing to the driver.
void TCommTimeoutsEx::set(int i, uint32_t v) {
    v_[i] = v;
    if (comm_.IsOpen()) comm_.UpdateTimeouts();
}

void TCommTimeoutsEx::Assign(const TCommTimeoutsEx& src) {
    std::copy(std::begin(src.v_), std::end(src.v_), v_);
    if (comm_.IsOpen()) comm_.UpdateTimeouts();
}

// ---- event thread ----------------------------------------------------------------------------

TCommEventThread::TCommEventThread(TCustomComm& c, int fd)
    : comm_(c), fd_(fd), stopFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // This runs inside OpenDevice's try block, so a failure here makes it release the port before
    // the exception leaves.
    if (stopFd_ < 0) throw EDeviceError(65535, "Cannot open device " + c.DeviceName(),
                                        std::strerror(errno));
    // The thread captures this, so the object must stay where it is: copying is deleted, and the
    // destructor joins before any member goes away.
    thread_ = std::thread([this] { Execute(); });
}

TCommEventThread::~TCommEventThread() {
    // Writing to the eventfd makes it readable and wakes the poll in Execute at once. The
    // descriptor is closed only after join, so the thread never polls a closed descriptor.
    uint64_t one = 1;
    [[maybe_unused]] auto n = write(stopFd_, &one, sizeof one);
    thread_.join();
    close(stopFd_);
}

void TCommEventThread::Execute() {
    int reported = 0;     // bytes waiting when we last told of them
    bool lineGone = false;  // after a hang-up only the stop request is waited for
    for (;;) {
        // waiting is -1 when FIONREAD fails. That never equals reported, so the port is watched
        // again.
        int waiting = queueCount(fd_, FIONREAD);
        // Bytes already told of and not yet read raise no new event: wait for the stop
        // request a little, then look again, instead of spinning on a readable port.
        bool watchPort = !lineGone && !(waiting > 0 && waiting == reported);
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {fd_, POLLIN | POLLPRI, 0}};
        // Watching the port means waiting without limit on both descriptors. Otherwise only the
        // stop request is waited for, and for at most 20 ms.
        int r = poll(fds, watchPort ? 2 : 1, watchPort ? -1 : 20);
        // An interrupted poll goes round the loop again; any other poll failure ends the thread.
        if (r < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        if (!watchPort) {
            // Once a reader has drained the queue, reported goes back to 0. If 5 bytes were
            // reported, read, and 5 more then arrive, the new 5 would otherwise equal reported and
            // raise no deChar.
            if (queueCount(fd_, FIONREAD) == 0) reported = 0;
            continue;
        }
        TDeviceEvents mask = 0;
        // A hang-up or error is reported once as deError. After that the port is no longer polled,
        // so a descriptor that stays in POLLHUP cannot make poll return at once forever.
        if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            mask |= deError;
            lineGone = true;
        }
        if (fds[1].revents & POLLIN) {
            waiting = queueCount(fd_, FIONREAD);
            // Example: reported 3 and waiting 7 raise deChar and record 7. Waiting 7 again
            // afterwards raises nothing.
            if (waiting > 0 && waiting != reported) mask |= deChar;
            reported = std::max(waiting, 0);
        }
        // Urgent data (POLLPRI) is passed on as deBreak.
        if (fds[1].revents & POLLPRI) mask |= deBreak;
        // This runs on the event thread. EventFromThread decides whether the handlers run here or
        // later on the caller's thread.
        if (mask) comm_.EventFromThread(mask);
    }
}

// ---- component -------------------------------------------------------------------------------

TCustomComm::TCustomComm() : DataControl(*this), Buffers(*this), EventChars(*this), Timeouts(*this) {}

// Setting destroying_ first makes HandleCommEvent ignore anything the thread still reports while
// releaseDevice joins it.
TCustomComm::~TCustomComm() {
    destroying_ = true;
    if (IsOpen()) releaseDevice();
}

// The kernel keeps a tty's exclusive flag on the tty, not on the descriptor: on a pty or a
// serial-over-network driver it outlives our close, and every later open by a user other than
// root is refused. So the flag is cleared before every close of a descriptor that may carry it.
static void closeExclusive(int fd) {
    ioctl(fd, TIOCNXCL);
    close(fd);
}

void TCustomComm::releaseDevice() noexcept {
    // The thread is stopped and joined before the descriptor closes, so it never polls a closed or
    // reused descriptor.
    thread_.reset();
    closeExclusive(fd_);
    fd_ = -1;
}

// The message comes from messageOf; no system reason is attached.
void TCustomComm::raise(int32_t code) const { throw EDeviceError(code, messageOf(code)); }

// Examples: "com3" matches case-insensitively and gives the environment variable for 3 if it is
// set and non-empty, else /dev/ttyS2. "COM" is too short, "COM1234" has too many digits and "COM0"
// is below 1; all three give an empty string.
std::string TCustomComm::ResolveDeviceName(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    if (name.size() < 4 || strncasecmp(name.c_str(), "COM", 3) != 0) return {};
    std::string digits = name.substr(3);
    // At most three digits keeps stoi well inside int range.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 3) return {};
    int n = std::stoi(digits);
    if (n < 1) return {};
    if (const char* mapped = std::getenv(("TARVELA_COM" + std::to_string(n)).c_str()); mapped && *mapped)
        return mapped;
    return "/dev/ttyS" + std::to_string(n - 1);
}

void TCustomComm::OpenDevice() {
    if (IsOpen()) raise(2);
    busy_ = 0;
    const std::string cannot = "Cannot open device " + deviceName_;
    std::string path = ResolveDeviceName(deviceName_);
    if (path.empty()) throw EDeviceError(65535, cannot, OpenFailureText(ENOENT));
    // O_NONBLOCK lets the open return without waiting for carrier, and makes read and write return
    // EAGAIN instead of blocking. The transfer loops wait in poll for that reason.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        // A tty another program opened exclusively refuses everyone but root with EBUSY.
        throw EDeviceError(65535, cannot, path + ": " + OpenFailureText(err));
    }
    // No sharing: the kernel refuses further opens of the tty (TIOCEXCL), and the advisory
    // lock tells other programs, root ones included, that the line is taken.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // No exclusive flag has been set yet, so a plain close is enough here.
        close(fd);
        throw EDeviceError(65535, cannot, path + ": " + OpenFailureText(EBUSY));
    }
    // The result is not checked, so a device that refuses the flag still opens.
    ioctl(fd, TIOCEXCL);
    // fd_ is set before the try so that IsOpen holds during UpdateDCB, and so that releaseDevice
    // can close the port on failure.
    fd_ = fd;
    try {
        // Line events reach only the event handlers: with none assigned nobody would ever see
        // one, and a thread started and joined around every exchange would only cost the line
        // time (the transport opens the port for each exchange).
        if (OnData || OnCommEvent) thread_ = std::make_unique<TCommEventThread>(*this, fd_);
        // UpdateBuffers comes after the settings and purges bytes left from before the open.
        UpdateDCB();
        UpdateBuffers();
        UpdateTimeouts();
    } catch (...) {
        releaseDevice();
        throw;
    }
}

void TCustomComm::CloseDevice() {
    if (!IsOpen()) raise(1);
    releaseDevice();
}

// A closed port reports both directions blocked (3). The transfer calls check IsOpen first,
// though, and raise code 1.
uint32_t TCustomComm::LockState() const { return IsOpen() ? busy_ : 3; }

void TCustomComm::setDeviceName(const std::string& v) {
    // A rename while open is dropped silently; the old name stays.
    if (!IsOpen()) deviceName_ = v;
}

void TCustomComm::setBaudRate(TBaudRate v) {
    baudRate_ = v;
    // With brCustom, baudValue_ keeps its previous value until setBaudValue changes it.
    if (v != brCustom) baudValue_ = BaudRateValue(v);
    changed();
}

void TCustomComm::setBaudValue(uint32_t v) {
    // Ignored unless BaudRate is brCustom.
    if (baudRate_ != brCustom) return;
    baudValue_ = v;
    changed();
}

void TCustomComm::setFlowControl(TFlowControl v) {
    flowControl_ = v;
    // fcCustom keeps the current line settings as they are and applies nothing.
    if (v == fcCustom) return;
    recomputeLineSettings();
    changed();
}

void TCustomComm::setOptions(TCommOptions v) {
    options_ = v;
    // While open, the line settings are not recomputed from the options. UpdateDCB still raises
    // DTR when coLeaveDTROpen is set.
    if (!IsOpen() && flowControl_ != fcCustom) recomputeLineSettings();
    changed();
}

void TCustomComm::setRTSSettings(TRTSSettings v) {
    // Hand-set line settings are taken only under fcCustom; otherwise they are ignored.
    if (flowControl_ != fcCustom) return;
    rts_ = v;
    changed();
}

void TCustomComm::setDTRSettings(TDTRSettings v) {
    if (flowControl_ != fcCustom) return;
    dtr_ = v;
    changed();
}

void TCustomComm::setXOnXOffSettings(TXOnXOffSettings v) {
    if (flowControl_ != fcCustom) return;
    xonxoff_ = v;
    changed();
}

void TCustomComm::recomputeLineSettings() {
    switch (flowControl_) {
        case fcNone: rts_ = 0, dtr_ = 0, xonxoff_ = 0; break;
        case fcRtsCts: rts_ = fsCTSOut | fsRTSHandshake, dtr_ = fsDTREnabled, xonxoff_ = 0; break;
        case fcDtrDsr: rts_ = fsRTSEnabled, dtr_ = fsDSROut | fsDTREnabled, xonxoff_ = 0; break;
        case fcSoftware: rts_ = 0, dtr_ = fsDTREnabled, xonxoff_ = fsInX | fsOutX; break;
        case fcCustom: return;
    }
    // Example: under fcDtrDsr, dtr_ keeps DSROut and DTREnabled, and any DTR handshake bit is
    // cleared.
    if (options_ & coLeaveDTROpen) dtr_ = (dtr_ | fsDTREnabled) & ~fsDTRHandshake;
}

void TCustomComm::changed() {
    if (IsOpen()) UpdateDCB();
}

void TCustomComm::UpdateDCB() {
    termios t{};
    speed_t speed;
    // Fails with code 3 if the current attributes cannot be read, the rate is outside speedOf's
    // table, or the data bits are db4.
    if (tcgetattr(fd_, &t) != 0 || !speedOf(baudValue_, speed) || DataControl.dataBits_ == db4)
        raise(3);
    // Raw mode drops echo, canonical input and character translation. CLOCAL ignores the modem
    // lines for open and read, and CREAD turns the receiver on.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // Indexed by TDataBits. The db4 entry is never reached, because db4 was refused above.
    static const tcflag_t sizes[] = {CS5, CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[DataControl.dataBits_];
    switch (DataControl.parity_) {
        case paNone: break;
        case paOdd: t.c_cflag |= PARENB | PARODD; break;
        case paEven: t.c_cflag |= PARENB; break;
        case paMark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case paSpace: t.c_cflag |= PARENB | CMSPAR; break;
    }
    if (DataControl.stopBits_ != sb1) t.c_cflag |= CSTOPB;
    // Either RTS bit turns on CRTSCTS hardware flow control. The DTR handshake bits reach no
    // termios flag; only the DTR line state below uses them.
    if (rts_ & (fsCTSOut | fsRTSHandshake)) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | INPCK);
    if (xonxoff_ & fsOutX) t.c_iflag |= IXON;
    if (xonxoff_ & fsInX) t.c_iflag |= IXOFF;
    if (options_ & coParityCheck) t.c_iflag |= INPCK;
    t.c_cc[VSTART] = static_cast<cc_t>(EventChars.XonChar());
    t.c_cc[VSTOP] = static_cast<cc_t>(EventChars.XoffChar());
    // With VMIN and VTIME at 0, read returns at once with whatever is queued, which is what the
    // poll-based loops expect.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) raise(3);
    // The modem lines are set after tcsetattr. Their failures are ignored.
    modemLine(fd_, TIOCM_DTR, (dtr_ & fsDTREnabled) || (options_ & coLeaveDTROpen));
    modemLine(fd_, TIOCM_RTS, rts_ & fsRTSEnabled);
}

void TCustomComm::UpdateBuffers() {
    // The queues are purged; their sizes are the kernel's own and cannot be set on Linux,
    // so the configured sizes only bound what SendData puts into the output queue.
    tcflush(fd_, TCIOFLUSH);
}

void TCustomComm::UpdateTimeouts() {
    // Nothing to hand to the driver: every transfer here waits with poll against its own
    // limit measured from the start of the call.
}

uint32_t TCustomComm::InQueCount() const {
    if (!IsOpen()) raise(1);
    // If the ioctl fails (-1), the count is reported as 0.
    return static_cast<uint32_t>(std::max(queueCount(fd_, FIONREAD), 0));
}

uint32_t TCustomComm::OutQueCount() const {
    if (!IsOpen()) raise(1);
    return static_cast<uint32_t>(std::max(queueCount(fd_, TIOCOUTQ), 0));
}

uint32_t TCustomComm::SendData(const void* buffer, uint32_t count) {
    // Uses the configured output timeout, in milliseconds.
    return SendData(buffer, count, Buffers.OutputTimeout());
}

uint32_t TCustomComm::SendData(const void* buffer, uint32_t count, uint32_t timeout) {
    if (!IsOpen()) raise(1);
    // Bit 1 is set while OnSend runs, so a SendData made from inside OnSend raises code 4.
    if (LockState() & 1) raise(4);
    if (count == 0) return 0;
    // Events the thread stored under Synchronize are handed out before any byte is written.
    DeliverPendingEvents();
    const auto* p = static_cast<const uint8_t*>(buffer);
    uint32_t sent = 0;
    const int64_t start = TimerMs();
    while (sent < count) {
        // Example: OutputSize 2048 with 2000 bytes queued allows 48 bytes this round. A kernel
        // queue above the configured size makes free negative, and then nothing is written.
        int64_t free = int64_t{Buffers.OutputSize()} - OutQueCount();
        ssize_t n = 0;
        if (free > 0) {
            n = write(fd_, p + sent, std::min<int64_t>(free, count - sent));
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR) throw EDeviceError(11, OsErrorText(messageOf(11), errno));
                n = 0;
            }
            // deOutEmpty is reported after every write attempt that had room, however much was
            // actually written.
            HandleCommEvent(deOutEmpty);
        }
        if (n > 0) {
            sent += static_cast<uint32_t>(n);
            if (OnSend) {
                busy_ |= 1;
                try {
                    OnSend(*this);
                } catch (...) {
                    busy_ &= ~1u;
                    throw;
                }
                busy_ &= ~1u;
            }
            // Progress skips the time check, so a steadily draining queue is never cut off by the
            // limit.
            continue;
        }
        int64_t elapsed = TimerMs() - start;
        // When the limit passes, the count sent so far is returned with no error, possibly 0.
        if (elapsed > timeout) break;
        pollfd f{fd_, POLLOUT, 0};
        // The wait is capped at 10 ms so the queue room is checked again often. Example: timeout
        // 500 with 495 elapsed waits 6 ms.
        poll(&f, 1, static_cast<int>(std::min<int64_t>(timeout - elapsed + 1, 10)));
    }
    return sent;
}

uint32_t TCustomComm::ReadData(void* buffer, uint32_t count, uint32_t timeout) {
    return ReadDataUntil(buffer, count, timeout, nullptr);
}

uint32_t TCustomComm::ReadDataUntil(
    void* buffer, uint32_t count, uint32_t timeout,
    const std::function<bool(const uint8_t* block, uint32_t n)>& enough) {
    if (!IsOpen()) raise(1);
    if (LockState() & 2) raise(5);
    if (count == 0) return 0;
    // Calls with count 0 return before this and are not counted.
    ++readCalls_;
    DeliverPendingEvents();
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    const int64_t start = TimerMs();
    while (got < count) {
        int waiting = queueCount(fd_, FIONREAD);
        // A failing FIONREAD is reported as a port read error, code 10.
        if (waiting < 0) throw EDeviceError(10, OsErrorText(messageOf(10), errno));
        if (waiting > 0) {
            // Reads no more than is queued and no more than the room left in the buffer.
            ssize_t n = read(fd_, p + got, std::min<uint32_t>(waiting, count - got));
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR) throw EDeviceError(10, OsErrorText(messageOf(10), errno));
                n = 0;
            }
            if (n > 0) {
                got += static_cast<uint32_t>(n);
                if (OnRead) {
                    busy_ |= 2;
                    try {
                        OnRead(*this);
                    } catch (...) {
                        busy_ &= ~2u;
                        throw;
                    }
                    busy_ &= ~2u;
                }
                // enough sees only the block just read. Returning true ends the call with the
                // count gathered so far.
                if (enough && enough(p + got - n, static_cast<uint32_t>(n))) break;
            }
            continue;
        }
        int64_t elapsed = TimerMs() - start;
        if (elapsed > timeout) break;
        // Sleep until bytes come or the limit passes, rather than spinning on the queue.
        pollfd f{fd_, POLLIN, 0};
        // The wait runs one millisecond past the remaining time, so the next elapsed check ends
        // the loop.
        int r = poll(&f, 1, static_cast<int>(timeout - elapsed + 1));
        // A hang-up with an empty queue is probed with a one-byte read. A byte that still arrives
        // is kept. A read of 0 bytes reports EIO, and a failure reports its own errno.
        if (r > 0 && (f.revents & (POLLHUP | POLLERR | POLLNVAL)) && queueCount(fd_, FIONREAD) == 0) {
            // The far end is gone (a pty closed, an adapter unplugged): say why.
            uint8_t b;
            ssize_t n = read(fd_, &b, 1);
            if (n == 1) {
                p[got++] = b;
                continue;
            }
            throw EDeviceError(10, OsErrorText(messageOf(10), n < 0 ? errno : EIO));
        }
    }
    return got;
}

void TCustomComm::EventFromThread(TDeviceEvents mask) {
    // With Synchronize, masks from several wake-ups are merged in the atomic. Without it, the
    // handlers run on the event thread itself.
    if (Synchronize)
        pendingEvents_.fetch_or(mask);
    else
        HandleCommEvent(mask);
}

void TCustomComm::DeliverPendingEvents() {
    // exchange(0) takes the mask and clears it in one step, so no event is handed out twice.
    if (TDeviceEvents mask = pendingEvents_.exchange(0)) HandleCommEvent(mask);
}

void TCustomComm::HandleCommEvent(TDeviceEvents mask) {
    // Events are dropped when closed, while destroying, or when nothing is set.
    if (!IsOpen() || destroying_ || mask == 0) return;
    DoCommEvent(mask);
}

void TCustomComm::DoCommEvent(TDeviceEvents mask) {
    // OnData gets the queue count at delivery time, not the count the thread saw.
    if (mask & (deChar | deFlag)) DoData(InQueCount());
    // Only bits in MonitorEvents reach OnCommEvent. With the default mask, deBreak and deError
    // raised by the thread are never shown to it.
    if (OnCommEvent && (mask & MonitorEvents)) OnCommEvent(*this, mask & MonitorEvents);
}

void TCustomComm::DoData(uint32_t received) {
    if (OnData) OnData(*this, received);
}

// Groups of related errno values share one fixed text. Any other value is written as its number
// plus strerror.
std::string OpenFailureText(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return "nema takvog porta";
        case EACCES:
        case EPERM: return "nema prava na port (korisnik mora biti u grupi vlasnika porta, obicno dialout)";
        case EBUSY: return "zauzet drugim programom";
        case ECONNREFUSED: return "veza odbijena (na toj adresi niko ne slusa)";
        case ETIMEDOUT: return "nema odgovora sa te adrese";
        case EHOSTUNREACH:
        case ENETUNREACH: return "adresa nije dostupna (mreza)";
        default: return std::string("greska sistema ") + std::to_string(err) + ": " + std::strerror(err);
    }
}

std::string OsErrorText(const char* text, int err) {
    // Example output: the given text followed by " (OS error 5: " plus strerror(5) and ")".
    return std::string(text) + " (OS error " + std::to_string(err) + ": " + std::strerror(err) + ")";
}

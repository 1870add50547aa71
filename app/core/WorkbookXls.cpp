// The legacy .xls reader, kept in a process of its own.
#include <freexl.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Value.h"
#include "Workbook.h"

namespace workbook {

namespace {

Sheet readXlsHere(const std::string& path) {
    const void* h = nullptr;
    struct Close {
        const void*& h;
        ~Close() {
            if (h) freexl_close(h);
        }
    } close{h};
    if (freexl_open(path.c_str(), &h) != FREEXL_OK) throw Error("not a workbook");
    unsigned short active = 0;
    freexl_get_active_worksheet(h, &active);
    if (freexl_select_active_worksheet(h, active) != FREEXL_OK) throw Error("workbook without sheets");
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK) throw Error("workbook sheet unreadable");
    Sheet sheet;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) continue;
            std::string text;
            switch (v.type) {
                case FREEXL_CELL_INT: text = std::to_string(v.value.int_value); break;
                case FREEXL_CELL_DOUBLE: text = db::formatFloat(v.value.double_value); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: text = v.value.text_value ? v.value.text_value : ""; break;
                default: break;
            }
            if (!text.empty()) sheet.Set(static_cast<int>(r) + 1, c + 1, std::move(text));
        }
    }
    return sheet;
}

// ---- the legacy reader in a process of its own ----
//
// The only .xls reader Debian has reads past its buffers on malformed files. It runs in a child
// process with memory and time limits that hands the cells back through a pipe; whatever
// happens there, this process only sees a workbook or "not a workbook".

constexpr size_t MaxCellsBytes = 64u << 20;  // what the child may hand back
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitized = true;
#elif defined(__has_feature)
constexpr bool AddressSanitized = __has_feature(address_sanitizer);
#else
constexpr bool AddressSanitized = false;
#endif
constexpr int ChildSeconds = 30;

void putAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0) _exit(3);
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Crash handling installed in the parent (a sanitizer's report hook, a fuzzer's) is not the
// child's business: a crash there only means "no workbook".
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

[[noreturn]] void childReads(const std::string& path, int out) {
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(sig, SIG_DFL);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
    if (!AddressSanitized) {  // such a build reserves far more address space than it uses
        rlimit memory{1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &memory);
    }
    rlimit cpu{ChildSeconds, ChildSeconds};
    setrlimit(RLIMIT_CPU, &cpu);
    // What the reader says when it breaks down is no message for the user.
    if (int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, 2);
    try {
        const Sheet sheet = readXlsHere(path);
        for (const auto& [at, text] : sheet.Cells()) {
            const uint32_t head[3] = {static_cast<uint32_t>(at.first), static_cast<uint32_t>(at.second),
                                      static_cast<uint32_t>(text.size())};
            putAll(out, head, sizeof head);
            putAll(out, text.data(), text.size());
        }
    } catch (...) {
        _exit(2);
    }
    _exit(0);
}

}  // namespace

Sheet ReadXls(const std::string& path) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw Error(std::strerror(errno));
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        throw Error(std::strerror(errno));
    }
    if (pid == 0) {
        close(fds[0]);
        childReads(path, fds[1]);
    }
    close(fds[1]);
    std::string bytes;
    bool tooMuch = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ChildSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            if (errno == EINTR && left.count() > 0) continue;
            tooMuch = true;  // out of time
            break;
        }
        char buf[65536];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buf, static_cast<size_t>(n));
        if (bytes.size() > MaxCellsBytes) {
            tooMuch = true;
            break;
        }
    }
    close(fds[0]);
    if (tooMuch) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (tooMuch || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Error("not a workbook");
    Sheet sheet;
    for (size_t at = 0; at < bytes.size();) {
        uint32_t head[3];
        if (bytes.size() - at < sizeof head) throw Error("not a workbook");
        std::memcpy(head, bytes.data() + at, sizeof head);
        at += sizeof head;
        if (head[2] > bytes.size() - at || head[0] < 1 || head[0] > MaxRow || head[1] < 1 || head[1] > MaxColumn)
            throw Error("not a workbook");
        sheet.Set(static_cast<int>(head[0]), static_cast<int>(head[1]), bytes.substr(at, head[2]));
        at += head[2];
    }
    return sheet;
}


}  // namespace workbook

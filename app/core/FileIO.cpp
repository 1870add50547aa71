#include "FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

bool readWholeFile(const std::string& path, std::string& content, int& err) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err = errno, false;
    content.clear();
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            close(fd);
            return false;
        }
        if (n == 0) break;
        content.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

bool writeWholeFile(const std::string& path, const std::string& content, int& err) {
    // Written beside the file and renamed over it: a full disk or a crash leaves the old file
    // whole. The file is the user's alone (it may hold a password), whatever the umask.
    std::string temporary = path + ".tmp-XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return err = errno, false;
    auto fail = [&](int e) {
        err = e;
        if (fd >= 0) close(fd);
        unlink(temporary.c_str());
        return false;
    };
    size_t off = 0;
    while (off < content.size()) {
        ssize_t n = write(fd, content.data() + off, content.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        off += static_cast<size_t>(n);
    }
    if (fchmod(fd, 0600) != 0 || fsync(fd) != 0) return fail(errno);
    const int closed = close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    if (rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
    return true;
}

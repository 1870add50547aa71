#include "FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace db {

bool FileLock::take(const std::string& path, Mode mode, std::string& error) {
    if (fd_ >= 0 && path != path_) release();
    const bool had = fd_ >= 0;
    if (!had) {
        // No symlink is followed: a lock file planted in a shared folder must not make us
        // create or truncate someone else's file.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        path_ = path;
    }
    int r;
    do {
        r = ::flock(fd_, (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        error = std::strerror(errno);
        // Changing a lock may give up the one held: a shared lock is taken back, so that a
        // refused restore leaves this program as it was.
        if (!had || mode_ != Mode::Shared || ::flock(fd_, LOCK_SH | LOCK_NB) != 0) release();
        return false;
    }
    mode_ = mode;
    return true;
}

std::string FileLock::text() const {
    if (fd_ < 0) return {};
    char buf[4096];
    const ssize_t n = ::pread(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool FileLock::setText(const std::string& text) {
    if (fd_ < 0 || mode_ != Mode::Exclusive || ::ftruncate(fd_, 0) != 0) return false;
    return ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

void FileLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
    mode_ = Mode::Shared;
}

bool ByteLock::take(const std::string& path, long offset, std::string& error) {
    release();
    busy_ = false;
    // A descriptor of its own: the lock belongs to it, not to the process, so that two holders
    // in one program exclude each other too.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        busy_ = errno == EAGAIN || errno == EACCES;
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void ByteLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace db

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

void FileLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
    mode_ = Mode::Shared;
}

}  // namespace db

// An advisory lock on a file beside the local database, so that programs that must not run
// together (a restore and anything else using that database) exclude each other.
#pragma once

#include <string>

namespace db {

class FileLock {
public:
    enum class Mode { Shared, Exclusive };
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes (or changes to) `mode` on `path` without waiting; the file is made (owner-only) when
    // missing and never removed. False when another process holds it in a conflicting mode or
    // the file cannot be opened; `error` says which.
    bool take(const std::string& path, Mode mode, std::string& error);
    void release();
    bool held() const { return fd_ >= 0; }
    Mode mode() const { return mode_; }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    Mode mode_ = Mode::Shared;
    std::string path_;
};

}  // namespace db

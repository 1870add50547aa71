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
    // What the file says (its first 4 KiB), and replacing that (held exclusively only).
    std::string text() const;
    bool setText(const std::string& text);
    bool held() const { return fd_ >= 0; }
    Mode mode() const { return mode_; }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    Mode mode_ = Mode::Shared;
    std::string path_;
};

// One byte of a lock file, held by this object alone: another program, and another object of
// this one (another thread), is refused it while it is held. It leaves the file's whole-file
// lock (FileLock) alone.
class ByteLock {
public:
    ByteLock() = default;
    ~ByteLock() { release(); }
    ByteLock(const ByteLock&) = delete;
    ByteLock& operator=(const ByteLock&) = delete;

    // Takes byte `offset` of `path` without waiting; false when it is held elsewhere (busy())
    // or the file cannot be opened (`error` says which).
    bool take(const std::string& path, long offset, std::string& error);
    void release();
    bool held() const { return fd_ >= 0; }
    bool busy() const { return busy_; }

private:
    int fd_ = -1;
    bool busy_ = false;
};

}  // namespace db

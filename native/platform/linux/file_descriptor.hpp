/*
 * Owns one POSIX descriptor and closes it on destruction or reset; -1 means none. Moves hand
 * ownership over and leave the source at -1, and the declared move members make copying
 * unavailable.
 */
#pragma once
// A file descriptor that closes itself.

#include <unistd.h>

namespace veltra::platform {

class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Gives up ownership without closing, so the caller must close the returned descriptor.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Errors from close are ignored; the new value is taken in any case.
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

}  // namespace veltra::platform

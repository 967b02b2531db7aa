#pragma once
// pidfds: a descriptor that names one process, never another that takes over
// its id after it ended. Through their system calls, since Debian 12's
// <sys/pidfd.h> declares its wrappers without C linkage.

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/linux/file_descriptor.hpp"

namespace veltra::platform {

// Closed (errno set) when the process is gone or the system has no pidfds.
inline FileDescriptor open_pidfd(pid_t pid) {
    return FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// False (errno set) when the signal could not be sent.
inline bool send_signal(const FileDescriptor& pidfd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) == 0;
}

}  // namespace veltra::platform

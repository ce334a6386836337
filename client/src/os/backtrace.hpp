// Stack traces for the panic report. The C++20 library here has no usable <stacktrace>, so this wraps the
// system's own facility (glibc's backtrace on POSIX).
#pragma once

#include <string>

namespace velkrin::client::os {

// The calling thread's stack, one frame per line, names demangled where the symbol is known.
std::string capture_backtrace();

// Writes the calling thread's stack to a descriptor without allocating on the heap, for use inside a fatal
// signal handler. The first call of `capture_backtrace` or `prepare_backtrace` loads what this needs.
void write_backtrace_fd(int fd);

// Loads the unwinder ahead of time, so a later call from a signal handler does not have to.
void prepare_backtrace();

} // namespace velkrin::client::os

/*
 * Captures the calling thread's stack through the platform's own call, either as text or straight
 * to a descriptor. On POSIX the two paths are separate: capture_backtrace builds strings and
 * demangles names, while write_backtrace_fd keeps its frames on the stack and leaves the output to
 * glibc, so its names stay mangled. On Windows both give the same text.
 */
#include "os/backtrace.hpp"

#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>

#ifdef _WIN32
#include <cstdio>
#include <io.h>
#include <windows.h>
#else
#include <cxxabi.h>
#include <execinfo.h>
#endif

namespace velkrin::client::os {
namespace {

// Deeper stacks are cut: the array fills from the innermost frame outwards, so the outermost
// callers are lost.
constexpr int kMaxFrames = 128;

#ifndef _WIN32
// glibc writes "binary(mangled+0x1f) [0x...]"; swap the mangled name for its readable form.
std::string demangle_line(std::string_view line) {
  const auto open = line.find('(');
  // The search starts at the parenthesis, so a plus sign in the binary's path is not taken for the
  // offset. In "app(_Z3foov+0x1f)" open is 3 and plus is 11, which leaves "_Z3foov"; "app(+0x1f)"
  // has no name and comes back unchanged.
  const auto plus = line.find('+', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || plus == std::string_view::npos || plus == open + 1) {
    return std::string(line);
  }
  const std::string mangled(line.substr(open + 1, plus - open - 1));
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                   &std::free);
  if (status != 0 || !name) {
    return std::string(line);
  }
  return std::string(line.substr(0, open + 1)) + name.get() + std::string(line.substr(plus));
}
#endif

} // namespace

#ifdef _WIN32
// Addresses only; resolving names needs the debug-help library, which the Windows build can add here.
std::string capture_backtrace() {
  std::array<void*, kMaxFrames> frames{};
  const USHORT count = CaptureStackBackTrace(0, kMaxFrames, frames.data(), nullptr);
  std::string out;
  for (USHORT i = 0; i < count; ++i) {
    std::array<char, 32> line{};
    std::snprintf(line.data(), line.size(), "%3u: %p\n", static_cast<unsigned>(i), frames[i]);
    out += line.data();
  }
  return out;
}

void write_backtrace_fd(int fd) {
  const std::string text = capture_backtrace();
  _write(fd, text.data(), static_cast<unsigned>(text.size()));
}

void prepare_backtrace() {}
#else
std::string capture_backtrace() {
  std::array<void*, kMaxFrames> frames{};
  const int count = backtrace(frames.data(), kMaxFrames);
  // One malloc'ed block holds the pointers and the strings, so a single free releases all. It is
  // null when memory runs out, and each frame then prints as "?".
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames.data(), count), &std::free);
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += std::to_string(i);
    out += ": ";
    out += symbols ? demangle_line(symbols.get()[i]) : std::string("?");
    out += '\n';
  }
  return out;
}

void write_backtrace_fd(int fd) {
  std::array<void*, kMaxFrames> frames{};
  const int count = backtrace(frames.data(), kMaxFrames);
  backtrace_symbols_fd(frames.data(), count, fd);
}

void prepare_backtrace() {
  std::array<void*, 2> frames{};
  backtrace(frames.data(), static_cast<int>(frames.size()));
}
#endif

} // namespace velkrin::client::os

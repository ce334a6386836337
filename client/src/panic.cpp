/*
 * Keeps one process-wide hook behind a mutex, where an empty slot stands for the default hook, and
 * ends every panic in abort. The panicking flag is per thread, so a panic on one thread does not
 * cut short another's hook.
 */
#include "panic.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace velkrin::client {
namespace {

std::mutex g_hook_mutex;
PanicHook g_hook; // empty means the default hook
thread_local bool t_panicking = false;

} // namespace

std::string describe(const PanicInfo& info) {
  return std::string("panicked at ") + info.location.file_name() + ":" + std::to_string(info.location.line()) + ":" +
         std::to_string(info.location.column()) + ":\n" + info.message;
}

PanicHook replace_panic_hook(PanicHook hook) {
  const std::lock_guard lock(g_hook_mutex);
  PanicHook previous = g_hook ? std::move(g_hook) : PanicHook(default_panic_hook);
  g_hook = std::move(hook);
  return previous;
}

void default_panic_hook(const PanicInfo& info) {
  const std::string text = describe(info) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  // abort need not flush stdio, so the report is pushed out here.
  std::fflush(stderr);
}

void panic(std::string_view message, SourceLocation location) {
  if (t_panicking) {
    std::abort();
  }
  t_panicking = true;
  PanicHook hook;
  {
    // Only the copy happens under the lock: the hook may itself call replace_panic_hook, which
    // would deadlock if the mutex were still held.
    const std::lock_guard lock(g_hook_mutex);
    hook = g_hook ? g_hook : PanicHook(default_panic_hook);
  }
  hook(PanicInfo{std::string(message), location});
  std::abort();
}

} // namespace velkrin::client

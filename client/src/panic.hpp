// Unrecoverable programming errors. `panic` runs the installed panic hook (by default a short report on standard
// error; the log file's report once `crashlog::init` has run) and then ends the process.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace velkrin::client {

struct PanicInfo {
  std::string message;
  std::source_location location;
};

// "panicked at file:line:column:" and the message on the next line.
std::string describe(const PanicInfo& info);

using PanicHook = std::function<void(const PanicInfo&)>;

// Replaces the installed hook and returns the one it replaces (the default hook when none was set).
PanicHook replace_panic_hook(PanicHook hook);

// The default hook: the description on standard error.
void default_panic_hook(const PanicInfo& info);

// Runs the hook, then aborts. A panic inside a hook aborts at once.
[[noreturn]] void panic(std::string_view message, std::source_location location = std::source_location::current());

} // namespace velkrin::client

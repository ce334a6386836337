// Unrecoverable programming errors. `panic` runs the installed panic hook (by default a short report on standard
// error; the log file's report once `crashlog::init` has run) and then ends the process.
#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace velkrin::client {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// libstdc++'s std::source_location needs a built-in that clang 14 (the parser of the lint's clang-tidy) lacks; the
// same members from the older built-ins keep this header readable there.
class SourceLocation {
public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          std::uint_least32_t line = __builtin_LINE(),
                                          std::uint_least32_t column = __builtin_COLUMN()) noexcept {
    SourceLocation l;
    l.file_ = file;
    l.line_ = line;
    l.column_ = column;
    return l;
  }
  [[nodiscard]] constexpr const char* file_name() const noexcept { return file_; }
  [[nodiscard]] constexpr std::uint_least32_t line() const noexcept { return line_; }
  [[nodiscard]] constexpr std::uint_least32_t column() const noexcept { return column_; }

private:
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
  std::uint_least32_t column_ = 0;
};
#endif

struct PanicInfo {
  std::string message;
  SourceLocation location;
};

// "panicked at file:line:column:" and the message on the next line.
std::string describe(const PanicInfo& info);

using PanicHook = std::function<void(const PanicInfo&)>;

// Replaces the installed hook and returns the one it replaces (the default hook when none was set).
PanicHook replace_panic_hook(PanicHook hook);

// The default hook: the description on standard error.
void default_panic_hook(const PanicInfo& info);

// Runs the hook, then aborts. A panic inside a hook aborts at once.
[[noreturn]] void panic(std::string_view message, SourceLocation location = SourceLocation::current());

} // namespace velkrin::client

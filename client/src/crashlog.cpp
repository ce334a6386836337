/*
 * Gives the run a log file of its own and records there how the process dies. `init_in` creates
 * the file and keeps two handles to it: one stays here for `banner` and the reports, the other
 * waits for `take_log_file`. Panics and `std::terminate` go through `write_report`, while a fatal
 * signal takes a separate path with the bare descriptor and raw writes. Both paths share
 * `g_reported`, so whichever comes first writes the only report. The handles are set before the
 * hooks are installed, since the hooks write through them.
 */
#include "crashlog.hpp"

#include "os/backtrace.hpp"
#include "os/exe_path.hpp"
#include "os/fatal_signal.hpp"
#include "os/local_time.hpp"
#include "panic.hpp"
#include "text.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

namespace velkrin::client::crashlog {
namespace {

namespace fs = std::filesystem;

// Used by `banner` and the panic report, from any thread.
std::mutex g_panic_log_mutex;
// Owns the descriptor that `g_panic_fd` repeats as a bare number, so that number is good only
// while this handle stays open.
os::FileHandle g_panic_log;
// The same descriptor for the fatal-signal report, which may take no lock.
std::atomic<int> g_panic_fd{-1};

// Taken once by the log facade's file sink.
std::mutex g_layer_file_mutex;
os::FileHandle g_layer_file;

// Set by the first report of the process, so that the abort ending a panic adds no second one.
std::atomic<bool> g_reported{false};

// Keeps the number within the two digits of "_%02d", from "_02" to "_99".
constexpr int kMaxNameTries = 99;

// The first attempt has no number: stamp "2024-05-01_12-30-00" gives
// "velkringame_2024-05-01_12-30-00.log", attempt 2 ends in "_02.log". As '.' sorts before '_', the
// first file also comes first in the byte order `prune_logs` relies on.
std::string file_name(std::string_view stamp, int attempt) {
  std::string name(kFilePrefix);
  name += stamp;
  if (attempt > 1) {
    std::array<char, 8> suffix{};
    std::snprintf(suffix.data(), suffix.size(), "_%02d", attempt);
    name += suffix.data();
  }
  name += kFileSuffix;
  return name;
}

// A new file in the folder, never an existing one emptied. Nothing when the folder takes no new file.
std::optional<std::pair<fs::path, os::FileHandle>> create_log_file(const fs::path& folder, std::string_view stamp) {
  for (int attempt = 1; attempt <= kMaxNameTries; ++attempt) {
    fs::path path = folder / file_name(stamp, attempt);
    // Starts as Other, so a failure that sets no reason ends the search instead of trying further
    // names.
    os::FileHandle::CreateError error = os::FileHandle::CreateError::Other;
    os::FileHandle file = os::FileHandle::create_new(path, &error);
    if (file.valid()) {
      return std::make_pair(std::move(path), std::move(file));
    }
    // Only a taken name is worth another number. Any other failure would meet the next name too,
    // so the caller moves on to its next base folder.
    if (error != os::FileHandle::CreateError::Exists) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void write_report(const std::string& description) {
  // The exchange lets exactly one caller through, even when several threads fail at once. The flag
  // is set whether or not a file is open.
  if (g_reported.exchange(true)) {
    return;
  }
  // Formatted before the lock is taken, so the lock is held only for the write.
  const std::string text = panic_report(description, os::capture_backtrace());
  const std::lock_guard lock(g_panic_log_mutex);
  if (g_panic_log.valid()) {
    g_panic_log.write_all(text);
  }
}

std::terminate_handler g_previous_terminate = nullptr;

void on_terminate() {
  std::string description = "terminate called without an active exception";
  if (const auto current = std::current_exception()) {
    // An `exception_ptr` does not give access to its exception, so it is thrown again here to
    // reach `what()`.
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      description = std::string("terminate called after throwing an exception:\n") + e.what();
    } catch (...) {
      description = "terminate called after throwing an exception of unknown type";
    }
  }
  write_report(description);
  // The earlier handler is not expected to return; the abort below covers one that does, or none
  // at all. The SIGABRT it raises finds `g_reported` set and adds no report.
  if (g_previous_terminate != nullptr) {
    g_previous_terminate();
  }
  std::abort();
}

// Signal handler context: raw writes only.
void on_fatal_signal(int signal, const char* name) {
  if (g_reported.exchange(true)) {
    return;
  }
  const int fd = g_panic_fd.load();
  if (fd < 0) {
    return;
  }
  // Digits are filled in from the end, as `snprintf` is not allowed in a signal handler. Signal 11
  // writes '1' at 15 and 14, leaving n = 14 and a text of 16 - 14 = 2 characters. The do-while
  // makes a 0 print as "0".
  std::array<char, 16> digits{};
  std::size_t n = digits.size();
  int value = signal;
  do {
    digits[--n] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n > 0);
  os::write_raw(fd, "\n===== PANIC =====\nfatal signal ");
  os::write_raw(fd, std::string_view(digits.data() + n, digits.size() - n));
  os::write_raw(fd, " (");
  os::write_raw(fd, name);
  os::write_raw(fd, ")\n===== BACKTRACE =====\n");
  os::write_backtrace_fd(fd);
  os::write_raw(fd, "\n");
}

} // namespace

std::optional<std::string> format_stamp(const std::tm& t) {
  // `tm_year` counts from 1900 and `tm_mon` from 0, so 124 and 4 come out as "2024-05". The range
  // checks keep the text at 19 characters, which the buffer holds and which makes byte order equal
  // time order. Second 60 is a leap second.
  const int year = t.tm_year + 1900;
  if (year < 0 || year > 9999 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour < 0 ||
      t.tm_hour > 23 || t.tm_min < 0 || t.tm_min > 59 || t.tm_sec < 0 || t.tm_sec > 60) {
    return std::nullopt;
  }
  std::array<char, 32> out{};
  std::snprintf(out.data(), out.size(), "%04d-%02d-%02d_%02d-%02d-%02d", year, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return std::string(out.data());
}

std::string make_stamp(const std::optional<std::tm>& local, const std::optional<std::tm>& utc) {
  // A local time that is present but out of range gives "unknown" at once; UTC is used only when
  // there is no local time.
  if (local) {
    return format_stamp(*local).value_or("unknown");
  }
  if (utc) {
    if (auto text = format_stamp(*utc)) {
      return *text + "Z";
    }
  }
  return "unknown";
}

std::string stamp_now() {
  const std::time_t now = std::time(nullptr);
  return make_stamp(os::local_time(now), os::utc_time(now));
}

std::vector<fs::path> log_base_candidates() {
  std::vector<fs::path> bases;
  if (const auto exe = os::executable_path(); exe && exe->has_parent_path()) {
    bases.push_back(exe->parent_path());
  }
  std::error_code ec;
  if (fs::path cwd = fs::current_path(ec); !ec) {
    bases.push_back(std::move(cwd));
  }
  // Added unconditionally, so the list is not empty even when both lookups above fail.
  bases.emplace_back(".");
  return bases;
}

std::optional<fs::path> init_in(const std::vector<fs::path>& bases, std::string_view stamp) {
  for (const fs::path& base : bases) {
    const fs::path folder = base / kFolderName;
    std::error_code ec;
    // A folder that already exists is no error here; `ec` is set only when it cannot be made.
    fs::create_directories(folder, ec);
    if (ec) {
      continue;
    }
    auto created = create_log_file(folder, stamp);
    if (!created) {
      continue;
    }
    auto& [path, file] = *created;
    {
      const std::lock_guard lock(g_panic_log_mutex);
      // A duplicate lets the two owners close their handles independently: the log sink can go
      // away while reports still have a file.
      g_panic_log = file.duplicate();
      g_panic_fd.store(g_panic_log.native());
    }
    {
      const std::lock_guard lock(g_layer_file_mutex);
      g_layer_file = std::move(file);
    }
    // Runs after the new file exists, so that file counts towards `kFilesKept` and has to be named
    // as the one to keep.
    prune_logs(folder, path.filename().string());
    install_panic_hook();
    return path;
  }
  return std::nullopt;
}

std::optional<fs::path> init() {
  return init_in(log_base_candidates(), stamp_now());
}

void prune_logs(const fs::path& folder, std::string_view keep) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    return;
  }
  std::vector<std::string> names;
  // A listing that fails midway ends the loop, and the names gathered so far are still pruned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      break;
    }
    const std::string name = it->path().filename().string();
    if (valid_utf8(name) && name.size() >= kFilePrefix.size() && name.starts_with(kFilePrefix) &&
        name.ends_with(kFileSuffix)) {
      names.push_back(name);
    }
  }
  if (names.size() <= kFilesKept) {
    return;
  }
  std::sort(names.begin(), names.end()); // byte order of the names is the order of start times
  // With 27 logs the excess is 2. If `keep` sorts first, it is skipped and the second and third
  // names go.
  std::size_t excess = names.size() - kFilesKept;
  for (std::size_t i = 0; i < names.size() && excess > 0; ++i) {
    if (names[i] != keep) {
      fs::remove(folder / names[i], ec);
      // Counted even when the removal failed, so a file that cannot be deleted does not cost a
      // newer one its place.
      --excess;
    }
  }
}

void banner(std::string_view text) {
  std::string line(text);
  line += '\n';
  const std::lock_guard lock(g_panic_log_mutex);
  if (g_panic_log.valid()) {
    g_panic_log.write_all(line);
  }
}

void LogFileWriter::write(std::string_view event) {
  const std::lock_guard lock(mutex_);
  file_.write_all(event);
}

std::unique_ptr<LogFileWriter> take_log_file() {
  const std::lock_guard lock(g_layer_file_mutex);
  if (!g_layer_file.valid()) {
    return nullptr;
  }
  // The writer now owns this handle alone. `banner` and the reports use the duplicate and need
  // nothing from it.
  return std::make_unique<LogFileWriter>(std::move(g_layer_file));
}

std::string panic_report(std::string_view description, std::string_view backtrace) {
  // Trailing line breaks are cut so that the report ends in exactly one, however the backtrace
  // ended.
  while (backtrace.ends_with('\n')) {
    backtrace.remove_suffix(1);
  }
  std::string text = "\n===== PANIC =====\n";
  text += description;
  text += "\n===== BACKTRACE =====\n";
  text += backtrace;
  text += '\n';
  return text;
}

void install_panic_hook() {
  static std::once_flag once;
  // A second installation would save `on_terminate` as its own predecessor, and it would then call
  // itself without end.
  std::call_once(once, [] {
    os::prepare_backtrace();
    // The earlier hook must be in hand before the new one can capture it, hence two swaps. The new
    // hook writes the report first and then passes the panic on.
    PanicHook previous = replace_panic_hook(nullptr);
    replace_panic_hook([previous = std::move(previous)](const PanicInfo& info) {
      write_report(describe(info));
      previous(info);
    });
    g_previous_terminate = std::set_terminate(on_terminate);
    os::install_fatal_signal_handlers(on_fatal_signal);
  });
}

} // namespace velkrin::client::crashlog

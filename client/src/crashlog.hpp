// The per-run log file and the panic report. `init` runs first at start-up: it opens this run's log file, keeps
// the newest log files only and installs the panic report; `banner` writes start-up facts into the file, and
// `take_log_file` hands the file to the log facade's file sink.
#pragma once

#include "os/file_handle.hpp"

#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::client::crashlog {

inline constexpr std::string_view kFolderName = "logs";
inline constexpr std::string_view kFilePrefix = "velkringame_";
inline constexpr std::string_view kFileSuffix = ".log";
inline constexpr std::size_t kFilesKept = 25;

// "[year]-[month]-[day]_[hour]-[minute]-[second]", zero-padded; nothing when a field is out of range.
std::optional<std::string> format_stamp(const std::tm& t);

// The file name stamp: the local time; the UTC time followed by "Z" when the local offset is unavailable;
// "unknown" when formatting fails.
std::string make_stamp(const std::optional<std::tm>& local, const std::optional<std::tm>& utc);

// The stamp for the current moment.
std::string stamp_now();

// Base folders tried in order: the executable's folder (when known), the working directory (when known), ".".
std::vector<std::filesystem::path> log_base_candidates();

// Opens this run's log file in the first base folder whose "logs" folder can be made and holds a new file,
// prunes that folder and installs the panic report. A name already taken (a second start within the same
// second) is never emptied: the file gets the suffix "_02", "_03" ... before ".log" instead. Returns the path,
// or nothing when no file could be opened (then nothing is installed).
std::optional<std::filesystem::path> init_in(const std::vector<std::filesystem::path>& bases, std::string_view stamp);

// `init_in` over `log_base_candidates()` with `stamp_now()`.
std::optional<std::filesystem::path> init();

// Deletes all but the newest `kFilesKept` log files of the folder (by name, which orders them by start time).
// The file named `keep`, this run's own, is never deleted: where it sorts among the oldest (a clock set back), the
// oldest others go in its place. Failures to list or delete are ignored.
void prune_logs(const std::filesystem::path& folder, std::string_view keep = {});

// Writes the text and a line break into the log file, when one is open.
void banner(std::string_view text);

// The log file as a sink: one unbuffered write per event, safe to call from any thread.
class LogFileWriter {
public:
  explicit LogFileWriter(os::FileHandle file) : file_(std::move(file)) {}
  // A failed write (disk full) is ignored; later writes are tried again.
  void write(std::string_view event);

private:
  std::mutex mutex_;
  os::FileHandle file_;
};

// Takes the log file for the log facade's file sink; the first call after `init` gets it, later calls nothing.
std::unique_ptr<LogFileWriter> take_log_file();

// The report's frame around the panic's description and backtrace.
std::string panic_report(std::string_view description, std::string_view backtrace);

// Installs the panic report in front of the handlers that were installed before; once per process. It answers
// `panic`, `std::terminate` (an uncaught exception) and the fatal signals; only the first of these in a process
// writes a report, since the later ones are the earlier one's own ending (a panic ends in abort).
void install_panic_hook();

} // namespace velkrin::client::crashlog

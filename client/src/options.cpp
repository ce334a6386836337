/*
 * Loads the client's settings from a JSON file and saves them back whole. On reading,
 * `read_settings_file` collects the bytes, `parse` feeds them to `OptionsReader`, and the options
 * come out only if the entire text is acceptable; a missing file gives the defaults silently, a
 * refused or invalid one gives the defaults with a message. On saving, `to_json` builds the text
 * and `replace_file` writes it to a temporary file that is then renamed over the old one, so a
 * failed save leaves the old settings in place. File access has a Windows and a POSIX version with
 * the same contract.
 */
#include "options.hpp"

#include "os/file_handle.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velkrin::client {
namespace {

using Json = nlohmann::json;

// The order is part of the file format: a value is the position in the array form and the index
// into `seen`. Skip stays last, outside `kFieldCount`, because it has no slot in `seen`.
enum class Field { Fullscreen, Vsync, FrameLimit, RememberName, SavedName, Skip };
constexpr std::size_t kFieldCount = 5;
// The first three fields must be given; remember_name and saved_name may be absent and then keep
// their defaults.
constexpr std::size_t kRequired = 3;

// Matching is exact: "Vsync" is an unknown key, so its value is skipped and vsync still counts as
// not given.
Field field_of_key(const std::string& key) {
  if (key == "fullscreen") {
    return Field::Fullscreen;
  }
  if (key == "vsync") {
    return Field::Vsync;
  }
  if (key == "frame_limit") {
    return Field::FrameLimit;
  }
  if (key == "remember_name") {
    return Field::RememberName;
  }
  if (key == "saved_name") {
    return Field::SavedName;
  }
  return Field::Skip;
}

// Reads the top-level object or array event by event, which is how duplicate keys become visible.
class OptionsReader final : public nlohmann::json_sax<Json> {
public:
  // Filled as the events arrive, so it is half-filled after a failed parse; `parse` hands it out
  // only on success.
  Options options;
  std::array<bool, kFieldCount> seen{};
  std::size_t array_len = 0;
  bool is_array = false;
  std::string why; // set where the reason is known

  // In every handler, returning false stops the parse at once and makes `sax_parse` return false.
  bool null() override { return scalar_wrong_type(); }
  bool boolean(bool v) override {
    if (const auto f = target()) {
      if (*f == Field::Fullscreen) {
        options.fullscreen = v;
      } else if (*f == Field::Vsync) {
        options.vsync = v;
      } else if (*f == Field::RememberName) {
        options.remember_name = v;
      } else {
        return false;
      }
      return true;
    }
    return skipping_ok();
  }
  bool number_integer(number_integer_t /*v*/) override { return scalar_wrong_type(); } // only negatives
  bool number_unsigned(number_unsigned_t v) override {
    if (const auto f = target()) {
      // The range test comes before the narrowing cast: 4294967295 is accepted, while 4294967296
      // is refused instead of wrapping to 0.
      if (*f != Field::FrameLimit || v > std::numeric_limits<std::uint32_t>::max()) {
        return false;
      }
      options.frame_limit = static_cast<std::uint32_t>(v);
      return true;
    }
    return skipping_ok();
  }
  bool number_float(number_float_t /*v*/, const string_t& /*s*/) override { return scalar_wrong_type(); }
  bool string(string_t& v) override {
    if (const auto f = target()) {
      if (*f != Field::SavedName) {
        return false;
      }
      options.saved_name = v;
      return true;
    }
    return skipping_ok();
  }
  bool binary(binary_t& /*v*/) override { return false; }

  bool start_object(std::size_t /*n*/) override { return open(false); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t /*n*/) override { return open(true); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != 1) {
      return true; // inside a skipped value
    }
    current_ = field_of_key(k);
    // Skip would index one past the end of `seen`, so only known keys are checked for repeats; an
    // unknown key may appear any number of times.
    if (current_ != Field::Skip) {
      auto& was_seen = seen[static_cast<std::size_t>(current_)];
      if (was_seen) {
        return false; // a known key given twice
      }
      was_seen = true;
    }
    return true;
  }

  bool parse_error(std::size_t /*pos*/, const std::string& /*token*/, const nlohmann::detail::exception& e) override {
    why = e.what();
    return false;
  }

  // Well-formed JSON can still lack required fields. [true, false, 60] passes with three elements,
  // while {"fullscreen": true} fails because vsync and frame_limit were not seen.
  [[nodiscard]] bool complete() const {
    if (is_array) {
      return array_len >= kRequired;
    }
    return seen[0] && seen[1] && seen[2];
  }

private:
  // The field a scalar at the top level fills, or nothing when the scalar is nested in a skipped value.
  std::optional<Field> target() {
    if (depth_ != 1) {
      return std::nullopt;
    }
    if (is_array) {
      if (array_len >= kFieldCount) {
        return Field::Skip; // a sixth element: rejected by the callers, which accept no Skip
      }
      // Asking for the target also uses up the array position, so a handler must call `target`
      // just once per value. For [true, false, 60] the calls yield Fullscreen, Vsync and
      // FrameLimit.
      return static_cast<Field>(array_len++);
    }
    return current_ == Field::Skip ? std::nullopt : std::optional<Field>(current_);
  }

  // A scalar of a type no field takes: fine inside a skipped value, an error where a field expects it.
  bool scalar_wrong_type() { return target() == std::nullopt && depth_ != 0; }
  // Depth 0 means the whole text is a bare scalar such as 5, which is not a settings file.
  [[nodiscard]] bool skipping_ok() const { return depth_ != 0; }

  bool open(bool array) {
    // Checked before anything else, so the limit also covers containers inside skipped values.
    if (depth_ >= kMaxOptionsDepth) {
      why = fmt::format("nested deeper than {} levels", kMaxOptionsDepth);
      return false;
    }
    if (depth_ == 0) {
      is_array = array;
      ++depth_;
      return true;
    }
    // Under an unknown key a container is let through and its contents ignored: in {"x": {"vsync":
    // 1}} the inner key arrives at depth 2 and does not mark vsync as seen.
    if (depth_ == 1 && (is_array || current_ != Field::Skip)) {
      return false; // a container where a field's value belongs
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  // Containers open now: 0 before the top-level one, 1 directly inside it, 2 or more inside a
  // skipped value.
  int depth_ = 0;
  Field current_ = Field::Skip;
};

// Appends `s` as a quoted JSON string, escaping what JSON forbids in one: the quote, the backslash
// and bytes below 0x20.
void append_escaped(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        std::array<char, 8> buf{};
        std::snprintf(buf.data(), buf.size(), "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += buf.data();
      } else {
        out += c;
      }
    }
  }
  out += '"';
}

// Missing is the ordinary case of no settings yet and needs no message; Refused comes with its
// reason in `problem`.
enum class FileRead { Read, Missing, Refused };

// Each save writes a new file of its own name beside the old one, so that two clients saving at once never write
// into, or move into place, the other's half-made file.
constexpr int kTempAttempts = 100;
// Process 4242 gets ".4242-0.tmp", then ".4242-1.tmp". The process id separates running clients,
// and the atomic counter separates calls within one.
std::string temp_suffix(long long process) {
  static std::atomic<unsigned> serial{0};
  return fmt::format(".{}-{}.tmp", process, serial.fetch_add(1));
}

std::string too_large_text() {
  return fmt::format("is larger than {} bytes", kMaxOptionsFileBytes);
}

#ifdef _WIN32
FileRead read_settings_file(const std::filesystem::path& path, std::string& text, std::string& problem) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  // Tested before `ec`, because a missing file may set the error code as well.
  if (st.type() == std::filesystem::file_type::not_found) {
    return FileRead::Missing;
  }
  if (ec || st.type() != std::filesystem::file_type::regular) {
    problem = ec ? "could not be examined: " + ec.message() : "is not a regular file";
    return FileRead::Refused;
  }
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(_wfopen(path.c_str(), L"rb"), &std::fclose);
  if (!file) {
    problem = "could not be opened";
    return FileRead::Refused;
  }
  std::array<char, 4096> chunk{};
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
    text.append(chunk.data(), n);
    // Checked after each chunk, so at most one chunk beyond the limit is held in memory; a file of
    // exactly the limit is accepted.
    if (text.size() > kMaxOptionsFileBytes) {
      problem = too_large_text();
      return FileRead::Refused;
    }
  }
  // `fread` returns 0 both at the end and on an error; without this test a partly read file would
  // pass as whole.
  if (std::ferror(file.get()) != 0) {
    problem = "could not be read";
    return FileRead::Refused;
  }
  return FileRead::Read;
}

bool replace_file(const std::filesystem::path& path, std::string_view text, std::string& problem) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (std::filesystem::exists(st) &&
      (st.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none) {
    problem = "the file is read-only";
    return false;
  }
  std::filesystem::path temp;
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(nullptr, &std::fclose);
  for (int attempt = 0; attempt < kTempAttempts && !file; ++attempt) {
    temp = path;
    temp += temp_suffix(_getpid());
    errno = 0;
    file.reset(_wfopen(temp.c_str(), L"wbx"));
    // A name already taken, perhaps left by an earlier process with the same id, leads to the next
    // serial number. Another error would only repeat, so it ends the loop.
    if (!file && errno != EEXIST) {
      break;
    }
  }
  if (!file) {
    problem = "the new file could not be created beside it";
    return false;
  }
  // The text is pushed through to the disk before the rename, so the settings' name does not come
  // to point at contents that were never stored.
  const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() &&
                       std::fflush(file.get()) == 0 && _commit(_fileno(file.get())) == 0;
  // `fclose` stands first so that it runs even after a failed write: Windows does not remove a
  // file that is still open this way. `release` keeps the smart pointer from closing it a second
  // time.
  if (std::fclose(file.release()) != 0 || !written) {
    std::filesystem::remove(temp, ec);
    problem = "the new file could not be written";
    return false;
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    // A separate code, so that the clean-up does not overwrite the rename's error before it goes
    // into the message.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    problem = "the new file could not replace it: " + ec.message();
    return false;
  }
  return true;
}
#else
// Call it right after the failing call, since a later one may change errno.
std::string errno_text() {
  return std::error_code(errno, std::generic_category()).message();
}

// Owns one descriptor, with -1 for none. `close` sets that value first, so the destructor cannot
// close the number again after the system has given it to another file.
class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  // Closes now and tells whether the close reported an error (a delayed write failure, for one).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
  int fd_;
};

FileRead read_settings_file(const std::filesystem::path& path, std::string& text, std::string& problem) {
  // Non-blocking, so that a named pipe in the file's place does not wait for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      return FileRead::Missing;
    }
    problem = "could not be opened: " + errno_text();
    return FileRead::Refused;
  }
  struct stat st {};
  // Examines the open descriptor, not the path, so the checks apply to the very file that is read
  // even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) {
    problem = "could not be examined: " + errno_text();
    return FileRead::Refused;
  }
  // Only a regular file: a device such as /dev/zero never ends, a pipe or socket may never speak.
  if (!S_ISREG(st.st_mode)) {
    problem = "is not a regular file";
    return FileRead::Refused;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxOptionsFileBytes) {
    problem = too_large_text();
    return FileRead::Refused;
  }
  // The size check above bounds this reservation.
  text.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    // A signal interrupted the read before any data came; it is simply repeated.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      problem = "could not be read: " + errno_text();
      return FileRead::Refused;
    }
    if (n == 0) {
      return FileRead::Read;
    }
    text.append(chunk.data(), static_cast<std::size_t>(n));
    if (text.size() > kMaxOptionsFileBytes) { // it grew while being read
      problem = too_large_text();
      return FileRead::Refused;
    }
  }
}

bool replace_file(const std::filesystem::path& path, std::string_view text, std::string& problem) {
  // Through a link, the file it names is replaced, not the link.
  std::filesystem::path target = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    target = std::filesystem::weakly_canonical(path, ec);
    if (ec) {
      problem = "its link could not be followed: " + ec.message();
      return false;
    }
  }
  struct stat old {};
  // Renaming needs write permission on the folder, not on the file, so it would replace a
  // read-only file; hence the explicit permission test that follows.
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // A file the player made read-only stays as it is, as a write into it would fail.
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    problem = "it may not be written: " + errno_text();
    return false;
  }
  std::filesystem::path temp;
  int made = -1;
  for (int attempt = 0; attempt < kTempAttempts && made < 0; ++attempt) {
    // Built on the resolved target, not on `path`, so the new file lies in the same folder as the
    // one it replaces and the rename stays within one file system.
    temp = target;
    temp += temp_suffix(::getpid());
    made = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (made < 0 && errno != EEXIST) {
      break;
    }
  }
  Fd fd(made);
  if (fd.get() < 0) {
    problem = "the new file could not be created beside it: " + errno_text();
    return false;
  }
  // Creation applies the umask to 0666, so a file the player had set to 0600 could come back as
  // 0644. The old mode is restored before any text is written.
  if (exists && S_ISREG(old.st_mode)) {
    ::fchmod(fd.get(), old.st_mode & 07777);
  }
  // The order matters: write, flush to disk, then close, each only if the one before succeeded.
  // The message is built before `unlink`, which could change errno.
  if (!os::write_all(fd.get(), text) || ::fsync(fd.get()) != 0 || !fd.close()) {
    problem = "the new file could not be written: " + errno_text();
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    problem = "the new file could not replace it: " + errno_text();
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  // The new file is already in place here, so failing to open or flush the folder does not fail
  // the save.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) {
    ::fsync(dir.get());
  }
  return true;
}
#endif

} // namespace

Options Options::load_from(const std::filesystem::path& path) {
  return read_from(path).options;
}

OptionsLoad Options::read_from(const std::filesystem::path& path) {
  std::string text;
  std::string problem;
  switch (read_settings_file(path, text, problem)) {
  case FileRead::Missing:
    return {};
  case FileRead::Refused:
    return {Options{}, fmt::format("{} {}; using the default settings", path.string(), problem)};
  case FileRead::Read:
    break;
  }
  base::Result<Options> options = parse(text);
  if (options) {
    return {std::move(options).value(), {}};
  }
  return {Options{}, fmt::format("{} holds no valid settings ({}); using the default settings", path.string(),
                                 options.error().message)};
}

base::Result<Options> Options::parse(std::string_view text) {
  // The JSON reader would skip a byte-order mark; the file format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return base::Error{"it starts with a byte-order mark"};
  }
  OptionsReader reader;
  const bool ok = Json::sax_parse(text, &reader, Json::input_format_t::json, /*strict=*/true,
                                  /*ignore_comments=*/false);
  // `complete` is asked only after a successful parse. Strict mode has by then refused any text
  // after the closing bracket.
  if (!ok || !reader.complete()) {
    // `why` is set for syntax errors and for nesting too deep; the other refusals, such as a
    // repeated key or a wrong type, share the general text.
    return base::Error{reader.why.empty() ? "not the settings' keys and types" : std::move(reader.why)};
  }
  return reader.options;
}

// Writes the object form with all five fields, so `parse` finds the required ones again.
std::string Options::to_json() const {
  std::string out = "{\n  \"fullscreen\": ";
  out += fullscreen ? "true" : "false";
  out += ",\n  \"vsync\": ";
  out += vsync ? "true" : "false";
  out += ",\n  \"frame_limit\": ";
  out += std::to_string(frame_limit);
  out += ",\n  \"remember_name\": ";
  out += remember_name ? "true" : "false";
  out += ",\n  \"saved_name\": ";
  append_escaped(out, saved_name);
  out += "\n}";
  return out;
}

// Returns nothing on success, otherwise a message ready to show.
std::optional<std::string> Options::save_to(const std::filesystem::path& path) const {
  std::string problem;
  if (replace_file(path, to_json(), problem)) {
    return std::nullopt;
  }
  return fmt::format("the settings could not be saved to {} ({}); it keeps what it held", path.string(), problem);
}

} // namespace velkrin::client

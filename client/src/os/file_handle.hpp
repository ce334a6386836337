// A raw, unbuffered file descriptor: the log file needs two handles that share one write position (a
// duplicate) and a descriptor that a fatal-signal handler can write to without locks or allocation.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velkrin::client::os {

class FileHandle {
public:
  enum class CreateError { Exists, Other };

  FileHandle() = default;
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Creates a new file for writing; never opens or empties one that exists.
  static FileHandle create_new(const std::filesystem::path& path, CreateError* error);

  // Creates the file for writing, or empties it when it exists; an invalid handle on failure.
  static FileHandle create_truncate(const std::filesystem::path& path);

  // A second handle of the same open file, sharing its write position; an invalid handle on failure.
  [[nodiscard]] FileHandle duplicate() const;

  // Writes all bytes, retrying short writes; false on an error. Log writers may ignore it: a failed log write has
  // nowhere to be reported.
  bool write_all(std::string_view bytes) const; // NOLINT(modernize-use-nodiscard)

  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  [[nodiscard]] int native() const { return fd_; }

private:
  explicit FileHandle(int fd) : fd_(fd) {}
  void close();

  int fd_ = -1;
};

// Writes all bytes to a descriptor, retrying short writes; false on an error. No locking or allocation, so it is
// safe inside a signal handler.
bool write_all(int fd, std::string_view bytes); // NOLINT(modernize-use-nodiscard)

// write_all for a signal handler, which has nowhere to report an error.
void write_raw(int fd, std::string_view bytes);

} // namespace velkrin::client::os

/*
 * Owns a file descriptor, with -1 as the empty state that a failed open or duplicate yields. The
 * Windows and POSIX halves implement the same members over different calls. Writing goes through
 * the free write_all, which the member and write_raw both wrap, so a bare number taken from native
 * can be written without the object, as long as the handle that owns it lives.
 */
#include "os/file_handle.hpp"

#include <cerrno>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velkrin::client::os {

FileHandle::~FileHandle() {
  close();
}

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this check, self-assignment would close the very descriptor that is being moved.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

#ifdef _WIN32
FileHandle FileHandle::create_new(const std::filesystem::path& path, CreateError* error) {
  // _O_EXCL makes the existence check and the creation one step. _O_BINARY keeps line ends
  // unchanged.
  int fd = -1;
  const errno_t rc = _wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                               _S_IREAD | _S_IWRITE);
  if (rc != 0) {
    if (error != nullptr) {
      *error = rc == EEXIST ? CreateError::Exists : CreateError::Other;
    }
    return {};
  }
  return FileHandle(fd);
}

FileHandle FileHandle::create_truncate(const std::filesystem::path& path) {
  int fd = -1;
  if (_wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                _S_IREAD | _S_IWRITE) != 0) {
    return {};
  }
  return FileHandle(fd);
}

FileHandle FileHandle::duplicate() const {
  return fd_ < 0 ? FileHandle() : FileHandle(_dup(fd_));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = _write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
    if (n <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void FileHandle::close() {
  if (fd_ >= 0) {
    _close(fd_);
    fd_ = -1;
  }
}

#else
FileHandle FileHandle::create_new(const std::filesystem::path& path, CreateError* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error != nullptr) {
      *error = errno == EEXIST ? CreateError::Exists : CreateError::Other;
    }
    return {};
  }
  return FileHandle(fd);
}

FileHandle FileHandle::create_truncate(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? FileHandle() : FileHandle(fd);
}

FileHandle FileHandle::duplicate() const {
  if (fd_ < 0) {
    return {};
  }
  // Plain dup would leave close-on-exec off in the copy, and a child program would then inherit
  // it.
  return FileHandle(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal that arrives before any byte is written gives EINTR, and the same bytes are tried
    // again. After a partial write, say 4 of 10 bytes, the view moves on and the loop sends the
    // other 6.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void FileHandle::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Marks the handle empty, so a later close cannot hit a number the system has since given to
    // another file.
    fd_ = -1;
  }
}

#endif

bool FileHandle::write_all(std::string_view bytes) const {
  return os::write_all(fd_, bytes);
}

void write_raw(int fd, std::string_view bytes) {
  (void)write_all(fd, bytes);
}

} // namespace velkrin::client::os

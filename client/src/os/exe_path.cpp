/*
 * Asks the system for the running program's path, on Windows with a buffer that grows until the
 * path fits, elsewhere by reading the /proc/self/exe link into a fixed buffer.
 */
#include "os/exe_path.hpp"

#ifdef _WIN32
#include <string>
#include <windows.h>
#else
#include <array>
#include <unistd.h>
#endif

namespace velkrin::client::os {

#ifdef _WIN32
std::optional<std::filesystem::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD len = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (len == 0) {
      return std::nullopt;
    }
    if (len < buffer.size()) {
      buffer.resize(len);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2); // truncated: try again with more room
  }
}
#else
std::optional<std::filesystem::path> executable_path() {
  std::array<char, 4096> buffer{};
  const ssize_t len = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no terminator and cuts silently, so a completely filled buffer counts as a
  // failure.
  if (len <= 0 || static_cast<std::size_t>(len) >= buffer.size()) {
    return std::nullopt;
  }
  return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(len)));
}
#endif

} // namespace velkrin::client::os

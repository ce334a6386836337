// Looks through this process's writable memory for a byte string, to show that a secret left no copy behind. The
// string is given masked (every byte XORed with a key) and unmasked only byte by byte while comparing, so the
// search itself never stores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VELKRIN_SCAN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKRIN_SCAN_UNDER_ASAN 1
#endif
#endif
#ifdef VELKRIN_SCAN_UNDER_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace velkrin::client::testing {

inline constexpr std::uint8_t kMaskKey = 0x5A;

// The masked form of `n` bytes of a text that is made here, so that it never appears in the binary either: the
// letters 'q' to 'z' in a pattern of `seed`.
inline std::vector<std::uint8_t> masked_secret(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto plain = static_cast<std::uint8_t>('q' + (std::size_t{seed} * 7 + i * 3 + i / 5) % 10);
    out[i] = static_cast<std::uint8_t>(plain ^ kMaskKey);
  }
  return out;
}

inline std::string unmasked(const std::vector<std::uint8_t>& secret) {
  std::string out(secret.size(), '\0');
  for (std::size_t i = 0; i < secret.size(); ++i) {
    out[i] = static_cast<char>(secret[i] ^ kMaskKey);
  }
  return out;
}

// The address sanitizer's shadow: terabytes of writable mappings that describe memory but never hold the
// program's bytes. Read page by page, it kept a search running for longer than any test may take.
struct SkippedRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};
inline SkippedRange sanitizer_shadow() {
#ifdef VELKRIN_SCAN_UNDER_ASAN
  std::size_t scale = 0;
  std::size_t offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  constexpr std::uint64_t kUserSpace = std::uint64_t{1} << 47;
  return {offset, offset + (kUserSpace >> scale)};
#else
  return {};
#endif
}

// Whether any readable, writable mapping of the process holds the unmasked bytes from `from` on. (The allocator
// writes its own links into the first bytes of a block it took back, so a copy left in freed memory shows only
// in its later bytes.)
inline bool memory_holds(std::vector<std::uint8_t> secret, std::size_t from = 0) {
  secret.erase(secret.begin(), secret.begin() + static_cast<std::ptrdiff_t>(std::min(from, secret.size())));
  const std::size_t n = secret.size();
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0 || n == 0) {
    return false;
  }
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::vector<std::uint8_t> buf(kChunk);
  const auto first = static_cast<std::uint8_t>(secret[0] ^ kMaskKey);
  bool found = false;
  const SkippedRange shadow = sanitizer_shadow();
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (!found && std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range;
    std::string perms;
    fields >> range >> perms;
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w' || line.find("[vvar") != std::string::npos ||
        line.find("[vsyscall]") != std::string::npos) {
      continue;
    }
    const std::size_t dash = range.find('-');
    const std::uint64_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (begin >= shadow.begin && end <= shadow.end) {
      continue;
    }
    for (std::uint64_t at = begin; !found && at < end;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - at));
      const ssize_t got = ::pread(mem, buf.data(), want, static_cast<off_t>(at));
      if (got <= 0) {
        break;
      }
      const auto size = static_cast<std::size_t>(got);
      for (std::size_t i = 0; i + n <= size; ++i) {
        const void* hit = std::memchr(buf.data() + i, first, size - n + 1 - i);
        if (hit == nullptr) {
          break;
        }
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - buf.data());
        std::size_t k = 1;
        while (k < n && buf[i + k] == static_cast<std::uint8_t>(secret[k] ^ kMaskKey)) {
          ++k;
        }
        if (k == n) {
          found = true;
          break;
        }
      }
      // Overlap the next chunk so a string across the boundary is seen.
      at += size > n ? size - n + 1 : size;
    }
  }
  ::close(mem);
  // The chunks read hold whatever was found; a later search must not find it in this freed buffer (the address
  // sanitizer keeps freed blocks as they were).
  ::explicit_bzero(buf.data(), buf.size());
  return found;
}

} // namespace velkrin::client::testing

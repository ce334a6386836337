#include "proto/wipe.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <string.h> // NOLINT(modernize-deprecated-headers): explicit_bzero is declared here, not in <cstring>
#endif

namespace velkrin {

void wipe_bytes(void* data, std::size_t size) {
  if (size == 0) {
    return;
  }
#ifdef _WIN32
  SecureZeroMemory(data, size);
#else
  explicit_bzero(data, size);
#endif
}

} // namespace velkrin

#include "proto/wipe.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <string.h>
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

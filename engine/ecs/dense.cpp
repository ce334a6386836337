#include "engine/ecs/dense.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace engine::detail {

namespace {
constexpr std::size_t kPage = 4096;
} // namespace

#if defined(__linux__)

std::size_t block_bytes(std::size_t bytes) {
  return bytes < kMapBytes ? bytes : (bytes + kPage - 1) / kPage * kPage;
}

void* block_resize(void* p, std::size_t old_bytes, std::size_t new_bytes) {
  if (new_bytes < kMapBytes) {
    void* q = std::realloc(p, new_bytes);
    if (q == nullptr) {
      throw std::bad_alloc();
    }
    return q;
  }
  if (old_bytes >= kMapBytes) {
    void* q = mremap(p, old_bytes, new_bytes, MREMAP_MAYMOVE);
    if (q == MAP_FAILED) {
      throw std::bad_alloc();
    }
    return q;
  }
  void* q = mmap(nullptr, new_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (q == MAP_FAILED) {
    throw std::bad_alloc();
  }
  if (p != nullptr) {
    std::memcpy(q, p, old_bytes);
    std::free(p);
  }
  return q;
}

void block_free(void* p, std::size_t bytes) {
  if (bytes < kMapBytes) {
    std::free(p);
  } else {
    munmap(p, bytes);
  }
}

void block_ready(void* p, std::size_t bytes, std::size_t from, std::size_t to) {
#if defined(MADV_POPULATE_WRITE)
  if (bytes < kMapBytes || to <= from) {
    return;
  }
  const std::size_t begin = from / kPage * kPage;
  const std::size_t end = std::min(bytes, (to + kPage - 1) / kPage * kPage);
  // An older kernel refuses the advice; its pages then fault in one by one as they are written.
  (void)madvise(static_cast<char*>(p) + begin, end - begin, MADV_POPULATE_WRITE);
#else
  (void)p, (void)bytes, (void)from, (void)to;
#endif
}

#else

std::size_t block_bytes(std::size_t bytes) {
  return bytes;
}

void* block_resize(void* p, std::size_t, std::size_t new_bytes) {
  void* q = std::realloc(p, new_bytes);
  if (q == nullptr) {
    throw std::bad_alloc();
  }
  return q;
}

void block_free(void* p, std::size_t) {
  std::free(p);
}

void block_ready(void*, std::size_t, std::size_t, std::size_t) {}

#endif

} // namespace engine::detail

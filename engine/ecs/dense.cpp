#include "engine/ecs/dense.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

namespace {
// The capacity to grow to for n entries. A heap block doubles, as a vector does, so that it stays below kMapBytes
// for as long as its entries fit; a mapping, moved rather than copied, grows by address space alone (eightfold, at
// least kMapReserve), so repeated reserves for small batches grow it as pushes do.
std::size_t grown(const Block& b, std::size_t n, std::size_t entry) {
  const std::size_t want = std::max(n, 2 * b.capacity);
  return want * entry < kMapBytes ? want : std::max({want, 8 * b.capacity, kMapReserve / entry});
}
void grow_to(Block& b, std::size_t n, std::size_t entry) {
  const std::size_t bytes = block_bytes(std::max<std::size_t>(n, 8) * entry);
  b.data = block_resize(b.data, b.capacity * entry, bytes);
  b.capacity = bytes / entry;
  if (bytes < kMapBytes) {
    b.ready = b.capacity;
  }
}
void ready_pages(Block& b, std::size_t n, std::size_t entry) {
  block_ready(b.data, b.capacity * entry, b.ready * entry, n * entry);
  b.ready = n;
}
} // namespace

// A mapping's pages are made ready a step ahead of use (an eighth of the size, at least a block's worth), so the
// pages past the end that are made memory stay few.
void block_make_ready(Block& b, std::size_t n, std::size_t entry) {
  if (n > b.capacity) {
    grow_to(b, grown(b, n, entry), entry);
  }
  if (n > b.ready) {
    const std::size_t step = std::max(kMapBytes / entry, n / 8);
    ready_pages(b, std::min(n + step, b.capacity), entry);
  }
}

void block_reserve(Block& b, std::size_t n, std::size_t entry) {
  if (n > b.capacity) {
    grow_to(b, grown(b, n, entry), entry);
  }
  if (n > b.ready) {
    ready_pages(b, n, entry);
  }
}

} // namespace engine::detail

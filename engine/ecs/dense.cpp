#include "engine/ecs/dense.hpp"

#include "engine/ecs/check.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/prctl.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ENGINE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ENGINE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ENGINE_POISON(p, n) ((void)(p), (void)(n))
#define ENGINE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace engine::detail {

namespace {
// How this process keeps blocks of each size, decided once from whether the kernel gives it huge pages.
struct Scheme {
  bool huge = false;
  std::size_t pool_from = SIZE_MAX; // blocks of this size or more, below map_from, come from the chunks
  std::size_t map_from = SIZE_MAX;  // blocks of this size or more are mappings of their own
  std::size_t granule = 4096;       // a mapping is whole granules, and its pages are made ready in whole granules
  std::size_t step = 0;             // pages made ready ahead of use come in steps of at least this many bytes
};
const Scheme& scheme();
} // namespace

#if defined(__linux__)

namespace {

// Whether pages of kMapBytes can be had: the kernel has them on, at that size, and not turned off for this process.
bool kernel_gives_huge_pages() {
  if (prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) > 0) {
    return false;
  }
  const auto first_line = [](const char* path, char(&line)[64]) {
    std::FILE* f = std::fopen(path, "re");
    if (f == nullptr) {
      return false;
    }
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    return read;
  };
  char line[64] = {};
  if (!first_line("/sys/kernel/mm/transparent_hugepage/enabled", line) || std::strstr(line, "[never]") != nullptr) {
    return false;
  }
  return first_line("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", line) &&
         std::strtoull(line, nullptr, 10) == kMapBytes;
}

const Scheme& scheme() {
  static const Scheme s = [] {
    if (kernel_gives_huge_pages()) {
      return Scheme{true, kPoolBytes, kMapBytes + 1, kMapBytes, kMapBytes};
    }
    // Small pages: the heap, which hands a block a world before gave back out again with its pages already there,
    // up to kSmallPagesMapBytes; then mappings, whose pages are faulted in at most once.
    return Scheme{false, kSmallPagesMapBytes, kSmallPagesMapBytes, 4096, kSmallPagesMapBytes};
  }();
  return s;
}

// Address space of `bytes` (whole granules) starting on a granule, its pages made only when written.
void* map_block(std::size_t bytes) {
  if (!scheme().huge) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
      throw std::bad_alloc();
    }
    return p;
  }
  void* raw =
      mmap(nullptr, bytes + kMapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) {
    throw std::bad_alloc();
  }
  const auto offset = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(raw) % kMapBytes);
  const std::size_t head = offset == 0 ? 0 : kMapBytes - offset;
  char* p = static_cast<char*>(raw) + head;
  if (head > 0) {
    munmap(raw, head);
  }
  if (const std::size_t tail = kMapBytes - head; tail > 0) {
    munmap(p + bytes, tail);
  }
  // Should the kernel refuse the advice after all, the pages come small.
  (void)madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

// The chunks that blocks of kPoolBytes up to kMapBytes come from. A block of order k is kPoolBytes << k bytes, starts
// at a multiple of its size within its chunk, and its buddy is the block beside it that together with it makes one of
// order k + 1. Freed buddies merge at once, so a chunk whose blocks are all free is one free block of the top order,
// and is unmapped. The chunks' books are kept apart from their memory, so a free block's pages are never touched.
class Pool {
public:
  static constexpr int kTop = std::countr_zero(kMapBytes / kPoolBytes); // a whole chunk
  static constexpr std::size_t kUnits = kMapBytes / kPoolBytes;

  static int order_of(std::size_t bytes) { return std::countr_zero(std::bit_ceil(bytes) / kPoolBytes); }

  void* take(int order) {
    const std::lock_guard lock(mutex_);
    // The smallest free block that holds the order, in any chunk; a new chunk when there is none.
    for (int k = order; k <= kTop; ++k) {
      for (const auto& c : chunks_) {
        if (const std::size_t unit = c->first_free(k); unit < kUnits) {
          return c->split(unit, k, order);
        }
      }
    }
    chunks_.reserve(chunks_.size() + 1);
    auto c = std::make_unique<Chunk>();
    c->base = static_cast<char*>(map_block(kMapBytes));
    chunks_.push_back(std::move(c));
    return chunks_.back()->split(0, kTop, order);
  }

  void give(void* p, int order) {
    const std::lock_guard lock(mutex_);
    char* base = static_cast<char*>(p) - reinterpret_cast<std::uintptr_t>(p) % kMapBytes;
    const auto it = std::find_if(chunks_.begin(), chunks_.end(), [&](const auto& c) { return c->base == base; });
    ENGINE_CHECK(it != chunks_.end(), "a block handed back to the chunks must have come from them");
    ENGINE_POISON(p, kPoolBytes << order);
    if ((*it)->merge(static_cast<std::size_t>(static_cast<char*>(p) - base) / kPoolBytes, order)) {
      ENGINE_UNPOISON(base, kMapBytes);
      munmap(base, kMapBytes);
      chunks_.erase(it);
    }
  }

private:
  struct Chunk {
    Chunk() { set(0, kTop); }
    char* base = nullptr;
    // Bit u of free_[k]: a free block of order k starts at unit u.
    std::array<std::array<std::uint64_t, kUnits / 64>, kTop + 1> free_{};

    void set(std::size_t unit, int k) { free_[k][unit / 64] |= std::uint64_t{1} << (unit % 64); }
    void clear(std::size_t unit, int k) { free_[k][unit / 64] &= ~(std::uint64_t{1} << (unit % 64)); }
    [[nodiscard]] bool is_free(std::size_t unit, int k) const {
      return ((free_[k][unit / 64] >> (unit % 64)) & 1U) != 0;
    }
    [[nodiscard]] std::size_t first_free(int k) const {
      for (std::size_t w = 0; w < free_[k].size(); ++w) {
        if (free_[k][w] != 0) {
          return w * 64 + static_cast<std::size_t>(std::countr_zero(free_[k][w]));
        }
      }
      return kUnits;
    }
    // Takes the free block of order k at `unit`, halving it down to `order`; the upper halves stay free.
    void* split(std::size_t unit, int k, int order) {
      clear(unit, k);
      while (k > order) {
        --k;
        set(unit + (std::size_t{1} << k), k);
      }
      char* p = base + unit * kPoolBytes;
      ENGINE_UNPOISON(p, kPoolBytes << order);
      return p;
    }
    // Frees the block, merging it with its free buddies; true when the whole chunk is free.
    bool merge(std::size_t unit, int k) {
      while (k < kTop) {
        const std::size_t buddy = unit ^ (std::size_t{1} << k);
        if (!is_free(buddy, k)) {
          break;
        }
        clear(buddy, k);
        unit = std::min(unit, buddy);
        ++k;
      }
      if (k == kTop) {
        return true;
      }
      set(unit, k);
      return false;
    }
  };

  std::mutex mutex_;
  std::vector<std::unique_ptr<Chunk>> chunks_;
};

// Never destroyed: a world in static storage may hand its blocks back after the pool's own destructor would have run.
Pool& pool() {
  static Pool* const p = new Pool; // NOLINT(cppcoreguidelines-owning-memory)
  return *p;
}

// Where a block of `bytes` (as block_bytes gives them) lives.
enum class Home { Heap, Pool, Map };
Home home_of(std::size_t bytes) {
  const Scheme& s = scheme();
  return bytes >= s.map_from ? Home::Map : (bytes >= s.pool_from ? Home::Pool : Home::Heap);
}

void* fresh(std::size_t bytes) {
  switch (home_of(bytes)) {
  case Home::Heap:
    if (void* q = std::malloc(bytes)) {
      return q;
    }
    throw std::bad_alloc();
  case Home::Pool:
    return pool().take(Pool::order_of(bytes));
  case Home::Map:
    return map_block(bytes);
  }
  return nullptr;
}

} // namespace

std::size_t block_bytes(std::size_t bytes) {
  switch (home_of(bytes)) {
  case Home::Heap:
    return bytes;
  case Home::Pool:
    return std::bit_ceil(bytes);
  case Home::Map:
    return (bytes + scheme().granule - 1) / scheme().granule * scheme().granule;
  }
  return bytes;
}

void* block_resize(void* p, std::size_t old_bytes, std::size_t new_bytes) {
  if (p == nullptr) {
    return fresh(new_bytes);
  }
  const Home from = home_of(old_bytes);
  const Home to = home_of(new_bytes);
  if (from == Home::Heap && to == Home::Heap) {
    void* q = std::realloc(p, new_bytes);
    if (q == nullptr) {
      throw std::bad_alloc();
    }
    return q;
  }
  void* q = fresh(new_bytes);
  if (from == Home::Map) {
    // The pages move, on to a granule's boundary so that huge pages stay whole.
    if (mremap(p, old_bytes, old_bytes, MREMAP_MAYMOVE | MREMAP_FIXED, q) == MAP_FAILED) {
      munmap(q, new_bytes);
      throw std::bad_alloc();
    }
    return q;
  }
  std::memcpy(q, p, std::min(old_bytes, new_bytes));
  block_free(p, old_bytes);
  return q;
}

void block_free(void* p, std::size_t bytes) {
  switch (home_of(bytes)) {
  case Home::Heap:
    std::free(p);
    break;
  case Home::Pool:
    pool().give(p, Pool::order_of(bytes));
    break;
  case Home::Map:
    munmap(p, bytes);
    break;
  }
}

void block_ready(void* p, std::size_t bytes, std::size_t from, std::size_t to) {
#if defined(MADV_POPULATE_WRITE)
  if (home_of(bytes) != Home::Map || to <= from) {
    return;
  }
  const std::size_t granule = scheme().granule;
  const std::size_t begin = from / granule * granule;
  const std::size_t end = std::min(bytes, (to + granule - 1) / granule * granule);
  // An older kernel refuses the advice; its pages then fault in as they are written.
  (void)madvise(static_cast<char*>(p) + begin, end - begin, MADV_POPULATE_WRITE);
#else
  (void)p, (void)bytes, (void)from, (void)to;
#endif
}

#else

namespace {
const Scheme& scheme() {
  static const Scheme s;
  return s;
}
} // namespace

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

bool huge_pages() {
  return scheme().huge;
}

namespace {
// A mapping takes at least this much address space: only the pages made ready are memory.
constexpr std::size_t kMapReserve = std::size_t{1} << 20;
// The capacity to grow to for n entries. A heap or chunk block doubles, as a vector does; a mapping, moved rather
// than copied, grows by address space alone (eightfold, at least kMapReserve), so repeated reserves for small
// batches grow it as pushes do.
std::size_t grown(const Block& b, std::size_t n, std::size_t entry) {
  const std::size_t want = std::max(n, 2 * b.capacity);
  return want * entry < scheme().map_from ? want : std::max({want, 8 * b.capacity, kMapReserve / entry});
}
void grow_to(Block& b, std::size_t n, std::size_t entry) {
  const std::size_t bytes = block_bytes(std::max<std::size_t>(n, 8) * entry);
  b.data = block_resize(b.data, b.bytes, bytes);
  b.bytes = bytes;
  b.capacity = bytes / entry;
  if (bytes < scheme().map_from) {
    b.ready = b.capacity;
  }
}
void ready_pages(Block& b, std::size_t n, std::size_t entry) {
  block_ready(b.data, b.bytes, b.ready * entry, n * entry);
  b.ready = n;
}
} // namespace

// A mapping's pages are made ready a step ahead of use (an eighth of the size, at least the scheme's step), so the
// pages past the end that are made memory stay few.
void block_make_ready(Block& b, std::size_t n, std::size_t entry) {
  if (n > b.capacity) {
    grow_to(b, grown(b, n, entry), entry);
  }
  if (n > b.ready) {
    const std::size_t step = std::max(scheme().step / entry, n / 8);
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

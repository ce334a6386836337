// The growable arrays behind the entity table and the component storages (values, owners, ticks, sparse slots).
// A storage holds several such arrays in step, and a world load grows them by tens of thousands of entries: grown as
// vectors, every doubling copies the whole array into fresh memory and faults in its pages again, which measured
// about half of what creating entities cost. Here an array of at least kMapBytes is a memory mapping of its own: it
// grows by moving page tables (nothing is copied, no page is faulted twice), and its pages are made ready in steps
// of many pages at once ahead of use rather than one fault at a time. A smaller array stays on the heap, which hands
// a block a world before gave back out again with its pages already there: a fresh mapping faults every page in.
// Huge pages (MADV_HUGEPAGE) were measured and dropped: they made a bench that builds world after world four to five
// times faster, as each world took the huge pages the one before had just freed, but a process's first world load,
// the game's case, came out slower: fresh huge pages cost from a fourteenth to eight times what small ones do.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace engine {

namespace detail {
// Blocks of this size or more are mapped from the system; smaller ones come from the heap. Measured in the ECS
// bench: at 16 KiB the arrays of 10,000 entities were mappings and took twice the time of heap vectors; at 1 MiB
// those of 100,000 crossed from the heap late and paid a copy and the faults both.
inline constexpr std::size_t kMapBytes = std::size_t{256} << 10;
// A mapping takes at least this much address space, and grows eightfold: only the pages made ready are memory.
inline constexpr std::size_t kMapReserve = std::size_t{1} << 20;
// A mapped block's size rounded up to whole pages (others as they are).
[[nodiscard]] std::size_t block_bytes(std::size_t bytes);
// Resizes a block of `old_bytes` (0 with p == nullptr: a new block) to `new_bytes`, keeping its contents; both sizes
// as block_bytes gives them. Throws std::bad_alloc when memory runs out.
[[nodiscard]] void* block_resize(void* p, std::size_t old_bytes, std::size_t new_bytes);
void block_free(void* p, std::size_t bytes);
// Makes the pages under [p + from, p + to) of a block of `bytes` writable at once (a hint: a mapped block only).
void block_ready(void* p, std::size_t bytes, std::size_t from, std::size_t to);

// A dense array's block, counted in entries of `entry` bytes. Its growth is out of line and not a template: the
// push that every spawn and insert makes stays small enough to be inlined.
struct Block {
  void* data = nullptr;
  std::size_t ready = 0; // entries whose pages are made ready; a push past them takes the slow way
  std::size_t capacity = 0;
};
// Room for at least n entries, made ready a step ahead of use (the way a push grows).
void block_make_ready(Block& b, std::size_t n, std::size_t entry);
// Room for n entries, their pages made ready (the way a reserve grows).
void block_reserve(Block& b, std::size_t n, std::size_t entry);
} // namespace detail

// A vector of trivially copyable values in such a block. Pointers into it last until it grows.
template <class T> class DenseArray {
  static_assert(std::is_trivially_copyable_v<T>, "a dense array holds trivially copyable values");

public:
  DenseArray() = default;
  DenseArray(const DenseArray&) = delete;
  DenseArray& operator=(const DenseArray&) = delete;
  DenseArray(DenseArray&& o) noexcept
      : block_(std::exchange(o.block_, detail::Block{})), size_(std::exchange(o.size_, 0)) {}
  DenseArray& operator=(DenseArray&& o) noexcept {
    if (this != &o) {
      release();
      block_ = std::exchange(o.block_, detail::Block{});
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  ~DenseArray() { release(); }

  [[nodiscard]] T* data() { return static_cast<T*>(block_.data); }
  [[nodiscard]] const T* data() const { return static_cast<const T*>(block_.data); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::size_t capacity() const { return block_.capacity; }
  [[nodiscard]] T& operator[](std::size_t i) { return data()[i]; }
  [[nodiscard]] const T& operator[](std::size_t i) const { return data()[i]; }
  [[nodiscard]] T* begin() { return data(); }
  [[nodiscard]] T* end() { return data() + size_; }
  [[nodiscard]] const T* begin() const { return data(); }
  [[nodiscard]] const T* end() const { return data() + size_; }
  [[nodiscard]] T& back() { return data()[size_ - 1]; }
  [[nodiscard]] const T& back() const { return data()[size_ - 1]; }

  void push_back(const T& v) {
    if (size_ == block_.ready) [[unlikely]] {
      detail::block_make_ready(block_, size_ + 1, sizeof(T));
    }
    ::new (static_cast<void*>(data() + size_)) T(v);
    ++size_;
  }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }
  // Grows to n entries of `fill`, or cuts to n.
  void resize(std::size_t n, const T& fill) {
    if (n > block_.ready) {
      detail::block_make_ready(block_, n, sizeof(T));
    }
    std::uninitialized_fill(data() + std::min(size_, n), data() + n, fill);
    size_ = n;
  }
  // Grows to at least n entries of `fill`, and on to all the room there is ready, so that the next growth is
  // further off (for arrays indexed by entity, whose entries past the end read as `fill` anyway).
  void grow_filled(std::size_t n, const T& fill) {
    if (n > block_.ready) {
      detail::block_make_ready(block_, n, sizeof(T));
    }
    std::uninitialized_fill(data() + size_, data() + block_.ready, fill);
    size_ = block_.ready;
  }
  // Room for n entries, their pages made ready: for a batch whose size is known before it is made.
  void reserve(std::size_t n) {
    if (n > block_.ready) {
      detail::block_reserve(block_, n, sizeof(T));
    }
  }

private:
  void release() {
    if (block_.data != nullptr) {
      detail::block_free(block_.data, block_.capacity * sizeof(T));
    }
  }

  detail::Block block_;
  std::size_t size_ = 0;
};

} // namespace engine

// The growable arrays behind the entity table and the component storages (values, owners, ticks, sparse slots).
// A storage holds several such arrays in step, and a world load grows them by tens of thousands of entries: grown as
// vectors, every doubling copies the whole array into fresh memory and faults in its pages again, which measured
// about half of what creating entities cost. Here an array of at least kMapBytes is a memory mapping of its own: it
// grows by moving page tables (nothing is copied, no page is faulted twice), and its pages are made ready in steps
// of many pages at once ahead of use rather than one fault at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace engine {

namespace detail {
// Blocks of this size or more are mapped from the system; smaller ones come from the heap.
inline constexpr std::size_t kMapBytes = std::size_t{16} << 10;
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
} // namespace detail

// A vector of trivially copyable values in such a block. Pointers into it last until it grows.
template <class T> class DenseArray {
  static_assert(std::is_trivially_copyable_v<T>, "a dense array holds trivially copyable values");

public:
  DenseArray() = default;
  DenseArray(const DenseArray&) = delete;
  DenseArray& operator=(const DenseArray&) = delete;
  DenseArray(DenseArray&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), ready_(std::exchange(o.ready_, 0)),
        capacity_(std::exchange(o.capacity_, 0)) {}
  DenseArray& operator=(DenseArray&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      ready_ = std::exchange(o.ready_, 0);
      capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
  }
  ~DenseArray() { release(); }

  [[nodiscard]] T* data() { return data_; }
  [[nodiscard]] const T* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  [[nodiscard]] T& operator[](std::size_t i) { return data_[i]; }
  [[nodiscard]] const T& operator[](std::size_t i) const { return data_[i]; }
  [[nodiscard]] T* begin() { return data_; }
  [[nodiscard]] T* end() { return data_ + size_; }
  [[nodiscard]] const T* begin() const { return data_; }
  [[nodiscard]] const T* end() const { return data_ + size_; }
  [[nodiscard]] T& back() { return data_[size_ - 1]; }
  [[nodiscard]] const T& back() const { return data_[size_ - 1]; }

  void push_back(const T& v) {
    if (size_ == ready_) [[unlikely]] {
      make_ready(size_ + 1);
    }
    ::new (static_cast<void*>(data_ + size_)) T(v);
    ++size_;
  }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }
  // Grows to n entries of `fill`, or cuts to n.
  void resize(std::size_t n, const T& fill) {
    if (n > ready_) {
      make_ready(n);
    }
    for (std::size_t i = size_; i < n; ++i) {
      ::new (static_cast<void*>(data_ + i)) T(fill);
    }
    size_ = n;
  }
  // Grows to at least n entries of `fill`, and on to all the room there is ready, so that the next growth is
  // further off (for arrays indexed by entity, whose entries past the end read as `fill` anyway).
  void grow_filled(std::size_t n, const T& fill) {
    if (n > ready_) {
      make_ready(n);
    }
    for (std::size_t i = size_; i < ready_; ++i) {
      ::new (static_cast<void*>(data_ + i)) T(fill);
    }
    size_ = ready_;
  }
  // Room for n entries, their pages made ready: for a batch whose size is known before it is made.
  void reserve(std::size_t n) {
    if (n > capacity_) {
      grow_to(grown(n));
    }
    if (n > ready_) {
      ready_pages(n);
    }
  }

private:
  // Room for at least n entries. A heap block grows fourfold; a mapping, moved rather than copied, grows by address
  // space alone, and its pages are made ready a step ahead of use (an eighth of the size, at least a block's
  // worth), so the pages past the end that are made memory stay few.
  void make_ready(std::size_t n) {
    if (n > capacity_) {
      grow_to(grown(n));
    }
    const std::size_t step = std::max(detail::kMapBytes / sizeof(T), n / 8);
    ready_pages(std::min(n + step, capacity_));
  }
  // The capacity to grow to for n entries (repeated reserves for small batches grow it as pushes do).
  [[nodiscard]] std::size_t grown(std::size_t n) const {
    const std::size_t want = std::max(n, 4 * capacity_);
    return want * sizeof(T) < detail::kMapBytes ? want
                                                : std::max({want, 8 * capacity_, detail::kMapReserve / sizeof(T)});
  }
  void grow_to(std::size_t n) {
    const std::size_t old_bytes = capacity_ * sizeof(T);
    const std::size_t bytes = detail::block_bytes((n < 8 ? 8 : n) * sizeof(T));
    data_ = static_cast<T*>(detail::block_resize(data_, old_bytes, bytes));
    capacity_ = bytes / sizeof(T);
    if (bytes < detail::kMapBytes) {
      ready_ = capacity_;
    }
  }
  void ready_pages(std::size_t n) {
    detail::block_ready(data_, capacity_ * sizeof(T), ready_ * sizeof(T), n * sizeof(T));
    ready_ = n;
  }
  void release() {
    if (data_ != nullptr) {
      detail::block_free(data_, capacity_ * sizeof(T));
    }
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t ready_ = 0; // entries whose pages are made ready; a push past them takes the slow way
  std::size_t capacity_ = 0;
};

} // namespace engine

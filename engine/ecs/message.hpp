// Messages (events): a writer appends, each reader keeps its own cursor and sees every message once. A
// message lives for two frames: update() runs once per frame and drops what was written two updates ago.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace engine {

template <class T> class Messages {
public:
  struct Entry {
    std::uint64_t id;
    T value;
  };

  void write(T value) { newer_.push_back(Entry{next_id_++, std::move(value)}); }
  // Frame boundary: the newer buffer becomes the older one; the older one is dropped.
  void update() {
    older_.swap(newer_);
    newer_.clear();
  }
  void clear() {
    older_.clear();
    newer_.clear();
  }
  [[nodiscard]] std::uint64_t next_id() const { return next_id_; }
  [[nodiscard]] std::size_t size() const { return older_.size() + newer_.size(); }
  [[nodiscard]] std::span<const Entry> older() const { return older_; }
  [[nodiscard]] std::span<const Entry> newer() const { return newer_; }

private:
  std::vector<Entry> older_;
  std::vector<Entry> newer_;
  std::uint64_t next_id_ = 0;
};

// The messages a reader had not seen when it called read(): the retained ones with id >= its cursor.
template <class T> class MessageRange {
public:
  using Entry = typename Messages<T>::Entry;

  class iterator {
  public:
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(std::span<const Entry> a, std::span<const Entry> b, std::size_t i) : a_(a), b_(b), i_(i) {}
    const T& operator*() const { return i_ < a_.size() ? a_[i_].value : b_[i_ - a_.size()].value; }
    const T* operator->() const { return &**this; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      auto t = *this;
      ++i_;
      return t;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

  private:
    std::span<const Entry> a_, b_;
    std::size_t i_ = 0;
  };

  MessageRange(const Messages<T>& m, std::uint64_t from) : a_(cut(m.older(), from)), b_(cut(m.newer(), from)) {}
  [[nodiscard]] iterator begin() const { return iterator(a_, b_, 0); }
  [[nodiscard]] iterator end() const { return iterator(a_, b_, a_.size() + b_.size()); }
  [[nodiscard]] std::size_t size() const { return a_.size() + b_.size(); }
  [[nodiscard]] bool empty() const { return size() == 0; }

private:
  static std::span<const Entry> cut(std::span<const Entry> s, std::uint64_t from) {
    std::size_t skip = 0;
    while (skip < s.size() && s[skip].id < from)
      ++skip;
    return s.subspan(skip);
  }
  std::span<const Entry> a_, b_;
};

template <class T> class MessageReader {
public:
  MessageReader(const Messages<T>* messages, std::uint64_t* cursor) : messages_(messages), cursor_(cursor) {}
  // Everything this reader has not seen yet; marks it seen.
  MessageRange<T> read() {
    MessageRange<T> r(*messages_, *cursor_);
    *cursor_ = messages_->next_id();
    return r;
  }
  // Unread count without marking.
  [[nodiscard]] std::size_t len() const { return MessageRange<T>(*messages_, *cursor_).size(); }
  [[nodiscard]] bool is_empty() const { return len() == 0; }
  // Marks everything seen.
  void clear() { *cursor_ = messages_->next_id(); }

private:
  const Messages<T>* messages_;
  std::uint64_t* cursor_;
};

template <class T> class MessageWriter {
public:
  explicit MessageWriter(Messages<T>* messages) : messages_(messages) {}
  void write(T value) { messages_->write(std::move(value)); }

private:
  Messages<T>* messages_;
};

} // namespace engine

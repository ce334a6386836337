// Byte-level encoding of the protocol's wire types. Everything inside a frame's payload is little-endian;
// only the frame length (proto/frame.hpp) is big-endian. Records, lists, maps and messages are built on these
// in proto/codec.hpp; most callers want proto/frame.hpp instead.
//
//   Writer w(bytes); w.u32(300);            // appends FB 2C 01
//   Reader r(bytes); auto v = r.u32();      // reads it back; r.failed() / r.error() after a bad byte
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::wire {

// The code point starting at byte `i` (i < s.size()) into `cp`; its length in bytes, or 0 when the bytes there are
// not well-formed UTF-8 (an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp);

// Whether bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view s);

// Appends wire values to a byte buffer. Writing cannot fail.
class Writer {
public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

  // The buffer grows as it is written: no value needs room made first.
  static constexpr bool kChecks = false;

  void varint(std::uint64_t v); // shortest form
  void u32(std::uint32_t v) { varint(v); }
  void u64(std::uint64_t v) { varint(v); }
  void i32(std::int32_t v);
  void i64(std::int64_t v);
  void f32(float v);
  void f64(double v);
  void boolean(bool v) { out_.push_back(v ? 1 : 0); }
  void str(std::string_view s);
  void byte(std::uint8_t b) { out_.push_back(b); }

private:
  void le(std::uint64_t v, int bytes);
  std::vector<std::uint8_t>& out_;
};

// Counts the bytes a Writer would append, so a frame can be allocated once at its final size.
class Sizer {
public:
  static constexpr std::size_t varint_size(std::uint64_t v) {
    return v < 251 ? 1 : v <= 0xFFFF ? 3 : v <= 0xFFFFFFFF ? 5 : 9;
  }
  static constexpr bool kChecks = false;
  void varint(std::uint64_t v) { size_ += varint_size(v); }
  void u32(std::uint32_t v) { varint(v); }
  void u64(std::uint64_t v) { varint(v); }
  void i32(std::int32_t v) { varint((static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31)); }
  void i64(std::int64_t v) { varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63)); }
  void f32(float /*v*/) { size_ += 4; }
  void f64(double /*v*/) { size_ += 8; }
  void boolean(bool /*v*/) { ++size_; }
  void str(std::string_view s) { size_ += varint_size(s.size()) + s.size(); }
  void byte(std::uint8_t /*b*/) { ++size_; }

  [[nodiscard]] std::size_t size() const { return size_; }

private:
  std::size_t size_ = 0;
};

// Copies n bytes with at most two fixed-size moves: a libc call per short string costs more than the copy.
[[gnu::always_inline]] inline void copy_bytes(std::uint8_t* dst, const char* src, std::size_t n) {
  if (n > 16 && n <= 32) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + n - 16, src + n - 16, 16);
  } else if (n >= 8 && n <= 16) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) {
      dst[i] = static_cast<std::uint8_t>(src[i]);
    }
  } else {
    std::memcpy(dst, src, n);
  }
}

// Reusable memory for writing values of unknown size in one pass; it keeps its size between uses.
class ScratchBuffer {
public:
  [[nodiscard]] std::uint8_t* data() const { return data_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  // Grows to hold at least `need` bytes, keeping the first `used`.
  void grow(std::size_t used, std::size_t need);
  // Gives the memory back once it is larger than `keep` bytes.
  void trim(std::size_t keep);

private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

namespace detail {
// The slow path of a growing writer: room for n more bytes at `at` in buf, and the new end of the room. Takes and
// returns plain values, so the writer's own address never escapes.
struct WriteSpan {
  std::uint8_t* at;
  std::uint8_t* end;
};
WriteSpan grow_scratch(ScratchBuffer& buf, std::uint8_t* at, std::size_t n);
// Bytes a growing writer keeps beyond the end of its room, so a long varint may store all eight value bytes.
inline constexpr std::size_t kScratchSlack = 16;
} // namespace detail

// Writes at a raw pointer, a few stores per value, without checks: the caller makes room first. Growing (over a
// ScratchBuffer), room(n) grows the buffer when fewer than n bytes are left; over memory already sized by a Sizer
// there is always room. `position()` tells how far it wrote.
//
// Every byte store may alias any object whose address is known outside, so a writer that lives in memory is
// reloaded after each store. Copied into a local whose address never leaves the inlined code, its pointers stay
// in registers.
template <bool kGrowing> class BasicSpanWriter {
public:
  static constexpr bool kChecks = kGrowing;

  explicit BasicSpanWriter(std::uint8_t* at) : p_(at) { static_assert(!kGrowing, "a growing writer needs a buffer"); }
  explicit BasicSpanWriter(ScratchBuffer& buf)
      : p_(buf.data()),
        end_(buf.size() > detail::kScratchSlack ? buf.data() + buf.size() - detail::kScratchSlack : buf.data()),
        buf_(&buf) {
    static_assert(kGrowing, "a writer over sized memory takes a pointer");
  }

  // Makes room for n more bytes.
  [[gnu::always_inline]] void room(std::size_t n) {
    if constexpr (kGrowing) {
      assert(p_ <= end_ && "every write stays within the room made before it");
      if (static_cast<std::size_t>(end_ - p_) < n) [[unlikely]] {
        const detail::WriteSpan s = detail::grow_scratch(*buf_, p_, n);
        p_ = s.at;
        end_ = s.end;
      }
    }
  }

  [[gnu::always_inline]] void varint(std::uint64_t v) {
    if (v < 251) [[likely]] {
      *p_++ = static_cast<std::uint8_t>(v);
    } else {
      long_varint(v);
    }
  }
  [[gnu::always_inline]] void u32(std::uint32_t v) { varint(v); }
  [[gnu::always_inline]] void u64(std::uint64_t v) { varint(v); }
  [[gnu::always_inline]] void i32(std::int32_t v) {
    varint((static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31));
  }
  [[gnu::always_inline]] void i64(std::int64_t v) {
    varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
  }
  [[gnu::always_inline]] void f32(float v) { le(std::bit_cast<std::uint32_t>(v), 4); }
  [[gnu::always_inline]] void f64(double v) { le(std::bit_cast<std::uint64_t>(v), 8); }
  [[gnu::always_inline]] void boolean(bool v) { byte(v ? 1 : 0); }
  [[gnu::always_inline]] void str(std::string_view s) {
    const std::size_t n = s.size();
    varint(n);
    copy_bytes(p_, s.data(), n);
    p_ += n;
  }
  [[gnu::always_inline]] void byte(std::uint8_t b) { *p_++ = b; }

  [[nodiscard]] std::uint8_t* position() const { return p_; }
  // Whether every write so far stayed within the room made for it.
  [[nodiscard]] bool within_room() const { return !kGrowing || p_ <= end_; }

private:
  // The 3, 5 or 9 byte forms.
  [[gnu::always_inline]] void long_varint(std::uint64_t v) {
    if constexpr (kGrowing && std::endian::native == std::endian::little) {
      // The slack beyond the room takes the value bytes that the form does not keep.
      const std::uint8_t tag = v <= 0xFFFF ? 251 : v <= 0xFFFFFFFF ? 252 : 253;
      *p_ = tag;
      std::memcpy(p_ + 1, &v, 8);
      p_ += tag == 251 ? 3 : tag == 252 ? 5 : 9;
    } else if (v <= 0xFFFF) {
      *p_++ = 251;
      le(v, 2);
    } else if (v <= 0xFFFFFFFF) {
      *p_++ = 252;
      le(v, 4);
    } else {
      *p_++ = 253;
      le(v, 8);
    }
  }
  [[gnu::always_inline]] void le(std::uint64_t v, int bytes) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p_, &v, static_cast<std::size_t>(bytes));
    } else {
      for (int i = 0; i < bytes; ++i) {
        p_[i] = static_cast<std::uint8_t>(v >> (8 * i));
      }
    }
    p_ += bytes;
  }
  std::uint8_t* p_;
  std::uint8_t* end_ = nullptr;
  ScratchBuffer* buf_ = nullptr;
};

using SpanWriter = BasicSpanWriter<true>;   // over a ScratchBuffer
using SizedWriter = BasicSpanWriter<false>; // over memory sized by a Sizer

// Reads wire values from a payload. The first failure is remembered with its description; every later read
// returns a zero value without reading, so a decoder can read a whole record and check failed() once.
// Descriptions name where the failure happened through the open scopes, innermost first, e.g.
// "invalid bool byte 2 in struct variant ServerMessage::AdminStatus".
class Reader {
public:
  // Records and enums nest at most this deep in the protocol's types.
  static constexpr std::size_t kMaxDepth = 8;

  // Names the record or enum being read while it lives ("struct Vec2", "enum MobKind").
  class Scope {
  public:
    Scope(Reader& r, std::string_view name) : r_(r) { r_.push_scope(name); }
    ~Scope() { r_.pop_scope(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    Reader& r_;
  };

  explicit Reader(std::span<const std::uint8_t> bytes) : pos_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  // The common cases (one-byte varints, in-range tags, whole fixed-size values) are inline; every other case and
  // every failure goes through the out-of-line paths below.
  std::uint32_t u32() { return static_cast<std::uint32_t>(varint(false)); }
  std::uint64_t u64() { return varint(true); }
  std::int32_t i32() {
    const std::uint32_t u = u32();
    return static_cast<std::int32_t>((u >> 1) ^ (~(u & 1U) + 1U));
  }
  std::int64_t i64() {
    const std::uint64_t u = u64();
    return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1U) + 1U));
  }
  float f32() {
    const std::uint8_t* p = nullptr;
    return take(4, p) ? std::bit_cast<float>(static_cast<std::uint32_t>(load_le(p, 4))) : 0.0F;
  }
  double f64() {
    const std::uint8_t* p = nullptr;
    return take(8, p) ? std::bit_cast<double>(load_le(p, 8)) : 0.0;
  }
  bool boolean() {
    if (pos_ != end_ && *pos_ <= 1) [[likely]] {
      return *pos_++ == 1;
    }
    return bad_flag("invalid bool byte ");
  }
  std::string str();
  // The same as `out = str()`, reusing out's storage.
  void str_into(std::string& out) {
    out.clear();
    const std::uint64_t n = count();
    const std::uint8_t* p = nullptr;
    if (failed_ || !take(static_cast<std::size_t>(n), p)) {
      return;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    if (!valid_utf8(bytes)) [[unlikely]] {
      fail("invalid UTF-8 in string");
      return;
    }
    // Building a new string costs less than assign's general path; `out` is mostly a fresh empty field.
    out = std::string(bytes);
  }
  // A list or map count. It must not exceed the bytes left, so callers may reserve min(count, remaining()).
  std::uint64_t count() {
    const std::uint64_t n = varint(true);
    if (n > remaining()) [[unlikely]] {
      fail("unexpected end of input");
      return 0;
    }
    return n;
  }
  // An option tag: false for none, true for some.
  bool option_tag() {
    if (pos_ != end_ && *pos_ <= 1) [[likely]] {
      return *pos_++ == 1;
    }
    return bad_flag("invalid option tag ");
  }
  // An enum's variant index (32-bit range); `variants` is how many the enum declares and `enum_name` its
  // description ("enum TargetType"). An index out of range fails with "invalid variant index {i}, expected
  // variant index 0 <= i < {variants} in {enum_name}...".
  std::uint32_t variant(std::uint32_t variants, std::string_view enum_name) {
    const Scope scope(*this, enum_name);
    const std::uint32_t index = u32();
    if (index >= variants) [[unlikely]] {
      bad_variant(index, variants);
      return 0;
    }
    return index;
  }

  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
  // Records the first failure (`what` went wrong, followed by the open scopes) and stops all further reading.
  void fail(std::string_view what);

private:
  std::uint64_t varint(bool wide) {
    if (pos_ != end_ && *pos_ < 251) [[likely]] {
      return *pos_++;
    }
    return long_varint(wide);
  }
  bool take(std::size_t n, const std::uint8_t*& at) {
    if (remaining() < n) [[unlikely]] {
      fail("unexpected end of input");
      return false;
    }
    at = pos_;
    pos_ += n;
    return true;
  }
  static std::uint64_t load_le(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, p, static_cast<std::size_t>(bytes));
    } else {
      for (int i = 0; i < bytes; ++i) {
        v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
      }
    }
    return v;
  }
  std::uint64_t long_varint(bool wide);
  bool bad_flag(std::string_view what);
  void bad_variant(std::uint32_t index, std::uint32_t variants);
  void push_scope(std::string_view name) {
    assert(depth_ < kMaxDepth && "protocol types nest less deeply than kMaxDepth; raise it if a record was added");
    scope_text_[depth_] = name.data();
    scope_size_[depth_] = name.size();
    ++depth_;
  }
  void pop_scope() { --depth_; }

  const std::uint8_t* pos_;
  const std::uint8_t* end_;
  bool failed_ = false;
  std::string error_;
  // Only the first depth_ entries are ever read; they are left unset so a Reader costs nothing to make.
  std::array<const char*, kMaxDepth> scope_text_; // NOLINT(cppcoreguidelines-pro-type-member-init)
  std::array<std::size_t, kMaxDepth> scope_size_; // NOLINT(cppcoreguidelines-pro-type-member-init)
  std::size_t depth_ = 0;
};

} // namespace velkrin::wire

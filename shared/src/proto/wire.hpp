// Byte-level encoding of the protocol's wire types. Everything inside a frame's payload is little-endian;
// only the frame length (framing code) is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkrin::wire {

// Appends wire values to a byte buffer. Writing cannot fail.
class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

  void varint(std::uint64_t v);  // shortest form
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

// Reads wire values from a payload. The first failure is remembered with its description; every later read
// returns a zero value, so a decoder can read a whole record and check failed() once.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : pos_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  std::uint32_t u32();
  std::uint64_t u64();
  std::int32_t i32();
  std::int64_t i64();
  float f32();
  double f64();
  bool boolean();
  std::string str();
  // A list or map count. It must not exceed the bytes left, so callers may reserve min(count, remaining()).
  std::uint64_t count();
  // An option tag: false for none, true for some.
  bool option_tag();
  // An enum's variant index (32-bit range); `variants` is how many the enum declares.
  std::uint32_t variant(std::uint32_t variants, std::string_view enum_name);

  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
  void fail(std::string description);

 private:
  std::uint64_t varint(bool wide);
  bool take(std::size_t n, const std::uint8_t*& at);

  const std::uint8_t* pos_;
  const std::uint8_t* end_;
  bool failed_ = false;
  std::string error_;
};

// Whether bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view s);

}  // namespace velkrin::wire

/*
 * Converts numbers and strings to and from the bytes of a message payload and manages the scratch
 * memory that frames are built in. Unsigned integers use a variable length: one byte when small,
 * otherwise a tag and 2, 4 or 8 little-endian bytes; signed ones are first folded into unsigned.
 * On the reading side the first failure is recorded and the position jumps to the end, so a caller
 * can test for failure once after a whole message.
 */
#include "proto/wire.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <string>

namespace velkrin::wire {

namespace {
// Values 0 to 250 are their own single byte; these first bytes announce 2, 4 or 8 more.
constexpr std::uint8_t kU16Tag = 251;
constexpr std::uint8_t kU32Tag = 252;
constexpr std::uint8_t kU64Tag = 253;
} // namespace

// Each value grows the buffer once and fills the new bytes in place, instead of one push_back per byte.
void Writer::le(std::uint64_t v, int bytes) {
  const std::size_t at = out_.size();
  out_.resize(at + static_cast<std::size_t>(bytes));
  std::uint8_t* p = out_.data() + at;
  for (int i = 0; i < bytes; ++i) {
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

void Writer::varint(std::uint64_t v) {
  if (v < kU16Tag) {
    out_.push_back(static_cast<std::uint8_t>(v));
    return;
  }
  // Picks the narrowest width: 300 becomes 251, 44, 1, while 70000 needs tag 252 and four bytes.
  const std::uint8_t tag = v <= 0xFFFF ? kU16Tag : v <= 0xFFFFFFFF ? kU32Tag : kU64Tag;
  const int bytes = tag == kU16Tag ? 2 : tag == kU32Tag ? 4 : 8;
  const std::size_t at = out_.size();
  out_.resize(at + 1 + static_cast<std::size_t>(bytes));
  std::uint8_t* p = out_.data() + at;
  p[0] = tag;
  for (int i = 0; i < bytes; ++i) {
    p[1 + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

void Writer::i32(std::int32_t v) {
  // Folds the sign into the lowest bit so small negatives stay short: 0, -1, 1, -2 become 0, 1, 2,
  // 3. Shifting the unsigned copy avoids signed overflow.
  const auto u = (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
  varint(u);
}

void Writer::i64(std::int64_t v) {
  const auto u = (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
  varint(u);
}

void Writer::f32(float v) {
  le(std::bit_cast<std::uint32_t>(v), 4);
}
void Writer::f64(double v) {
  le(std::bit_cast<std::uint64_t>(v), 8);
}

void Writer::str(std::string_view s) {
  // The length counts bytes, not characters.
  varint(s.size());
  out_.insert(out_.end(), s.begin(), s.end());
}

void ScratchBuffer::grow(std::size_t used, std::size_t need) {
  // At least doubling keeps repeated growth cheap: from 4096, a need of 5000 gives 8192 and a need
  // of 20000 gives exactly 20000.
  const std::size_t size = std::max({need, 2 * size_, std::size_t{4096}});
  auto data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  if (used > 0) {
    std::memcpy(data.get(), data_.get(), used);
  }
  data_ = std::move(data);
  size_ = size;
}

void ScratchBuffer::trim(std::size_t keep) {
  if (size_ > keep) {
    data_.reset();
    size_ = 0;
  }
}

detail::WriteSpan detail::grow_scratch(ScratchBuffer& buf, std::uint8_t* at, std::size_t n) {
  // The offset must be taken before grow, which replaces the storage and leaves `at` dangling.
  const auto used = static_cast<std::size_t>(at - buf.data());
  buf.grow(used, used + n + kScratchSlack);
  // The reported end stops kScratchSlack bytes short of the real one; at least n bytes still lie
  // before it.
  return WriteSpan{buf.data() + used, buf.data() + buf.size() - kScratchSlack};
}

void Reader::fail(std::string_view what) {
  if (!failed_) {
    failed_ = true;
    error_ = what;
    // Walks from the innermost scope outwards, so b opened inside a reads "... in b in a".
    for (std::size_t i = depth_; i > 0; --i) {
      error_ += " in ";
      error_.append(scope_text_[i - 1], scope_size_[i - 1]);
    }
  }
  pos_ = end_;
}

std::uint64_t Reader::long_varint(bool wide) {
  const std::uint8_t* p = nullptr;
  if (!take(1, p)) {
    return 0;
  }
  const std::uint8_t first = *p;
  int bytes = 0;
  if (first < kU16Tag) {
    return first;
  }
  if (first == kU16Tag) {
    bytes = 2;
  } else if (first == kU32Tag) {
    bytes = 4;
  } else if (first == kU64Tag && wide) {
    // The 8-byte form is accepted only for 64-bit values; otherwise tag 253 is an error, like 254
    // and 255.
    bytes = 8;
  } else {
    fail("invalid varint first byte " + std::to_string(first) + (wide ? "" : " for a 32-bit value"));
    return 0;
  }
  if (!take(static_cast<std::size_t>(bytes), p)) {
    return 0;
  }
  return load_le(p, bytes);
}

bool Reader::bad_flag(std::string_view what) {
  const std::uint8_t* p = nullptr;
  // Consumes the offending byte so the message can show its value.
  if (take(1, p)) {
    fail(std::string(what) + std::to_string(*p));
  }
  return false;
}

void Reader::bad_variant(std::uint32_t index, std::uint32_t variants) {
  fail("invalid variant index " + std::to_string(index) + ", expected variant index 0 <= i < " +
       std::to_string(variants));
}

std::string Reader::str() {
  std::string s;
  str_into(s);
  return s;
}

// Returns the sequence's length in bytes, or 0 if it is malformed; cp may already be changed then.
// Needs i < s.size(). For C3 A9, cp goes from 3 to 0xE9 and the result is 2.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1FU;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0FU;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07U;
    min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < len) {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      return 0;
    }
    cp = (cp << 6) | (b & 0x3FU);
  }
  // Rejects overlong forms, surrogates and values beyond Unicode: C0 80 yields 0, below the
  // two-byte minimum 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Most text is ASCII: skip it eight bytes at a time.
    while (s.size() - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, s.data() + i, sizeof word);
      // Tests the top bit of all eight bytes at once, so byte order does not matter.
      if ((word & 0x8080808080808080ULL) != 0) {
        break;
      }
      i += 8;
    }
    // The word loop may have consumed the whole string, and s[i] below needs a byte left.
    if (i == s.size()) {
      break;
    }
    // Short strings and tails: ASCII bytes without a call each.
    if (static_cast<std::uint8_t>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = decode_utf8(s, i, cp);
    if (len == 0) {
      return false;
    }
    i += len;
  }
  return true;
}

} // namespace velkrin::wire

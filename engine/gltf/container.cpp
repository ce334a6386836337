// The .glb container checked before the JSON reader sees it, and text from the file made safe for the log.
#include "engine/gltf/convert_internal.hpp"

#include <cstring>
#include <fmt/format.h>

namespace engine::gltf_detail {
namespace {

constexpr std::uint32_t kGlbMagic = 0x46546C67; // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;

// Assembles a little-endian value byte by byte, independent of the host's byte order and of
// alignment. The caller must ensure that `at + 3` lies inside `bytes`.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8U) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16U) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24U);
}

// Only chooses the wording of an error in glb_json_chunk. Empty or all-blank input gives false.
bool starts_like_json(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    if (b == ' ' || b == '\t' || b == '\r' || b == '\n') {
      continue;
    }
    return b == '{';
  }
  return false;
}

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence(std::string_view s) {
  // `s` must not be empty. Lead bytes C0 and C1 are left out because they could only start
  // overlong forms, and those above F4 because they would exceed U+10FFFF.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1FU;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0FU;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07U;
  } else {
    return 0;
  }
  if (s.size() < n) {
    return 0;
  }
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0U) != 0x80U) {
      return 0;
    }
    // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    cp = (cp << 6U) | (b & 0x3FU);
  }
  // Overlong two-byte forms are already excluded by the lead byte range. E0 80 AF decodes to 0x2F,
  // below 0x800, and is refused here.
  const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  return overlong || surrogate || cp > 0x10FFFF ? 0 : n;
}

} // namespace

// The layout is magic at 0, version at 4, total length at 8, JSON chunk length at 12, its type at
// 16 and the JSON from 20. The result is a view into `bytes`, so the caller must keep them alive.
base::Result<std::span<const std::uint8_t>> glb_json_chunk(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || read_u32(bytes, 0) != kGlbMagic) {
    if (starts_like_json(bytes)) {
      return base::Error{"a glTF JSON text (.gltf), not a glTF binary (.glb)"};
    }
    return base::Error{"the file does not begin with the glTF binary header"};
  }
  if (bytes.size() < kHeaderBytes) {
    return base::Error{fmt::format("truncated: the file ends within its {}-byte header", kHeaderBytes)};
  }
  const std::uint32_t version = read_u32(bytes, 4);
  if (version == 1) {
    return base::Error{"a glTF 1.0 binary: only glTF 2.0 is read"};
  }
  if (version != 2) {
    return base::Error{fmt::format("glTF binary version {}: only version 2 is read", version)};
  }
  const std::uint32_t length = read_u32(bytes, 8);
  // The file may be longer than the header says; bytes beyond `length` are ignored.
  if (length > bytes.size()) {
    return base::Error{fmt::format("truncated: the header gives {} bytes, the file has {}", length, bytes.size())};
  }
  // Together with the test above, this guarantees that the chunk header can be read and that the
  // subtraction below cannot wrap. A length of 100 leaves at most 80 bytes of JSON.
  if (length < kHeaderBytes + kChunkHeaderBytes) {
    return base::Error{fmt::format("the header gives {} bytes, too few for the JSON chunk", length)};
  }
  const std::uint32_t json_length = read_u32(bytes, kHeaderBytes);
  if (read_u32(bytes, kHeaderBytes + 4) != kJsonChunk) {
    return base::Error{"the first chunk is not the JSON chunk"};
  }
  if (json_length > length - kHeaderBytes - kChunkHeaderBytes) {
    return base::Error{fmt::format("truncated: the JSON chunk of {} bytes runs past the end of the {}-byte file",
                                   json_length, length)};
  }
  return bytes.subspan(kHeaderBytes + kChunkHeaderBytes, json_length);
}

std::optional<std::string> json_nesting_problem(std::span<const std::uint8_t> json, std::size_t max_depth) {
  // One pass, no recursion: brackets inside strings do not count.
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const std::uint8_t c = json[i];
    if (in_string) {
      // The byte after a backslash is consumed whatever it is, so an escaped quote does not end
      // the string, and in "\\" the second backslash does not escape the closing quote.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Exactly max_depth levels are allowed: with a limit of 2, "[[" passes and a third bracket
      // fails.
      if (++depth > max_depth) {
        return fmt::format("its JSON nests arrays and objects deeper than {} levels (at byte {} of the JSON)",
                           max_depth, i);
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

std::string log_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c >= 0x20 && c < 0x7F) {
      // Doubling the backslash keeps a name that literally contains \x0a distinct from one with an
      // escaped newline byte.
      if (c == '\\') {
        out += "\\\\";
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    if (const std::size_t n = c >= 0x80 ? utf8_sequence(raw.substr(i)) : 0; n > 0) {
      out.append(raw.substr(i, n));
      i += n;
      continue;
    }
    // Only one byte is escaped before scanning resumes, so a broken sequence does not swallow the
    // valid text behind it: C3 41 becomes \xc3A.
    out += fmt::format("\\x{:02x}", c);
    ++i;
  }
  return out;
}

} // namespace engine::gltf_detail

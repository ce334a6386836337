#include "text.hpp"

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <vector>

#if !defined(_WIN32)
#include <clocale>
#include <cwctype>
#endif

namespace velkrin::client {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Simple case mappings from the C library's Unicode locale (the "C" locale maps ASCII only).
#if defined(_WIN32)
char32_t lower_simple(char32_t c) {
  return c > 0xFFFF ? c : static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
}
char32_t upper_simple(char32_t c) {
  return c > 0xFFFF ? c : static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
}
#else
locale_t unicode_locale() {
  static const locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return l != nullptr ? l : ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
  }();
  return loc;
}
char32_t lower_simple(char32_t c) {
  if (c < 0x80) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  }
  const locale_t loc = unicode_locale();
  return loc == nullptr ? c : static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), loc));
}
char32_t upper_simple(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
  }
  const locale_t loc = unicode_locale();
  return loc == nullptr ? c : static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), loc));
}
#endif

bool is_cased(char32_t c) {
  return lower_simple(c) != c || upper_simple(c) != c;
}

// The characters a word's case context looks through: apostrophes, dots, modifier marks and combining marks.
bool is_case_ignorable(char32_t c) {
  return c == 0x27 || c == 0x2E || c == 0x3A || c == 0x5E || c == 0x60 || c == 0xA8 || c == 0xAD || c == 0xAF ||
         c == 0xB4 || c == 0xB7 || c == 0xB8 || c == 0x2019 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x483 && c <= 0x489) || (c >= 0x2B0 && c <= 0x2FF);
}

} // namespace

std::string unicode_lower(std::string_view s) {
  std::vector<char32_t> cps;
  std::vector<std::size_t> lens;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    std::size_t len = wire::decode_utf8(s, i, cp);
    if (len == 0) {
      cp = 0xFFFFFFFF; // a byte that is kept as it is
      len = 1;
    }
    cps.push_back(cp);
    lens.push_back(len);
    i += len;
  }
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  for (std::size_t k = 0; k < cps.size(); at += lens[k], ++k) {
    const char32_t cp = cps[k];
    if (cp == 0xFFFFFFFF) {
      out += s[at];
    } else if (cp == 0x130) { // capital I with dot above: i and a combining dot
      append_utf8(out, 'i');
      append_utf8(out, 0x307);
    } else if (cp == 0x3A3) { // capital sigma: the final form at the end of a word
      auto cased_before = [&] {
        for (std::size_t j = k; j-- > 0;) {
          if (cps[j] == 0xFFFFFFFF || !is_case_ignorable(cps[j])) {
            return cps[j] != 0xFFFFFFFF && is_cased(cps[j]);
          }
        }
        return false;
      };
      auto cased_after = [&] {
        for (std::size_t j = k + 1; j < cps.size(); ++j) {
          if (cps[j] == 0xFFFFFFFF || !is_case_ignorable(cps[j])) {
            return cps[j] != 0xFFFFFFFF && is_cased(cps[j]);
          }
        }
        return false;
      };
      append_utf8(out, cased_before() && !cased_after() ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, lower_simple(cp));
    }
  }
  return out;
}

std::string_view trim_unicode(std::string_view s) {
  // Leading: walk forward over white space.
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp = 0;
    const std::size_t len = wire::decode_utf8(s, begin, cp);
    if (len == 0 || !is_white_space(cp)) {
      break;
    }
    begin += len;
  }
  // Trailing: find the end of the last code point that is not white space.
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    char32_t cp = 0;
    std::size_t len = wire::decode_utf8(s, i, cp);
    if (len == 0) {
      len = 1; // not valid UTF-8: keep the byte as content
      end = i + len;
    } else if (!is_white_space(cp)) {
      end = i + len;
    }
    i += len;
  }
  return s.substr(begin, end - begin);
}

void clip_text(std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) {
    return;
  }
  std::size_t keep = max_bytes - kEllipsis.size();
  // Back to the first byte of the character the cut falls in; a character has at most three bytes after its first.
  for (int i = 0; i < 3 && keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0U) == 0x80U; ++i) {
    --keep;
  }
  text.resize(keep);
  text += kEllipsis;
  text.shrink_to_fit();
}

} // namespace velkrin::client

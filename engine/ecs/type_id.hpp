// Dense per-process ids and readable names for types; the world indexes its storages by these ids.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace engine {

using TypeIndex = std::uint32_t;

namespace detail {
inline std::atomic<TypeIndex> g_next_type_index{0};

template <class T> constexpr std::string_view raw_type_name() {
  return __PRETTY_FUNCTION__;
}

// "constexpr std::string_view engine::detail::raw_name_of() [with auto F = ns::fn; ...]" -> "ns::fn"
constexpr std::string_view cut_with(std::string_view s, std::string_view key) {
  auto b = s.find(key);
  if (b == std::string_view::npos)
    return s;
  b += key.size();
  auto e = s.find_first_of(";]", b);
  // Skip separators nested in template arguments.
  int depth = 0;
  for (auto i = b; i < s.size(); ++i) {
    char c = s[i];
    if (c == '<' || c == '(' || c == '[')
      ++depth;
    if (c == '>' || c == ')')
      --depth;
    if (depth < 0 || (depth == 0 && (c == ';' || c == ']'))) {
      e = i;
      break;
    }
  }
  return s.substr(b, e - b);
}
} // namespace detail

template <class T> TypeIndex type_index() {
  static const TypeIndex id = detail::g_next_type_index.fetch_add(1, std::memory_order_relaxed);
  return id;
}

// Readable, qualified name of T, e.g. "velkrin::client::Session"; for messages and default system names.
template <class T> constexpr std::string_view type_name() {
  return detail::cut_with(detail::raw_type_name<T>(), "T = ");
}

} // namespace engine

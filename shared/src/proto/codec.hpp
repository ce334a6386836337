// Wire codec of every record, enum and message: one field list per record drives writing, sizing and reading.
// Framing (proto/frame.hpp) is built on it; tests, tools and the server may use it for single values.
//
//   std::vector<std::uint8_t> bytes = wire::encode_value(Vec2{1.0F, -0.5F});   // 00 00 80 3F 00 00 00 BF
//   base::Result<Vec2, IoError> v = wire::decode_value<Vec2>(bytes);           // InvalidData on bad bytes
//   wire::read_value(reader, value);  wire::write_value(writer, value);        // inside larger buffers
//
// Reading is hostile-input safe: counts and lengths beyond the bytes left fail; lists reserve at most
// min(count, 1 MiB of elements) in advance; maps keep the later entry of a repeated key; every step is linear.
#pragma once

#include "base/result.hpp"
#include "proto/account.hpp"
#include "proto/client_message.hpp"
#include "proto/common.hpp"
#include "proto/io_error.hpp"
#include "proto/item_stack.hpp"
#include "proto/server_message.hpp"
#include "proto/stats.hpp"
#include "proto/wire.hpp"
#include "proto/world.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velkrin::wire {

// Field list of a record: `name` as reading failures call it and `fields(ar, v)` calling ar with every field in
// wire order. Specialised below for every record and message variant.
template <class T> struct Record;
// Variant name and count of a plain enum, or of a message enum (std::variant).
template <class T> struct Enum;

template <class T>
concept WireRecord = requires {
  Record<T>::name;
};
template <class T>
concept WireEnum = requires {
  Enum<T>::count;
};

// Pre-allocation for a list never exceeds this much memory, whatever count a frame states.
inline constexpr std::size_t kMaxPreallocBytes = std::size_t{1} << 20;

namespace detail {
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class K, class V> struct IsMap<std::map<K, V>> : std::true_type {};
template <class T> struct IsArray : std::false_type {};
template <class T, std::size_t N> struct IsArray<std::array<T, N>> : std::true_type {};
template <class T> struct IsPair : std::false_type {};
template <class A, class B> struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T> struct IsVariant : std::false_type {};
template <class... T> struct IsVariant<std::variant<T...>> : std::true_type {};
template <class T> inline constexpr bool kUnsupported = false;
} // namespace detail

namespace detail {
// An in-order walk over a map's entries. libstdc++ steps its iterator through an out-of-line call per entry, which
// costs more than writing a small entry; done inline, the next node's loads also overlap the writing of this one.
// `next` is only called on an entry that has a successor, so the walk never meets the tree's header node.
#if defined(__GLIBCXX__)
template <class M> struct MapWalk {
  using Node = const std::_Rb_tree_node_base*;
  [[gnu::always_inline]] static Node first(const M& m) { return m.begin()._M_node; }
  [[gnu::always_inline]] static const typename M::value_type& entry(Node x) { return *typename M::const_iterator(x); }
  [[gnu::always_inline]] static Node next(Node x) {
    if (x->_M_right != nullptr) {
      x = x->_M_right;
      while (x->_M_left != nullptr) {
        x = x->_M_left;
      }
      return x;
    }
    Node up = x->_M_parent;
    while (x == up->_M_right) {
      x = up;
      up = up->_M_parent;
    }
    return up;
  }
};
#else
template <class M> struct MapWalk {
  using Node = typename M::const_iterator;
  static Node first(const M& m) { return m.begin(); }
  static const typename M::value_type& entry(Node x) { return *x; }
  static Node next(Node x) { return ++x; }
};
#endif

// Most bytes a value of T takes apart from string contents and the elements of its lists and maps.
template <class T> constexpr std::size_t max_fixed();

struct FixedSum {
  template <class... F>
  std::integral_constant<std::size_t, (max_fixed<F>() + ... + std::size_t{0})> operator()(const F&... /*f*/) const {
    return {};
  }
};

// Different encodings share a greatest size (a 32-bit varint and an enum, a 64-bit varint and a length prefix).
// NOLINTBEGIN(bugprone-branch-clone)
template <class T> constexpr std::size_t max_fixed() {
  if constexpr (std::is_same_v<T, bool>) {
    return 1;
  } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t>) {
    return 5;
  } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
    return 9;
  } else if constexpr (std::is_same_v<T, float>) {
    return 4;
  } else if constexpr (std::is_same_v<T, double>) {
    return 8;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return 9;
  } else if constexpr (IsOptional<T>::value) {
    return 1 + max_fixed<typename T::value_type>();
  } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
    return 9;
  } else if constexpr (IsArray<T>::value) {
    return std::tuple_size_v<T> * max_fixed<typename T::value_type>();
  } else if constexpr (IsPair<T>::value) {
    return max_fixed<std::remove_cv_t<typename T::first_type>>() + max_fixed<typename T::second_type>();
  } else if constexpr (IsVariant<T>::value || WireEnum<T>) {
    return 5;
  } else if constexpr (WireRecord<T>) {
    return decltype(Record<T>::fields(FixedSum{}, std::declval<const T&>()))::value;
  } else {
    static_assert(kUnsupported<T>, "this type has no wire encoding");
  }
}
// NOLINTEND(bugprone-branch-clone)

// The content bytes of the strings of a value, not counting those inside its lists and maps.
template <class T> [[gnu::always_inline]] inline std::size_t string_bytes(const T& v);

struct StringBytes {
  template <class... F> [[gnu::always_inline]] std::size_t operator()(const F&... f) const {
    return (string_bytes(f) + ... + std::size_t{0});
  }
};

template <class T> [[gnu::always_inline]] inline std::size_t string_bytes(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v.size();
  } else if constexpr (IsOptional<T>::value) {
    return v ? string_bytes(*v) : 0;
  } else if constexpr (IsArray<T>::value) {
    std::size_t n = 0;
    for (const auto& e : v) {
      n += string_bytes(e);
    }
    return n;
  } else if constexpr (IsPair<T>::value) {
    return string_bytes(v.first) + string_bytes(v.second);
  } else if constexpr (WireRecord<T>) {
    return Record<T>::fields(StringBytes{}, v);
  } else {
    return 0;
  }
}

// After the elements of a list or map: room for what is left of the unit, at most all of it.
template <class Out, class U>
[[gnu::always_inline]] inline void room_for_rest([[maybe_unused]] Out& out, [[maybe_unused]] const U& unit) {
  if constexpr (Out::kChecks) {
    out.room(max_fixed<U>() + string_bytes(unit));
  }
}

template <class Out, class U> struct PutEach;
} // namespace detail

template <class Out, class T> [[gnu::always_inline]] inline void put(Out& out, const T& v);

// Writes one value inside `unit`, the value that the last room check covered: a checking writer (a SpanWriter)
// has room for everything of `unit` still to be written apart from the elements of lists and maps. So only a
// unit (a whole value, or one element of a list or map) checks for room, once, for all its fixed-size fields and
// strings; after the elements of a list or map the rest of the unit checks again.
template <class Out, class T, class U> [[gnu::always_inline]] inline void put_in(Out& out, const T& v, const U& unit) {
  if constexpr (std::is_same_v<T, bool>) {
    out.boolean(v);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    out.u32(v);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    out.u64(v);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    out.i32(v);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    out.i64(v);
  } else if constexpr (std::is_same_v<T, float>) {
    out.f32(v);
  } else if constexpr (std::is_same_v<T, double>) {
    out.f64(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.str(v);
  } else if constexpr (detail::IsOptional<T>::value) {
    out.byte(v ? 1 : 0);
    if (v) {
      put_in(out, *v, unit);
    }
  } else if constexpr (detail::IsVector<T>::value) {
    out.varint(v.size());
    for (const auto& e : v) {
      put(out, e);
    }
    detail::room_for_rest(out, unit);
  } else if constexpr (detail::IsMap<T>::value) {
    using Walk = detail::MapWalk<T>;
    std::size_t left = v.size();
    out.varint(left);
    if (left != 0) {
      typename Walk::Node x = Walk::first(v);
      for (;;) {
        // The next node is found before this entry is written, so its loads overlap the writing.
        const typename Walk::Node after = left > 1 ? Walk::next(x) : x;
        put(out, Walk::entry(x));
        if (--left == 0) {
          break;
        }
        x = after;
      }
    }
    detail::room_for_rest(out, unit);
  } else if constexpr (detail::IsArray<T>::value) {
    for (const auto& e : v) {
      put_in(out, e, unit);
    }
  } else if constexpr (detail::IsPair<T>::value) {
    put_in(out, v.first, unit);
    put_in(out, v.second, unit);
  } else if constexpr (detail::IsVariant<T>::value) {
    out.u32(static_cast<std::uint32_t>(v.index()));
    // The visitor's call leaves inlined code: each alternative is written through a local copy of the writer.
    std::visit(
        [&out](const auto& alt) {
          Out local = out;
          put(local, alt);
          out = local;
        },
        v);
    detail::room_for_rest(out, unit);
  } else if constexpr (WireEnum<T>) {
    out.u32(static_cast<std::uint32_t>(v));
  } else if constexpr (WireRecord<T>) {
    Record<T>::fields(detail::PutEach<Out, U>{out, unit}, v);
  } else {
    static_assert(detail::kUnsupported<T>, "this type has no wire encoding");
  }
}

// Writes (Out = SpanWriter or SizedWriter) or sizes (Out = Sizer) one value. Inlined whole into the enclosing
// record: a call per field costs as much as writing it.
template <class Out, class T> [[gnu::always_inline]] inline void put(Out& out, const T& v) {
  if constexpr (Out::kChecks) {
    out.room(detail::max_fixed<T>() + detail::string_bytes(v));
  }
  put_in(out, v, v);
}

namespace detail {
template <class Out, class U> struct PutEach {
  Out& out;
  const U& unit;
  template <class... F> [[gnu::always_inline]] void operator()(const F&... f) const { (put_in(out, f, unit), ...); }
};
} // namespace detail

template <class T> void get(Reader& r, T& v);

namespace detail {
template <class V, std::size_t... I>
void get_alternative(Reader& r, V& out, std::size_t index, std::index_sequence<I...>) {
  using Fn = void (*)(Reader&, V&);
  static constexpr std::array<Fn, sizeof...(I)> kTable = {
      [](Reader& rr, V& o) { get(rr, o.template emplace<I>()); }...};
  kTable[index](r, out);
}
} // namespace detail

// Reads one value in place. After a failure `v` holds a partial value and r.failed() is set.
template <class T> [[gnu::always_inline]] inline void get(Reader& r, T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    v = r.boolean();
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    v = r.u32();
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    v = r.u64();
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    v = r.i32();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    v = r.i64();
  } else if constexpr (std::is_same_v<T, float>) {
    v = r.f32();
  } else if constexpr (std::is_same_v<T, double>) {
    v = r.f64();
  } else if constexpr (std::is_same_v<T, std::string>) {
    r.str_into(v);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (r.option_tag()) {
      get(r, v.emplace());
    } else {
      v.reset();
    }
  } else if constexpr (detail::IsVector<T>::value) {
    // count() never exceeds the bytes left and every element takes at least one byte.
    const std::uint64_t n = r.count();
    v.clear();
    v.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, kMaxPreallocBytes / sizeof(typename T::value_type))));
    for (std::uint64_t i = 0; i < n && !r.failed(); ++i) {
      get(r, v.emplace_back());
    }
  } else if constexpr (detail::IsMap<T>::value) {
    const std::uint64_t n = r.count();
    v.clear();
    for (std::uint64_t i = 0; i < n && !r.failed(); ++i) {
      typename T::key_type key{};
      get(r, key);
      if (r.failed()) {
        break;
      }
      // Writers send keys in ascending order, which makes the end() hint exact. A repeated key keeps the later
      // value: the entry is reset and read again in place.
      const std::size_t before = v.size();
      const auto at = v.try_emplace(v.end(), std::move(key));
      if (v.size() == before) {
        at->second = typename T::mapped_type{};
      }
      get(r, at->second);
    }
  } else if constexpr (detail::IsArray<T>::value) {
    for (auto& e : v) {
      get(r, e);
    }
  } else if constexpr (detail::IsPair<T>::value) {
    get(r, v.first);
    get(r, v.second);
  } else if constexpr (detail::IsVariant<T>::value) {
    const std::uint32_t index = r.variant(Enum<T>::count, Enum<T>::name);
    if (!r.failed()) {
      detail::get_alternative(r, v, index, std::make_index_sequence<std::variant_size_v<T>>{});
    }
  } else if constexpr (WireEnum<T>) {
    v = static_cast<T>(r.variant(Enum<T>::count, Enum<T>::name));
  } else if constexpr (WireRecord<T>) {
    const Reader::Scope scope(r, Record<T>::name);
    Record<T>::fields([&r](auto&... f) { (void)(... && (get(r, f), !r.failed())); }, v);
  } else {
    static_assert(detail::kUnsupported<T>, "this type has no wire encoding");
  }
}

template <class T> std::size_t encoded_size(const T& v) {
  Sizer s;
  put(s, v);
  return s.size();
}

template <class T> void write_value(Writer& w, const T& v) {
  put(w, v);
}

template <class T> void read_value(Reader& r, T& v) {
  get(r, v);
}

namespace detail {
template <class Msg, std::size_t... I>
void read_message_alternative(Reader& r, std::vector<Msg>& out, std::size_t index, std::index_sequence<I...>) {
  using Fn = void (*)(Reader&, std::vector<Msg>&);
  static constexpr std::array<Fn, sizeof...(I)> kTable = {[](Reader& rr, std::vector<Msg>& o) {
    Msg& m = o.emplace_back(std::in_place_index<I>);
    get(rr, *std::get_if<I>(&m));
  }...};
  kTable[index](r, out);
}
} // namespace detail

// Reads one message (a message enum) and appends it to `out`, built in place there: no default message is made,
// moved and destroyed per frame. After a failure r.failed() is set and `out` may end in a partial message.
template <class Msg> void read_message(Reader& r, std::vector<Msg>& out) {
  const std::uint32_t index = r.variant(Enum<Msg>::count, Enum<Msg>::name);
  if (!r.failed()) {
    detail::read_message_alternative(r, out, index, std::make_index_sequence<std::variant_size_v<Msg>>{});
  }
}

// The bytes of one value, with no frame around it.
template <class T> std::vector<std::uint8_t> encode_value(const T& v) {
  std::vector<std::uint8_t> out(encoded_size(v));
  SizedWriter w(out.data());
  put(w, v);
  assert(w.position() == out.data() + out.size() && "the sizer and the writer agree on every value's size");
  return out;
}

// One value read from the front of `bytes`; bytes after it are ignored. A failure is an InvalidData error whose
// text is the reader's description.
template <class T> base::Result<T, IoError> decode_value(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  T v{};
  get(r, v);
  if (r.failed()) {
    return IoError{IoErrorKind::InvalidData, r.error()};
  }
  return v;
}

} // namespace velkrin::wire

#include "proto/codec_fields.hpp" // IWYU pragma: export

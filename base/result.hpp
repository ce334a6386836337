// The one shape for a value or an error, below every layer: shared/, engine/ and client/ return a `Result` for an
// expected failure (outside input) instead of throwing.
//
//   base::Result<T>      a T or a base::Error (a message text):  if (!r) report(r.error().message); else use(*r);
//   base::Result<T, E>   a T or an E, for errors that carry more than a text (an I/O error's kind and OS code)
//
// Asking a result for what it does not hold (value() of a failure, error() of a success) is a bug of the caller,
// never outside input: in every build, Release too, it names what was asked on stderr and aborts (where the
// program has a fatal-signal handler, it then records the stack that led there).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

struct Error {
  std::string message;

  bool operator==(const Error&) const = default;
};

namespace detail {

// The text an error carries, for the misuse report; errors without one report nothing.
template <class E> std::string_view error_text(const E& error) {
  if constexpr (requires { std::string_view(error.message); }) {
    return error.message;
  } else if constexpr (requires { std::string_view(error.text); }) {
    return error.text;
  } else {
    return {};
  }
}

[[noreturn]] inline void misuse(const char* asked, const char* held, std::string_view error) {
  std::fprintf(stderr, "base::Result::%s asked of a result that holds %s", asked, held);
  if (!error.empty()) {
    std::fprintf(stderr, " (\"%.*s\")", static_cast<int>(error.size()), error.data());
  }
  std::fputs("; check ok() first\n", stderr);
  std::fflush(stderr);
  std::abort();
}

} // namespace detail

template <class T, class E = Error> class [[nodiscard]] Result {
  static_assert(!std::is_reference_v<T> && !std::is_void_v<T>, "a Result holds a value");
  static_assert(!std::is_same_v<std::remove_cv_t<T>, E>, "a value of the error's own type could be either");

public:
  using value_type = T;
  using error_type = E;

  // Implicit from either side, so that a function simply returns its value or its error. The requires-clause keeps
  // Result itself out, so copies and moves still reach their own constructors (clang-tidy 14 reads only enable_if).
  // NOLINTBEGIN(bugprone-forwarding-reference-overload)
  template <class U = T>
  explicit(!std::is_convertible_v<U, T>) Result(U&& value) // NOLINT(google-explicit-constructor)
      requires(std::is_constructible_v<T, U> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
               !std::is_same_v<std::remove_cvref_t<U>, E>)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  // NOLINTEND(bugprone-forwarding-reference-overload)
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {} // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  [[nodiscard]] T& value() & { return held(*this, "value()"); }
  [[nodiscard]] const T& value() const& { return held(*this, "value()"); }
  [[nodiscard]] T&& value() && { return std::move(held(*this, "value()")); }
  T& operator*() & { return held(*this, "operator*"); }
  const T& operator*() const& { return held(*this, "operator*"); }
  T&& operator*() && { return std::move(held(*this, "operator*")); }
  T* operator->() { return &held(*this, "operator->"); }
  const T* operator->() const { return &held(*this, "operator->"); }

  [[nodiscard]] const E& error() const& { return failure(*this, "error()"); }
  [[nodiscard]] E&& error() && { return std::move(failure(*this, "error()")); }

private:
  // `Self` is Result or const Result, so that one body serves both.
  template <class Self> static auto& held(Self& self, const char* asked) {
    if (auto* value = std::get_if<0>(&self.v_)) {
      return *value;
    }
    const E* error = std::get_if<1>(&self.v_);
    detail::misuse(asked, "an error", error != nullptr ? detail::error_text(*error) : "");
  }
  template <class Self> static auto& failure(Self& self, const char* asked) {
    if (auto* error = std::get_if<1>(&self.v_)) {
      return *error;
    }
    detail::misuse(asked, "a value", "");
  }

  std::variant<T, E> v_;
};

} // namespace base

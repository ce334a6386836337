// A value or an error, for the few shared rules that report an expected failure (no exceptions for those).
#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace velkrin {

template <class T, class E> class Result {
public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {} // NOLINT(google-explicit-constructor)
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {} // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  [[nodiscard]] const T& value() const {
    assert(ok() && "value() asked of a failed result; check ok() first");
    return std::get<0>(v_);
  }
  T& value() {
    assert(ok() && "value() asked of a failed result; check ok() first");
    return std::get<0>(v_);
  }
  [[nodiscard]] const E& error() const {
    assert(!ok() && "error() asked of a successful result; check ok() first");
    return std::get<1>(v_);
  }

private:
  std::variant<T, E> v_;
};

} // namespace velkrin

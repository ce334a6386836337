// A value or an error text: what loaders and decoders return for outside input that may be bad.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace engine {

struct AssetError {
  std::string message;
};

template <class T> class [[nodiscard]] AssetResult {
public:
  AssetResult(T value) : v_(std::move(value)) {}          // NOLINT(google-explicit-constructor)
  AssetResult(AssetError error) : v_(std::move(error)) {} // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  [[nodiscard]] T& value() {
    assert(ok() && "value() of a failed result");
    return std::get<0>(v_);
  }
  [[nodiscard]] const T& value() const {
    assert(ok() && "value() of a failed result");
    return std::get<0>(v_);
  }
  [[nodiscard]] const std::string& error() const {
    assert(!ok() && "error() of a successful result");
    return std::get<1>(v_).message;
  }

private:
  std::variant<T, AssetError> v_;
};

inline AssetError asset_error(std::string message) {
  return AssetError{std::move(message)};
}

} // namespace engine

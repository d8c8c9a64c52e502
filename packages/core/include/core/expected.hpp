// A value or an error: the return type of every call that can fail.
//
// C++20 has no std::expected, so this is the small subset the project uses:
//   Expected<T, E> r = call();
//   if (!r) return core::fail(r.error());   // propagate
//   use(*r);
// Expected<void, E> carries only success or the error. Both are [[nodiscard]]:
// a failure cannot be dropped silently.
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace plotforge::core {

// The error half of an Expected, so `return fail(e);` converts to any Expected<T, E>.
template <class E>
struct Failure {
  E error;
};

template <class E>
[[nodiscard]] Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  Expected(const T& value) : data_(std::in_place_index<0>, value) {}
  Expected(T&& value) : data_(std::in_place_index<0>, std::move(value)) {}
  template <class... Args>
  explicit Expected(std::in_place_t, Args&&... args)
      : data_(std::in_place_index<0>, std::forward<Args>(args)...) {}
  template <class G>
    requires std::is_constructible_v<E, G>
  Expected(Failure<G> failure) : data_(std::in_place_index<1>, std::move(failure.error)) {}

  bool has_value() const noexcept { return data_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { assert(has_value()); return *std::get_if<0>(&data_); }
  const T& value() const& { assert(has_value()); return *std::get_if<0>(&data_); }
  T&& value() && { assert(has_value()); return std::move(*std::get_if<0>(&data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!has_value()); return *std::get_if<1>(&data_); }
  const E& error() const& { assert(!has_value()); return *std::get_if<1>(&data_); }
  E&& error() && { assert(!has_value()); return std::move(*std::get_if<1>(&data_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  template <class G>
    requires std::is_constructible_v<E, G>
  Expected(Failure<G> failure) : error_(std::move(failure.error)) {}

  bool has_value() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }

  E& error() & { assert(error_); return *error_; }
  const E& error() const& { assert(error_); return *error_; }
  E&& error() && { assert(error_); return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace plotforge::core

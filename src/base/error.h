// Errors are values. An Error is either none (the default) or carries a
// message, an optional wrapped cause and an identity: copies of one error
// share it, so a sentinel declared once can be recognised anywhere in a
// chain of wrapped causes with Is().
//
//   inline const Error ErrNotFound = NewError("not found");
//   Error e = Wrap(ErrNotFound, "open package");   // "open package: not found"
//   if (Is(e, ErrNotFound)) ...
//
// Expected<T> holds a value or an error for functions that return both.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qz {

class [[nodiscard]] Error {
 public:
  Error() = default;

  // True when this is an error, false for none.
  explicit operator bool() const { return impl_ != nullptr; }

  // The full message; empty for none.
  const std::string& Message() const;

  // The wrapped cause, or none.
  Error Cause() const;

  // Identity: true when both are the same error value (or both none).
  friend bool operator==(const Error& a, const Error& b) { return a.impl_ == b.impl_; }

 private:
  struct Impl {
    std::string message;
    std::shared_ptr<const Impl> cause;
  };
  explicit Error(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;

  friend Error NewError(std::string message);
  friend Error WrapMessage(const Error& cause, std::string message);
};

// A new error with its own identity.
Error NewError(std::string message);

// A new error whose message is `message` (which usually quotes the cause's
// message) and which keeps `cause` attached. Wrapping none gives none.
Error WrapMessage(const Error& cause, std::string message);

// "prefix: cause" with the cause attached. Wrapping none gives none.
Error Wrap(const Error& cause, std::string_view prefix);

// Whether `target` is `err` or any cause wrapped inside it.
bool Is(const Error& err, const Error& target);

// Outcome of a function that produces a value or fails.
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Expected(Error err) : v_(std::in_place_index<1>, std::move(err)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // None when a value is held.
  Error error() const { return ok() ? Error() : std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace qz

#pragma once
// The answer of an operation that may refuse: a value, or a short reason a
// player can read. Refusals are ordinary outcomes here (an illegal move, a
// damaged history), so they travel as values; nothing is thrown.
#include <string>
#include <utility>
#include <variant>

struct Refusal {
  std::string reason;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Refusal refusal) : v_(std::move(refusal)) {}

  bool Ok() const { return v_.index() == 0; }
  explicit operator bool() const { return Ok(); }
  // Only when Ok().
  T& Value() { return std::get<0>(v_); }
  const T& Value() const { return std::get<0>(v_); }
  T& operator*() { return Value(); }
  const T& operator*() const { return Value(); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }
  // Empty when Ok().
  const std::string& Reason() const {
    static const std::string kNone;
    return Ok() ? kNone : std::get<1>(v_).reason;
  }

 private:
  std::variant<T, Refusal> v_;
};

struct Done {};
// Success with nothing to hand back, or a reason.
using Status = Result<Done>;
inline Status Ok() { return Done{}; }
inline Refusal Refuse(std::string reason) { return Refusal{std::move(reason)}; }

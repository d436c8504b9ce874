// A result value that holds an enumeration value and compares and converts
// as that value. `Good` names success, `Failure` the generic failure.
#pragma once

namespace common::type {

template <typename Enum, int Good, int Failure>
class result_code {
 public:
  constexpr result_code() : value_(static_cast<Enum>(Good)) {}
  constexpr result_code(Enum value) : value_(value) {}  // NOLINT: converts like the value
  constexpr operator Enum() const { return value_; }
  constexpr Enum value() const { return value_; }
  constexpr bool good() const { return static_cast<int>(value_) == Good; }
  static constexpr result_code failure() { return result_code(static_cast<Enum>(Failure)); }

 private:
  Enum value_;
};

}  // namespace common::type

// What a call throws, as text, for the tests that compare error texts.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace cryptotest {

// The `what()` of the exception `f` throws, or "(no error)".
inline std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace cryptotest

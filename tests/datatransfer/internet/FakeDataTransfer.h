// A stand-in data-transfer module for tests: it answers module command
// 12900 with one byte-array container holding the configured body, and
// records the requests. Its header names no result types, so PC/SC users
// can include it.
#pragma once

#include <string>
#include <vector>

namespace fake_datatransfer {

// Registers the module; `body` empty answers 0 with no container, `answer`
// is the module's result.
void Install(std::vector<unsigned char> body, int answer = 0);
void Remove();
const std::vector<std::string>& Requests();

}  // namespace fake_datatransfer

namespace real_datatransfer {

// The library's own data-transfer module (row 49 of the built-in module
// table) registered for the life of the object.
class Registered {
 public:
  Registered();
  ~Registered();
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;
};

}  // namespace real_datatransfer

// Helpers shared by the source files of the passive-authentication store.
#pragma once

#include <cstdint>
#include <string>

struct ASN_DER_Buffer;

namespace pastore {

std::string ToLower(std::string s);
std::string ToUpper(std::string s);
// UTF-8 to UTF-16 and back; bytes are decoded by their lead byte and nothing
// is refused.
std::u16string Wide(const std::string& s);
std::string Narrow(const std::u16string& s);
// Appends the code after removing an earlier occurrence.
void ReplaceNotification(ASN_DER_Buffer& target, uint32_t code);

// Sets the chip log's on/off switch for its lifetime and restores it.
class ScopedLogGate {
 public:
  explicit ScopedLogGate(bool on);
  ~ScopedLogGate();
  ScopedLogGate(const ScopedLogGate&) = delete;
  ScopedLogGate& operator=(const ScopedLogGate&) = delete;

 private:
  uint8_t saved_;
};

}  // namespace pastore

// The certificate holder authorization template of a terminal.
#include "RFIDSDKLib/pki/terminal_chat.h"

#include <cstring>
#include <string>

#include "RFIDSDKLib/asn_der_objects.h"
#include "dochelpers/der/der_object.h"

namespace {

constexpr uint8_t kApplication = 0x40;
constexpr uint8_t kChatTag = 0x4C;        // 7F4C, constructed
constexpr uint8_t kDiscretionaryTag = 0x13;  // 53, primitive

// The discretionary data of the template; the top two bits of the first
// byte (the role) stay 00, the terminal.
std::string Discretionary(const TerminalRights& r) {
  const uint32_t rights = r.Rights;
  switch (r.TerminalType) {
    case 1: return std::string(1, static_cast<char>((rights & 0x1) | (rights & 0x2)));
    case 3: return std::string(1, static_cast<char>(((rights & 0x1) << 1) | ((rights & 0x2) >> 1)));
    case 2: {
      uint64_t bits = static_cast<uint64_t>(rights & 0x1FFFFF) << 8;  // read DG1-DG21: bits 8-28
      for (int i = 0; i < 5; ++i)                                      // write DG17-DG21: bits 37-33
        if ((rights >> (21 + i)) & 1u) bits |= uint64_t{1} << (37 - i);
      for (int i = 0; i < 8; ++i)  // special functions: bits 7-0
        if ((r.SpecialFunctions >> i) & 1u) bits |= uint64_t{1} << (7 - i);
      std::string out(5, '\0');
      for (int i = 0; i < 5; ++i) out[static_cast<size_t>(i)] = static_cast<char>((bits >> (8 * (4 - i))) & 0xFF);
      return out;
    }
    default: return {};
  }
}

}  // namespace

bool BuildTerminalCHAT(const TerminalRights& rights, uint8_t* out, uint32_t* length) {
  static const char* const kRoles[] = {"0.4.0.127.0.7.3.1.2.1", "0.4.0.127.0.7.3.1.2.2", "0.4.0.127.0.7.3.1.2.3"};
  const uint32_t type = rights.TerminalType;
  if (length == nullptr || type < 1 || type > 3) return false;
  ASN_DER_ObjectIdentifier role(kRoles[type - 1]);
  ASN_DER_Object data(ASN_DER_OctetStringType, kApplication, kDiscretionaryTag, 1);
  data.SetValue(Discretionary(rights));
  ASN_DER_Object chat(ASN_DER_Sequence, kApplication, kChatTag, 1);
  chat.AddChild(role);
  chat.AddChild(data);
  const std::string& der = chat.encoding;
  if (der.empty()) return false;
  const uint32_t needed = static_cast<uint32_t>(der.size());
  if (out != nullptr && *length >= needed) std::memcpy(out, der.data(), needed);
  *length = needed;
  return true;
}

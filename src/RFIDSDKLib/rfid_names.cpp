// Display names of object identifiers and of result codes.
#include <algorithm>
#include <cstring>

#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_oid_table.h"
#include "RFIDSDKLib/rfid_utils.h"

namespace RFIDUtils {

std::u16string OidToName(const char* oid) {
  if (oid != nullptr)
    for (size_t i = 0; i < RFIDOidTableSize; ++i)
      if (std::strcmp(RFIDOidTable[i].oid, oid) == 0) return RFIDOidTable[i].name;
  return UnknownName;
}

size_t OidTableSize() { return RFIDOidTableSize; }

std::u16string OidDisplayText(const char* oid) {
  if (oid == nullptr) return {};
  const std::u16string text = ToWStringC(oid);
  if (RFIDBareOidText) return text;
  const char16_t* name = u"";
  for (size_t i = 0; i < RFIDOidTableSize; ++i)
    if (std::strcmp(RFIDOidTable[i].oid, oid) == 0) {
      name = RFIDOidTable[i].name;
      break;
    }
  std::u16string out = std::u16string(name) + u" (" + text + u")";
  if (out.size() > 255) out.resize(255);
  return out;
}

std::u16string CodeToName(uint32_t code, int /*isStatus*/) {
  const RFIDCodeEntry* end = RFIDCodeTable + RFIDCodeTableSize;
  const RFIDCodeEntry* it =
      std::lower_bound(RFIDCodeTable, end, code, [](const RFIDCodeEntry& e, uint32_t c) { return e.code < c; });
  if (it != end && it->code == code) return it->name;
  return u"<Unknown>";
}

}  // namespace RFIDUtils

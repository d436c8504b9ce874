// C40 text of a digital-seal message item.
#include "dochelpers/codecs/c40_text.h"

#include "RFIDSDKLib/rfid_utils.h"

std::string DecodeC40Text(SealMessageItem& item) {
  std::string text;
  if (item.valueCursor == nullptr || item.valueLength == 0) return text;
  const uint8_t* end = item.valueCursor + item.valueLength;
  // Every pair is decoded (a shift value ends only its own pair's text); the
  // last octet of an odd-length value has no partner and is skipped, so the
  // value is never read beyond its length.
  for (uint64_t count = 0; count + 1 < item.valueLength; count += 2) {
    RFIDUtils::DecodeC40Pair(item.valueCursor[0], item.valueCursor[1], text);
    item.valueCursor += 2;
  }
  item.valueCursor = end;
  return text;
}

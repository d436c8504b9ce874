// TLV framing and OBJECT IDENTIFIER conversions.
#include "dochelpers/der/der_encoding.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kMaxContent = 0xFFFFFF;

// Length octets of a definite length of at most 0xFFFFFF.
size_t lengthField(uint64_t length, uint8_t out[4]) {
  if (length < 128) {
    out[0] = static_cast<uint8_t>(length);
    return 1;
  }
  const unsigned k = (length & 0xFF0000) != 0 ? 3 : (length & 0xFF00) != 0 ? 2 : 1;
  out[0] = static_cast<uint8_t>(0x80 | k);
  for (unsigned i = 0; i < k; ++i) out[1 + i] = static_cast<uint8_t>(length >> (8 * (k - 1 - i)));
  return 1 + k;
}

// One arc of an object identifier while it is being decoded: a 64-bit value
// that turns into a decimal big number (base 10^9 limbs, least significant
// first) when it outgrows 57 bits, so arcs of any size print exactly.
class ArcValue {
 public:
  void shiftIn(uint8_t group) {
    if (!big_) {
      if ((small_ >> 57) == 0) {
        small_ = (small_ << 7) | group;
        return;
      }
      toLimbs();
    }
    uint64_t carry = group;
    for (uint32_t& limb : limbs_) {
      const uint64_t v = uint64_t{limb} * 128 + carry;
      limb = static_cast<uint32_t>(v % kBase);
      carry = v / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }
  bool below(uint64_t x) const { return !big_ && small_ < x; }
  // Only called with values of at least x.
  void subtract(uint32_t x) {
    if (!big_) {
      small_ -= x;
      return;
    }
    uint64_t borrow = x;
    for (uint32_t& limb : limbs_) {
      if (borrow == 0) break;
      if (limb >= borrow) {
        limb -= static_cast<uint32_t>(borrow);
        borrow = 0;
      } else {
        limb = static_cast<uint32_t>(limb + kBase - borrow);
        borrow = 1;
      }
    }
  }
  void appendTo(std::string& out) const {
    if (!big_) {
      out += std::to_string(small_);
      return;
    }
    size_t top = limbs_.size();
    while (top > 1 && limbs_[top - 1] == 0) --top;
    out += std::to_string(limbs_[top - 1]);
    for (size_t i = top - 1; i-- > 0;) {
      const std::string part = std::to_string(limbs_[i]);
      out.append(9 - part.size(), '0');
      out += part;
    }
  }

 private:
  static constexpr uint64_t kBase = 1000000000;
  void toLimbs() {
    big_ = true;
    uint64_t v = small_;
    do {
      limbs_.push_back(static_cast<uint32_t>(v % kBase));
      v /= kBase;
    } while (v != 0);
  }

  uint64_t small_ = 0;
  bool big_ = false;
  std::vector<uint32_t> limbs_;
};

void appendBase128(std::vector<uint8_t>& out, uint64_t v) {
  uint8_t groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

}  // namespace

uint8_t ASN_DER_TypeToTag(int32_t valueType) {
  static constexpr uint8_t kTags[30] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x28, 0x09,
                                        0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x30, 0x31, 0x12, 0x13, 0x14,
                                        0x15, 0x16, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x17, 0x18};
  return valueType >= 0 && valueType < 30 ? kTags[valueType] : 0xFF;
}

namespace asn_der {

bool appendTLV(std::string& out, const uint8_t* identifier, size_t identifierLength, const uint8_t* content,
               uint64_t contentLength) {
  if (identifier == nullptr || identifierLength == 0 || contentLength > kMaxContent) return false;
  uint8_t length[4];
  const size_t lengthSize = lengthField(contentLength, length);
  out.reserve(out.size() + identifierLength + lengthSize + contentLength);
  out.append(reinterpret_cast<const char*>(identifier), identifierLength);
  out.append(reinterpret_cast<const char*>(length), lengthSize);
  if (content != nullptr)
    out.append(reinterpret_cast<const char*>(content), static_cast<size_t>(contentLength));
  else
    out.append(static_cast<size_t>(contentLength), '\0');
  return true;
}

std::string oidText(const uint8_t* content, uint64_t length) {
  std::string text;
  if (content == nullptr) return text;
  ArcValue arc;
  bool first = true;
  for (uint64_t i = 0; i < length; ++i) {
    arc.shiftIn(content[i] & 0x7F);
    if ((content[i] & 0x80) != 0) continue;
    if (first) {
      if (arc.below(40)) {
        text += "0.";
      } else if (arc.below(80)) {
        text += "1.";
        arc.subtract(40);
      } else {
        text += "2.";
        arc.subtract(80);
      }
      first = false;
    } else {
      text += '.';
    }
    arc.appendTo(text);
    arc = ArcValue();
  }
  return text;
}

}  // namespace asn_der

std::unique_ptr<uint8_t[]> ASN_DER_EncodeTLV(const uint8_t* identifier, size_t identifierLength,
                                             const uint8_t* content, uint64_t contentLength,
                                             uint64_t* totalLength) {
  std::string block;
  if (!asn_der::appendTLV(block, identifier, identifierLength, content, contentLength)) return nullptr;
  auto out = std::make_unique<uint8_t[]>(block.size());
  std::memcpy(out.get(), block.data(), block.size());
  if (totalLength != nullptr) *totalLength = block.size();
  return out;
}

std::unique_ptr<uint8_t[]> ASN_DER_EncodeTLV32(uint8_t identifier, const uint8_t* content, uint32_t contentLength,
                                               uint32_t* totalLength) {
  uint64_t total = 0;
  auto out = ASN_DER_EncodeTLV(&identifier, 1, content, contentLength, &total);
  if (out != nullptr && totalLength != nullptr) *totalLength = static_cast<uint32_t>(total);
  return out;
}

bool ASN_DER_EncodeObjectIdentifier(const char* text, uint8_t* dest, uint64_t* size) {
  if (text == nullptr || *text == '\0' || size == nullptr) return false;
  const char* p = text;
  if (*p == '.') ++p;
  // Arcs are read as 64-bit values; a longer arc is refused rather than wrapped.
  std::vector<uint64_t> arcs;
  uint64_t current = 0;
  for (;; ++p) {
    if (*p >= '0' && *p <= '9') {
      const uint64_t digit = static_cast<uint64_t>(*p - '0');
      if (current > (UINT64_MAX - digit) / 10) return false;
      current = current * 10 + digit;
    } else if (*p == '.' || *p == '\0') {
      arcs.push_back(current);
      current = 0;
      if (*p == '\0') break;
    } else {
      return false;
    }
  }
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39)) return false;
  if (arcs[1] > UINT64_MAX - 80) return false;

  std::vector<uint8_t> content;
  appendBase128(content, arcs[0] * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) appendBase128(content, arcs[i]);
  const uint64_t room = *size;
  *size = content.size();
  if (dest != nullptr && room >= content.size()) std::memcpy(dest, content.data(), content.size());
  return true;
}

void ASN_DER_DecodeObjectIdentifier(const std::string& content, std::string& text) {
  text = asn_der::oidText(reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

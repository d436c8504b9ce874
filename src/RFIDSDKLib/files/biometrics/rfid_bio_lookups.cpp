// Look-ups by tag number, the code tables of the biometric parsers and the
// checks of the common blocks of the tagged biometric data blocks.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "RFIDSDKLib/files/biometrics/rfid_biometric_parsers.h"
#include "RFIDSDKLib/rfid_log.h"

namespace {
constexpr int16_t kSequence = ASN_DER_Sequence;
constexpr int16_t kOctetString = ASN_DER_OctetStringType;

// Local findings of the common blocks.
enum : uint32_t {
  kRegNotContext = 0x9205F000u,
  kRegUnexpected = 0x9205F001u,
  kRegOrgMissed = 0x9205F002u,
  kRegOrgRange = 0x9205F003u,
  kRegIdMissed = 0x9205F004u,
  kRegIdRange = 0x9205F005u,
  kSoeCount = 0x9205F006u,
  kSoeNeither = 0x9205F007u,
  kSoeNotContext = 0x9205F008u,
  kSoeUnexpected = 0x9205F009u,
  kSoeScore = 0x9205F00Au,
  kSoeErrorShape = 0x9205F00Bu,
  kSoeErrorCode = 0x9205F00Cu,
  kDateNotContext = 0x9205F00Du,
  kDateYearMissed = 0x9205F00Eu,
  kDateUnexpected = 0x9205F00Fu,
  kDateRange = 0x9205F010u,
  kAngleMissed = 0x9205F011u,
  kAngleNotContext = 0x9205F012u,
  kAngleUnexpected = 0x9205F013u,
  kAngleRange = 0x9205F014u,
  kAngleUncertainty = 0x9205F015u,
};

// Item check: 255 → incorrect, above `max` → unexpected, per child.
void ItemCheck(const ASN_DER_Object& block, uint8_t max, uint32_t incorrect, uint32_t unexpected,
               std::vector<uint32_t>& out) {
  for (const ASN_DER_Object& child : block.children) {
    if (BioTagNumber(child) == ASN_DER_Object::NoTagNumber)
      out.push_back(incorrect);
    else if (BioTagNumber(child) > max)
      out.push_back(unexpected);
  }
}

void Translate(std::vector<uint32_t>& out, const std::vector<uint32_t>& findings, uint32_t from, uint32_t count,
               uint32_t to) {
  for (uint32_t f : findings)
    if (f >= from && f - from < count) out.push_back(f - from + to);
}
}  // namespace

// --- Chip log ---

namespace {
void BioLogV(const uint8_t* data, int32_t length, const char* format, va_list args) {
  char line[2048];
  std::vsnprintf(line, sizeof line, format, args);
  RFIDLog_Printf(0, data, length, "%s%s", RFIDLog_IndentText().c_str(), line);
}
}  // namespace

void BioLog(const char* format, ...) {
  if (!RFIDLog_IsOn()) return;
  va_list args;
  va_start(args, format);
  BioLogV(nullptr, 0, format, args);
  va_end(args);
}

void BioLogData(const uint8_t* data, int32_t length, const char* format, ...) {
  if (!RFIDLog_IsOn()) return;
  va_list args;
  va_start(args, format);
  BioLogV(data, length, format, args);
  va_end(args);
}

// --- Look-ups ---

uint8_t BioTagNumber(const ASN_DER_Object& object) {
  // A multi-byte tag (low five bits of the first identifier octet all set)
  // is no context element, whatever number it carries.
  if (!object.encoding.empty() && (static_cast<uint8_t>(object.encoding[0]) & 0x1F) == 0x1F)
    return ASN_DER_Object::NoTagNumber;
  return object.tagNumber;
}

const ASN_DER_Object* FindChildOrNull(const ASN_DER_Object& object, uint8_t number) {
  if (number == ASN_DER_Object::NoTagNumber) return nullptr;
  for (const ASN_DER_Object& child : object.children)
    if (BioTagNumber(child) == number) return &child;
  return nullptr;
}

const ASN_DER_Object& FindChildByTagNumber(const ASN_DER_Object& object, uint8_t number) {
  const ASN_DER_Object* found = FindChildOrNull(object, number);
  if (found == nullptr) throw ASN_DER_ShapeError();
  return *found;
}

uint8_t FacePointCodeFromIndex(uint32_t index) {
  // Groups 2..12 with their number of points.
  static constexpr uint8_t kCounts[] = {14, 14, 6, 4, 4, 1, 10, 15, 10, 6, 4};
  uint32_t at = index;
  for (uint32_t g = 0; g < sizeof kCounts; ++g) {
    if (at < kCounts[g]) return static_cast<uint8_t>(((g + 2) << 4) | (at + 1));
    at -= kCounts[g];
  }
  return 0;
}

bool IsSupportedFingerPosition(int32_t code) {
  return (code >= 0 && code <= 10) || (code >= 13 && code <= 38) || (code >= 40 && code <= 55) ||
         (code >= 60 && code <= 79) || (code >= 81 && code <= 86) || code == 999;
}

bool IsSupportedAnnotationReason(int32_t code) { return code >= 0 && code <= 6; }

void BHT_ReadIntItem(const ASN_DER_Node* element, uint32_t fieldType, RFIDIntegerData* item) {
  if (element == nullptr || item == nullptr || element->value == nullptr) return;
  const uint64_t n = element->valueLength;
  if (n < 1 || n > 4) return;
  uint32_t v = 0;
  for (uint64_t i = 0; i < n; ++i) v = (v << 8) | element->value[i];
  item->Value = v;
  item->Type = fieldType;
}

int32_t BioIntValue(const ASN_DER_Object& object) {
  const auto* p = reinterpret_cast<const uint8_t*>(object.value.data());
  size_t n = object.value.size();
  bool signByte = false;
  if (n >= 2 && p[0] == 0x00) {
    ++p;
    --n;
    signByte = true;
  }
  if (n < 1 || n > 4) return 0;
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  if (n < 4 && (p[0] & 0x80) != 0 && !signByte)
    for (size_t i = n; i < 4; ++i) v |= 0xFFu << (8 * i);
  return static_cast<int32_t>(v);
}

bool BioIsConstructed(const ASN_DER_Object& object) { return (object.tagClass & 0x20) != 0; }

bool BioIsSequence(const ASN_DER_Object& object) {
  return BioTagNumber(object) == ASN_DER_Object::NoTagNumber && object.valueType == kSequence;
}

// An enumerated value of no content octets is no code: DER gives every
// INTEGER and ENUMERATED at least one, so an empty [0] is reported as an
// element of the wrong shape rather than read as code 0.
bool BioCodedValue(const ASN_DER_Object& object, uint8_t& code) {
  if (object.children.empty()) return false;
  const ASN_DER_Object& first = object.children[0];
  if (BioTagNumber(first) != 1 || first.children.empty()) return false;
  const ASN_DER_Object& inner = first.children[0];
  if (BioTagNumber(inner) != 0 || inner.value.empty()) return false;
  code = static_cast<uint8_t>(inner.value[0]);
  return true;
}

// As BioCodedValue, an empty [0] is the wrong shape.
bool BioCodeElement(const ASN_DER_Object& object, uint8_t& code) {
  if (object.children.empty()) return false;
  const ASN_DER_Object& first = object.children[0];
  if (BioTagNumber(first) == 0) {
    if (first.value.empty()) return false;
    code = static_cast<uint8_t>(first.value[0]);
    return true;
  }
  if (BioTagNumber(first) == 1 && !first.children.empty() && BioTagNumber(first.children[0]) == 0 &&
      !first.children[0].value.empty()) {
    code = static_cast<uint8_t>(first.children[0].value[0]);
    return true;
  }
  return false;
}

void BioTranslate(ASN_DER_Buffer* record, const std::vector<uint32_t>& findings, uint32_t from, uint32_t count,
                  uint32_t to) {
  if (record == nullptr) return;
  std::vector<uint32_t> out;
  Translate(out, findings, from, count, to);
  for (uint32_t code : out) record->AddNotification(code, true);
}

// --- Common block checks ---

void CheckRegistryIdBlock(const ASN_DER_Object& block, std::vector<uint32_t>& findings) {
  findings.clear();
  ItemCheck(block, 1, kRegNotContext, kRegUnexpected, findings);
  const ASN_DER_Object* org = FindChildOrNull(block, 0);
  if (org == nullptr) {
    findings.push_back(kRegOrgMissed);
  } else {
    const int32_t v = BioIntValue(*org);
    if (v < 1 || v > 65535) findings.push_back(kRegOrgRange);
  }
  const ASN_DER_Object* id = FindChildOrNull(block, 1);
  if (id == nullptr) {
    findings.push_back(kRegIdMissed);
  } else {
    const int32_t v = BioIntValue(*id);
    if (v < 1 || v > 65535) findings.push_back(kRegIdRange);
  }
}

void CheckScoreOrErrorBlock(const ASN_DER_Object& block, std::vector<uint32_t>& findings) {
  findings.clear();
  if (block.children.size() != 1) findings.push_back(kSoeCount);
  ItemCheck(block, 1, kSoeNotContext, kSoeUnexpected, findings);
  if (block.children.empty()) {
    findings.push_back(kSoeNeither);
    return;
  }
  const ASN_DER_Object& first = block.children[0];
  if (BioTagNumber(first) == 0) {
    if (BioIntValue(first) > 100) findings.push_back(kSoeScore);
  } else if (BioTagNumber(first) == 1) {
    uint8_t code = 0;
    if (!BioCodedValue(first, code))
      findings.push_back(kSoeErrorShape);
    else if (code != 0)
      findings.push_back(kSoeErrorCode);
  } else {
    findings.push_back(kSoeNeither);
  }
}

void CheckDateTimeBlock(const ASN_DER_Object& block, std::vector<uint32_t>& findings) {
  findings.clear();
  if (FindChildOrNull(block, 0) == nullptr) findings.push_back(kDateYearMissed);
  static constexpr int32_t kMin[] = {INT32_MIN, 1, 1, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  static constexpr int32_t kMax[] = {9999, 12, 31, 23, 59, 59, 999};
  for (const ASN_DER_Object& child : block.children) {
    const uint8_t n = BioTagNumber(child);
    if (n == ASN_DER_Object::NoTagNumber) {
      findings.push_back(kDateNotContext);
    } else if (n >= 7) {
      findings.push_back(kDateUnexpected);
    } else {
      const int32_t v = BioIntValue(child);
      if (v < kMin[n] || v > kMax[n]) findings.push_back(kDateRange);
    }
  }
}

void CheckAngleBlock(const ASN_DER_Object& block, std::vector<uint32_t>& findings) {
  findings.clear();
  ItemCheck(block, 1, kAngleNotContext, kAngleUnexpected, findings);
  const ASN_DER_Object* angle = FindChildOrNull(block, 0);
  if (angle == nullptr) {
    findings.push_back(kAngleMissed);
  } else {
    const int32_t v = BioIntValue(*angle);
    if (v < -180 || v > 180) findings.push_back(kAngleRange);
  }
  if (const ASN_DER_Object* u = FindChildOrNull(block, 1)) {
    const int32_t v = BioIntValue(*u);
    if (v < 0 || v > 180) findings.push_back(kAngleUncertainty);
  }
}

void CheckPadBlock(const ASN_DER_Object& block, std::vector<uint32_t>& findings) {
  findings.clear();
  std::vector<uint32_t> local;
  ItemCheck(block, 9, 0x92050070u, 0x92050071u, findings);
  auto coded = [&](uint8_t number, uint8_t max, uint32_t incorrect, uint32_t unsupported) {
    const ASN_DER_Object* e = FindChildOrNull(block, number);
    if (e == nullptr) return;
    uint8_t code = 0;
    if (!BioCodedValue(*e, code))
      findings.push_back(incorrect);
    else if (code > max)
      findings.push_back(unsupported);
  };
  coded(0, 2, 0x92050072u, 0x92050073u);
  if (const ASN_DER_Object* scores = FindChildOrNull(block, 1)) {
    for (const ASN_DER_Object& score : scores->children) {
      if (!BioIsSequence(score)) {
        findings.push_back(0x92050074u);
        continue;
      }
      ItemCheck(score, 1, 0x92050075u, 0x92050076u, findings);
      if (const ASN_DER_Object* reg = FindChildOrNull(score, 0)) {
        CheckRegistryIdBlock(*reg, local);
        Translate(findings, local, kRegNotContext, 6, 0x92050078u);
      } else {
        findings.push_back(0x92050077u);
      }
      if (const ASN_DER_Object* soe = FindChildOrNull(score, 1)) {
        CheckScoreOrErrorBlock(*soe, local);
        Translate(findings, local, kSoeCount, 7, 0x9205007Fu);
      } else {
        findings.push_back(0x9205007Eu);
      }
    }
  }
  if (const ASN_DER_Object* ext = FindChildOrNull(block, 2)) {
    for (const ASN_DER_Object& item : ext->children) {
      if (!BioIsSequence(item)) {
        findings.push_back(0x92050086u);
        continue;
      }
      ItemCheck(item, 1, 0x92050087u, 0x92050088u, findings);
      if (const ASN_DER_Object* reg = FindChildOrNull(item, 0)) {
        CheckRegistryIdBlock(*reg, local);
        Translate(findings, local, kRegNotContext, 6, 0x9205008Au);
      } else {
        findings.push_back(0x92050089u);
      }
      if (FindChildOrNull(item, 1) == nullptr) findings.push_back(0x92050090u);
    }
  }
  coded(3, 2, 0x92050091u, 0x92050092u);
  coded(4, 4, 0x92050093u, 0x92050094u);
  if (const ASN_DER_Object* risk = FindChildOrNull(block, 5))
    if (BioIntValue(*risk) > 100) findings.push_back(0x92050095u);
  coded(6, 2, 0x92050096u, 0x92050097u);
  if (const ASN_DER_Object* challenges = FindChildOrNull(block, 8))
    for (const ASN_DER_Object& c : challenges->children)
      if (!(BioTagNumber(c) == ASN_DER_Object::NoTagNumber && c.valueType == kOctetString))
        findings.push_back(0x92050098u);
}

// The text data groups: ePassport DG11, DG12, DG16 (ICAO 9303-10), the eID
// groups (BSI TR-03110) and eDL DG1-DG3 (ISO/IEC 18013-2).
#include "RFIDSDKLib/files/rfid_text_groups.h"

#include <cstdio>
#include <cstring>

#include "RFIDSDKLib/files/rfid_group_results.h"
#include "dochelpers/der/der_node.h"

namespace {

constexpr int32_t kGood = 1;
// Value types of ASN_DER_Node_GetType.
constexpr uint16_t kOctetString = 4, kOid = 6, kUtf8 = 12, kSequence = 15, kSet = 16, kNumeric = 17,
                   kPrintable = 18;
constexpr int32_t kBad = static_cast<int32_t>(kErrDGUnexpectedData);

uint64_t ValueLength(const ASN_DER_Node& node) { return node.value != nullptr ? node.valueLength : 0; }

// Text values drop trailing zero bytes (the first byte is always kept).
void SetText(TRFIDTextItem& item, uint32_t type, const uint8_t* bytes, uint64_t length, const char* format = "STRING") {
  while (length > 1 && bytes[length - 1] == 0) --length;
  item.Set(type, format, bytes, length);
}
void SetText(TRFIDTextItem& item, uint32_t type, const ASN_DER_Node& node, const char* format = "STRING") {
  SetText(item, type, node.value, ValueLength(node), format);
}

std::string BcdDigits(const uint8_t* bytes, uint64_t length) {
  std::string out;
  char two[8];
  for (uint64_t i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02d", (bytes[i] >> 4) * 10 + (bytes[i] & 0x0F));
    out += two;
  }
  return out;
}

// A date element of the text length is text; otherwise each byte is written
// as two decimal digits.
void SetDate(TRFIDTextItem& item, uint32_t type, const ASN_DER_Node& node, const char* format, uint64_t textLength) {
  const uint64_t length = ValueLength(node);
  if (length == textLength) {
    SetText(item, type, node, format);
    return;
  }
  const std::string digits = BcdDigits(node.value, length);
  item.Set(type, format, reinterpret_cast<const uint8_t*>(digits.data()), digits.size());
}

void SetString(TRFIDTextItem& item, uint32_t type, const std::string& text, const char* format = "STRING") {
  item.Set(type, format, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string LastDigits(const std::string& digits, size_t keep, size_t whenAtLeast) {
  return digits.size() >= whenAtLeast ? digits.substr(digits.size() - keep) : digits;
}

bool IsAppConstructed(const ASN_DER_Node* node) { return node != nullptr && ASN_DER_Node_GetClass(node) == 6; }
bool IsContextConstructed(const ASN_DER_Node* node) { return node != nullptr && ASN_DER_Node_GetClass(node) == 7; }
uint32_t ContextNumber(const ASN_DER_Node& node) { return node.start != nullptr ? (node.start[0] & 0x1Fu) : 0; }
uint8_t KindOf(const ASN_DER_Node* root) { return static_cast<uint8_t>(RFIDFiles_TagOf(root) & 0xFFu); }

}  // namespace

// --- ePassport ---

int32_t RFIDParseDG11(const ASN_DER_Node* root, TRFIDDG11Record& r) {
  r.kind = KindOf(root);
  auto otherName = [&](const ASN_DER_Node& node) {
    if (r.otherNames.size() >= 16) return;
    r.otherNames.emplace_back();
    SetText(r.otherNames.back(), 317, node);
  };
  for (uint64_t i = 0; root != nullptr && i < root->childCount; ++i) {
    const ASN_DER_Node& e = root->children[i];
    switch (RFIDFiles_TagOf(&e)) {
      case 0x5F0E: SetText(r.fullName, 25, e); break;
      case 0x5F0F: otherName(e); break;
      case 0xA0:
        for (uint64_t k = 0; k < e.childCount; ++k)
          if (RFIDFiles_TagOf(&e.children[k]) == 0x5F0F) otherName(e.children[k]);
        break;
      case 0x5F10: SetText(r.personalNumber, 7, e); break;
      case 0x5F2B: SetDate(r.dateOfBirth, 5, e, "YYYYMMDD", 8); break;
      case 0x5F11: SetText(r.placeOfBirth, 6, e); break;
      case 0x5F42: SetText(r.address, 17, e); break;
      case 0x5F12: SetText(r.telephone, 311, e); break;
      case 0x5F13: SetText(r.profession, 312, e); break;
      case 0x5F14: SetText(r.title, 313, e); break;
      case 0x5F15: SetText(r.summary, 314, e); break;
      case 0x5F16: r.proofOfCitizenship.assign(e.value, e.value + ValueLength(e)); break;
      case 0x5F17: SetText(r.otherTDNumbers, 315, e); break;
      case 0x5F18: SetText(r.custody, 316, e); break;
      default: break;
    }
  }
  return kGood;
}

int32_t RFIDParseDG12(const ASN_DER_Node* root, TRFIDDG12Record& r) {
  r.kind = KindOf(root);
  auto otherPerson = [&](const ASN_DER_Node& node) {
    if (r.otherPersons.size() >= 16) return;
    r.otherPersons.emplace_back();
    SetText(r.otherPersons.back(), 322, node);
  };
  for (uint64_t i = 0; root != nullptr && i < root->childCount; ++i) {
    const ASN_DER_Node& e = root->children[i];
    switch (RFIDFiles_TagOf(&e)) {
      case 0x5F19: SetText(r.authority, 24, e); break;
      case 0x5F26: SetDate(r.dateOfIssue, 4, e, "YYYYMMDD", 8); break;
      case 0x5F1A: otherPerson(e); break;
      case 0xA0:
        for (uint64_t k = 0; k < e.childCount; ++k)
          if (RFIDFiles_TagOf(&e.children[k]) == 0x5F1A) otherPerson(e.children[k]);
        break;
      case 0x5F1B: SetText(r.observations, 318, e); break;
      case 0x5F1C: SetText(r.tax, 319, e); break;
      case 0x5F1D: r.front.assign(e.value, e.value + ValueLength(e)); break;
      case 0x5F1E: r.rear.assign(e.value, e.value + ValueLength(e)); break;
      case 0x5F55: SetDate(r.personalisationTime, 320, e, "YYYYMMDDhhmmss", 14); break;
      case 0x5F56: SetText(r.personalisationSN, 321, e); break;
      default: break;
    }
  }
  return kGood;
}

int32_t RFIDParseDG16(const ASN_DER_Node* root, TRFIDDG16Record& r) {
  r.kind = KindOf(root);
  if (root == nullptr || root->childCount < 2 || ASN_DER_Node_GetType(&root->children[0]) != 2) return kBad;
  const ASN_DER_Node& number = root->children[0];
  uint32_t count = 0;
  for (uint64_t i = 0; i < ValueLength(number) && i < 4; ++i) count = (count << 8) | number.value[i];
  r.count = static_cast<uint8_t>(count);
  for (uint32_t n = 0; n < r.count && n + 1 < root->childCount; ++n) {
    const ASN_DER_Node& person = root->children[n + 1];
    const uint32_t tag = RFIDFiles_TagOf(&person);
    if (tag < 0xA1 || tag > 0xAF) return kBad;
    TRFIDPersonToNotify p;
    for (uint64_t k = 0; k < person.childCount; ++k) {
      const ASN_DER_Node& e = person.children[k];
      switch (RFIDFiles_TagOf(&e)) {
        case 0x5F50: SetDate(p.dateOfRecord, 323, e, "YYYYMMDD", 8); break;
        case 0x5F51: SetText(p.name, 324, e); break;
        case 0x5F52: SetText(p.telephone, 325, e); break;
        case 0x5F53: SetText(p.address, 326, e); break;
        default: break;
      }
    }
    r.persons.push_back(std::move(p));
  }
  return kGood;
}

// --- eID ---

int32_t RFIDParseEIDText(const ASN_DER_Node* root, uint32_t fileType, TRFIDEIDTextRecord& r) {
  r.kind = KindOf(root);
  struct Rule {
    uint32_t type;
    uint16_t stringType;
    uint64_t length1, length2;  // 0: any length
    uint32_t tag;               // 0: any root tag
    uint32_t fieldType;
    const char* format;
  };
  static const Rule kRules[] = {
      {101, kPrintable, 2, 2, 0, 0, "STRING"},      {102, kPrintable, 1, 3, 0x62, 1, "STRING"},
      {110, kPrintable, 1, 3, 0x6A, 11, "STRING"},  {103, kNumeric, 8, 8, 0x63, 3, "YYYYMMDD"},
      {108, kNumeric, 8, 8, 0x68, 5, "YYYYMMDD"},   {104, kUtf8, 0, 0, 0x64, 9, "STRING"},
      {105, kUtf8, 0, 0, 0x65, 8, "STRING"},        {106, kUtf8, 0, 0, 0x66, 254, "STRING"},
      {107, kUtf8, 0, 0, 0x67, 255, "STRING"},      {111, kPrintable, 1, 1, 0, 12, "STRING"},
  };
  const Rule* rule = nullptr;
  for (const Rule& x : kRules)
    if (x.type == fileType) rule = &x;
  if (rule == nullptr || !IsAppConstructed(root) || root->childCount != 1) return kBad;
  if (rule->tag != 0 && RFIDFiles_TagOf(root) != rule->tag) return kBad;
  const ASN_DER_Node& e = root->children[0];
  if (ASN_DER_Node_GetType(&e) != rule->stringType) return kBad;
  const uint64_t length = ValueLength(e);
  if (rule->length1 != 0 && length != rule->length1 && length != rule->length2) return kBad;
  SetText(r.item, rule->fieldType, e, rule->format);
  return kGood;
}

int32_t RFIDParseEIDPlace(const ASN_DER_Node* root, uint32_t fileType, TRFIDEIDPlaceRecord& r) {
  r.kind = KindOf(root);
  const uint32_t tag = RFIDFiles_TagOf(root);
  if (!IsAppConstructed(root) || root->childCount != 1 || (tag != 0x69 && tag != 0x71)) return kBad;
  const bool birth = fileType == 109;
  const ASN_DER_Node& e = root->children[0];
  if (ASN_DER_Node_GetType(&e) == kSequence && e.childCount >= 2 && e.childCount <= 5) {
    r.placeKind = 0;
    for (uint64_t k = 0; k < e.childCount; ++k) {
      const ASN_DER_Node& part = e.children[k];
      if (!IsContextConstructed(&part) || part.childCount != 1) return kBad;
      const ASN_DER_Node& text = part.children[0];
      switch (ContextNumber(part)) {
        case 10: SetText(r.street, birth ? 260 : 76, text); break;
        case 11: SetText(r.city, birth ? 261 : 77, text); break;
        case 12: SetText(r.state, birth ? 262 : 65, text); break;
        case 13: SetText(r.country, birth ? 263 : 256, text); break;
        case 14: SetText(r.zipcode, birth ? 264 : 257, text); break;
        default: return kBad;
      }
    }
    return kGood;
  }
  if (!IsContextConstructed(&e) || e.childCount != 1 || ASN_DER_Node_GetType(&e.children[0]) != kUtf8) return kBad;
  const uint32_t number = ContextNumber(e);
  if (number != 1 && number != 2) return kBad;
  r.placeKind = static_cast<uint8_t>(number);
  SetText(r.freeText, 17, e.children[0]);
  return kGood;
}

int32_t RFIDParseEIDPermit(const ASN_DER_Node* root, uint32_t fileType, TRFIDEIDPermitRecord& r) {
  r.kind = KindOf(root);
  const uint32_t tag = RFIDFiles_TagOf(root);
  if (!IsAppConstructed(root) || root->childCount != 1 || (tag != 0x73 && tag != 0x74)) return kBad;
  const ASN_DER_Node& e = root->children[0];
  if (!IsContextConstructed(&e) || e.childCount != 1) return kBad;
  const ASN_DER_Node& inner = e.children[0];
  const uint32_t number = ContextNumber(e);
  if (number == 1 && ASN_DER_Node_GetType(&inner) == kUtf8) {
    r.permitKind = 0;
    SetText(r.text, fileType == 119 ? 258 : 259, inner);
    return kGood;
  }
  if (number == 2 && ASN_DER_Node_GetType(&inner) == kOctetString) {
    r.permitKind = 1;
    r.compressed.assign(inner.value, inner.value + ValueLength(inner));
    return kGood;
  }
  return kBad;
}

int32_t RFIDParseEIDOptional(const ASN_DER_Node* root, TRFIDEIDOptionalRecord& r) {
  r.kind = KindOf(root);
  const uint32_t tag = RFIDFiles_TagOf(root);
  if (!IsAppConstructed(root) || root->childCount != 1 || (tag != 0x6C && tag != 0x75) ||
      ASN_DER_Node_GetType(&root->children[0]) != kSet)
    return kBad;
  const ASN_DER_Node& set = root->children[0];
  for (uint64_t k = 0; k < set.childCount; ++k) {
    const ASN_DER_Node& entry = set.children[k];
    if (ASN_DER_Node_GetType(&entry) != kSequence || entry.childCount < 1 || entry.childCount > 2 ||
        ASN_DER_Node_GetType(&entry.children[0]) != kOid)
      return kBad;
    uint64_t size = 0;
    ASN_DER_Node_GetObjectIdentifier(&entry.children[0], 0, nullptr, &size);
    std::string oid(size, '\0');
    if (size == 0 || ASN_DER_Node_GetObjectIdentifier(&entry.children[0], 0, oid.data(), &size) != 1) return kBad;
    oid.resize(std::strlen(oid.c_str()));
    TRFIDEIDOptionalEntry out{oid, {}};
    if (entry.childCount == 2 && entry.children[1].start != nullptr)
      out.data.assign(entry.children[1].start, entry.children[1].start + entry.children[1].totalSize);
    r.entries.push_back(std::move(out));
    r.count = static_cast<uint8_t>(r.entries.size());
  }
  return kGood;
}

// --- eDL ---

namespace {

// The compact demographic form: length-prefixed texts and fixed BCD dates.
// Stops at the end of the value; false when a declared length runs past it.
bool ParseCompactDemographics(const uint8_t* at, uint64_t left, TRFIDDLDG1Record& r) {
  auto lengthText = [&](TRFIDTextItem& item, uint32_t type) {
    if (left < 1) return false;
    const uint64_t n = at[0];
    if (n > left - 1) return false;
    SetText(item, type, at + 1, n);
    at += 1 + n;
    left -= 1 + n;
    return true;
  };
  auto fixed = [&](uint64_t n) { return left >= n; };
  auto date = [&](TRFIDTextItem& item, uint32_t type) {
    if (!fixed(4)) return false;
    SetString(item, type, BcdDigits(at, 4), "YYYYMMDD");
    at += 4;
    left -= 4;
    return true;
  };
  if (left == 0) return true;
  if (!lengthText(r.surname, 8) || !lengthText(r.givenNames, 9)) return false;
  if (!date(r.dateOfBirth, 5) || !date(r.dateOfIssue, 4) || !date(r.dateOfExpiry, 3)) return false;
  if (!fixed(3)) return false;
  SetText(r.issuingCountry, 1, at, 3);
  at += 3;
  left -= 3;
  return lengthText(r.authority, 24) && lengthText(r.documentNumber, 2);
}

// The tagged demographic form: two-byte tag, length byte, value.
bool ParseTaggedDemographics(const uint8_t* at, uint64_t left, TRFIDDLDG1Record& r) {
  while (left >= 3) {
    const uint32_t tag = (static_cast<uint32_t>(at[0]) << 8) | at[1];
    const uint64_t n = at[2];
    if (n > left - 3) return false;
    const uint8_t* v = at + 3;
    switch (tag) {
      case 0x5F03: SetText(r.issuingCountry, 1, v, n < 3 ? n : 3); break;
      case 0x5F04: SetText(r.surname, 8, v, n); break;
      case 0x5F05: SetText(r.givenNames, 9, v, n); break;
      case 0x5F06: SetString(r.dateOfBirth, 5, BcdDigits(v, n < 4 ? n : 4), "DDMMYYYY"); break;
      case 0x5F07: SetText(r.placeOfBirth, 6, v, n); break;
      case 0x5F08: SetText(r.nationality, 11, v, n < 3 ? n : 3); break;
      case 0x5F09: SetText(r.sex, 12, v, n < 1 ? n : 1); break;
      case 0x5F0A: SetString(r.dateOfIssue, 4, BcdDigits(v, n < 4 ? n : 4), "DDMMYYYY"); break;
      case 0x5F0B: SetString(r.dateOfExpiry, 3, BcdDigits(v, n < 4 ? n : 4), "DDMMYYYY"); break;
      case 0x5F0C: SetText(r.authority, 24, v, n); break;
      case 0x5F0D: SetText(r.referenceNumber, 193, v, n); break;
      case 0x5F0E: SetText(r.documentNumber, 2, v, n); break;
      case 0x5F0F: SetText(r.address, 17, v, n); break;
      default: break;
    }
    at += 3 + n;
    left -= 3 + n;
  }
  return true;
}

// A category entry: dates (the second and third ';'-separated fields)
// written two decimal digits per byte, other bytes copied.
std::string CategoryText(const uint8_t* v, uint64_t n) {
  std::string out;
  int field = 0;
  char two[8];
  for (uint64_t i = 0; i < n; ++i) {
    if (v[i] == ';') {
      ++field;
      out += ';';
    } else if (field == 1 || field == 2) {
      std::snprintf(two, sizeof two, "%02d", (v[i] >> 4) * 10 + (v[i] & 0x0F));
      out += two;
    } else {
      out += static_cast<char>(v[i]);
    }
  }
  return out;
}

}  // namespace

int32_t RFIDParseDLDG1(const ASN_DER_Node* root, TRFIDDLDG1Record& r) {
  r.kind = KindOf(root);
  if (root == nullptr || root->childCount < 2 || root->childCount > 3) return kBad;
  int counted = 0;
  for (uint64_t i = 0; i < root->childCount; ++i) {
    const ASN_DER_Node& e = root->children[i];
    switch (RFIDFiles_TagOf(&e)) {
      case 0x5F01: SetText(r.typeApproval, 332, e); break;
      case 0x5F1F:
        ++counted;
        if (!ParseCompactDemographics(e.value, ValueLength(e), r)) return kBad;
        break;
      case 0x5F02:
        ++counted;
        if (!ParseTaggedDemographics(e.value, ValueLength(e), r)) return kBad;
        break;
      case 0x7F63: {
        ++counted;
        if (e.childCount < 1 || ASN_DER_Node_GetType(&e.children[0]) != 2 || ValueLength(e.children[0]) != 1)
          return kBad;
        r.categoryCount = e.children[0].value[0];
        for (uint64_t k = 1; k < e.childCount; ++k) {
          const ASN_DER_Node& c = e.children[k];
          if (RFIDFiles_TagOf(&c) != 0x87) return kBad;
          r.categories.push_back({331, 1, CategoryText(c.value, ValueLength(c))});
        }
        break;
      }
      default: break;
    }
  }
  return counted == 2 ? kGood : kBad;
}

int32_t RFIDParseDLDG2(const ASN_DER_Node* root, TRFIDDLDG2Record& r) {
  r.kind = KindOf(root);
  if (root == nullptr || root->childCount < 2 || root->childCount > 8) return kBad;
  int recognised = 0;
  for (uint64_t i = 0; i < root->childCount; ++i) {
    const ASN_DER_Node& e = root->children[i];
    const std::string digits = BcdDigits(e.value, ValueLength(e));
    switch (RFIDFiles_TagOf(&e)) {
      case 0x5C: break;
      case 0x5F35: SetString(r.sex, 12, digits.empty() ? digits : digits.substr(digits.size() - 1)); break;
      case 0x5F64: SetString(r.height, 13, LastDigits(digits, 3, 4)); break;
      case 0x5F65: SetString(r.weight, 14, LastDigits(digits, 3, 4)); break;
      case 0x5F66: SetText(r.eyes, 15, e); break;
      case 0x5F67: SetText(r.hair, 16, e); break;
      case 0x5F11: SetText(r.placeOfBirth, 6, e); break;
      case 0x5F42: SetText(r.address, 17, e); break;
      default: continue;
    }
    ++recognised;
  }
  return recognised >= 2 ? kGood : kBad;
}

int32_t RFIDParseDLDG3(const ASN_DER_Node* root, TRFIDDLDG3Record& r) {
  r.kind = KindOf(root);
  if (root == nullptr || root->childCount < 2 || root->childCount > 5) return kBad;
  int recognised = 0;
  for (uint64_t i = 0; i < root->childCount; ++i) {
    const ASN_DER_Node& e = root->children[i];
    const std::string digits = BcdDigits(e.value, ValueLength(e));
    const bool twoOrMoreBytes = ValueLength(e) >= 2;
    switch (RFIDFiles_TagOf(&e)) {
      case 0x5C: break;
      case 0x5F68: SetText(r.administrativeNumber, 333, e); break;
      case 0x5F69:
        SetString(r.documentDiscriminator, 334, twoOrMoreBytes ? digits.substr(digits.size() - 2) : digits);
        break;
      case 0x5F6D: SetString(r.dataDiscriminator, 335, twoOrMoreBytes ? digits.substr(digits.size() - 2) : digits); break;
      case 0x5F6A: SetString(r.issuerId, 336, LastDigits(digits, 6, 8)); break;
      default: continue;
    }
    ++recognised;
  }
  return recognised >= 2 ? kGood : kBad;
}

// --- The text groups of a file ---
//
// Each parse fills its working record, adds the text fields and images of
// the group, and hands back the result record made from it; the working
// record goes with the parse.

namespace {

void AddFields(TRFIDDataFile* file, const TRFIDParsedGroup* record,
               bool (*convert)(const TRFIDParsedGroup*, TRFIDTextFieldArray&), int32_t inComparison) {
  TRFIDTextFieldArray array;
  if (convert(record, array)) RFIDFiles_TakeTextFields(file, array, inComparison);
}

// A JPEG image of a text group after its text fields; a failure code is a
// finding of the file.
void AddGroupImage(TRFIDDataFile* file, const std::vector<uint8_t>& bytes, uint32_t fieldType) {
  if (bytes.empty()) return;
  const int32_t result =
      file->AddImage(bytes.data(), static_cast<uint32_t>(bytes.size()), fieldType, file->Type, 0, 0, 0, 0, 0, 2);
  if (result != 1) RFIDFiles_AddFinding(file, static_cast<uint32_t>(result), false);
}

// Parses into a working record, adds its text fields when the parse
// succeeded and `convert` is set, and returns the result record.
template <typename Record, typename Parse, typename ToResult>
void* ParseGroup(TRFIDDataFile* file, ASN_DER_Buffer* buffer, Parse parse, ToResult toResult,
                 bool (*convert)(const TRFIDParsedGroup*, TRFIDTextFieldArray&), int32_t inComparison) {
  Record record;
  buffer->status = parse(buffer->tree, record);
  if (buffer->status == 1 && convert != nullptr) AddFields(file, &record, convert, inComparison);
  return toResult(record);
}

}  // namespace

void* TRFIDDataFile::ParseDG11(ASN_DER_Buffer* buffer) {
  TRFIDDG11Record record;
  buffer->status = RFIDParseDG11(buffer->tree, record);
  if (buffer->status == 1 && ApplicationType() != 8) {
    AddFields(this, &record, TextFieldsFromPassportGroup, 1);
    AddGroupImage(this, record.proofOfCitizenship, 206);
  }
  return RFIDDG11Record_ToResult(record);
}

void* TRFIDDataFile::ParseDG12(ASN_DER_Buffer* buffer) {
  TRFIDDG12Record record;
  buffer->status = RFIDParseDG12(buffer->tree, record);
  if (buffer->status == 1 && ApplicationType() != 8) {
    AddFields(this, &record, TextFieldsFromPassportGroup, 1);
    AddGroupImage(this, record.front, 207);
    AddGroupImage(this, record.rear, 208);
  }
  return RFIDDG12Record_ToResult(record);
}

void* TRFIDDataFile::ParseEIDText(ASN_DER_Buffer* buffer) {
  const uint32_t type = Type;
  auto parse = [type](const ASN_DER_Node* root, TRFIDEIDTextRecord& r) { return RFIDParseEIDText(root, type, r); };
  return ParseGroup<TRFIDEIDTextRecord>(this, buffer, parse, RFIDEIDTextRecord_ToResult, TextFieldsFromEIDGroup, 1);
}

void* RFIDFiles_ParseTextGroup(TRFIDDataFile* file, ASN_DER_Buffer* buffer) {
  const uint32_t type = file->Type;
  switch (type) {
    case 16:
      return ParseGroup<TRFIDDG16Record>(file, buffer, RFIDParseDG16, RFIDDG16Record_ToResult,
                                         file->ApplicationType() != 8 ? TextFieldsFromPassportGroup : nullptr, 1);
    case 109: case 117: {
      auto parse = [type](const ASN_DER_Node* root, TRFIDEIDPlaceRecord& r) { return RFIDParseEIDPlace(root, type, r); };
      return ParseGroup<TRFIDEIDPlaceRecord>(file, buffer, parse, RFIDEIDPlaceRecord_ToResult, TextFieldsFromEIDGroup,
                                             1);
    }
    case 119: case 120: {
      auto parse = [type](const ASN_DER_Node* root, TRFIDEIDPermitRecord& r) {
        return RFIDParseEIDPermit(root, type, r);
      };
      return ParseGroup<TRFIDEIDPermitRecord>(file, buffer, parse, RFIDEIDPermitRecord_ToResult,
                                              TextFieldsFromEIDGroup, 1);
    }
    case 112: case 121:
      return ParseGroup<TRFIDEIDOptionalRecord>(file, buffer, RFIDParseEIDOptional, RFIDEIDOptionalRecord_ToResult,
                                                nullptr, 1);
    case 151:
      return ParseGroup<TRFIDDLDG1Record>(file, buffer, RFIDParseDLDG1, RFIDDLDG1Record_ToResult,
                                          TextFieldsFromDLGroup, 1);
    case 152:
      return ParseGroup<TRFIDDLDG2Record>(file, buffer, RFIDParseDLDG2, RFIDDLDG2Record_ToResult,
                                          TextFieldsFromDLGroup, 0);
    case 153:
      return ParseGroup<TRFIDDLDG3Record>(file, buffer, RFIDParseDLDG3, RFIDDLDG3Record_ToResult,
                                          TextFieldsFromDLGroup, 0);
    default:
      return nullptr;
  }
}

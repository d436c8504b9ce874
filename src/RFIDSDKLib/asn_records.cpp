// Parsed DER records and values.
#include "RFIDSDKLib/asn_records.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "dochelpers/der/der_node_internal.h"

// --- OID pool ---

namespace {
std::mutex& PoolLock() {
  static std::mutex m;
  return m;
}
std::deque<std::string>& Pool() {
  static std::deque<std::string> pool;
  return pool;
}
}  // namespace

int32_t ASN_DER_OidPool::Intern(const std::string& text) {
  std::lock_guard<std::mutex> lock(PoolLock());
  auto& pool = Pool();
  for (size_t i = 0; i < pool.size(); ++i)
    if (pool[i].size() == text.size() && std::memcmp(pool[i].data(), text.data(), text.size()) == 0)
      return static_cast<int32_t>(i);
  pool.push_back(text);
  return static_cast<int32_t>(pool.size() - 1);
}

const char* ASN_DER_OidPool::Text(int32_t index) {
  std::lock_guard<std::mutex> lock(PoolLock());
  auto& pool = Pool();
  if (index < 0 || static_cast<size_t>(index) >= pool.size()) return nullptr;
  return pool[static_cast<size_t>(index)].c_str();
}

size_t ASN_DER_OidPool::Size() {
  std::lock_guard<std::mutex> lock(PoolLock());
  return Pool().size();
}

// --- Values ---

void ASN_DER_Value::FreeValue() {
  if (ownsValue != 0) delete[] value;
  value = nullptr;
  valueLength = 0;
  ownsValue = 0;
}

void ASN_DER_Value::Fail() {
  FreeValue();
  status = ASN_DER_StatusUnexpectedData;
}

template <typename Getter>
void ASN_DER_Value::DecodeWith(Getter getter) {
  if (status != StatusGood) return;
  FreeValue();
  if (tree == nullptr) return Fail();
  uint64_t size = 0;
  uint16_t st = getter(nullptr, &size);
  if (st == ASN_DER_Good && size == 0) return;  // empty content
  if (st != ASN_DER_BufferTooSmall) return Fail();
  auto* buffer = new uint8_t[size == 0 ? 1 : size];
  st = getter(buffer, &size);
  if (st != ASN_DER_Good) {
    delete[] buffer;
    return Fail();
  }
  value = buffer;
  valueLength = size;
  ownsValue = 1;
}

void ASN_DER_Value::DecodeInteger(bool implicitTag) {
  const uint8_t mode = implicitTag ? ASN_DER_CheckNothing : ASN_DER_CheckUniversalPrimitive;
  DecodeWith([&](uint8_t* dest, uint64_t* size) { return ASN_DER_Node_GetInteger(tree, mode, false, dest, size); });
}

void ASN_DER_Value::DecodeBitString(bool implicitTag) {
  const uint8_t mode = implicitTag ? ASN_DER_CheckNothing : ASN_DER_CheckUniversalPrimitive;
  uint8_t unused = 0;
  DecodeWith(
      [&](uint8_t* dest, uint64_t* size) { return ASN_DER_Node_GetBitString(tree, mode, &unused, dest, size); });
  if (status == StatusGood) unusedBits = unused;
}

void ASN_DER_Value::DecodeOctetString(bool implicitTag) {
  const uint8_t mode = implicitTag ? ASN_DER_CheckNothing : ASN_DER_CheckUniversalPrimitive;
  DecodeWith([&](uint8_t* dest, uint64_t* size) { return ASN_DER_Node_GetOctetString(tree, mode, dest, size); });
}

void ASN_DER_Value::DecodeString(bool implicitTag) {
  const uint8_t mode = implicitTag ? ASN_DER_CheckNothing : ASN_DER_CheckUniversalPrimitive;
  DecodeWith([&](uint8_t* dest, uint64_t* size) {
    return ASN_DER_Node_GetString(tree, mode, reinterpret_cast<char*>(dest), size);
  });
}

void ASN_DER_Value::DecodeObjectIdentifier(bool implicitTag) {
  if (status != StatusGood) return;
  FreeValue();
  oidIndex = -1;
  if (tree == nullptr) return Fail();
  const uint8_t mode = implicitTag ? ASN_DER_CheckNothing : ASN_DER_CheckUniversalPrimitive;
  uint64_t size = 0;
  if (ASN_DER_Node_GetObjectIdentifier(tree, mode, nullptr, &size) != ASN_DER_BufferTooSmall || size == 0)
    return Fail();
  std::vector<char> text(static_cast<size_t>(size));
  if (ASN_DER_Node_GetObjectIdentifier(tree, mode, text.data(), &size) != ASN_DER_Good) return Fail();
  oidIndex = ASN_DER_OidPool::Intern(std::string(text.data()));
  value = const_cast<uint8_t*>(tree->start);
  valueLength = tree->totalSize;
  ownsValue = 0;
}

int32_t ASN_DER_Value::ValueType() const {
  if (value == nullptr || tree == nullptr) return -1;
  return static_cast<int32_t>(ASN_DER_Node_GetType(tree));
}

void ASN_DER_Value::InitOctetString(const uint8_t* bytes, uint64_t count, bool copy) {
  FreeValue();
  Init(bytes, count, copy);
  notificationCount = 0;
  DecodeOctetString(false);
}

uint32_t ASN_DER_Value::GetInt32() const {
  if (value == nullptr || valueLength == 0) return 0;
  uint32_t out = 0;
  const uint64_t first = valueLength > 4 ? valueLength - 4 : 0;
  for (uint64_t i = first; i < valueLength; ++i) out = (out << 8) | value[i];
  return out;
}

std::u16string ASN_DER_Value::ToWString() const {
  if (value == nullptr || valueLength == 0) return {};
  uint16_t type = ASN_DER_NoType;
  if (tree != nullptr && tree->start != nullptr && (tree->start[0] & 0xC0) == 0) type = ASN_DER_Node_GetType(tree);
  switch (type) {
    case ASN_DER_BmpString: {
      std::u16string out;
      for (uint64_t i = 0; i + 1 < valueLength; i += 2)
        out.push_back(static_cast<char16_t>((value[i] << 8) | value[i + 1]));
      return out;
    }
    case ASN_DER_UtcTime:
    case ASN_DER_GeneralizedTime:
    case ASN_DER_Boolean:
    case ASN_DER_IntegerType:
    case ASN_DER_BitStringType:
    case ASN_DER_OctetStringType:
    case ASN_DER_NullType:
    case ASN_DER_ObjectIdentifierType:
    case ASN_DER_ObjectDescriptor:
    case ASN_DER_External:
    case ASN_DER_Real:
    case ASN_DER_Enumerated:
    case ASN_DER_EmbeddedPdv:
    case ASN_DER_RelativeOid:
    case ASN_DER_Universal14:
    case ASN_DER_Sequence:
    case ASN_DER_Set:
      return {};
    default: {
      // The character strings and 8-bit text: UTF-8 up to the zero.
      const size_t n = strnlen(reinterpret_cast<const char*>(value), static_cast<size_t>(valueLength));
      return RFIDUtils::ToWString(std::string(reinterpret_cast<const char*>(value), n));
    }
  }
}

bool ASN_DER_Value::TextEquals(const ASN_DER_Value& other) const {
  return RFIDUtils::ToLower(ToWString()) == RFIDUtils::ToLower(other.ToWString());
}

bool ASN_DER_ValuesDiffer(const ASN_DER_Value* a, const ASN_DER_Value* b) {
  if (a == b) return false;
  if (a == nullptr || b == nullptr || a->valueLength != b->valueLength) return true;
  if (a->valueLength <= 1) return false;
  if (a->value == nullptr || b->value == nullptr) return a->value != b->value;
  return std::memcmp(a->value + 1, b->value + 1, static_cast<size_t>(a->valueLength - 1)) != 0;
}

bool ASN_DER_Value::SameObjectIdentifier(const ASN_DER_Value& other) const {
  const char* a = OidText();
  const char* b = other.OidText();
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

const char* ASN_DER_Value::OidText() const { return ASN_DER_OidPool::Text(oidIndex); }

bool ASN_DER_OidEquals(const ASN_DER_Value* value, const char* oid) {
  if (value == nullptr || oid == nullptr || value->oidIndex < 0) return false;
  const char* text = value->OidText();
  return text != nullptr && std::strcmp(text, oid) == 0;
}

void ASN_DER_Value::Free() {
  FreeValue();
  ASN_DER_Buffer::Free();
}

// --- AlgorithmIdentifier ---

void TASN_AlgorithmIdentifier::DecodeParameters() {
  algorithm = nullptr;
  parametersLength = 0;
  parameters = nullptr;
  algorithmValue.reset();
  if (tree == nullptr || ASN_DER_Node_GetType(tree) != ASN_DER_Sequence || tree->childCount < 1 ||
      tree->childCount > 2) {
    status = ASN_DER_StatusUnexpectedData;
    return;
  }
  algorithmValue = std::make_unique<ASN_DER_Value>();
  algorithmValue->InitFromNode(&tree->children[0], true);
  algorithmValue->DecodeObjectIdentifier(false);
  if (algorithmValue->status != StatusGood) status = ASN_DER_StatusUnexpectedData;
  algorithm = algorithmValue->OidText();
  if (tree->childCount == 2) {
    parametersLength = tree->children[1].totalSize;
    parameters = tree->children[1].start;
  }
}

void TASN_AlgorithmIdentifier::Free() {
  algorithmValue.reset();
  algorithm = nullptr;
  parameters = nullptr;
  parametersLength = 0;
  ASN_DER_Buffer::Free();
}

// --- Certificate validity ---

namespace {

// Broken-down time of a UTCTime or GeneralizedTime value; missing fields 0.
std::tm ReadTime(const ASN_DER_Value& v) {
  std::tm tm{};
  int f[6] = {0, 0, 0, 0, 0, 0};
  const std::string text(reinterpret_cast<const char*>(v.value),
                         v.value != nullptr ? strnlen(reinterpret_cast<const char*>(v.value), v.valueLength) : 0);
  const bool utc = v.tree != nullptr && ASN_DER_Node_GetType(v.tree) == ASN_DER_UtcTime;
  std::sscanf(text.c_str(), utc ? "%2d%2d%2d%2d%2d%2dZ" : "%4d%2d%2d%2d%2d%2dZ", &f[0], &f[1], &f[2], &f[3], &f[4],
              &f[5]);
  int year = f[0];
  if (utc) year += year > 49 ? 1900 : 2000;
  tm.tm_year = year - 1900;
  tm.tm_mon = f[1] - 1;
  tm.tm_mday = f[2];
  tm.tm_hour = f[3];
  tm.tm_min = f[4];
  tm.tm_sec = f[5];
  return tm;
}

// Seconds of two times after shifting both so that the earlier year is 1970.
void Comparable(std::tm a, std::tm b, int64_t& sa, int64_t& sb) {
  const int shift = std::min(a.tm_year, b.tm_year) - 70;
  a.tm_year -= shift;
  b.tm_year -= shift;
  sa = static_cast<int64_t>(timegm(&a));
  sb = static_cast<int64_t>(timegm(&b));
}

std::tm UtcOf(std::time_t now) {
  std::tm tm{};
  gmtime_r(&now, &tm);
  return tm;
}

}  // namespace

bool TASN_Certificate::IsExpired(std::time_t now) const {
  if (!tbsCertificate || !tbsCertificate->validity || !tbsCertificate->validity->notAfter) return true;
  int64_t current = 0, limit = 0;
  Comparable(UtcOf(now), ReadTime(*tbsCertificate->validity->notAfter), current, limit);
  return current > limit;
}

bool TASN_Certificate::HasStarted(std::time_t now) const {
  if (!tbsCertificate || !tbsCertificate->validity) return false;
  if (!tbsCertificate->validity->notBefore) return true;
  int64_t current = 0, start = 0;
  Comparable(UtcOf(now), ReadTime(*tbsCertificate->validity->notBefore), current, start);
  return current >= start;
}

// --- Tag search ---

const ASN_DER_Node* ASN_DER_Node_FindTag(const ASN_DER_Node* node, const ASN_DER_TagKey& key) {
  if (node == nullptr) return nullptr;
  if (node->start != nullptr && node->identifierLength >= 1 && node->identifierLength <= 4) {
    uint32_t bytes = 0;
    for (unsigned i = 0; i < node->identifierLength; ++i) bytes = (bytes << 8) | node->start[i];
    if (bytes == key.tagBytes && asn_der::tagNumber(node) == key.tagNumber &&
        ASN_DER_Node_GetClass(node) == key.tagClass)
      return node;
  }
  for (uint64_t i = 0; i < node->childCount; ++i)
    if (const ASN_DER_Node* found = ASN_DER_Node_FindTag(&node->children[i], key)) return found;
  return nullptr;
}

// --- Value type names ---

const char* ASN_DER_ValueTypeName(int32_t type) {
  static const struct {
    int32_t type;
    const char* name;
  } kNames[] = {{-2, "ut_DISCRETIONARY"},
                {-1, "ut_UNDEFINED"},
                {0, "ut_EOC"},
                {1, "ut_BOOLEAN"},
                {2, "ut_INTEGER"},
                {3, "ut_BIT_STRING"},
                {4, "ut_OCTET_STRING"},
                {5, "ut_NULL"},
                {6, "ut_OBJECT_IDENTIFIER"},
                {7, "ut_OBJECT_DESCRIPTOR"},
                {8, "ut_EXTERNAL"},
                {9, "ut_REAL"},
                {10, "ut_ENUMERATED"},
                {11, "ut_EMBEDDED_PDV"},
                {12, "ut_STRING_UTF8"},
                {13, "ut_RELATIVE_OID"},
                {14, "ut_TIME"},
                {15, "ut_SEQUENCE"},
                {16, "ut_SET"},
                {17, "ut_STRING_NUMERIC"},
                {18, "ut_STRING_PRINTABLE"},
                {19, "ut_STRING_T61"},
                {20, "ut_STRING_VIDEOTEXT"},
                {21, "ut_STRING_IA5"},
                {22, "ut_STRING_GRAPHIC"},
                {23, "ut_STRING_VISIBLE"},
                {24, "ut_STRING_GENERAL"},
                {25, "ut_STRING_UNIVERSAL"},
                {26, "ut_STRING_UNRESTRICTED"},
                {27, "ut_STRING_BMP"},
                {28, "ut_UTC_TIME"},
                {29, "ut_GENERALIZED_TIME"}};
  for (const auto& n : kNames)
    if (n.type == type) return n.name;
  return "ut_UNDEFINED";
}

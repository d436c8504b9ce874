// Parsed DER records built on the ASN_DER_Buffer head: decoded primitive
// values, the process-wide pool of OBJECT IDENTIFIER texts, the decoded
// AlgorithmIdentifier, the validity checks of a parsed certificate, and the
// tag search over a node tree.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dochelpers/der/der_buffer.h"
#include "dochelpers/der/der_node.h"

// Status codes of parsed records.
inline constexpr int32_t ASN_DER_StatusUnexpectedData = static_cast<int32_t>(0x80000003u);

// Dotted OID texts, each kept once for the life of the process.
class ASN_DER_OidPool {
 public:
  // Index of the text, appended when new.
  static int32_t Intern(const std::string& text);
  // The text at the index, or null; valid until the process ends.
  static const char* Text(int32_t index);
  static size_t Size();
};

// A decoded primitive.
struct ASN_DER_Value : ASN_DER_Buffer {
  uint64_t valueLength = 0;
  uint8_t* value = nullptr;
  uint64_t unusedBits = 0;
  uint8_t ownsValue = 0;
  int32_t oidIndex = -1;

  ~ASN_DER_Value() override { FreeValue(); }

  // Each decoder requires status 1 and leaves 0x80000003 on any failure.
  // `implicitTag` accepts any tag and reads the content as the type.
  void DecodeInteger(bool implicitTag);
  void DecodeBitString(bool implicitTag);
  void DecodeOctetString(bool implicitTag);
  // Content plus one zero byte (counted in valueLength).
  void DecodeString(bool implicitTag);
  // The pool index of the dotted text; the value is the whole element.
  void DecodeObjectIdentifier(bool implicitTag);
  void InitOctetString(const uint8_t* bytes, uint64_t count, bool copy);

  // The universal type of the value's node (ASN_DER_Node_GetType) when the
  // value holds decoded bytes; -1 otherwise.
  int32_t ValueType() const;
  // The last (up to) four value bytes, big-endian, unsigned; 0 when empty.
  uint32_t GetInt32() const;
  std::u16string ToWString() const;
  bool TextEquals(const ASN_DER_Value& other) const;
  bool SameObjectIdentifier(const ASN_DER_Value& other) const;
  const char* OidText() const;
  // Frees an owned value, the notification list, then releases the record.
  void Free();

 private:
  void FreeValue();
  void Fail();
  template <typename Getter>
  void DecodeWith(Getter getter);
};

struct TASN_AlgorithmIdentifier : ASN_DER_Buffer {
  const char* algorithm = nullptr;
  uint64_t parametersLength = 0;
  const uint8_t* parameters = nullptr;
  std::unique_ptr<ASN_DER_Value> algorithmValue;

  // Decodes the algorithm and locates the parameters element.
  void DecodeParameters();
  // Frees the algorithm value, the notification list and releases the record.
  void Free();
  // Writes "label:  name (oid)" and the parameters to the chip log.
  void Dump(const char* label) const;
};

// The certificate records (and their validity checks) are in asn_x509.h.

// False when both are the same record, or both hold values of equal length
// whose bytes after the first agree; true otherwise (also when one is null).
bool ASN_DER_ValuesDiffer(const ASN_DER_Value* a, const ASN_DER_Value* b);

// True when the value holds a decoded OBJECT IDENTIFIER whose text in the
// OID pool equals `oid` byte for byte; false for a null value or text, and
// for an index outside the pool.
bool ASN_DER_OidEquals(const ASN_DER_Value* value, const char* oid);

// Index of the first entry of a parsed list of (OID, value) entries whose
// OID (the member `oidMember` of the entry) is `oid`; -1 for a null text,
// an empty list or no match. Null entries and entries without a decoded
// OID never match. The list overloads for names, extensions and CMS
// attributes sit beside those records.
template <typename Entry>
int32_t ASN_DER_IndexOfOid(const std::vector<std::unique_ptr<Entry>>& list,
                           std::unique_ptr<ASN_DER_Value> Entry::*oidMember, const char* oid) {
  if (oid == nullptr) return -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] && ASN_DER_OidEquals(((*list[i]).*oidMember).get(), oid)) return static_cast<int32_t>(i);
  return -1;
}

// Key of ASN_DER_Node_FindTag: the class as ASN_DER_Node_GetClass numbers
// it, the tag number, and the identifier bytes as one big-endian number.
struct ASN_DER_TagKey {
  uint8_t tagClass;
  uint32_t tagNumber;
  uint32_t tagBytes;
};
// The first node in pre-order whose class, tag number and identifier bytes
// equal the key; null when none.
const ASN_DER_Node* ASN_DER_Node_FindTag(const ASN_DER_Node* node, const ASN_DER_TagKey& key);

// Name of a DER value type ("ut_SEQUENCE" ...), "ut_UNDEFINED" when unknown.
const char* ASN_DER_ValueTypeName(int32_t type);

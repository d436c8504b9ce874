// Mutable, self-encoding ASN.1 objects.
//
// An ASN_DER_Object holds its type or tag, its content and its children and
// keeps its full DER encoding current: every change re-encodes the object and
// then each ancestor, so the root's encoding is always the DER of the whole
// tree. Certificate and key builders, signature schemes and the chip access
// protocols build their DER through it; parsed data enter it from a node.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "dochelpers/der/der_encoding.h"
#include "dochelpers/der/der_node.h"

// Raised by the tag accessors when an object tree does not have the shape
// they read; carries an empty wide text. Callers catch it and record a
// notification.
class ASN_DER_ShapeError : public std::exception {
 public:
  const char* what() const noexcept override { return "unexpected DER object shape"; }
  std::u16string text;
};

class ASN_DER_Object {
 public:
  // Value types besides the universal ones (0-29).
  static constexpr int16_t TypeNone = -1;
  static constexpr int16_t TypeRawIdentifier = -2;
  static constexpr int16_t TypeContentOnly = -3;
  static constexpr uint8_t NoTagNumber = 0xFF;

  ASN_DER_Object() = default;
  // Sets type and tag, then encodes.
  ASN_DER_Object(int16_t valueType, uint8_t tagClass, uint8_t tagNumber, uint8_t tagged);
  // A raw-identifier object (type -2) with the given identifier octets.
  explicit ASN_DER_Object(const std::string& rawIdentifierOctets);
  explicit ASN_DER_Object(const ASN_DER_Node& node);
  // Defaults, then Assign: a copy of a child keeps the child's parent.
  ASN_DER_Object(const ASN_DER_Object& other);
  // Assign, then Refresh (re-encodes).
  ASN_DER_Object& operator=(const ASN_DER_Object& other);
  virtual ~ASN_DER_Object();

  // Copies type, tag, bytes and children without re-encoding.
  void Assign(const ASN_DER_Object& source);
  // Rebuilds the object and its children from a parsed node.
  void LoadFromNode(const ASN_DER_Node& node);
  // Sets the content by the type's rules and re-encodes.
  void SetValue(const uint8_t* bytes, uint64_t length, uint8_t unusedBits);
  void SetValue(const std::string& bytes);
  // Appends a copy of `child` (whose parent becomes this object) and re-encodes.
  void AddChild(ASN_DER_Object& child);
  // Removes the second child and re-encodes.
  void RemoveSecondChild();
  // Re-encodes with the object's own class, tag number and tagged flag.
  void Refresh();
  // Stores class, tag number and tagged flag, re-encodes the object and then
  // each ancestor with the ancestor's own fields.
  void UpdateEncoding(uint8_t tagClass, uint8_t tagNumber, uint8_t tagged);

  // Makes the content of the dotted OID text the value; a text that does not
  // encode leaves the object unchanged.
  void SetObjectIdentifier(const char* dottedText);
  // With two or more children child 2 becomes a copy of `object`; with fewer
  // the object is appended.
  void SetSecondChild(const ASN_DER_Object& object);

  // Accessors by context tag number (the tag-number field). Those returning
  // an object raise ASN_DER_ShapeError when the shape does not match.
  bool GetBoolByTag(uint8_t number) const;
  uint8_t GetByteValue() const;
  bool StartsWithTag0() const;
  bool StartsWithTag1Tag0() const;
  const ASN_DER_Object& GetChild(int64_t index) const;
  const ASN_DER_Object& GetTag0Tag0() const;
  const ASN_DER_Object& GetTag0Tag1() const;
  const ASN_DER_Object& GetTag0Tag2() const;
  const ASN_DER_Object& GetOnlyTag0Tag0() const;
  const ASN_DER_Object& GetTag1Sequence() const;
  // The value as a signed 32-bit number.
  int32_t GetIntValue();
  // The first representation block of a tagged biometric data block: the
  // first child of the first [1] element, when that child is a SEQUENCE;
  // null otherwise. Elements with a multi-byte tag are no [1].
  const ASN_DER_Object* FirstRepresentationBlock() const;

  uint8_t suspended = 0;
  const char* className = nullptr;
  uint8_t encodingEnabled = 1;
  uint64_t fixedValueSize = 0;
  int16_t valueType = TypeNone;
  uint8_t tagClass = 0x00;
  uint8_t tagNumber = NoTagNumber;
  uint8_t tagged = 0;
  ASN_DER_Object* parent = nullptr;
  std::string rawIdentifier;
  std::string value;
  std::vector<ASN_DER_Object> children;
  std::string encoding;

 private:
  // True when the type's content is made of children (constructed types,
  // the non-universal types and OCTET STRING).
  bool TakesChildren() const;
  void EncodeSelf();
};

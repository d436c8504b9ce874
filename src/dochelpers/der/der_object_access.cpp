// Editing helpers and tag accessors of the self-encoding DER objects.
#include <cstdint>

#include "dochelpers/der/der_object.h"

void ASN_DER_Object::SetObjectIdentifier(const char* dottedText) {
  uint64_t size = 0;
  if (!ASN_DER_EncodeObjectIdentifier(dottedText, nullptr, &size) || size == 0) return;
  std::string content(static_cast<size_t>(size), '\0');
  if (!ASN_DER_EncodeObjectIdentifier(dottedText, reinterpret_cast<uint8_t*>(content.data()), &size)) return;
  SetValue(content);
}

void ASN_DER_Object::SetSecondChild(const ASN_DER_Object& object) {
  if (children.size() >= 2) {
    ASN_DER_Object copy(object);
    children[1].Assign(copy);
    children[1].parent = this;
    for (ASN_DER_Object& grandChild : children[1].children) grandChild.parent = &children[1];
    Refresh();
  } else {
    ASN_DER_Object copy(object);
    copy.parent = nullptr;
    AddChild(copy);
  }
}

namespace {
[[noreturn]] void Shape() { throw ASN_DER_ShapeError(); }
}  // namespace

bool ASN_DER_Object::GetBoolByTag(uint8_t number) const {
  for (const ASN_DER_Object& child : children)
    if (child.tagNumber == number) return !child.value.empty() && child.value[0] != 0;
  return false;
}

uint8_t ASN_DER_Object::GetByteValue() const {
  if (children.empty()) Shape();
  const ASN_DER_Object& first = children[0];
  if (first.tagNumber == 0) {
    if (first.value.empty()) Shape();
    return static_cast<uint8_t>(first.value[0]);
  }
  if (first.children.empty() || first.children[0].value.empty()) Shape();
  return static_cast<uint8_t>(first.children[0].value[0]);
}

bool ASN_DER_Object::StartsWithTag0() const { return !children.empty() && children[0].tagNumber == 0; }

bool ASN_DER_Object::StartsWithTag1Tag0() const {
  return !children.empty() && children[0].tagNumber == 1 && !children[0].children.empty() &&
         children[0].children[0].tagNumber == 0;
}

const ASN_DER_Object& ASN_DER_Object::GetChild(int64_t index) const {
  if (index < 0 || static_cast<uint64_t>(index) >= children.size()) Shape();
  return children[static_cast<size_t>(index)];
}

namespace {
const ASN_DER_Object& Tag0Then(const ASN_DER_Object& o, uint8_t inner, bool only) {
  if (o.children.empty() || (only && o.children.size() != 1)) Shape();
  const ASN_DER_Object& first = o.children[0];
  if (first.tagNumber != 0 || first.children.empty() || (only && first.children.size() != 1)) Shape();
  const ASN_DER_Object& second = first.children[0];
  if (second.tagNumber != inner) Shape();
  return second;
}
}  // namespace

const ASN_DER_Object& ASN_DER_Object::GetTag0Tag0() const { return Tag0Then(*this, 0, false); }
const ASN_DER_Object& ASN_DER_Object::GetTag0Tag1() const { return Tag0Then(*this, 1, false); }
const ASN_DER_Object& ASN_DER_Object::GetTag0Tag2() const { return Tag0Then(*this, 2, false); }
const ASN_DER_Object& ASN_DER_Object::GetOnlyTag0Tag0() const { return Tag0Then(*this, 0, true); }

const ASN_DER_Object& ASN_DER_Object::GetTag1Sequence() const {
  for (const ASN_DER_Object& child : children) {
    if (child.tagNumber != 1) continue;
    if (child.children.empty() || child.children[0].valueType != ASN_DER_Sequence) Shape();
    return child.children[0];
  }
  Shape();
}

int32_t ASN_DER_Object::GetIntValue() {
  const uint8_t savedAuto = encodingEnabled;
  encodingEnabled = 1;
  Refresh();
  encodingEnabled = savedAuto;
  if (valueType == TypeContentOnly) {
    if (value.empty() || value.size() > 4) return 0;
    uint32_t v = 0;
    for (char c : value) v = (v << 8) | static_cast<uint8_t>(c);
    return static_cast<int32_t>(v);
  }
  ASN_DER_Node node{};
  int32_t result = 0;
  if (ASN_DER_Node_Parse(&node, reinterpret_cast<const uint8_t*>(encoding.data()), encoding.size()) == ASN_DER_Good &&
      node.value != nullptr) {
    const uint8_t* p = node.value;
    uint64_t n = node.valueLength;
    bool signByte = false;
    if (n >= 2 && p[0] == 0x00) {
      ++p;
      --n;
      signByte = true;
    }
    if (n >= 1 && n <= 4) {
      uint32_t v = 0;
      for (uint64_t i = 0; i < n; ++i) v = (v << 8) | p[i];
      if (n < 4 && (p[0] & 0x80) != 0 && !signByte)
        for (uint64_t i = n; i < 4; ++i) v |= 0xFFu << (8 * i);
      result = static_cast<int32_t>(v);
    }
  }
  ASN_DER_Node_Free(&node);
  return result;
}

const ASN_DER_Object* ASN_DER_Object::FirstRepresentationBlock() const {
  for (const ASN_DER_Object& child : children) {
    const bool multiByteTag = !child.encoding.empty() && (static_cast<uint8_t>(child.encoding[0]) & 0x1F) == 0x1F;
    if (multiByteTag || child.tagNumber != 1) continue;
    if (child.children.empty()) return nullptr;
    const ASN_DER_Object& first = child.children[0];
    return first.tagNumber == NoTagNumber && first.valueType == ASN_DER_Sequence ? &first : nullptr;
  }
  return nullptr;
}

// Self-encoding ASN.1 objects.
#include "dochelpers/der/der_object.h"

#include <algorithm>

#include "dochelpers/der/der_node_internal.h"

ASN_DER_Object::ASN_DER_Object(int16_t type, uint8_t cls, uint8_t number, uint8_t isTagged) : valueType(type) {
  UpdateEncoding(cls, number, isTagged);
}

ASN_DER_Object::ASN_DER_Object(const std::string& rawIdentifierOctets)
    : valueType(TypeRawIdentifier), rawIdentifier(rawIdentifierOctets) {
  Refresh();
}

ASN_DER_Object::ASN_DER_Object(const ASN_DER_Node& node) { LoadFromNode(node); }

ASN_DER_Object::ASN_DER_Object(const ASN_DER_Object& other) { Assign(other); }

ASN_DER_Object& ASN_DER_Object::operator=(const ASN_DER_Object& other) {
  if (this != &other) Assign(other);
  Refresh();
  return *this;
}

ASN_DER_Object::~ASN_DER_Object() = default;

bool ASN_DER_Object::TakesChildren() const {
  const uint8_t t = ASN_DER_TypeToTag(valueType);
  return t == 0xFF || (t & 0x20) != 0 || valueType == ASN_DER_OctetStringType;
}

void ASN_DER_Object::Assign(const ASN_DER_Object& source) {
  className = source.className;
  valueType = source.valueType;
  tagClass = source.tagClass;
  tagNumber = source.tagNumber;
  tagged = source.tagged;
  // An object never becomes its own parent (assigning an object one of its
  // own children would otherwise close a loop that re-encoding walks forever).
  if (parent == nullptr && source.parent != nullptr && source.parent != this) {
    parent = source.parent;
    encodingEnabled = source.encodingEnabled;
    fixedValueSize = source.fixedValueSize;
  }
  if (parent != nullptr && parent->suspended != 0) encodingEnabled = source.encodingEnabled;
  if (this == &source) return;

  // The source may live inside this object's children, which are replaced
  // below: take everything from it before they go.
  std::string raw = source.rawIdentifier;
  std::string content = source.value;
  std::string encoded = source.encoding;
  std::vector<ASN_DER_Object> copies;
  copies.reserve(source.children.size());
  for (const ASN_DER_Object& child : source.children) copies.emplace_back(child);
  rawIdentifier = std::move(raw);
  value = std::move(content);
  encoding = std::move(encoded);
  // Moving the vector keeps the elements where they are, so the parent
  // pointers of their own children stay valid.
  children = std::move(copies);
  for (ASN_DER_Object& child : children) child.parent = this;
}

void ASN_DER_Object::LoadFromNode(const ASN_DER_Node& node) {
  value.clear();
  children.clear();
  rawIdentifier.clear();
  encoding.clear();
  tagClass = 0x00;
  tagNumber = NoTagNumber;
  tagged = 0;
  if (node.start == nullptr || node.identifierLength == 0) return;

  const uint8_t first = node.start[0];
  if (node.tagNumberSize > 1) {
    valueType = TypeRawIdentifier;
    rawIdentifier.assign(reinterpret_cast<const char*>(node.start), node.identifierLength);
  } else if ((first & 0xC0) == 0) {
    valueType = static_cast<int16_t>(ASN_DER_Node_GetType(&node));
  } else {
    tagNumber = static_cast<uint8_t>(asn_der::tagNumber(&node));
    tagClass = static_cast<uint8_t>(first & 0xC0);
    tagged = 1;
  }

  if ((first & 0x20) != 0) {
    tagClass |= 0x20;
    // Children of a type that takes none are dropped, so they are not built.
    if (!TakesChildren()) return;
    // Each child is built in place while it has no parent, so building it does
    // not re-encode this object; the encoding is made once all are attached.
    children.reserve(static_cast<size_t>(node.childCount));
    for (uint64_t i = 0; i < node.childCount; ++i) {
      children.emplace_back();
      children.back().LoadFromNode(node.children[i]);
      children.back().parent = this;
    }
    if (!children.empty()) UpdateEncoding(tagClass, tagNumber, tagged);
    return;
  }

  const uint8_t* content = node.value;
  const uint64_t length = content != nullptr ? node.valueLength : 0;
  if (valueType == ASN_DER_BitStringType && length > 0)
    SetValue(content + 1, length - 1, content[0]);
  else
    SetValue(content, length, 0);
}

void ASN_DER_Object::SetValue(const uint8_t* bytes, uint64_t length, uint8_t unusedBits) {
  uint64_t effective = length;
  if (ASN_DER_TypeToTag(valueType) != 0xFF) {
    switch (valueType) {
      case ASN_DER_External:
      case ASN_DER_Sequence:
      case ASN_DER_Set:
      case ASN_DER_EndOfContents:
      case ASN_DER_NullType:
        effective = 0;
        break;
      case ASN_DER_Boolean:
        effective = std::min<uint64_t>(length, 1);
        break;
      default:
        break;
    }
  }
  value.clear();
  if (bytes != nullptr && effective != 0) {
    const char* b = reinterpret_cast<const char*>(bytes);
    const size_t n = static_cast<size_t>(effective);
    if (valueType == ASN_DER_BitStringType) {
      value.push_back(static_cast<char>(unusedBits));
      value.append(b, n);
    } else if (valueType == ASN_DER_IntegerType) {
      // An unsigned magnitude: keep the top bit clear with one 0x00 and drop
      // any other leading zeros.
      if ((bytes[0] & 0x80) != 0) {
        value.push_back('\0');
        value.append(b, n);
      } else {
        size_t i = 0;
        while (i + 1 < n && bytes[i] == 0) ++i;
        if (i > 0 && (bytes[i] & 0x80) != 0) --i;
        value.append(b + i, n - i);
      }
    } else {
      value.append(b, n);
    }
  }
  if (fixedValueSize > length) value.resize(static_cast<size_t>(fixedValueSize), '\0');
  Refresh();
}

void ASN_DER_Object::SetValue(const std::string& bytes) {
  SetValue(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0);
}

void ASN_DER_Object::AddChild(ASN_DER_Object& child) {
  if (&child == this || !TakesChildren()) return;
  child.parent = this;
  children.emplace_back(child);
  Refresh();
}

void ASN_DER_Object::RemoveSecondChild() {
  if (children.size() < 2) return;
  suspended = 1;
  for (size_t i = 1; i + 1 < children.size(); ++i) {
    children[i].Assign(children[i + 1]);
    children[i].Refresh();
  }
  children.pop_back();
  suspended = 0;
  Refresh();
}

void ASN_DER_Object::Refresh() { UpdateEncoding(tagClass, tagNumber, tagged); }

void ASN_DER_Object::UpdateEncoding(uint8_t cls, uint8_t number, uint8_t isTagged) {
  encoding.clear();
  if (encodingEnabled != 0) {
    tagClass = cls;
    tagNumber = number;
    tagged = isTagged;
    EncodeSelf();
  }
  for (ASN_DER_Object* up = parent; up != nullptr; up = up->parent) {
    up->encoding.clear();
    if (up->encodingEnabled != 0) up->EncodeSelf();
  }
}

void ASN_DER_Object::EncodeSelf() {
  encoding.clear();
  const uint8_t t = ASN_DER_TypeToTag(valueType);

  std::string identifier;
  if (valueType == TypeRawIdentifier) {
    identifier = rawIdentifier;
  } else if (tagNumber == NoTagNumber) {
    identifier.push_back(static_cast<char>(t));
  } else {
    const uint8_t n = tagNumber;
    if (n < 31) {
      identifier.push_back(static_cast<char>(n));
    } else if (n <= 127) {
      identifier.push_back('\x1F');
      identifier.push_back(static_cast<char>(n));
    } else {
      identifier.push_back('\x1F');
      identifier.push_back(static_cast<char>(0x80 | (n >> 7)));
      identifier.push_back(static_cast<char>(n & 0x7F));
    }
    uint8_t firstOctet = static_cast<uint8_t>(identifier[0]);
    if (tagged != 0) {
      firstOctet |= tagClass;
      // An implicitly tagged SEQUENCE, SET or EXTERNAL stays constructed.
      if (t != 0xFF) firstOctet |= static_cast<uint8_t>(t & 0xE0);
    } else {
      firstOctet |= static_cast<uint8_t>(tagClass | 0x20);
    }
    identifier[0] = static_cast<char>(firstOctet);
  }

  std::string content;
  if (((t & 0x20) != 0 || valueType == ASN_DER_OctetStringType) && !children.empty()) {
    for (const ASN_DER_Object& child : children) content += child.encoding;
  } else {
    content = value;
  }

  if (valueType == TypeContentOnly) {
    encoding = std::move(content);
    return;
  }
  if (tagNumber != NoTagNumber && tagged == 0 && valueType != TypeNone && valueType != TypeRawIdentifier) {
    std::string wrapped;
    asn_der::appendTLV(wrapped, &t, 1, reinterpret_cast<const uint8_t*>(content.data()), content.size());
    content = std::move(wrapped);
  }
  if (!asn_der::appendTLV(encoding, reinterpret_cast<const uint8_t*>(identifier.data()), identifier.size(),
                          reinterpret_cast<const uint8_t*>(content.data()), content.size()))
    encoding.clear();
}

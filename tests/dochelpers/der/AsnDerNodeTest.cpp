#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dochelpers/der/der_buffer.h"
#include "dochelpers/der/der_node.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A node over a heap copy of exactly the given bytes, so that AddressSanitizer
// catches any read past the end.
class Parsed {
 public:
  explicit Parsed(const Bytes& bytes) : data_(new uint8_t[bytes.empty() ? 1 : bytes.size()]) {
    if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
    std::memset(&node_, 0, sizeof(node_));
    status_ = ASN_DER_Node_Init(&node_, data_.get(), bytes.size());
  }
  ~Parsed() { ASN_DER_Node_Free(&node_); }
  const ASN_DER_Node& node() const { return node_; }
  const ASN_DER_Node* operator->() const { return &node_; }
  uint16_t status() const { return status_; }
  const uint8_t* data() const { return data_.get(); }

 private:
  std::unique_ptr<uint8_t[]> data_;
  ASN_DER_Node node_;
  uint16_t status_;
};

Bytes withPadding(Bytes head, size_t extra) {
  head.resize(head.size() + extra, 0x00);
  return head;
}

TEST(AsnDerNodeTest, SequenceWithIntegerChild) {
  Parsed p({0x30, 0x03, 0x02, 0x01, 0x05});
  ASSERT_EQ(p.status(), ASN_DER_Good);
  EXPECT_EQ(ASN_DER_Node_GetType(&p.node()), ASN_DER_Sequence);
  EXPECT_EQ(ASN_DER_Node_GetClass(&p.node()), ASN_DER_ClassUniversalConstructed);
  EXPECT_EQ(p->totalSize, 5u);
  EXPECT_EQ(p->valueLength, 3u);
  ASSERT_EQ(p->childCount, 1u);
  const ASN_DER_Node* child = &p->children[0];
  EXPECT_EQ(ASN_DER_Node_GetType(child), ASN_DER_IntegerType);
  EXPECT_EQ(ASN_DER_Node_GetClass(child), ASN_DER_ClassUniversal);

  uint8_t dest[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  uint64_t size = sizeof(dest);
  ASSERT_EQ(ASN_DER_Node_GetInteger(child, ASN_DER_CheckUniversal, true, dest, &size), ASN_DER_Good);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(dest[0], 5);
  EXPECT_EQ(dest[1], 0);
  EXPECT_EQ(dest[2], 0);
  EXPECT_EQ(dest[3], 0);
}

TEST(AsnDerNodeTest, IntegerSignPaddingAndByteOrder) {
  struct Case {
    Bytes der;
    Bytes expected;
  };
  const Case cases[] = {
      {{0x02, 0x02, 0x00, 0x80}, {0x80}},
      {{0x02, 0x02, 0x00, 0x7F}, {0x00, 0x7F}},
      {{0x02, 0x03, 0x01, 0x02, 0x03}, {0x01, 0x02, 0x03}},
      {{0x02, 0x01, 0x00}, {0x00}},
  };
  for (const Case& c : cases) {
    Parsed p(c.der);
    ASSERT_EQ(p.status(), ASN_DER_Good);
    uint64_t size = 0;
    EXPECT_EQ(ASN_DER_Node_GetInteger(&p.node(), 0, false, nullptr, &size), ASN_DER_BufferTooSmall);
    ASSERT_EQ(size, c.expected.size());
    Bytes out(size);
    ASSERT_EQ(ASN_DER_Node_GetInteger(&p.node(), 0, false, out.data(), &size), ASN_DER_Good);
    EXPECT_EQ(out, c.expected);
    Bytes reversed(size);
    ASN_DER_Node_GetInteger(&p.node(), 0, true, reversed.data(), &size);
    EXPECT_EQ(reversed, Bytes(c.expected.rbegin(), c.expected.rend()));
  }
}

TEST(AsnDerNodeTest, IndefiniteLength) {
  Parsed good({0x30, 0x80, 0x02, 0x01, 0x01, 0x00, 0x00});
  ASSERT_EQ(good.status(), ASN_DER_Good);
  EXPECT_EQ(good->childCount, 2u);
  EXPECT_EQ(good->valueLength, 5u);
  EXPECT_EQ(good->totalSize, 7u);
  EXPECT_EQ(ASN_DER_Node_GetType(&good->children[1]), ASN_DER_EndOfContents);
  EXPECT_EQ(good->children[1].value, nullptr);

  Parsed missingEnd({0x30, 0x80, 0x02, 0x01, 0x01});
  EXPECT_EQ(missingEnd.status(), ASN_DER_BadEncoding);
  EXPECT_EQ(missingEnd->totalSize, 5u);
  EXPECT_EQ(missingEnd->value, nullptr);

  // A truncated end-of-contents (a single 00) does not complete the node.
  Parsed halfEnd({0x30, 0x80, 0x02, 0x01, 0x01, 0x00});
  EXPECT_EQ(halfEnd.status(), ASN_DER_BadEncoding);

  // Nothing after the header.
  Parsed empty({0x30, 0x80});
  EXPECT_EQ(empty.status(), ASN_DER_BadEncoding);

  // Nested indefinite nodes; trailing bytes after the outer end are not part of it.
  Parsed nested({0x30, 0x80, 0x31, 0x80, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAB});
  ASSERT_EQ(nested.status(), ASN_DER_Good);
  EXPECT_EQ(nested->totalSize, 10u);
  ASSERT_EQ(nested->childCount, 2u);
  EXPECT_EQ(nested->children[0].totalSize, 6u);
}

TEST(AsnDerNodeTest, ConstructedOctetStringJoinsSegments) {
  Parsed p({0x24, 0x80, 0x04, 0x01, 0x41, 0x04, 0x01, 0x42, 0x00, 0x00});
  ASSERT_EQ(p.status(), ASN_DER_Good);
  uint64_t size = 0;
  ASSERT_EQ(ASN_DER_Node_GetOctetString(&p.node(), ASN_DER_CheckUniversal, nullptr, &size), ASN_DER_BufferTooSmall);
  ASSERT_EQ(size, 2u);
  uint8_t out[2];
  ASSERT_EQ(ASN_DER_Node_GetOctetString(&p.node(), ASN_DER_CheckUniversal, out, &size), ASN_DER_Good);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ(out[1], 0x42);

  // Mode 2 wants a primitive node.
  EXPECT_EQ(ASN_DER_Node_GetOctetString(&p.node(), ASN_DER_CheckUniversalPrimitive, out, &size), ASN_DER_WrongClass);
}

TEST(AsnDerNodeTest, ConstructedStringsAndSegmentFailures) {
  // Constructed PrintableString with OCTET STRING segments (definite length).
  Parsed text({0x33, 0x06, 0x04, 0x01, 0x41, 0x04, 0x01, 0x42});
  ASSERT_EQ(text.status(), ASN_DER_Good);
  char buf[8];
  uint64_t size = sizeof(buf);
  ASSERT_EQ(ASN_DER_Node_GetString(&text.node(), ASN_DER_CheckUniversal, buf, &size), ASN_DER_Good);
  EXPECT_EQ(size, 3u);
  EXPECT_STREQ(buf, "AB");

  // Constructed BIT STRING: the last segment gives the unused bits.
  Parsed bits({0x23, 0x08, 0x03, 0x02, 0x00, 0xF0, 0x03, 0x02, 0x04, 0xA0});
  ASSERT_EQ(bits.status(), ASN_DER_Good);
  uint8_t unused = 0xEE;
  uint8_t data[4];
  size = sizeof(data);
  ASSERT_EQ(ASN_DER_Node_GetBitString(&bits.node(), ASN_DER_CheckUniversal, &unused, data, &size), ASN_DER_Good);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(data[0], 0xF0);
  EXPECT_EQ(data[1], 0xA0);
  EXPECT_EQ(unused, 4);

  // A segment other than the last with unused bits.
  Parsed badBits({0x23, 0x08, 0x03, 0x02, 0x01, 0xF0, 0x03, 0x02, 0x00, 0xA0});
  EXPECT_EQ(ASN_DER_Node_GetBitString(&badBits.node(), 0, &unused, data, &size), ASN_DER_BitStringSegmentUnused);

  // An empty BIT STRING segment cannot be read.
  Parsed emptyBits({0x23, 0x02, 0x03, 0x00});
  EXPECT_EQ(ASN_DER_Node_GetBitString(&emptyBits.node(), 0, &unused, data, &size), ASN_DER_BitStringSegment);

  // A segment of the wrong type.
  Parsed wrongSegment({0x24, 0x03, 0x02, 0x01, 0x01});
  EXPECT_EQ(ASN_DER_Node_GetOctetString(&wrongSegment.node(), 0, data, &size), ASN_DER_OctetStringSegment);
  Parsed wrongTextSegment({0x33, 0x03, 0x13, 0x01, 0x41});
  EXPECT_EQ(ASN_DER_Node_GetString(&wrongTextSegment.node(), 0, buf, &size), ASN_DER_CharStringSegment);

  // A constructed string without children.
  Parsed noChildren({0x24, 0x00});
  EXPECT_EQ(ASN_DER_Node_GetOctetString(&noChildren.node(), 0, data, &size), ASN_DER_BadEncoding);
}

TEST(AsnDerNodeTest, HeaderFailures) {
  struct Case {
    const char* name;
    Bytes der;
    uint16_t status;
  };
  const Case cases[] = {
      {"non-minimal high tag", {0x1F, 0x80, 0x01, 0x00}, ASN_DER_NonMinimalTag},
      {"identifier of six octets", {0x1F, 0x81, 0x82, 0x83, 0x84, 0x01, 0x00}, ASN_DER_IdentifierTooLong},
      {"high tag without its last octet", {0x1F, 0x81, 0x82}, ASN_DER_BadEncoding},
      {"high tag without length octet", {0x1F, 0x21}, ASN_DER_BadEncoding},
      {"content past the end", {0x04, 0x05, 0x01, 0x02}, ASN_DER_BadEncoding},
      {"length FF with room", withPadding({0x04, 0xFF}, 127), ASN_DER_LengthOctetFF},
      {"length FF without room", withPadding({0x04, 0xFF}, 126), ASN_DER_BadEncoding},
      {"nine length octets", withPadding({0x04, 0x89}, 9), ASN_DER_BadEncoding},
      {"length octets past the end", {0x04, 0x82, 0x01}, ASN_DER_BadEncoding},
      {"single octet", {0x05}, ASN_DER_BadEncoding},
      {"empty", {}, ASN_DER_EmptyInput},
      {"huge 8-octet length", {0x04, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, ASN_DER_BadEncoding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.der);
    EXPECT_EQ(p.status(), c.status);
    EXPECT_EQ(p->status, c.status);
    EXPECT_EQ(p->totalSize, c.der.size());
    EXPECT_EQ(p->value, nullptr);
  }

  ASN_DER_Node node{};
  EXPECT_EQ(ASN_DER_Node_Init(&node, nullptr, 10), ASN_DER_NoInput);
  ASN_DER_Node_Free(&node);
}

TEST(AsnDerNodeTest, HighTagNumbers) {
  // [APPLICATION 97] of one octet, tag number 0x5F61 form as in chip data groups.
  Parsed app({0x7F, 0x61, 0x03, 0x02, 0x01, 0x01});
  ASSERT_EQ(app.status(), ASN_DER_Good);
  EXPECT_EQ(app->identifierLength, 2);
  EXPECT_EQ(app->tagNumberSize, 1);
  EXPECT_EQ(ASN_DER_Node_GetClass(&app.node()), ASN_DER_ClassApplicationConstructed);
  EXPECT_EQ(ASN_DER_Node_GetType(&app.node()), ASN_DER_NoType);
  uint8_t tag[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(ASN_DER_Node_GetTagNumber(&app.node(), tag, sizeof(tag)));
  EXPECT_EQ(tag[0], 0x61);
  EXPECT_EQ(tag[1], 0);

  // Three subsequent octets: 0x01 0x82 0x03 -> groups 1, 2, 3 = 0x4103.
  Parsed big({0x5F, 0x81, 0x82, 0x03, 0x00});
  ASSERT_EQ(big.status(), ASN_DER_Good);
  EXPECT_EQ(big->identifierLength, 4);
  EXPECT_EQ(big->tagNumberSize, 3);
  ASSERT_TRUE(ASN_DER_Node_GetTagNumber(&big.node(), tag, 3));
  const uint32_t value = tag[0] | (tag[1] << 8) | (tag[2] << 16);
  EXPECT_EQ(value, (1u << 14) | (2u << 7) | 3u);
  EXPECT_FALSE(ASN_DER_Node_GetTagNumber(&big.node(), tag, 2));
  EXPECT_EQ(tag[0], 0);
  EXPECT_EQ(tag[1], 0);

  // Context-specific primitive and the class query.
  Parsed ctx({0x81, 0x01, 0x41});
  EXPECT_EQ(ASN_DER_Node_GetClass(&ctx.node()), ASN_DER_ClassContext);
  Parsed priv({0xC2, 0x00});
  EXPECT_EQ(ASN_DER_Node_GetClass(&priv.node()), ASN_DER_ClassPrivate);
  ASN_DER_Node empty{};
  EXPECT_EQ(ASN_DER_Node_GetClass(&empty), ASN_DER_ClassNone);
  EXPECT_EQ(ASN_DER_Node_GetType(&empty), ASN_DER_NoType);
  EXPECT_FALSE(ASN_DER_Node_GetTagNumber(&empty, tag, sizeof(tag)));
}

TEST(AsnDerNodeTest, TypeTableForTimeAndStrings) {
  struct Case {
    uint8_t identifier;
    uint16_t type;
  };
  const Case cases[] = {{0x17, ASN_DER_UtcTime},   {0x18, ASN_DER_GeneralizedTime}, {0x16, ASN_DER_Ia5String},
                        {0x19, ASN_DER_GraphicString}, {0x1E, ASN_DER_BmpString}, {0x0F, ASN_DER_NoType},
                        {0x28, ASN_DER_External},  {0x0C, ASN_DER_Utf8String}};
  for (const Case& c : cases) {
    Parsed p({c.identifier, 0x00});
    EXPECT_EQ(ASN_DER_Node_GetType(&p.node()), c.type) << std::hex << int(c.identifier);
  }
}

TEST(AsnDerNodeTest, BooleanAndStringGetters) {
  bool flag = true;
  Parsed one({0x01, 0x01, 0x01});
  EXPECT_EQ(ASN_DER_Node_GetBoolean(&one.node(), 0, &flag), ASN_DER_Good);
  EXPECT_FALSE(flag);
  Parsed ff({0x01, 0x01, 0xFF});
  EXPECT_EQ(ASN_DER_Node_GetBoolean(&ff.node(), 0, &flag), ASN_DER_Good);
  EXPECT_TRUE(flag);
  Parsed two({0x01, 0x02, 0xFF, 0xFF});
  EXPECT_EQ(ASN_DER_Node_GetBoolean(&two.node(), 0, &flag), ASN_DER_WrongLength);
  Parsed notBool({0x02, 0x01, 0xFF});
  EXPECT_EQ(ASN_DER_Node_GetBoolean(&notBool.node(), 0, &flag), ASN_DER_WrongType);
  Parsed tagged({0x81, 0x01, 0xFF});
  EXPECT_EQ(ASN_DER_Node_GetBoolean(&tagged.node(), 3, &flag), ASN_DER_WrongClass);

  Parsed printable({0x13, 0x02, 0x41, 0x42});
  char small[2];
  uint64_t size = sizeof(small);
  EXPECT_EQ(ASN_DER_Node_GetString(&printable.node(), 0, small, &size), ASN_DER_BufferTooSmall);
  EXPECT_EQ(size, 3u);
  char text[3];
  EXPECT_EQ(ASN_DER_Node_GetString(&printable.node(), 0, text, &size), ASN_DER_Good);
  EXPECT_STREQ(text, "AB");

  // Implicitly tagged content is read in mode 3 only.
  Parsed implicitText({0x80, 0x02, 0x43, 0x44});
  size = sizeof(text);
  EXPECT_EQ(ASN_DER_Node_GetString(&implicitText.node(), 0, text, &size), ASN_DER_WrongType);
  EXPECT_EQ(ASN_DER_Node_GetString(&implicitText.node(), 1, text, &size), ASN_DER_WrongClass);
  EXPECT_EQ(ASN_DER_Node_GetString(&implicitText.node(), 3, text, &size), ASN_DER_Good);
  EXPECT_STREQ(text, "CD");
  uint8_t bytes[2];
  size = sizeof(bytes);
  EXPECT_EQ(ASN_DER_Node_GetInteger(&implicitText.node(), 1, false, bytes, &size), ASN_DER_WrongClass);
  EXPECT_EQ(ASN_DER_Node_GetInteger(&implicitText.node(), 3, false, bytes, &size), ASN_DER_Good);

  // Primitive BIT STRING: unused bits only reported with the copy.
  Parsed bits({0x03, 0x03, 0x06, 0x6E, 0x5D});
  uint8_t unused = 0xEE;
  size = 0;
  EXPECT_EQ(ASN_DER_Node_GetBitString(&bits.node(), 2, &unused, nullptr, &size), ASN_DER_BufferTooSmall);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(unused, 0xEE);
  EXPECT_EQ(ASN_DER_Node_GetBitString(&bits.node(), 2, &unused, bytes, &size), ASN_DER_Good);
  EXPECT_EQ(unused, 6);
  EXPECT_EQ(bytes[0], 0x6E);
  Parsed emptyBits({0x03, 0x00});
  EXPECT_EQ(ASN_DER_Node_GetBitString(&emptyBits.node(), 2, &unused, bytes, &size), ASN_DER_BadEncoding);
}

TEST(AsnDerNodeTest, ObjectIdentifierText) {
  Parsed oid({0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B});
  uint64_t size = 0;
  ASSERT_EQ(ASN_DER_Node_GetObjectIdentifier(&oid.node(), 0, nullptr, &size), ASN_DER_BufferTooSmall);
  EXPECT_EQ(size, 22u);
  std::string text(size, '?');
  ASSERT_EQ(ASN_DER_Node_GetObjectIdentifier(&oid.node(), 0, text.data(), &size), ASN_DER_Good);
  EXPECT_STREQ(text.c_str(), "1.2.840.113549.1.1.11");

  struct Case {
    Bytes der;
    const char* text;
  };
  const Case cases[] = {
      {{0x06, 0x01, 0x27}, "0.39"},
      {{0x06, 0x01, 0x4F}, "1.39"},
      {{0x06, 0x02, 0x88, 0x37}, "2.999"},
      // A dangling subidentifier at the end is dropped.
      {{0x06, 0x03, 0x2A, 0x03, 0x86}, "1.2.3"},
      // Arcs beyond 32 and 64 bits print exactly.
      {{0x06, 0x06, 0x2A, 0x90, 0x80, 0x80, 0x80, 0x00}, "1.2.4294967296"},
      {{0x06, 0x0C, 0x2A, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
       "1.2.2361183241434822606848"},
      {{0x06, 0x0B, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x50},
       "2.2361183241434822606848"},
  };
  for (const Case& c : cases) {
    Parsed p(c.der);
    char buf[64];
    size = sizeof(buf);
    ASSERT_EQ(ASN_DER_Node_GetObjectIdentifier(&p.node(), 0, buf, &size), ASN_DER_Good);
    EXPECT_STREQ(buf, c.text);
  }

  Parsed empty({0x06, 0x00});
  char buf[4];
  size = sizeof(buf);
  EXPECT_EQ(ASN_DER_Node_GetObjectIdentifier(&empty.node(), 0, buf, &size), ASN_DER_BadEncoding);
  Parsed wrongType({0x04, 0x01, 0x2A});
  EXPECT_EQ(ASN_DER_Node_GetObjectIdentifier(&wrongType.node(), 0, buf, &size), ASN_DER_WrongType);
}

TEST(AsnDerNodeTest, TruncatedChildKeepsParentGood) {
  // The second child claims 5 octets where 1 is left.
  Parsed p({0x30, 0x06, 0x02, 0x01, 0x01, 0x04, 0x05, 0x41});
  ASSERT_EQ(p.status(), ASN_DER_Good);
  ASSERT_EQ(p->childCount, 2u);
  EXPECT_EQ(p->children[0].status, ASN_DER_Good);
  EXPECT_EQ(p->children[1].status, ASN_DER_BadEncoding);
  EXPECT_EQ(p->children[1].totalSize, 3u);
  uint8_t out[8];
  uint64_t size = sizeof(out);
  EXPECT_EQ(ASN_DER_Node_GetOctetString(&p->children[1], 0, out, &size), ASN_DER_BadEncoding);
}

TEST(AsnDerNodeTest, DeepNestingFailsInsteadOfRecursingWithoutBound) {
  // 100000 nested indefinite SEQUENCEs and their end markers.
  const size_t depth = 100000;
  Bytes der;
  for (size_t i = 0; i < depth; ++i) {
    der.push_back(0x30);
    der.push_back(0x80);
  }
  for (size_t i = 0; i < depth; ++i) {
    der.push_back(0x00);
    der.push_back(0x00);
  }
  Parsed p(der);
  EXPECT_EQ(p.status(), ASN_DER_BadEncoding);

  // A chain well inside the limit parses to its full depth.
  Bytes shortChain;
  const size_t chain = 60;
  for (size_t i = 0; i < chain; ++i) {
    shortChain.push_back(0x30);
    shortChain.push_back(static_cast<uint8_t>(2 * (chain - 1 - i)));
  }
  Parsed ok(shortChain);
  EXPECT_EQ(ok.status(), ASN_DER_Good);
  size_t levelsSeen = 0;
  for (const ASN_DER_Node* n = &ok.node(); n != nullptr; n = n->childCount ? &n->children[0] : nullptr) ++levelsSeen;
  EXPECT_EQ(levelsSeen, chain);
}

TEST(AsnDerNodeTest, DefiniteNestingBeyondTheLimit) {
  // Chain of [SEQUENCE with long-form length] nodes deeper than the limit.
  const size_t levels = ASN_DER_MaxDepth + 5;
  Bytes der;
  // Build from the inside out.
  der = {0x05, 0x00};
  for (size_t i = 0; i < levels; ++i) {
    Bytes outer = {0x30, 0x82, static_cast<uint8_t>(der.size() >> 8), static_cast<uint8_t>(der.size())};
    outer.insert(outer.end(), der.begin(), der.end());
    der.swap(outer);
  }
  Parsed p(der);
  EXPECT_EQ(p.status(), ASN_DER_Good);
  const ASN_DER_Node* n = &p.node();
  size_t depth = 0;
  while (n->childCount != 0 && n->status == ASN_DER_Good) {
    n = &n->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, ASN_DER_MaxDepth);
  EXPECT_EQ(n->status, ASN_DER_BadEncoding);
}

TEST(AsnDerNodeTest, FindChild) {
  Parsed p({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02});
  Parsed wanted({0x02, 0x01, 0x02});
  Parsed missing({0x02, 0x01, 0x03});
  EXPECT_EQ(ASN_DER_Node_FindChild(&p.node(), &wanted.node()), 1);
  EXPECT_EQ(ASN_DER_Node_FindChild(&p.node(), &missing.node()), -1);
  EXPECT_EQ(ASN_DER_Node_FindChild(&p.node(), nullptr), -1);
  EXPECT_EQ(ASN_DER_Node_FindChild(&wanted.node(), &wanted.node()), -1);
}

TEST(AsnDerNodeTest, ManySiblingsParseInLinearTime) {
  Bytes der = {0x30, 0x83, 0x03, 0x0D, 0x40};  // 200000 octets of NULLs
  for (int i = 0; i < 100000; ++i) {
    der.push_back(0x05);
    der.push_back(0x00);
  }
  Parsed p(der);
  ASSERT_EQ(p.status(), ASN_DER_Good);
  EXPECT_EQ(p->childCount, 100000u);
}

TEST(AsnDerNodeTest, BufferOwnsOrBorrows) {
  const uint8_t der[] = {0x30, 0x03, 0x02, 0x01, 0x05};
  ASN_DER_Buffer copied;
  copied.Init(der, sizeof(der), true);
  EXPECT_EQ(copied.status, ASN_DER_Buffer::StatusGood);
  EXPECT_NE(copied.data, der);
  EXPECT_EQ(copied.flags, ASN_DER_Buffer::OwnsData);
  ASSERT_NE(copied.tree, nullptr);
  EXPECT_EQ(copied.tree->childCount, 1u);

  ASN_DER_Buffer borrowed;
  borrowed.Init(der, sizeof(der), false);
  EXPECT_EQ(borrowed.data, der);
  EXPECT_EQ(borrowed.tree->start, der);

  const uint8_t truncated[] = {0x30, 0x05, 0x02};
  ASN_DER_Buffer bad;
  bad.Init(truncated, sizeof(truncated), true);
  EXPECT_EQ(bad.status, ASN_DER_Buffer::StatusBadEncoding);
  ASSERT_NE(bad.tree, nullptr);
  EXPECT_EQ(bad.tree->status, ASN_DER_BadEncoding);

  const uint8_t longTag[] = {0x1F, 0x80, 0x01, 0x00};
  ASN_DER_Buffer other;
  other.Init(longTag, sizeof(longTag), false);
  EXPECT_EQ(other.status, ASN_DER_Buffer::StatusFailed);

  // A borrowed tree is neither replaced nor freed.
  ASN_DER_Node external{};
  ASN_DER_Node_Init(&external, der, sizeof(der));
  ASN_DER_Buffer holder;
  holder.flags = ASN_DER_Buffer::BorrowedTree;
  holder.data = der;
  holder.length = sizeof(der);
  holder.tree = &external;
  holder.Parse();
  EXPECT_EQ(holder.tree, &external);
  holder.Release();
  EXPECT_EQ(holder.tree, nullptr);
  EXPECT_EQ(external.childCount, 1u);
  EXPECT_EQ(holder.length, sizeof(der));
  ASN_DER_Node_Free(&external);

  copied.Release();
  EXPECT_EQ(copied.data, nullptr);
  EXPECT_EQ(copied.tree, nullptr);
  EXPECT_EQ(copied.length, sizeof(der));
}

}  // namespace

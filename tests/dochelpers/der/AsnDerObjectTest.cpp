/*
 * Checks that a DER object tree keeps its encoded octets in step with its contents. Each object
 * holds a type, a value, a vector of children and a raw parent pointer; a change below is expected
 * to show at once in every ancestor's encoding, so no test asks for a rebuild. The tests build
 * small trees by hand or load them from a parsed node, then compare the octets as spaced hex. The
 * free functions for TLV blocks and object identifiers are checked on their own at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dochelpers/der/der_encoding.h"
#include "dochelpers/der/der_node.h"
#include "dochelpers/der/der_object.h"

namespace {

// Takes ints so that octets such as 0x80 need no cast at the call. Zero octets are pushed like
// others, so the length is the count of values and not where a C string would end.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The loop variable is unsigned char because a negative char would give a negative index after the
// shift. 0x80 gives digits[8] and digits[0], so "80". Empty input gives an empty string.
std::string hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// 0xFF stands where TaggingForms passes a tag number, and with it the type's own identifier is
// written, such as 30 for a SEQUENCE.
ASN_DER_Object universal(int16_t type) { return ASN_DER_Object(type, 0x00, 0xFF, 0); }

TEST(AsnDerObjectTest, SequenceReencodesWhenAChildChanges) {
  ASN_DER_Object seq = universal(ASN_DER_Sequence);
  ASN_DER_Object one = universal(ASN_DER_IntegerType);
  one.SetValue(bytes({0x01}));
  ASN_DER_Object null = universal(ASN_DER_NullType);
  seq.AddChild(one);
  seq.AddChild(null);
  // The length 05 is three octets for the INTEGER plus two for the NULL.
  EXPECT_EQ(hex(seq.encoding), "30 05 02 01 01 05 00");

  // The change goes through seq.children, since the vector holds objects of its own and changing
  // the local "one" would not reach seq. 0x80 has its top bit set, so a 00 goes in front to keep
  // the number positive; the child grows from three octets to four and the parent's length from 5
  // to 6.
  seq.children[0].SetValue(bytes({0x80}));
  EXPECT_EQ(hex(seq.children[0].encoding), "02 02 00 80");
  EXPECT_EQ(hex(seq.encoding), "30 06 02 02 00 80 05 00");
}

TEST(AsnDerObjectTest, AncestorsFollowGrandchildChanges) {
  ASN_DER_Object outer = universal(ASN_DER_Sequence);
  ASN_DER_Object inner = universal(ASN_DER_Set);
  ASN_DER_Object text = universal(ASN_DER_PrintableString);
  text.SetValue(bytes({'A'}));
  inner.AddChild(text);
  outer.AddChild(inner);
  EXPECT_EQ(hex(outer.encoding), "30 05 31 03 13 01 41");
  // Growing the children vector copies elements; parent links must survive it.
  for (int i = 0; i < 10; ++i) {
    ASN_DER_Object extra = universal(ASN_DER_NullType);
    outer.AddChild(extra);
  }
  // The changed object sits two levels down, so both the SET and the outer SEQUENCE have to be
  // encoded again. A parent pointer left over from before the vector grew would point at a dead
  // element here.
  outer.children[0].children[0].SetValue(bytes({'A', 'B'}));
  // 0x1A is 26: six octets for the SET (31 04 13 02 41 42) and ten NULLs of two octets each. The
  // last octet compared, 05, starts the first of those NULLs.
  EXPECT_EQ(outer.encoding.substr(0, 9), bytes({0x30, 0x1A, 0x31, 0x04, 0x13, 0x02, 'A', 'B', 0x05}));
  EXPECT_EQ(outer.encoding.size(), 2u + 6u + 20u);
}

TEST(AsnDerObjectTest, SetValueRulesByType) {
  struct Case {
    int16_t type;
    std::string input;
    std::string value;
  };
  // An INTEGER loses leading zeros until the next one is needed as a sign octet, so 00 00 7F
  // becomes 7F but 00 00 80 becomes 00 80, and a lone 00 stays. NULL and SEQUENCE take no value of
  // their own, BOOLEAN keeps the first octet only, and an OCTET STRING keeps its leading zero
  // because there it is data.
  const Case cases[] = {
      {ASN_DER_IntegerType, bytes({0x00, 0x00, 0x7F}), bytes({0x7F})},
      {ASN_DER_IntegerType, bytes({0x00, 0x00, 0x80}), bytes({0x00, 0x80})},
      {ASN_DER_IntegerType, bytes({0x80}), bytes({0x00, 0x80})},
      {ASN_DER_IntegerType, bytes({0x00}), bytes({0x00})},
      {ASN_DER_NullType, bytes({0x01, 0x02}), ""},
      {ASN_DER_Sequence, bytes({0x01, 0x02}), ""},
      {ASN_DER_Boolean, bytes({0x01, 0x02}), bytes({0x01})},
      {ASN_DER_OctetStringType, bytes({0x00, 0x01}), bytes({0x00, 0x01})},
  };
  for (const Case& c : cases) {
    ASN_DER_Object o = universal(c.type);
    o.SetValue(c.input);
    EXPECT_EQ(hex(o.value), hex(c.value)) << "type " << c.type << " input " << hex(c.input);
  }

  ASN_DER_Object bits = universal(ASN_DER_BitStringType);
  const uint8_t raw[] = {0x6E, 0x5D};
  // The third argument is the number of unused bits. It becomes the first content octet, which is
  // why two data octets give a length of 3.
  bits.SetValue(raw, sizeof(raw), 6);
  EXPECT_EQ(hex(bits.encoding), "03 03 06 6E 5D");
}

TEST(AsnDerObjectTest, FixedValueSizePadsOrCuts) {
  ASN_DER_Object o = universal(ASN_DER_OctetStringType);
  // Has to be set before SetValue, which applies it: two octets are filled up to four with zeros
  // at the end.
  o.fixedValueSize = 4;
  o.SetValue(bytes({0x01, 0x02}));
  EXPECT_EQ(hex(o.value), "01 02 00 00");
  // An INTEGER magnitude with its padding octet is cut to the fixed size.
  ASN_DER_Object n = universal(ASN_DER_IntegerType);
  n.fixedValueSize = 2;
  n.SetValue(bytes({0x80}));
  EXPECT_EQ(hex(n.value), "00 80");
  // A value at least as long as the fixed size is kept as given.
  o.SetValue(bytes({1, 2, 3, 4, 5}));
  EXPECT_EQ(hex(o.value), "01 02 03 04 05");
}

TEST(AsnDerObjectTest, TaggingForms) {
  // Last argument 0 means explicit tagging: the full 04 01 41 is kept and wrapped. A1 is class
  // 0x80, the constructed bit 0x20 and tag number 1.
  ASN_DER_Object expl(ASN_DER_OctetStringType, 0x80, 1, 0);
  expl.SetValue(bytes({0x41}));
  EXPECT_EQ(hex(expl.encoding), "A1 03 04 01 41");

  // Last argument 1 means implicit tagging: 81 takes the place of 04, and the constructed bit
  // stays clear because the content is still primitive.
  ASN_DER_Object impl(ASN_DER_OctetStringType, 0x80, 1, 1);
  impl.SetValue(bytes({0x41}));
  EXPECT_EQ(hex(impl.encoding), "81 01 41");

  // Tag numbers above 30 do not fit in the low five bits, so those are all set (0x80 + 0x1F = 9F)
  // and the number follows in base 128. 200 is 1 * 128 + 72, giving 81 48 with the top bit marking
  // that more follows.
  ASN_DER_Object high(ASN_DER_IntegerType, 0x80, 200, 1);
  high.SetValue(bytes({0x05}));
  EXPECT_EQ(hex(high.encoding), "9F 81 48 01 05");

  // 97 is above 30 but below 128, so one extra octet, 61, is enough.
  ASN_DER_Object mid(ASN_DER_IntegerType, 0x40, 97, 1);
  mid.SetValue(bytes({0x05}));
  EXPECT_EQ(hex(mid.encoding), "5F 61 01 05");

  // An implicitly tagged SEQUENCE stays constructed.
  ASN_DER_Object seq(ASN_DER_Sequence, 0x80, 2, 1);
  ASN_DER_Object one = universal(ASN_DER_IntegerType);
  one.SetValue(bytes({0x01}));
  seq.AddChild(one);
  EXPECT_EQ(hex(seq.encoding), "A2 03 02 01 01");

  // A default object has no type, and its identifier is written as the single octet FF, followed
  // by the value as given.
  ASN_DER_Object plain;
  plain.SetValue(bytes({0x41}));
  EXPECT_EQ(hex(plain.encoding), "FF 01 41");

  // A string argument is taken as ready identifier octets and written unchanged. The object is
  // encoded at construction, with length 00, and accepts children afterwards.
  ASN_DER_Object raw(bytes({0x7F, 0x49}));
  EXPECT_EQ(hex(raw.encoding), "7F 49 00");
  ASN_DER_Object key = universal(ASN_DER_OctetStringType);
  key.SetValue(bytes({0x04}));
  raw.AddChild(key);
  EXPECT_EQ(hex(raw.encoding), "7F 49 03 04 01 04");
}

TEST(AsnDerObjectTest, ContentOnlyAndOctetStringContainers) {
  // This type writes no identifier and no length, so the encoding is just the children's octets
  // joined, 3 + 2 of them.
  ASN_DER_Object contentOnly(ASN_DER_Object::TypeContentOnly, 0, 0xFF, 0);
  ASN_DER_Object a = universal(ASN_DER_IntegerType);
  a.SetValue(bytes({0x01}));
  ASN_DER_Object b = universal(ASN_DER_NullType);
  contentOnly.AddChild(a);
  contentOnly.AddChild(b);
  EXPECT_EQ(hex(contentOnly.encoding), "02 01 01 05 00");

  // An OCTET STRING with children encapsulates their DER.
  ASN_DER_Object holder = universal(ASN_DER_OctetStringType);
  holder.AddChild(a);
  EXPECT_EQ(hex(holder.encoding), "04 03 02 01 01");

  // A primitive type takes no children.
  ASN_DER_Object integer = universal(ASN_DER_IntegerType);
  integer.AddChild(a);
  EXPECT_TRUE(integer.children.empty());
  // Passing the object as its own child meets the same refusal and must not change the vector
  // either.
  integer.AddChild(integer);
  EXPECT_TRUE(integer.children.empty());
}

TEST(AsnDerObjectTest, RemoveSecondChild) {
  ASN_DER_Object seq = universal(ASN_DER_Sequence);
  for (int v : {1, 2, 3}) {
    ASN_DER_Object n = universal(ASN_DER_IntegerType);
    n.SetValue(bytes({v}));
    seq.AddChild(n);
  }
  seq.RemoveSecondChild();
  ASSERT_EQ(seq.children.size(), 2u);
  EXPECT_EQ(hex(seq.encoding), "30 06 02 01 01 02 01 03");
  // Removal moves the third child into the second place, and its parent pointer must still lead to
  // seq or later changes to it would not reach the parent.
  EXPECT_EQ(seq.children[1].parent, &seq);
  seq.RemoveSecondChild();
  EXPECT_EQ(hex(seq.encoding), "30 03 02 01 01");
  // With a single child left there is no second one, so the call changes nothing.
  seq.RemoveSecondChild();
  EXPECT_EQ(hex(seq.encoding), "30 03 02 01 01");
}

TEST(AsnDerObjectTest, CopiesAreDeepAndKeepParentRules) {
  ASN_DER_Object seq = universal(ASN_DER_Sequence);
  ASN_DER_Object inner = universal(ASN_DER_Sequence);
  ASN_DER_Object n = universal(ASN_DER_IntegerType);
  n.SetValue(bytes({0x07}));
  inner.AddChild(n);
  seq.AddChild(inner);
  // These are plain member writes, which re-encode nothing. They are here so that the copies below
  // can be checked for more than type and value.
  seq.children[0].fixedValueSize = 9;
  seq.children[0].encodingEnabled = 1;

  ASN_DER_Object rootCopy(seq);
  EXPECT_EQ(rootCopy.parent, nullptr);
  EXPECT_EQ(rootCopy.encoding, seq.encoding);
  // Links inside a copy must lead to the copy's own nodes. If they still led to seq, changing a
  // child of the copy would re-encode the wrong tree.
  EXPECT_EQ(rootCopy.children[0].parent, &rootCopy);
  EXPECT_EQ(rootCopy.children[0].children[0].parent, &rootCopy.children[0]);
  EXPECT_EQ(rootCopy.children[0].fixedValueSize, 9u);

  ASN_DER_Object childCopy(seq.children[0]);
  // A copied child keeps pointing at the source's parent, although that parent does not list it.
  // The pointer does not own anything.
  EXPECT_EQ(childCopy.parent, &seq);
  EXPECT_EQ(childCopy.fixedValueSize, 9u);

  rootCopy.children[0].children[0].SetValue(bytes({0x08}));
  EXPECT_NE(rootCopy.encoding, seq.encoding);
  EXPECT_EQ(hex(seq.encoding), "30 05 30 03 02 01 07");
  EXPECT_EQ(hex(rootCopy.encoding), "30 05 30 03 02 01 08");

  // Copy assignment re-encodes.
  ASN_DER_Object assigned;
  assigned = seq;
  EXPECT_EQ(assigned.encoding, seq.encoding);
  // Assigning an object its own child keeps the child's content.
  assigned.Assign(assigned.children[0]);
  EXPECT_EQ(hex(assigned.children[0].encoding), "02 01 07");
  EXPECT_EQ(assigned.children[0].parent, &assigned);
}

TEST(AsnDerObjectTest, LoadFromNodeRoundTrips) {
  struct Case {
    std::string der;
    std::string reencoded;
  };
  // Each row is parsed, turned into an object and encoded again. In the fourth, 7F 81 21 is tag
  // number 1 * 128 + 33 = 161. In the fifth, length 80 becomes 04, counting the NULL and the two
  // zero octets of the end marker. The last expects no encoding at all.
  const Case cases[] = {
      {bytes({0x03, 0x03, 0x06, 0x6E, 0x5D}), bytes({0x03, 0x03, 0x06, 0x6E, 0x5D})},
      {bytes({0x30, 0x06, 0x02, 0x01, 0x01, 0x04, 0x01, 0x41}), bytes({0x30, 0x06, 0x02, 0x01, 0x01, 0x04, 0x01, 0x41})},
      // Context-specific constructed wrapper and implicit primitive.
      {bytes({0xA0, 0x05, 0x80, 0x03, 0x01, 0x02, 0x03}), bytes({0xA0, 0x05, 0x80, 0x03, 0x01, 0x02, 0x03})},
      // A tag number of two octets is kept as a raw identifier.
      {bytes({0x7F, 0x81, 0x21, 0x03, 0x5F, 0x29, 0x00}), bytes({0x7F, 0x81, 0x21, 0x03, 0x5F, 0x29, 0x00})},
      // Indefinite length becomes definite; the end marker stays a child.
      {bytes({0x30, 0x80, 0x05, 0x00, 0x00, 0x00}), bytes({0x30, 0x04, 0x05, 0x00, 0x00, 0x00})},
      // Children of a constructed PrintableString are dropped.
      {bytes({0x33, 0x03, 0x04, 0x01, 0x41}), std::string()},
  };
  for (const Case& c : cases) {
    ASN_DER_Node node{};
    ASSERT_EQ(ASN_DER_Node_Init(&node, reinterpret_cast<const uint8_t*>(c.der.data()), c.der.size()), ASN_DER_Good);
    ASN_DER_Object o(node);
    EXPECT_EQ(hex(o.encoding), hex(c.reencoded)) << hex(c.der);
    ASN_DER_Node_Free(&node);
  }
}

TEST(AsnDerObjectTest, TlvEncoder) {
  const uint8_t id = 0x04;
  uint64_t total = 0;
  // 200 is above 127, so the length takes the long form: 81 says one length octet follows and C8
  // is 200. The total is 1 + 2 + 200.
  std::vector<uint8_t> content(200, 0xAB);
  auto block = ASN_DER_EncodeTLV(&id, 1, content.data(), content.size(), &total);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(total, 203u);
  EXPECT_EQ(block[1], 0x81);
  EXPECT_EQ(block[2], 0xC8);

  // 70000 is 0x011170 and needs three length octets after 83, so the header has five octets.
  content.assign(70000, 0);
  block = ASN_DER_EncodeTLV(&id, 1, content.data(), content.size(), &total);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(total, 70005u);
  EXPECT_EQ(block[1], 0x83);
  EXPECT_EQ(block[2], 0x01);
  EXPECT_EQ(block[3], 0x11);
  EXPECT_EQ(block[4], 0x70);

  // Refusals come back as a null block. They cover a content size of 0x1000000, one beyond what
  // three length octets can state and passed here with a null pointer, then a null identifier,
  // then an identifier of length zero.
  EXPECT_EQ(ASN_DER_EncodeTLV(&id, 1, nullptr, 0x1000000, &total), nullptr);
  EXPECT_EQ(ASN_DER_EncodeTLV(nullptr, 1, content.data(), 1, &total), nullptr);
  EXPECT_EQ(ASN_DER_EncodeTLV(&id, 0, content.data(), 1, &total), nullptr);

  uint32_t total32 = 0;
  const uint8_t one = 0x61;
  auto small = ASN_DER_EncodeTLV32(0x81, &one, 1, &total32);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(total32, 3u);
  EXPECT_EQ(small[0], 0x81);
  EXPECT_EQ(small[1], 0x01);
  EXPECT_EQ(small[2], 0x61);

  // EXTERNAL comes back with the constructed bit, 0x08 + 0x20. Types are indexes and not tag
  // numbers, and one outside the range at either end gives 0xFF.
  EXPECT_EQ(ASN_DER_TypeToTag(ASN_DER_External), 0x28);
  EXPECT_EQ(ASN_DER_TypeToTag(ASN_DER_UtcTime), 0x17);
  EXPECT_EQ(ASN_DER_TypeToTag(-1), 0xFF);
  EXPECT_EQ(ASN_DER_TypeToTag(30), 0xFF);
}

TEST(AsnDerObjectTest, ObjectIdentifierText) {
  struct Good {
    const char* text;
    std::string content;
  };
  // The first two arcs share one number, 40 * first + second: 1.2 gives 42 (2A) and 2.999 gives
  // 1079 = 8 * 128 + 55, so 88 37. Later arcs are base 128 by themselves. A leading dot is
  // skipped, an empty arc between or after dots counts as 0, and an arc may exceed 32 bits.
  const Good good[] = {
      {"1.2.840.113549", bytes({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D})},
      {"2.999", bytes({0x88, 0x37})},
      {".1.2", bytes({0x2A})},
      {"1..2", bytes({0x28, 0x02})},
      {"1.2.", bytes({0x2A, 0x00})},
      {"0.39", bytes({0x27})},
      {"1.2.4294967296", bytes({0x2A, 0x90, 0x80, 0x80, 0x80, 0x00})},
  };
  for (const Good& g : good) {
    uint64_t size = 0;
    // With no destination the call only reports the size. The second call then reads that same
    // variable as the room available.
    ASSERT_TRUE(ASN_DER_EncodeObjectIdentifier(g.text, nullptr, &size)) << g.text;
    EXPECT_EQ(size, g.content.size());
    std::string out(size, '\0');
    ASSERT_TRUE(ASN_DER_EncodeObjectIdentifier(g.text, reinterpret_cast<uint8_t*>(out.data()), &size));
    EXPECT_EQ(hex(out), hex(g.content)) << g.text;
  }
  // A destination too small is left alone; the size still tells what is needed.
  uint8_t tiny[2] = {0xEE, 0xEE};
  uint64_t size = sizeof(tiny);
  // The result is true even though nothing was written, so a caller must compare the returned size
  // with its buffer before using the octets.
  EXPECT_TRUE(ASN_DER_EncodeObjectIdentifier("1.2.840.113549", tiny, &size));
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(tiny[0], 0xEE);

  // In turn: a first arc above 2, a second arc above 39 under 1, a single arc, no arcs, a letter,
  // a sign, and an arc too large to hold.
  for (const char* bad : {"3.1", "1.40", "1", "", "1.2a", "1.-2", "1.99999999999999999999999"}) {
    size = 16;
    EXPECT_FALSE(ASN_DER_EncodeObjectIdentifier(bad, nullptr, &size)) << bad;
  }
  EXPECT_FALSE(ASN_DER_EncodeObjectIdentifier(nullptr, nullptr, &size));

  std::string text = "stale";
  // The text starts out filled to show that decoding replaces it and does not append. Empty
  // content leaves it empty.
  ASN_DER_DecodeObjectIdentifier(bytes({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D}), text);
  EXPECT_EQ(text, "1.2.840.113549");
  ASN_DER_DecodeObjectIdentifier("", text);
  EXPECT_EQ(text, "");
}

}  // namespace

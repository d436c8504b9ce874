// The biometric groups: look-ups, common block checks, the template group
// reader and each record kind, binary and tagged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BiometricRecords.h"
#include "RFIDSDKLib/files/biometrics/rfid_biometric_parsers.h"

using namespace chipfiles;

namespace {

using Codes = std::vector<uint32_t>;

// A DER object tree loaded from bytes.
struct Der {
  // Kept as a member, and declared first, so that the buffer outlives the node and the object
  // built over it.
  Bytes bytes;
  ASN_DER_Node node{};
  std::unique_ptr<ASN_DER_Object> object;
  explicit Der(Bytes source) : bytes(std::move(source)) {
    // An EXPECT, since a gtest ASSERT returns from the function and cannot be used in a
    // constructor. A failed parse is recorded and construction goes on.
    EXPECT_EQ(ASN_DER_Node_Init(&node, bytes.data(), bytes.size()), ASN_DER_Good);
    object = std::make_unique<ASN_DER_Object>(node);
  }
  // The destructor body runs before the members are destroyed, so the node is released while bytes
  // still exists. The unique_ptr member rules out copying, and with it a second release of the
  // same node.
  ~Der() { ASN_DER_Node_Free(&node); }
};

// Holds one reader run with its result and findings. The destructor releases the template list, so
// pointers obtained through At() are good for as long as the run is kept.
struct GroupRun {
  ASN_DER_Buffer buffer;
  RFIDDataGroupList group{};
  int32_t result = 0;
  Codes codes;
  ~GroupRun() { RFIDTemplateList_Free(&group); }
  // Gives null for an empty list or an index past the end, which lets a test check presence before
  // it reads a template.
  const RFIDBiometricTemplate* At(size_t i) const {
    return group.Items != nullptr && i < group.ItemCount ? static_cast<const RFIDBiometricTemplate*>(group.Items[i])
                                                         : nullptr;
  }
};

// Feeds a complete group through ParseBiometricGroup and copies the notifications in the order
// they were raised. Tests compare the whole vector, so an extra, missing or reordered finding
// fails. The run sits on the heap and is handed over by pointer, so the structures the parser
// filled keep their address.
std::unique_ptr<GroupRun> RunGroup(const Bytes& file) {
  auto run = std::make_unique<GroupRun>();
  run->buffer.InitFromBytes(file.data(), file.size(), true);
  EXPECT_EQ(run->buffer.status, 1);
  run->result = ParseBiometricGroup(&run->buffer, &run->group);
  for (uint32_t i = 0; i < run->buffer.notificationCount; ++i) run->codes.push_back(run->buffer.notifications[i]);
  return run;
}

// Filler in place of a real image: 1, 8, 15 and so on, modulo 256. Neighbouring bytes differ, so a
// payload taken from the wrong offset can be told from the right one.
Bytes Jpegish(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

// n must not exceed the size of bytes; the iterator range is not checked.
Bytes Prefix(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)); }

// Wraps a face record in the shortest full path to the group reader: header template, binary data
// block, one template, group 0x75. The header can be replaced to check the same record under
// another format type.
Bytes FaceDg2(const Bytes& record, Header h = {}) { return Group(0x75, {Bit({HeaderTemplate(h), BinaryBdb(record)})}); }

// Runs a tagged-block parser on a block with one representation.
struct BlockRun {
  // Value-initialised, so a parser that stores nothing leaves ParsedBDB null, which the tests rely
  // on when they look for a missing record.
  RFIDBiometricTemplate tmpl{};
  ASN_DER_Buffer buffer;
  Codes codes;
  ~BlockRun() { RFIDBiometricTemplate_Release(&tmpl); }
};
// Calls one tagged-block parser directly, without the group reader, so the kind is set by hand
// first. The DER tree is local and gone when the run is returned: whatever a test later reads
// through tmpl, image bytes included, must not point into that tree.
template <typename Parser>
std::unique_ptr<BlockRun> RunBlock(uint8_t applicationTag, uint32_t kind, const Bytes& representation, Parser parser) {
  auto run = std::make_unique<BlockRun>();
  run->tmpl.BDB.Type = kind;
  Der der(DataBlock(applicationTag, {representation}));
  parser(&run->tmpl, *der.object, &run->buffer);
  for (uint32_t i = 0; i < run->buffer.notificationCount; ++i) run->codes.push_back(run->buffer.notifications[i]);
  return run;
}

// Runs a binary record parser on the record bytes.
template <typename Parser>
std::unique_ptr<BlockRun> RunRecord(uint32_t kind, const Bytes& record, Parser parser) {
  auto run = std::make_unique<BlockRun>();
  run->tmpl.BDB.Type = kind;
  Der der(BinaryBdb(record));
  // Parsers used here are called with template, node, buffer. ParseFingerImageRecord and
  // ParseIrisImageRecord take the buffer before the node, so their tests pass a small lambda that
  // swaps the two.
  parser(&run->tmpl, &der.node, &run->buffer);
  for (uint32_t i = 0; i < run->buffer.notificationCount; ++i) run->codes.push_back(run->buffer.notifications[i]);
  return run;
}

}  // namespace

// --- Look-ups ---

TEST(BiometricLookups, FindChildByTagNumberTakesFirstDirectContextChild) {
  // Each child is a possible wrong answer for [0]: one nested in a SEQUENCE holding 9, the right
  // one holding 2, and a later constructed [0]. 0x9F1F is [31] in the long tag form.
  Der der(Seq({P(1, {1}), Seq({P(0, {9})}), Tlv(0x9F1F, {5}), P(0, {2}), C(0, {P(0, {3})})}));
  EXPECT_EQ(static_cast<uint8_t>(FindChildByTagNumber(*der.object, 0).value[0]), 2);
  EXPECT_EQ(static_cast<uint8_t>(FindChildByTagNumber(*der.object, 1).value[0]), 1);
  EXPECT_THROW(FindChildByTagNumber(*der.object, 2), ASN_DER_ShapeError);
  // [31] is present in the tree but written with a two-byte tag; the look-up is expected to throw
  // for it just as for the absent 2 and 255.
  EXPECT_THROW(FindChildByTagNumber(*der.object, 31), ASN_DER_ShapeError);
  EXPECT_THROW(FindChildByTagNumber(*der.object, 255), ASN_DER_ShapeError);
}

TEST(BiometricLookups, FirstRepresentationBlock) {
  // Two representations: the look-up has to return the first, whose [0] holds 7, and not the one
  // holding 8.
  Der good(Tlv(0x65, Cat({C(0, {PI(0, 3)}), C(1, {Seq({PI(0, 7)}), Seq({PI(0, 8)})})})));
  const ASN_DER_Object* r = good.object->FirstRepresentationBlock();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(static_cast<uint8_t>(r->children[0].value[0]), 7);
  Der octets(Tlv(0x65, C(1, {Tlv(0x04, {1})})));
  EXPECT_EQ(octets.object->FirstRepresentationBlock(), nullptr);
  // The first [1] is empty and a second one does hold a SEQUENCE. Null is expected, so the search
  // must not move on to a later [1].
  Der empty(Tlv(0x65, Cat({C(1, {}), C(1, {Seq({})})})));
  EXPECT_EQ(empty.object->FirstRepresentationBlock(), nullptr);
  Der none(Tlv(0x65, C(0, {PI(0, 3)})));
  EXPECT_EQ(none.object->FirstRepresentationBlock(), nullptr);
}

TEST(BiometricLookups, HeaderItemsAndCodeTables) {
  // Two bytes read as 0x0101 = 257. The five-byte content is refused, which shows in Type staying
  // 0 instead of becoming 304; it is tried first, while the item is still untouched.
  Der two(Tlv(0x80, {0x01, 0x01})), five(Tlv(0x80, {1, 2, 3, 4, 5}));
  RFIDIntegerData item{0, 1, 0};
  BHT_ReadIntItem(&five.node, 304, &item);
  EXPECT_EQ(item.Type, 0u);
  BHT_ReadIntItem(&two.node, 304, &item);
  EXPECT_EQ(item.Type, 304u);
  EXPECT_EQ(item.Value, 257u);
  EXPECT_EQ(item.Status, 1u);
  // The indexes run from 0 to 87, and 88 is the first one past the table, for which 0 comes back.
  // The tagged face test meets the same codes when landmarks 0, 42 and 87 are stored.
  EXPECT_EQ(FacePointCodeFromIndex(0), 0x21);
  EXPECT_EQ(FacePointCodeFromIndex(13), 0x2E);
  EXPECT_EQ(FacePointCodeFromIndex(42), 0x71);
  EXPECT_EQ(FacePointCodeFromIndex(87), 0xC4);
  EXPECT_EQ(FacePointCodeFromIndex(88), 0);
  // The values sit on the edges of the accepted ranges: 10 is in and 11 out, 13 in and 12 out, 38
  // and 40 in with 39 out between them, 79 and 81 in with 80 out.
  for (int code : {0, 10, 13, 38, 40, 55, 60, 79, 81, 86, 999}) EXPECT_TRUE(IsSupportedFingerPosition(code)) << code;
  for (int code : {-1, 11, 12, 39, 56, 59, 80, 87, 998, 1000}) EXPECT_FALSE(IsSupportedFingerPosition(code)) << code;
  EXPECT_TRUE(IsSupportedAnnotationReason(6));
  EXPECT_FALSE(IsSupportedAnnotationReason(7));
}

// --- Common blocks ---

TEST(BiometricCommonBlocks, FindingsInOrder) {
  using Check = void (*)(const ASN_DER_Object&, std::vector<uint32_t>&);
  // One row runs one check on one block. The check is a plain function pointer, so blocks of
  // different kinds share the table, and expected gives the findings in the order raised.
  struct Case {
    const char* name;
    Check check;
    Bytes block;
    Codes expected;
  };
  // Most rows break a single rule close to its limit: score 101, month 13, angle -181, uncertainty
  // 181. Others combine problems to fix the order. In the registry row with extra elements, an
  // untagged INTEGER, an unknown [2] and 70000, which does not fit 16 bits, give three findings,
  // while the valid [1] adds none. An empty score block gives two.
  const std::vector<Case> cases = {
      {"registry good", CheckRegistryIdBlock, Seq({PI(0, 257), PI(1, 1)}), {}},
      {"registry id 0 only", CheckRegistryIdBlock, Seq({PI(1, 0)}), {0x9205F002, 0x9205F005}},
      {"registry extra", CheckRegistryIdBlock, Seq({Int(1), PI(2, 1), PI(0, 70000), PI(1, 5)}),
       {0x9205F000, 0x9205F001, 0x9205F003}},
      {"score 101", CheckScoreOrErrorBlock, Seq({PI(0, 101)}), {0x9205F00A}},
      {"score with error", CheckScoreOrErrorBlock, Seq({PI(0, 40), PI(1, 0)}), {0x9205F006}},
      {"score empty", CheckScoreOrErrorBlock, Seq({}), {0x9205F006, 0x9205F007}},
      {"error shape", CheckScoreOrErrorBlock, Seq({PI(1, 3)}), {0x9205F00B}},
      {"error code", CheckScoreOrErrorBlock, Seq({Coded(1, 2)}), {0x9205F00C}},
      {"date month 13", CheckDateTimeBlock, Seq({PI(0, 2024), PI(1, 13)}), {0x9205F010}},
      {"date no year", CheckDateTimeBlock, Seq({PI(1, 5)}), {0x9205F00E}},
      {"date [7]", CheckDateTimeBlock, Seq({PI(0, 2024), PI(7, 1)}), {0x9205F00F}},
      {"angle -181", CheckAngleBlock, Seq({PI(0, -181)}), {0x9205F014}},
      {"angle 45", CheckAngleBlock, Seq({PI(0, 45)}), {}},
      {"angle uncertainty 181", CheckAngleBlock, Seq({PI(0, 10), PI(1, 181)}), {0x9205F015}},
      {"pad decision plain", CheckPadBlock, Seq({PI(0, 1)}), {0x92050072}},
      {"pad [10]", CheckPadBlock, Seq({Coded(0, 1), PI(10, 1)}), {0x92050071}},
      {"pad score without soe", CheckPadBlock, Seq({C(1, {Seq({C(0, {PI(0, 1), PI(1, 1)})})})}), {0x9205007E}},
  };
  for (const Case& c : cases) {
    Der der(c.block);
    // The stale entry must be gone afterwards: a check has to replace the contents of the vector,
    // and one that merely appends would fail every row.
    std::vector<uint32_t> findings{0xDEAD};
    c.check(*der.object, findings);
    EXPECT_EQ(findings, c.expected) << c.name;
  }
}

// --- Template group ---

TEST(BiometricGroupReader, FaceTemplateInFaceAndFingerGroups) {
  FaceImage face;
  face.image = Jpegish(40);
  const Bytes record = FaceRecord({FaceEntry(face)});
  auto dg2 = RunGroup(FaceDg2(record));
  EXPECT_EQ(dg2->result, 1);
  EXPECT_EQ(dg2->codes, Codes{});
  ASSERT_EQ(dg2->group.ItemCount, 1);
  EXPECT_EQ(dg2->group.Type, 0x75);
  EXPECT_EQ(dg2->At(0)->BDB.Type, kBdbKindFace);
  EXPECT_NE(dg2->At(0)->ParsedBDB, nullptr);

  // The same face template placed in the finger group. The record is still read as a face, but
  // header and format no longer match the group, which gives four findings; two of them also
  // appear as the Status of the fields they concern.
  auto dg3 = RunGroup(Group(0x63, {Bit({HeaderTemplate({}), BinaryBdb(record)})}));
  EXPECT_EQ(dg3->codes, (Codes{0x90040000, 0x90050000, 0x90060000, 0x90090000}));
  EXPECT_EQ(dg3->At(0)->FormatType.Status, 0x90040000u);
  EXPECT_EQ(dg3->At(0)->BDBFormatId.Status, 0x90090000u);
}

TEST(BiometricGroupReader, HeaderChecks) {
  struct Case {
    const char* name;
    uint8_t group;
    Bytes bit;
    Codes expected;
  };
  FaceImage face;
  face.image = Jpegish(10);
  const Bytes faceBdb = BinaryBdb(FaceRecord({FaceEntry(face)}));
  const Bytes irisBdb = BinaryBdb(IrisRecord2005(1, 2, 1, 1, IrisEye(1, {Jpegish(20)})));
  // Builds a finger template whose header subtype varies while the record stays the same, with one
  // view of one byte, so that a finding can come from the subtype alone.
  auto finger = [](int subtype) {
    return Bit({HeaderTemplate({0x0101, 0x0007, 8, subtype}),
                BinaryBdb(FingerRecord({}, FingerView(1, 1, 0, 1, 1, {7})))});
  };
  // A template without a header raises nothing. With two headers the owner finding comes twice,
  // although the second leaves the owner out. Finger subtypes are judged by their bits: 5 is 00101
  // and passes, 3 is 00011 with both low bits set, and 0x18 is 11000, which leaves the low two
  // bits clear and puts 6 in the three bits above. In the last row 0x92 holds a single byte, and
  // that is reported as a length problem.
  const std::vector<Case> cases = {
      {"no header", 0x75, Bit({Tlv(0x90, {1}), faceBdb}), {}},
      {"two headers", 0x75, Bit({HeaderTemplate({0x0102, 0x0008, 2, -1}), HeaderTemplate({0, 0x0008, 2, -1}), faceBdb}),
       {0x90020000, 0x90020000}},
      {"iris subtype 3", 0x76, Bit({HeaderTemplate({0x0101, 0x0009, 16, 3}), irisBdb}), {0x90070000}},
      {"face without subtype", 0x75, Bit({HeaderTemplate({0x0101, 0x0501, 2, -1}), faceBdb}), {}},
      {"finger subtype 5", 0x63, finger(5), {}},
      {"finger subtype 3", 0x63, finger(3), {0x90070000}},
      {"finger subtype 0x18", 0x63, finger(0x18), {0x90070000}},
      {"short security options", 0x75, Bit({Tlv(0xA1, Cat({Tlv(0x87, {1, 1}), Tlv(0x88, {0, 8}), Tlv(0x92, {1})})), faceBdb}),
       {0x900B0000}},
  };
  for (const Case& c : cases) {
    auto run = RunGroup(Group(c.group, {c.bit}));
    EXPECT_EQ(run->codes, c.expected) << c.name;
  }
}

TEST(BiometricGroupReader, BinaryFormatsAndVersions) {
  struct Case {
    const char* name;
    uint8_t group;
    Bytes record;
    Header header;
    int32_t result;
    uint32_t kind;
    Codes expected;
  };
  FaceImage face;
  face.image = Jpegish(10);
  const Header finger{0x0101, 0x0007, 8, 1};
  // The smallest minutiae view: four header bytes with a minutia count of 0, then an extended-data
  // length of 0.
  const Bytes view = Cat({Bytes{1, 0x10, 60, 0}, Be(0, 2)});
  // An unknown identifier, an unsupported version or a record too short for both gives the error
  // result, yet the template stays in the list with kind 0. Eight bytes are needed, four for the
  // identifier and four for the version; the last row has five. Minutiae version 20 is accepted
  // with a leading zero or a leading space.
  const std::vector<Case> cases = {
      {"FAC 020", 0x75, FaceRecord({FaceEntry(face)}, -1, "020"), {}, int32_t(0x80000003), 0, {0x900A0000}},
      {"FMR 030", 0x63, MinutiaeRecord("030", 1, view), finger, int32_t(0x80000003), 0, {0x900A0000}},
      {"FMR space 20", 0x63, MinutiaeRecord(" 20", 1, view), finger, 1, kBdbKindMinutiae, {}},
      {"FMR 020", 0x63, MinutiaeRecord("020", 1, view), finger, 1, kBdbKindMinutiae, {}},
      {"unknown format", 0x75, Cat({Text("XYZ"), Bytes(20, 0)}), {}, int32_t(0x80000003), 0, {0x90090000}},
      {"shorter than 8", 0x75, Bytes{'F', 'A', 'C', 0, '0'}, {}, int32_t(0x80000003), 0, {0x900B0000}},
  };
  for (const Case& c : cases) {
    auto run = RunGroup(Group(c.group, {Bit({HeaderTemplate(c.header), BinaryBdb(c.record)})}));
    EXPECT_EQ(run->result, c.result) << c.name;
    ASSERT_NE(run->At(0), nullptr) << c.name;
    EXPECT_EQ(run->At(0)->BDB.Type, c.kind) << c.name;
    EXPECT_EQ(run->codes, c.expected) << c.name;
    // Kind 0 means that no record parser was chosen, so there must be no parsed record either.
    if (c.kind == 0) {
      EXPECT_EQ(run->At(0)->ParsedBDB, nullptr) << c.name;
    }
  }
}

TEST(BiometricGroupReader, TaggedBlockVersionsAndRepresentations) {
  const Header faceBlock{0x0101, 0x002A, 2, -1};
  const Bytes rep = Seq({PI(0, 1)});
  struct Case {
    const char* name;
    Bytes block;
    bool record;
    Codes expected;
  };
  // Version trouble and representation trouble end differently. A year of 2020 or a missing
  // version block is reported and the representation is still read; two representations, or a
  // wrapper that does not hold 0xA1, leave no record at all.
  const std::vector<Case> cases = {
      {"2019", DataBlock(0x05, {rep}), true, {}},
      {"2020", DataBlock(0x05, {rep}, 3, 2020), true, {0x900A0000}},
      {"two representations", DataBlock(0x05, {rep, rep}), false, {0x92050006}},
      {"no version", Tlv(0x65, C(1, {rep})), true, {0x92050000}},
      {"not A1", Bytes{}, false, {0x900C0000}},
  };
  for (const Case& c : cases) {
    // The empty block of the last row stands for the wrong wrapper: 0xA2 is written where DerBdb
    // would write 0xA1.
    const Bytes bdb = c.block.empty() ? Tlv(0x7F2E, Tlv(0xA2, Tlv(0x65, {}))) : DerBdb(c.block);
    auto run = RunGroup(Group(0x75, {Bit({HeaderTemplate(faceBlock), bdb})}));
    ASSERT_NE(run->At(0), nullptr) << c.name;
    EXPECT_EQ(run->At(0)->ParsedBDB != nullptr, c.record) << c.name;
    Codes codes = run->codes;
    // The representation above holds only [0]: the face parser's own
    // findings follow the version findings.
    if (c.record) {
      EXPECT_EQ(run->At(0)->BDB.Type, kBdbKindFaceBlock) << c.name;
      // Keeps the leading findings and drops the rest. A list shorter than expected is padded with
      // zeros by resize, so a missing finding still fails the comparison.
      codes.resize(c.expected.size());
    }
    EXPECT_EQ(codes, c.expected) << c.name;
  }
}

TEST(BiometricGroupReader, DatesCountsAndMissingTemplates) {
  // Dates are packed two decimal digits to a byte. Seven bytes, 20 23 01 31 12 00 59, become the
  // 14 digits 20230131120059, and the eight bytes of the validity period become two dates of eight
  // digits each.
  const Bytes dated = Tlv(0xA1, Cat({Tlv(0x83, {0x20, 0x23, 0x01, 0x31, 0x12, 0x00, 0x59}),
                                     Tlv(0x85, {0x20, 0x23, 0x01, 0x31, 0x20, 0x33, 0x01, 0x30}), Tlv(0x87, {1, 1}),
                                     Tlv(0x88, {0, 8})}));
  FaceImage face;
  face.image = Jpegish(4);
  auto run = RunGroup(Group(0x75, {Bit({dated, BinaryBdb(FaceRecord({FaceEntry(face)}))})}));
  ASSERT_NE(run->At(0), nullptr);
  EXPECT_STREQ(run->At(0)->CreateDate.Data, "20230131120059");
  EXPECT_EQ(run->At(0)->CreateDate.Type, 302u);
  EXPECT_STREQ(run->At(0)->CreateDate.Format, "YYYYMMDDhhmmss");
  EXPECT_STREQ(run->At(0)->ValidityPeriod.Data, "2023013120330130");

  // Six bytes are one short of a full date and time, so Data stays null. This header also lacks
  // owner and type.
  auto six = RunGroup(Group(0x75, {Bit({Tlv(0xA1, Tlv(0x83, {0x20, 0x23, 1, 1, 1, 1})), Tlv(0x90, {})})}));
  EXPECT_EQ(six->At(0)->CreateDate.Data, nullptr);
  EXPECT_EQ(six->codes, (Codes{0x90010000, 0x90030000}));

  // A declared count of zero is a valid group: the result is 1, no finding is needed, and the item
  // array is not allocated.
  auto none = RunGroup(Group(0x75, {}, 0));
  EXPECT_EQ(none->result, 1);
  EXPECT_EQ(none->group.ItemCount, 0);
  void** items = none->group.Items;  // a packed member: read by value
  EXPECT_EQ(items, nullptr);

  // Three declared, one present and one that is no template.
  auto partial = RunGroup(Group(0x75, {Bit({Tlv(0x90, {})}), Seq({})}, 3));
  // The declared count is 3, against one template without a usable data block and one plain
  // SEQUENCE. Two findings are expected and the list ends up empty.
  EXPECT_EQ(partial->codes, (Codes{0x90080000, 0x90080000}));
  EXPECT_EQ(partial->group.ItemCount, 0);

  // A four-byte count far beyond the elements present: the templates are
  // those present.
  auto huge = RunGroup(Group(0x75, {Bit({HeaderTemplate({}), BinaryBdb(FaceRecord({FaceEntry(face)}))})}, 0x7FFFFFFF));
  EXPECT_EQ(huge->result, 1);
  EXPECT_EQ(huge->group.ItemCount, 1);
  EXPECT_NE(huge->At(0), nullptr);

  RFIDBiometricTemplate t{};
  ASN_DER_Buffer empty;
  EXPECT_EQ(ParseBiometricGroup(&empty, nullptr), int32_t(0x80000071));
  // Written by hand because Int() would shorten the number to one byte. The value is 1, so it is
  // the five-byte length that makes the count unreadable; the four-byte 0x7FFFFFFF above is
  // accepted.
  Bytes badCount = Tlv(0x75, Tlv(0x7F61, Tlv(0x02, {0, 0, 0, 0, 1})));
  auto bad = RunGroup(badCount);
  EXPECT_EQ(bad->result, int32_t(0x80000071));
  (void)t;
}

// --- Binary face record ---

TEST(FaceRecord19794, Records) {
  struct Case {
    const char* name;
    Bytes record;
    Header header;
    Codes expected;
  };
  FaceImage plain;
  plain.image = Jpegish(30);
  FaceImage shortLength = plain;
  shortLength.image = Jpegish(150);
  // The entry really takes 20 + 12 + 150 = 182 bytes and states 82. With the 100 filler bytes
  // added behind it, the reader has to choose between the stated length and the bytes present.
  shortLength.lengthDelta = -100;
  FaceImage gender3 = plain;
  gender3.gender = 3;
  FaceImage gender255 = plain;
  gender255.gender = 255;
  FaceImage yaw181 = plain;
  yaw181.pose[0] = 181;
  FaceImage yaw182 = plain;
  yaw182.pose[0] = 182;
  FaceImage type3 = plain;
  type3.faceImageType = 3;
  FaceImage dataType2 = plain;
  dataType2.imageDataType = 2;
  // Values just inside and just outside a limit are paired: yaw 181 passes and 182 does not,
  // gender 255 passes and 3 does not. Image type 3 depends on the header, refused under format
  // type 0x0008 and accepted under 0x0501. A face that is declared but not held raises no finding.
  // The cut at 30 bytes leaves 16 of the entry's 20 fixed bytes after the 14-byte record header.
  const std::vector<Case> cases = {
      {"plain", FaceRecord({FaceEntry(plain)}), {}, {}},
      {"length 100 short", FaceRecord({Cat({FaceEntry(shortLength), Bytes(100, 0xAB)})}), {}, {0x900B0000}},
      {"record length differs", FaceRecord({FaceEntry(plain), FaceEntry(plain)}, -1, "010", 5), {}, {0x900B0000}},
      {"gender 3", FaceRecord({FaceEntry(gender3)}), {}, {0x90100000}},
      {"gender 255", FaceRecord({FaceEntry(gender255)}), {}, {}},
      {"yaw 181", FaceRecord({FaceEntry(yaw181)}), {}, {}},
      {"yaw 182", FaceRecord({FaceEntry(yaw182)}), {}, {0x90130000}},
      {"type 3 under 0008", FaceRecord({FaceEntry(type3)}), {}, {0x90190000}},
      {"type 3 under 0501", FaceRecord({FaceEntry(type3)}), {0x0101, 0x0501, 2, -1}, {}},
      {"data type 2", FaceRecord({FaceEntry(dataType2)}), {}, {0x901A0000}},
      {"two declared one held", FaceRecord({FaceEntry(plain)}, 2), {}, {}},
      {"cut in the feature points", Prefix(FaceRecord({FaceEntry(plain)}), 30), {}, {0x900B0000}},
  };
  for (const Case& c : cases) {
    auto run = RunGroup(FaceDg2(c.record, c.header));
    EXPECT_EQ(run->codes, c.expected) << c.name;
  }
  auto longFace = RunGroup(FaceDg2(FaceRecord({Cat({FaceEntry(shortLength), Bytes(100, 0xAB)})})));
  const auto* bdb = static_cast<const RFIDFacialBDB*>(longFace->At(0)->ParsedBDB);
  ASSERT_EQ(bdb->RecordCount, 1);
  // The image runs to the end of the block, 150 bytes plus the 100 of filler, and not to the 50
  // that the stated length would leave after 32 bytes of headers.
  EXPECT_EQ(bdb->Records[0].ImageLength, 250u);

  auto gender = RunGroup(FaceDg2(FaceRecord({FaceEntry(gender3)})));
  const auto* g = static_cast<const RFIDFacialBDB*>(gender->At(0)->ParsedBDB);
  // A refused value is still stored; the Status beside it carries the finding. Callers must look
  // at Status before they use Value.
  EXPECT_EQ(g->Records[0].Gender.Value, 3u);
  EXPECT_EQ(g->Records[0].Gender.Status, 0x90100000u);

  auto twoDeclared = RunGroup(FaceDg2(FaceRecord({FaceEntry(plain)}, 2)));
  const auto* two = static_cast<const RFIDFacialBDB*>(twoDeclared->At(0)->ParsedBDB);
  ASSERT_EQ(two->RecordCount, 2);
  // The second face exists because it was declared: it has no image, and its fields keep the
  // initial status 1.
  EXPECT_EQ(two->Records[1].ImageData, nullptr);
  EXPECT_EQ(two->Records[1].Gender.Status, 1u);

  FaceImage pointed = plain;
  pointed.points = {{1, 0x21, 10, 20}, {1, 0x71, 30, 40}};
  auto points = RunGroup(FaceDg2(FaceRecord({FaceEntry(pointed)})));
  const auto* p = static_cast<const RFIDFacialBDB*>(points->At(0)->ParsedBDB);
  ASSERT_EQ(p->Records[0].FeaturePointCount, 2);
  EXPECT_EQ(p->Records[0].FeaturePoints[1].Point.Value, 0x71u);
  EXPECT_EQ(p->Records[0].FeaturePoints[1].Y.Value, 40u);
  // The two points take 16 bytes between the fixed fields and the image. Getting 30 back shows
  // that they were stepped over and not counted as image data.
  EXPECT_EQ(p->Records[0].ImageLength, 30u);
}

TEST(FaceRecord19794, HugeFaceCountIsCappedByTheBytes) {
  FaceImage plain;
  plain.image = Jpegish(8);
  auto run = RunGroup(FaceDg2(FaceRecord({FaceEntry(plain)}, 65535)));
  const auto* bdb = static_cast<const RFIDFacialBDB*>(run->At(0)->ParsedBDB);
  // The entry is 20 + 12 + 8 = 40 bytes, so 40 / 20 + 1 = 3 records are set up instead of 65535.
  // The cap follows from the smallest possible entry, which keeps a small file from causing a
  // large allocation.
  EXPECT_EQ(bdb->RecordCount, FaceEntry(plain).size() / 20 + 1);
  EXPECT_EQ(bdb->Records[0].ImageLength, 8u);
}

// --- Tagged face block ---

namespace {
// Image bytes and image information are siblings three levels below [1]. imageInfo goes beside the
// image, while rest is added after [1], at the level of the whole representation; a case has to
// choose the right list for its element.
Bytes FaceRepresentation(std::initializer_list<Bytes> imageInfo, std::initializer_list<Bytes> rest) {
  return Seq({PI(0, 1), C(1, {C(0, {C(0, {P(0, Jpegish(12)), C(1, imageInfo)})})}), Cat(rest)});
}
// The least image information that passes without a finding: format code 2, face image kind 0, and
// a size of 480 by 640. The bytes are joined without a wrapper, so more elements can follow in the
// same list.
Bytes BasicInfo() { return Cat({Code0(0, 2), Coded(1, 0), C(7, {PI(0, 480), PI(1, 640)})}); }
}  // namespace

TEST(FaceDataBlock39794, Representations) {
  struct Case {
    const char* name;
    Bytes rep;
    Codes expected;
  };
  // The limits are met from both sides: camera distance 50000 passes and 50001 does not. The last
  // row combines an untagged INTEGER, an unknown [10] and a missing image element to fix the order
  // of three findings.
  const std::vector<Case> cases = {
      {"basic", FaceRepresentation({BasicInfo()}, {C(8, {Coded(0, 3)})}), {}},
      {"yaw 181", FaceRepresentation({BasicInfo()}, {C(8, {C(6, {C(0, {PI(0, 181)})})})}), {0x920500C5}},
      {"camera 50000", FaceRepresentation({BasicInfo(), PI(4, 50000)}, {}), {}},
      {"camera 50001", FaceRepresentation({BasicInfo(), PI(4, 50001)}, {}), {0x92050026}},
      {"image format 7", FaceRepresentation({Code0(0, 7), Coded(1, 0)}, {}), {0x9205001C}},
      {"no image info", Seq({PI(0, 1), C(1, {C(0, {C(0, {P(0, {1})})})})}), {0x92050017}},
      {"no representation id", Seq({C(1, {C(0, {C(0, {P(0, {1}), C(1, {BasicInfo()})})})})}), {0x92050010}},
      {"pad unexpected", FaceRepresentation({BasicInfo()}, {C(4, {PI(10, 1)})}), {0x92050071}},
      {"items", Seq({Int(1), PI(0, 1), PI(10, 1)}), {0x92050008, 0x92050009, 0x92050012}},
  };
  for (const Case& c : cases) {
    auto run = RunBlock(0x05, kBdbKindFaceBlock, c.rep, ParseFaceDataBlock39794);
    EXPECT_EQ(run->codes, c.expected) << c.name;
    // A finding does not cancel the result: a record has to exist in every row, including the row
    // without an image.
    EXPECT_NE(run->tmpl.ParsedBDB, nullptr) << c.name;
  }
}

TEST(FaceDataBlock39794, StoredValues) {
  auto basic = RunBlock(0x05, kBdbKindFaceBlock, FaceRepresentation({BasicInfo()}, {C(8, {Coded(0, 3)})}),
                        ParseFaceDataBlock39794);
  const auto* bdb = static_cast<const RFIDFacialBDB*>(basic->tmpl.ParsedBDB);
  ASSERT_EQ(bdb->RecordCount, 1);
  const RFIDFacialRecord& r = bdb->Records[0];
  // The record keeps the codes of the binary layout and not those of the tagged block. Here kind 0
  // becomes 1, format 2 becomes 0, and gender code 3 becomes 2.
  EXPECT_EQ(r.FaceImageType.Value, 1u);
  EXPECT_EQ(r.ImageDataType.Value, 0u);
  EXPECT_EQ(r.Width.Value, 480u);
  EXPECT_EQ(r.Height.Value, 640u);
  EXPECT_EQ(r.Gender.Value, 2u);
  EXPECT_EQ(r.ImageLength, 12u);

  auto processed = RunBlock(0x05, kBdbKindFaceBlock,
                            FaceRepresentation({BasicInfo(), C(2, {PB(1, true)})}, {}), ParseFaceDataBlock39794);
  // The same kind 0 becomes 3 instead of 1 once the [2] block marks the image as processed.
  EXPECT_EQ(static_cast<const RFIDFacialBDB*>(processed->tmpl.ParsedBDB)->Records[0].FaceImageType.Value, 3u);

  auto pose = RunBlock(0x05, kBdbKindFaceBlock,
                       FaceRepresentation({BasicInfo()}, {C(8, {C(6, {C(0, {PI(0, -30), PI(1, 5)}), C(1, {PI(0, 0)}),
                                                                      C(2, {PI(0, 181)})}),
                                                                Coded(1, 7), Coded(2, 7)})}),
                       ParseFaceDataBlock39794);
  const RFIDFacialRecord& p = static_cast<const RFIDFacialBDB*>(pose->tmpl.ParsedBDB)->Records[0];
  // Angles are stored as in the binary record, in steps of two degrees starting from 1: -30 is
  // 330, and 330 / 2 + 1 = 166. A pitch of 0 therefore gives 1, and an uncertainty of 5 gives 6.
  EXPECT_EQ(p.PoseYaw.Value, 166u);
  EXPECT_EQ(p.YawUncertainty.Value, 6u);
  EXPECT_EQ(p.PosePitch.Value, 1u);
  // 181 is out of range. The refusal shows on the roll field itself as well as in the finding
  // list, and yaw and pitch keep their values.
  EXPECT_EQ(p.PoseRoll.Status, 0x90150000u);
  EXPECT_EQ(p.EyeColor.Value, 8u);
  EXPECT_EQ(p.HairColor.Value, 6u);
  EXPECT_EQ(pose->codes, Codes{0x920500CF});

  // A landmark is a point code and a coordinate pair, each wrapped in its own choice elements. The
  // code is an index that the parser turns into a binary point code.
  auto landmark = [](uint8_t code, int x, int y) {
    return Seq({C(0, {C(0, {Coded(0, code)})}), C(1, {C(0, {C(0, {PI(0, x), PI(1, y)})})})});
  };
  // A landmark named through the other choice, [1] instead of [0]. It raises no finding and is
  // left out of the stored points, so four landmarks give three.
  const Bytes anthropometric = Seq({C(0, {C(0, {C(1, {C(0, {Coded(1, 3)})})})}), C(1, {C(0, {C(0, {PI(0, 1), PI(1, 1)})})})});
  auto marks = RunBlock(0x05, kBdbKindFaceBlock,
                        FaceRepresentation({BasicInfo()}, {C(9, {landmark(0, 1, 2), landmark(42, 3, 4),
                                                                 landmark(87, 5, 6), anthropometric})}),
                        ParseFaceDataBlock39794);
  const RFIDFacialRecord& m = static_cast<const RFIDFacialBDB*>(marks->tmpl.ParsedBDB)->Records[0];
  EXPECT_EQ(marks->codes, Codes{});
  ASSERT_EQ(m.FeaturePointCount, 3);
  EXPECT_EQ(m.FeaturePoints[0].Point.Value, 0x21u);
  EXPECT_EQ(m.FeaturePoints[1].Point.Value, 0x71u);
  EXPECT_EQ(m.FeaturePoints[2].Point.Value, 0xC4u);
  EXPECT_EQ(m.FeaturePoints[2].X.Value, 5u);
  EXPECT_EQ(m.FeaturePoints[0].Type.Value, 1u);

  // No representation: one finding and no record.
  BlockRun none;
  // [1] holds an OCTET STRING where a SEQUENCE belongs, the shape for which
  // FirstRepresentationBlock returns null.
  Der der(Tlv(0x65, Cat({C(0, {PI(0, 3), PI(1, 2019)}), C(1, {Tlv(0x04, {1})})})));
  ParseFaceDataBlock39794(&none.tmpl, *der.object, &none.buffer);
  EXPECT_EQ(none.tmpl.ParsedBDB, nullptr);
  ASSERT_EQ(none.buffer.notificationCount, 1u);
  EXPECT_EQ(none.buffer.notifications[0], kNtfBioRBIncorrect);
}

// --- Tagged finger block ---

TEST(FingerDataBlock39794, Representations) {
  // The four required elements, joined without the enclosing SEQUENCE so that a row can add more
  // behind them.
  const Bytes base = Cat({Code0(0, 2), Code0(1, 1), Code0(2, 1), P(3, Jpegish(9))});
  struct Case {
    const char* name;
    Bytes rep;
    Codes expected;
    uint32_t position, impression, compression, compressionStatus;
  };
  // Tagged codes are translated before they are stored: position 29 becomes 23, impression 24
  // becomes 9, format 1 becomes 2. A code without a counterpart is stored as 0. Format 0 is
  // accepted by the block check yet has no binary code, so it shows in the status and not in the
  // findings; a format that cannot be read leaves the status at 1. The last row lacks all four
  // required elements and gets one finding for each.
  const std::vector<Case> cases = {
      {"basic", Seq({base}), {}, 2, 1, 2, 1},
      {"position 29", Seq({Code0(0, 29), Code0(1, 1), Code0(2, 1), P(3, {1})}), {}, 23, 1, 2, 1},
      {"position 11", Seq({Code0(0, 11), Code0(1, 1), Code0(2, 1), P(3, {1})}), {0x92050102}, 0, 1, 2, 1},
      {"impression 24", Seq({Code0(0, 2), Code0(1, 24), Code0(2, 1), P(3, {1})}), {}, 2, 9, 2, 1},
      {"impression 3", Seq({Code0(0, 2), Code0(1, 3), Code0(2, 1), P(3, {1})}), {0x92050105}, 2, 0, 2, 1},
      {"format 0", Seq({Code0(0, 2), Code0(1, 1), Code0(2, 0), P(3, {1})}), {}, 2, 1, 0, 0x901A0000},
      {"format 7", Seq({Code0(0, 2), Code0(1, 1), Code0(2, 7), P(3, {1})}), {0x92050108}, 2, 1, 0, 0x901A0000},
      {"format empty", Seq({Code0(0, 2), Code0(1, 1), C(2, {}), P(3, {1})}), {0x92050107, 0x92050106}, 2, 1, 0, 1},
      {"extra [17]", Seq({base, PI(17, 1)}), {0x92050009}, 2, 1, 2, 1},
      {"segment one coordinate",
       Seq({base, C(12, {Seq({C(0, {PI(0, 1), PI(1, 1)}), C(1, {Seq({Code0(0, 2), C(1, {Seq({PI(0, 5)})})})})})})}),
       {0x92050163, 0x92050166}, 2, 1, 2, 1},
      {"nothing", Seq({PI(15, 0)}), {0x92050100, 0x92050103, 0x92050106, 0x92050109}, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    auto run = RunBlock(0x04, kBdbKindFingerBlock, c.rep, ParseFingerImageDataBlock);
    EXPECT_EQ(run->codes, c.expected) << c.name;
    const auto* bdb = static_cast<const RFIDFingerBDB*>(run->tmpl.ParsedBDB);
    ASSERT_NE(bdb, nullptr) << c.name;
    ASSERT_EQ(bdb->RecordCount, 1) << c.name;
    EXPECT_EQ(bdb->Records[0].Position.Value, c.position) << c.name;
    EXPECT_EQ(bdb->Records[0].ImpressionType.Value, c.impression) << c.name;
    EXPECT_EQ(bdb->ImageCompressionAlgorithm.Value, c.compression) << c.name;
    EXPECT_EQ(bdb->ImageCompressionAlgorithm.Status, c.compressionStatus) << c.name;
  }
  auto basic = RunBlock(0x04, kBdbKindFingerBlock, Seq({base}), ParseFingerImageDataBlock);
  const auto* bdb = static_cast<const RFIDFingerBDB*>(basic->tmpl.ParsedBDB);
  ASSERT_EQ(bdb->Records[0].ViewCount, 1);
  EXPECT_EQ(bdb->Records[0].ViewLengths[0], 9u);
  // Read after RunBlock has destroyed the DER tree, so the view bytes must belong to the template.
  EXPECT_EQ(bdb->Records[0].ViewData[0][0], Jpegish(9)[0]);

  auto rate = RunBlock(0x04, kBdbKindFingerBlock, Seq({base, C(7, {PI(0, 500), PI(1, 0)})}), ParseFingerImageDataBlock);
  const auto* r = static_cast<const RFIDFingerBDB*>(rate->tmpl.ParsedBDB);
  // One sampling rate serves the scan and image resolutions alike, and unit 0 in the block becomes
  // scale unit 1.
  EXPECT_EQ(r->ScanResolutionHorz.Value, 500u);
  EXPECT_EQ(r->ImageResolutionVert.Value, 500u);
  EXPECT_EQ(r->ScaleUnits.Value, 1u);
  auto big = RunBlock(0x04, kBdbKindFingerBlock, Seq({base, C(7, {PI(0, 70000)})}), ParseFingerImageDataBlock);
  // The rate is reported and then cut to 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(static_cast<const RFIDFingerBDB*>(big->tmpl.ParsedBDB)->ScanResolutionHorz.Value, 4464u);
  EXPECT_EQ(big->codes, (Codes{0x92050147, 0x92050142}));
}

// --- Binary finger image record ---

TEST(FingerImageRecord, Records) {
  const Bytes view = Bytes(20, 0x55);
  struct Case {
    const char* name;
    Bytes record;
    Codes expected;
    std::vector<uint32_t> viewLengths;  // of the first finger
  };
  FingerHeader two;
  two.fingers = 2;
  Bytes twoFingers = FingerRecord(two, Cat({FingerView(1, 1, 0, 4, 5, view), FingerView(2, 1, 0, 4, 5, view)}));
  // The length field says 500 while the block holds more.
  Bytes mismatch = twoFingers;
  // Offsets 8 to 13 hold the record length. These are its low four bytes, and 0x01F4 is 500. The
  // record itself has 32 + 2 * (14 + 20) = 100 bytes.
  mismatch[10] = 0;
  mismatch[11] = 0;
  mismatch[12] = 0x01;
  mismatch[13] = 0xF4;
  FingerHeader three;
  // 31 bytes are one short of the header. A view count of 0 is read as one view. A block length of
  // exactly 14 is an empty view without a finding; 10, less than the block's own header, gives a
  // view of length 0 and a finding; 0 and 1000 give no view. Later checks pick rows 4 and 5 by
  // index, so new rows belong at the end.
  const std::vector<Case> cases = {
      {"31 bytes", Prefix(FingerRecordHeader({}, 31), 31), {0x900B0000}, {}},
      {"two fingers", twoFingers, {}, {20}},
      {"length mismatch", mismatch, {0x900B0000}, {20}},
      {"view count 0", FingerRecord({}, FingerView(1, 0, 0, 4, 5, view)), {}, {20}},
      {"three views, second of the next finger",
       FingerRecord(two, Cat({FingerView(1, 3, 0, 1, 1, view), FingerView(1, 3, 1, 1, 1, view)})), {0x900B0000},
       {20, 0, 0}},
      {"block length 14", FingerRecord({}, FingerView(1, 1, 0, 0, 0, {})), {}, {0}},
      {"block length 0", FingerRecord({}, FingerView(1, 1, 0, 0, 0, view, 0)), {0x900B0000}, {}},
      {"block length beyond", FingerRecord({}, FingerView(1, 1, 0, 0, 0, view, 1000)), {0x900B0000}, {}},
      {"block length 10", FingerRecord({}, FingerView(1, 1, 0, 0, 0, view, 10)), {0x900B0000}, {0}},
  };
  (void)three;
  for (const Case& c : cases) {
    auto run = RunRecord(kBdbKindFingerImage, c.record, [](RFIDBiometricTemplate* t, const ASN_DER_Node* n,
                                                             ASN_DER_Buffer* b) { ParseFingerImageRecord(t, b, n); });
    EXPECT_EQ(run->codes, c.expected) << c.name;
    const auto* bdb = static_cast<const RFIDFingerBDB*>(run->tmpl.ParsedBDB);
    ASSERT_NE(bdb, nullptr) << c.name;
    // An empty list accepts two outcomes: no finger record at all, or a first record without
    // views.
    if (c.viewLengths.empty()) {
      if (bdb->RecordCount != 0) {
        EXPECT_EQ(bdb->Records[0].ViewCount, 0) << c.name;
      }
      continue;
    }
    ASSERT_GE(bdb->RecordCount, 1) << c.name;
    const RFIDFingerRecord& r = bdb->Records[0];
    ASSERT_EQ(r.ViewCount, c.viewLengths.size()) << c.name;
    for (size_t j = 0; j < c.viewLengths.size(); ++j) EXPECT_EQ(r.ViewLengths[j], c.viewLengths[j]) << c.name;
  }
  auto mism = RunRecord(kBdbKindFingerImage, mismatch, [](RFIDBiometricTemplate* t, const ASN_DER_Node* n,
                                                          ASN_DER_Buffer* b) { ParseFingerImageRecord(t, b, n); });
  const auto* m = static_cast<const RFIDFingerBDB*>(mism->tmpl.ParsedBDB);
  ASSERT_EQ(m->RecordCount, 2);
  // After the length mismatch the first finger is read and the second is left as allocated, with
  // status 0. The header values are kept.
  EXPECT_EQ(m->Records[1].Position.Status, 0u);
  EXPECT_EQ(m->Records[0].Position.Value, 1u);
  EXPECT_EQ(m->ScanResolutionHorz.Value, 500u);
  auto next = RunRecord(kBdbKindFingerImage, cases[4].record, [](RFIDBiometricTemplate* t, const ASN_DER_Node* n,
                                                                 ASN_DER_Buffer* b) { ParseFingerImageRecord(t, b, n); });
  const auto* nx = static_cast<const RFIDFingerBDB*>(next->tmpl.ParsedBDB);
  // Both fingers have room for three views. The second block of data is expected as the first view
  // of the second finger, not as another view of the first.
  ASSERT_EQ(nx->Records[1].ViewCount, 3);
  EXPECT_EQ(nx->Records[1].ViewLengths[0], 20u);
  auto empty = RunRecord(kBdbKindFingerImage, cases[5].record, [](RFIDBiometricTemplate* t, const ASN_DER_Node* n,
                                                                  ASN_DER_Buffer* b) { ParseFingerImageRecord(t, b, n); });
  // An empty view has no buffer: the pointer is null, so a caller must go by the length.
  EXPECT_EQ(static_cast<const RFIDFingerBDB*>(empty->tmpl.ParsedBDB)->Records[0].ViewData[0], nullptr);
}

// --- Binary minutiae record ---

TEST(FingerMinutiaeRecord, ViewsMinutiaeAndExtendedData) {
  // Byte 0x12 packs two values: view number 1 in the high half and impression 2 in the low half.
  const Bytes emptyView = Cat({Bytes{7, 0x12, 60, 0}, Be(0, 2)});
  EXPECT_EQ(emptyView.size(), 6u);
  // The length covers the 12 bytes after it: one count byte, two cores of five bytes, one delta
  // count. In 0x42 the high bits, 0x40, say that the cores carry an angle, and the low bits give
  // the count of 2. The top two bits of a coordinate are not part of it, so 0x4010 is read back as
  // 0x0010.
  const Bytes cores = Cat({Be(2, 2), Be(1 + 10 + 1, 2), Bytes{0x42}, Be(0x4010, 2), Be(20, 2), Bytes{30},
                           Be(40, 2), Be(50, 2), Bytes{60}, Bytes{0x00}});
  const Bytes ridges = Cat({Be(1, 2), Be(2 + 6, 2), Be(1, 2), Bytes{0, 1, 5, 1, 2, 6}});
  // Five fixed bytes and three of cell data. The 4 is the bit depth, and the count of 3 before it
  // covers the data alone.
  const Bytes zonal = Cat({Be(3, 2), Be(5 + 3, 2), Bytes{8, 8}, Be(3, 2), Bytes{4, 9, 9, 9}});
  const Bytes other = Cat({Be(0x0101, 2), Be(2, 2), Bytes{0xAA, 0xBB}});
  const Bytes ext = Cat({cores, ridges, zonal, other});
  // One minutia in six bytes. 0x4510 splits into type 1 in the top two bits and x = 0x0510 in the
  // other 14; then come y = 0x0020, angle 0x80 = 128 and quality 0x3C = 60.
  const Bytes view = Cat({Bytes{3, 0x21, 70, 1}, Bytes{0x45, 0x10, 0x00, 0x20, 0x80, 0x3C}, Be(ext.size(), 2), ext});
  auto run = RunGroup(Group(0x63, {Bit({HeaderTemplate({0x0101, 0x0007, 8, 1}),
                                        BinaryBdb(MinutiaeRecord("020", 2, Cat({emptyView, view})))})}));
  EXPECT_EQ(run->codes, Codes{});
  const auto* bdb = static_cast<const RFIDFingerMinutiaeBDB*>(run->At(0)->ParsedBDB);
  ASSERT_NE(bdb, nullptr);
  EXPECT_EQ(bdb->ImageWidth.Value, 400u);
  ASSERT_EQ(bdb->ViewCount, 2);
  EXPECT_EQ(bdb->Views[0].FingerPosition, 7);
  EXPECT_EQ(bdb->Views[0].ViewNumber, 1);
  EXPECT_EQ(bdb->Views[0].Impression, 2);
  const RFIDFingerMinutiaeRecord& v = bdb->Views[1];
  ASSERT_EQ(v.MinutiaCount, 1);
  EXPECT_EQ(v.Minutiae[0].Type, 1);
  EXPECT_EQ(v.Minutiae[0].X, 0x0510);
  EXPECT_EQ(v.Minutiae[0].Y, 0x0020);
  EXPECT_EQ(v.Minutiae[0].Angle, 128);
  EXPECT_EQ(v.Minutiae[0].Quality, 60);
  ASSERT_EQ(v.ExtDataCount, 4);
  const auto* cd = static_cast<const RFIDCoreAndDeltaData*>(v.ExtData[0].Block);
  EXPECT_EQ(cd->CoreInfo, 0x40);
  ASSERT_EQ(cd->CoreCount, 2);
  EXPECT_EQ(cd->Cores[0].X, 0x0010);
  EXPECT_EQ(cd->Cores[1].Angle, 60);
  EXPECT_EQ(cd->DeltaCount, 0);
  const auto* rc = static_cast<const RFIDRidgeCountData*>(v.ExtData[1].Block);
  ASSERT_EQ(rc->ItemCount, 2);
  EXPECT_EQ(rc->Items[1].Count, 6);
  const auto* zq = static_cast<const RFIDZonalQualityData*>(v.ExtData[2].Block);
  EXPECT_EQ(zq->Length, 3);
  EXPECT_EQ(zq->CellInfoBitDepth, 4);
  const auto* bin = static_cast<const RFIDBinaryData*>(v.ExtData[3].Block);
  // A block type without a structure of its own is kept as raw bytes, with the type number beside
  // it.
  EXPECT_EQ(v.ExtData[3].DataType, 0x0101);
  EXPECT_EQ(bin->Length, 2u);

  // Here the high bits of the count byte are clear, so a core takes four bytes and has no angle.
  // Reading five would run into the delta count.
  const Bytes oneCore = Cat({Be(2, 2), Be(6, 2), Bytes{0x01}, Be(5, 2), Be(6, 2), Bytes{0x00}});
  const Bytes view2 = Cat({Bytes{3, 0x21, 70, 0}, Be(oneCore.size(), 2), oneCore});
  auto one = RunRecord(kBdbKindMinutiae, MinutiaeRecord("020", 1, view2), ParseFingerMinutiaeRecord19794);
  const auto* c1 = static_cast<const RFIDCoreAndDeltaData*>(
      static_cast<const RFIDFingerMinutiaeBDB*>(one->tmpl.ParsedBDB)->Views[0].ExtData[0].Block);
  EXPECT_EQ(c1->CoreInfo, 0);
  ASSERT_EQ(c1->CoreCount, 1);
  EXPECT_EQ(c1->Cores[0].Y, 6);

  // Counts beyond the bytes: what was read stays, one length finding.
  const Bytes cut = Cat({Bytes{3, 0x21, 70, 5}, Bytes{0x45, 0x10, 0x00, 0x20, 0x80, 0x3C}});
  auto shortRun = RunRecord(kBdbKindMinutiae, MinutiaeRecord("020", 3, cut), ParseFingerMinutiaeRecord19794);
  EXPECT_EQ(shortRun->codes, Codes{kNtfBioDataLengthIncorrect});
  EXPECT_EQ(static_cast<const RFIDFingerMinutiaeBDB*>(shortRun->tmpl.ParsedBDB)->Views[0].MinutiaCount, 1);
}

// --- Tagged iris block ---

TEST(IrisDataBlock39794, Representations) {
  const Bytes date = C(7, {PI(0, 2024), PI(1, 1), PI(2, 2)});
  // Builds a valid representation with elements [0] to [8]; extra follows in the same SEQUENCE.
  // Eye label and format are parameters because they sit in front and could not be changed by
  // adding elements.
  auto rep = [&](std::initializer_list<Bytes> extra, uint8_t eye = 1, Bytes format = Code0(3, 3)) {
    return Seq({PI(0, eye), Code0(1, 3), PI(2, 8), format, PI(4, 1), PI(5, 1), PI(6, 1), date, P(8, Jpegish(5)),
                Cat(extra)});
  };
  struct Case {
    const char* name;
    Bytes rep;
    Codes expected;
  };
  // A range error of 0 passes while a range value of 1 does not. In the format row the code sits
  // under [1] instead of [0], so the shape is refused although the code 3 is known.
  const std::vector<Case> cases = {
      {"basic", rep({}), {}},
      {"eye label 3", rep({}, 3), {0x92050202}},
      {"format [1] shape", rep({}, 1, C(3, {C(1, {P(0, {3})})})), {0x9205020A}},
      {"range error 0", rep({C(9, {PI(1, 0)})}), {}},
      {"range value 1", rep({C(9, {PI(0, 1)})}), {0x9205021C}},
      {"range [2]", rep({C(9, {PI(2, 5)})}), {0x9205021B}},
      {"roll 65535", rep({C(12, {PI(0, 65535)})}), {0x92050222}},
      {"localisation", rep({C(13, {PI(4, 0), PI(5, 250)})}), {0x92050227}},
      {"extra [15]", rep({PI(15, 1)}), {0x92050009}},
  };
  for (const Case& c : cases) {
    auto run = RunBlock(0x06, kBdbKindIrisBlock, c.rep, ParseIrisImageDataBlock);
    EXPECT_EQ(run->codes, c.expected) << c.name;
    ASSERT_NE(run->tmpl.ParsedBDB, nullptr) << c.name;
  }
  auto basic = RunBlock(0x06, kBdbKindIrisBlock, rep({}), ParseIrisImageDataBlock);
  const auto* b = static_cast<const RFIDIrisBDB*>(basic->tmpl.ParsedBDB);
  EXPECT_EQ(b->EyeRecords[0].BiometricSubtype.Value, 1u);
  EXPECT_EQ(b->IntensityDepth.Value, 8u);
  EXPECT_EQ(b->ImageFormat.Value, 16u);
  // 0x0045 is 1 + 4 + 64, expected with [4], [5] and [6] each holding 1.
  EXPECT_EQ(b->ImageProperties.Value, 0x0045u);
  EXPECT_EQ(b->EyeRecords[0].Images[0].ImageLength, 5u);
  EXPECT_EQ(b->EyeRecords[0].Images[0].ImageNumber.Value, 1u);

  auto eye3 = RunBlock(0x06, kBdbKindIrisBlock, rep({}, 3), ParseIrisImageDataBlock);
  const auto* e3 = static_cast<const RFIDIrisBDB*>(eye3->tmpl.ParsedBDB);
  // A refused eye label is not kept: the value is 0 and the status tells why. The binary face
  // record differs here, as it keeps a refused gender.
  EXPECT_EQ(e3->EyeRecords[0].BiometricSubtype.Value, 0u);
  EXPECT_EQ(e3->EyeRecords[0].BiometricSubtype.Status, 0x90070000u);

  auto roll = RunBlock(0x06, kBdbKindIrisBlock, rep({C(12, {PI(0, 16383), PI(1, 100)})}), ParseIrisImageDataBlock);
  const RFIDIrisImage& ri = static_cast<const RFIDIrisBDB*>(roll->tmpl.ParsedBDB)->EyeRecords[0].Images[0];
  // The full 16-bit range stands for one turn, so 16383 is 89.996 degrees. 90 is expected, which
  // means the fraction must not simply be cut off.
  EXPECT_EQ(ri.RotationAngle.Value, 90u);
  EXPECT_EQ(ri.RotationUncertainty.Value, 0u);
  auto full = RunBlock(0x06, kBdbKindIrisBlock, rep({C(12, {PI(0, 65535)})}), ParseIrisImageDataBlock);
  // 65535 is reported as a finding in the table above and is still stored, as 360.
  EXPECT_EQ(static_cast<const RFIDIrisBDB*>(full->tmpl.ParsedBDB)->EyeRecords[0].Images[0].RotationAngle.Value, 360u);
  auto loc = RunBlock(0x06, kBdbKindIrisBlock, rep({C(13, {PI(4, 0), PI(5, 250)})}), ParseIrisImageDataBlock);
  EXPECT_EQ(static_cast<const RFIDIrisBDB*>(loc->tmpl.ParsedBDB)->IrisDiameter.Value, 250u);
  const Bytes quality = C(11, {Seq({C(0, {PI(0, 1), PI(1, 1)}), C(1, {PI(0, 40)})}),
                               Seq({C(0, {PI(0, 1), PI(1, 1)}), C(1, {PI(0, 70)})})});
  auto q = RunBlock(0x06, kBdbKindIrisBlock, rep({quality}), ParseIrisImageDataBlock);
  EXPECT_EQ(q->codes, Codes{});
  // Two scores, 40 and 70, and a single field to hold them. 70 is both the later and the higher
  // one, so this case does not tell which rule selects it.
  EXPECT_EQ(static_cast<const RFIDIrisBDB*>(q->tmpl.ParsedBDB)->EyeRecords[0].Images[0].Quality.Value, 70u);
}

// --- Binary iris records ---

TEST(IrisImageRecord, Editions) {
  auto parse = [](RFIDBiometricTemplate* t, const ASN_DER_Node* n, ASN_DER_Buffer* b) { ParseIrisImageRecord(t, b, n); };
  // 34 bytes for the first eye (3 + 17 + 14) and 18 for the second (3 + 15). The sizes differ so
  // that images cannot be mixed up unnoticed.
  const Bytes twoEyes = Cat({IrisEye(1, {Jpegish(6), Jpegish(3)}), IrisEye(2, {Jpegish(4)})});
  struct Case {
    const char* name;
    uint32_t kind;
    Bytes record;
    Codes expected;
  };
  const Bytes rep2 = IrisRepresentation({{50, 1, 2}, {60, 3, 4}}, 7, 10, 2, 2, Jpegish(4));
  const Bytes rep0 = IrisRepresentation({}, 1, 10, 2, 2, Jpegish(4));
  // Every row must yield a record object, even the nine-byte one that ends inside the length field
  // at offsets 8 to 11. The first row is cut from 85 bytes to 72. Rows 2, 4 and 6 are used again
  // by index below, so their positions matter.
  const std::vector<Case> cases = {
      {"72 bytes", kBdbKindIris, Prefix(IrisRecord2005(1, 2, 1, 1, Bytes(40, 1)), 72), {0x900B0000}},
      {"two eyes", kBdbKindIris, IrisRecord2005(2, 6, 4, 4, twoEyes), {}},
      {"two eyes length short", kBdbKindIris, IrisRecord2005(2, 6, 4, 4, twoEyes, -1), {0x900B0000}},
      {"2011 mismatch", kBdbKindIris2011, IrisRecord2011(1, rep0, 3), {0x900B0000}},
      {"2011 two quality blocks", kBdbKindIris2011, IrisRecord2011(1, rep2), {}},
      {"2011 cut tail", kBdbKindIris2011, IrisRecord2011(1, Prefix(rep0, 30)), {0x900B0000}},
      {"2011 image length 0", kBdbKindIris2011, IrisRecord2011(1, IrisRepresentation({}, 1, 2, 0, 0, {})), {}},
      {"under 12 bytes", kBdbKindIris, Bytes{'I', 'I', 'R', 0, '0', '1', '0', 0, 0}, {0x900B0000}},
  };
  for (const Case& c : cases) {
    auto run = RunRecord(c.kind, c.record, parse);
    EXPECT_EQ(run->codes, c.expected) << c.name;
    EXPECT_NE(run->tmpl.ParsedBDB, nullptr) << c.name;
  }
  auto two = RunRecord(kBdbKindIris, cases[2].record, parse);
  const auto* b = static_cast<const RFIDIrisBDB*>(two->tmpl.ParsedBDB);
  ASSERT_EQ(b->EyeRecordCount, 2);
  ASSERT_EQ(b->EyeRecords[0].ImageCount, 2);
  EXPECT_EQ(b->EyeRecords[0].Images[1].ImageLength, 3u);
  // With a stated length one byte short, the first eye is complete and the second holds no image,
  // although its bytes are present.
  EXPECT_EQ(b->EyeRecords[1].ImageCount, 0);
  EXPECT_EQ(b->DeviceUniqueID[15], 15);

  auto q = RunRecord(kBdbKindIris2011, cases[4].record, parse);
  const auto* v2 = static_cast<const RFIDIrisBDB_v2*>(q->tmpl.ParsedBDB);
  ASSERT_EQ(v2->RepresentationCount, 1);
  const RFIDIrisImage_v2& r = v2->Representations[0];
  ASSERT_EQ(r.QualityBlockCount, 2);
  EXPECT_EQ(r.QualityBlocks[1].QualityScore, 60);
  // The three numbers of a quality entry are the score, a second value and the algorithm, so {60,
  // 3, 4} gives 4 here.
  EXPECT_EQ(r.QualityBlocks[1].AlgorithmID, 4);
  EXPECT_EQ(r.ImageIndex.Value, 7u);
  EXPECT_EQ(r.CaptureDateTime.Year, 2024);
  EXPECT_EQ(r.CaptureDateTime.Milliseconds, 321);
  EXPECT_EQ(r.IrisDiameterMax.Value, 108u);
  EXPECT_EQ(v2->CertFlag.Value, 1u);

  auto zero = RunRecord(kBdbKindIris2011, cases[6].record, parse);
  const RFIDIrisImage_v2& z = static_cast<const RFIDIrisBDB_v2*>(zero->tmpl.ParsedBDB)->Representations[0];
  EXPECT_EQ(z.ImageLength, 0u);
  const uint8_t* image = z.ImageData;  // a packed member: read by value
  // An image of length 0 still has a non-null pointer, unlike an empty finger view, whose pointer
  // is null.
  EXPECT_NE(image, nullptr);
}

// --- Robustness: the fuzz target's entry over every prefix and byte flips
// of built records of each kind ---

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(BiometricRobustness, FuzzEntryTakesCutAndFlippedRecords) {
  FaceImage face;
  face.image = Jpegish(20);
  face.points = {{1, 0x21, 1, 2}};
  FingerHeader two;
  two.fingers = 2;
  const Bytes view = Cat({Bytes{3, 0x21, 70, 1}, Bytes{0x45, 0x10, 0x00, 0x20, 0x80, 0x3C}, Be(12, 2),
                          Be(2, 2), Be(8, 2), Bytes{0x42}, Be(1, 2), Be(2, 2), Bytes{3}, Bytes{0x00}});
  // Fuller than the blocks above: processing flag, quality, pose and landmark are all present, so
  // cuts and flips reach the nested readers as well.
  const Bytes faceRep = FaceRepresentation({BasicInfo(), C(2, {PB(1, true)}), C(9, {Coded(0, 1)})},
                                           {C(3, {Seq({C(0, {PI(0, 1), PI(1, 1)}), C(1, {PI(0, 40)})})}),
                                            C(8, {Coded(0, 3), C(6, {C(0, {PI(0, -30), PI(1, 5)})})}),
                                            C(9, {Seq({C(0, {C(0, {Coded(0, 5)})}), C(1, {C(0, {C(0, {PI(0, 1), PI(1, 1)})})})})})});
  const Bytes fingerRep = Seq({Code0(0, 2), Code0(1, 1), Code0(2, 1), P(3, Jpegish(9)), C(7, {PI(0, 500), PI(1, 0)}),
                               C(12, {Seq({C(0, {PI(0, 1), PI(1, 1)}), C(1, {Seq({Code0(0, 2)})})})})});
  const Bytes irisRep = Seq({PI(0, 1), Code0(1, 3), PI(2, 8), Code0(3, 3), P(8, Jpegish(5)), C(12, {PI(0, 100)}),
                             C(13, {PI(4, 100)})});
  // Seeds: the kind byte of the fuzz target, then the record after its
  // format identifier and version, or the tagged block's representations.
  auto binary = [](uint8_t kind, const Bytes& record) { return Cat({Bytes{kind}, Bytes(record.begin() + 8, record.end())}); };
  // The top bit of the kind byte selects the tagged form, and the low bits name the same kind as
  // in the binary form. What follows is the [1] element alone, without application tag or version
  // block.
  auto tagged = [](uint8_t kind, const Bytes& rep) { return Cat({Bytes{static_cast<uint8_t>(0x80 | kind)}, C(1, {rep})}); };
  const std::vector<Bytes> seeds = {
      binary(0, FaceRecord({FaceEntry(face), FaceEntry(face)})),
      binary(1, FingerRecord(two, Cat({FingerView(1, 2, 0, 4, 5, Bytes(20, 1)), FingerView(1, 2, 1, 4, 5, Bytes(20, 1)),
                                      FingerView(2, 1, 0, 4, 5, Bytes(20, 1))}))),
      binary(2, MinutiaeRecord("020", 1, view)),
      binary(3, IrisRecord2005(2, 2, 2, 2, Cat({IrisEye(1, {Jpegish(4), Jpegish(4)}), IrisEye(2, {Jpegish(4)})}))),
      binary(4, IrisRecord2011(2, Cat({IrisRepresentation({{50, 1, 2}}, 1, 2, 2, 2, Jpegish(4)),
                                      IrisRepresentation({}, 2, 10, 2, 2, Jpegish(4))}))),
      tagged(0, faceRep),
      tagged(1, fingerRep),
      tagged(3, irisRep),
  };
  size_t runs = 0;
  for (const Bytes& seed : seeds) {
    // Starts at 1 so that the kind byte is present, and ends with the complete seed. Nothing
    // checks the outcome of a call; the test is that each one returns.
    for (size_t n = 1; n <= seed.size(); ++n, ++runs) LLVMFuzzerTestOneInput(seed.data(), n);
    // Byte 0 is left alone, since a changed kind byte would send the data to another parser.
    for (size_t i = 1; i < seed.size(); ++i) {
      // The lowest bit, the highest bit and all bits: a length goes off by one, gets very large,
      // or is inverted.
      for (uint8_t flip : {0x01, 0x80, 0xFF}) {
        Bytes mutated = seed;
        mutated[i] ^= flip;
        LLVMFuzzerTestOneInput(mutated.data(), mutated.size());
        ++runs;
      }
    }
  }
  // Guards against loops or seeds that shrink unnoticed. A seed of s bytes gives s + 3 * (s - 1)
  // runs; the first two seeds have 127 bytes each and so account for 505 runs apiece, 1010
  // together.
  EXPECT_GT(runs, 1000u);
}

// Chinese identity card records: the text block's nine fields in their
// order, codes named, blanks trimmed, raw or base64 records, the photo
// through the (fake) card photo decoder, and records cut short.
#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text/UtfConvert.h"
#include "dochelpers/records/chinese_id_card.h"
#include "results/codecs/base64.h"
#include "results/rcl_holder.h"
#include "results/records/graphic_records.h"

namespace {

// Writes text as UTF-16 with the low byte first, into a field of size bytes at offset. The resize
// pads with spaces and would also cut longer text: a two-character name in 30 bytes becomes 2
// characters and 13 spaces.
void Put(std::string& block, size_t offset, size_t size, const std::u16string& text) {
  std::u16string padded = text;
  padded.resize(size / 2, u' ');
  for (size_t i = 0; i < padded.size(); ++i) {
    block[offset + 2 * i] = static_cast<char>(padded[i] & 0xFF);
    block[offset + 2 * i + 1] = static_cast<char>(padded[i] >> 8);
  }
}

// The fields a test may vary, with sex and nationality given as codes rather than names. The other
// fields are fixed in Record.
struct Values {
  std::u16string name = u"张三";
  std::u16string sex = u"1";
  std::u16string nationality = u"01";
};

// Builds a raw record of 7 header bytes, a 256-byte text block and a 1024-byte photo, 1287 bytes
// in all. The last text field ends at byte 220 of the block and the rest stays zero. The first
// eight photo bytes count up from firstPhotoByte, which decides whether the fake decoder accepts
// the photo.
std::string Record(const Values& v, uint8_t firstPhotoByte = 10) {
  std::string block(256, '\0');
  Put(block, 0, 30, v.name);
  Put(block, 30, 2, v.sex);
  Put(block, 32, 4, v.nationality);
  Put(block, 36, 16, u"19800101");
  // Leading spaces and a trailing tab are there to be trimmed; the expected address has neither.
  Put(block, 52, 70, u"  北京市东城区\t");
  Put(block, 122, 36, u"11010119800101001X");
  Put(block, 158, 30, u"北京市公安局");
  Put(block, 188, 16, u"20200101");
  Put(block, 204, 16, u"20400101");
  std::string photo(1024, '\0');
  for (int i = 0; i < 8; ++i) photo[static_cast<size_t>(i)] = static_cast<char>(firstPhotoByte + i);
  return std::string("HEADER7") + block + photo;
}

std::string Base64Of(const std::string& bytes) {
  Base64Encoder encoder(bytes.data(), bytes.size());
  return encoder.Result();
}

// Expects the text result to be the first container, so the holder must already have one. The
// reference points at the container's buffer and is not a copy, so the holder has to outlive it.
const TDocVisualExtendedInfo& TextResult(common::container::RclHolder& holder) {
  const TResultContainer& c = holder.list().List[0];
  EXPECT_EQ(c.result_type, 17u);
  EXPECT_EQ(c.light, 0u);
  return *reinterpret_cast<const TDocVisualExtendedInfo*>(c.buffer);
}

// Keeps a null text apart from an empty one in the comparisons, and avoids building a std::string
// from a null pointer.
std::string Value(const TDocVisualExtendedField& f) { return f.Buf_Text ? std::string(f.Buf_Text) : "<null>"; }

class ChineseIdCard : public ::testing::Test {
 protected:
  void SetUp() override {
    // The decoder is looked up by name; a library already loaded is found.
    static void* fake = dlopen(TAVRIN_FAKE_WLT, RTLD_NOW | RTLD_LOCAL);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // decoder. The handle is static: the library is opened once per process and is not closed
    // here.
    ASSERT_NE(fake, nullptr) << dlerror();
  }
};

}  // namespace

TEST_F(ChineseIdCard, FieldsInOrderWithNamesAndMasks) {
  common::container::RclHolder holder;
  ParseChineseIdCardRecord(Base64Of(Record(Values())), holder);
  ASSERT_EQ(holder.list().Count, 2u);
  const TDocVisualExtendedInfo& info = TextResult(holder);
  ASSERT_EQ(info.nFields, 9u);
  // Rows stand in ascending field type, not in the order of the text block: the name is first in
  // the record but last here. Codes come out as names, so nationality 01 and sex 1 become Chinese
  // words, while dates and the number pass through unchanged. Fields with Chinese text carry 2052,
  // the others 0.
  struct Expected {
    uint16_t type, lcid;
    std::string value, mask;
  } expected[] = {
      {2, 0, "11010119800101001X", "DDDDDDDDDDDDDDDDDD"},
      {3, 0, "20400101", "{YEAR}{MONTH_DD}{DAY_DD}"},
      {4, 0, "20200101", "{YEAR}{MONTH_DD}{DAY_DD}"},
      {5, 0, "19800101", "{YEAR}{MONTH_DD}{DAY_DD}"},
      {11, 2052, WStrToUtf8(u"汉"), "{TEXT}"},
      {12, 2052, WStrToUtf8(u"男"), "{Sex_CHN}"},
      {17, 2052, WStrToUtf8(u"北京市东城区"), "{TEXT}"},
      {24, 2052, WStrToUtf8(u"北京市公安局"), "{TEXT}"},
      {25, 2052, WStrToUtf8(u"张三"), "{TEXT}"},
  };
  for (uint32_t i = 0; i < 9; ++i) {
    const TDocVisualExtendedField& f = info.pArrayFields[i];
    EXPECT_EQ(f.wFieldType, expected[i].type);
    EXPECT_EQ(f.wLCID, expected[i].lcid) << f.wFieldType;
    EXPECT_EQ(Value(f), expected[i].value) << f.wFieldType;
    // The length counts UTF-8 bytes plus the terminator, not characters: the two-character name
    // takes 6 bytes, so its length is 7.
    EXPECT_EQ(f.Buf_Length, static_cast<int32_t>(expected[i].value.size()) + 1);
    EXPECT_STREQ(f.FieldMask, expected[i].mask.c_str());
    EXPECT_EQ(f.InComparison, 1);
    EXPECT_EQ(f.FieldRect.left, 800);
    EXPECT_EQ(f.FieldRect.bottom, 0);
    EXPECT_EQ(f.StringsCount, 0);
    EXPECT_NE(f.FieldName[0], '\0');
  }

  // The photo arrives as a second container, after the text.
  const TResultContainer& graphics = holder.list().List[1];
  EXPECT_EQ(graphics.result_type, 6u);
  const auto* g = reinterpret_cast<const TDocGraphicsInfo*>(graphics.buffer);
  ASSERT_EQ(g->nFields, 1u);
  EXPECT_EQ(g->pArrayFields[0].FieldType, 201);
  // The unary plus hands the macro a copy of the pointer value instead of a reference to the
  // struct member.
  ASSERT_NE(+g->pArrayFields[0].image.bits, nullptr);
  EXPECT_EQ(g->pArrayFields[0].image.bits[0], 10);  // the fake decoder's picture of the photo
}

TEST_F(ChineseIdCard, RawRecordsAndCodes) {
  Values v;
  v.sex = u"9";
  v.nationality = u"57";
  common::container::RclHolder holder;
  ParseChineseIdCardRecord(Record(v), holder);  // raw bytes, not base64
  const TDocVisualExtendedInfo& info = TextResult(holder);
  // A code without a name still yields its field, with an empty text rather than a null one; the
  // length of 1 is the terminator alone. The field count and the indexes therefore do not depend
  // on the codes.
  EXPECT_EQ(Value(info.pArrayFields[4]), "");  // nationality 57 has no name
  EXPECT_EQ(info.pArrayFields[4].Buf_Length, 1);
  EXPECT_EQ(Value(info.pArrayFields[5]), "");  // sex 9
  EXPECT_EQ(Value(info.pArrayFields[0]), "11010119800101001X");

  // Covers both sides of the nationality table: 56 has a name where 57 above has none, 98 is a
  // separate entry, and input that is not a number gives an empty name instead of an error.
  EXPECT_EQ(ChineseNationalityName("98"), u"外国血统中国籍人士");
  EXPECT_EQ(ChineseNationalityName("56"), u"基诺");
  EXPECT_EQ(ChineseNationalityName("xx"), u"");
  EXPECT_EQ(ChineseSexName("2"), u"女");
  EXPECT_EQ(ChineseSexName("0"), u"未知");
}

TEST_F(ChineseIdCard, RefusedPhotoAndShortRecords) {
  common::container::RclHolder holder;
  // A photo the decoder refuses is not an error: the call returns normally and only the graphics
  // container is left out.
  ParseChineseIdCardRecord(Record(Values(), 0xFF), holder);  // the decoder refuses it
  ASSERT_EQ(holder.list().Count, 1u);
  EXPECT_EQ(holder.list().List[0].result_type, 17u);

  // Text block complete, photo missing: the text result stays.
  common::container::RclHolder partial;
  // 250 bytes leave 243 after the header, enough for the fields, which end at 220, but nothing for
  // the photo. The text result must therefore be added before the photo is read, or the exception
  // would lose it.
  EXPECT_THROW(ParseChineseIdCardRecord(Record(Values()).substr(0, 250), partial), std::out_of_range);
  EXPECT_EQ(partial.list().Count, 1u);
  common::container::RclHolder none;
  // Five bytes do not even fill the 7-byte header.
  EXPECT_THROW(ParseChineseIdCardRecord("ABCDE", none), std::out_of_range);
  // 93 bytes remain after the header, which ends inside the address field (52 to 122). Both
  // failing calls share one holder, so the zero count below shows that neither left a partial
  // result.
  EXPECT_THROW(ParseChineseIdCardRecord(Record(Values()).substr(0, 100), none), std::out_of_range);
  EXPECT_EQ(none.list().Count, 0u);
}

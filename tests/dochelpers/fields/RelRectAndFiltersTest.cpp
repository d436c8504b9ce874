/*
 * Checks how a relative rectangle goes from JSON into four fractions, how one held in integers
 * becomes pixel edges, which fields pass the filters, and how field texts turn into JSON. JSON
 * literals go through a small parser helper, while filter sets and field records are built by
 * hand. The tests share no state, so they can run in any order. Some calls return 0 for unusable
 * input too, so the output is what shows the difference.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include <cstring>
#include <limits>
#include <string>

#include "dochelpers/fields/field_filters.h"
#include "dochelpers/fields/rel_rect.h"

namespace {

// A syntax error is reported by a non-fatal check, so the caller still goes on with whatever value
// was built. Bare strings and null parse because the reader's default settings do not demand an
// object or array at the root.
Json::Value parse(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
  return value;
}

TEST(RelRectTest, TextAndObjectForms) {
  struct Case {
    const char* json;
    bool parsed;
  };
  // Text pieces are billionths, 100000000 / 1e9 = 0.1, while object members are already fractions.
  // Exactly four pieces are needed: three fail, and a trailing comma makes an empty fifth.
  const Case cases[] = {
      {R"("100000000,200000000,300000000,400000000")", true},
      {R"(" 100000000, 200000000,300000000x,400000000.0")", true},
      {R"({"left": 0.1, "top": 0.2, "right": 0.3, "bottom": 0.4})", true},
      {R"("100000000,200000000,300000000")", false},
      {R"("100000000,200000000,300000000,400000000,")", false},
      {R"("")", false},
      {"null", false},
  };
  for (const Case& c : cases) {
    float rect[4] = {0, 0, 0, 0};
    EXPECT_EQ(ParseRelRect(parse(c.json), rect), 0);
    if (c.parsed) {
      EXPECT_FLOAT_EQ(rect[0], 0.1f) << c.json;
      EXPECT_FLOAT_EQ(rect[1], 0.2f) << c.json;
      EXPECT_FLOAT_EQ(rect[2], 0.3f) << c.json;
      EXPECT_FLOAT_EQ(rect[3], 0.4f) << c.json;
    } else {
      EXPECT_EQ(rect[0], 0.0f) << c.json;
      EXPECT_EQ(rect[3], 0.0f) << c.json;
    }
  }
  // A piece without a number reads 0; signs and exponents are numbers.
  float rect[4] = {9, 9, 9, 9};
  ParseRelRect(parse(R"("abc,-5e8,+1e9,")"), rect);  // four pieces, the last empty
  // The array started with 9s, so a 0 here was really written and is not a leftover.
  EXPECT_EQ(rect[0], 0.0f);
  EXPECT_FLOAT_EQ(rect[1], -0.5f);
  EXPECT_FLOAT_EQ(rect[2], 1.0f);
  EXPECT_EQ(rect[3], 0.0f);
  // Wrongly typed members raise the JSON library's error.
  EXPECT_THROW(ParseRelRect(parse(R"({"left": "x"})"), rect), Json::LogicError);
}

TEST(RelRectTest, ToPixels) {
  const TRect relative{100000000, 500000000, 300000000, 400000000};
  TRect out{};
  // Both axes scale by the width of 1000, and y is then measured from the other end of the height:
  // 700 - 500 = 200 and 700 - 400 = 300.
  RelRectToAbsolute(relative, 1000, 700, out);
  EXPECT_EQ(out.left, 100);
  EXPECT_EQ(out.right, 300);
  EXPECT_EQ(out.top, 200);
  EXPECT_EQ(out.bottom, 300);
  // With height 0 nothing is subtracted, and of the edges 400 and 500 the smaller comes out as
  // top.
  RelRectToAbsolute(relative, 1000, 0, out);
  EXPECT_EQ(out.top, 400);
  EXPECT_EQ(out.bottom, 500);
  // A width of 0 counts as 1; results truncate toward zero.
  RelRectToAbsolute(TRect{1500000000, -1500000000, 0, 0}, 0, 0, out);
  EXPECT_EQ(out.left, 1);
  EXPECT_EQ(out.top, -1);
  // Far outside the 32-bit range the result is held to it.
  RelRectToAbsolute(TRect{2000000000, 0, -2000000000, 0}, 2000000000, 0, out);
  EXPECT_EQ(out.left, INT32_MAX);
  EXPECT_EQ(out.right, INT32_MIN);
  // A scaled fraction of any size: truncated, held to the range, 0 for NaN.
  EXPECT_EQ(TruncatedPixel(299.9), 299);
  EXPECT_EQ(TruncatedPixel(-299.9), -299);
  // Converting a double outside the int32_t range is undefined in C++, so the bounds must be
  // applied before the cast. NaN compares false with both bounds and needs a rule of its own.
  EXPECT_EQ(TruncatedPixel(1e30), INT32_MAX);
  EXPECT_EQ(TruncatedPixel(-1e30), INT32_MIN);
  EXPECT_EQ(TruncatedPixel(std::numeric_limits<double>::infinity()), INT32_MAX);
  EXPECT_EQ(TruncatedPixel(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(FieldFiltersTest, TypeLcidAndIgnoreLists) {
  using Pairs = std::set<std::pair<int32_t, int32_t>>;
  const Pairs one = {{25, 1049}};
  EXPECT_TRUE(PassesFieldFilters({}, {}, {}, one));
  EXPECT_TRUE(PassesFieldFilters({}, {}, {}, {}));
  EXPECT_FALSE(PassesFieldFilters({}, {}, {1049}, one));
  // A non-empty ignore list needs at least one pair with another LCID, so a field without pairs
  // fails.
  EXPECT_FALSE(PassesFieldFilters({}, {}, {1049}, {}));
  EXPECT_TRUE(PassesFieldFilters({}, {}, {1033}, one));
  EXPECT_TRUE(PassesFieldFilters({25}, {}, {}, one));
  EXPECT_FALSE(PassesFieldFilters({26}, {}, {}, one));
  EXPECT_TRUE(PassesFieldFilters({}, {1049}, {}, one));
  EXPECT_FALSE(PassesFieldFilters({}, {1033}, {}, one));
  // Several pairs: one kept LCID is enough for the ignore list.
  const Pairs two = {{25, 1049}, {26, 0}};
  // Different pairs meet the filters here: type 26 is in the second, LCID 1049 in the first, and
  // the second's LCID 0 gets past the ignore list.
  EXPECT_TRUE(PassesFieldFilters({26}, {1049}, {1049}, two));
  EXPECT_FALSE(PassesFieldFilters({27}, {1049}, {1049}, two));
}

TEST(FieldFiltersTest, FieldTextsAsJson) {
  TDocVisualExtendedField fields[3];
  std::memset(fields, 0, sizeof(fields));
  char first[] = "SMITH";
  char second[] = "JOHN\0garbage";
  fields[0].wFieldType = 8;
  fields[0].wLCID = 0;
  fields[0].Buf_Text = first;
  fields[0].Buf_Length = 6;
  fields[1].wFieldType = 9;
  fields[1].wLCID = 1049;
  fields[1].Reserved2 = 3;
  fields[1].Buf_Text = second;
  fields[1].Buf_Length = 5;
  fields[2].wFieldType = 8;  // same key as the first: replaces it, without text
  TDocVisualExtendedInfo info{};
  info.nFields = 3;
  info.pArrayFields = fields;
  Json::Value out;
  EXPECT_EQ(FieldTextsToJson(info, out), 0);
  // Counted before the lookups, because operator[] on a non-const Json::Value adds a missing key.
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(out["8-0|0"].asString(), "");
  // The key is type-LCID|Reserved2. The length of 5 takes in the terminator, and the text ends
  // there.
  EXPECT_EQ(out["9-1049|3"].asString(), "JOHN");

  // Buf_Length bounds the text when there is no terminator.
  char unterminated[4] = {'A', 'B', 'C', 'D'};
  fields[0].Buf_Text = unterminated;
  fields[0].Buf_Length = 2;
  info.nFields = 1;
  Json::Value bounded;
  FieldTextsToJson(info, bounded);
  EXPECT_EQ(bounded["8-0|0"].asString(), "AB");
  info.pArrayFields = nullptr;
  Json::Value none;
  EXPECT_EQ(FieldTextsToJson(info, none), 0);
  EXPECT_TRUE(none.isNull());
}

}  // namespace

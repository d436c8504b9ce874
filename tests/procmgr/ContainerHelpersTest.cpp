// Container helpers: lights, descriptions, processing parameters, focus,
// barcode type filters, binding offsets and JSON paths.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "procmgr/container_helpers.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"
#include "results/records/bind_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/visual_field_records.h"

using common::container::RclHolder;

namespace {

// Input that cannot be parsed gives the null value and no exception, so callers detect failure
// with isNull(). A null pointer, an empty string, a bare word, mismatched brackets and a truncated
// array all end the same way.
TEST(JsonUtils, JsonFromCString) {
  EXPECT_TRUE(rclhelp::jsonFromCString(nullptr).isNull());
  EXPECT_TRUE(rclhelp::jsonFromCString("").isNull());
  EXPECT_TRUE(rclhelp::jsonFromCString("abc").isNull());
  EXPECT_TRUE(rclhelp::jsonFromCString("{]").isNull());
  EXPECT_TRUE(rclhelp::jsonFromCString("[1,2").isNull());
  // The three leading bytes are the UTF-8 byte order mark, which has to be skipped for the object
  // behind it to parse.
  EXPECT_EQ(rclhelp::jsonFromCString("\xEF\xBB\xBF{\"a\":1}")["a"].asInt(), 1);
  EXPECT_TRUE(rclhelp::jsonFromCString(" [1] ").isArray());
}

struct PathCase {
  const char* path;
  const char* expected;  // compact JSON of the answer; "null" for the null value
};

class JsonPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(JsonPath, Finds) {
  // The elements store n as 5, as 5.0 and as the string "05", and only the second has t, so the
  // text that comes back shows which element a selector picked.
  const Json::Value root = rclhelp::jsonFromCString(
      "{\"list\":[{\"n\":5,\"name\":\"a\"},{\"n\":5.0,\"t\":\"x\"},{\"n\":\"05\",\"name\":\"c\"}],"
      "\"processParam\":{\"doBarcodes\":[\"X\"],\"deep\":{\"v\":true}}}");
  // The result is bound as a reference that can point into root, so root has to stay alive until
  // the text is written.
  const Json::Value& found = rclhelp::jsonValueByPath(root, GetParam().path);
  Json::StreamWriterBuilder builder;
  // Empty indentation makes JsonCpp write everything on one line without spaces, the form in which
  // the expected texts are given.
  builder["indentation"] = "";
  EXPECT_EQ(Json::writeString(builder, found), GetParam().expected) << GetParam().path;
}

// Steps are separated by |. A step is a key, an array index, or key=value conditions joined by
// commas, where the value exist asks only for the key to be present. For list|n=5,t=exist|t the
// first element has n but no t, so the second is taken, its 5.0 equal to 5, and the answer is "x".
// With n=5 alone the first match wins and name is "a". An index past the end, a missing key and a
// condition that nothing meets give null.
INSTANTIATE_TEST_SUITE_P(
    Paths, JsonPath,
    ::testing::Values(PathCase{"processParam|deep|v", "true"}, PathCase{"list|2|name", "\"c\""},
                      PathCase{"list|7", "null"}, PathCase{"list|k=a=b", "null"},
                      PathCase{"list|n=5,t=exist|t", "\"x\""}, PathCase{"list|n=5|name", "\"a\""},
                      PathCase{"list|name=c|n", "\"05\""}, PathCase{"processParam|missing", "null"},
                      PathCase{"processParam|doBarcodes|0", "\"X\""}, PathCase{"list|n=6", "null"}));

TEST(JsonUtils, EmptyPathIsTheValueItself) {
  const Json::Value root = rclhelp::jsonFromCString("{\"a\":1}");
  // Addresses are compared, not contents: an empty path must hand back the caller's own value and
  // not an equal copy.
  EXPECT_EQ(&rclhelp::jsonValueByPath(root, ""), &root);
}

TEST(ContainerHelpers, BarcodeTypeFilter) {
  // The leftover 99 shows that the output vector is replaced, not appended to.
  std::vector<int32_t> types{99};
  // Names match regardless of case, and an unknown name such as X adds nothing. The output follows
  // the order of the request: 14 comes from the first name, then the group name expands to the
  // other thirteen types.
  rclhelp::parseBarcodeTypeFilter("{\"processParam\":{\"doBarcodes\":[\"bct_qrcode\",\"BCT_ALL_1D\",\"X\"]}}", types);
  EXPECT_EQ(types, (std::vector<int32_t>{14, 9, 18, 1, 2, 11, 13, 3, 8, 4, 7, 6, 10, 12}));
  // A missing list and missing parameters both clear the vector, so types of an earlier call
  // cannot linger.
  rclhelp::parseBarcodeTypeFilter("{\"processParam\":{}}", types);
  EXPECT_TRUE(types.empty());
  rclhelp::parseBarcodeTypeFilter(nullptr, types);
  EXPECT_TRUE(types.empty());
}

// For most bits the type is the bit's position plus one: 0x8 is bit 3 and gives 4, 0x2000 is bit
// 13 and gives 14. The exceptions need care: 0x1000 has no type and gives 0, and 0x10000 gives 18
// where the pattern would give 17. A value with two bits set, such as 0x3, or with none also gives
// 0.
TEST(ContainerHelpers, MaskBits) {
  const std::vector<std::pair<uint32_t, int32_t>> cases = {
      {0x1, 1}, {0x8, 4}, {0x10, 5}, {0x800, 12}, {0x1000, 0}, {0x2000, 14}, {0x8000, 16}, {0x10000, 18}, {0x3, 0}, {0, 0}};
  for (const auto& [bit, type] : cases) EXPECT_EQ(rclhelp::barcodeMaskBitToType(bit), type) << bit;
}

TEST(ContainerHelpers, LightsAndFilters) {
  TResultContainer a{}, b{}, c{};
  a.light = 6;
  b.light = 0x10000006;  // flag bits count: not White_Full
  c.light = 6;
  // The light is compared as a whole number without masking, null pointers are passed over, and
  // the kept containers stay in input order.
  EXPECT_EQ(rclhelp::filterContainersByLight({&a, &b, nullptr, &c}, 6), (std::vector<TResultContainer*>{&a, &c}));
  EXPECT_TRUE(rclhelp::filterContainersByLight({&b}, 24).empty());
  const auto lights = rclhelp::getWhiteAndIrLights();
  ASSERT_EQ(lights.size(), 13u);
  // The order of the lights is checked as well as their number, so inserting a light before index
  // 7 breaks this test.
  EXPECT_EQ(lights.front(), 6u);
  EXPECT_EQ(lights[7], 24u);
  EXPECT_EQ(lights.back(), 0x10000000u);
}

TEST(ContainerHelpers, ProcessParamsAndDescriptions) {
  RclHolder holder;
  // The second argument is a fallback text, parsed when the holder has no parameters. The text
  // "{}" gives an empty object while a null pointer gives the null value, so the two cases stay
  // distinguishable.
  EXPECT_TRUE(rclhelp::getProcessParams(holder, "{}").isObject());
  EXPECT_TRUE(rclhelp::getProcessParams(holder, "{}").empty());
  EXPECT_TRUE(rclhelp::getProcessParams(holder, nullptr).isNull());
  Json::Value params;
  params["processParam"]["x"] = 1;
  holder.AddProcessParams(&params, 0);
  // Parameters held by the holder win over the fallback, which would have given an empty object
  // here.
  EXPECT_EQ(rclhelp::getProcessParams(holder, "{}")["processParam"]["x"].asInt(), 1);

  Json::Value description;
  rclhelp::getDocumentJsonOrParse(holder, "{\"document\":{\"number\":4}}", description);
  EXPECT_EQ(description["document"]["number"].asInt(), 4);
  // A failed parse overwrites the output with null; the 4 read by the previous call must not
  // survive.
  rclhelp::getDocumentJsonOrParse(holder, "{broken", description);
  EXPECT_TRUE(description.isNull());

  // A parsed description record wins over the text; an empty one is passed
  // over for the description text record.
  Json::Value held;
  held["document"]["number"] = 9;
  TResultContainer parsed{};
  parsed.result_type = 63;
  // This record's buffer points at a live Json::Value, not at text, so held must outlive the
  // holder's use of it.
  parsed.buffer = reinterpret_cast<uint8_t*>(&held);
  // A zero length marks the record as empty although its buffer is set, which makes the search go
  // on to the text record and yield 8.
  parsed.buf_length = 0;
  std::string text = "{\"document\":{\"number\":8}}";
  TResultContainer textRecord{};
  textRecord.result_type = 68;
  textRecord.buffer = reinterpret_cast<uint8_t*>(text.data());
  textRecord.buf_length = static_cast<uint32_t>(text.size());
  RclHolder described;
  described.add(parsed);
  described.add(textRecord);
  rclhelp::getDocumentJsonOrParse(described, nullptr, description);
  EXPECT_EQ(description["document"]["number"].asInt(), 8);
  // The length is changed in the holder's own list entry. Any non-zero length is enough to make
  // the parsed record count, and the answer turns from 8 to 9.
  described.list().List[0].buf_length = 8;
  rclhelp::getDocumentJsonOrParse(described, nullptr, description);
  EXPECT_EQ(description["document"]["number"].asInt(), 9);
}

// Only a focus check that was carried out and failed gives a negative verdict. A holder without a
// quality record passes, and so does a focus check with result 2. The glare check has result 0
// throughout and does not affect the outcome.
TEST(ContainerHelpers, FocusVerdict) {
  TImageQualityCheck glare{0, 0, 0, nullptr, 0, 0, 0};
  TImageQualityCheck focus{1, 2, 0, nullptr, 0, 0, 0};  // not done
  TImageQualityCheck* checks[] = {&glare, &focus};
  TImageQualityCheckList list{2, 0, checks};
  TResultContainer quality{};
  quality.result_type = 30;
  quality.buffer = reinterpret_cast<uint8_t*>(&list);
  RclHolder holder;
  EXPECT_TRUE(rclhelp::isImageFocusPassed(holder));
  holder.add(quality);
  EXPECT_TRUE(rclhelp::isImageFocusPassed(holder));
  // The record reaches this object through the pointer array, so the change is visible without
  // adding the record again.
  focus.result = 0;
  EXPECT_FALSE(rclhelp::isImageFocusPassed(holder));
}

// Holds a 100 by 80 image record and a binding record with one layer shifted by (10, 20), whose
// single position has the given score. The records point at the fixture's own members, so a copied
// fixture would still refer to the original's data.
struct BindFixture {
  BindFixture(float score) {
    position.probability = score;
    layer.shiftX = 10;
    layer.shiftY = 20;
    layer.countPosition = 1;
    layer.position = &position;
    bind.nLayers = 1;
    bind.pArrayResults = &layer;
    bmi.bmiHeader.biWidth = 100;
    bmi.bmiHeader.biHeight = 80;
    image.bmi = &bmi;
    TResultContainer raw{};
    raw.result_type = 1;
    raw.buffer = reinterpret_cast<uint8_t*>(&image);
    TResultContainer bound{};
    bound.result_type = 70;
    bound.buffer = reinterpret_cast<uint8_t*>(&bind);
    holder.add(raw);
    holder.add(bound);
  }
  TBindPosition position{};
  TBindLayer layer{};
  TBindResult bind{};
  BITMAPINFO bmi{};
  TRawImageContainer image{};
  // Declared last, and therefore destroyed before the members its records point at.
  RclHolder holder;
};

TEST(ContainerHelpers, BindOffsetNeedsTheScore) {
  BindFixture low(0.6f);
  TRect rect{5, 5, 50, 50};
  // A score of 0.6 is below the required 0.65, so the call returns -1 and leaves the rectangle as
  // it was.
  EXPECT_EQ(rclhelp::applyBindOffsetToRectSigned(&low.holder.list(), rect, 0, 0.65f, true), -1);
  EXPECT_EQ(rect.left, 5);
  // With a required score of 0 the score cannot be the cause of refusal: the indices -1 and 1 are
  // themselves out of range, as the fixture has a single layer.
  EXPECT_EQ(rclhelp::applyBindOffsetToRectSigned(&low.holder.list(), rect, -1, 0.0f, true), -1);
  EXPECT_EQ(rclhelp::applyBindOffsetToRectSigned(&low.holder.list(), rect, 1, 0.0f, true), -1);

  // The limit is inclusive: a score equal to the required one is accepted.
  BindFixture enough(0.65f);
  ASSERT_EQ(rclhelp::applyBindOffsetToRectSigned(&enough.holder.list(), rect, 0, 0.65f, true), 0);
  EXPECT_EQ(rect.left, 15);
  EXPECT_EQ(rect.top, 25);
  EXPECT_EQ(rect.right, 60);
  EXPECT_EQ(rect.bottom, 70);
  // The last argument turns only the vertical shift around; the horizontal one is still added. The
  // right edge becomes 95 + 10 = 105 and is cut to 99, the last column of an image 100 wide.
  rect = TRect{80, 5, 95, 50};
  ASSERT_EQ(rclhelp::applyBindOffsetToRectSigned(&enough.holder.list(), rect, 0, 0.65f, false), 0);
  EXPECT_EQ(rect.right, 99);  // clipped to the image
  EXPECT_EQ(rect.top, 0);     // 5 - 20, clipped

  // This variant takes position and size and subtracts the vertical shift: y is 30 - 20 = 10. The
  // left edge moves to 90, and of the width 40 only 100 - 90 = 10 remains.
  int32_t x = 80, y = 30, w = 40, h = 20;
  ASSERT_EQ(rclhelp::applyBindOffsetToRect(&enough.holder.list(), x, y, w, h, 0, 0.65f), 0);
  EXPECT_EQ(x, 90);
  EXPECT_EQ(y, 10);
  EXPECT_EQ(w, 10);  // cut at the image's right edge
  EXPECT_EQ(h, 20);
  // Shifted to x = 210 the rectangle lies wholly outside the image. The call still returns 0, so a
  // caller has to look at the width to notice that nothing is left.
  x = 200, y = 10, w = 5, h = 5;
  ASSERT_EQ(rclhelp::applyBindOffsetToRect(&enough.holder.list(), x, y, w, h, 0, 0.65f), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(x, 0);
}

// Shifts and edges at the ends of the 32-bit range: the sums do not wrap,
// and what is kept lies within the image.
TEST(ContainerHelpers, BindOffsetOfExtremeShifts) {
  // The expected edges show that each edge is limited on one side: left and top from below by 0,
  // right and bottom from above by 99 and 79. A rectangle pushed out of the image can therefore
  // come back with left greater than right. Sums beyond the range stop at its end: 5 - INT32_MIN
  // does not fit and becomes INT32_MAX.
  struct Case {
    const char* name;
    int32_t shiftX, shiftY;
    TRect rect;
    TRect positive, negative;
  } cases[] = {
      {"largest shifts", INT32_MAX, INT32_MAX, TRect{5, 5, 50, 50}, TRect{INT32_MAX, INT32_MAX, 99, 79},
       TRect{INT32_MAX, 0, 99, 50 - INT32_MAX}},
      {"smallest shifts", INT32_MIN, INT32_MIN, TRect{5, 5, 50, 50}, TRect{0, 0, 50 + INT32_MIN, 50 + INT32_MIN},
       TRect{0, INT32_MAX, 50 + INT32_MIN, 79}},
      {"extreme edges", 10, 20, TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, TRect{0, 0, 99, 79},
       TRect{0, 0, 99, 79}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BindFixture f(1.0f);
    // The binding record points at this layer, so new shifts take effect although the holder is
    // already filled.
    f.layer.shiftX = c.shiftX;
    f.layer.shiftY = c.shiftY;
    for (bool positive : {true, false}) {
      // A fresh copy is needed for each direction because the call rewrites the rectangle in
      // place.
      TRect rect = c.rect;
      ASSERT_EQ(rclhelp::applyBindOffsetToRectSigned(&f.holder.list(), rect, 0, 0.65f, positive), 0);
      const TRect& want = positive ? c.positive : c.negative;
      EXPECT_EQ(rect.left, want.left);
      EXPECT_EQ(rect.top, want.top);
      EXPECT_EQ(rect.right, want.right);
      EXPECT_EQ(rect.bottom, want.bottom);
    }
    int32_t x = c.rect.left, y = c.rect.top, w = 40, h = 30;
    ASSERT_EQ(rclhelp::applyBindOffsetToRect(&f.holder.list(), x, y, w, h, 0, 0.65f), 0);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    // Widened to 64 bits so that the check itself cannot overflow if x comes back wrong.
    EXPECT_LE(int64_t{x} + w, 100);
    EXPECT_LE(int64_t{y} + h, 80);
  }
}

// The pages are 2, 255, 0 and 2. The type -1 matches every record, and the page indices come back
// sorted and without duplicates, leaving out 255, hence {0, 2}. A null list adds nothing.
TEST(RclHolderAdditions, ReferencesCopiesAndFinds) {
  TResultContainer records[4]{};
  const uint32_t pages[] = {2, 255, 0, 2};
  for (int i = 0; i < 4; ++i) {
    records[i].result_type = i == 1 ? 5 : 1;
    records[i].page_idx = pages[i];
  }
  TResultContainerList list{4, records};
  RclHolder holder;
  holder.addReferencesFromList(&list);
  holder.addReferencesFromList(nullptr);
  ASSERT_EQ(holder.list().Count, 4u);
  EXPECT_FALSE(holder.isOwned(records[0]));
  EXPECT_EQ(holder.findByType(1).size(), 3u);
  EXPECT_EQ(holder.findByType(-1).size(), 4u);
  EXPECT_EQ(holder.findByPage(2).size(), 2u);
  EXPECT_EQ(common::container::getPageIndices(holder.findByType(-1)), (std::vector<uint32_t>{0, 2}));

  RclHolder copies;
  // Unlike references, copies belong to the holder. The page index is carried over unchanged,
  // including 255.
  copies.addCopiesFromList(&list);
  ASSERT_EQ(copies.list().Count, 4u);
  EXPECT_TRUE(copies.isOwned(copies.list().List[0]));
  EXPECT_EQ(copies.list().List[1].page_idx, 255u);
  EXPECT_EQ(copies.list().List[3].page_idx, 2u);
}

}  // namespace

namespace {

// The look-up goes by container type and then by field type, and only the first container of the
// type is searched. A missing field, a missing container and a null list all give an empty string.
TEST(ContainerHelpers, FieldTextFromList) {
  TDocVisualExtendedInfo fields{};
  fields.AddTextField("L898902C3", 0, 2, "");
  fields.AddTextField("ERIKSSON", 0, 8, "");
  TDocVisualExtendedInfo other{};
  other.AddTextField("X", 0, 2, "");
  TResultContainer items[3] = {};
  items[0].result_type = 1;
  items[1].result_type = 3;  // the first container of type 3
  items[1].buffer = reinterpret_cast<uint8_t*>(&fields);
  items[2].result_type = 3;
  items[2].buffer = reinterpret_cast<uint8_t*>(&other);
  const TResultContainerList list{3, items};
  EXPECT_EQ(rclhelp::getFieldTextFromList(&list, 3, 8), "ERIKSSON");
  EXPECT_EQ(rclhelp::getFieldTextFromList(&list, 3, 2), "L898902C3");
  EXPECT_EQ(rclhelp::getFieldTextFromList(&list, 3, 5), "");
  EXPECT_EQ(rclhelp::getFieldTextFromList(&list, 36, 2), "");
  EXPECT_EQ(rclhelp::getFieldTextFromList(nullptr, 3, 2), "");
  RclHolder holder;
  holder.addReferencesFromList(&list);
  EXPECT_EQ(rclhelp::getFieldTextFromList(holder, 3, 8), "ERIKSSON");
  // Cleared only after the last look-up, since the list and the holder point at these objects.
  fields.Clear();
  other.Clear();
}

}  // namespace

namespace {
// An upright rectangle, 200 wide and 100 high, with y growing downwards.
TDocumentPosition RectanglePosition(uint8_t status) {
  TDocumentPosition p{};
  p.LeftTop = {0, 0};
  p.LeftBottom = {0, 100};
  p.RightTop = {200, 0};
  p.RightBottom = {200, 100};
  p.ResultStatus = status;
  return p;
}
}  // namespace

TEST(ContainerHelpers, DocumentPositionsAndTheirFilter) {
  TDocumentPosition first = RectanglePosition(1), second = RectanglePosition(2);
  RclHolder holder;
  // The null entry in the middle checks that a record without a buffer is skipped and the search
  // continues to the next one.
  for (TDocumentPosition* p : {&first, static_cast<TDocumentPosition*>(nullptr), &second}) {
    TResultContainer c{};
    c.result_type = 85;
    c.buffer = reinterpret_cast<uint8_t*>(p);
    c.buf_length = sizeof(TDocumentPosition);
    holder.add(c);
  }
  TResultContainer other{};
  // The buffer is a valid position, but the record's type is not 85, so it must not be reported.
  other.result_type = 3;
  other.buffer = reinterpret_cast<uint8_t*>(&first);
  holder.add(other);
  EXPECT_EQ(rclhelp::getDocumentPositions(holder), (std::vector<TDocumentPosition*>{&first, &second}));
  EXPECT_EQ(rclhelp::getDocumentPositions(holder, 2), std::vector<TDocumentPosition*>{&second});
  // The filter value 3 contains the bits of both statuses, 1 and 2, and both positions are
  // returned.
  EXPECT_EQ(rclhelp::getDocumentPositions(holder, 3).size(), 2u);
}

TEST(ContainerHelpers, QuadrangleSizeAndAngles) {
  const TDocumentPosition rectangle = RectanglePosition(0);
  EXPECT_EQ(rclhelp::getQuadrangleSize(rectangle), std::make_pair(200.f, 100.f));
  for (float angle : rclhelp::getQuadrangleAngles(rectangle)) EXPECT_FLOAT_EQ(angle, 90.f);
  const std::vector<POINT> corners = rclhelp::getPositionCorners(rectangle);
  ASSERT_EQ(corners.size(), 4u);
  // Index 2 is RightBottom, the corner diagonally opposite LeftTop.
  EXPECT_EQ(corners[2].x, 200);
  EXPECT_EQ(corners[2].y, 100);

  // A slanted quadrangle: LeftTop moved right; its angles are in the order
  // LeftTop, RightTop, RightBottom, LeftBottom.
  TDocumentPosition slanted = rectangle;
  slanted.LeftTop = {100, 0};
  // From LeftTop at (100, 0) one side runs right and the other down to (0, 100), which makes 135
  // degrees. LeftBottom gets the remaining 45, so the four angles still add up to 360.
  const auto angles = rclhelp::getQuadrangleAngles(slanted);
  EXPECT_NEAR(angles[0], 135.f, 1e-4);
  EXPECT_NEAR(angles[1], 90.f, 1e-4);
  EXPECT_NEAR(angles[2], 90.f, 1e-4);
  EXPECT_NEAR(angles[3], 45.f, 1e-4);

  // Two equal points leave the angle between them undefined.
  TDocumentPosition degenerate = rectangle;
  degenerate.LeftTop = degenerate.LeftBottom;
  EXPECT_TRUE(std::isnan(rclhelp::getQuadrangleAngles(degenerate)[0]));
}

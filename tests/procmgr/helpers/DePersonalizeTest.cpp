// De-personalisation: reading the rules from the settings and the request,
// hiding areas of the page images.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "HelperFixtures.h"
#include "procmgr/ApplyDePersonalize.h"
#include "procmgr/DePersonalizeRules.h"
#include "procmgr/json_utils.h"
#include "results/image/mat_raw_image.h"
#include "results/records/document_position_records.h"

using common::container::RclHolder;

namespace {

// A rule that no text of the tests gives: marks an untouched list.
std::vector<TDePersonalizeRule> sentinel() {
  TDePersonalizeRule rule;
  rule.doc = "sentinel";
  return {rule};
}

// A page image of noise (seeded), 24 bits.
TResultContainer noisyImage(helpers_test::Buffers& buffers, int32_t width, int32_t height, int32_t ppm,
                            uint32_t light = 6, uint32_t page = 0, int seed = 1) {
  // The last argument gives the image its pixel rows; the image built without it in
  // AreasBlurredOrBlackened has none.
  TResultContainer c = buffers.image(width, height, ppm, light, page, true);
  // The matrix is a header over the container's own buffer, so filling it writes the noise
  // straight into the image that is returned.
  cv::Mat pixels = matFromRawImage(*reinterpret_cast<TRawImageContainer*>(c.buffer));
  cv::RNG rng(seed);
  // Noise matters here: blurring a plain colour would give the same colour back, and a hidden area
  // could not be told from an untouched one. The upper bound is exclusive, so bytes run from 0 to
  // 255.
  rng.fill(pixels, cv::RNG::UNIFORM, 0, 256);
  return c;
}

// Returns a view of the container's pixels, not a copy. A test that needs the state before hiding
// has to clone it first, or it would compare the image with itself.
cv::Mat pixelsOf(const TResultContainer& c) {
  return matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c.buffer));
}

// The infinity norm is the largest absolute difference of two elements, so 0 means equality down
// to the last byte. Both matrices must have the same size and type.
bool same(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0; }

}  // namespace

// The members are tried in order, "processParam" before the top level and "dePersonalize" before
// "toHide", and the first one present decides. If it is not an array, the call returns false and
// empties the list without going on to the next member. If no member is found, or the text does
// not parse, the list stays as it was. A "processParam" that is not an object is passed over.
TEST(DePersonalize, RulesFromTheFirstMemberPresent) {
  struct Case {
    const char* text;
    bool expected;
    size_t count;           // rules after the call (1 with the sentinel: untouched)
    // Null where the list must end up empty, so that the loop does not read rules[0].
    const char* firstDoc;   // "doc" of the first rule
    const char* firstCountry;
  };
  const Case cases[] = {
      {R"({"dePersonalize":[{"country":"UTO"}],"toHide":[{},{}]})", true, 1, "", "UTO"},
      {R"({"toHide":[{"doc":"I"},{}]})", true, 2, "I", ""},
      {R"({"processParam":{"dePersonalize":[{},{}]},"dePersonalize":[{"doc":"P"}]})", true, 1, "P", ""},
      {R"({"processParam":{"toHide":[{"doc":"ID","docId":5}]}})", true, 1, "ID", ""},
      {R"({"processParam":{"toHide":[7,{"doc":"X"}]}})", true, 2, "", ""},
      {R"({"dePersonalize":5,"toHide":[{}]})", false, 0, nullptr, nullptr},
      {R"({"dePersonalize":null,"toHide":[{}]})", false, 0, nullptr, nullptr},
      {R"({"processParam":3,"toHide":[{}]})", true, 1, "", ""},
      {R"({"other":1})", false, 1, "sentinel", ""},
      {R"({"processParam":3})", false, 1, "sentinel", ""},
      {R"({"processParam":[{"toHide":[{}]}]})", false, 1, "sentinel", ""},
      {"", false, 1, "sentinel", ""},
      {"no json", false, 1, "sentinel", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from one known rule separates the two failures: size 0 means the call cleared the
    // list, size 1 with "sentinel" means it did not touch it.
    std::vector<TDePersonalizeRule> rules = sentinel();
    EXPECT_EQ(parseDePersonalizeRules(c.text, rules), c.expected);
    // Has to stop the test on a mismatch, because rules[0] is read next.
    ASSERT_EQ(rules.size(), c.count);
    if (c.firstDoc != nullptr) {
      EXPECT_EQ(rules[0].doc, c.firstDoc);
      EXPECT_EQ(rules[0].country, c.firstCountry);
    }
  }
  std::vector<TDePersonalizeRule> rules;
  // Elements of the wrong kind keep their place with a default value: the text type "x" becomes 0,
  // as the 7 among the rules above becomes a rule with empty strings. Sides that an area leaves
  // out, here right and bottom, are 0.
  ASSERT_TRUE(parseDePersonalizeRules(R"({"toHide":[{"docId":5,"allTextFields":true,"textFieldTypes":[25,"x"],
      "allGraphicFields":true,"graphicFieldTypes":[201],"areas":[{"format":0,"area":{"left":10,"top":20}}]}]})",
                                      rules));
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].docId, 5);
  EXPECT_TRUE(rules[0].allTextFields);
  EXPECT_EQ(rules[0].textFieldTypes, (std::vector<uint32_t>{25, 0}));
  EXPECT_TRUE(rules[0].allGraphicFields);
  EXPECT_EQ(rules[0].graphicFieldTypes, (std::vector<uint32_t>{201}));
  ASSERT_EQ(rules[0].areas.size(), 1u);
  EXPECT_EQ(rules[0].areas[0].area.left, 10);
  EXPECT_EQ(rules[0].areas[0].area.top, 20);
  EXPECT_EQ(rules[0].areas[0].area.bottom, 0);
}

// A request that has "processParam" is narrowed to that member before the rules are looked up. An
// empty "processParam" therefore hides the outer "toHide" and gives no rules, while a second
// "processParam" nested in the first is still followed.
TEST(DePersonalize, RulesOfARequest) {
  struct Case {
    const char* request;
    size_t count;
  };
  const Case cases[] = {
      {"null", 0},
      {R"({"processParam":{"toHide":[{"country":"UTO"}]}})", 1},
      {R"({"toHide":[{},{}]})", 2},
      // the request's process parameters are read, not the request around them
      {R"({"processParam":{},"toHide":[{}]})", 0},
      {R"({"processParam":{"processParam":{"dePersonalize":[{}]}}})", 1},
      {"[1,2]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Json::Value request;
    // The "null" case keeps the default-constructed value, so the reader gets a null JSON value
    // and not the result of a parse.
    if (std::string(c.request) != "null") request = rclhelp::jsonFromStdString(c.request);
    EXPECT_EQ(readDePersonalizeRules(request).size(), c.count);
  }
}

// The steps share one process-wide list and depend on their order: two rules are stored, two calls
// without a usable member leave them, and the last call finds "toHide" with an object in place of
// an array, which returns false yet clears the list. The list is thus empty again when the test
// ends.
TEST(DePersonalize, ProcessWideRulesReplacedOnlyByAMemberPresent) {
  ASSERT_TRUE(ReadDePersonalizeRules(R"({"dePersonalize":[{"country":"UTO"},{}]})"));
  EXPECT_EQ(DePersonalizeRules().size(), 2u);
  EXPECT_FALSE(ReadDePersonalizeRules(R"({"other":[]})"));
  EXPECT_FALSE(ReadDePersonalizeRules("not json"));
  EXPECT_EQ(DePersonalizeRules().size(), 2u);
  EXPECT_FALSE(ReadDePersonalizeRules(R"({"processParam":{"toHide":{}}})"));
  EXPECT_TRUE(DePersonalizeRules().empty());
}

TEST(DePersonalize, AreasBlurredOrBlackened) {
  // An ID-1 page at 300 dpi (11811 pixels per metre), 1011 x 638.
  constexpr int32_t W = 1011, H = 638;
  struct Case {
    const char* what;
    // Sides are in the order left, top, right, bottom. Unflipped pixel rows count from the foot:
    // 200 to 204 on 638 rows becomes rows 434 to 438. Flipped ones count from the first row.
    // Millimetres count from the first row here even with top above bottom in value: 20 and 5 mm
    // at 11.811 pixels per mm give rows 59 to 236.
    TRect rect;
    bool inMillimetres, flip;
    cv::Rect area;  // empty: nothing changes
    // Twice the shorter side of the area plus one, which keeps it odd as GaussianBlur requires:
    // 354 x 177 gives 355. It is taken after clipping, so the area cut to 11 x 30 gives 23. An
    // area one pixel thin is blackened instead.
    int kernel;     // 0: blackened
  };
  const Case cases[] = {
      {"millimetres of the document", {10, 20, 40, 5}, true, false, {118, 59, 354, 177}, 355},
      {"pixels, bottom from the foot", {100, 200, 110, 204}, false, false, {100, 434, 10, 4}, 9},
      {"pixels, flipped", {100, 200, 110, 204}, false, true, {100, 200, 10, 4}, 9},
      {"three by two", {50, 100, 53, 102}, false, false, {50, 536, 3, 2}, 5},
      {"one pixel high", {200, 300, 260, 301}, false, false, {200, 337, 60, 1}, 0},
      {"one pixel wide", {200, 300, 201, 340}, false, false, {200, 298, 1, 40}, 0},
      {"clipped at the right edge", {1000, 50, 1100, 80}, false, false, {1000, 558, 11, 30}, 23},
      {"wholly outside", {2000, 10, 2100, 20}, false, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    helpers_test::Buffers buffers;
    const TResultContainer image = noisyImage(buffers, W, H, 11811);
    // Both clones are needed: one is turned into the expected result, the other stays as proof
    // that the area really changed.
    const cv::Mat original = pixelsOf(image).clone();
    cv::Mat expected = original.clone();
    if (!c.area.empty()) {
      // A view into the expected image, so only this area is altered. Comparing whole images
      // afterwards also shows that nothing outside the area was touched.
      cv::Mat part = expected(c.area);
      if (c.kernel == 0)
        part.setTo(cv::Scalar::all(0));
      else
        cv::GaussianBlur(part, part, cv::Size(c.kernel, c.kernel), 0);
    }
    hideImageArea(*reinterpret_cast<const TRawImageContainer*>(image.buffer), c.rect, c.inMillimetres, c.flip);
    EXPECT_TRUE(same(pixelsOf(image), expected));
    // Guards against an expected image that equals the original, with which the check above would
    // pass even if nothing had been hidden.
    if (!c.area.empty()) EXPECT_FALSE(same(pixelsOf(image)(c.area), original(c.area)));
  }
  // Rectangles at the ends of the 32-bit range cover the whole image.
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  struct Extreme {
    TRect rect;
    bool inMillimetres, flip;
  };
  // Both orders of the vertical pair are tried. kMax - kMin is 4294967295, too large for a signed
  // 32-bit integer, so sides have to be widened or clipped before they are subtracted or scaled.
  const Extreme extremes[] = {
      {{kMin, kMin, kMax, kMax}, false, false},
      {{kMin, kMax, kMax, kMin}, false, true},
      {{kMin, kMax, kMax, kMin}, true, false},
      {{kMin, kMin, kMax, kMax}, true, true},
  };
  for (const Extreme& e : extremes) {
    helpers_test::Buffers small;
    const TResultContainer image = noisyImage(small, 40, 30, 11811);
    cv::Mat expected = pixelsOf(image).clone();
    // The whole 40 x 30 image is the area, so the kernel is 2 * 30 + 1 = 61.
    cv::GaussianBlur(expected, expected, cv::Size(61, 61), 0);
    hideImageArea(*reinterpret_cast<const TRawImageContainer*>(image.buffer), e.rect, e.inMillimetres, e.flip);
    EXPECT_TRUE(same(pixelsOf(image), expected)) << e.inMillimetres << e.flip;
  }
  // An image without pixel rows is left alone.
  helpers_test::Buffers buffers;
  const TResultContainer bare = buffers.image(W, H, 11811);
  // There are no pixels to compare; the check is that the call returns.
  hideImageArea(*reinterpret_cast<const TRawImageContainer*>(bare.buffer), {0, 0, 10, 10}, false, false);
}

TEST(DePersonalize, OnlyThePagesImagesAreHidden) {
  helpers_test::Buffers buffers;
  RclHolder holder;
  holder.add(noisyImage(buffers, 400, 300, 11811, 6, 0, 1));
  holder.add(noisyImage(buffers, 400, 300, 11811, 24, 0, 2));
  holder.add(noisyImage(buffers, 400, 300, 11811, 6, 1, 3));
  TResultContainer uncropped = noisyImage(buffers, 400, 300, 11811, 6, 0, 4);
  // Same page and same kind of pixels as the first image, but another result type, which must keep
  // it from being hidden.
  uncropped.result_type = 16;
  holder.add(uncropped);
  // A container of type 1 without a buffer must be passed over, not dereferenced.
  TResultContainer empty{};
  empty.result_type = 1;
  holder.add(empty);
  std::vector<cv::Mat> before;
  for (TResultContainer* c : holder.getAll())
    if (c->buffer) before.push_back(pixelsOf(*c).clone());
  const TRect field{20, 10, 120, 60};
  hideAreaOnPageImages(holder, 0, field, false, false);
  // In the order the images were added: both lights of page 0 change, page 1 and the type 16 image
  // do not. The container without a buffer has no entry, which is why the index below advances
  // only past containers that have one.
  const std::vector<bool> changed{true, true, false, false};
  size_t i = 0;
  for (TResultContainer* c : holder.getAll()) {
    if (!c->buffer) continue;
    EXPECT_EQ(!same(pixelsOf(*c), before[i]), changed[i]) << i;
    ++i;
  }
}

TEST(DePersonalize, AreaRuleOfTheDocumentFormat) {
  // The rule's area in millimetres on every page image of a page whose
  // document position has the rule's format.
  struct Case {
    // The rule names format 0, so a position of format 1 must leave the image as it was.
    int32_t positionFormat;
    bool hidden;
  };
  for (const Case& c : {Case{0, true}, Case{1, false}}) {
    helpers_test::Buffers buffers;
    RclHolder holder;
    holder.add(noisyImage(buffers, 1011, 638, 11811));
    TDocumentPosition position{};
    position.docFormat = c.positionFormat;
    TResultContainer p{};
    p.result_type = 85;
    // The container points at the local variable, which therefore has to live until the rules have
    // been applied.
    p.buffer = reinterpret_cast<uint8_t*>(&position);
    p.buf_length = sizeof(position);
    holder.add(p);
    std::vector<TDePersonalizeRule> rules;
    ASSERT_TRUE(parseDePersonalizeRules(
        R"({"processParam":{"toHide":[{"areas":[{"format":0,"area":{"left":10,"top":20,"right":40,"bottom":5}}]}]}})",
        rules));
    // Index 0 is the page image, because it was added before the position.
    cv::Mat expected = pixelsOf(holder.list().List[0]).clone();
    if (c.hidden) {
      // The same millimetres as in the first case of AreasBlurredOrBlackened, hence the same
      // pixels and the kernel 2 * 177 + 1 = 355.
      cv::Mat part = expected(cv::Rect(118, 59, 354, 177));
      cv::GaussianBlur(part, part, cv::Size(355, 355), 0);
    }
    applyDePersonalize(rules, holder);
    EXPECT_TRUE(same(pixelsOf(holder.list().List[0]), expected)) << c.positionFormat;
  }
}

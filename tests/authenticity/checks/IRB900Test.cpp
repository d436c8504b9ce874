// The infrared B900 ink check: the MRZ symbols of a page must stand out in
// the infrared image; the UV torch tolerates a minority of weak symbols.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/irb900/IRB900.h"
#include "common/log/function_scope.h"
#include "authenticity/checks/LightFixture.h"

using namespace lighttest;

namespace {

// Passed to PageImage as the resolution, next to the light type: 24 for an infrared page, 6 for a
// white one.
constexpr int32_t kPpm = 11811;

// A symbol of `size` whose left half is `dark` and right half `light`.
void drawSymbol(cv::Mat& page, const TRect& r, int dark, int light) {
  // The right half is sized from `mid` to the edge, so a symbol of odd width is still painted
  // completely.
  const int mid = (r.left + r.right) / 2;
  page(cv::Rect(r.left, r.top, mid - r.left, r.bottom - r.top)).setTo(dark);
  page(cv::Rect(mid, r.top, r.right - mid, r.bottom - r.top)).setTo(light);
}

// Symbols start at column 10 with gaps of 2 pixels: at width 20 the lefts are 10, 32, 54 and so
// on.
std::vector<TRect> symbolRow(int count, int width, int height, int top) {
  std::vector<TRect> out;
  for (int i = 0; i < count; ++i) out.push_back(TRect{10 + i * (width + 2), top, 10 + i * (width + 2) + width, top + height});
  return out;
}

}  // namespace

// Without an MRZ there is nothing to judge, so the run succeeds with 0, hands out no list and
// leaves the check empty.
TEST(IRB900, PageWithoutMrzResultGivesNothing) {
  IRB900 m;
  cv::Mat page(200, 300, CV_8UC1, cv::Scalar(140));
  PageImage ir(page, 24, kPpm);
  List list;
  list.add(ir.container);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(m.process(2000, list.get(), nullptr, &out, nullptr), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(m.check().Count, 0);
}

// Once an MRZ is known, the infrared page becomes a must: a white page alone ends in -10501,
// unlike the missing MRZ above, which is no error.
TEST(IRB900, MrzWithoutInfraredImageIsAnError) {
  IRB900 m;
  MrzResult mrz({symbolRow(3, 12, 20, 50)}, TRect{5, 45, 200, 75});
  cv::Mat page(200, 300, CV_8UC3, cv::Scalar(200, 200, 200));
  PageImage white(page, 6, kPpm);
  List list;
  list.add(mrz.container);
  list.add(white.container);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(m.process(2000, list.get(), nullptr, &out, nullptr), -10501);
  EXPECT_EQ(out, nullptr);
}

// One symbol per case, tested through the module with and without the torch.
TEST(IRB900, SymbolContrastCases) {
  // Contrast here is (light - dark) / light: (200 - 40) / 200 = 0.8 passes, (200 - 170) / 200 =
  // 0.15 fails. The last two rows differ in the torch alone, so the torch is what turns the
  // verdict.
  struct Case {
    const char* name;
    int dark, light;
    bool torch;
    uint16_t result, diagnose;
  } cases[] = {
      {"uniform grey: range 1, bad range", 150, 150, false, 0, 41},
      {"40 to 200: contrast 0.8", 40, 200, false, 1, 1},
      {"170 to 200: contrast 0.15", 170, 200, false, 0, 41},
      {"a single bad symbol with the torch passes", 170, 200, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IRB900 m;
    cv::Mat page(200, 300, CV_8UC1, cv::Scalar(140));
    const std::vector<TRect> symbols = symbolRow(1, 20, 30, 60);
    drawSymbol(page, symbols[0], c.dark, c.light);
    MrzResult mrz({symbols}, TRect{5, 55, 250, 95});
    PageImage ir(page, 24, kPpm);
    List list;
    list.add(mrz.container);
    list.add(ir.container);
    TResultContainerList* out = nullptr;
    const char* json = c.torch ? R"({"processParam":{"uvTorchPresent":true}})" : nullptr;
    // A failed ink check is still a successful run: the return value is 0 in every row and the
    // verdict is found in the element.
    ASSERT_EQ(m.process(2000, list.get(), json, &out, nullptr), 0);
    ASSERT_NE(out, nullptr);
    const TAuthenticityCheckResult* check = findCheck(out, 2);
    ASSERT_NE(check, nullptr);
    ASSERT_EQ(check->Count, 1);
    const auto* e = static_cast<const TAuthenticityElement*>(check->List[0]);
    EXPECT_EQ(+e->ElementResult, c.result);
    EXPECT_EQ(+e->ElementDiagnose, c.diagnose);
    EXPECT_EQ(e->ElementType, 3);
    // With a single element the verdict of the whole check equals that of the element.
    EXPECT_EQ(check->Result, c.result);
  }
}

// With the torch, more than half of the symbols must be bad to fail.
TEST(IRB900, TorchToleratesHalfOfTheSymbolsBad) {
  // Two rows of 44 make 88 symbols, so half is 44. With 44 bad ones the first row is weak and the
  // page passes; one more, 45, is over half and fails.
  struct Case {
    int bad;
    bool passes;
  } cases[] = {{44, true}, {45, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad);
    IRB900 m;
    m.setUvTorch(true);
    // The last symbol of a row ends at column 10 + 43 * 22 + 20 = 976, well inside the page.
    cv::Mat page(400, 2000, CV_8UC1, cv::Scalar(140));
    std::vector<TRect> symbols = symbolRow(44, 20, 30, 60);
    const std::vector<TRect> second = symbolRow(44, 20, 30, 200);
    symbols.insert(symbols.end(), second.begin(), second.end());
    for (size_t i = 0; i < symbols.size(); ++i)
      drawSymbol(page, symbols[i], static_cast<int>(i) < c.bad ? 170 : 40, 200);
    common::log::function_scope fs("IRB900Test");
    EXPECT_EQ(m.hasMRZContrast(page, symbols, fs), c.passes);
  }
}

TEST(IRB900, SymbolsTooSmallAreSkipped) {
  // The page is a uniform 150, which fails as a bad range when a symbol is large enough to be
  // measured, so a pass here shows that both were skipped.
  IRB900 m;
  cv::Mat page(100, 100, CV_8UC1, cv::Scalar(150));
  // 3 x 10 pixels: not wider than 3, skipped; with all skipped the check passes.
  const std::vector<TRect> symbols = {TRect{10, 10, 13, 20}, TRect{20, 10, 23, 20}};
  common::log::function_scope fs("IRB900Test");
  EXPECT_TRUE(m.hasMRZContrast(page, symbols, fs));
}

// 1 marks a command the module does not handle. Command 2001 accepts null arguments and leaves the
// check at 2, undecided.
TEST(IRB900, UnknownCommandIsNotHandled) {
  IRB900 m;
  EXPECT_EQ(m.process(2003, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(m.process(2001, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(m.check().Result, 2);
}

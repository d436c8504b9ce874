// The fibres check on rendered ultraviolet pages: every fibre colour counted
// within its tolerance at 300 and 600 dpi, specks, over-exposure and the
// resolution rule.
#include <gtest/gtest.h>

#include <cstdlib>

#include "authenticity/checks/FibreRender.h"
#include "authenticity/checks/LightFixture.h"
#include "authenticity/checks/fibres/CFibres.h"

using namespace fibretest;
using fibres::CFibres;
using lighttest::List;
using lighttest::PageImage;

namespace {

// What one run hands back. The check stays null when process gives out no list, so a test has to
// look at the pointer before it reads any element.
struct CheckRun {
  int32_t result = 0;
  const TAuthenticityCheckResult* check = nullptr;
};

// Holds the image, the description and the list for the whole run. The description is declared
// before the list, so it is destroyed after it.
struct PageFixture {
  PageFixture(const UvPage& page, const Json::Value& desc)
      : image(page.image, 128, page.ppm), description(desc) {
    list.add(image.container);
    // The container is made from the member, not from the constructor's argument, so anything it
    // refers to lives as long as the fixture.
    list.add(lighttest::descriptionContainer(description));
  }
  PageImage image;
  Json::Value description;
  List list;
};

// Runs command 1800 and looks up check 16 in the list handed out. The status and the check are
// kept apart because a run can end with a status and no check, as ResolutionFilter expects.
CheckRun runCheck(CFibres& module, PageFixture& f, const char* json = nullptr) {
  TResultContainerList* out = nullptr;
  CheckRun r;
  r.result = module.process(1800, f.list.get(), json, &out, nullptr);
  r.check = out ? lighttest::findCheck(out, 16) : nullptr;
  return r;
}

// Gives null for a missing check or an index past the end, so a test can assert on the pointer.
// The cast relies on the check being a fibres check; nothing here tests the entry's type.
const TAuthenticityFibersElement* elementOf(const TAuthenticityCheckResult* c, int32_t i) {
  if (!c || i >= c->Count) return nullptr;
  return static_cast<const TAuthenticityFibersElement*>(c->List[i]);
}

}  // namespace

struct ColourCase {
  const char* name;
  FibreKind kind;
  int32_t dpi;
  int32_t tolerance;  // fibres the count may miss or add
};

TEST(FibresPage, EachColourCountedWithinTolerance) {
  const ColourCase cases[] = {
      {"red 600", redFibre(12), 600, 1},   {"green 600", greenFibre(12), 600, 1}, {"blue 600", blueFibre(12), 600, 1},
      {"mixed 600", mixedFibre(10), 600, 1}, {"red 300", redFibre(12), 300, 2},   {"green 300", greenFibre(12), 300, 2},
      {"blue 300", blueFibre(12), 300, 2},   {"mixed 300", mixedFibre(10), 300, 2},
  };
  // Each case takes the next seed, so a case inserted in the middle changes the pages of all cases
  // after it.
  uint32_t seed = 11;
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    const UvPage page = renderUvPage({c.kind}, c.dpi, seed++);
    // The renderer drops a fibre it cannot place in 2000 attempts. Without this assertion a
    // crowded page would look like a miscount by the module.
    ASSERT_EQ(page.fibres[0].size(), static_cast<size_t>(c.kind.count));
    PageFixture f(page, fibreDescription({c.kind}));
    CFibres module;
    // The filter has to be off for the 300 dpi cases: 300 / 0.0254 gives 11811 px per metre, or
    // 11.811 px/mm, just under the limit of 12.
    const CheckRun r = runCheck(module, f, R"({"processParam":{"disableAuthResolutionFilter":true}})");
    ASSERT_EQ(r.result, 0);
    const TAuthenticityFibersElement* e = elementOf(r.check, 0);
    ASSERT_NE(e, nullptr);
    const uint32_t count = e->RectCount;
    const uint32_t expected = e->ExpectedCount;
    EXPECT_EQ(expected, static_cast<uint32_t>(c.kind.count));
    // RectCount is unsigned, so it is cast before the subtraction; 11 found for 12 drawn would
    // otherwise wrap instead of giving -1.
    EXPECT_LE(std::abs(static_cast<int>(module.elements[0].RectCount) - c.kind.count), c.tolerance)
        << "counted " << module.elements[0].RectCount << " diagnose " << +e->ElementDiagnose;
    // A count that is off by the tolerance must still pass, since the check accepts up to twice
    // the expected count: 14 found for 12 is far below 24.
    EXPECT_EQ(+e->ElementResult, 1);
    EXPECT_EQ(count, module.elements[0].RectCount);
  }
}

TEST(FibresPage, ThreeColoursOnOnePageCountedPerType) {
  const std::vector<FibreKind> kinds{redFibre(8), greenFibre(8), blueFibre(8)};
  // All three colours share one page, so a hue band that is too wide shows up as a count near 16
  // or 24 instead of 8.
  const UvPage page = renderUvPage(kinds, 600, 41);
  PageFixture f(page, fibreDescription(kinds));
  CFibres module;
  const CheckRun r = runCheck(module, f);
  ASSERT_EQ(r.result, 0);
  ASSERT_NE(r.check, nullptr);
  ASSERT_EQ(r.check->Count, 3);
  EXPECT_EQ(r.check->Result, 1);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TAuthenticityFibersElement* e = elementOf(r.check, i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(+e->ElementDiagnose, 1);
    EXPECT_LE(std::abs(static_cast<int>(e->RectCount) - 8), 1) << "counted " << e->RectCount;
    // The colour reported is the description's.
    EXPECT_EQ(+e->ColorValues[0], static_cast<int>(kinds[i].bgr[2]));
    // The reported colour runs red first and OpenCV's scalar blue first, so index 2 pairs with
    // bgr[0]: 60, 110 and 240 for the three kinds.
    EXPECT_EQ(+e->ColorValues[2], static_cast<int>(kinds[i].bgr[0]));
  }
}

// Each reported rectangle lies around one drawn fibre, in pixels of the
// received image.
TEST(FibresPage, RectanglesAtDrawnFibres) {
  for (const int32_t dpi : {300, 600}) {
    SCOPED_TRACE(dpi);
    const UvPage page = renderUvPage({greenFibre(10)}, dpi, 77);
    PageFixture f(page, fibreDescription({greenFibre(10)}));
    CFibres module;
    ASSERT_EQ(runCheck(module, f, R"({"processParam":{"disableAuthResolutionFilter":true}})").result, 0);
    const TAuthenticityFibersElement& e = module.elements[0];
    // Without a found fibre the loop below would run zero times and the test would pass without
    // checking a rectangle.
    ASSERT_GT(e.RectCount, 0u);
    const double ppmm = page.ppm / 1000.0;
    for (uint32_t i = 0; i < e.RectCount; ++i) {
      const TRect found = e.RectArray[i];
      // The working image starts half a millimetre in from the left and top.
      const double cx = (found.left + found.right) / 2.0 + static_cast<int>(ppmm * 0.5);
      // The rectangles are at page resolution even where the count ran on a reduced image, so just
      // the crop offset is added: 5 px at 300 dpi, 11 px at 600 dpi.
      const double cy = (found.top + found.bottom) / 2.0 + static_cast<int>(ppmm * 0.5);
      // A match means less than 1 mm off on both axes. The renderer keeps the centres of these 4
      // mm fibres more than 10 mm apart, so a rectangle cannot match two of them.
      bool near = false;
      for (const TRect& t : page.fibres[0])
        near = near || (std::abs(cx - (t.left + t.right) / 2.0) < ppmm && std::abs(cy - (t.top + t.bottom) / 2.0) < ppmm);
      EXPECT_TRUE(near) << "fibre " << i << " at " << cx << "," << cy;
      EXPECT_GT(e.Length[i], e.Width[i]);
    }
  }
}

struct StatusCase {
  const char* name;
  int32_t drawn;
  int32_t expected;
  int32_t result;
  int32_t diagnose;
};

// The upper limit is twice the expected count and includes it: with 5 expected, 10 pass and 11
// fail. With 0 expected the limit is 0, so a single fibre fails.
TEST(FibresPage, CountAgainstExpectedCount) {
  const StatusCase cases[] = {
      {"twice the expected", 10, 5, 1, 1},
      {"above twice the expected", 11, 5, 0, 31},
      {"one when none expected", 1, 0, 0, 31},
      {"none found", 0, 5, 0, 30},
  };
  uint32_t seed = 90;
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    const UvPage page = renderUvPage({redFibre(c.drawn)}, 600, seed++);
    // An expected count of 0 is passed on as it is; a negative value would make the description
    // use the drawn count.
    PageFixture f(page, fibreDescription({redFibre(c.drawn)}, c.expected));
    CFibres module;
    const CheckRun r = runCheck(module, f);
    ASSERT_EQ(r.result, 0);
    const TAuthenticityFibersElement* e = elementOf(r.check, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(+e->ElementResult, c.result);
    EXPECT_EQ(+e->ElementDiagnose, c.diagnose);
    EXPECT_EQ(e->ExpectedCount, static_cast<uint32_t>(c.expected));
    if (c.result == 0) {
      // A failed element hands out no rectangles, even when eleven fibres were found.
      EXPECT_EQ(e->RectCount, 0u);
    } else {
      EXPECT_EQ(e->RectCount, static_cast<uint32_t>(c.drawn));
    }
    EXPECT_EQ(r.check->Result, c.result);
  }
}

// Fibres of another colour than the described one are not counted.
TEST(FibresPage, OtherColourNotCounted) {
  struct Case {
    const char* name;
    FibreKind drawn;
    FibreKind described;
  } cases[] = {
      {"red for green", redFibre(10), greenFibre(10)},
      {"green for red", greenFibre(10), redFibre(10)},
      {"green for blue", greenFibre(10), blueFibre(10)},
  };
  uint32_t seed = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UvPage page = renderUvPage({c.drawn}, 600, seed++);
    PageFixture f(page, fibreDescription({c.described}));
    CFibres module;
    const CheckRun r = runCheck(module, f);
    ASSERT_EQ(r.result, 0);
    const TAuthenticityFibersElement* e = elementOf(r.check, 0);
    ASSERT_NE(e, nullptr);
    // The wrong colour is reported as no fibres found, the same diagnose as an empty page gives in
    // CountAgainstExpectedCount.
    EXPECT_EQ(+e->ElementDiagnose, 30) << "counted " << module.elements[0].RectCount;
  }
}

TEST(FibresPage, BrightSpecksReportedInsteadOfFibres) {
  struct Case {
    const char* name;
    int32_t dpi;
    int32_t specks;
    double mm;
    bool reported;
  } cases[] = {
      {"three 2 mm spots", 600, 3, 2.0, true},
      {"three spots below 12 px/mm", 300, 3, 2.0, true},
      {"two spots", 600, 2, 2.0, false},
      {"three spots of 4 mm", 600, 3, 4.0, false},
  };
  // The seed also decides where the spots land. The renderer does not keep them apart, so with
  // another seed two of three could merge and change the case.
  uint32_t seed = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UvPage page = renderUvPage({redFibre(6)}, c.dpi, seed++, 125.0, 88.0, c.specks, c.mm);
    PageFixture f(page, fibreDescription({redFibre(6)}));
    CFibres module;
    const CheckRun r = runCheck(module, f);
    if (c.reported) {
      // At 300 dpi the filter is on and the check fails, yet the status is 0: the speck report is
      // handed out where another failure would be held back.
      ASSERT_EQ(r.result, 0);
      ASSERT_NE(r.check, nullptr);
      EXPECT_EQ(r.check->Result, 0);
      ASSERT_EQ(r.check->Count, 1);
      const TAuthenticityFibersElement* e = elementOf(r.check, 0);
      EXPECT_EQ(+e->ElementDiagnose, 21);
      // Here the rectangles count the spots, not the six fibres, and the colour is a fixed one
      // instead of the description's.
      EXPECT_EQ(e->RectCount, static_cast<uint32_t>(c.specks));
      EXPECT_EQ(+e->ColorValues[0], 200);
      EXPECT_EQ(+e->ColorValues[1], 230);
      EXPECT_EQ(+e->ColorValues[2], 255);
    } else {
      ASSERT_EQ(r.result, 0);
      const TAuthenticityFibersElement* e = elementOf(r.check, 0);
      ASSERT_NE(e, nullptr);
      EXPECT_NE(+e->ElementDiagnose, 21);
    }
  }
}

TEST(FibresPage, OverExposedPageFailsEveryType) {
  UvPage page = renderUvPage({redFibre(5), greenFibre(5)}, 600, 600);
  // This paints over the whole page, fibres included, so the verdict rests on the brightness
  // alone.
  page.image.setTo(cv::Scalar(252, 250, 250));
  PageFixture f(page, fibreDescription({redFibre(5), greenFibre(5)}));
  CFibres module;
  const CheckRun r = runCheck(module, f);
  ASSERT_EQ(r.result, 0);
  ASSERT_NE(r.check, nullptr);
  ASSERT_EQ(r.check->Count, 2);
  EXPECT_EQ(r.check->Result, 0);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(+elementOf(r.check, i)->ElementResult, 0);
    EXPECT_EQ(+elementOf(r.check, i)->ElementDiagnose, 33);
  }
}

// Below 12 px/mm a check that does not pass reports nothing unless the
// resolution filter is off.
TEST(FibresPage, ResolutionFilter) {
  struct Case {
    const char* name;
    const char* json;
    int32_t result;
  } cases[] = {
      {"filter on", nullptr, fibres::kLowResolution},
      {"filter off", R"({"processParam":{"disableAuthResolutionFilter":true}})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 280 dpi gives 11024 px per metre, or 11.024 px/mm. Red fibres against a green description
    // make sure the check does not pass, which the filter needs to act.
    const UvPage page = renderUvPage({redFibre(6)}, 280, 700);
    PageFixture f(page, fibreDescription({greenFibre(6)}));
    CFibres module;
    const CheckRun r = runCheck(module, f, c.json);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.check != nullptr, c.result == 0);
    // The same mismatch at 600 dpi gives 30 in OtherColourNotCounted; below 12 px/mm the diagnose
    // is 34.
    if (r.check) EXPECT_EQ(+elementOf(r.check, 0)->ElementDiagnose, 34);
  }
}

// The MRZ read again on infrared and the resolution from the binding result.
#include <gtest/gtest.h>

#include "StepFixtures.h"
#include "procmgr/steps/PageCorrections.h"
#include "results/records/bind_records.h"

namespace {

using namespace step_fixtures;
using namespace processmanagerdefault;
using tavrin_test::ScopedCannedModule;

struct BindPoint {
  int32_t x, y;
  float p;
  TRect rect;
};

// A binding result of one layer holding the points.
void addBinding(RclHolder& h, const std::vector<BindPoint>& points, uint32_t page) {
  std::vector<TBindPosition> positions;
  for (const BindPoint& b : points) positions.push_back(TBindPosition{b.x, b.y, b.p, b.rect});
  TBindLayer layer{};
  layer.countPosition = int32_t(positions.size());
  layer.position = positions.data();
  TBindResult result{1, &layer};
  addRecord(h, 70, result, page);
}

std::pair<int32_t, int32_t> sizeOf(RclHolder& h) {
  const auto* img = image(h.findByType(1).front());
  return {img->bmi->bmiHeader.biWidth, std::abs(img->bmi->bmiHeader.biHeight)};
}

TEST(RescaleByBinding, OneResolutionForBothAxes) {
  // Centres 800 apart horizontally whose shifts differ by 80: kx = 0.1.
  const std::vector<BindPoint> stretched = {{0, 0, 0.9f, {90, 340, 110, 360}}, {80, 0, 0.9f, {890, 340, 910, 360}}};
  struct Case {
    const char* name;
    std::vector<BindPoint> points;
    int32_t ppm;
    bool rescaled;
    int32_t width, height, resolution;
  } cases[] = {
      {"kx 0.1 at 11811", stretched, 11811, true, 909, 700, 11811},
      {"points within a fifth of the width", {{0, 0, 0.9f, {90, 340, 110, 360}}, {80, 0, 0.9f, {190, 340, 210, 360}}},
       11811, false, 1000, 700, 11811},
      {"one point above one half", {{0, 0, 0.9f, {90, 340, 110, 360}}, {80, 0, 0.4f, {890, 340, 910, 360}}}, 11811,
       false, 1000, 700, 11811},
      // A page without resolution has nothing to scale against.
      {"no resolution", stretched, 0, false, 1000, 700, 0},
  };
  for (const Case& c : cases) {
    RclHolder page;
    addImage(page, 1000, 700, 0, 6, c.ppm);
    addBinding(page, c.points, 0);
    EXPECT_EQ(rescaleByBindResult(page, false), c.rescaled) << c.name;
    EXPECT_EQ(sizeOf(page), std::make_pair(c.width, c.height)) << c.name;
    const auto* img = image(page.findByType(1).front());
    EXPECT_EQ(img->bmi->bmiHeader.biXPelsPerMeter, c.resolution) << c.name;
    EXPECT_EQ(img->bmi->bmiHeader.biYPelsPerMeter, c.resolution) << c.name;
  }
  RclHolder noBinding;
  addImage(noBinding, 1000, 700, 0, 6, 11811);
  EXPECT_FALSE(rescaleByBindResult(noBinding, true));
}

TEST(RescaleByBinding, CropMovesTheBoundPoints) {
  RclHolder page;
  addImage(page, 1000, 700, 0, 6, 11811);
  // The leftmost point is shifted by 30: the crop starts there.
  addBinding(page, {{30, 0, 0.9f, {90, 340, 110, 360}}, {110, 0, 0.9f, {890, 340, 910, 360}}}, 0);
  EXPECT_TRUE(rescaleByBindResult(page, true));
  const auto* bind = reinterpret_cast<const TBindResult*>(page.findByType(70).front()->buffer);
  // left = 30 - trunc(100 x 0.1) = 20.
  EXPECT_EQ(bind->pArrayResults[0].position[0].shiftX, 10);
  EXPECT_EQ(bind->pArrayResults[0].position[0].rect.left, 70);
  EXPECT_EQ(sizeOf(page).first, int32_t(11811.0f / 12992.0f * 980.0f));
}

TEST(RescaleByBinding, BindingRunsAgainAfterARescale) {
  ScopedCannedModule module({1301});
  RclHolder document;
  addImage(document, 1000, 700, 0, 6, 11811);
  addBinding(document, {{0, 0, 0.9f, {90, 340, 110, 360}}, {80, 0, 0.9f, {890, 340, 910, 360}}}, 0);
  EXPECT_EQ(updateImagesAndDpiByBindResult(nullptr, document), 0);
  EXPECT_GE(module->callsOf(1301).size(), 1u);
  // The fake binds nothing: the old result is gone, the size changed once.
  EXPECT_TRUE(document.findByType(70).empty());
  EXPECT_EQ(sizeOf(document).first, 909);

  ScopedCannedModule idle({1301});
  RclHolder unchanged;
  addImage(unchanged, 1000, 700, 0, 6, 11811);
  updateImagesAndDpiByBindResult(nullptr, unchanged);
  EXPECT_TRUE(idle->calls.empty());
}

TEST(MrzFromInfrared, ReplacesOrKeepsTheWhiteLightMrz) {
  struct Case {
    const char* name;
    bool infraredImage;
    int code;
    bool replaced;
  } cases[] = {
      {"infrared reading succeeds", true, 8, true},
      {"infrared reading fails", true, 5, false},
      {"no infrared image", false, 8, false},
  };
  for (const Case& c : cases) {
    ScopedCannedModule module({2400, 2403, 2406});
    Holder read = holder();
    addTexts(*read, 3, {{51, "IR-MRZ", ""}}, 0);
    addMrzDetector(*read, 1, {1, 1, 2, 1, 2, 2, 1, 2}, 0);
    module->answer(2403, c.code, c.code == 8 ? read : nullptr);
    RclHolder page;
    addImage(page, 100, 80, 0, 6);
    if (c.infraredImage) addImage(page, 100, 80, 0, 24);
    addTexts(page, 3, {{51, "WHITE-MRZ", "", TRect{1, 2, 3, 4}}}, 0);
    addMrzDetector(page, 1, {1, 1, 2, 1, 2, 2, 1, 2}, 0);
    TMrzDetector mrz;
    mrz.setPageDone(true);
    updateMrzFromIr(page, "{}", mrz);
    EXPECT_EQ(module->callsOf(2403).size(), c.infraredImage ? 1u : 0u) << c.name;
    if (c.infraredImage) {
      for (const TResultContainer& sent : module->calls[0].input) EXPECT_EQ(sent.light, 24u) << c.name;
    }
    const auto texts3 = page.findByType(3);
    ASSERT_EQ(texts3.size(), 1u) << c.name;
    EXPECT_STREQ(texts(texts3.front())->pArrayFields[0].Buf_Text, c.replaced ? "IR-MRZ" : "WHITE-MRZ") << c.name;
    EXPECT_EQ(page.findByType(87).size(), 1u) << c.name;
    EXPECT_TRUE(mrz.isDone()) << c.name;
    EXPECT_TRUE(mrz.isPageDone()) << c.name;
  }
}

TEST(MrzFromInfrared, NothingWithoutAnMrzOnThePage) {
  ScopedCannedModule module({2400, 2403});
  RclHolder page;
  addImage(page, 100, 80, 0, 24);
  TMrzDetector mrz;
  updateMrzFromIr(page, "{}", mrz);
  EXPECT_TRUE(module->calls.empty());
  EXPECT_FALSE(mrz.isDone());
}

}  // namespace

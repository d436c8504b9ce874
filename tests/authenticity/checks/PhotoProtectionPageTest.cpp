// The ornament family's rendered page end to end: the photo position found
// by the field position corrector (command 1500) from the page images and
// the description's portrait field, then the photo-protection check (1631)
// on that position, at 600 dpi.
#include <cstdlib>
#include <map>
#include <memory>

#include <gtest/gtest.h>
#include <json/json.h>

#include "authenticity/checks/OrnamentFixture.h"
#include "face/FieldPosCorrector.h"
#include "modularity/ModuleOrchestrator.h"

using namespace ornamenttest;

namespace {

constexpr int32_t kPpm600 = 23622;

// The description of the page: the portrait field a few pixels off the
// printed photo (a description's field is not the photo's exact place).
Json::Value pageDescription(int32_t embedType, int32_t pageRows) {
  const double f = static_cast<double>(kPpm600) / kPpm;
  auto px = [f](int v) { return static_cast<int32_t>(std::lround(v * f)); };
  Json::Value description;
  description["document"]["authenticity"]["photoEmbedType"] = embedType;
  Json::Value r;
  r["fieldType"] = 201;
  r["relRect"] = lighttest::relRect(px(162), px(185), px(716), px(905), pageRows, kPpm600);
  description["document"]["graphicRects"].append(r);
  return description;
}

struct PageRun {
  PageRun(const OrnamentPage& forgery, bool withUltraviolet, int32_t embedType = 2)
      : page(forgery), in(page, true, kPpm600, withUltraviolet),
        description(pageDescription(embedType, in.white->image.bmi->bmiHeader.biHeight)),
        corrector(orchestrator) {
    // The page as the reader gives it: no photo position yet.
    for (const TResultContainer& c : in.list.records)
      if (c.result_type != 99) list.add(c);
    list.add(lighttest::descriptionContainer(description));
  }
  int32_t findPosition() { return corrector.process(1500, list.get(), nullptr, &positions, nullptr); }

  RenderedOrnamentPage page;
  OrnamentPageInput in;
  Json::Value description;
  common::modularity::ModuleOrchestrator orchestrator;
  fieldposcorrector::CFieldPosCorrector corrector;
  lighttest::List list;
  TResultContainerList* positions = nullptr;
};

TEST(PhotoProtectionPage, ThePhotoPositionIsFoundOnThePage) {
  PageRun run(OrnamentPage{}, true);
  ASSERT_EQ(run.findPosition(), 0);
  ASSERT_NE(run.positions, nullptr);
  ASSERT_EQ(run.positions->Count, 1u);
  ASSERT_EQ(run.positions->List[0].result_type, 99u);
  const TPhotoPosition p = *reinterpret_cast<const TPhotoPosition*>(run.positions->List[0].buffer);
  for (int k = 0; k < 4; ++k) {
    const Corner truth = photoprot::cornerOf(run.in.position, k), found = photoprot::cornerOf(p, k);
    EXPECT_LE(std::abs(found.x - truth.x), 4) << "corner " << k;
    EXPECT_LE(std::abs(found.y - truth.y), 4) << "corner " << k;
    EXPECT_EQ(found.status, 1) << "corner " << k;
  }
  EXPECT_EQ(p.Side_status.top, 1);
}

TEST(PhotoProtectionPage, PositionRunsThatCannotFindTheTopCorners) {
  // The photo is darker than the paper in the white and infrared images:
  // top corners are matched in normal contrast only, so without the glowing
  // photo of the ultraviolet image they stay unconfirmed and take the
  // described field's top row.
  PageRun dark(OrnamentPage{}, false);
  ASSERT_EQ(dark.findPosition(), 0);
  const TPhotoPosition p = dark.corrector.m_photoPosition;
  EXPECT_EQ(photoprot::cornerOf(p, 0).status, 0);
  EXPECT_EQ(photoprot::cornerOf(p, 1).status, 0);
  EXPECT_EQ(photoprot::cornerOf(p, 2).status, 1);
  EXPECT_EQ(photoprot::cornerOf(p, 3).status, 1);
  // A description whose photo is not of the printed-photo kind is not
  // measured.
  PageRun other(OrnamentPage{}, true, 1);
  EXPECT_EQ(other.findPosition(), fieldposcorrector::kNoInput);
  EXPECT_EQ(other.positions, nullptr);
}

// Each forgery flips exactly its element when the check runs on the
// position the corrector found.
TEST(PhotoProtectionPage, TheCheckOnTheFoundPosition) {
  struct Case {
    const char* name;
    OrnamentPage page;
    int32_t failedType;  // 0: every element passes
    uint16_t diagnose;
  } cases[] = {
      {"genuine", {}, 0, 0},
      {"outer ornament's prints moved apart", {{20, 45, 10}}, 10, 111},
      {"outer ornament in green", {{0, 0, 0}, cv::Vec3b(40, 200, 40)}, 11, 116},
      {"ornament ink visible in infrared", {{0, 0, 0}, cv::Vec3b(40, 40, 200), true}, 12, 113},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageRun run(c.page, true);
    // After the page: the fixture's first template load ends with its own
    // data-file answer withdrawn.
    ShippedData data;
    ASSERT_EQ(run.findPosition(), 0);
    lighttest::List list;
    for (const TResultContainer& r : run.list.records) list.add(r);
    for (uint32_t i = 0; i < run.positions->Count; ++i) list.add(run.positions->List[i]);
    for (const TResultContainer& r : run.in.list.records)
      if (r.result_type == 81) list.add(r);
    CPhotoProtRUS m;
    TResultContainerList* out = nullptr;
    ASSERT_EQ(m.process(1631, list.get(), nullptr, &out, nullptr), 0);
    ASSERT_NE(lighttest::findCheck(out, photoprot::kPhotoAreaCheck), nullptr);
    std::map<int32_t, std::pair<uint16_t, uint16_t>> reported;
    for (int32_t i = 0; i < m.check.Count; ++i) {
      const auto* e = static_cast<const TAuthenticityElement*>(m.check.List[i]);
      reported[e->ElementType] = {e->ElementResult, e->ElementDiagnose};
    }
    for (int32_t type : {10, 11, 12, 13}) EXPECT_EQ(reported.count(type), 1u) << "type " << type;
    for (const auto& [type, verdict] : reported) {
      if (type == c.failedType) {
        EXPECT_EQ(verdict.first, 0) << "type " << type;
        EXPECT_EQ(verdict.second, c.diagnose) << "type " << type;
      } else {
        EXPECT_EQ(verdict.first, 1) << "type " << type << " diagnose " << verdict.second;
      }
    }
    EXPECT_EQ(m.check.Result, c.failedType == 0 ? 1u : 0u);
  }
}

}  // namespace

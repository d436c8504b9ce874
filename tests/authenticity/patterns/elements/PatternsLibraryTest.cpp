// The security-pattern module as the main library carries it: registered
// with the orchestrator under row 36 and with the identification stage of
// the element library, driven only by module commands. A description with
// one optically variable ink pattern goes in by SetJSON, the key-point
// pattern is taught by the teaching commands (the ink checker's statistics
// become its limits), and Process answers with one Authenticity container
// holding the ink element.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternsTh.h"
#include "authenticity/patterns/elements/ElementFixture.h"
#include "authenticity/patterns/elements/Identification.h"
#include "authenticity/patterns/elements/PatternTeaching.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/ModuleRegistration.h"
#include "results/records/authenticity_records.h"

namespace {

using common::modularity::ModuleOrchestrator;
using common::modularity::ModuleRegistrar;
using common::modularity::ModuleRegistration;
using elementtest::List;
using elementtest::Page;

// An ID-1 page at 11811 pixels per metre (1011 x 638 pixels). The pattern
// "40,20,60,30" (20 x 10 mm, 20 mm above the lower edge) covers columns
// 472..708 and rows 284..402; its ink lies in the middle.
constexpr int32_t kPpm = 11811;
const cv::Rect kPlace(472, 284, 236, 118);
const cv::Rect kInk(512, 304, 156, 78);
const char* kDescription = R"({"patterns":{"otherObjects":[
  {"id":9,"mode":10,"light":24,"resolution":8000,"channel":1,"rect":"40,20,60,30","staticFlag":1}]}})";

cv::Mat Infrared(bool inked) {
  cv::Mat ir(638, 1011, CV_8UC1, cv::Scalar(200));
  if (inked) ir(kInk).setTo(30);
  return ir;
}

cv::Mat White() {
  cv::Mat white(638, 1011, CV_8UC3, cv::Scalar(215, 220, 225));
  white(kInk).setTo(cv::Scalar(60, 150, 40));
  return white;
}

class PatternsLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    patterns::RegisterPatternIdentification();
    patterns::RegisterPatternTeaching();
    registrar_ = std::make_unique<ModuleRegistrar>();
    registrar_->Add<patterns::PatternsTh>(36);
    module_ = ModuleRegistration<patterns::PatternsTh>::instance.lock();
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(describe(), 0);
    ASSERT_NE(module_->engine(), nullptr);
    manager_ = patterns::PatternKeyPointsManager(*module_->engine());
    ASSERT_NE(manager_, nullptr);
    teach();
  }
  void TearDown() override {
    manager_ = nullptr;
    module_.reset();
    registrar_.reset();
    patterns::GetMaskLumData()->clear();
  }
  static int describe() {
    patterns::PatternDataRecord text{};
    const std::string description(kDescription);
    text.data = const_cast<char*>(description.data());
    text.length = static_cast<uint32_t>(description.size());
    return Call(924, reinterpret_cast<const TResultContainerList*>(&text), nullptr);
  }
  // The pattern taught by the module's commands: teach mode 1, the bind
  // etalon and the first sample from one pair of pages, nine more samples
  // whose ink and paper vary a little in brightness, then Teach.
  void teach() {
    patterns::CPatterns& engine = *module_->engine();
    ASSERT_EQ(engine.process(902, nullptr, nullptr, reinterpret_cast<void*>(intptr_t{1})), 0);
    for (int n = 0; n < 10; ++n) {
      const cv::Scalar shift = cv::Scalar::all((n % 5) * 3 - 6);
      Page white(cv::Mat(White() + shift), 6, kPpm);
      Page ir(cv::Mat(Infrared(true) + shift), 24, kPpm);
      List list;
      list.add(white.container);
      list.add(ir.container);
      if (n == 0) {
        ASSERT_EQ(engine.process(908, list.get(), nullptr, nullptr), 0);
      }
      ASSERT_EQ(engine.process(903, list.get(), nullptr, nullptr), 0) << n;
    }
    ASSERT_EQ(engine.process(904, nullptr, nullptr, nullptr), 0);
  }
  static int Call(int command, const TResultContainerList* input, TResultContainerList** output) {
    return ModuleOrchestrator::Instance().Call(command, input, nullptr, output, nullptr);
  }
  // Process on a white and an infrared page; the ink element or null.
  const TAuthenticityImageElement* process(bool inked, int32_t& rc) {
    Page white(White(), 6, kPpm);
    Page ir(Infrared(inked), 24, kPpm);
    List list;
    list.add(white.container);
    list.add(ir.container);
    TResultContainerList* out = nullptr;
    rc = Call(900, list.get(), &out);
    if (out == nullptr || out->Count != 1 || out->List[0].result_type != 20) return nullptr;
    const TAuthenticityCheckResult* check = lighttest::findCheck(out, 4);
    if (check == nullptr) return nullptr;
    for (int32_t i = 0; i < check->Count; ++i) {
      const auto* e = static_cast<const TAuthenticityImageElement*>(check->List[i]);
      if (e != nullptr && e->ElementID == 9) return e;
    }
    return nullptr;
  }
  std::unique_ptr<ModuleRegistrar> registrar_;
  std::shared_ptr<patterns::PatternsTh> module_;
  keypoints::CKeyPointsManager* manager_ = nullptr;
};

TEST_F(PatternsLibrary, TeachingWritesTheInkLimits) {
  const Json::Value& taught = module_->engine()->description.at(9);
  for (const char* key : {"dynRange", "totalArea", "brightnessIR", "windowColorW", "indexLeftW", "indexRightW",
                          "percentColorW"})
    EXPECT_TRUE(taught.isMember(key)) << key << " in " << taught.toStyledString();
  EXPECT_EQ(manager_->m_patternsOVI.m_inkLists.at(9).range.size(), 11u) << "the bind sample and ten samples";
  EXPECT_EQ(manager_->m_patternsOVI.m_whiteLists.count(9), 1u);
  EXPECT_EQ(manager_->m_patternsOVI.m_etalons.count(9), 1u);
  uint32_t records = 0;
  for (uint32_t i = 0; i < module_->engine()->otherStore.count; ++i)
    records += module_->engine()->otherStore.slots[i].type == 7 ? 1 : 0;
  EXPECT_EQ(records, 1u);
}

TEST_F(PatternsLibrary, ProcessAnswersWithTheInkElement) {
  struct Case {
    bool inked;
    uint16_t result, diagnose;
  };
  for (const Case& c : {Case{true, 1, 1}, Case{false, 0, 90}}) {
    int32_t rc = -1;
    const TAuthenticityImageElement* e = process(c.inked, rc);
    EXPECT_EQ(rc, 0) << c.inked;
    ASSERT_NE(e, nullptr) << c.inked;
    EXPECT_EQ(e->ElementResult, c.result) << c.inked;
    EXPECT_EQ(e->ElementDiagnose, c.diagnose) << c.inked;
    EXPECT_EQ(e->LightIndex, 24u);
    EXPECT_TRUE(e->HasImage() && e->HasEtalonImage());
    // The element stands on the pattern's place, not on its search area:
    // rows 284..402 of 638 counted from the bottom are 236..354.
    EXPECT_NEAR(e->Area.left, kPlace.x, 4) << c.inked;
    EXPECT_NEAR(e->Area.top, 638 - kPlace.y - kPlace.height, 4) << c.inked;
    EXPECT_NEAR(e->Area.right, kPlace.x + kPlace.width, 4) << c.inked;
    EXPECT_NEAR(e->Area.bottom, 638 - kPlace.y, 4) << c.inked;
  }
}

TEST_F(PatternsLibrary, TheResetCommandDropsTheInkEtalons) {
  int32_t rc = -1;
  ASSERT_NE(process(true, rc), nullptr);
  EXPECT_EQ(manager_->m_patternsOVI.m_etalons.count(9), 1u);
  EXPECT_EQ(Call(914, nullptr, nullptr), 0);
  EXPECT_TRUE(manager_->m_patternsOVI.m_etalons.empty());
  EXPECT_TRUE(manager_->m_patternParams.empty());
  // Described and taught again, the pattern is checked with a fresh etalon.
  ASSERT_EQ(describe(), 0);
  teach();
  const TAuthenticityImageElement* e = process(true, rc);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ElementResult, 1);
}

}  // namespace

// The module as the main library registers it (row 39 of the module table,
// the process-wide orchestrator), driven by the default scenario's
// hologram step.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "authenticity/holo/HoloFixtures.h"
#include "authenticity/holo/HoloPhoto.h"
#include "modularity/BuiltinModuleTable.h"
#include "modularity/ModuleRegistration.h"
#include "procmgr/json_utils.h"
#include "procmgr/steps/Steps.h"
#include "results/records/authenticity_records.h"

namespace holotest {
namespace {

using common::container::RclHolder;

// No field has type 201, the one addPortraitField() uses, so the pages need no portrait area or
// face. 2097152 is 0x200000, the Type checked at the end.
const char* kLibraryDocument = R"({"document": {"number": 5, "dAuthenticity": 2097152,
    "graphicRects": [{"fieldType": 205, "number": 3}]}})";

Corners libraryTrapezoid(int angle) {
  const double h = 200.0;
  // The top corners open by atan(d / h), which is the tracked tilt, and the half degree keeps it
  // off whole degrees. For -9: d = -33.5, the left top corner rounds to 67, and the tilt of -9.4
  // truncates to -9.
  const double d = h * std::tan((angle + (angle >= 0 ? 0.5 : -0.5)) * CV_PI / 180.0);
  return Corners{cv::Point2f(100 + d, 50), cv::Point2f(500 - d, 50), cv::Point2f(500, 250), cv::Point2f(100, 250)};
}

void page(Frame& f, uint32_t light, const Corners* corners) {
  f.addImage(cv::Mat(300, 600, CV_8UC3, cv::Scalar(120, 130, 140)), light);
  f.addCandidate(5);
  f.addDescription(rclhelp::jsonFromStdString(kLibraryDocument));
  // White and portrait frames pass null and go without a position.
  if (corners) f.addPosition(*corners);
}

TEST(HoloLibrary, RegisteredAsRow39AndDrivenByTheHologramStep) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  common::modularity::ModuleRegistrar registrar(&orchestrator);
  registrar.Add<CHoloPhoto>(39);
  auto module = common::modularity::ModuleRegistration<CHoloPhoto>::instance.lock();
  ASSERT_NE(module, nullptr);
  const auto table = common::modularity::BuiltinModuleTable();
  const auto row = std::find_if(table.begin(), table.end(), [](const auto& r) { return r.number == 39; });
  ASSERT_NE(row, table.end());
  EXPECT_EQ(row->className, common::modularity::ReadableTypeName(typeid(CHoloPhoto)));
  std::vector<int32_t> answered(module->supportedCommands.begin(), module->supportedCommands.end());
  // std::equal with four iterators also compares the lengths. Only this side is sorted, so the
  // table row has to list its commands in ascending order.
  std::sort(answered.begin(), answered.end());
  EXPECT_TRUE(std::equal(answered.begin(), answered.end(), row->commands.begin(), row->commands.end()));
  for (int32_t c : answered) EXPECT_TRUE(orchestrator.IsCommandAvailable(c)) << c;

  processmanagerdefault::TAuthHoloCheckOnFace step;
  // One holder serves all the calls, so finding no type 20 after the tilts covers every step
  // before.
  RclHolder output;
  const Json::Value request =
      rclhelp::jsonFromStdString(R"({"checkLiveness": true, "livenessParams": {"checkGeometry": true}})");
  {
    Frame white;
    page(white, kWhite, nullptr);
    EXPECT_EQ(step.process(white.list(), output, request), 0);
    EXPECT_EQ(step.getRequiredLights(), std::vector<uint32_t>{kWhiteHolo});
    // Gives up the test's own reference. The lock on the next line then succeeds only if another
    // owner keeps the module alive.
    module.reset();
    EXPECT_TRUE(common::modularity::ModuleRegistration<CHoloPhoto>::instance.lock()->firstFrameDone());
  }
  // The request names no range, so the default has to accept one frame at -9 and one at 9.
  for (int angle : {-9, 9}) {
    Frame f;
    const Corners c = libraryTrapezoid(angle);
    page(f, kWhiteHolo, &c);
    EXPECT_EQ(step.process(f.list(), output, request), 0);
  }
  // Reaching both sides moves the module on to the portrait, for which the step asks for plain
  // white light.
  EXPECT_EQ(step.getRequiredLights(), std::vector<uint32_t>{kWhite});
  EXPECT_TRUE(output.findByType(20).empty());
  {
    Frame portrait;
    page(portrait, kWhite, nullptr);
    EXPECT_EQ(step.process(portrait.list(), output, request), 0);
  }
  // The step took the module's liveness result.
  const std::vector<TResultContainer*> results = output.findByType(20);
  ASSERT_EQ(results.size(), 1u);
  const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(results.front()->buffer);
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->Count, 1);
  const TAuthenticityCheckResult* check = list->List[0];
  EXPECT_EQ(check->Type, 0x200000);
  ASSERT_EQ(check->Count, 1);
  EXPECT_EQ(+static_cast<const TAuthenticityImageElement*>(check->List[0])->ElementType, 55);
  EXPECT_EQ(check->Result, 1);

  // 12205 through the orchestrator resets the module.
  EXPECT_EQ(orchestrator.Call(12205, nullptr, nullptr, nullptr, nullptr), 0);
  // Locked afresh because the test gave up its reference above.
  auto again = common::modularity::ModuleRegistration<CHoloPhoto>::instance.lock();
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->firstFrameDone());
  EXPECT_FALSE(again->portraitMode());
  EXPECT_EQ(again->angleMin(), 90);
}

}  // namespace
}  // namespace holotest

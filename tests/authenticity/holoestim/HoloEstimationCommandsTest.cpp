// The module's command table, the lent pointers and the results published
// before any frame.
#include <algorithm>

#include "authenticity/holoestim/HoloEstimFixtures.h"
#include "modularity/BuiltinModuleTable.h"

namespace holoestimtest {
namespace {

// Three kinds of answer are told apart here: -1 for a known command that lacks the input it needs,
// -301 for a code the module does not answer, and 0 for a command that runs without input.
TEST_F(EstimationTest, CommandTable) {
  struct Case {
    int command;
    int answer;
  } cases[] = {
      {2650, -1}, {2652, -1}, {2655, -1}, {2665, -1}, {2666, -1}, {2667, -1}, {2668, -1},
      {2659, -301}, {2660, -301}, {2661, -301}, {2662, -301}, {2663, -301}, {2664, -301},
      {206, -301}, {13503, -301}, {0, -301},
      {205, 0}, {2651, 0}, {2653, 0}, {12205, 0}, {12209, 0}, {2654, 0},
  };
  // One module serves all the rows, so a command that disturbed the check would also make the rows
  // after it fail.
  for (const Case& c : cases) {
    TResultContainerList* out = nullptr;
    EXPECT_EQ(module.process(c.command, nullptr, nullptr, &out, nullptr), c.answer) << c.command;
    // The do-nothing and unknown codes leave the starting state alone.
    EXPECT_EQ(module.checkResult().Type, 0x80000) << c.command;
    EXPECT_EQ(module.checkResult().Result, 2) << c.command;
    EXPECT_EQ(module.checkResult().Count, 0) << c.command;
  }
}

// The module is built without the fixture, because the last checks need one that has had no
// initialising command; the fixture's module already reports Type 0x80000 and Result 2.
TEST(HoloEstimationRow, AnswersTheCommandsOfItsRow) {
  CHoloEstimation module;
  const auto table = common::modularity::BuiltinModuleTable();
  const auto row = std::find_if(table.begin(), table.end(), [](const auto& r) { return r.number == 40; });
  ASSERT_NE(row, table.end());
  EXPECT_EQ(std::string(row->className), "choloestimation::CHoloEstimation");
  std::vector<int32_t> answered(module.supportedCommands.begin(), module.supportedCommands.end());
  // The comparison below goes position by position, so the module's commands are sorted first and
  // the table row has to list its own in ascending order. The four-iterator form also compares
  // lengths, so a missing or an extra command fails.
  std::sort(answered.begin(), answered.end());
  EXPECT_TRUE(std::equal(answered.begin(), answered.end(), row->commands.begin(), row->commands.end()));
  // Before Init the check is all zero.
  EXPECT_EQ(module.checkResult().Type, 0);
  EXPECT_EQ(module.checkResult().Result, 0);
}

// Command 2653 drops both lent pointers. A series re-check with nothing lent still answers 0, but
// it adds no record and does not write to the output pointer.
TEST_F(EstimationTest, ResetThenSeriesRecheckPublishesNothing) {
  lend();
  EXPECT_EQ(module.process(2653, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module.frameStore(), nullptr);
  EXPECT_EQ(module.elementJson(), nullptr);
  Page page;
  page.addImage(cv::Mat(20, 20, CV_8UC3, cv::Scalar(1, 2, 3)), kWhite);
  // The sentinel is only compared, never dereferenced. Being non-null, it reveals a write of null
  // as well as a write of a real list.
  auto* sentinel = reinterpret_cast<TResultContainerList*>(&page);
  TResultContainerList* out = sentinel;
  EXPECT_EQ(module.process(2671, page.list(), nullptr, &out, nullptr), 0);
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(module.records().size(), 0u);
}

TEST_F(EstimationTest, LentPointersOnlyFromTheLibrarysOwnContainers) {
  int object = 0;
  TResultContainerList empty{0, nullptr};
  Lent wrongType(&object, 1);
  Lent noLength(&object, 64, 0);
  Lent shortLength(&object, 64, 4);
  Lent noBuffer(nullptr);
  struct Case {
    const char* name;
    const TResultContainerList* list;
  } cases[] = {
      {"no list", nullptr},         {"empty list", &empty},     {"another type", &wrongType.list},
      {"length 0", &noLength.list}, {"length 4", &shortLength.list}, {"null buffer", &noBuffer.list},
  };
  // Valid pointers are lent before the bad lists are sent, so a refused list that cleared or
  // replaced them would show in the last two checks.
  lend();
  for (int command : {2669, 2670}) {
    for (const Case& c : cases) {
      EXPECT_EQ(module.process(command, c.list, nullptr, nullptr, nullptr), 2) << command << " " << c.name;
    }
  }
  // The pointers lent before are kept.
  EXPECT_EQ(module.frameStore(), &frames);
  EXPECT_EQ(module.elementJson(), &element);
}

// Asking for the result before any frame still yields one container of type 20, holding a check
// with Result 2 and no elements.
TEST_F(EstimationTest, GetResultBeforeFramesPublishesAnEmptyCheck) {
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(2654, nullptr, nullptr, &out, nullptr), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 1u);
  EXPECT_EQ(out->List[0].result_type, 20u);
  EXPECT_EQ(out->List[0].light, 0u);
  const TAuthenticityCheckResult* check = checkOf(out);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->Type, 0x80000);
  EXPECT_EQ(check->Result, 2);
  EXPECT_EQ(check->Count, 0);
}

TEST_F(EstimationTest, EndOfDetectionRightAfterInit) {
  TResultContainerList* out = nullptr;
  EXPECT_EQ(module.process(2658, nullptr, nullptr, &out, nullptr), 0);
  const TAuthenticityCheckResult* check = checkOf(out);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->Result, 2);
  EXPECT_EQ(check->Count, 0);
  // Handing the check out does not clear the pending flag when no frame has been seen.
  EXPECT_TRUE(module.resultPending());
  // Without an output list nothing is handed out.
  EXPECT_EQ(module.process(2658, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(EstimationTest, FramesNeedAnInputList) {
  TResultContainerList* out = nullptr;
  // Both frame commands refuse a null list before a document is started, so a failed call leaves
  // no half-open document behind.
  for (int command : {2656, 2657}) EXPECT_EQ(module.process(command, nullptr, nullptr, &out, nullptr), -1);
  EXPECT_FALSE(module.documentStarted());
  // Without an output list the frame is analysed and nothing handed out.
  Page page;
  page.addImage(cv::Mat(40, 60, CV_8UC3, cv::Scalar(90, 100, 110)), kWhite, kPpm);
  page.addDescription(describe({{209, 3, relRect(cv::Rect(10, 10, 30, 20), 40)}}));
  EXPECT_EQ(module.process(2656, page.list(), nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(module.documentStarted());
  // A track count of 1 shows that the frame was taken as the area's reference even though the
  // caller gave no place for output.
  EXPECT_EQ(module.elementStates().at(0).trackCount, 1);
}

}  // namespace
}  // namespace holoestimtest

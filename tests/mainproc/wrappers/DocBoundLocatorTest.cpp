// The document location wrapper against a stand-in location module: the
// sub-command table, locating with the two commands, the copies put into
// the page list, and cropping only with a located document.
#include "mainproc/wrappers/DocBoundLocator.h"

#include <utility>
#include <vector>

#include "WrapperTestSupport.h"
#include "results/records/document_position_records.h"

namespace {

class DocBoundLocatorTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    object->SetCurrentPage(2);
    for (int i = 0; i < 3; ++i) {
      positions[i].docFormat = i;
      positions[i].Center = POINT{100 + i, 200 + i};
    }
    module = AddStandIn({514, 0, 503, 511, 512, 516}, [this](const wraptest::Call& call, common::container::RclHolder& out) {
      if (call.command == 511) {
        if (locateAnswer != 0) return locateAnswer;
        for (uint32_t idx : {1u, 0u, 2u}) {
          TResultContainer c = wraptest::View(85, &positions[idx], sizeof(TDocumentPosition));
          c.list_idx = idx;
          out.add(c);
        }
        return 0;
      }
      return call.command == 512 ? 4 : 0;
    });
    bounds.SetStaticallyLinked(true);
    bounds.SetInitCommands({514});
    bounds.SetName("Bounds");
  }
  void TearDown() override {
    bounds.Free(true);
    for (uint32_t i = 0; i < pageList.Count; ++i) FreeResultContainer(pageList.List[i]);
    pageList.Borrowed = 1;
    pageList.Clear();
    WrapperTest::TearDown();
  }

  lumtar::TDocBoundLocator bounds;
  std::shared_ptr<wraptest::StandIn> module;
  TDocumentPosition positions[3]{};
  int locateAnswer = 0;
  TResultContainerPointersList pageList{0, nullptr, 0};
};

TEST(DocBoundsCommands, SubCommandsMapToModuleCommands) {
  const std::vector<std::pair<int32_t, int32_t>> table{{0, 501},   {1, 502},   {2, 503},   {3, 503},  {4, 504},
                                                       {12, 512},  {13, 0},    {14, 514},  {15, 0},   {16, 516},
                                                       {102, 520}, {103, 521}, {200, 200}, {201, 201}, {-1, 0}};
  for (const auto& [sub, command] : table) EXPECT_EQ(lumtar::DocBoundsModuleCommand(sub), command) << sub;
}

TEST_F(DocBoundLocatorTest, ExecuteCommandForwardsTheCallersData) {
  EXPECT_EQ(bounds.ExecuteCommand(3, 0), 1);
  ASSERT_TRUE(bounds.Init());
  module->rawInput.push_back(503);
  int value = 7;
  EXPECT_EQ(bounds.ExecuteCommand(3, reinterpret_cast<intptr_t>(&value)), 0);
  const auto calls = module->CallsOf(503);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(static_cast<const void*>(calls[0].input), static_cast<const void*>(&value));
}

TEST_F(DocBoundLocatorTest, LocationChoosesListIndexZeroAndCopiesAllPositions) {
  EXPECT_EQ(bounds.FindDocumentLocation(&pageList, "{}"), nullptr);
  ASSERT_TRUE(bounds.Init());
  const TDocumentPosition* found = bounds.FindDocumentLocation(&pageList, "{}");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->docFormat, 0);
  ASSERT_NE(bounds.StoredDocumentPosition(), nullptr);
  EXPECT_EQ(bounds.StoredDocumentPosition()->Center.x, 100);
  ASSERT_EQ(pageList.Count, 3u);
  for (uint32_t i = 0; i < pageList.Count; ++i) {
    EXPECT_EQ(pageList.List[i]->result_type, 85u);
    EXPECT_EQ(pageList.List[i]->page_idx, 2u);
  }
  EXPECT_TRUE(module->CallsOf(516).empty());
  bounds.ResetResults();
  EXPECT_EQ(bounds.StoredDocumentPosition(), nullptr);
}

TEST_F(DocBoundLocatorTest, FailedLocationTriesTheSingleResultCommand) {
  ASSERT_TRUE(bounds.Init());
  locateAnswer = 6;
  // The stand-in answers 516 without a record: nothing is located and the
  // page list stays as it was.
  EXPECT_EQ(bounds.FindDocumentLocation(&pageList, "{}"), nullptr);
  EXPECT_EQ(module->CallsOf(516).size(), 1u);
  EXPECT_EQ(pageList.Count, 0u);
  EXPECT_EQ(bounds.StoredDocumentPosition(), nullptr);
}

TEST_F(DocBoundLocatorTest, CroppingNeedsALocatedDocumentFirst) {
  TResultContainer records[2] = {wraptest::View(85, nullptr, 0), wraptest::View(85, &positions[0], 72)};
  TResultContainerList list{2, records};
  EXPECT_EQ(bounds.CropRotateDocument(&list, "{}"), 1);
  ASSERT_TRUE(bounds.Init());
  // The first position has no record: cancelled without looking further.
  EXPECT_EQ(bounds.CropRotateDocument(&list, "{}"), 3);
  TResultContainerList none{0, nullptr};
  EXPECT_EQ(bounds.CropRotateDocument(&none, "{}"), 3);
  TResultContainerList located{1, &records[1]};
  EXPECT_EQ(bounds.CropRotateDocument(&located, "{}"), 4);
  EXPECT_EQ(module->CallsOf(512).size(), 1u);
}

}  // namespace

// The document-type recognition wrapper against stand-in recognition,
// description and image-quality modules: the text-ID table, recognition
// results, candidate descriptions, child documents and the handwritten-text
// check.
#include "mainproc/wrappers/RecPass.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "WrapperTestSupport.h"
#include "results/record_memory.h"
#include "results/records/candidate_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/main_document_records.h"

namespace {

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/mainproc/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RecPassTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    descriptions["{\"file\": \"textids.json\"}"] = Fixture("textids.json");
    descriptions["{\"id\":1001}"] = R"({"document":{"dHandwrittenOption":true,"childDocuments":[2001,2002]}})";
    descriptions["{\"id\":2001}"] = R"({"document":{"dHandwrittenOption":false}})";
    descriptions_ = AddStandIn({2700}, [this](const wraptest::Call& call, common::container::RclHolder& out) {
      const auto it = descriptions.find(call.json);
      if (it == descriptions.end()) return 1;
      TResultContainerList::AddResult(out, 64, it->second.data(), static_cast<uint32_t>(it->second.size()), 0);
      return 0;
    });
    candidates[0].ID = 1001;
    candidates[1].ID = -1;
    candidates[2].ID = 2001;
    recognition = AddStandIn({2501, 2509, 2504, 2703, 109},
                             [this](const wraptest::Call& call, common::container::RclHolder& out) {
                               if (call.command == 2504) {
                                 if (answer != 0 && answer != 29) return answer;
                                 TCandidatesList list{0, 3, candidates};
                                 TResultContainerList::AddResult(out, 8, &list, sizeof list, 0);
                                 for (uint32_t page = 0; page < chosenPages; ++page)
                                   TResultContainerList::AddResult(out, 9, &candidates[0], 60, page);
                                 return answer;
                               }
                               if (call.command == 109) {
                                 TImageQualityCheck check{3, 0, 0, nullptr, 0, 0, 0};
                                 auto** checks = results::NewArray<TImageQualityCheck*>(1);
                                 checks[0] = &check;
                                 TImageQualityCheckList list{1, 0, checks};
                                 TResultContainerList::AddResult(out, 30, &list, sizeof list, 0);
                                 results::DeleteArray(checks);
                                 return qualityAnswer;
                               }
                               return 0;
                             });
    recPass.SetStaticallyLinked(true);
    recPass.SetInitCommands({2501});
    recPass.SetFreeCommands({2509});
    recPass.SetName("RecPass");
  }
  void TearDown() override {
    recPass.Free(true);
    output.clear();
    WrapperTest::TearDown();
  }
  int32_t Recognize(bool* flag) {
    TResultContainerList images{0, nullptr};
    return recPass.Recognize(&images, output, "{}", flag);
  }
  std::vector<std::string> DescriptionRequests() {
    std::vector<std::string> requests;
    for (const wraptest::Call& c : descriptions_->CallsOf(2700)) requests.push_back(c.json);
    return requests;
  }

  lumtar::TRecPass recPass;
  std::map<std::string, std::string> descriptions;
  std::shared_ptr<wraptest::StandIn> descriptions_;
  std::shared_ptr<wraptest::StandIn> recognition;
  TOneCandidate candidates[3]{};
  int answer = 0;
  int qualityAnswer = 0;
  uint32_t chosenPages = 1;  // pages with a chosen candidate in the recognition's answer
  common::container::RclHolder output;
};

TEST_F(RecPassTest, InitReadsTheIntegerMembersOfTheTextIdTable) {
  ASSERT_TRUE(recPass.Init());
  EXPECT_EQ(recPass.TextIds(), (std::map<std::string, int32_t>{
                                   {"UTO_ID_CARD_2015", 2001}, {"UTO_PASSPORT_2010", 1001}, {"UTO_RESIDENCE_BACK", 2002}}));
  EXPECT_EQ(recPass.TextIdToDocumentId("UTO_ID_CARD_2015"), 2001);
  // Unmapped keys: the leading number of a key without '|', else 0.
  EXPECT_EQ(recPass.TextIdToDocumentId("4711abc"), 4711);
  EXPECT_EQ(recPass.TextIdToDocumentId("4711|4712"), 0);
  EXPECT_EQ(recPass.TextIdToDocumentId("UNKNOWN"), 0);
  recPass.Free(true);
  EXPECT_TRUE(recPass.TextIds().empty());
  EXPECT_EQ(recognition->CallsOf(2509).size(), 1u);

  // A missing table leaves the map empty and the wrapper active.
  descriptions.erase("{\"file\": \"textids.json\"}");
  ASSERT_TRUE(recPass.Init());
  EXPECT_TRUE(recPass.TextIds().empty());
}

TEST_F(RecPassTest, FailedRecognitionLeavesAnEmptyCandidateListWithTheCode) {
  ASSERT_TRUE(recPass.Init());
  answer = 5;
  bool flag = true;
  EXPECT_EQ(Recognize(&flag), 22);
  const std::vector<TResultContainer*> lists = output.findByType(8);
  ASSERT_EQ(lists.size(), 1u);
  const auto* list = reinterpret_cast<const TCandidatesList*>(lists[0]->buffer);
  EXPECT_EQ(list->RecResult, 5u);
  EXPECT_EQ(list->Count, 0u);
  recPass.Free(true);
  EXPECT_EQ(Recognize(&flag), 13);
}

TEST_F(RecPassTest, RecognitionLoadsEveryCandidatesDescription) {
  ASSERT_TRUE(recPass.Init());
  descriptions_->calls.clear();
  answer = 29;
  bool flag = false;
  ASSERT_EQ(Recognize(&flag), 0);
  // The chosen candidate, then each listed one; -1 loads nothing.
  EXPECT_EQ(DescriptionRequests(), (std::vector<std::string>{"{\"id\":1001}", "{\"id\":1001}", "{\"id\":2001}"}));
  EXPECT_EQ(recognition->CallsOf(2703).size(), 3u);
  EXPECT_EQ(recognition->CallsOf(2703)[0].inputTypes, std::vector<uint32_t>{9});
  // The chosen candidate's description is kept as container 68.
  const std::vector<TResultContainer*> desc = output.findByType(68);
  ASSERT_EQ(desc.size(), 1u);
  EXPECT_EQ(desc[0]->buf_length, descriptions["{\"id\":1001}"].size() + 1);
  // The last description loaded (2001) asks for no handwritten check: 29
  // of the recognition is the last answer.
  EXPECT_TRUE(recognition->CallsOf(109).empty());
  EXPECT_TRUE(flag);
}

// A recognition that chooses a candidate on each of several pages: every
// chosen candidate gets its description, on its own page, while the
// descriptions are added to the same output.
TEST_F(RecPassTest, EveryChosenCandidateOfSeveralPagesGetsItsDescription) {
  ASSERT_TRUE(recPass.Init());
  chosenPages = 6;
  bool flag = false;
  ASSERT_EQ(Recognize(&flag), 0);
  std::vector<uint32_t> pages;
  for (const TResultContainer* c : output.findByType(68)) {
    EXPECT_EQ(c->buf_length, descriptions["{\"id\":1001}"].size() + 1);
    pages.push_back(c->page_idx);
  }
  EXPECT_EQ(pages, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(RecPassTest, HandwrittenCheckMergesIntoTheQualityResult) {
  ASSERT_TRUE(recPass.Init());
  candidates[2].ID = 1001;
  answer = 29;
  qualityAnswer = 0;
  bool flag = true;
  ASSERT_EQ(Recognize(&flag), 0);
  EXPECT_EQ(recognition->CallsOf(109).size(), 1u);
  // The quality module's answer decides the flag.
  EXPECT_FALSE(flag);
  const std::vector<TResultContainer*> quality = output.findByType(30);
  ASSERT_EQ(quality.size(), 1u);
  const auto* list = reinterpret_cast<const TImageQualityCheckList*>(quality[0]->buffer);
  EXPECT_EQ(list->Count, 1u);
  EXPECT_EQ(list->result, 0);
  EXPECT_EQ(recPass.ChildIds(), (std::vector<uint32_t>{2001, 2002}));
}

TEST_F(RecPassTest, ChildrenListIsMadeOnceFromTheDescription) {
  ASSERT_TRUE(recPass.Init());
  EXPECT_EQ(recPass.GetChildrenList(-1), nullptr);
  TResultContainer* list = recPass.GetChildrenList(1001);
  ASSERT_NE(list, nullptr);
  const auto* info = reinterpret_cast<const TMainDocumentInfo*>(list->buffer);
  EXPECT_EQ(info->ID, 1001u);
  ASSERT_EQ(info->ChildCount, 2u);
  EXPECT_EQ(info->ChildDocumentsList[0].ID, 2001u);
  EXPECT_EQ(info->ChildDocumentsList[1].Processed, 0xFFFFFFFFu);
  EXPECT_EQ(recPass.GetChildrenList(2001), list);
  recPass.ResetResults();
  EXPECT_EQ(recPass.GetChildrenList(0), nullptr);
}

}  // namespace

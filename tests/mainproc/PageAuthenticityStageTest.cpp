// The page pipeline's authenticity stage with the authenticity dispatcher
// registered and fake check modules behind it: the dispatcher's merged
// result is stored for the page.
#include <memory>
#include <vector>

#include "api/ProcessingOptions.h"
#include "authenticity/dispatcher/CAuthenticityLib.h"
#include "results/records/authenticity_records.h"
#include "wrappers/WrapperTestSupport.h"

namespace {

using apitest::FakeReader;

// A check of one element of the type, owned by `out`.
void addCheck(common::container::RclHolder& out, int32_t type, uint16_t elementResult) {
  TAuthenticityElement element{};
  element.ElementResult = elementResult;
  // The check starts with a count of 0 and no list, so Reserve has to make room before List[0] is
  // written and Count set to 1.
  TAuthenticityCheckResult check{type, elementResult, 0, nullptr};
  check.Reserve(1);
  check.List[0] = &element;
  check.Count = 1;
  TAuthenticityCheckList list{0, nullptr};
  list.Add(&check);
  TResultContainer c{};
  c.result_type = 20;
  c.buf_length = sizeof list;
  // The container only points at the local list, so addCopy must run before the two Clear calls
  // empty the list and the check.
  c.buffer = reinterpret_cast<uint8_t*>(&list);
  out.addCopy(c);
  list.Clear();
  check.Clear();
}

class PageAuthenticityStageTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
    // The same id is used again in TearDown to unregister the dispatcher.
    ASSERT_TRUE(orchestrator.Register(std::make_shared<CAuthenticityLib>(), kDispatcherId, "CAuthenticityLib", {}));
    // Ultraviolet luminescence fails, B900 ink passes.
    checks = AddStandIn({800, 2000}, [](const wraptest::Call& call, common::container::RclHolder& out) {
      // Command 800 yields check type 0x1 with result 0, and command 2000 yields type 0x2 with
      // result 1, so each stored pair shows which command produced it.
      addCheck(out, call.command == 800 ? 0x1 : 0x2, call.command == 800 ? 0 : 1);
      return 0;
    });
    lumtar::Wrappers().visualOcr.SetName("Plendar");
    ASSERT_TRUE(lumtar::Wrappers().visualOcr.Init());
  }
  void TearDown() override {
    lumtar::Wrappers().visualOcr.Free(true);
    // The flags and the check mode are set through accessors outside the fixture, so they are
    // zeroed here to keep them from reaching the next test.
    lumtar40::State().processingFlags = 0;
    lumtar40::Options().authenticityCheckMode = 0;
    common::modularity::ModuleOrchestrator::Instance().Unregister(kDispatcherId);
    WrapperTest::TearDown();
  }
  static constexpr uint64_t kDispatcherId = 0x7a6f0016;
  std::shared_ptr<wraptest::StandIn> checks;
};

TEST_F(PageAuthenticityStageTest, StoresTheDispatchersResultForThePage) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->rotateResultImages = false;
  auto image = std::make_unique<TScannedImage>();
  image->image.Create(64, 48, 24);
  image->flags = 0x2 | 0x40;
  image->light = 6;
  // The reader's image list takes ownership, and `image` is null afterwards.
  reader->currentImages.items.push_back(std::move(image));
  object->SetCurrentPage(-1);
  object->extendedProcessing = false;
  // Both check types are enabled, so the absence of 0x2 from the result below does not come from
  // this option.
  lumtar40::Options().authenticityCheckMode = 0x1 | 0x2;
  object->NewDocumentId(0x200);
  object->SetupProcessingFlags(0x200);
  object->ActualProcessing(false, true, false);

  EXPECT_FALSE(checks->CallsOf(800).empty());
  const TResultContainer* stored = object->FindResultByType(20);
  ASSERT_NE(stored, nullptr);
  ASSERT_NE(static_cast<const void*>(stored->buffer), nullptr);
  const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(stored->buffer);
  std::vector<std::pair<int32_t, int32_t>> found;
  for (int32_t i = 0; i < list->Count; ++i) found.emplace_back(list->List[i]->Type, list->List[i]->Result);
  // Pairs sort by type, then result, so the comparison does not depend on the order of the stored
  // checks.
  std::sort(found.begin(), found.end());
  // Without an MRZ located on the page the B900 check is not asked for.
  EXPECT_EQ(found, (std::vector<std::pair<int32_t, int32_t>>{{0x1, 0}}));
}

}  // namespace

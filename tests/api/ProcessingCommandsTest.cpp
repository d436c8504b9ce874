// The processing and result commands: processing without the processing
// libraries, result lists, results handed in by the host (external
// containers, chip data) and the seal re-check that follows them.
#include "ApiTestSupport.h"
#include "api/ProcessingOptions.h"
#include "modularity/FakeModule.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"
#include "results/records/barcode_records.h"

namespace {

using apitest::ApiTest;
using common::modularity::ModuleOrchestrator;

class ProcessingCommandsTest : public ApiTest {
 protected:
  void Store(TResultContainer c) {
    object->AddResult(&c, false);
    apitest::Release(c);
  }
};

TEST_F(ProcessingCommandsTest, ProcessingWithoutItsLibrariesReportsNotAvailable) {
  AddReader(reader_kind::kOwn);
  TResultContainerPointersList* list = nullptr;
  EXPECT_EQ(Run(25, 6, reinterpret_cast<intptr_t>(&list)), 26);
  EXPECT_EQ(list, &object->Results());  // handed out also when processing failed
  EXPECT_EQ(Run(77, 6, 0), 26);
  TResultContainerList images{0, nullptr};
  EXPECT_EQ(Run(36, 0, 1), 12);
  EXPECT_EQ(Run(36, reinterpret_cast<intptr_t>(&images), 0), 12);
  EXPECT_EQ(Run(36, reinterpret_cast<intptr_t>(&images), 1), 26);
  TResultContainer* rechecked = reinterpret_cast<TResultContainer*>(1);
  EXPECT_EQ(Run(0x20000003, 0, 0), 12);
  EXPECT_EQ(Run(0x20000003, 0, reinterpret_cast<intptr_t>(&rechecked)), 0);
  EXPECT_EQ(rechecked, nullptr);
  EXPECT_EQ(Run(43), -1);
  EXPECT_EQ(Run(70), -1);
  EXPECT_EQ(Run(79), -1);
}

TEST_F(ProcessingCommandsTest, ClearingKeepsTheResultsOnlyInMultiPageMode) {
  Store(apitest::TextResult(3, {{51, "P<UTO"}}));
  EXPECT_EQ(Run(71), 0);
  EXPECT_EQ(object->Results().Count, 1u);  // multi-page mode is on at start
  AddReader(reader_kind::kOwn);
  EXPECT_EQ(Run(84, 0), 0);
  EXPECT_EQ(Run(71), 0);
  EXPECT_EQ(object->Results().Count, 0u);
  EXPECT_EQ(object->CurrentPage(), -1);
  Store(apitest::TextResult(3, {{51, "P<UTO"}}));
  object->SetCurrentPage(4);
  EXPECT_EQ(Run(0x20000014), 0);
  EXPECT_EQ(object->Results().Count, 0u);
  EXPECT_EQ(object->CurrentPage(), -1);
  EXPECT_EQ(object->LastAssignedPage(), -2);
}

TEST_F(ProcessingCommandsTest, TheResultListsOfTheHost) {
  AddReader(reader_kind::kVirtual);
  Store(apitest::TextResult(3, {{51, "P<UTO"}}));
  Store(apitest::BytesResult(48, "session"));
  Store(apitest::TextResult(102, {{1, "chip"}}));
  TResultContainerPointersList* safe = nullptr;
  ASSERT_EQ(Run(0x20000010, 0, reinterpret_cast<intptr_t>(&safe)), 0);
  ASSERT_EQ(safe->Count, 1u);
  EXPECT_EQ(safe->List[0]->result_type, 3u);
  TResultContainerPointersList* images = nullptr;
  ASSERT_EQ(Run(0x2000000f, 0, reinterpret_cast<intptr_t>(&images)), 0);
  EXPECT_EQ(images, &object->ImageResults());
}

TEST_F(ProcessingCommandsTest, ExternalImagesAreCopiedNotShared) {
  TRawImageContainer* image = apitest::MakeImage(4, 4, 8);
  TResultContainer c{};
  c.result_type = 1;
  c.buf_length = sizeof(TRawImageContainer);
  c.buffer = reinterpret_cast<uint8_t*>(image);
  TResultContainerList list{1, &c};
  object->SetCurrentPage(2);
  EXPECT_EQ(Run(121, reinterpret_cast<intptr_t>(&list)), 0);
  ASSERT_EQ(object->Results().Count, 1u);
  const auto* stored = reinterpret_cast<const TRawImageContainer*>(object->Results().List[0]->buffer);
  EXPECT_NE(stored->bits, image->bits);
  EXPECT_EQ(object->Results().List[0]->page_idx, 2u);
  const uint8_t pixel = image->bits[5];
  apitest::FreeImage(image);  // the host frees its own image at once
  EXPECT_EQ(stored->bits[5], pixel);
  TResultContainerList empty{0, nullptr};
  EXPECT_EQ(Run(121, reinterpret_cast<intptr_t>(&empty)), 0);
  EXPECT_EQ(Run(121, 0), 12);
}

TEST_F(ProcessingCommandsTest, ChipDataReplacesTheStoredChipResults) {
  Store(apitest::TextResult(102, {{1, "old chip"}}));
  Store(apitest::BytesResult(48, "old session"));
  Store(apitest::TextResult(3, {{51, "P<UTO"}}));
  TResultContainerList empty{0, nullptr};
  EXPECT_EQ(Run(0x20000018, 0, reinterpret_cast<intptr_t>(&empty)), 0);
  EXPECT_EQ(object->Results().Count, 3u);
  TResultContainer chip[2] = {apitest::TextResult(102, {{1, "new chip"}}, 0), apitest::BytesResult(25, "stripe", 0)};
  TResultContainerList list{2, chip};
  EXPECT_EQ(Run(0x20000018, 0, reinterpret_cast<intptr_t>(&list)), 0);
  std::vector<uint32_t> types;
  for (uint32_t i = 0; i < object->Results().Count; ++i) types.push_back(object->Results().List[i]->result_type);
  EXPECT_EQ(types, (std::vector<uint32_t>{3, 102}));
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(object->FindResultByTypeAndIndex(102, 0)->buffer);
  EXPECT_STREQ(info->pArrayFields[0].Buf_Text, "new chip");
  apitest::Release(chip[0]);
  apitest::Release(chip[1]);
}

// A barcode whose payload is an ICAO IDB seal.
TResultContainer SealBarcode() {
  auto* info = new TDocBarCodeInfo{1, results::NewArray<TDocBarCodeField>(1)};
  info->pArrayFields[0].bcCountModule = 1;
  info->pArrayFields[0].bcDataModule = results::NewArray<TBarCodeModule>(1);
  info->pArrayFields[0].bcDataModule[0].mData = results::NewBytes("RDBBNK6ADJL2PECXOABAHIMWDAQEE6ATAXHCCNJVXVGK5TEHZJGMV", 53);
  info->pArrayFields[0].bcDataModule[0].mLength = 53;
  TResultContainer c{};
  c.result_type = 5;
  c.buf_length = sizeof(TDocBarCodeInfo);
  c.buffer = reinterpret_cast<uint8_t*>(info);
  return c;
}

TEST_F(ProcessingCommandsTest, HandedInResultsRecheckTheSealAuthenticity) {
  common::container::RclHolder output;
  auto module = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{1102},
      [&output](int, const TResultContainerList* input, const char*, TResultContainerList** out, char**) {
        EXPECT_GE(input->Count, 2u);
        output.clear();
        output.addOwned(apitest::AuthenticityResult({{0x10000, {50}}}, 0));
        *out = &output.list();
        return 0;
      });
  ASSERT_TRUE(ModuleOrchestrator::Instance().Register(module, 0xBEEF, "seal", {}));
  object->SetCurrentPage(0);
  Store(apitest::AuthenticityResult({{1, {1}}}, 0));
  TResultContainer barcode = SealBarcode();
  TResultContainerList list{1, &barcode};

  // Without the barcode-authenticity mode nothing is re-checked.
  EXPECT_EQ(Run(121, reinterpret_cast<intptr_t>(&list)), 0);
  EXPECT_EQ(module->CallCount(1102), 0);
  ASSERT_EQ(Run(50, 0x10000), 0);
  EXPECT_EQ(Run(121, reinterpret_cast<intptr_t>(&list)), 0);
  EXPECT_EQ(module->CallCount(1102), 1);
  const auto* checks = static_cast<const TAuthenticityCheckList*>(object->FindResultBuffer(20));
  ASSERT_NE(checks, nullptr);
  ASSERT_EQ(checks->Count, 2);
  EXPECT_EQ(checks->List[1]->Type, 0x10000);
  // The seal element is there now: no further re-check.
  EXPECT_EQ(Run(121, reinterpret_cast<intptr_t>(&list)), 0);
  EXPECT_EQ(module->CallCount(1102), 1);
  apitest::Release(barcode);
  ModuleOrchestrator::Instance().Unregister(0xBEEF);
}

}  // namespace

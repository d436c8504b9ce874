// The processing and result commands: processing without the processing
// libraries, result lists, results handed in by the host (external
// containers, chip data) and the seal re-check that follows them.
#include "ApiTestSupport.h"
#include "api/ProcessingOptions.h"
#include "codeconvertor/CodeConvertorModule.h"
#include "common/files/FilePathCallback.h"
#include "modularity/FakeModule.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"
#include "results/records/authenticity_records.h"
#include "results/records/barcode_records.h"
#include "results/records/visual_field_records.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

using apitest::ApiTest;
using common::modularity::ModuleOrchestrator;

// Sends numbered commands through Run() and checks the return code and the result lists of the
// main object. Results get there in two ways: Store() adds them directly, while commands 121 and
// 0x20000018 take a container list owned by the host, which must be copied in depth because the
// host's memory soon goes away. The later tests register modules that answer command 1102 and
// follow how a seal barcode among the results adds a check to the authenticity verdict. The module
// orchestrator is a shared instance, so those tests unregister their modules at the end.
class ProcessingCommandsTest : public ApiTest {
 protected:
  // Takes over the container: it is released as soon as it has been added, so a test can pass a
  // temporary and has nothing left to free.
  void Store(TResultContainer c) {
    object->AddResult(&c, false);
    apitest::Release(c);
  }
};

TEST_F(ProcessingCommandsTest, ProcessingOnAReaderWithoutLightsOrShots) {
  AddReader(reader_kind::kOwn);
  TResultContainerPointersList* list = nullptr;
  // No light to shoot: the run goes through with nothing to process.
  EXPECT_EQ(Run(25, 6, reinterpret_cast<intptr_t>(&list)), 0);
  // The command hands out the address of the object's own list, not a copy of it.
  EXPECT_EQ(list, &object->Results());
  // The reader cannot shoot: the single shot answers the reader's code.
  EXPECT_EQ(Run(77, 6, 0), -1);
  TResultContainerList images{0, nullptr};
  // The list pointer and the last argument are both required; leaving out either one gives 12.
  EXPECT_EQ(Run(36, 0, 1), 12);
  EXPECT_EQ(Run(36, reinterpret_cast<intptr_t>(&images), 0), 12);
  // No image could be loaded.
  EXPECT_EQ(Run(36, reinterpret_cast<intptr_t>(&images), 1), 12);
  // Starts as a non-null dummy, so the null expected below proves that the command itself writes
  // the pointer when there is nothing to return.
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
  // Argument 0 switches multi-page mode off. The same command 71 that kept the result above now
  // empties the list and resets the page to -1.
  EXPECT_EQ(Run(84, 0), 0);
  EXPECT_EQ(Run(71), 0);
  EXPECT_EQ(object->Results().Count, 0u);
  EXPECT_EQ(object->CurrentPage(), -1);
  Store(apitest::TextResult(3, {{51, "P<UTO"}}));
  // A page other than -1 is set first, so that the reset by the next command can be seen.
  object->SetCurrentPage(4);
  EXPECT_EQ(Run(0x20000014), 0);
  EXPECT_EQ(object->Results().Count, 0u);
  EXPECT_EQ(object->CurrentPage(), -1);
  // The last assigned page is reset to -2, not to the -1 used for the current page, so the two
  // values differ after a reset.
  EXPECT_EQ(object->LastAssignedPage(), -2);
}

TEST_F(ProcessingCommandsTest, TheResultListsOfTheHost) {
  AddReader(reader_kind::kVirtual);
  Store(apitest::TextResult(3, {{51, "P<UTO"}}));
  Store(apitest::BytesResult(48, "session"));
  Store(apitest::TextResult(102, {{1, "chip"}}));
  TResultContainerPointersList* safe = nullptr;
  ASSERT_EQ(Run(0x20000010, 0, reinterpret_cast<intptr_t>(&safe)), 0);
  // Of the three stored types 3, 48 and 102 only the first is in this list.
  ASSERT_EQ(safe->Count, 1u);
  EXPECT_EQ(safe->List[0]->result_type, 3u);
  TResultContainerPointersList* images = nullptr;
  ASSERT_EQ(Run(0x2000000f, 0, reinterpret_cast<intptr_t>(&images)), 0);
  // As with the full results, the caller gets the address of the object's own image list.
  EXPECT_EQ(images, &object->ImageResults());
}

TEST_F(ProcessingCommandsTest, ExternalImagesAreCopiedNotShared) {
  TRawImageContainer* image = apitest::MakeImage(4, 4, 8);
  TResultContainer c{};
  c.result_type = 1;
  c.buf_length = sizeof(TRawImageContainer);
  c.buffer = reinterpret_cast<uint8_t*>(image);
  TResultContainerList list{1, &c};
  // The container is handed in with a page index of 0, yet the stored copy must carry the current
  // page, 2.
  object->SetCurrentPage(2);
  EXPECT_EQ(Run(121, reinterpret_cast<intptr_t>(&list)), 0);
  ASSERT_EQ(object->Results().Count, 1u);
  const auto* stored = reinterpret_cast<const TRawImageContainer*>(object->Results().List[0]->buffer);
  // Different pixel addresses show that the copy reaches past the container structure down to the
  // image data.
  EXPECT_NE(stored->bits, image->bits);
  EXPECT_EQ(object->Results().List[0]->page_idx, 2u);
  // The pixel is read before the image is freed, as only the stored copy may be looked at
  // afterwards.
  const uint8_t pixel = image->bits[5];
  apitest::FreeImage(image);  // the host frees its own image at once
  EXPECT_EQ(stored->bits[5], pixel);
  TResultContainerList empty{0, nullptr};
  // An empty list is valid and does nothing, while a null list is refused with 12.
  EXPECT_EQ(Run(121, reinterpret_cast<intptr_t>(&empty)), 0);
  EXPECT_EQ(Run(121, 0), 12);
}

TEST_F(ProcessingCommandsTest, ChipDataReplacesTheStoredChipResults) {
  Store(apitest::TextResult(102, {{1, "old chip"}}));
  Store(apitest::BytesResult(48, "old session"));
  Store(apitest::TextResult(3, {{51, "P<UTO"}}));
  TResultContainerList empty{0, nullptr};
  // An empty list brings no new chip data, so nothing is replaced and all three results stay.
  EXPECT_EQ(Run(0x20000018, 0, reinterpret_cast<intptr_t>(&empty)), 0);
  EXPECT_EQ(object->Results().Count, 3u);
  TResultContainer chip[2] = {apitest::TextResult(102, {{1, "new chip"}}, 0), apitest::BytesResult(25, "stripe", 0)};
  TResultContainerList list{2, chip};
  // Both old results, 102 and 48, are removed, the type 3 result stays in front and the new 102
  // follows it. The type 25 container handed in along with it is not stored.
  EXPECT_EQ(Run(0x20000018, 0, reinterpret_cast<intptr_t>(&list)), 0);
  std::vector<uint32_t> types;
  for (uint32_t i = 0; i < object->Results().Count; ++i) types.push_back(object->Results().List[i]->result_type);
  EXPECT_EQ(types, (std::vector<uint32_t>{3, 102}));
  // The type list alone could not tell the old chip result from the new one, so the text is
  // compared too.
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(object->FindResultByTypeAndIndex(102, 0)->buffer);
  EXPECT_STREQ(info->pArrayFields[0].Buf_Text, "new chip");
  apitest::Release(chip[0]);
  apitest::Release(chip[1]);
}

// A text-field list as a host builds it: every array comes from its own
// new[], without the allocation header our records carry.
struct HostTextFields {
  TSymbolResult symbols[2]{};
  TStringResultSDK* lines = new TStringResultSDK[1]{};
  TDocVisualExtendedField* fields = new TDocVisualExtendedField[2]{};
  char value[8] = "AB";
  // Uses the fields pointer in its initialiser, so it has to be declared after that member.
  TDocVisualExtendedInfo info{2, fields, 2};

  HostTextFields() {
    symbols[0].ListOfCandidates[0].SymbolCode = 'A';
    symbols[1].ListOfCandidates[0].SymbolCode = 'B';
    lines[0].SymbolsCount = 2;
    lines[0].StringResult = symbols;
    fields[0].FieldType = 25;
    std::strcpy(fields[0].FieldName, "Document number");
    fields[0].Buf_Text = value;
    // The length counts the closing zero: "AB" takes 3 bytes.
    fields[0].Buf_Length = 3;
    fields[0].StringsCount = 1;
    fields[0].StringsResult = lines;
    // The second field gets nothing but its type, which puts null pointers and zero counts through
    // the copy as well.
    fields[1].FieldType = 8;
  }
  // Only the two heap arrays need freeing; the symbols, the value and the info record are members
  // and go with the object.
  ~HostTextFields() {
    delete[] lines;
    delete[] fields;
  }
  // The container points into this object. It is valid only as long as the object lives, and must
  // not be given to apitest::Release.
  TResultContainer Container(uint32_t type) {
    TResultContainer c{};
    c.result_type = type;
    c.buf_length = sizeof info;
    c.buffer = reinterpret_cast<uint8_t*>(&info);
    return c;
  }
};

TEST_F(ProcessingCommandsTest, HostBuiltTextFieldsAreCopiedByTheirOwnCounts) {
  struct Case {
    const char* name;
    int32_t command;
    uint32_t type;
  };
  // The same record goes through both commands that accept host data, so the two are held to the
  // same copying rules.
  const Case cases[] = {{"external containers", 121, 3}, {"chip data", 0x20000018, 102}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    object->SetCurrentPage(0);
    {
      HostTextFields host;
      TResultContainer c = host.Container(k.type);
      TResultContainerList list{1, &c};
      // Command 121 expects the list in the first argument, 0x20000018 in the second.
      if (k.command == 121)
        ASSERT_EQ(Run(k.command, reinterpret_cast<intptr_t>(&list)), 0);
      else
        ASSERT_EQ(Run(k.command, 0, reinterpret_cast<intptr_t>(&list)), 0);
    }  // the host frees everything it built at once
    const TResultContainer* stored = object->FindResultByTypeAndIndex(k.type, 0);
    ASSERT_NE(stored, nullptr);
    const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(stored->buffer);
    ASSERT_EQ(info->nFields, 2u);
    // The host's arrays have no allocation header, so a count read from it shows that the array
    // was allocated anew for the stored copy.
    ASSERT_EQ(results::ArrayCount(info->pArrayFields), 2u);
    const TDocVisualExtendedField& number = info->pArrayFields[0];
    EXPECT_EQ(number.FieldType, 25u);
    EXPECT_STREQ(number.FieldName, "Document number");
    EXPECT_STREQ(number.Buf_Text, "AB");
    EXPECT_EQ(number.Buf_Length, 3);
    ASSERT_EQ(number.StringsCount, 1);
    ASSERT_EQ(results::ArrayCount(number.StringsResult), 1u);
    ASSERT_EQ(number.StringsResult[0].SymbolsCount, 2u);
    // The last symbol of the line is checked, three levels below the info record, so a copy that
    // stopped at the fields or lines would fail.
    EXPECT_EQ(number.StringsResult[0].StringResult[1].ListOfCandidates[0].SymbolCode, uint32_t{'B'});
    EXPECT_EQ(info->pArrayFields[1].FieldType, 8u);
    // Packed members: compared by value, never bound to a reference.
    const char* secondText = info->pArrayFields[1].Buf_Text;
    const TStringResultSDK* secondLines = info->pArrayFields[1].StringsResult;
    EXPECT_EQ(secondText, nullptr);
    EXPECT_EQ(secondLines, nullptr);
    // The stored copy is released with the results (checked under ASan).
    object->RemoveResultsOfType(k.type);
    EXPECT_EQ(object->FindResultByTypeAndIndex(k.type, 0), nullptr);
  }
}

TEST_F(ProcessingCommandsTest, HostRecordsWithImpossibleCountsAreRefused) {
  object->SetCurrentPage(0);
  struct Case {
    const char* name;
    // A plain function pointer is enough here, since the lambdas in the table capture nothing.
    void (*spoil)(HostTextFields&);
  };
  // Each case spoils one count at a different level and leaves the rest of the record valid, so a
  // refusal can only come from that count. The pointers stay untouched, which lets the destructor
  // still free the arrays.
  const Case cases[] = {
      {"field count", [](HostTextFields& h) { h.info.nFields = 1u << 30; }},
      {"line count", [](HostTextFields& h) { h.fields[0].StringsCount = -1; }},
      {"symbol count", [](HostTextFields& h) { h.lines[0].SymbolsCount = 0xFFFFFFFFu; }},
      {"value length", [](HostTextFields& h) { h.fields[0].Buf_Length = -5; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new record for each case keeps the damage of one from reaching the next.
    HostTextFields host;
    k.spoil(host);
    TResultContainer c = host.Container(3);
    TResultContainerList list{1, &c};
    // The command still returns 0 for a refused record; the refusal shows only in the missing
    // result.
    EXPECT_EQ(Run(121, reinterpret_cast<intptr_t>(&list)), 0);
    EXPECT_EQ(object->FindResultByTypeAndIndex(3, 0), nullptr);
  }
}

TEST_F(ProcessingCommandsTest, HostBuiltAuthenticityIsCopiedByItsOwnCountsOrRefused) {
  object->SetCurrentPage(0);
  {
    // A count without an array: refused and logged, nothing stored.
    TAuthenticityCheckList broken{2, nullptr};
    TResultContainer c{};
    c.result_type = 20;
    c.buf_length = sizeof broken;
    c.buffer = reinterpret_cast<uint8_t*>(&broken);
    TResultContainerList list{1, &c};
    // As the return code is 0 here too, the log is the place where the refusal can be noticed.
    // Exactly one line is expected for the one broken container.
    modtest::LogCapture log;
    EXPECT_EQ(Run(121, reinterpret_cast<intptr_t>(&list)), 0);
    EXPECT_EQ(object->FindResultBuffer(20), nullptr);
    size_t refused = 0;
    for (const auto& line : log.Take())
      if (line.message.find("can't store a copy of result type 20") != std::string::npos) ++refused;
    EXPECT_EQ(refused, 1u);
  }
  {
    // The host's own arrays, read by their counts.
    TRect rects[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    TAreaArray areas{2, rects, nullptr};
    TAuthenticityElement element{};
    element.ElementType = 9;
    element.AreaList = &areas;
    // The elements are held as untyped pointers, which is why the stored one is cast back before
    // it is read below.
    void* elements[1] = {&element};
    TAuthenticityCheckResult check{1, 1, 1, elements};
    TAuthenticityCheckResult* checks[1] = {&check};
    TAuthenticityCheckList host{1, checks};
    TResultContainer c{};
    c.result_type = 20;
    c.buf_length = sizeof host;
    c.buffer = reinterpret_cast<uint8_t*>(&host);
    TResultContainerList list{1, &c};
    ASSERT_EQ(Run(121, reinterpret_cast<intptr_t>(&list)), 0);
  }
  // The host's records were local to the block above and are gone by now, so everything read from
  // here on must belong to the stored copy.
  const auto* stored = static_cast<const TAuthenticityCheckList*>(object->FindResultBuffer(20));
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->Count, 1);
  ASSERT_EQ(results::ArrayCount(stored->List), 1u);
  const auto* element = static_cast<const TAuthenticityElement*>(stored->List[0]->List[0]);
  EXPECT_EQ(element->ElementType, 9);
  ASSERT_NE(element->AreaList, nullptr);
  ASSERT_EQ(results::ArrayCount(element->AreaList->List), 2u);
  // The last number of the last rectangle, {5, 6, 7, 8}, is 8; it is right only if both rectangles
  // were copied in full.
  EXPECT_EQ(element->AreaList->List[1].bottom, 8);
}

TEST_F(ProcessingCommandsTest, HostBuiltBarcodesAreCopiedByTheirOwnCounts) {
  object->SetCurrentPage(0);
  {
    uint8_t payload[3] = {1, 2, 3};
    // Two modules, but only the first gets a payload, so one copy has to cover both a filled and
    // an empty module.
    auto* modules = new TBarCodeModule[2]{};
    modules[0].mLength = 3;
    modules[0].mData = payload;
    auto* fields = new TDocBarCodeField[1]{};
    fields[0].bcCountModule = 2;
    fields[0].bcDataModule = modules;
    TDocBarCodeInfo info{1, fields};
    TResultContainer c{};
    c.result_type = 5;
    c.buf_length = sizeof info;
    c.buffer = reinterpret_cast<uint8_t*>(&info);
    TResultContainerList list{1, &c};
    ASSERT_EQ(Run(121, reinterpret_cast<intptr_t>(&list)), 0);
    // Freed right after the command and before any check, so a copy that kept these pointers would
    // be caught reading freed memory under ASan.
    delete[] modules;
    delete[] fields;
  }
  const auto* info = static_cast<const TDocBarCodeInfo*>(object->FindResultBuffer(5));
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->nFields, 1u);
  const TDocBarCodeField& field = info->pArrayFields[0];
  ASSERT_EQ(field.bcCountModule, 2);
  ASSERT_EQ(results::ArrayCount(field.bcDataModule), 2u);
  ASSERT_EQ(field.bcDataModule[0].mLength, 3);
  // The last of the three payload bytes, to show that the whole length was copied.
  EXPECT_EQ(field.bcDataModule[0].mData[2], 3);
  // A module without data must keep its null pointer and not get an empty allocation.
  EXPECT_EQ(field.bcDataModule[1].mData, nullptr);
}

// A barcode whose payload is an ICAO IDB seal.
TResultContainer SealBarcode() {
  // Unlike the host records above, this one is built with the results helpers, so apitest::Release
  // can free it. The caller has to do that, or pass the container to Store(), which does.
  auto* info = new TDocBarCodeInfo{1, results::NewArray<TDocBarCodeField>(1)};
  info->pArrayFields[0].bcCountModule = 1;
  info->pArrayFields[0].bcDataModule = results::NewArray<TBarCodeModule>(1);
  // The text is 53 characters long. The length given here and the one in mLength must agree,
  // because the payload is read by its length.
  info->pArrayFields[0].bcDataModule[0].mData = results::NewBytes("RDBBNK6ADJL2PECXOABAHIMWDAQEE6ATAXHCCNJVXVGK5TEHZJGMV", 53);
  info->pArrayFields[0].bcDataModule[0].mLength = 53;
  TResultContainer c{};
  c.result_type = 5;
  c.buf_length = sizeof(TDocBarCodeInfo);
  c.buffer = reinterpret_cast<uint8_t*>(info);
  return c;
}

TEST_F(ProcessingCommandsTest, HandedInResultsRecheckTheSealAuthenticity) {
  // The fake module returns a pointer to this holder's list, and its lambda refers to the holder,
  // so it must outlive every call to the module.
  common::container::RclHolder output;
  auto module = std::make_shared<modtest::FakeModule>(
      std::initializer_list<int32_t>{1102},
      [&output](int, const TResultContainerList* input, const char*, TResultContainerList** out, char**) {
        EXPECT_GE(input->Count, 2u);
        // Dropped before each answer, so that a second call would not return the first answer
        // again along with its own.
        output.clear();
        output.addOwned(apitest::AuthenticityResult({{0x10000, {50}}}, 0));
        *out = &output.list();
        return 0;
      });
  ASSERT_TRUE(ModuleOrchestrator::Instance().Register(module, 0xBEEF, "seal", {}));
  object->SetCurrentPage(0);
  // Gives the page a verdict of its own, which the seal check can then be added to.
  Store(apitest::AuthenticityResult({{1, {1}}}, 0));
  TResultContainer barcode = SealBarcode();
  TResultContainerList list{1, &barcode};

  // Without the barcode-authenticity mode nothing is re-checked.
  EXPECT_EQ(Run(121, reinterpret_cast<intptr_t>(&list)), 0);
  EXPECT_EQ(module->CallCount(1102), 0);
  // Switches on the barcode-authenticity mode. The identical command before this line left the
  // module uncalled; the one after it calls the module once.
  ASSERT_EQ(Run(50, 0x10000), 0);
  EXPECT_EQ(Run(121, reinterpret_cast<intptr_t>(&list)), 0);
  EXPECT_EQ(module->CallCount(1102), 1);
  const auto* checks = static_cast<const TAuthenticityCheckList*>(object->FindResultBuffer(20));
  ASSERT_NE(checks, nullptr);
  // The verdict stored at the start stays first and the module's check is added as the second,
  // within the same container.
  ASSERT_EQ(checks->Count, 2);
  EXPECT_EQ(checks->List[1]->Type, 0x10000);
  // The seal element is there now: no further re-check.
  EXPECT_EQ(Run(121, reinterpret_cast<intptr_t>(&list)), 0);
  // The count is still 1 after a third command with the same barcode, so a finished re-check is
  // not repeated.
  EXPECT_EQ(module->CallCount(1102), 1);
  apitest::Release(barcode);
  ModuleOrchestrator::Instance().Unregister(0xBEEF);
}

// With the payload conversion module itself answering 1102: its barcode
// format check of the seal is merged into the stored authenticity result.
void AnswerFromDataFolder(const char* name, char* answer) {
  const std::string path = (std::filesystem::path(TAVRIN_DATA_DIR) / name).string();
  // One byte is kept back for the closing zero, which string::copy does not write. A longer path
  // is cut to fit the buffer.
  const size_t n = std::min(path.size(), kFilePathBufferSize - 1);
  path.copy(answer, n);
  answer[n] = '\0';
}

// The stored authenticity container of a page, or null.
const TAuthenticityCheckList* ChecksOfPage(Lumtar40& object, uint32_t page) {
  // The list pointer and each entry are tested before use, so an empty result list simply gives
  // null.
  const TResultContainerPointersList& list = object.Results();
  for (uint32_t i = 0; list.List && i < list.Count; ++i)
    if (list.List[i] && list.List[i]->result_type == 20 && list.List[i]->page_idx == page)
      return reinterpret_cast<const TAuthenticityCheckList*>(list.List[i]->buffer);
  return nullptr;
}

// Counts the verdict containers over all pages. The test uses it to show that seal checks were
// merged into existing verdicts and not stored as additional containers.
size_t AuthenticityContainers(Lumtar40& object) {
  const TResultContainerPointersList& list = object.Results();
  size_t n = 0;
  // The condition is added as 0 or 1, so null entries and other types count for nothing.
  for (uint32_t i = 0; list.List && i < list.Count; ++i) n += list.List[i] && list.List[i]->result_type == 20;
  return n;
}

// One situation for the re-check: where seals lie before the command, whether it brings one more,
// and which pages must end up with a seal check.
struct SealRow {
  const char* name;
  int32_t currentPage;
  std::vector<uint32_t> storedSealPages;  // seals stored before the call
  bool handInSeal;                        // a seal handed in, stored on the current page
  std::vector<uint32_t> sealPages;        // pages whose verdict gets the seal check
};

// The second row hands in nothing, so even an empty list must start the re-check, and for a page
// other than the current one. The third expects a check on both pages, not just on the one that
// received the new seal.
const SealRow kSealRows[] = {
    {"a seal handed in on the current page", 0, {}, true, {0}},
    {"a seal on an earlier page only", 1, {0}, false, {0}},
    {"seals on an earlier page and the current one", 1, {0}, true, {0, 1}},
};

TEST_F(ProcessingCommandsTest, SealRecheckByTheConversionModule) {
  // The callback gives the file paths for this test. It is removed again at the end because it is
  // set globally and not on the object.
  SetFilePathFunction(&AnswerFromDataFolder);
  ASSERT_TRUE(ModuleOrchestrator::Instance().Register(std::make_shared<::CCodeConvertor>(), 0xC0DE10,
                                                      "CCodeConvertor", {}));
  ASSERT_EQ(Run(50, 0x10000), 0);
  for (const SealRow& row : kSealRows) {
    SCOPED_TRACE(row.name);
    // Results of the row before would otherwise add to the container count and already hold seal
    // checks.
    object->FlushResultsList(false);
    object->SetCurrentPage(row.currentPage);
    // Every page of a seal has a verdict of its own before the re-check.
    for (uint32_t page : row.sealPages) Store(apitest::AuthenticityResult({{1, {1}}}, page));
    for (uint32_t page : row.storedSealPages) {
      TResultContainer stored = SealBarcode();
      // Set before storing, as the seal has to lie on the page named by the row and not on the
      // current one.
      stored.page_idx = page;
      Store(stored);
    }
    TResultContainer barcode = SealBarcode();
    // Without a seal to hand in, the list has count 0 and a null pointer, the valid empty form.
    TResultContainerList list{row.handInSeal ? 1u : 0u, row.handInSeal ? &barcode : nullptr};
    EXPECT_EQ(Run(121, reinterpret_cast<intptr_t>(&list)), 0);
    // The barcode is built for every row, so it is released even when the list left it out.
    apitest::Release(barcode);
    // One verdict was stored for each seal page, and the number must not grow through the
    // re-check.
    EXPECT_EQ(AuthenticityContainers(*object), row.sealPages.size());
    for (uint32_t page : row.sealPages) {
      SCOPED_TRACE(page);
      const TAuthenticityCheckList* checks = ChecksOfPage(*object, page);
      ASSERT_NE(checks, nullptr);
      ASSERT_EQ(checks->Count, 2);
      // The page's own check of type 1 keeps its place; the seal check comes after it and holds a
      // single element.
      EXPECT_EQ(checks->List[0]->Type, 1);
      const TAuthenticityCheckResult* seal = checks->List[1];
      EXPECT_EQ(seal->Type, 0x10000);
      ASSERT_EQ(seal->Count, 1);
      EXPECT_EQ(static_cast<const TAuthenticityElement*>(seal->List[0])->ElementType, 50);
    }
  }
  ModuleOrchestrator::Instance().Unregister(0xC0DE10);
  SetFilePathFunction(nullptr);
}

}  // namespace

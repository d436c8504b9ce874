// _CheckResult over the stored results: which container an index finds, the
// JSON form, files and the clipboard; _ResultTypeAvailable; the host's raw
// image containers.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "ApiTestSupport.h"
#include "api/ResultListOps.h"
#include "api/ResultQueries.h"
#include "doctype/descriptions/DocDesc.h"
#include "modularity/ModuleOrchestrator.h"
#include "platform/clipboard.h"
#include "results/records/barcode_records.h"
#include "results/records/candidate_records.h"
#include "results/records/image_result_records.h"
#include "results/records/status_records.h"

namespace {

using apitest::ApiTest;
using lumtar40::CheckResult;

class ResultExportTest : public ApiTest {
 protected:
  // The container arrives by value, but its blocks are still the caller's, so releasing it here
  // ends the caller's use of them too. Records passed with release on must be built from heap
  // blocks that Release can free. Pass false when the stored result goes on sharing the blocks, as
  // the image in the Status and Images test does.
  void Store(TResultContainer c, bool release = true) {
    object->AddResult(&c, false);
    if (release) apitest::Release(c);
  }
  // A file that cannot be opened gives an empty string, so a missing output fails the comparison
  // instead of stopping the test.
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The parameter is the address of the string's own buffer, so the string must live until the
  // query returns. A temporary lasts to the end of the full expression, which is enough for a
  // direct call.
  static intptr_t PathParam(const std::string& path) { return reinterpret_cast<intptr_t>(path.c_str()); }
};

TEST_F(ResultExportTest, AuthenticityResultsWithoutChecksAreSkipped) {
  object->SetCurrentPage(0);
  Store(apitest::AuthenticityResult({}, 0));
  TResultContainer second = apitest::AuthenticityResult({{1, {1}}}, 0);
  // With list index 0 the second result would replace the first, as both have the same type and
  // page. The distinct index keeps both stored, and shows below which one was found.
  second.list_idx = 1;
  Store(second);
  TResultContainer* found = CheckResult(20, 0, 0, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->list_idx, 1u);
  // The index counts the results that have checks: index 0 skips the empty one and finds the
  // second, so nothing is left for index 1.
  EXPECT_EQ(CheckResult(20, 1, 0, 0), nullptr);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(20), 1);
}

TEST_F(ResultExportTest, PagesCountByTypeWhileThePageIsUnassigned) {
  TResultContainer comparison = apitest::AuthenticityResult({{1, {1}}}, 2);
  comparison.result_type = 34;
  Store(comparison);
  Store(apitest::TextResult(3, {{51, "page 2"}}, 2));
  EXPECT_NE(CheckResult(34, 0, 0, 0), nullptr);  // counts on any page
  // The current page is unassigned and this result belongs to page 2, so it does not count, unlike
  // the type-34 result on the same page.
  EXPECT_EQ(CheckResult(3, 0, 0, 0), nullptr);
  Store(apitest::TextResult(3, {{51, "no page"}}, 0xFFFFFFFFu));
  TResultContainer* mrz = CheckResult(3, 0, 0, 0);
  ASSERT_NE(mrz, nullptr);
  EXPECT_EQ(mrz->page_idx, 0xFFFFFFFFu);
  object->SetCurrentPage(2);
  // Once page 2 is current, its own result and the one without a page both count: 1 + 1 = 2.
  EXPECT_EQ(lumtar40::ResultTypeAvailable(3), 2);
}

TEST_F(ResultExportTest, JsonIsMadeAnewEachTime) {
  Store(apitest::TextResult(17, {{25, "ERIKSSON"}}, 0xFFFFFFFFu));
  // 0x80000 asks for the JSON form, which is left as the text of the container handed out.
  TResultContainer* c = CheckResult(17, 0, 0x80000, 0);
  ASSERT_NE(c, nullptr);
  // A copy is needed because the next query replaces the container's text.
  const std::string first = apitest::Text(c);
  EXPECT_EQ(nlohmann::json::parse(first)["result_type"], 17);
  // Adding 0x100000 gives a JSON text without the "Info" member, so the two texts differ even
  // though the result is the same.
  c = CheckResult(17, 0, 0x80000 | 0x100000, 0);
  EXPECT_NE(apitest::Text(c), first);
  EXPECT_FALSE(nlohmann::json::parse(apitest::Text(c)).contains("Info"));
  // The plain container keeps the last text.
  EXPECT_EQ(apitest::Text(CheckResult(17, 0, 0, 0)), apitest::Text(c));
}

TEST_F(ResultExportTest, FileOutput) {
  Store(apitest::TextResult(17, {{25, "ERIKSSON"}}, 0xFFFFFFFFu));
  Store(apitest::BytesResult(25, "%B1234^STRIPE?", 0xFFFFFFFFu));
  const std::string json = Path("out/deep/result.json");
  // 0x4 sends the output to the file named by the last parameter. Combined with 0x80000, the file
  // receives the JSON text.
  ASSERT_NE(CheckResult(17, 0, 0x80000 | 0x4, PathParam(json)), nullptr);
  EXPECT_EQ(nlohmann::json::parse(ReadFile(json))["result_type"], 17);
  // Without a text form there is nothing to write for text fields.
  const std::string none = Path("out/none.bin");
  EXPECT_EQ(CheckResult(17, 0, 0x4, PathParam(none)), nullptr);
  EXPECT_FALSE(std::filesystem::exists(none));
  // A magnetic stripe writes its own bytes.
  const std::string stripe = Path("out/stripe.bin");
  ASSERT_NE(CheckResult(25, 0, 0x4, PathParam(stripe)), nullptr);
  EXPECT_EQ(ReadFile(stripe), "%B1234^STRIPE?");
  // The stripe does have bytes to write, so these two queries fail on the path alone: first a null
  // one, then an empty one.
  EXPECT_EQ(CheckResult(25, 0, 0x4, 0), nullptr);
  EXPECT_EQ(CheckResult(25, 0, 0x4, PathParam("")), nullptr);
}

TEST_F(ResultExportTest, ABarcodeWritesTheDataOfItsFirstModule) {
  // The data hangs three levels deep: info, field, module. Each level is a heap block because
  // Store releases the whole chain after the store has made its copy.
  auto* info = new TDocBarCodeInfo{1, results::NewArray<TDocBarCodeField>(1)};
  info->pArrayFields[0].bcCountModule = 1;
  info->pArrayFields[0].bcDataModule = results::NewArray<TBarCodeModule>(1);
  // "PDF417 DATA" is 11 characters long. The count leaves out the terminator, so the file must
  // hold exactly these bytes.
  info->pArrayFields[0].bcDataModule[0].mData = results::NewBytes("PDF417 DATA", 11);
  info->pArrayFields[0].bcDataModule[0].mLength = 11;
  TResultContainer c{};
  c.result_type = 5;
  c.buf_length = sizeof(TDocBarCodeInfo);
  c.buffer = reinterpret_cast<uint8_t*>(info);
  // No current page is set in this test, so an unassigned result is one that index 0 can find.
  c.page_idx = 0xFFFFFFFFu;
  Store(c);
  const std::string path = Path("barcode.bin");
  ASSERT_NE(CheckResult(5, 0, 0x4, PathParam(path)), nullptr);
  EXPECT_EQ(ReadFile(path), "PDF417 DATA");
}

TEST_F(ResultExportTest, ClipboardTakesTheTextForm) {
  Store(apitest::TextResult(17, {{25, "ERIKSSON"}}, 0xFFFFFFFFu));
  ASSERT_TRUE(platform::clipboard::Open());
  // Nine bytes are the eight letters of "previous" and the terminator, which the string read back
  // below relies on.
  platform::clipboard::SetData(platform::clipboard::CF_TEXT, "previous", 9);
  platform::clipboard::Close();
  // Without a text form the query still hands out the container and leaves the clipboard as it
  // was. File output differs: text fields without a text form make that query fail.
  ASSERT_NE(CheckResult(17, 0, 0x2, 0), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(platform::clipboard::GetData(1)->data())), "previous");
  TResultContainer* c = CheckResult(17, 0, 0x2 | 0x80000, 0);
  ASSERT_NE(c, nullptr);
  auto clip = platform::clipboard::GetData(platform::clipboard::CF_TEXT);
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(clip->data())), apitest::Text(c));
  // A clipboard held by someone else fails the query.
  ASSERT_TRUE(platform::clipboard::Open());
  // The test itself holds the clipboard open here, so the query cannot take it and returns null
  // although the JSON text could be made.
  EXPECT_EQ(CheckResult(17, 0, 0x2 | 0x80000, 0), nullptr);
  platform::clipboard::Close();
}

TEST_F(ResultExportTest, ResultsMadeOnDemandAndOtherTypes) {
  // The status of nothing checked; no Images result without images.
  const TResultContainer* nothing = CheckResult(33, 0, 0, 0);
  ASSERT_NE(nothing, nullptr);
  // 2 is the value for "nothing checked" here; the test with a valid MRZ below sees 1 for the
  // parts that passed.
  EXPECT_EQ(reinterpret_cast<const TStatusResult*>(nothing->buffer)->overallStatus, 2);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(33), 1);
  EXPECT_EQ(CheckResult(37, 0, 0, 0), nullptr);
  EXPECT_EQ(CheckResult(72, 4, 0, 0), nullptr);  // no description of candidate 4 here
  EXPECT_EQ(lumtar40::ResultTypeAvailable(77), 0);
  EXPECT_EQ(CheckResult(77, 0, 0, 0), nullptr);
  // No schema-version-2 report is stored, and this build writes none.
  EXPECT_EQ(lumtar40::ResultTypeAvailable(92), 0);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(31), 0);
  AddReader(reader_kind::kOwn);
  // The reader has no information container: nothing to hand out.
  EXPECT_EQ(CheckResult(31, 0, 0, 0), nullptr);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(31), 0);
}

// A candidate's description record is filled from the description the
// description module holds for its identifier, and stored for later queries.
TEST_F(ResultExportTest, ACandidateDescriptionIsFilledFromItsDescription) {
  constexpr int kDescriptionsId = 0xDE5C;
  ASSERT_TRUE(common::modularity::ModuleOrchestrator::Instance().Register(std::make_shared<docdesc::DocDesc>(),
                                                                          kDescriptionsId, "DocDesc", {}));
  // The string is not const because the container's buffer pointer is a mutable one. It must stay
  // alive until the module call below has read it.
  std::string description =
      R"({"document": {"number": 1001, "country": "UTO", "caption": "Passport", "dUVExp": 3, "chipPage": 1}})";
  TResultContainer added{};
  added.result_type = 68;
  added.buf_length = static_cast<uint32_t>(description.size());
  added.buffer = reinterpret_cast<uint8_t*>(description.data());
  TResultContainerList list{1, &added};
  common::modularity::ModuleOrchestrator::Instance().Call(2704, &list, nullptr, nullptr, nullptr);

  // For type 72 the index is the candidate's identifier and not a position: 1001 is the "number"
  // of the description added above.
  TResultContainer* found = CheckResult(72, 1001, 0, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->result_type, 72u);
  EXPECT_EQ(found->list_idx, 1001u);
  ASSERT_EQ(found->buf_length, sizeof(TOneCandidate));
  const auto* candidate = reinterpret_cast<const TOneCandidate*>(found->buffer);
  EXPECT_EQ(candidate->ID, 1001);
  ASSERT_NE(candidate->DocumentName, nullptr);
  // The name is put together from two members, country "UTO" and caption "Passport", with " - "
  // between them. The other values follow theirs directly: dUVExp 3 becomes UVExp 3, and chipPage
  // 1 becomes RFID_Presence 1.
  EXPECT_STREQ(candidate->DocumentName, "UTO - Passport");
  EXPECT_EQ(candidate->UVExp, 3);
  EXPECT_EQ(candidate->RFID_Presence, 1u);
  const TZelmIDList* ids = candidate->ZelmIDList;  // a packed record's pointer, read into a local
  EXPECT_NE(ids, nullptr);
  // The second query hands out the stored record.
  EXPECT_EQ(CheckResult(72, 1001, 0, 0), found);
  TResultContainer* json = CheckResult(72, 1001, 0x80000, 0);
  ASSERT_NE(json, nullptr);
  EXPECT_NE(apitest::Text(json).find("\"result_type\":72"), std::string::npos);
  // The orchestrator is one instance for the whole process. Left registered, the module would
  // still be there for the tests that run later.
  common::modularity::ModuleOrchestrator::Instance().Unregister(kDescriptionsId);
}

// The Status and Images results are made from the stored results when they
// are asked for.
TEST_F(ResultExportTest, StatusAndImagesOfTheStoredResults) {
  object->SetCurrentPage(0);
  TResultContainer mrz = apitest::TextResult(3, {{51, "P<UTOERIKSSON<<ANNA<MARIA"}});
  // The validity is set before the result is stored, since the store keeps a copy. This 1 is what
  // comes back as the MRZ status below.
  reinterpret_cast<TDocVisualExtendedInfo*>(mrz.buffer)->pArrayFields[0].Validity = 1;
  Store(mrz);
  TResultContainer page{};
  page.result_type = 1;
  page.light = 6;
  page.buf_length = sizeof(TRawImageContainer);
  TRawImageContainer* image = apitest::MakeImage(120, 80, 24);
  page.buffer = reinterpret_cast<uint8_t*>(image);
  Store(page, false);  // the stored image shares the blocks

  const TResultContainer* status = CheckResult(33, 0, 0, 0);
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->buf_length, 84u);
  const auto* record = reinterpret_cast<const TStatusResult*>(status->buffer);
  EXPECT_EQ(record->detailsOptical.mrz, 1);
  // Nothing was read from a chip, so this part keeps the value 2, while the valid MRZ brings the
  // optical status to 1.
  EXPECT_EQ(record->rfid, 2);
  EXPECT_EQ(record->optical, 1);
  // Asked again, the status is rebuilt, not added twice.
  ASSERT_NE(CheckResult(33, 0, 0, 0), nullptr);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(33), 1);

  const TResultContainer* images = CheckResult(37, 0, 0, 0);
  ASSERT_NE(images, nullptr);
  const auto* result = reinterpret_cast<const TImagesResult*>(images->buffer);
  ASSERT_EQ(result->fieldCount, 1u);
  // The single page image becomes one field with one value, and its light 6 is carried over as the
  // value's light index.
  EXPECT_EQ(result->fieldList[0].fieldType, 207u);
  ASSERT_EQ(result->fieldList[0].valueCount, 1u);
  EXPECT_EQ(result->fieldList[0].valueList[0].lightIndex, 6u);
  // The image is held as null-terminated text. The bound only shows that there is real content:
  // 120 x 80 pixels of 3 bytes are 28800 bytes before any encoding.
  EXPECT_GT(std::strlen(result->fieldList[0].valueList[0].value), 100u);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(37), 1);
  // The stored result shares the image's blocks, so the store must let go of it before the test
  // frees the image.
  object->FlushResultsList(false);
  apitest::FreeImage(image);
}

// A reader that describes itself.
class DescribedReader : public apitest::FakeReader {
 public:
  // The information container is a member of the reader, so the pointer handed out is valid as
  // long as the reader exists.
  DescribedReader() : FakeReader(reader_kind::kOwn) { info_.result_type = 31; }
  TResultContainer* DeviceInfoContainer() override { return &info_; }

 private:
  TResultContainer info_{};
};

TEST_F(ResultExportTest, AvailabilityFollowsWhatTheQueryHandsOut) {
  object->SetCurrentPage(0);
  object->Readers().push_back(std::make_unique<DescribedReader>());
  // This second reader has no information container, so it adds nothing: one result is available,
  // and index 1 finds none.
  AddReader(reader_kind::kOwn);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(31), 1);
  EXPECT_NE(CheckResult(31, 0, 0, 0), nullptr);
  EXPECT_EQ(CheckResult(31, 1, 0, 0), nullptr);

  // A stored status result of the page.
  TResultContainer status{};
  status.result_type = 33;
  status.buf_length = sizeof(TStatusResult);
  status.buffer = reinterpret_cast<uint8_t*>(new TStatusResult{});
  status.page_idx = 0;
  Store(status);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(33), 1);
  EXPECT_NE(CheckResult(33, 0, 0, 0), nullptr);

  // Document-check reports: a stored report of the page counts and is handed
  // out as it is; without one the query of either schema version writes one
  // for the page.
  for (const uint32_t type : {73u, 92u}) {
    // A report container: buffer and text are the same report text.
    auto* report = new TResultContainer{};
    report->result_type = type;
    // "<report/>" has nine characters, and no terminator is counted. The check below therefore
    // reads the buffer with an explicit length.
    report->XML_length = 9;
    report->XML_buffer = results::NewBytes("<report/>", 9);
    // Both pointers name one block, so whoever frees this container must free the block once.
    report->buffer = report->XML_buffer;
    report->page_idx = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(object->ResultsMutex());
      // The container goes straight into the list, under the list's lock, without the copy that
      // AddResult makes. The list owns it from here on, so the test does not release it.
      lumtar40::AppendOwned(object->Results(), report);
    }
    EXPECT_EQ(lumtar40::ResultTypeAvailable(static_cast<int32_t>(type)), 1) << type;
    TResultContainer* handed = CheckResult(static_cast<int32_t>(type), 0, 0, 0);
    ASSERT_NE(handed, nullptr) << type;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(handed->buffer), 9), "<report/>") << type;
    // Page 1 has no report, so the stored one of page 0 does not count. The type is still
    // available because the query can write a report for this page.
    object->SetCurrentPage(1);
    EXPECT_EQ(lumtar40::ResultTypeAvailable(static_cast<int32_t>(type)), 1) << type << ": written for page 1";
    TResultContainer* written = CheckResult(static_cast<int32_t>(type), 0, 0, 0);
    ASSERT_NE(written, nullptr) << type;
    // The XML declaration tells the written report from the stored "<report/>", which has none.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written->buffer)).rfind("<?xml", 0), 0u) << type;
    // The next type's report is stored for page 0 as well, so that page must be current again.
    object->SetCurrentPage(0);
  }
}

TEST_F(ResultExportTest, NothingIsAnsweredBeforeInitialisation) {
  Store(apitest::TextResult(17, {{25, "ERIKSSON"}}, 0xFFFFFFFFu));
  lumtar40::Free();
  EXPECT_EQ(CheckResult(17, 0, 0, 0), nullptr);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(17), 0);
  ASSERT_EQ(lumtar40::Initialize(nullptr, 0), 0);
  // The pointer the fixture took before Free is replaced by the object of the new initialisation,
  // which the rest of the fixture then works with.
  object = lumtar40::MainObject();
}

TEST_F(ResultExportTest, RawImageContainersOfTheHost) {
  TRawImageContainer* image = nullptr;
  // The three calls answering 12 each break one rule: a depth of 16 bits, a width of zero, and no
  // address for the result.
  EXPECT_EQ(lumtar40::AllocRawImageContainer(&image, 10, 10, 16, 0), 12);
  EXPECT_EQ(lumtar40::AllocRawImageContainer(&image, 0, 10, 8, 0), 12);
  EXPECT_EQ(lumtar40::AllocRawImageContainer(nullptr, 10, 10, 8, 0), 12);
  // 65536 x 65536 pixels of 3 bytes are 12,884,901,888 bytes, while a 32-bit size ends at
  // 4,294,967,295. The code is 17 and not 12, although each parameter is acceptable by itself.
  EXPECT_EQ(lumtar40::AllocRawImageContainer(&image, 65536, 65536, 24, 0), 17);  // beyond 32-bit sizes
  ASSERT_EQ(lumtar40::AllocRawImageContainer(&image, 3, 2, 24, 11811), 0);
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  EXPECT_EQ(h.biSize, 40u);
  // Three pixels of 3 bytes are 9 bytes, padded to the next multiple of 4, which is 12. Two rows
  // make 24.
  EXPECT_EQ(h.biSizeImage, 24u);  // rows of 12 bytes
  // 11811 pixels per metre are about 300 dots per inch (11811 x 0.0254).
  EXPECT_EQ(h.biXPelsPerMeter, 11811);
  // The colour table is filled as a grey ramp, entry 200 having the value 200, even though a
  // 24-bit image does not index into it.
  EXPECT_EQ(image->bmi->bmiColors[200].rgbGreen, 200);
  for (uint32_t i = 0; i < h.biSizeImage; ++i) EXPECT_EQ(image->bits[i], 0);
  EXPECT_EQ(lumtar40::FreeRawImageContainer(image), 0);
  EXPECT_EQ(lumtar40::FreeRawImageContainer(nullptr), 0);
}

}  // namespace

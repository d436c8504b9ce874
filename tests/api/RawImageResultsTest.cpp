// The raw page images of the result queries and the item-by-item walk of
// text and graphics results.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ApiTestSupport.h"
#include "api/LibraryOptions.h"
#include "api/ProcessingOptions.h"
#include "api/ResultQueries.h"
#include "common/LogCapture.h"
#include "platform/clipboard.h"
#include "results/records/graphic_records.h"

namespace {

using apitest::ApiTest;
using lumtar40::CheckResult;
using lumtar40::CheckResultFromList;

// Width and height of an encoded bitmap file.
std::pair<int32_t, int32_t> BmpSize(const uint8_t* bytes) {
  int32_t w = 0, h = 0;
  std::memcpy(&w, bytes + 18, 4);
  std::memcpy(&h, bytes + 22, 4);
  return {w, h};
}

class RawImageResultsTest : public ApiTest {
 protected:
  void TearDown() override {
    ApiTest::TearDown();
    for (TRawImageContainer* image : images_) apitest::FreeImage(image);
  }
  // A page image of the reader as processing stores it.
  void AddPageImage(uint32_t type, int32_t width, int32_t height, uint32_t light, uint32_t page) {
    TRawImageContainer* image = apitest::MakeImage(width, height, 24);
    images_.push_back(image);
    TResultContainer c{};
    c.result_type = type;
    c.light = light;
    c.buf_length = sizeof(TRawImageContainer);
    c.buffer = reinterpret_cast<uint8_t*>(image);
    c.page_idx = page;
    object->AddToImageResultsList(&c);
  }
  std::vector<TRawImageContainer*> images_;
};

TEST_F(RawImageResultsTest, AFileImageIsEncodedOnceAndKept) {
  object->SetCurrentPage(0);
  AddPageImage(1, 40, 30, 6, 0);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(1), 1);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(2), 1);
  tavrin_test::LogCapture log;
  TResultContainer* first = CheckResult(2, 0, 0, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->result_type, 2u);
  ASSERT_GT(first->buf_length, 54u);
  EXPECT_EQ(std::memcmp(first->buffer, "BM", 2), 0);
  EXPECT_EQ(BmpSize(first->buffer), std::make_pair(40, 30));
  const uint8_t* bytes = first->buffer;
  EXPECT_EQ(log.count("file image not found"), 1u);
  TResultContainer* second = CheckResult(2, 0, 0, 0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(static_cast<const void*>(second->buffer), static_cast<const void*>(bytes));
  EXPECT_EQ(log.count("file image not found"), 0u);
  EXPECT_EQ(CheckResult(2, 1, 0, 0), nullptr);
}

// An image stored before any page was assigned keeps no page; its file
// image goes under the current page and is found there again.
TEST_F(RawImageResultsTest, TheFileImageOfAnImageWithoutPageIsEncodedOnce) {
  AddPageImage(1, 40, 30, 6, 0xFFFFFFFFu);
  object->SetCurrentPage(0);
  const uint8_t* bytes = nullptr;
  for (int query = 0; query < 3; ++query) {
    SCOPED_TRACE(query);
    TResultContainer* file = CheckResult(2, 0, 0, 0);
    ASSERT_NE(file, nullptr);
    ASSERT_GT(file->buf_length, 54u);
    EXPECT_EQ(std::memcmp(file->buffer, "BM", 2), 0);
    if (query == 0) bytes = file->buffer;
    EXPECT_EQ(static_cast<const void*>(file->buffer), static_cast<const void*>(bytes));
  }
  uint32_t fileImages = 0;
  for (uint32_t i = 0; i < object->ImageResults().Count; ++i) fileImages += object->ImageResults().List[i]->result_type == 2;
  EXPECT_EQ(fileImages, 1u);
}

TEST_F(RawImageResultsTest, TheRawImageItselfAndItsFile) {
  object->SetCurrentPage(0);
  AddPageImage(1, 40, 30, 6, 0);
  TResultContainer* raw = CheckResult(1, 0, 0, 0);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->result_type, 1u);
  EXPECT_EQ(reinterpret_cast<TRawImageContainer*>(raw->buffer)->bits, images_[0]->bits);
  const std::string path = Path("images/page.bmp");
  EXPECT_EQ(CheckResult(1, 0, 0x4, reinterpret_cast<intptr_t>(path.c_str())), nullptr);  // no data to write
  ASSERT_NE(CheckResult(1, 0, 0x20000 | 0x4, reinterpret_cast<intptr_t>(path.c_str())), nullptr);
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 54u);
  EXPECT_EQ(file.substr(0, 2), "BM");
}

TEST_F(RawImageResultsTest, TheHeightLimitShrinksTheEncodedImage) {
  object->SetCurrentPage(0);
  AddPageImage(1, 1800, 1200, 6, 0);
  ASSERT_EQ(Run(46, 600), 0);
  TResultContainer* file = CheckResult(2, 0, 0, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(BmpSize(file->buffer), std::make_pair(900, 600));
}

// Every road that frees the image results a raw-image answer lends its
// bytes from clears the answer first: the host's container then holds no
// buffer rather than freed memory. An answer of a result that stays keeps
// its bytes.
TEST_F(RawImageResultsTest, TheAnswerIsClearedBeforeTheResultsItLendsAreFreed) {
  struct Case {
    const char* name;
    uint32_t type;
    std::function<void()> road;
  } cases[] = {
      {"a new height limit", 2, [this] { ASSERT_EQ(Run(46, 20), 0); }},
      {"another image format", 2,
       [this] { ASSERT_EQ(Run(28, (lumtar40::ImageFormats().ActiveIndex() + 1) % 2), 0); }},
      {"another compression ratio", 2,
       [this] { ASSERT_EQ(Run(72, lumtar40::ImageFormats().CompressionRatio() == 5 ? 6 : 5), 0); }},
      {"another target resolution", 2,
       [this] { ASSERT_EQ(object->SetExternalJson(R"({"processParameters":{"targetPPM":5000}})"), 0); }},
      {"a flush of the results", 2, [this] { object->FlushResultsList(false); }},
      {"a flush of the raw image", 1, [this] { object->FlushResultsList(false); }},
  };
  const int32_t height = lumtar40::Options().checkResultHeight;
  const size_t format = lumtar40::ImageFormats().ActiveIndex();
  const int32_t ratio = lumtar40::ImageFormats().CompressionRatio();
  const uint64_t ppm = lumtar40::LibOptions().targetPPM.load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    object->SetCurrentPage(0);
    AddPageImage(1, 40, 30, 6, 0);
    TResultContainer* answer = CheckResult(static_cast<int32_t>(c.type), 0, 0, 0);
    ASSERT_NE(answer, nullptr);
    ASSERT_NE(+answer->buffer, nullptr);
    c.road();
    EXPECT_EQ(+answer->buffer, nullptr);
    EXPECT_EQ(answer->buf_length, 0u);
    object->FlushResultsList(false);
  }
  // Dropping the file images leaves the answer of the raw image alone.
  object->SetCurrentPage(0);
  AddPageImage(1, 40, 30, 6, 0);
  ASSERT_NE(CheckResult(2, 0, 0, 0), nullptr);
  TResultContainer* raw = CheckResult(1, 0, 0, 0);
  ASSERT_NE(raw, nullptr);
  ASSERT_EQ(Run(46, 21), 0);
  EXPECT_EQ(reinterpret_cast<TRawImageContainer*>(raw->buffer)->bits, images_.back()->bits);
  Run(46, height);
  Run(28, static_cast<intptr_t>(format));
  Run(72, ratio);
  object->SetExternalJson(("{\"processParameters\":{\"targetPPM\":" + std::to_string(ppm) + "}}").c_str());
}

TEST_F(RawImageResultsTest, BayerFramesCarryThePatternOfTheReader) {
  apitest::FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->bayerPattern = 2;
  object->SetCurrentPage(0);
  AddPageImage(24, 8, 8, 0x6, 0);
  TResultContainer* frame = CheckResult(24, 0, 0, 0);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->light, 0xA0000006u);
  // Its file image belongs to the query's own container.
  TResultContainer* file = CheckResult(24, 0, 0x20000, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->result_type, 24u);
  EXPECT_EQ(std::memcmp(file->buffer, "BM", 2), 0);
  EXPECT_EQ(object->ImageResults().Count, 1u);  // nothing added
}

TEST_F(RawImageResultsTest, UnassignedPagesShowOnlyImagesWithoutPage) {
  AddPageImage(1, 8, 8, 6, 0);
  AddPageImage(1, 8, 8, 6, 0xFFFFFFFFu);
  ASSERT_EQ(object->CurrentPage(), -1);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(1), 1);
  object->SetCurrentPage(0);
  EXPECT_EQ(lumtar40::ResultTypeAvailable(1), 2);
}

TEST_F(RawImageResultsTest, ClipboardGetsThePackedBitmap) {
  object->SetCurrentPage(0);
  AddPageImage(1, 8, 4, 6, 0);
  ASSERT_NE(CheckResult(1, 0, 0x2, 0), nullptr);
  auto dib = platform::clipboard::GetData(platform::clipboard::CF_DIB);
  ASSERT_TRUE(dib.has_value());
  EXPECT_EQ(dib->size(), 40u + 24u * 4u);  // 24 bits: no colour table
}

// ---- The item walk ----

class ResultItemsTest : public RawImageResultsTest {};

TEST_F(ResultItemsTest, TextFieldsGoToTheClipboardOneByOne) {
  TResultContainer c = apitest::TextResult(17, {{25, "ERIKSSON"}, {26, "ANNA"}});
  c.list_idx = 0;
  auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(c.buffer);
  info->pArrayFields[0].SetFieldMask("MASK");
  EXPECT_EQ(CheckResultFromList(&c, 4, 0), -9);
  EXPECT_EQ(c.list_idx, 0u);
  EXPECT_EQ(CheckResultFromList(&c, 2, 0), 25);
  // The value, "%" and the mask, cut at the value's length (terminator
  // included).
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(platform::clipboard::GetData(1)->data())), "ERIKSSON%");
  EXPECT_EQ(CheckResultFromList(&c, 2, 0), 26);
  EXPECT_EQ(CheckResultFromList(&c, 2, 0), -2);
  apitest::Release(c);
  EXPECT_EQ(CheckResultFromList(nullptr, 2, 0), -3);
  TResultContainer empty{};
  empty.result_type = 17;
  EXPECT_EQ(CheckResultFromList(&empty, 2, 0), -3);
  TResultContainer other = apitest::BytesResult(25, "x");
  EXPECT_EQ(CheckResultFromList(&other, 2, 0), 0);
  apitest::Release(other);
}

TEST_F(ResultItemsTest, GraphicFieldsAreEncodedAndKept) {
  auto* info = new TDocGraphicsInfo{2, results::NewArray<TDocGraphicField>(2)};
  for (uint32_t i = 0; i < 2; ++i) {
    TRawImageContainer* image = apitest::MakeImage(10 + 10 * static_cast<int32_t>(i), 10, 8);
    info->pArrayFields[i].FieldType = 201 + static_cast<int32_t>(i);
    info->pArrayFields[i].image = *image;
    delete image;
  }
  TResultContainer c{};
  c.result_type = 6;
  c.buf_length = sizeof(TDocGraphicsInfo);
  c.buffer = reinterpret_cast<uint8_t*>(info);
  TResultContainer target{};
  EXPECT_EQ(CheckResultFromList(&c, 0x20000, reinterpret_cast<intptr_t>(&target)), 201);
  ASSERT_NE(static_cast<const void*>(target.buffer), nullptr);
  EXPECT_EQ(BmpSize(target.buffer), std::make_pair(10, 10));
  ASSERT_EQ(object->ImageResults().Count, 1u);
  EXPECT_EQ(object->ImageResults().List[0]->result_type, 27u);
  EXPECT_EQ(object->ImageResults().List[0]->list_idx, 1u);
  const std::string path = Path("fields/second.bmp");
  EXPECT_EQ(CheckResultFromList(&c, 4, reinterpret_cast<intptr_t>(path.c_str())), 202);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(CheckResultFromList(&c, 2, 0), -2);
  c.list_idx = 0;
  EXPECT_EQ(CheckResultFromList(&c, 2, 0), 201);
  auto dib = platform::clipboard::GetData(platform::clipboard::CF_DIB);
  ASSERT_TRUE(dib.has_value());
  EXPECT_EQ(dib->size(), 40u + 1024u + 12u * 10u);  // 8 bits: a 256-colour table
  c.list_idx = 0;
  EXPECT_EQ(CheckResultFromList(&c, 0x20000, 0), -3);
  FreeDocGraphicsInfo(info);
}

// A graphics result of no page: its field's file image is kept under the
// current page and handed out again from there.
TEST_F(ResultItemsTest, TheFieldFileImageOfAResultWithoutPageIsKeptOnce) {
  object->SetCurrentPage(0);
  auto* info = new TDocGraphicsInfo{1, results::NewArray<TDocGraphicField>(1)};
  TRawImageContainer* image = apitest::MakeImage(10, 10, 8);
  info->pArrayFields[0].FieldType = 201;
  info->pArrayFields[0].image = *image;
  delete image;
  TResultContainer c{};
  c.result_type = 6;
  c.buf_length = sizeof(TDocGraphicsInfo);
  c.buffer = reinterpret_cast<uint8_t*>(info);
  c.page_idx = 0xFFFFFFFFu;
  const uint8_t* bytes = nullptr;
  for (int query = 0; query < 3; ++query) {
    SCOPED_TRACE(query);
    c.list_idx = 0;
    TResultContainer target{};
    EXPECT_EQ(CheckResultFromList(&c, 0x20000, reinterpret_cast<intptr_t>(&target)), 201);
    ASSERT_NE(static_cast<const void*>(target.buffer), nullptr);
    if (query == 0) bytes = target.buffer;
    EXPECT_EQ(static_cast<const void*>(target.buffer), static_cast<const void*>(bytes));
  }
  EXPECT_EQ(object->ImageResults().Count, 1u);
  FreeDocGraphicsInfo(info);
}

}  // namespace

// The option commands: output formats, document-type presets, switches,
// required fields and the process parameters command.
#include <cstring>

#include <opencv2/core.hpp>
#include <rapidjson/document.h>

#include "ApiTestSupport.h"
#include "api/ProcessingOptions.h"
#include "dochelpers/image_json.h"
#include "dochelpers/output_image_settings.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace {

using apitest::ApiTest;
using apitest::FakeReader;

class OptionCommandsTest : public ApiTest {
 protected:
  template <class T>
  T Get(int32_t command, int32_t expected = 0) {
    T value{};
    EXPECT_EQ(Run(command, 0, reinterpret_cast<intptr_t>(&value)), expected) << command;
    return value;
  }
  void StoreFileImage() {
    TResultContainer c = apitest::BytesResult(2, "encoded");
    object->AddToImageResultsList(&c);
    apitest::Release(c);
  }
};

TEST_F(OptionCommandsTest, GraphicFormats) {
  EXPECT_EQ(Get<int32_t>(26), 8);
  const char* name = nullptr;
  EXPECT_EQ(Run(27, 1, reinterpret_cast<intptr_t>(&name)), 0);
  EXPECT_STREQ(name, ".jpg");
  EXPECT_EQ(Run(27, 8, reinterpret_cast<intptr_t>(&name)), 12);
  EXPECT_EQ(Run(26, 0, 0), 12);
  EXPECT_EQ(Get<int32_t>(32), 0);

  StoreFileImage();
  EXPECT_EQ(Run(28, 0), 0);  // the active one: the file images stay
  EXPECT_EQ(object->ImageResults().Count, 1u);
  EXPECT_EQ(Run(28, 3), 0);  // PNG
  EXPECT_EQ(object->ImageResults().Count, 0u);
  EXPECT_EQ(Get<int32_t>(32), 3);
  EXPECT_EQ(lumtar40::ImageFormats().CurrentOutputFormatId(), 2);
  EXPECT_EQ(Run(28, 8), 12);
  EXPECT_EQ(Run(0x20000002, 7), 0);
  EXPECT_EQ(Run(0x20000002, 8), 12);
}

TEST_F(OptionCommandsTest, CompressionRatioSetsTheQuality) {
  EXPECT_EQ(lumtar40::ImageFormats().Quality(), 75);
  EXPECT_EQ(Run(72, 10), 0);
  EXPECT_EQ(lumtar40::ImageFormats().Quality(), 20);
  EXPECT_EQ(Run(72, 11), 12);
  EXPECT_EQ(Get<int32_t>(73), 10);
  EXPECT_EQ(Run(72, 0), 0);
  EXPECT_EQ(lumtar40::ImageFormats().Quality(), 100);
}

// Images inside JSON results are encoded in the format and quality the
// host chose, JPEG at 75 until it chooses.
TEST_F(OptionCommandsTest, FormatAndCompressionReachTheImagesOfJsonResults) {
  EXPECT_EQ(OutputImageFormat(), 1);
  EXPECT_EQ(OutputImageQuality(), 75);
  EXPECT_EQ(Run(28, 3), 0);  // PNG
  EXPECT_EQ(OutputImageFormat(), 2);
  EXPECT_EQ(Run(72, 10), 0);
  EXPECT_EQ(OutputImageQuality(), 20);
  EXPECT_EQ(OutputImageFormat(), 2);
  EXPECT_EQ(Run(72, 11), 12);
  EXPECT_EQ(OutputImageQuality(), 20);

  cv::Mat m(4, 6, CV_8UC3, cv::Scalar(10, 20, 30));
  TRawImageContainer raw = rawImageFromMat(m, 0, 0);
  rapidjson::Document doc;
  rapidjson::Value encoded = EncodeImageToJson(raw, doc.GetAllocator());
  ASSERT_TRUE(encoded.IsObject() && encoded.HasMember("format"));
  EXPECT_STREQ(encoded["format"].GetString(), ".png");
  FreeRawImageBlocks(raw);
}

TEST_F(OptionCommandsTest, CheckResultHeightDropsFileImagesOnlyWhenItChanges) {
  StoreFileImage();
  EXPECT_EQ(Run(46, 0), 0);
  EXPECT_EQ(object->ImageResults().Count, 1u);
  EXPECT_EQ(Run(46, 600), 0);
  EXPECT_EQ(object->ImageResults().Count, 0u);
  EXPECT_EQ(lumtar40::Options().checkResultHeight, 600);
}

TEST_F(OptionCommandsTest, CurrentDocumentType) {
  EXPECT_EQ(Run(39, reinterpret_cast<intptr_t>("UTO-P-2012")), 0);
  EXPECT_STREQ(Get<const char*>(40), "UTO-P-2012");
  EXPECT_EQ(Run(39, 0), 0);
  EXPECT_STREQ(Get<const char*>(40), "");
  const std::string longText(300, 'A');
  EXPECT_EQ(Run(39, reinterpret_cast<intptr_t>(longText.c_str())), 0);
  EXPECT_EQ(std::strlen(Get<const char*>(40)), 255u);
}

TEST_F(OptionCommandsTest, ValueOptions) {
  struct Case {
    int32_t set;
    int32_t get;
    intptr_t value;
  };
  for (const Case& c : {Case{41, 42, 1}, Case{102, 101, 3}, Case{92, 93, 7}}) {
    EXPECT_EQ(Run(c.set, c.value), 0);
    EXPECT_EQ(Get<int32_t>(c.get), c.value) << c.get;
  }
  EXPECT_EQ(Run(50, 0x10000), 0);
  EXPECT_EQ(Get<uint32_t>(51), 0x10000u);
  EXPECT_EQ(Run(109, 1), 0);
  EXPECT_EQ(Get<uint8_t>(108), 1);
  EXPECT_EQ(Run(113, 1), 0);
  EXPECT_EQ(Get<uint8_t>(112), 1);
  EXPECT_EQ(Get<uint8_t>(105), 1);  // JPEG images on by default
  EXPECT_EQ(Run(106, 0), 0);
  EXPECT_EQ(Get<uint8_t>(105), 0);
  EXPECT_EQ(Run(75, 0x40), 0);
  EXPECT_EQ(lumtar40::Options().excludedCapabilities, 0x40u);
  for (int32_t getter : {42, 101, 93, 51, 108, 112, 105, 90, 97}) EXPECT_EQ(Run(getter, 0, 0), 12) << getter;
}

TEST_F(OptionCommandsTest, QuickMrzReadsTheOutputAsTheBeep) {
  EXPECT_EQ(Run(91, 1, 0), 0);
  EXPECT_TRUE(lumtar40::Options().quickMrz);
  EXPECT_FALSE(lumtar40::Options().videoResultBeep);
  EXPECT_EQ(Get<int32_t>(90), 1);
  EXPECT_EQ(Run(98, 1), 0);
  EXPECT_TRUE(lumtar40::Options().videoResultBeep);
  EXPECT_EQ(Get<int32_t>(97), 1);
}

TEST_F(OptionCommandsTest, AppendVisaIsNotImplemented) {
  EXPECT_EQ(Run(82), 81);
  EXPECT_EQ(Run(83), 81);
}

TEST_F(OptionCommandsTest, ReaderDependentOptions) {
  EXPECT_EQ(Run(69, 1), 0);
  EXPECT_TRUE(lumtar40::Options().useVideoDetection);
  FakeReader* reader = AddReader(reader_kind::kOwn);
  EXPECT_EQ(Run(69, 0), 54);
  reader->refusesWait = true;
  EXPECT_EQ(Run(99, 1), 0);  // the reader refuses the option
  EXPECT_FALSE(lumtar40::Options().waitForReadingComplete);
  reader->refusesWait = false;
  EXPECT_EQ(Run(99, 1), 0);
  EXPECT_TRUE(lumtar40::Options().waitForReadingComplete);
  EXPECT_EQ(Run(0x2000000e, 0), -1);  // no MRZ reader library
  EXPECT_EQ(Run(34, 0), 12);
  uint8_t params[32] = {};
  EXPECT_EQ(Run(34, reinterpret_cast<intptr_t>(params)), -1);  // no print-quality capability
  EXPECT_NE(Get<void*>(35), nullptr);
}

TEST_F(OptionCommandsTest, DocumentLocationSettingsGoToReadersThatDetectInVideo) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  EXPECT_EQ(Run(0x20000012, 5, 0), 0);  // no such reader: nothing answers
  reader->power = 0x4;
  EXPECT_EQ(Run(0x20000012, 5, 0), -1);  // the base reader's answer
}

TEST_F(OptionCommandsTest, RequiredOcrFieldsAreCopied) {
  AddReader(reader_kind::kOwn);
  int32_t types[] = {1, 2, 51};
  TRequiredOcrFields fields{3, types};
  EXPECT_EQ(Run(94, reinterpret_cast<intptr_t>(&fields)), 0);
  types[0] = 99;
  const auto* kept = Get<const TRequiredOcrFields*>(95);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->Count, 3u);
  EXPECT_EQ(kept->FieldTypes[0], 1);
  EXPECT_EQ(kept->FieldTypes[2], 51);
  EXPECT_EQ(Run(94, 0), 0);
  EXPECT_EQ(Get<const TRequiredOcrFields*>(95), nullptr);
}

TEST_F(OptionCommandsTest, DemosaicTable) {
  EXPECT_EQ(Run(0x20000005, 0x80, 7), 0);
  for (const auto& e : lumtar40::DemosaicTable()) EXPECT_EQ(e.type, e.light == 0x80 ? 7 : e.defaultType) << e.light;
  EXPECT_EQ(Run(0x20000005, -1), 0);
  for (const auto& e : lumtar40::DemosaicTable()) EXPECT_EQ(e.type, e.defaultType);
}

TEST_F(OptionCommandsTest, ProcessParametersApplyTheUserDataThroughTheReader) {
  EXPECT_EQ(Run(114, reinterpret_cast<intptr_t>(R"({"userData":"X"})")), 13);  // no reader
  FakeReader* reader = AddReader(reader_kind::kOwn);
  EXPECT_EQ(Run(114, reinterpret_cast<intptr_t>(R"({"userData":"X"})")), 26);  // no user-data feature
  reader->flags = 0x1000000;
  reader->controlAnswer = 5;
  EXPECT_EQ(Run(114, reinterpret_cast<intptr_t>(R"({"userData":"X"})")), 5);
  ASSERT_EQ(reader->controls.size(), 1u);
  EXPECT_EQ(reader->controls[0].first, 33);
  EXPECT_EQ(Run(114, reinterpret_cast<intptr_t>("[1,2]")), 12);
  EXPECT_EQ(Run(114, 0), 12);
  // Deep nesting is an invalid parameter, whatever the depth.
  for (const size_t depth : {600u, 1000u, 1100u, 100000u}) {
    std::string deep;
    for (size_t i = 0; i < depth; ++i) deep += R"({"a":)";
    deep += "1" + std::string(depth, '}');
    EXPECT_EQ(Run(114, reinterpret_cast<intptr_t>(deep.c_str())), 12) << depth;
  }
  EXPECT_EQ(reader->controls.size(), 1u);
}

TEST_F(OptionCommandsTest, DatabaseQueriesWithoutTheVisualOcrLibrary) {
  const char* info = "x";
  EXPECT_EQ(Run(118, 0, reinterpret_cast<intptr_t>(&info)), 0);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(Get<int32_t>(0x20000016), 0);
  EXPECT_EQ(Get<int32_t>(0x20000017), 0);
  EXPECT_EQ(Run(118, 0, 0), 12);
}

}  // namespace

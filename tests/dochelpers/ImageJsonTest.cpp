// Images in JSON and input files: the encoded form with its format, the raw
// bitmap form (pixel text as it is, or a zlib stream when shorter than the
// header says), input files with a data-URL header, and PDF documents handed
// to the PDF module (a fake module answering command 14001).
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/core.hpp>
#include <rapidjson/document.h>
#include <zlib.h>

#include "dochelpers/image_json.h"
#include "dochelpers/output_image_settings.h"
#include "imaging/ImageHelper.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/codecs/base64.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

namespace {

std::string Base64Of(const std::string& bytes) {
  Base64Encoder encoder(bytes.data(), bytes.size());
  return encoder.Result();
}

// An 8 x 4 grey PNG file.
std::string PngFile() {
  cv::Mat m(4, 8, CV_8UC1);
  for (int i = 0; i < 32; ++i) m.at<uint8_t>(i) = static_cast<uint8_t>(i * 7);
  TRawImageContainer raw = rawImageFromMat(m, 3937, 3937);
  TResultContainer container{};
  container.result_type = 1;
  container.buffer = reinterpret_cast<uint8_t*>(&raw);
  uint8_t* output = nullptr;
  uint32_t length = 0;
  imaging::ImageSaveRequest request{2, 90, &container, nullptr, &output, &length};
  imaging::CImageHelperLib helper;
  EXPECT_EQ(helper.EncodeMemory(&request), 0);
  std::unique_ptr<uint8_t[]> owned(output);
  FreeRawImageBlocks(raw);
  return std::string(reinterpret_cast<const char*>(output), length);
}

// {"bmi": header of a 32 x 2 grey image, "<member>": pixel text}.
std::string RawImageJson(const std::string& member, const std::string& pixels, uint32_t sizeImage) {
  return R"({"bmi":{"bmiHeader":{"biSize":40,"biWidth":32,"biHeight":2,"biPlanes":1,"biBitCount":8,)"
         R"("biCompression":0,"biSizeImage":)" +
         std::to_string(sizeImage) + R"(,"biXPelsPerMeter":0,"biYPelsPerMeter":0,"biClrUsed":0,)"
         R"("biClrImportant":0},"bmiColors":[{"rgbBlue":1,"rgbGreen":2,"rgbRed":3,"rgbReserved":0}]},")" +
         member + R"(":")" + Base64Of(pixels) + R"("})";
}

std::string Zlib(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  out.resize(size);
  return out;
}

rapidjson::Document Parse(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  return d;
}

// 64 bytes of rows that compress well.
std::string Pixels() {
  std::string rows(64, '\0');
  for (int i = 0; i < 64; ++i) rows[static_cast<size_t>(i)] = static_cast<char>(100 + i % 4);
  return rows;
}

}  // namespace

TEST(ImageJson, EncodedFormAndFormatName) {
  cv::Mat m(4, 6, CV_8UC3, cv::Scalar(10, 20, 30));
  TRawImageContainer raw = rawImageFromMat(m, 0, 0);
  rapidjson::Document doc;
  rapidjson::Value encoded = EncodeImageToJson(raw, doc.GetAllocator());
  ASSERT_TRUE(encoded.IsObject());
  EXPECT_STREQ(encoded["format"].GetString(), ".jpg");  // JPEG until the host changes it
  Base64Decoder decoder(encoded["image"].GetString());
  EXPECT_EQ(decoder.Result().substr(0, 2), "\xFF\xD8");
  SetOutputImageSettings(2, 75);
  encoded = EncodeImageToJson(raw, doc.GetAllocator());
  EXPECT_STREQ(encoded["format"].GetString(), ".png");
  SetOutputImageSettings(1, 75);
  EXPECT_STREQ(ImageFormatExtension(5), "unknown");
  EXPECT_EQ(EncodeImageToJson(TRawImageContainer{nullptr, nullptr}, doc.GetAllocator()).MemberCount(), 0u);
  FreeRawImageBlocks(raw);
}

TEST(ImageJson, RawFormPixelRules) {
  const std::string pixels = Pixels();
  struct Case {
    std::string json;
    bool read;
    uint32_t sizeImage;
  } cases[] = {
      {RawImageJson("bits", pixels, 64), true, 64},                // "bits" alone works as "bits_zip"
      {RawImageJson("bits_zip", Zlib(pixels), 64), true, 64},      // shorter: inflated
      {RawImageJson("bits_zip", pixels + pixels, 64), true, 128},  // longer: the size follows
  };
  for (const Case& c : cases) {
    TRawImageContainer image{nullptr, nullptr};
    ASSERT_EQ(readRawImageJson(Parse(c.json), image), c.read) << c.json;
    ASSERT_NE(image.bits, nullptr);
    EXPECT_EQ(image.bmi->bmiHeader.biSizeImage, c.sizeImage);
    EXPECT_EQ(image.bits[63], 103);
    EXPECT_EQ(image.bmi->bmiColors[0].rgbRed, 3);
    FreeRawImageBlocks(image);
  }
  // A zlib stream of exactly the header's size is taken as it is.
  const std::string stream = Zlib(pixels) + std::string(64, 'x');
  TRawImageContainer kept{nullptr, nullptr};
  ASSERT_TRUE(readRawImageJson(Parse(RawImageJson("bits", stream, static_cast<uint32_t>(stream.size()))), kept));
  EXPECT_EQ(kept.bits[0], static_cast<uint8_t>(stream[0]));
  FreeRawImageBlocks(kept);

  TRawImageContainer none{AllocBitmapInfo(), nullptr};
  BITMAPINFO* previous = none.bmi;
  EXPECT_FALSE(readRawImageJson(Parse(R"({"bits":"AAAA"})"), none));  // no "bmi"
  EXPECT_EQ(none.bmi, nullptr);
  FreeBitmapInfo(previous);
}

TEST(ImageJson, ImageMemberFallsBackToTheEncodedFile) {
  const std::string png = PngFile();
  TRawImageContainer image{nullptr, nullptr};
  ASSERT_TRUE(readImageMember(Parse(R"({"image":"data:image/png;base64,)" + Base64Of(png) + R"("})"), image, nullptr));
  ASSERT_NE(image.bmi, nullptr);
  EXPECT_EQ(image.bmi->bmiHeader.biWidth, 8);
  FreeRawImageBlocks(image);
  EXPECT_FALSE(readImageMember(Parse(R"({"image":7})"), image, nullptr));
  EXPECT_FALSE(readImageMember(Parse(R"({})"), image, nullptr));
}

namespace {

class FakePdfModule : public moduleprocessgl::IProcessFunction {
 public:
  FakePdfModule() : IProcessFunction({14001}) {
    cv::Mat m(3, 5, CV_8UC1, cv::Scalar(9));
    page_ = rawImageFromMat(m, 0, 0);
    record_.result_type = 1;
    record_.buffer = reinterpret_cast<uint8_t*>(&page_);
    record_.buf_length = sizeof(TRawImageContainer);
  }
  ~FakePdfModule() override { FreeRawImageBlocks(page_); }
  int process(int, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char**) override {
    ++calls;
    parameters = json == nullptr ? "" : json;
    if (input != nullptr && input->Count == 1) bytes.assign(reinterpret_cast<const char*>(input->List[0].buffer), input->List[0].buf_length);
    if (answer) *output = &list_;
    return 0;
  }
  bool answer = true;
  int calls = 0;
  std::string parameters, bytes;

 private:
  TRawImageContainer page_{};
  TResultContainer record_{};
  TResultContainerList list_{1, &record_};
};

}  // namespace

TEST(InputFiles, PdfDocumentsThroughThePdfModule) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.RegisterModule<FakePdfModule>();
  auto module = orchestrator.GetTypedModule<FakePdfModule>().lock();
  const std::string pdf = "%PDF-1.7 a tiny document";
  const std::string text = "data:application/pdf;base64," + Base64Of(pdf);

  Json::Value request(Json::objectValue);
  request["processParam"]["scenario"] = "FullProcess";
  TResultContainer params{};
  params.result_type = 51;
  params.buffer = reinterpret_cast<uint8_t*>(&request);
  common::container::RclHolder holder;
  holder.add(params);
  TRawImageContainer image{nullptr, nullptr};
  EXPECT_TRUE(DecodeInputFileToImages(text, image, &holder));
  EXPECT_EQ(module->bytes, pdf);  // the data-URL header dropped
  EXPECT_EQ(module->parameters, R"({"scenario":"FullProcess"})");
  EXPECT_EQ(request["inputHash"].asString().size(), 88u);
  ASSERT_EQ(holder.list().Count, 2u);  // the page, by reference
  EXPECT_EQ(holder.list().List[1].result_type, 1u);
  EXPECT_FALSE(holder.isOwned(holder.list().List[1]));
  EXPECT_EQ(image.bmi, nullptr);  // pages come only as containers

  // Without a holder the imaging library alone tries, and fails.
  const int calls = module->calls;
  EXPECT_FALSE(DecodeInputFileToImages(text, image, nullptr));
  EXPECT_EQ(module->calls, calls);
  // A module that gives no pages: the imaging library tries next.
  module->answer = false;
  common::container::RclHolder other;
  EXPECT_FALSE(DecodeInputFileToImages(text, image, &other));
  EXPECT_EQ(module->calls, calls + 1);
  module.reset();
  orchestrator.UnregisterModule<FakePdfModule>();

  EXPECT_FALSE(DecodeInputFileToImages("", image, nullptr));
  EXPECT_FALSE(DecodeInputFileToImages("!!!!", image, nullptr));
}

// The hash of the input is recorded whether or not the request carries
// processing parameters.
TEST(InputFiles, TheInputHashIsRecordedForEveryRequest) {
  const std::string png = PngFile();
  for (const bool withParameters : {true, false}) {
    Json::Value request(Json::objectValue);
    request["scenario"] = "Mrz";
    if (withParameters) request["processParam"]["scenario"] = "FullProcess";
    TResultContainer params{};
    params.result_type = 51;
    params.buffer = reinterpret_cast<uint8_t*>(&request);
    common::container::RclHolder holder;
    holder.add(params);
    TRawImageContainer image{nullptr, nullptr};
    ASSERT_TRUE(DecodeInputFileToImages(Base64Of(png), image, &holder)) << withParameters;
    EXPECT_EQ(request["inputHash"].asString().size(), 88u) << withParameters;
    EXPECT_EQ(request["scenario"].asString(), "Mrz");
    FreeRawImageBlocks(image);
  }
}

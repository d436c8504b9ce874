// JPEG re-encoding under a size limit: which attempt is taken for which
// limit, against JPEGs made directly through the imaging library.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "dochelpers/jpeg_within_size.h"
#include "imaging/ImageHelper.h"
#include "results/codecs/base64.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace {

class JpegWithinSize : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::Mat noise(150, 200, CV_8UC3);
    cv::theRNG().state = 11;
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    image_ = rawImageFromMat(noise, 3937, 3937);
  }
  void TearDown() override { FreeRawImageBlocks(image_); }

  // The JPEG of the whole image at a quality, made directly.
  std::string Direct(int32_t quality) {
    TRawImageContainer view = image_;
    TResultContainer container{};
    container.result_type = 1;
    container.buffer = reinterpret_cast<uint8_t*>(&view);
    uint8_t* output = nullptr;
    uint32_t length = 0;
    imaging::ImageSaveRequest request{1, quality, &container, nullptr, &output, &length};
    imaging::CImageHelperLib helper;
    EXPECT_EQ(helper.EncodeMemory(&request), 0);
    std::unique_ptr<uint8_t[]> owned(output);
    return std::string(reinterpret_cast<const char*>(output), length);
  }

  static std::string Bytes(const std::string& base64) {
    Base64Decoder decoder(base64);
    return decoder.Result();
  }

  static cv::Size DecodedSize(const std::string& jpeg) {
    imaging::CImageHelperLib helper;
    EXPECT_EQ(helper.DecodeMemory(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()), 0);
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(helper.heldImage()->buffer);
    return cv::Size(raw->bmi->bmiHeader.biWidth, raw->bmi->bmiHeader.biHeight);
  }

  TRawImageContainer image_{nullptr, nullptr};
};

}  // namespace

TEST_F(JpegWithinSize, QualitiesAtFullSize) {
  const std::string q85 = Direct(85), q80 = Direct(80), q70 = Direct(70);
  ASSERT_GT(q85.size(), q80.size());
  EXPECT_EQ(Bytes(EncodeJpegWithinSize(image_, 0)), q85);  // no limit
  // A JPEG of exactly the limit is not accepted.
  EXPECT_EQ(Bytes(EncodeJpegWithinSize(image_, static_cast<uint32_t>(q85.size()))), q80);
  EXPECT_EQ(Bytes(EncodeJpegWithinSize(image_, static_cast<uint32_t>(q85.size() + 1))), q85);
  EXPECT_EQ(Bytes(EncodeJpegWithinSize(image_, static_cast<uint32_t>(q70.size() + 1))), q70);
}

TEST_F(JpegWithinSize, ScaledDownAtQualityFifty) {
  // Below the smallest full-size JPEG (quality 55) the image shrinks.
  const std::string q55 = Direct(55);
  const std::string scaled = Bytes(EncodeJpegWithinSize(image_, static_cast<uint32_t>(q55.size())));
  EXPECT_LT(scaled.size(), q55.size());
  EXPECT_EQ(DecodedSize(scaled), cv::Size(190, 142));  // 95 %
  // Nothing fits one byte: the last attempt, a tenth of the size, is returned.
  const std::string smallest = Bytes(EncodeJpegWithinSize(image_, 1));
  EXPECT_EQ(DecodedSize(smallest), cv::Size(19, 14));
}

TEST_F(JpegWithinSize, NoImage) {
  EXPECT_EQ(EncodeJpegWithinSize(TRawImageContainer{nullptr, nullptr}, 0), "");
}

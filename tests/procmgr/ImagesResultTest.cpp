// The Images result: portraits of every source in source order, page
// images by light, a rebuild replacing its values in place, chip originals,
// the size limit, and no container without images.
#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "procmgr/field_names.h"
#include "procmgr/images_result.h"
#include "results/codecs/base64.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"
#include "results/raw_image.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"
#include "results/records/image_result_records.h"

namespace {

using common::container::RclHolder;

// Images and graphic records that live for one test.
class Images : public ::testing::Test {
 protected:
  // The unique pointers free the image structures but not the pixel blocks behind them, so those
  // are released here, once per entry of raws_.
  void TearDown() override {
    for (auto& raw : raws_) FreeRawImageBlocks(*raw);
  }

  // Makes a noise image owned by raws_. The returned pointer stays valid while raws_ grows,
  // because the vector stores pointers and not the structures themselves. Noise compresses badly,
  // which the size-limit test needs.
  TRawImageContainer* image(int width, int height, int seed) {
    cv::Mat noise(height, width, CV_8UC3);
    // Setting the generator's state from the seed makes the pixels repeatable: the same seed and
    // size give the same image.
    cv::theRNG().state = static_cast<uint64_t>(seed);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    // 11811 pixels per metre is about 300 dpi.
    raws_.push_back(std::make_unique<TRawImageContainer>(rawImageFromMat(noise, 11811, 11811)));
    return raws_.back().get();
  }

  TResultContainer page(uint32_t light, uint32_t pageIndex, int seed, int width = 64, int height = 40) {
    TResultContainer c{};
    c.result_type = 1;
    c.light = light;
    c.page_idx = pageIndex;
    c.buffer = reinterpret_cast<uint8_t*>(image(width, height, seed));
    c.buf_length = sizeof(TRawImageContainer);
    return c;
  }

  // Builds a record with one graphic field. For type 103 the first number of rect is read back as
  // the chip's data group: the tests pass {2, 0, 0, 0} and expect dg 2. For the other types it is
  // a plain rectangle.
  TResultContainer graphics(uint32_t type, int32_t fieldType, int seed, TRect rect = {1, 2, 30, 40}) {
    fields_.push_back(std::make_unique<TDocGraphicField>());
    TDocGraphicField& f = *fields_.back();
    f.FieldType = fieldType;
    f.FieldRect = rect;
    // A shallow copy: the field shares its pixel blocks with the entry in raws_, which remains
    // their owner. The field must not free them as well.
    f.image = *image(24, 32, seed);
    infos_.push_back(std::make_unique<TDocGraphicsInfo>(TDocGraphicsInfo{1, &f}));
    TResultContainer c{};
    c.result_type = type;
    c.buffer = reinterpret_cast<uint8_t*>(infos_.back().get());
    c.buf_length = sizeof(TDocGraphicsInfo);
    return c;
  }

  // Gives null unless there is exactly one Images container, so a second one left behind by a
  // rebuild shows up as a failure too.
  static const TImagesResult* result(RclHolder& holder) {
    const auto found = holder.findByType(37);
    return found.size() == 1 ? reinterpret_cast<const TImagesResult*>(found[0]->buffer) : nullptr;
  }
  // Accepts a null result and then gives null, so it can be chained directly onto result().
  static const TImageField* field(const TImagesResult* r, uint32_t type) {
    for (uint32_t i = 0; r != nullptr && i < r->fieldCount; ++i)
      if (r->fieldList[i].fieldType == type) return &r->fieldList[i];
    return nullptr;
  }

  std::vector<std::unique_ptr<TRawImageContainer>> raws_;
  std::vector<std::unique_ptr<TDocGraphicField>> fields_;
  std::vector<std::unique_ptr<TDocGraphicsInfo>> infos_;
};

}  // namespace

TEST(ImagesResultTypes, GroupsAndSources) {
  EXPECT_TRUE(rclhelp::isRfidResultType(48));
  EXPECT_FALSE(rclhelp::isRfidResultType(106));
  // The lists are compared as vectors, so their order is checked as well as their members.
  EXPECT_EQ(rclhelp::getRfidResultTypes(), (std::vector<uint32_t>{101, 102, 103, 104, 105, 48, 109}));
  EXPECT_EQ(rclhelp::getMrzResultTypes(), (std::vector<uint32_t>{3, 7, 87, 66, 61}));
  EXPECT_EQ(getSourceName(35), "EXTERNAL");
  EXPECT_EQ(getSourceName(9), "UNKNOWN");
}

TEST_F(Images, PortraitsBySourceAndPagesByLight) {
  RclHolder input;
  // The sources are added as 32, 6, 103 and the page lights as 128, 24, 6, each the reverse of the
  // order expected in the result. Values that merely kept their input order would fail.
  input.add(graphics(32, 201, 1));
  input.add(graphics(6, 201, 2));
  input.add(graphics(103, 201, 3, {2, 0, 0, 0}));
  input.add(page(128, 0, 4));
  input.add(page(24, 0, 5));
  input.add(page(6, 0, 6));
  RclHolder output;
  rclhelp::buildImagesResultDefault(input, output);
  const TImagesResult* r = result(output);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->fieldCount, 2u);
  EXPECT_EQ(r->fieldList[0].fieldType, 201u);  // ascending field types
  EXPECT_EQ(std::string(r->fieldList[0].fieldName), getGraphicFieldName(201));
  const TImageField* portraits = field(r, 201);
  ASSERT_EQ(portraits->valueCount, 3u);
  EXPECT_EQ(portraits->valueList[0].containerType, 103u);
  EXPECT_EQ(std::string(portraits->valueList[0].source), "RFID");
  EXPECT_EQ(portraits->valueList[0].rfidOrigin.dg, 2);
  EXPECT_EQ(portraits->valueList[1].containerType, 6u);
  EXPECT_EQ(portraits->valueList[2].containerType, 32u);
  EXPECT_EQ(std::string(portraits->valueList[2].source), "LIVE");
  // The data group is set for the chip portrait alone. The portrait of type 6 keeps its rectangle
  // instead, with the default right edge of 30.
  EXPECT_EQ(portraits->valueList[1].rfidOrigin.dg, 0);
  EXPECT_EQ(portraits->valueList[1].fieldRect.right, 30);
  const TImageField* pages = field(r, 207);
  ASSERT_NE(pages, nullptr);
  ASSERT_EQ(pages->valueCount, 3u);
  EXPECT_EQ(pages->valueList[0].lightIndex, 6u);    // White_Full
  EXPECT_EQ(pages->valueList[1].lightIndex, 24u);   // IR_Full
  EXPECT_EQ(pages->valueList[2].lightIndex, 128u);  // UV
  EXPECT_EQ(pages->valueList[0].fieldRect.right, 0);
  // Sources in order of first contribution.
  ASSERT_EQ(r->availableSourceCount, 4u);
  // This list keeps the order of the input, 32, 6, 103, 1, and not the order in which the portrait
  // values are sorted.
  EXPECT_EQ(r->availableSourceList[0].containerType, 32u);
  EXPECT_EQ(r->availableSourceList[3].containerType, 1u);
  // The value is the base64 text of a JPEG.
  Base64Decoder decoded(pages->valueList[0].value);
  const std::string jpeg = decoded.Result();
  ASSERT_GT(jpeg.size(), 3u);
  // 0xFF 0xD8 is the marker that opens a JPEG stream.
  EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
}

TEST_F(Images, ASecondBuildReplacesItsValues) {
  RclHolder input;
  input.add(graphics(6, 201, 1));
  input.add(page(6, 0, 2));
  RclHolder first;
  rclhelp::buildImagesResultDefault(input, first);
  const std::string before = field(result(first), 207)->valueList[0].value;
  // The earlier result rides along in the input; the page image changed.
  input.addReferencesFrom(first);
  // Overwrites the pixels in place: 64 x 40 x 3 is 7680 bytes, and a row of 192 bytes needs no
  // padding. The container is the same as before, so a build that reused the old value for it
  // would return the old text.
  std::memset(reinterpret_cast<TRawImageContainer*>(input.findByType(1)[0]->buffer)->bits, 0x40, 64 * 40 * 3);
  RclHolder second;
  rclhelp::buildImagesResultDefault(input, second);
  const TImagesResult* r = result(second);
  ASSERT_NE(r, nullptr);
  // One value each for the portrait and the page: the earlier values carried in the input are
  // replaced, not joined by a second copy.
  EXPECT_EQ(field(r, 201)->valueCount, 1u);
  ASSERT_EQ(field(r, 207)->valueCount, 1u);
  EXPECT_NE(std::string(field(r, 207)->valueList[0].value), before);
  // The sources, 6 and 1, are not listed twice either.
  EXPECT_EQ(r->availableSourceCount, 2u);
  // A graphic field elsewhere on the page is a value of its own.
  input.add(graphics(6, 201, 3, {50, 2, 80, 40}));
  RclHolder third;
  rclhelp::buildImagesResultDefault(input, third);
  EXPECT_EQ(field(result(third), 201)->valueCount, 2u);
}

TEST_F(Images, ChipOriginalsAndTheSizeLimit) {
  uint8_t original[] = {1, 2, 3, 250};
  // Two originals with the same field type, told apart by their data group. The portrait comes
  // from group 2, so the second one has to be chosen; the first would give "AQ==", the text of its
  // single byte.
  TOriginalRFIDGraphicsField originals[2]{};
  originals[0].FieldType = 201;
  originals[0].RFID_OriginDG = 5;  // another data group
  originals[0].Buf_Length = 1;
  originals[0].Buffer = original;
  originals[1].FieldType = 201;
  originals[1].RFID_OriginDG = 2;
  originals[1].Buf_Length = 4;
  originals[1].Buffer = original;
  TOriginalRFIDGraphicsInfo info{2, originals};
  TResultContainer c{};
  c.result_type = 105;
  c.buffer = reinterpret_cast<uint8_t*>(&info);
  RclHolder input;
  input.add(graphics(103, 201, 1, {2, 0, 0, 0}));
  input.add(c);
  // 400 x 300 pixels of noise are 360000 bytes raw, enough for the JPEG to exceed the limit set
  // further down.
  input.add(page(6, 0, 2, 400, 300));
  RclHolder output;
  rclhelp::buildImagesResultDefault(input, output);
  const TImageFieldValue& chip = field(result(output), 201)->valueList[0];
  ASSERT_NE(chip.originalValue, nullptr);
  // The original's bytes 1, 2, 3, 250 are passed on as they are in base64, without being encoded
  // again as an image.
  EXPECT_EQ(std::string(chip.originalValue), "AQID+g==");
  const size_t unlimited = std::strlen(field(result(output), 207)->valueList[0].value);

  Json::Value request;
  // The limit applies to the bytes of the JPEG, not to its base64 text, so the value is decoded
  // before its size is compared.
  request["processParam"]["jpegImageSizeMax"] = 20000;
  RclHolder limited;
  rclhelp::buildImagesResult(request, input, limited);
  Base64Decoder decoded(field(result(limited), 207)->valueList[0].value);
  EXPECT_LT(decoded.Result().size(), 20000u);
  // Four base64 characters carry three bytes, so this estimates the size of the unlimited JPEG. It
  // shows that the limit really had something to reduce.
  EXPECT_GT(unlimited * 3 / 4, 20000u);
  // The processing parameters alone give the same limit.
  RclHolder coded;
  // Takes the processParam object itself, whereas buildImagesResult takes the whole request and
  // finds it inside.
  rclhelp::applyJpegImageSizeMax(request["processParam"], input, coded);
  EXPECT_EQ(std::string(field(result(coded), 207)->valueList[0].value),
            std::string(field(result(limited), 207)->valueList[0].value));
}

// Without a single image the builder writes no container at all, instead of one that lists zero
// fields.
TEST_F(Images, NoImagesLeaveNoContainer) {
  RclHolder input;
  RclHolder output;
  rclhelp::buildImagesResultDefault(input, output);
  EXPECT_TRUE(output.findByType(37).empty());
  // An old Images result of the output is removed.
  RclHolder withImage;
  withImage.add(page(6, 0, 1));
  rclhelp::buildImagesResultDefault(withImage, output);
  ASSERT_EQ(output.findByType(37).size(), 1u);
  // The output still holds the result of the build above. A builder that simply returned early on
  // an empty input would leave it standing.
  rclhelp::buildImagesResultDefault(input, output);
  EXPECT_TRUE(output.findByType(37).empty());
  // Fields without pixels are skipped.
  TDocGraphicField empty{};
  // The field has a type but a zeroed image, so it must not produce a value, and with nothing else
  // in the input there is again no container.
  empty.FieldType = 201;
  TDocGraphicsInfo info{1, &empty};
  TResultContainer c{};
  c.result_type = 6;
  c.buffer = reinterpret_cast<uint8_t*>(&info);
  RclHolder noPixels;
  noPixels.add(c);
  rclhelp::buildImagesResultDefault(noPixels, output);
  EXPECT_TRUE(output.findByType(37).empty());
}

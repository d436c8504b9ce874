// Reading perforated numbers end to end: rendered fields through command
// 13201 with the shipped hole font. No public vectors exist for hole fonts:
// the renders and the worked numbers of the layouts are the checks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "PerforatedFields.h"
#include "common/files/FilePathCallback.h"
#include "doctype/perforation/PerforationGl.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

using namespace perforation;

namespace {

void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

Json::Value shippedFont() {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/Perforation.json");
  Json::Value v;
  Json::Reader().parse(in, v);
  return v["fonts"][0];
}

// A top-down image as the text engine hands it: rows stored bottom-up.
struct FieldImage {
  FieldImage(const cv::Mat& picture, int32_t ppm) {
    cv::Mat stored;
    if (!picture.empty()) cv::flip(picture, stored, 0);
    raw = rawImageFromMat(stored, ppm, ppm);
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = sizeof raw;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    holder.add(c);
  }
  ~FieldImage() { FreeRawImageBlocks(raw); }
  TRawImageContainer raw{};
  common::container::RclHolder holder;
};

const TDocVisualExtendedField* firstField(const TResultContainerList* out) {
  for (uint32_t i = 0; out != nullptr && i < out->Count; ++i)
    if (out->List[i].result_type == 17 && out->List[i].buffer != nullptr) {
      const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(out->List[i].buffer);
      return info->nFields > 0 ? &info->pArrayFields[0] : nullptr;
    }
  return nullptr;
}

std::string valueOf(const TDocVisualExtendedField& f) {
  return f.Buf_Text != nullptr ? std::string(f.Buf_Text, strnlen(f.Buf_Text, static_cast<size_t>(f.Buf_Length)))
                               : std::string();
}

class PerforatedRead : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetFilePathFunction(&answerFromData); }
  static void TearDownTestSuite() { SetFilePathFunction(nullptr); }
  void SetUp() override {
    ASSERT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(module.glyphs().count("Holes5x3"), 1u);
    font = shippedFont();
  }
  cv::Mat render(const std::string& text, const tavrin_test::PerforatedFieldStyle& style) const {
    return tavrin_test::renderPerforatedField(text, module.glyphs().at("Holes5x3"), font, style);
  }
  PerforationGl module;
  Json::Value font;
  TResultContainerList* out = nullptr;
};

}  // namespace

TEST_F(PerforatedRead, RenderedNumbers) {
  struct Case {
    const char* what;
    const char* text;
    const char* mask;
    tavrin_test::PerforatedFieldStyle style;
  };
  tavrin_test::PerforatedFieldStyle plain, colour, mirrored, fine;
  colour.page = cv::Scalar(40, 150, 210);
  colour.holes = cv::Scalar(250, 250, 250);
  mirrored.mirrored = true;
  fine.resolution = 14000;
  const Case cases[] = {
      {"plain", "123456789", "{_@16(Holes5x3;1;1.5)@}DDDDDDDDD", plain},
      {"colour removal", "907512468", "{_@16(Holes5x3;1;1.5;1)@}DDDDDDDDD", colour},
      {"mirrored", "314159265", "{_@16(Holes5x3;1;1.5;0;inv)@}DDDDDDDDD", mirrored},
      {"14000 px/m halved", "271828182", "{_@16(Holes5x3;1;1.5)@}DDDDDDDDD", fine},
  };
  for (const Case& c : cases) {
    FieldImage image(render(c.text, c.style), c.style.resolution);
    ASSERT_EQ(module.process(13201, &image.holder.list(), c.mask, &out, nullptr), 0) << c.what;
    const TDocVisualExtendedField* field = firstField(out);
    ASSERT_NE(field, nullptr) << c.what;
    EXPECT_EQ(valueOf(*field), c.text) << c.what;
    EXPECT_GT(field->SymbolStatistic(), 55.0f) << c.what;
  }
}

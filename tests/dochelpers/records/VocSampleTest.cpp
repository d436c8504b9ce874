/*
 * Tests writing an annotation XML file next to a sample image path. Each test puts the path, and
 * in one case a raw image, into a result holder, calls the writer and searches the XML for
 * expected elements. The writer also empties the holder. Files live in a temporary directory that
 * the fixture creates before each test and removes after it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dochelpers/records/voc_sample.h"
#include "results/raw_image.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class VocSampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("tavrin-voc-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "sample.jpg").string();
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, so cleanup cannot break
    // the test.
    fs::remove_all(dir_, ec);
  }
  void addPath(common::container::RclHolder& holder) {
    TResultContainer c{};
    c.result_type = kSamplePathResultType;
    // The container points into path_ itself, so the string must not change while the holder is in
    // use. The length includes the terminating zero.
    c.buffer = reinterpret_cast<uint8_t*>(path_.data());
    c.buf_length = static_cast<uint32_t>(path_.size() + 1);
    holder.add(c);
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(VocSampleTest, BoxesTurnTopDownWithTheImage) {
  TRawImageContainer image{};
  initRawImageGray8(image);
  image.bmi->bmiHeader.biWidth = 200;
  image.bmi->bmiHeader.biHeight = 100;
  // Replaces the gray depth with 24 bits: 3 bytes per pixel, hence depth 3 in the XML and rows of
  // 200 * 3 = 600 bytes.
  image.bmi->bmiHeader.biBitCount = 24;
  image.bits = AllocImageBits(600 * 100);
  common::container::RclHolder holder;
  addPath(holder);
  TResultContainer raw{};
  raw.result_type = 1;
  raw.buffer = reinterpret_cast<uint8_t*>(&image);
  raw.buf_length = sizeof(image);
  holder.add(raw);

  std::vector<VocBox> boxes = {{10, 20, 30, 40}};
  WriteVocAnnotationSample(holder, boxes);
  EXPECT_EQ(holder.list().Count, 0u);
  EXPECT_TRUE(boxes.empty());
  const std::string xml = readFile(dir_ / "sample.xml");
  EXPECT_NE(xml.find("<width>200</width>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<height>100</height>"), std::string::npos);
  EXPECT_NE(xml.find("<depth>3</depth>"), std::string::npos);
  // The box is x 10, y 20, width 30, height 40. Flipped in a height of 100, its top is 100 - 20 -
  // 40 = 40 and its bottom 100 - 20 = 80; xmax is 10 + 30 = 40 and is not flipped.
  EXPECT_NE(xml.find("<ymin>40</ymin>"), std::string::npos);
  EXPECT_NE(xml.find("<ymax>80</ymax>"), std::string::npos);
  EXPECT_NE(xml.find("<xmax>40</xmax>"), std::string::npos);
  // Emptying the holder did not release the image, which still belongs to the test.
  FreeRawImageBlocks(image);
}

TEST_F(VocSampleTest, WithoutAnImageTheBoxesStay) {
  common::container::RclHolder holder;
  addPath(holder);
  std::vector<VocBox> boxes = {{10, 20, 30, 40}};
  WriteVocAnnotationSample(holder, boxes);
  const std::string xml = readFile(dir_ / "sample.xml");
  // With no image height there is nothing to flip against, so y stays 20 and the depth is written
  // as 0. The file is still produced and the holder still emptied.
  EXPECT_NE(xml.find("<ymin>20</ymin>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<depth>0</depth>"), std::string::npos);
  EXPECT_EQ(holder.list().Count, 0u);
}

}  // namespace

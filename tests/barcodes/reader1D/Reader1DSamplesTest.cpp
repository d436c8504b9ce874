// Real checks of the 1D reader on public photographs and scans: every text
// the module returns for an image read as an unknown document is the
// expected one. How many images are read (beside ZXing-cpp) is reported by
// bench/barcodes/Reader1DBench.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "barcodes/reader1D/Reader1DSamples.h"

using namespace reader1d_samples;

class Reader1DSamples : public ::testing::TestWithParam<std::string> {};

TEST_P(Reader1DSamples, EveryReturnedTextIsTheExpectedOne) {
  const auto samples = Samples(GetParam());
  ASSERT_FALSE(samples.empty());
  int read = 0, loaded = 0;
  reader1D::CReader1D module;
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.image.filename().string());
    LoadedImage image(s.image);
    // A few WebP images are not decoded by the image loader; they are left
    // out (the benchmark counts them).
    if (!image.ok) continue;
    ++loaded;
    const auto texts = ReadTexts(module, image);
    for (const auto& t : texts) {
      bool comparable = true;
      EXPECT_TRUE(SameCode(t, s.expected, comparable)) << t << " expected " << s.expected;
    }
    if (!texts.empty()) ++read;
  }
  EXPECT_GT(loaded, 0);
  RecordProperty("read", read);
  RecordProperty("images", static_cast<int>(samples.size()));
}

INSTANTIATE_TEST_SUITE_P(Public, Reader1DSamples, ::testing::ValuesIn(CodeFolders()), [](const auto& info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

// Images without a barcode: whatever is read is only reported here (the
// count is part of the benchmark's figures); the read itself must succeed.
TEST(Reader1DSamplesWithoutCodes, ReadsEndCleanly) {
  reader1D::CReader1D module;
  for (const char* folder : {"falsepositives-1", "falsepositives-2"}) {
    for (const Sample& s : Samples(folder)) {
      LoadedImage image(s.image);
      if (!image.ok) continue;
      TResultContainerList list{1, &image.container};
      TResultContainerList* out = nullptr;
      EXPECT_EQ(module.process(2251, &list, nullptr, &out, nullptr), 0);
      for (uint32_t i = 0; i < module.readBarcodes.nFields; ++i)
        EXPECT_EQ(module.readBarcodes.pArrayFields[i].bcType_DETECT, 1);
    }
  }
}

TEST(Reader1DSampleTexts, EquivalentFormsOfTheSameCode) {
  struct Case {
    const char* read;
    const char* expected;
    bool same;
  };
  const Case cases[] = {
      {"12345", "A12345A", true},         {"12345", "A12346A", false},
      {"036602301467", "0036602301467", true}, {"036602301467", "1036602301467", false},
      {"01234531", "0012300000451", true},  {"01234561", "0012345000061", true},
      {"01234531", "0012300000452", false}, {"ABC", "ABC", true},
  };
  for (const Case& c : cases) {
    bool comparable = false;
    EXPECT_EQ(SameCode(c.read, c.expected, comparable), c.same) << c.read << " " << c.expected;
    EXPECT_TRUE(comparable);
  }
}

// A read of an unknown document depends on that document only: one module
// reading the EAN-13 samples backwards, each twice, returns for each image
// what a fresh module returns for it.
TEST(Reader1DSamplesOrder, ReadsDoNotDependOnEarlierReads) {
  const auto samples = Samples("ean13-1");
  ASSERT_FALSE(samples.empty());
  std::vector<std::unique_ptr<LoadedImage>> images;
  std::vector<std::vector<std::string>> alone;
  for (const Sample& s : samples) {
    images.push_back(std::make_unique<LoadedImage>(s.image));
    reader1D::CReader1D fresh;
    alone.push_back(images.back()->ok ? ReadTexts(fresh, *images.back()) : std::vector<std::string>{});
  }
  reader1D::CReader1D shared;
  for (size_t i = images.size(); i-- > 0;) {
    if (!images[i]->ok) continue;
    SCOPED_TRACE(samples[i].image.filename().string());
    EXPECT_EQ(ReadTexts(shared, *images[i]), alone[i]);
    EXPECT_EQ(ReadTexts(shared, *images[i]), alone[i]);
  }
}

// Pictures a few pixels along the bars (a vertical strip 8 pixels wide, a
// horizontal one 4 pixels high), a portrait picture with upright bars and a
// code cut at its outer bars (no light margin at the sides) are read, and
// the code's place lies within the picture's own pixels.
TEST(Reader1DSamplesShapes, ReadWithTheirPlaceInThePicture) {
  for (const char* name : {"itf-1/#220.png", "itf-1/with-tail.png", "upce-1/1.png", "codabar-1/01.webp"}) {
    SCOPED_TRACE(name);
    const fs::path path = DataDir() / name;
    fs::path txt = path;
    txt.replace_extension(".txt");
    LoadedImage image(path);
    ASSERT_TRUE(image.ok);
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(image.container.buffer);
    const int32_t columns = raw->bmi->bmiHeader.biWidth, rows = std::abs(raw->bmi->bmiHeader.biHeight);
    reader1D::CReader1D module;
    const auto texts = ReadTexts(module, image);
    ASSERT_EQ(texts.size(), 1u);
    bool comparable = false;
    EXPECT_TRUE(SameCode(texts[0], ReadText(txt), comparable)) << texts[0];
    const TRect roi = module.readBarcodes.pArrayFields[0].bcROI_DETECT;
    EXPECT_GE(roi.left, 0);
    EXPECT_GE(roi.top, 0);
    EXPECT_LE(roi.right, columns);
    EXPECT_LE(roi.bottom, rows);
    EXPECT_LT(roi.left, roi.right);
  }
}

// An EAN-8 picture printed with heavy ink spread: its bars are a module
// plus a pixel wide, its spaces a module less one and one space is 2 pixels
// against bars of 5 and 13; it is read.
TEST(Reader1DSamplesShapes, HeavyInkSpreadIsRead) {
  const fs::path path = DataDir() / "ean8-1" / "1.png";
  LoadedImage image(path);
  ASSERT_TRUE(image.ok);
  reader1D::CReader1D module;
  const auto texts = ReadTexts(module, image);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "48512343");
}

// A UPC-E picture whose bars are taller than the code is wide (a short code
// drawn with 1 and 2 pixel elements, no margin above its bars): scanned
// along the candidate's longer side the scan runs down its bars, so it is
// scanned across them. Read in the portrait picture and turned a quarter
// either way, with its place inside the picture.
TEST(Reader1DSamplesShapes, ShortCodeWithTallBarsIsRead) {
  const fs::path path = DataDir() / "upce-1" / "2.png";
  const cv::Mat picture = cv::imread(path.string(), cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(picture.empty());
  struct Case {
    const char* name;
    int turn;  // cv::rotate code, -1 as it is
  } cases[] = {{"as it is", -1}, {"turned clockwise", cv::ROTATE_90_CLOCKWISE},
               {"turned counterclockwise", cv::ROTATE_90_COUNTERCLOCKWISE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat turned = picture;
    if (c.turn >= 0) cv::rotate(picture, turned, c.turn);
    const fs::path file = fs::path(::testing::TempDir()) / ("upce-tall-" + std::to_string(c.turn + 1) + ".png");
    ASSERT_TRUE(cv::imwrite(file.string(), turned));
    LoadedImage image(file);
    ASSERT_TRUE(image.ok);
    reader1D::CReader1D module;
    const auto texts = ReadTexts(module, image);
    fs::remove(file);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "00123457");
    const TRect roi = module.readBarcodes.pArrayFields[0].bcROI_DETECT;
    EXPECT_GE(roi.left, 0);
    EXPECT_GE(roi.top, 0);
    EXPECT_LE(roi.right, turned.cols);
    EXPECT_LE(roi.bottom, turned.rows);
    EXPECT_LT(roi.left, roi.right);
    EXPECT_LT(roi.top, roi.bottom);
  }
}

// An ITF picture seen at a slant: its module shrinks from 3 pixels at the
// left to 1 at the right, its wide bars at one end as narrow as the narrow
// spaces at the other; it is read.
TEST(Reader1DSamplesShapes, SlantedCodeIsRead) {
  LoadedImage image(DataDir() / "itf-1" / "1-slanted.png");
  ASSERT_TRUE(image.ok);
  reader1D::CReader1D module;
  const auto texts = ReadTexts(module, image);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "30712345000010");
}

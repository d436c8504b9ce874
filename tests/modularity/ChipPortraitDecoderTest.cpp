// With a decoder library on the search path (the test program's run path
// names the folder of a fake one).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/ScratchFolder.h"
#include "modularity/ChipPortrait.h"
#include "modularity/ChipPortraitSupport.h"
#include "modularity/FakeModule.h"

namespace {

class ChipPortraitDecoder : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    std::filesystem::create_directories(root_ / "tmp");
    Save("TMPDIR", (root_ / "tmp").string());
    // Under the address sanitizer a look-up by name is made on behalf of the
    // sanitizer's runtime, which does not carry this program's run path;
    // a library already loaded is found by its name all the same.
    static void* fake = dlopen(TAVRIN_FAKE_WLT, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr) << dlerror();
  }
  bool TemporaryFolderEmpty() const { return std::filesystem::is_empty(root_ / "tmp"); }
};

TEST_F(ChipPortraitDecoder, FillsThePortraitAndLeavesNoFilesBehind) {
  modtest::LogCapture log;
  modtest::GraphicField field;
  const auto photo = modtest::Photo(10);
  ASSERT_EQ(common::chipparser::readImageData(modtest::Base64(photo), field), 0);

  EXPECT_EQ(field.FieldType, 201);
  EXPECT_EQ(field.FieldRect.left, 1);  // the other members stay
  EXPECT_STREQ(field.FieldName, common::chipparser::PortraitFieldName().c_str());
  const TRawImageContainer image = field.image;
  ASSERT_NE(image.bmi, nullptr);
  ASSERT_NE(image.bits, nullptr);
  const auto& h = image.bmi->bmiHeader;
  EXPECT_EQ(h.biWidth, 4);
  EXPECT_EQ(h.biHeight, 2);
  EXPECT_EQ(h.biBitCount, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(image.bits[i], photo[i]) << i;
  EXPECT_EQ(image.bmi->bmiColors[200].rgbGreen, 200);
  EXPECT_TRUE(TemporaryFolderEmpty());

  // A second call replaces the picture.
  const auto other = modtest::Photo(99);
  ASSERT_EQ(common::chipparser::readImageData(modtest::Base64(other), field), 0);
  const uint8_t* bits = field.image.bits;
  EXPECT_EQ(bits[0], 99);
  EXPECT_TRUE(TemporaryFolderEmpty());
}

TEST_F(ChipPortraitDecoder, ARefusedConversionLeavesTheRecordAlone) {
  modtest::LogCapture log;
  modtest::GraphicField field;
  log.Take();
  EXPECT_EQ(common::chipparser::readImageData(modtest::Base64(modtest::Photo(0xFF)), field), 1);
  EXPECT_EQ(field.FieldType, 7);
  EXPECT_STREQ(field.FieldName, "before");
  const BITMAPINFO* bmi = field.image.bmi;
  EXPECT_EQ(bmi, nullptr);
  const auto lines = log.Messages();
  EXPECT_TRUE(modtest::Contains(lines, "begin"));
  bool logged = false;
  for (auto& m : lines) logged |= m.rfind("wlt to bmp conversion failed! (", 0) == 0;
  EXPECT_TRUE(logged);
  EXPECT_TRUE(TemporaryFolderEmpty());
}

TEST_F(ChipPortraitDecoder, ShortOrBrokenInputIsNeverReadPastItsEnd) {
  modtest::GraphicField field;
  // Eight bytes decode to a photo the fake decoder can turn into a picture.
  std::vector<uint8_t> shortPhoto{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(common::chipparser::readImageData(modtest::Base64(shortPhoto), field), 0);
  const uint8_t* shortBits = field.image.bits;
  ASSERT_NE(shortBits, nullptr);
  EXPECT_EQ(shortBits[7], 8);
  // Text that is no base64 decodes to nothing: the decoder refuses the file.
  modtest::GraphicField broken;
  EXPECT_EQ(common::chipparser::readImageData("*** not base64 ***", broken), 1);
  const BITMAPINFO* brokenBmi = broken.image.bmi;
  EXPECT_EQ(brokenBmi, nullptr);
  EXPECT_TRUE(TemporaryFolderEmpty());
}

}  // namespace

// The pixel budget of one decoded image, checked from the header before any
// pixel is allocated, and the codec message of the last command: the
// reason of a refused or failed decode, the warning of a JPEG cut short.
#include "imaging/DecodeLimits.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "ImagingTestSupport.h"
#include "common/LogCapture.h"
#include "imaging/ImageCodec.h"
#include "imaging/ImagingCommands.h"
#include "imaging/ImageOperations.h"

namespace imaging {
namespace {

using test::ImagingTest;

std::vector<uint8_t> Encoded(int32_t format, int32_t width, int32_t height) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(CodecForFormat(format)->encodeMemory(&bytes, &length, 90, test::MakePattern(24, width, height)), 0);
  return std::vector<uint8_t>(bytes, bytes + length);
}

void PutBe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  PutBe16(b, at, v >> 16);
  PutBe16(b, at + 2, v & 0xFFFF);
}

// A small JPEG whose frame header declares width x height.
std::vector<uint8_t> JpegDeclaring(uint32_t width, uint32_t height) {
  std::vector<uint8_t> file = Encoded(kFormatJpeg, 16, 16);
  for (size_t i = 2; i + 9 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      PutBe16(file, i + 5, height);
      PutBe16(file, i + 7, width);
      return file;
    }
  ADD_FAILURE() << "no frame header";
  return file;
}

// A small PNG whose header chunk declares width x height (its CRC mended).
std::vector<uint8_t> PngDeclaring(uint32_t width, uint32_t height) {
  std::vector<uint8_t> file = Encoded(kFormatPng, 16, 16);
  // Signature (8), length (4), "IHDR" at 12, data at 16, CRC at 29.
  EXPECT_EQ(std::memcmp(file.data() + 12, "IHDR", 4), 0);
  PutBe32(file, 16, width);
  PutBe32(file, 20, height);
  PutBe32(file, 29, static_cast<uint32_t>(crc32(0, file.data() + 12, 17)));
  return file;
}

class DecodeLimitsTest : public ImagingTest {
 protected:
  void TearDown() override {
    SetPixelBudget(kDefaultPixelBudget);
    ImagingTest::TearDown();
  }
  int32_t DecodeCommand(const std::vector<uint8_t>& bytes) {
    ImageDecodeRequest request{bytes.data(), bytes.size(), 0};
    TResultContainer* out = nullptr;
    ImagingParamBlock block{&request, &out};
    return ExecuteCommand(kCommandDecode, &block);
  }
  int32_t Settings(const char* json) {
    ImagingParamBlock block{const_cast<char*>(json), nullptr};
    return ExecuteCommand(kCommandSettings, &block);
  }
};

TEST_F(DecodeLimitsTest, PagesOverTheBudgetAreRefusedFromTheHeader) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"JPEG 16384 x 16384", JpegDeclaring(16384, 16384)},
      {"PNG 16000 x 16000", PngDeclaring(16000, 16000)},
      {"PNG 200000 x 600", PngDeclaring(200000, 600)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DecodeCommand(c.bytes), kTooLarge);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_NE(CodecMessage().find("more than the budget of 100000000 pixels"), std::string::npos) << CodecMessage();
    // The codec alone (no budget) would take them for pages.
    ImageInfo info{};
    ASSERT_EQ(GetImageMemoryInfo(ImageBuffer{c.bytes.data(), c.bytes.size()}, &info), kOk);
  }
  // The same from a file.
  const std::vector<uint8_t> bomb = JpegDeclaring(16384, 16384);
  test::WriteFile(dir_ / "bomb.jpg", bomb);
  const std::u16string path = test::Wide(dir_ / "bomb.jpg");
  TResultContainer* loaded = nullptr;
  ImagingParamBlock load{const_cast<char16_t*>(path.c_str()), &loaded};
  EXPECT_EQ(ExecuteCommand(kCommandLoadFile, &load), kTooLarge);
  // A page within the budget decodes, with no message.
  EXPECT_EQ(DecodeCommand(Encoded(kFormatJpeg, 64, 48)), kOk);
  EXPECT_EQ(CodecMessage(), "");
}

TEST_F(DecodeLimitsTest, TheBudgetIsASetting) {
  const std::vector<uint8_t> page = Encoded(kFormatPng, 20, 10);
  EXPECT_EQ(Settings(R"({"maxImagePixels": 199})"), kOk);
  EXPECT_EQ(PixelBudget(), 199u);
  EXPECT_EQ(DecodeCommand(page), kTooLarge);
  EXPECT_EQ(Settings(R"({"maxImagePixels": 200})"), kOk);
  EXPECT_EQ(DecodeCommand(page), kOk);
  // 0 lifts the limit; a negative or non-integral budget is refused and
  // leaves it as it was.
  EXPECT_EQ(Settings(R"({"maxImagePixels": 0})"), kOk);
  EXPECT_EQ(Settings(R"({"maxImagePixels": 199})"), kOk);
  EXPECT_EQ(Settings(R"({"maxImagePixels": 0})"), kOk);
  EXPECT_EQ(DecodeCommand(page), kOk);
  EXPECT_EQ(Settings(R"({"maxImagePixels": -5})"), kBadArgument);
  EXPECT_EQ(Settings(R"({"maxImagePixels": "many"})"), kBadArgument);
  EXPECT_EQ(PixelBudget(), 0u);
  EXPECT_EQ(Settings(R"({"other": 1})"), kOk);
  EXPECT_EQ(PixelBudget(), 0u);
}

TEST_F(DecodeLimitsTest, CodecMessagesNameTheFaultAndLastOneCommand) {
  // A JPEG cut in half decodes, with one warning line and the message.
  const std::vector<uint8_t> whole = Encoded(kFormatJpeg, 256, 192);
  size_t scan = 2;
  while (scan + 1 < whole.size() && !(whole[scan] == 0xFF && whole[scan + 1] == 0xDA)) ++scan;
  ASSERT_LT(scan + 100, whole.size());
  const std::vector<uint8_t> half(whole.begin(), whole.begin() + static_cast<long>((scan + whole.size()) / 2));
  {
    tavrin_test::LogCapture log;
    EXPECT_EQ(DecodeCommand(half), kOk);
    EXPECT_EQ(log.count("JPEG data ends early"), 1u);
  }
  EXPECT_EQ(CodecMessage(), "JPEG data ends early: the rows after it are left blank");
  // The next command starts without it.
  EXPECT_EQ(DecodeCommand(whole), kOk);
  EXPECT_EQ(CodecMessage(), "");
  // A corrupt PNG gives the library's reason.
  std::vector<uint8_t> png = Encoded(kFormatPng, 16, 16);
  png[20] ^= 0x01;  // the header's CRC no longer matches
  EXPECT_NE(DecodeCommand(png), kOk);
  EXPECT_EQ(CodecMessage().rfind("PNG: ", 0), 0u) << "[" << CodecMessage() << "]";
  // Bytes of no format: no codec's complaint, the plain reason.
  const std::string text = "not a picture at all";
  EXPECT_EQ(DecodeCommand(std::vector<uint8_t>(text.begin(), text.end())), kUnsupported);
  EXPECT_EQ(CodecMessage(), "no image format the library reads was found in the data");
}

}  // namespace
}  // namespace imaging

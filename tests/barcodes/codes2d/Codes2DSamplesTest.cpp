// Real checks of the 2D code module on public images (tests/data/barcodes2d,
// see the README and LICENSE there): EU digital COVID certificates, and
// photographs and scans of QR, Micro QR, Aztec and DataMatrix codes with
// their expected texts; images without a code must give nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <ZXing/ReadBarcode.h>
#include <json/reader.h>

#include "barcodes/codes2d/CCodes2D.h"
#include "imaging/ImageOperations.h"
#include "results/image/mat_raw_image.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(TAVRIN_TEST_DATA_DIR) / "barcodes2d";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A decoded image file as a White_Full raw image container.
struct LoadedImage {
  explicit LoadedImage(const fs::path& path) {
    const std::string narrow = path.string();
    const std::u16string wide(narrow.begin(), narrow.end());
    ok = imaging::LoadImageFile(wide, &container, false, true) == 0 && container.buffer != nullptr;
    container.light = 6;
  }
  // The image blocks belong to the imaging library's allocation registry,
  // which frees them when the process ends.
  LoadedImage(const LoadedImage&) = delete;
  LoadedImage& operator=(const LoadedImage&) = delete;
  TResultContainer container{};
  bool ok = false;
};

std::vector<std::string> ModuleReads(const fs::path& path, cv::Size* size = nullptr) {
  LoadedImage image(path);
  EXPECT_TRUE(image.ok) << path;
  if (image.ok && size != nullptr) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(image.container.buffer);
    *size = cv::Size(raw->bmi->bmiHeader.biWidth, std::abs(raw->bmi->bmiHeader.biHeight));
  }
  std::vector<std::string> texts;
  if (!image.ok) return texts;
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(image.container.buffer);
  const int32_t columns = raw->bmi->bmiHeader.biWidth, rows = std::abs(raw->bmi->bmiHeader.biHeight);
  CCodes2D module;
  TResultContainerList list{1, &image.container};
  TResultContainerList* out = nullptr;
  EXPECT_EQ(module.process(2271, &list, nullptr, &out, nullptr), 0) << path;
  const TDocBarCodeInfo& info = module.barcodeList();
  for (uint32_t i = 0; i < info.nFields; ++i) {
    const TBarCodeModule& m = info.pArrayFields[i].bcDataModule[0];
    texts.emplace_back(reinterpret_cast<const char*>(m.mData), m.mLength);
    // The symbol's place is given in the image's own pixels (also when a
    // small image was read enlarged).
    const TRect roi = info.pArrayFields[i].bcROI_DETECT;
    EXPECT_GE(roi.left, -2) << path;
    EXPECT_GE(roi.top, -2) << path;
    EXPECT_LE(roi.right, columns + 2) << path;
    EXPECT_LE(roi.bottom, rows + 2) << path;
    EXPECT_LT(roi.left, roi.right) << path;
  }
  return texts;
}

// What a plain single read of the decoder gives on the whole image.
std::string PlainRead(const fs::path& path) {
  LoadedImage image(path);
  if (!image.ok) return {};
  cv::Mat view = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(image.container.buffer));
  cv::Mat top;
  cv::flip(view, top, 0);
  const ZXing::ImageFormat format = top.channels() == 1   ? ZXing::ImageFormat::Lum
                                    : top.channels() == 3 ? ZXing::ImageFormat::BGR
                                                          : ZXing::ImageFormat::BGRX;
  const ZXing::Result r = ZXing::ReadBarcode(
      ZXing::ImageView(top.data, top.cols, top.rows, format, static_cast<int>(top.step)),
      ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::MicroQRCode |
                                      ZXing::BarcodeFormat::Aztec | ZXing::BarcodeFormat::DataMatrix));
  return r.isValid() ? std::string(r.bytes().begin(), r.bytes().end()) : std::string("<none>");
}

TEST(EuDccSamples, EveryCountryReadsTheRawHc1TextByteForByte) {
  int checked = 0;
  for (const auto& country : fs::directory_iterator(kData / "eu-dcc")) {
    if (!country.is_directory()) continue;
    for (const auto& file : fs::directory_iterator(country.path())) {
      if (file.path().extension() != ".png") continue;
      fs::path raw = file.path();
      raw.replace_extension(".json");
      Json::Value expected;
      std::istringstream in(ReadFile(raw));
      ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &expected, nullptr)) << raw;
      const std::string prefix = expected["PREFIX"].asString();
      ASSERT_EQ(prefix.rfind("HC1:", 0), 0u);
      EXPECT_EQ(ModuleReads(file.path()), std::vector<std::string>{prefix}) << file.path();
      ++checked;
    }
  }
  EXPECT_EQ(checked, 6);
}

struct Sample {
  fs::path image;
  std::string expected;
};

std::vector<Sample> Samples(const std::string& folder) {
  std::vector<Sample> samples;
  for (const auto& file : fs::directory_iterator(kData / "public" / folder)) {
    const std::string ext = file.path().extension().string();
    if (ext != ".png" && ext != ".jpg" && ext != ".webp" && ext != ".pgm" && ext != ".gif") continue;
    fs::path text = file.path();
    text.replace_extension(".txt");
    fs::path bytes = file.path();
    bytes.replace_extension(".bin");
    Sample s{file.path(), {}};
    if (fs::exists(text)) s.expected = ReadFile(text);
    else if (fs::exists(bytes)) s.expected = ReadFile(bytes);
    samples.push_back(s);
  }
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.image < b.image; });
  return samples;
}

class PublicSamples : public ::testing::TestWithParam<const char*> {};

// Every image the decoder reads on its own to the expected text is read by
// the module to that text, also images below 50 x 50 pixels, which the
// detection does not look at and the module reads enlarged; images without a
// code give nothing.
TEST_P(PublicSamples, ReadsWhatThePlainDecoderReads) {
  const std::string folder = GetParam();
  const bool noCode = folder.rfind("falsepositives", 0) == 0;
  int moduleReads = 0, plainReads = 0;
  for (const Sample& s : Samples(folder)) {
    cv::Size size;
    const std::vector<std::string> read = ModuleReads(s.image, &size);
    const std::string plain = PlainRead(s.image);
    const std::string name = s.image.filename().string();
    if (noCode) {
      EXPECT_TRUE(read.empty()) << name;
      continue;
    }
    if (!read.empty() && read[0] == s.expected) ++moduleReads;
    if (plain == s.expected) ++plainReads;
    if (plain == s.expected) EXPECT_EQ(read, std::vector<std::string>{s.expected}) << name;
    EXPECT_LE(read.size(), 1u) << name;
  }
  std::printf("%s: module %d, plain decoder %d\n", folder.c_str(), moduleReads, plainReads);
}

// Drawn Aztec symbols of one and two pixels a module, their image given
// 300 dpi: the enlargement by resolution smooths them into rings, so they
// are read only by the second whole-image read, enlarged by a whole factor
// (every pixel a block); it is made when the image is two-tone and nothing
// was found at its own size.
TEST(PublicSamplesAt300Dpi, DrawnSymbolsAreReadEnlargedByAWholeFactor) {
  const fs::path folder = kData / "public" / "aztec-1";
  for (const char* name : {"lorem-075x075.png", "lorem-105x105.png", "lorem-131x131.png", "lorem-151x151.png"}) {
    const fs::path path = folder / name;
    fs::path text = path;
    text.replace_extension(".txt");
    const std::string expected = ReadFile(text);
    ASSERT_FALSE(expected.empty()) << name;
    LoadedImage image(path);
    ASSERT_TRUE(image.ok) << name;
    auto* raw = reinterpret_cast<TRawImageContainer*>(image.container.buffer);
    raw->bmi->bmiHeader.biXPelsPerMeter = raw->bmi->bmiHeader.biYPelsPerMeter = 11811;
    CCodes2D module;
    TResultContainerList list{1, &image.container};
    TResultContainerList* out = nullptr;
    ASSERT_EQ(module.process(2271, &list, nullptr, &out, nullptr), 0) << name;
    const TDocBarCodeInfo& info = module.barcodeList();
    ASSERT_EQ(info.nFields, 1u) << name;
    const TBarCodeModule& m = info.pArrayFields[0].bcDataModule[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.mData), m.mLength), expected) << name;
    EXPECT_EQ(info.pArrayFields[0].bcType_DECODE, 15) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, PublicSamples,
                         ::testing::Values("qrcode-1", "qrcode-3", "microqrcode-1", "aztec-1", "datamatrix-1",
                                           "datamatrix-5", "falsepositives-1", "falsepositives-2"));

}  // namespace

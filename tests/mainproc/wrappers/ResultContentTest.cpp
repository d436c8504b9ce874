// Comparing video-frame results and the image coding of the reader's
// calibration store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/images/dib.h"
#include "mainproc/wrappers/ProcessingUtilities.h"
#include "results/records/barcode_records.h"
#include "results/records/visual_field_records.h"

namespace {

using lumtar::SameResultContent;

// An MRZ text result with a field of each given type; the MRZ lines
// (type 51) hold `lines`.
struct MrzResult {
  MrzResult(std::vector<uint16_t> types, const std::string& lines) : fields(types.size()) {
    for (size_t i = 0; i < types.size(); ++i) {
      std::memset(&fields[i], 0, sizeof(TDocVisualExtendedField));
      fields[i].wFieldType = types[i];
      if (types[i] == 51) {
        text = lines;
        fields[i].Buf_Text = text.data();
        fields[i].Buf_Length = static_cast<int32_t>(text.size());
      }
    }
    info.nFields = static_cast<uint32_t>(fields.size());
    info.pArrayFields = fields.data();
    container.result_type = 3;
    container.buffer = reinterpret_cast<uint8_t*>(&info);
  }
  std::vector<TDocVisualExtendedField> fields;
  std::string text;
  TDocVisualExtendedInfo info{};
  TResultContainer container{};
};

using Codes = std::vector<std::vector<std::string>>;

// One barcode per entry, each with the module texts given.
Codes C(std::initializer_list<std::initializer_list<const char*>> codes) {
  Codes out;
  for (const auto& code : codes) {
    out.emplace_back();
    for (const char* text : code) out.back().emplace_back(text);
  }
  return out;
}

// A barcode result of one barcode per entry (types and module texts).
struct BarcodeResult {
  explicit BarcodeResult(std::vector<std::vector<std::string>> codes, int32_t type = 3) {
    data = std::move(codes);
    modules.resize(data.size());
    fields.resize(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
      std::memset(&fields[i], 0, sizeof(TDocBarCodeField));
      fields[i].bcType_DETECT = type;
      fields[i].bcType_DECODE = type;
      for (auto& text : data[i])
        modules[i].push_back(TBarCodeModule{0, static_cast<int32_t>(text.size()),
                                            reinterpret_cast<uint8_t*>(text.data()), 0, 0});
      fields[i].bcCountModule = static_cast<int32_t>(modules[i].size());
      fields[i].bcDataModule = modules[i].data();
    }
    info.nFields = static_cast<uint32_t>(fields.size());
    info.pArrayFields = fields.data();
    container.result_type = 5;
    container.buffer = reinterpret_cast<uint8_t*>(&info);
  }
  std::vector<std::vector<std::string>> data;
  std::vector<std::vector<TBarCodeModule>> modules;
  std::vector<TDocBarCodeField> fields;
  TDocBarCodeInfo info{};
  TResultContainer container{};
};

TEST(SameResultContentTest, MrzLinesDecide) {
  MrzResult a({1, 51}, "P<UTO<<A"), b({2, 51}, "P<UTO<<A"), c({1, 51}, "P<UTO<<B"), d({1, 51, 3}, "P<UTO<<A"),
      none({1, 2}, "");
  EXPECT_TRUE(SameResultContent(&a.container, &a.container));
  EXPECT_TRUE(SameResultContent(&a.container, &b.container));
  EXPECT_FALSE(SameResultContent(&a.container, &c.container));
  EXPECT_TRUE(SameResultContent(&a.container, &d.container));  // the MRZ lines decide, not the other fields
  MrzResult other({1, 2}, "");
  EXPECT_FALSE(SameResultContent(&none.container, &other.container));  // no MRZ lines
  EXPECT_FALSE(SameResultContent(&a.container, nullptr));
  EXPECT_FALSE(SameResultContent(nullptr, &a.container));
}

TEST(SameResultContentTest, BarcodesCompareFieldByField) {
  BarcodeResult a(C({{"ABC", "12"}})), b(C({{"ABC", "12"}})), lastByte(C({{"ABC", "13"}})),
      type(C({{"ABC", "12"}}), 4), modules(C({{"ABC"}})), two(C({{"ABC", "12"}, {"X"}}));
  EXPECT_TRUE(SameResultContent(&a.container, &b.container));
  EXPECT_FALSE(SameResultContent(&a.container, &lastByte.container));
  EXPECT_FALSE(SameResultContent(&a.container, &type.container));
  EXPECT_FALSE(SameResultContent(&a.container, &modules.container));
  EXPECT_FALSE(SameResultContent(&a.container, &two.container));
  // The same record behind two containers is equal.
  TResultContainer alias = a.container;
  EXPECT_TRUE(SameResultContent(&a.container, &alias));
  // Mixed types never match; two empty records of one type hold the same.
  MrzResult mrz({51}, "X");
  EXPECT_FALSE(SameResultContent(&a.container, &mrz.container));
  TResultContainer image{}, image2{};
  image.result_type = image2.result_type = 1;
  EXPECT_TRUE(SameResultContent(&image, &image2));
}

// Two readings of one barcode are the same result whatever the place,
// angle and status the detection gave them; their types and data decide.
TEST(SameResultContentTest, BarcodesCompareTheirReadingNotWhereTheyLie) {
  struct Case {
    const char* name;
    std::function<void(TDocBarCodeField&)> change;
    bool same;
  };
  const Case cases[] = {
      {"moved a few pixels", [](TDocBarCodeField& f) { f.bcROI_DETECT = TRect{13, 11, 213, 61}; }, true},
      {"turned a little", [](TDocBarCodeField& f) { f.bcAngle_DETECT = 1.5f; }, true},
      {"another status", [](TDocBarCodeField& f) { f.bcCodeResult = 1; }, true},
      {"another detected type", [](TDocBarCodeField& f) { f.bcType_DETECT = 7; }, false},
      {"another decoded type", [](TDocBarCodeField& f) { f.bcType_DECODE = 7; }, false},
      {"a data field fewer", [](TDocBarCodeField& f) { f.bcCountModule = 1; }, false},
      {"a data field shorter", [](TDocBarCodeField& f) { f.bcDataModule[1].mLength = 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarcodeResult a(C({{"ABC", "12"}})), b(C({{"ABC", "12"}}));
    a.fields[0].bcROI_DETECT = b.fields[0].bcROI_DETECT = TRect{10, 10, 210, 60};
    c.change(b.fields[0]);
    EXPECT_EQ(SameResultContent(&a.container, &b.container), c.same);
    EXPECT_EQ(SameResultContent(&b.container, &a.container), c.same);
  }
}

// A 24-bit test picture of smooth gradients (JPEG keeps them close).
void Paint(TDib& dib, int32_t width, int32_t height) {
  ASSERT_EQ(dib.Create(width, height, 24), S_OK);
  dib.SetResolution(11811, 11811);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = dib.bits + y * dib.stride + x * 3;
      p[0] = static_cast<uint8_t>(x * 4);
      p[1] = static_cast<uint8_t>(y * 4);
      p[2] = 128;
    }
}

TEST(CalibrationImageCodingTest, EncodeThenDecodeKeepsSizeDepthAndResolution) {
  TDib source;
  Paint(source, 40, 24);
  uint32_t length = 7;
  std::unique_ptr<uint8_t[]> bytes(lumtar::EncodeDibWithBudget(100000, source.bits, source.header, &length));
  ASSERT_NE(bytes, nullptr);
  ASSERT_GT(length, 4u);
  // A JPEG 2000 file, as the reader's calibration store keeps its images.
  ASSERT_GT(length, 12u);
  const uint8_t signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  EXPECT_EQ(std::memcmp(bytes.get(), signature, sizeof signature), 0);
  TDib decoded;
  ASSERT_TRUE(lumtar::DecodeImageToDib(&decoded, bytes.get(), length));
  EXPECT_EQ(decoded.Width(), 40);
  EXPECT_EQ(decoded.Height(), 24);
  EXPECT_EQ(decoded.BitCount(), 24);
  // The resolution comes back within a dot per inch of 300 dpi.
  EXPECT_NEAR(decoded.Header().biXPelsPerMeter, 11811, 40);
  int worst = 0;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40 * 3; ++x)
      worst = std::max(worst, std::abs(int(decoded.bits[y * decoded.stride + x]) - int(source.bits[y * source.stride + x])));
  EXPECT_LT(worst, 24);
  // A tight budget lowers the quality: fewer bytes.
  uint32_t small = 0;
  std::unique_ptr<uint8_t[]> tight(lumtar::EncodeDibWithBudget(4, source.bits, source.header, &small));
  ASSERT_NE(tight, nullptr);
  EXPECT_LT(small, length);
}

TEST(CalibrationImageCodingTest, FailuresAnswerNullOrFalse) {
  TDib dib;
  Paint(dib, 8, 8);
  uint32_t length = 5;
  EXPECT_EQ(lumtar::EncodeDibWithBudget(1000, nullptr, dib.header, &length), nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(lumtar::EncodeDibWithBudget(1000, dib.bits, nullptr, &length), nullptr);
  const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
  TDib out;
  EXPECT_FALSE(lumtar::DecodeImageToDib(&out, garbage, sizeof garbage));
  EXPECT_FALSE(lumtar::DecodeImageToDib(&out, nullptr, 0));
  EXPECT_EQ(out.bits, nullptr);
}

}  // namespace

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MrzDetectTestSupport.h"
#include "common/ScratchFolder.h"
#include "quorzel/detect/mrz_driver.h"
#include "quorzel/detect/mrz_lines.h"
#include "quorzel/detect/mrz_primitives.h"
#include "quorzel/detect/mrz_stages.h"
#include "quorzel/detect/mrz_symbols.h"
#include "quorzel/library_binding.h"
#include "quorzel/record_memory.h"

namespace quorzel::detect {
namespace {

using mrzdetect_test::LoadStrip;
using mrzdetect_test::Strip;

std::string g_referencePath;
void ReferencePath(const char*, char* buffer) { std::strncpy(buffer, g_referencePath.c_str(), 1039); }

// The comparison library of the build, bound as the reader binds it and
// initialised with the generated reference file.
bool BindComparisonLibrary() {
  static const bool bound = [] {
    void* handle = ::dlopen((std::string(TAVRIN_BIN_DIR) + "/libDravlik.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle || !BindDravlik(handle)) return false;
    g_referencePath = std::string(TAVRIN_DATA_DIR) + "/OCRBEXT.dat";
    if (!quorzel::dravlik::processgl ||
        quorzel::dravlik::processgl(202, reinterpret_cast<void*>(&ReferencePath), nullptr, nullptr, nullptr) != 0)
      return false;
    return reinterpret_cast<int32_t (*)()>(quorzel::dravlik::DRAVLIK_Init)() == 0;
  }();
  return bound;
}

// A raw image over a copy of a bottom-up 8-bit matrix.
struct RawCopy {
  TRawImageContainer raw{nullptr, nullptr};
  explicit RawCopy(const cv::Mat& bottomUp) {
    quorzel::CreateGray8Header(raw.bmi, bottomUp.rows, bottomUp.cols);
    const int stride = static_cast<int>(raw.bmi->bmiHeader.biSizeImage / bottomUp.rows);
    raw.bits = static_cast<uint8_t*>(quorzel::AllocRecordMemory(raw.bmi->bmiHeader.biSizeImage));
    for (int y = 0; y < bottomUp.rows; ++y) std::memcpy(raw.bits + size_t(y) * stride, bottomUp.ptr(y), bottomUp.cols);
  }
  ~RawCopy() { quorzel::FreeRawImage(&raw); }
};

cv::Mat BlackTopHat(const cv::Mat& bottomUp) {
  cv::Mat out(bottomUp.size(), CV_8UC1);
  std::vector<uint8_t> mask(16 * 24, 1);
  EXPECT_EQ(ippBlackhatMask_8u_C1R(bottomUp.data, static_cast<int32_t>(bottomUp.step), out.data,
                                   static_cast<int32_t>(out.step), IppiSize{bottomUp.cols, bottomUp.rows}, mask.data(),
                                   IppiSize{16, 24}, IppiPoint{8, 12}),
            0);
  return out;
}

class MrzSymbolDetection : public ::testing::TestWithParam<const char*> {};

TEST_P(MrzSymbolDetection, GivesCountsOrderBoxesAndFormat) {
  MRZ_REQUIRE_PRIMITIVES();
  ASSERT_TRUE(BindComparisonLibrary());
  const Strip s = LoadStrip(GetParam());
  ASSERT_EQ(SetWorkingResolution(s.dpi), 0);
  const int h0 = static_cast<int>(2.75 * s.dpi / 25.4 + 0.5);
  const cv::Mat hat = BlackTopHat(s.bottomUp);
  const IppiSize size{hat.cols, hat.rows};
  TMRZ_Strings lines{};
  ASSERT_EQ(DetectStringsInMRZImage(hat.data, static_cast<int32_t>(hat.step), size, s.format, h0, lines), 0);
  cv::Mat rotHat(hat.size(), CV_8UC1, cv::Scalar(0)), rotIr(hat.size(), CV_8UC1, cv::Scalar(0));
  ASSERT_EQ(RotateMRZImagesByAngle(hat.data, static_cast<int32_t>(hat.step), size, rotHat.data,
                                   static_cast<int32_t>(rotHat.step), s.bottomUp.data,
                                   static_cast<int32_t>(s.bottomUp.step), rotIr.data, static_cast<int32_t>(rotIr.step),
                                   h0, lines),
            0);
  RawCopy compare(rotIr);
  CurrentMrzImage() = CurrentMrzImageRef{rotIr.data, static_cast<int32_t>(rotIr.step), size};
  int32_t perLine = 0;
  ASSERT_EQ(DetectSimbolsInMRZImage(rotHat.data, static_cast<int32_t>(rotHat.step), rotIr.data,
                                    static_cast<int32_t>(rotIr.step), size, &compare.raw, s.format, h0, &perLine, lines),
            0);
  const int n = static_cast<int>(s.texts.size());
  const int expected = static_cast<int>(s.texts[0].size());
  ASSERT_EQ(lines.Count, n) << GetParam();
  EXPECT_EQ(lines.Format, s.format);
  EXPECT_EQ(perLine, expected);
  const double a = lines.Angle * M_PI / 180.0;
  const int H = s.height();
  for (int i = 0; i < n; ++i) {
    const TMRZ_String& line = lines.Strings[i];
    ASSERT_EQ(line.SymbolCount, expected) << GetParam() << " line " << i;
    // Buffer rows grow upwards in the picture: the top line has the largest.
    if (i > 0) {
      EXPECT_LT(line.Rect.top, lines.Strings[i - 1].Rect.top) << "top line first";
    }
    // Reading order: line i of the result is line i of the text, top first.
    int worst = 0;
    for (int k = 0; k < expected; ++k) {
      const auto& g = s.boxes[i][k];
      // The rendered box in buffer rows, turned by the detected slant.
      double l = 1e9, r = -1e9, lo = 1e9, hi = -1e9;
      for (double x : {double(g.left), double(g.right - 1)})
        for (double y : {double(H - g.bottom), double(H - 1 - g.top)}) {
          const double xr = x * std::cos(a) + y * std::sin(a);
          const double yr = -x * std::sin(a) + y * std::cos(a);
          l = std::min(l, xr), r = std::max(r, xr);
          lo = std::min(lo, yr), hi = std::max(hi, yr);
        }
      const TRectI& b = line.Symbols[k];
      const double centre = (b.left + b.right) / 2.0, truth = (l + r) / 2.0;
      worst = std::max(worst, static_cast<int>(std::lround(std::fabs(centre - truth))));
      EXPECT_NEAR(centre, truth, 2.0) << GetParam() << " line " << i << " symbol " << k;
      EXPECT_NEAR(b.left, l, 2.0) << GetParam() << " line " << i << " symbol " << k;
      EXPECT_NEAR(b.right, r, 2.0) << GetParam() << " line " << i << " symbol " << k;
      EXPECT_NEAR(b.top, lo, 2.0) << GetParam() << " line " << i << " symbol " << k;
      EXPECT_NEAR(b.bottom, hi, 2.0) << GetParam() << " line " << i << " symbol " << k;
    }
    RecordProperty(std::string("worst_centre_offset_line") + std::to_string(i), worst);
  }
}

// A detected TD3 strip: the rotated images and the lines, top line first.
struct DetectedStrip {
  Strip strip;
  cv::Mat rotHat, rotIr;
  TMRZ_Strings lines{};
  int h0 = 0;
  explicit DetectedStrip(const char* name) : strip(LoadStrip(name)) {
    SetWorkingResolution(strip.dpi);
    h0 = static_cast<int>(2.75 * strip.dpi / 25.4 + 0.5);
    const cv::Mat hat = BlackTopHat(strip.bottomUp);
    const IppiSize size{hat.cols, hat.rows};
    DetectStringsInMRZImage(hat.data, static_cast<int32_t>(hat.step), size, strip.format, h0, lines);
    rotHat = cv::Mat(hat.size(), CV_8UC1, cv::Scalar(0));
    rotIr = cv::Mat(hat.size(), CV_8UC1, cv::Scalar(0));
    RotateMRZImagesByAngle(hat.data, static_cast<int32_t>(hat.step), size, rotHat.data,
                           static_cast<int32_t>(rotHat.step), strip.bottomUp.data,
                           static_cast<int32_t>(strip.bottomUp.step), rotIr.data, static_cast<int32_t>(rotIr.step), h0,
                           lines);
    RawCopy compare(rotIr);
    int32_t perLine = 0;
    DetectSimbolsInMRZImage(rotHat.data, static_cast<int32_t>(rotHat.step), rotIr.data,
                            static_cast<int32_t>(rotIr.step), size, &compare.raw, strip.format, h0, &perLine, lines);
  }
};

TEST(MrzFragmentMerge, TheComparisonLibraryConfirmsOneCharacter) {
  MRZ_REQUIRE_PRIMITIVES();
  ASSERT_TRUE(BindComparisonLibrary());
  DetectedStrip d("td3_specimen_251");
  ASSERT_EQ(d.lines.Count, 2);
  ASSERT_EQ(d.lines.Strings[0].SymbolCount, 44);
  ASSERT_EQ(d.lines.HasCellGrid, 1);
  RawCopy compare(d.rotIr);

  // Symbol 5 of the top line ('E') cut into a left and a right part.
  const TRectI e = d.lines.Strings[0].Symbols[5];
  const int mid = (e.left + e.right) / 2;
  const TRectI a{e.left, e.top, mid, e.bottom}, b{mid + 1, e.top + 1, e.right, e.bottom};
  TRectI u{};
  EXPECT_TRUE(RecognizeAsOneSymbol(&compare.raw, 85, a, b, u));
  EXPECT_EQ(u.left, e.left);
  EXPECT_EQ(u.right, e.right);
  EXPECT_EQ(u.top, e.top);
  EXPECT_EQ(u.bottom, e.bottom);

  // Without the comparison library nothing is confirmed.
  const auto saved = quorzel::dravlik::DRAVLIK_ProcessFunc;
  quorzel::dravlik::DRAVLIK_ProcessFunc = nullptr;
  EXPECT_FALSE(RecognizeAsOneSymbol(&compare.raw, 85, a, b, u));
  quorzel::dravlik::DRAVLIK_ProcessFunc = saved;

  // The grid correction on a line of 44 boxes whose fifth symbol came in two
  // fragments of one cell (and whose last box was missed): the fragments
  // become one box again after the library read them as one character.
  auto withFragments = [&] {
    TMRZ_Strings s = d.lines;
    TMRZ_String& l = s.Strings[0];
    for (int k = 43; k > 5; --k) {
      l.Symbols[k] = l.Symbols[k - 1];
      l.SymbolCells[k] = TSymbolCell{l.SymbolCells[k - 1].cell, k};
      l.Thresholds[k] = l.Thresholds[k - 1];
    }
    l.Symbols[5] = a;
    l.Symbols[6] = b;
    l.SymbolCells[6] = TSymbolCell{l.SymbolCells[5].cell, 6};
    return s;
  };
  DetectionState st;
  st.F = 2, st.N = 44, st.R = 44, st.L = 2, st.H = d.h0;
  st.size = IppiSize{d.rotIr.cols, d.rotIr.rows};
  st.compareImage = &compare.raw;
  TMRZ_Strings merged = withFragments();
  CorrectByCellGrid(st, merged);
  EXPECT_EQ(merged.Strings[0].SymbolCount, 43);
  EXPECT_EQ(merged.Strings[0].Symbols[5].left, e.left);
  EXPECT_EQ(merged.Strings[0].Symbols[5].right, e.right);
  EXPECT_EQ(merged.Strings[0].Symbols[6].left, d.lines.Strings[0].Symbols[6].left);

  quorzel::dravlik::DRAVLIK_ProcessFunc = nullptr;
  TMRZ_Strings apart = withFragments();
  CorrectByCellGrid(st, apart);
  quorzel::dravlik::DRAVLIK_ProcessFunc = saved;
  EXPECT_EQ(apart.Strings[0].Symbols[5].right, mid);
  EXPECT_EQ(apart.Strings[0].Symbols[6].left, mid + 1);
}

class MrzDebugImages : public tavrin_test::ScratchFolder {};

TEST_F(MrzDebugImages, WrittenWhenSwitchedOnWithTheFramedSymbols) {
  MRZ_REQUIRE_PRIMITIVES();
  MrzDetectSettings& settings = DetectSettings();
  const std::string folder = (root_ / "debug").string() + "/";
  settings.debugSaveImages = true;
  settings.debugFolder = folder;
  const Strip s = LoadStrip("td2_specimen_251");
  SetWorkingResolution(s.dpi);
  const int h0 = static_cast<int>(2.75 * s.dpi / 25.4 + 0.5);
  const cv::Mat hat = BlackTopHat(s.bottomUp);
  const IppiSize size{hat.cols, hat.rows};
  TMRZ_Strings lines{};
  DetectStringsInMRZImage(hat.data, static_cast<int32_t>(hat.step), size, s.format, h0, lines);
  cv::Mat rotHat(hat.size(), CV_8UC1, cv::Scalar(0)), rotIr(hat.size(), CV_8UC1, cv::Scalar(0));
  RotateMRZImagesByAngle(hat.data, static_cast<int32_t>(hat.step), size, rotHat.data, static_cast<int32_t>(rotHat.step),
                         s.bottomUp.data, static_cast<int32_t>(s.bottomUp.step), rotIr.data,
                         static_cast<int32_t>(rotIr.step), h0, lines);
  CurrentMrzImage() = CurrentMrzImageRef{rotIr.data, static_cast<int32_t>(rotIr.step), size};
  int32_t perLine = 0;
  DetectSimbolsInMRZImage(rotHat.data, static_cast<int32_t>(rotHat.step), rotIr.data, static_cast<int32_t>(rotIr.step),
                          size, nullptr, s.format, h0, &perLine, lines);
  settings.debugSaveImages = false;
  settings.debugFolder.clear();
  CurrentMrzImage() = CurrentMrzImageRef{};
  ASSERT_EQ(lines.Count, 2);
  for (const char* name : {"mrzRegion_StringRects_Detects.bmp", "mrzRegion_IR_DetSymb_1.bmp", "mrzRegion_IR_DetSymb_2.bmp",
                           "mrzRegion_IR_DetSymb_Union.bmp", "mrzRegion_IR_DetSymb_Finish.bmp"}) {
    const std::string path = folder + name;
    ASSERT_TRUE(std::filesystem::exists(path)) << name;
    // An 8-bit grey bitmap of the whole image: header, palette, padded rows.
    const size_t row = (static_cast<size_t>(size.width) + 3) / 4 * 4;
    EXPECT_EQ(std::filesystem::file_size(path), 14u + 40u + 1024u + row * size.height) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(RenderedStrips, MrzSymbolDetection,
                         ::testing::Values("td1_specimen_251", "td1_random_300", "td2_specimen_251", "td2_random_300",
                                           "td3_specimen_251", "td3_random_300"));

}  // namespace
}  // namespace quorzel::detect

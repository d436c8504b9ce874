#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../formats/MrzTestSupport.h"
#include "ReadTestSupport.h"
#include "halvorex/preproc_roi.h"
#include "quorzel/reader/correction.h"
#include "quorzel/reader/doc_bounds.h"
#include "quorzel/reader/module_options.h"
#include "quorzel/reader/mrz_read.h"
#include "quorzel/reader/read_records.h"
#include "quorzel/reader/recognition.h"

using namespace quorzel;
using readtest::InputList;
using readtest::LoadPage;
using readtest::Page;

namespace {

constexpr uint32_t kInfrared = 24, kWhite = 6;
// Grey-level noise that leaves the infrared symbols readable but weak.
constexpr double kWeakNoise = 48.0;

// The lines of the MRZ strings field of a text result.
std::vector<std::string> MrzLines(const TDocVisualExtendedInfo& info) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < info.nFields; ++i) {
    const TDocVisualExtendedField& f = info.pArrayFields[i];
    if (f.wFieldType != 51) continue;
    for (int32_t l = 0; l < f.StringsCount; ++l) {
      std::string s;
      for (uint32_t k = 0; k < f.StringsResult[l].SymbolsCount; ++k)
        s += static_cast<char>(f.StringsResult[l].StringResult[k].ListOfCandidates[0].SymbolCode & 0xFF);
      out.push_back(s);
    }
  }
  return out;
}

const TDocVisualExtendedField* MrzField(const TDocVisualExtendedInfo& info) {
  for (uint32_t i = 0; i < info.nFields; ++i)
    if (info.pArrayFields[i].wFieldType == 51) return &info.pArrayFields[i];
  return nullptr;
}

class PageRead : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { connected_ = readtest::ConnectForTest(); }
  static void TearDownTestSuite() { DisconnectModule(); }
  void SetUp() override {
    if (!connected_) GTEST_SKIP() << "image-primitive or comparison library not built";
    saved_ = Options();
  }
  void TearDown() override {
    if (connected_) {
      Options().DEBUG_SAVE_IMAGES = saved_.DEBUG_SAVE_IMAGES;
      Options().DebugImageFolder = saved_.DebugImageFolder;
      Options().DetectRotatedPassport = saved_.DetectRotatedPassport;
    }
  }
  // The text and quality entries the read handed out.
  static const TDocVisualExtendedInfo* Text(TResultContainerList* out) {
    for (uint32_t i = 0; out && i < out->Count; ++i)
      if (out->List[i].result_type == 3) return reinterpret_cast<const TDocVisualExtendedInfo*>(out->List[i].buffer);
    return nullptr;
  }
  static const TDocMRZTestQuality* Quality(TResultContainerList* out) {
    for (uint32_t i = 0; out && i < out->Count; ++i)
      if (out->List[i].result_type == 7) return reinterpret_cast<const TDocMRZTestQuality*>(out->List[i].buffer);
    return nullptr;
  }
  // One infrared page read alone: the page, the handed-out entries and the
  // MRZ field of the text result (nullptr when the read failed).
  struct InfraredRead {
    std::unique_ptr<Page> page;
    InputList in;
    TResultContainerList* out = nullptr;
    const TDocVisualExtendedField* mrz = nullptr;
  };
  static void ReadInfrared(const char* name, InfraredRead& r) {
    r.page = LoadPage(name);
    ASSERT_TRUE(r.page) << name;
    r.in.Add(*r.page, kInfrared);
    ASSERT_EQ(QuorzelRead(r.in.get(), nullptr, nullptr, &r.out), 0) << name;
    r.mrz = MrzField(*Text(r.out));
    ASSERT_NE(r.mrz, nullptr) << name;
  }
  static inline bool connected_ = false;
  ModuleOptions saved_;
  qztest::FixedToday today_{2010, 1, 1};
};

struct PageCase {
  const char* infrared;
  const char* white;  // nullptr: none
  int32_t docFormat;  // 3: unknown
  bool mrzInLowerHalf;
};

class SpecimenPages : public PageRead, public ::testing::WithParamInterface<PageCase> {};

TEST_P(SpecimenPages, ReadExactlyTheirMrzWithBoxesOnTheInputImage) {
  const PageCase& pc = GetParam();
  auto ir = LoadPage(pc.infrared);
  ASSERT_TRUE(ir);
  std::unique_ptr<Page> white = pc.white ? LoadPage(pc.white) : nullptr;
  InputList in;
  in.Add(*ir, kInfrared);
  if (white) in.Add(*white, kWhite);
  int32_t format = pc.docFormat;
  TResultContainerList* out = nullptr;
  ASSERT_EQ(QuorzelRead(in.get(), &format, nullptr, &out), 0) << pc.infrared;
  ASSERT_EQ(out, &ReadResultList());
  ASSERT_EQ(out->Count, 2u);
  const TDocVisualExtendedInfo* text = Text(out);
  const TDocMRZTestQuality* quality = Quality(out);
  ASSERT_TRUE(text && quality);
  EXPECT_EQ(MrzLines(*text), ir->lines) << pc.infrared;
  EXPECT_EQ(quality->StrCount, static_cast<int32_t>(ir->lines.size()));
  EXPECT_EQ(quality->CHECK_SUMS, 1);
  // The print-quality result carries the same symbols.
  for (int32_t l = 0; l < quality->StrCount; ++l) {
    std::string q;
    for (int32_t k = 0; k < quality->Strings[l].SymbolsCount; ++k)
      q += quality->Strings[l].SymbolsEstimations[k].CharSymbol;
    EXPECT_EQ(q, ir->lines[static_cast<size_t>(l)]) << pc.infrared;
  }
  // Every symbol box lies on the page, in the half that holds the MRZ, and
  // the lines run in reading order down the printed page.
  const TDocVisualExtendedField* mrz = MrzField(*text);
  ASSERT_NE(mrz, nullptr);
  int32_t lastTop = -1;
  for (int32_t l = 0; l < mrz->StringsCount; ++l) {
    const TStringResultSDK& line = mrz->StringsResult[l];
    for (uint32_t k = 0; k < line.SymbolsCount; ++k) {
      const TRect r = line.StringResult[k].SymbolRect;
      EXPECT_GE(r.left, 0);
      EXPECT_LE(r.right, ir->width);
      EXPECT_LT(r.top, r.bottom);
      if (pc.mrzInLowerHalf) {
        EXPECT_GT(r.top, ir->height / 2) << pc.infrared << " line " << l << " symbol " << k;
      } else {
        EXPECT_LT(r.bottom, ir->height / 2) << pc.infrared << " line " << l << " symbol " << k;
      }
      // The box holds ink of the printed symbol.
      int darkest = 255;
      for (int y = std::max(r.top, 0); y < std::min(r.bottom, ir->height); ++y)
        for (int x = std::max(r.left, 0); x < std::min(r.right, ir->width); ++x)
          darkest = std::min<int>(darkest, ir->At(x, y));
      EXPECT_LT(darkest, 120) << pc.infrared << " line " << l << " symbol " << k;
    }
    const int32_t top = line.StringResult[0].SymbolRect.top;
    if (pc.mrzInLowerHalf) {
      EXPECT_GT(top, lastTop);
    } else if (lastTop >= 0) {
      EXPECT_LT(top, lastTop);
    }
    lastTop = top;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SpecimenPages,
    ::testing::Values(PageCase{"td3_ir", "td3_white", 3, true}, PageCase{"td1_ir", "td1_white", 3, true},
                      PageCase{"td2_ir", "td2_white", 3, true}, PageCase{"td3_ir", nullptr, 2, true},
                      PageCase{"td3_white", nullptr, 3, true}, PageCase{"td3_ir_skew_plus1", nullptr, 3, true},
                      PageCase{"td1_ir_skew_minus1", nullptr, 3, true}, PageCase{"td3_ir_turned", nullptr, 14, false},
                      PageCase{"visa_mrvb_on_id3_ir", nullptr, 3, true}, PageCase{"visa_mrva_ir", nullptr, 3, true}),
    [](const ::testing::TestParamInfo<PageCase>& info) {
      return std::string(info.param.infrared) + (info.param.white ? "_with_white" : "");
    });

TEST_F(PageRead, LowContrastInfraredFallsBackToWhite) {
  auto ir = LoadPage("td3_ir_low_contrast");
  auto white = LoadPage("td3_white");
  ASSERT_TRUE(ir && white);
  InputList alone;
  alone.Add(*ir, kInfrared);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(QuorzelRead(alone.get(), nullptr, nullptr, &out), -5008);
  EXPECT_EQ(MainTextResult().nFields, 0u);
  InputList both;
  both.Add(*ir, kInfrared);
  both.Add(*white, kWhite);
  ASSERT_EQ(QuorzelRead(both.get(), nullptr, nullptr, &out), 0);
  EXPECT_EQ(MrzLines(*Text(out)), white->lines);
}

// An infrared page whose symbols come out weak sends the read to the white
// page once; the better of both passes is handed out.
// The infrared page with grey-level noise that leaves its symbols weak.
cv::Mat WeakInfrared(const Page& ir) {
  cv::Mat top(ir.height, ir.width, CV_8UC1);
  for (int y = 0; y < ir.height; ++y)
    for (int x = 0; x < ir.width; ++x) top.at<uint8_t>(y, x) = ir.At(x, y);
  cv::Mat noise(top.size(), CV_16SC1);
  cv::RNG rng(7);
  rng.fill(noise, cv::RNG::NORMAL, 0, kWeakNoise);
  cv::Mat grey;
  top.convertTo(grey, CV_16SC1);
  grey += noise;
  grey.convertTo(top, CV_8UC1);
  return top;
}

TEST_F(PageRead, WeakInfraredReadIsRepeatedOnWhite) {
  auto ir = LoadPage("td3_ir");
  auto white = LoadPage("td3_white");
  ASSERT_TRUE(ir && white);
  Page weak(WeakInfrared(*ir));
  InputList in;
  in.Add(weak, kInfrared);
  in.Add(*white, kWhite);
  // Alone, the weak infrared read is not accepted.
  InputList alone;
  alone.Add(weak, kInfrared);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(QuorzelRead(alone.get(), nullptr, nullptr, &out), -5008);
  const int32_t rc = QuorzelRead(in.get(), nullptr, nullptr, &out);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(MrzLines(*Text(out)), ir->lines);
  // The white pass ran: its records hold its read.
  EXPECT_GT(SecondQualityResult().StrCount, 0);
  EXPECT_GT(SecondTextResult().nFields, 0u);
}

// A read whose finishing fails after the white pass was chosen hands out
// the emptied main records, not the white pass's text.
TEST_F(PageRead, FailedFinishingAfterTheWhitePassHandsOutNoText) {
  auto ir = LoadPage("td3_ir");
  auto white = LoadPage("td3_white");
  ASSERT_TRUE(ir && white);
  Page weak(WeakInfrared(*ir));
  InputList in;
  in.Add(weak, kInfrared);
  in.Add(*white, kWhite);
  // Every format asks for the chip-access lines, whose layout is missing.
  std::vector<std::pair<TMRZ_Options*, std::string>> names;
  std::vector<bool> flags;
  for (NamedFormat& nf : ListMRZDescriptions) {
    flags.push_back(nf.format->ADD_MRZLines_ID3_ICAO_RFID);
    nf.format->ADD_MRZLines_ID3_ICAO_RFID = true;
    if (nf.format->MRZ_Name == "ID3_ICAO") names.emplace_back(nf.format.get(), nf.format->MRZ_Name);
  }
  for (auto& [f, name] : names) f->MRZ_Name = "ID3_ICAO_elsewhere";
  TResultContainerList* out = nullptr;
  const int32_t rc = QuorzelRead(in.get(), nullptr, nullptr, &out);
  for (auto& [f, name] : names) f->MRZ_Name = name;
  for (size_t i = 0; i < flags.size(); ++i) ListMRZDescriptions[i].format->ADD_MRZLines_ID3_ICAO_RFID = flags[i];
  EXPECT_EQ(rc, -5005);
  ASSERT_NE(Text(out), nullptr);
  EXPECT_EQ(Text(out)->nFields, 0u);
  EXPECT_EQ(Quality(out)->StrCount, 0);
}

// A search rectangle of the caller replaces the strip of the format; an
// entry too short to hold one is ignored.
TEST_F(PageRead, SearchRectangleOfTheCaller) {
  auto ir = LoadPage("td3_ir");
  ASSERT_TRUE(ir);
  for (uint32_t length : {16u, 8u}) {
    InputList in;
    in.Add(*ir, kInfrared);
    int32_t rect[4] = {0, ir->height - 300, ir->width, ir->height};
    in.entries.push_back(TResultContainer{101, 0, length, reinterpret_cast<uint8_t*>(rect), 0, nullptr, 0, 0});
    in.list = TResultContainerList{static_cast<uint32_t>(in.entries.size()), in.entries.data()};
    TResultContainerList* out = nullptr;
    ASSERT_EQ(QuorzelRead(in.get(), nullptr, nullptr, &out), 0) << length;
    EXPECT_EQ(MrzLines(*Text(out)), ir->lines);
    const TRect first = MrzField(*Text(out))->StringsResult[0].StringResult[0].SymbolRect;
    EXPECT_GT(first.top, ir->height - 300);
  }
}

// With a search rectangle, the formats of a card on its side still read the
// card's three lines of 30 symbols (the rectangle is cut unturned).
TEST_F(PageRead, SearchRectangleWithASidewaysCardFormatReadsThreeLines) {
  auto ir = LoadPage("td1_ir");
  ASSERT_TRUE(ir);
  for (int32_t docFormat : {10, 12}) {
    InputList in;
    in.Add(*ir, kInfrared);
    int32_t rect[4] = {0, ir->height - 300, ir->width, ir->height};
    in.entries.push_back(TResultContainer{101, 0, 16, reinterpret_cast<uint8_t*>(rect), 0, nullptr, 0, 0});
    in.list = TResultContainerList{static_cast<uint32_t>(in.entries.size()), in.entries.data()};
    int32_t format = docFormat;
    TResultContainerList* out = nullptr;
    ASSERT_EQ(QuorzelRead(in.get(), &format, nullptr, &out), 0) << docFormat;
    EXPECT_EQ(MrzLines(*Text(out)), ir->lines) << docFormat;
    EXPECT_EQ(Quality(out)->DOC_FORMAT, 0) << docFormat;
  }
}

TEST_F(PageRead, TurnedCardIsReadOnTheTurnedFormat) {
  auto ir = LoadPage("td1_ir_turned");
  ASSERT_TRUE(ir);
  InputList in;
  in.Add(*ir, kInfrared);
  int32_t format = 0;
  TResultContainerList* out = nullptr;
  ASSERT_EQ(QuorzelRead(in.get(), &format, nullptr, &out), 0);
  EXPECT_EQ(format, 11);
  EXPECT_EQ(MrzLines(*Text(out)), ir->lines);
  // Without a format the read finds the card and retries turned as well.
  ASSERT_EQ(QuorzelRead(in.get(), nullptr, nullptr, &out), 0);
  EXPECT_EQ(MrzLines(*Text(out)), ir->lines);
}

// A card on its side: the strip along its right or left edge is cut turned
// by a quarter; the symbol boxes come back onto the upright page image.
TEST_F(PageRead, CardOnItsSideIsRead) {
  for (const char* name : {"td1_ir_side_right", "td1_ir_side_left"}) {
    auto ir = LoadPage(name);
    ASSERT_TRUE(ir) << name;
    InputList in;
    in.Add(*ir, kInfrared);
    TResultContainerList* out = nullptr;
    int32_t format = 3;
    ASSERT_EQ(QuorzelRead(in.get(), &format, nullptr, &out), 0) << name;
    EXPECT_EQ(MrzLines(*Text(out)), ir->lines) << name;
    const bool right = std::string(name).find("right") != std::string::npos;
    const TDocVisualExtendedField* mrz = MrzField(*Text(out));
    ASSERT_NE(mrz, nullptr);
    for (int32_t l = 0; l < mrz->StringsCount; ++l)
      for (uint32_t k = 0; k < mrz->StringsResult[l].SymbolsCount; ++k) {
        const TRect r = mrz->StringsResult[l].StringResult[k].SymbolRect;
        if (right) {
          EXPECT_GT(r.left, ir->width / 2) << name << " " << l << " " << k;
        } else {
          EXPECT_LT(r.right, ir->width / 2) << name << " " << l << " " << k;
        }
        int darkest = 255;
        for (int y = std::max(r.top, 0); y < std::min(r.bottom, ir->height); ++y)
          for (int x = std::max(r.left, 0); x < std::min(r.right, ir->width); ++x)
            darkest = std::min<int>(darkest, ir->At(x, y));
        EXPECT_LT(darkest, 120) << name << " line " << l << " symbol " << k;
      }
  }
}

TEST_F(PageRead, PageWithoutMrzAndBadArguments) {
  cv::Mat blank(1039, 1476, CV_8UC1, cv::Scalar(205));
  Page page(blank);
  InputList in;
  in.Add(page, kInfrared);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(QuorzelRead(in.get(), nullptr, nullptr, &out), -5008);
  EXPECT_EQ(out->Count, 2u);
  EXPECT_EQ(MainTextResult().nFields, 0u);
  EXPECT_EQ(QuorzelRead(in.get(), nullptr, nullptr, nullptr), -5001);
  EXPECT_EQ(QuorzelReadSdk(in.get(), nullptr, nullptr, nullptr), -5001);
  EXPECT_EQ(QuorzelRead(nullptr, nullptr, nullptr, &out), -5001);
  EXPECT_EQ(out->Count, 2u);
  TResultContainerList empty{0, nullptr};
  EXPECT_EQ(QuorzelRead(&empty, nullptr, nullptr, &out), -5002);
  // Only an ultraviolet image: nothing to read.
  InputList uv;
  uv.Add(page, 128);
  EXPECT_EQ(QuorzelRead(uv.get(), nullptr, nullptr, &out), -5002);
}

TEST_F(PageRead, UnwritableDebugImagesChangeNoResult) {
  auto ir = LoadPage("td3_ir");
  ASSERT_TRUE(ir);
  Options().DEBUG_SAVE_IMAGES = true;
  Options().DebugImageFolder = "/nonexistent-qz-folder/sub/";
  InputList in;
  in.Add(*ir, kInfrared);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(QuorzelRead(in.get(), nullptr, nullptr, &out), 0);
  EXPECT_EQ(MrzLines(*Text(out)), ir->lines);
}

TEST_F(PageRead, DebugImagesGoIntoTheDebugFolder) {
  auto ir = LoadPage("td3_ir");
  ASSERT_TRUE(ir);
  char folder[] = "/tmp/qzreaddebugXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  Options().DEBUG_SAVE_IMAGES = true;
  Options().DebugImageFolder = std::string(folder) + "/";
  InputList in;
  in.Add(*ir, kInfrared);
  TResultContainerList* out = nullptr;
  ASSERT_EQ(QuorzelRead(in.get(), nullptr, nullptr, &out), 0);
  for (const char* name :
       {"InputImage_IR.bmp", "mrzRegion_IR.bmp", "mrzRegionBTH_IR.bmp", "BitmapForIPL_0.bmp", "mrzRegion_IR_ToREC.bmp"})
    EXPECT_TRUE(std::filesystem::exists(std::string(folder) + "/" + name)) << name;
  std::filesystem::remove_all(folder);
}

// With the ID-3 size limited, weak symbols count against the read; a clean
// page still passes.
TEST_F(PageRead, LimitedPassportSizeStillReadsACleanPage) {
  auto ir = LoadPage("td3_ir");
  ASSERT_TRUE(ir);
  Options().ID3_is_Limited = true;
  InputList in;
  in.Add(*ir, kInfrared);
  TResultContainerList* out = nullptr;
  const int32_t rc = QuorzelRead(in.get(), nullptr, nullptr, &out);
  Options().ID3_is_Limited = false;
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(MrzLines(*Text(out)), ir->lines);
}

TEST_F(PageRead, DocumentFormatQuery) {
  cv::Mat strip(200, 1000, CV_8UC1, cv::Scalar(200));
  Page page(strip, 0);
  int32_t format = -7;
  ASSERT_EQ(GetDocFormat(&page.raw, &format), 0);
  EXPECT_EQ(Options().Resolution, 251);
  EXPECT_EQ(format, detect::DocFormatBySize(1068, -1));
  EXPECT_EQ(format, 1);
  format = -7;
  EXPECT_EQ(GetDocFormat(nullptr, &format), -5001);
  EXPECT_EQ(GetDocFormat(&page.raw, nullptr), -5001);
  EXPECT_EQ(format, -7);
  page.raw.bmi->bmiHeader.biXPelsPerMeter = 3000;  // 76 dpi
  EXPECT_EQ(GetDocFormat(&page.raw, &format), -5002);
  EXPECT_EQ(format, -7);
  SetWorkingResolution(251);
}

// The letter alone is compared as it stands: a mirrored copy of a '<' is no
// longer a '<'.
TEST_F(PageRead, LetterAloneIsComparedUnmirrored) {
  InfraredRead page;
  ASSERT_NO_FATAL_FAILURE(ReadInfrared("td3_ir", page));
  auto& ir = page.page;
  const TDocVisualExtendedField* mrz = page.mrz;
  // "P<UTO...": the filler at column 1 and the letter 'P' at column 0, in
  // rows of the bottom-up page.
  auto wordFor = [&](const Page& page, int column) {
    TRect r = mrz->StringsResult[0].StringResult[column].SymbolRect;
    TOCR_WordSubField word{};
    word.wdSubField.sfFieldType = 220;
    std::memcpy(&word.wdSubField.sfAlphabet, Options().DefaultAlphabets.data(), sizeof word.wdSubField.sfAlphabet);
    word.wdLetterCount = 1;
    word.wdSubField.sfMask[0] = 's';
    word.wdRecttLetter[0] = TRect{r.left - 2, page.height - r.bottom - 2, r.right + 2, page.height - r.top + 2};
    word.wdRect = word.wdRecttLetter[0];
    word.wdSrcImage = const_cast<TRawImageContainer*>(&page.raw);
    return word;
  };
  for (int column : {0, 1}) {
    TOCR_WordSubField word = wordFor(*ir, column);
    SingleLetterResult got;
    ASSERT_TRUE(RecognizeLetterAlone(&word, 0, &got)) << column;
    EXPECT_EQ(got.Code, column == 0 ? 'P' : '<');
    EXPECT_GE(got.Probability, 0.95f);
  }
  // The same page mirrored left to right: the filler turns into a '>' and
  // is no longer read as a sure '<'.
  cv::Mat topDown(ir->height, ir->width, CV_8UC1);
  for (int y = 0; y < ir->height; ++y)
    for (int x = 0; x < ir->width; ++x) topDown.at<uint8_t>(y, ir->width - 1 - x) = ir->At(x, y);
  Page mirrored(topDown);
  TRect r = mrz->StringsResult[0].StringResult[1].SymbolRect;
  TOCR_WordSubField word = wordFor(*ir, 1);
  word.wdRecttLetter[0] =
      TRect{ir->width - r.right - 2, ir->height - r.bottom - 2, ir->width - r.left + 2, ir->height - r.top + 2};
  word.wdSrcImage = &mirrored.raw;
  SingleLetterResult got;
  const bool sure = RecognizeLetterAlone(&word, 0, &got);
  EXPECT_FALSE(sure && got.Code == '<');
}

// The visa page: an ID-2 visa MRZ on an ID-3 page gives the visa bounds.
TEST_F(PageRead, VisaBoundsOnAPassportPage) {
  InfraredRead page;
  ASSERT_NO_FATAL_FAILURE(ReadInfrared("visa_mrvb_on_id3_ir", page));
  auto& ir = page.page;
  TResultContainerList*& out = page.out;
  const TDocVisualExtendedField* mrz = page.mrz;
  const TRect B = mrz->StringsResult[1].StringResult[0].SymbolRect;
  int32_t status = -1;
  TRect rect{};
  ASSERT_EQ(GetDocBoundsByMRZ(page.in.get(), out, &status, &rect), 0);
  EXPECT_EQ(status, 1);
  const int32_t m2 = 24, m6 = 71, m8 = 94, W2 = 1240, H2 = 874;  // at 300 dpi
  const int32_t cy = (B.top + B.bottom) / 2;
  EXPECT_EQ(rect.left, std::max(0, B.left - m6 - m2));
  EXPECT_EQ(rect.right - rect.left, std::min(W2 + 2 * m2, ir->width - rect.left));
  const int32_t bottom = std::min(ir->height, cy + m8);
  EXPECT_EQ(rect.top, std::max(0, bottom - H2 - m2));
  EXPECT_EQ(rect.bottom - rect.top, std::min(H2 + 2 * m2, ir->height - rect.top));
  EXPECT_EQ(Quality(out)->DOC_FORMAT, 1);
  // The MRZ field moved into the visa's rectangle.
  EXPECT_EQ(mrz->StringsResult[1].StringResult[0].SymbolRect.left, B.left - rect.left);
  // A passport on its page: the whole image, nothing changed.
  auto passport = LoadPage("td3_ir");
  InputList pin;
  pin.Add(*passport, kInfrared);
  ASSERT_EQ(QuorzelRead(pin.get(), nullptr, nullptr, &out), 0);
  const TRect before = MrzField(*Text(out))->FieldRect;
  ASSERT_EQ(GetDocBoundsByMRZ(pin.get(), out, &status, &rect), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rect.right, passport->width);
  EXPECT_EQ(rect.bottom, passport->height);
  EXPECT_EQ(MrzField(*Text(out))->FieldRect.left, before.left);
  EXPECT_EQ(GetDocBoundsByMRZ(nullptr, out, &status, &rect), -5001);
  SetWorkingResolution(251);
}

// The text and quality results of a read that found an ID-2 visa MRZ of the
// class and state, with the first symbol of line 2 at the rectangle given.
struct VisaRead {
  qztest::RecordList fields;
  TDocMRZTestQuality quality{};
  TResultContainer entries[2];
  TResultContainerList results{2, entries};

  VisaRead(const std::string& klass, const std::string& state, TRect line1, TRect line2, int32_t skewMilli = 500) {
    int32_t visaIndex = -1;
    for (size_t i = 0; i < ListMRZDescriptions.size(); ++i)
      if (ListMRZDescriptions[i].name == "ID2_ICAO_VISA") visaIndex = static_cast<int32_t>(i);
    fields.info.pArrayFields =
        static_cast<TDocVisualExtendedField*>(AllocRecordMemory(3 * sizeof(TDocVisualExtendedField)));
    fields.info.nFields = fields.info.nCapacity = 3;
    TDocVisualExtendedField& m = mrz();
    qztest::FillMrzRecord(m, {klass + "<" + state + "ERIKSSON", "L8988901C4"});
    m.FontLayerNumber = static_cast<uint16_t>(std::max(visaIndex, 0));
    m.InComparison = skewMilli;
    m.StringsResult[0].StringResult[0].SymbolRect = line1;
    m.StringsResult[1].StringResult[0].SymbolRect = line2;
    Text(fields.info.pArrayFields[1], 0, klass);
    Text(fields.info.pArrayFields[2], 1, state);
    entries[0] = TResultContainer{3, 0, 12, reinterpret_cast<uint8_t*>(&fields.info), 0, nullptr, 0, 0};
    entries[1] = TResultContainer{7, 0, sizeof quality, reinterpret_cast<uint8_t*>(&quality), 0, nullptr, 0, 0};
  }
  TDocVisualExtendedField& mrz() { return fields.info.pArrayFields[0]; }
  TSymbolResult& Last(int line) {
    TStringResultSDK& l = mrz().StringsResult[line];
    return l.StringResult[l.SymbolsCount - 1];
  }
  static void Text(TDocVisualExtendedField& f, int type, const std::string& v) {
    f.wFieldType = static_cast<uint16_t>(type);
    f.Buf_Text = static_cast<char*>(AllocRecordMemory(v.size() + 1));
    std::memcpy(f.Buf_Text, v.c_str(), v.size() + 1);
    f.Buf_Length = static_cast<int32_t>(v.size());
  }
};

// The visa rectangle of the worked example: line 2 of an ID-2 visa MRZ
// starts at x 200 with its centre at row 1000 of an ID-3 page at 300 dpi,
// skewed by half a degree.
TEST_F(PageRead, VisaBoundsOfTheWorkedExample) {
  struct Case {
    const char* state;
    int32_t left, width;
  };
  for (const Case& c : {Case{"UTO", 105, 1240 + 48}, Case{"TUR", 129, 1240 + 96}}) {
    cv::Mat topDown(1200, 1476, CV_8UC1, cv::Scalar(200));
    Page page(topDown);
    InputList images;
    images.Add(page, kInfrared);
    VisaRead read("V", c.state, TRect{200, 940, 220, 970}, TRect{200, 990, 220, 1010});
    int32_t status = 0;
    TRect rect{};
    ASSERT_EQ(GetDocBoundsByMRZ(images.get(), &read.results, &status, &rect), 0) << c.state;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(rect.left, c.left) << c.state;
    EXPECT_EQ(rect.right - rect.left, c.width) << c.state;
    EXPECT_EQ(rect.top, 1094 - 874 - 24);
    EXPECT_EQ(rect.bottom - rect.top, 874 + 48);
    EXPECT_EQ(read.quality.DOC_FORMAT, 1);
    // The symbol moved into the rectangle, lowered by the skew past x0.
    const TRect moved = read.mrz().StringsResult[1].StringResult[0].SymbolRect;
    const int32_t x0 = 71 + 24;
    const int32_t d =
        moved.left > x0 ? static_cast<int32_t>(std::nearbyint((moved.left - x0) * std::tan(0.5 * M_PI / 180))) : 0;
    EXPECT_EQ(moved.left, 200 - c.left);
    EXPECT_EQ(moved.top, 990 - rect.top + d);
    // Unchanged pixels: no straightening below one degree.
    EXPECT_EQ(page.At(5, 5), 200);
  }
  SetWorkingResolution(251);
}

// The other cases of the visa bounds: a visa class listed as no visa for its
// state, an MRZ lying upside down, and a skew above one degree, which
// straightens the page about the start of line 2.
TEST_F(PageRead, VisaBoundsOfListedUpsideDownAndSkewedMrz) {
  cv::Mat topDown(1200, 1476, CV_8UC1, cv::Scalar(200));
  {
    Page page(topDown);
    InputList images;
    images.Add(page, kInfrared);
    const std::vector<std::string> saved = ListNotVisaDocuments;
    ListNotVisaDocuments.push_back("V=UTO");
    VisaRead read("V", "UTO", TRect{200, 940, 220, 970}, TRect{200, 990, 220, 1010});
    int32_t status = -1;
    TRect rect{};
    const int32_t rc = GetDocBoundsByMRZ(images.get(), &read.results, &status, &rect);
    ListNotVisaDocuments = saved;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, 1476);
    EXPECT_EQ(rect.bottom, 1200);
    EXPECT_EQ(read.mrz().StringsResult[1].StringResult[0].SymbolRect.left, 200);
    EXPECT_EQ(read.quality.DOC_FORMAT, 0);
  }
  {
    // Line 1 below line 2: the last symbols give the place, the rectangle
    // lies below the MRZ.
    Page page(topDown);
    InputList images;
    images.Add(page, kInfrared);
    VisaRead read("V", "UTO", TRect{1200, 300, 1220, 330}, TRect{1200, 250, 1220, 280});
    read.Last(0).SymbolRect = TRect{400, 300, 420, 330};
    read.Last(1).SymbolRect = TRect{400, 250, 420, 270};
    int32_t status = 0;
    TRect rect{};
    ASSERT_EQ(GetDocBoundsByMRZ(images.get(), &read.results, &status, &rect), 0);
    EXPECT_EQ(status, 1);
    const int32_t cy = (250 + 270) / 2;
    EXPECT_EQ(rect.left, 400 - 71 - 24);
    EXPECT_EQ(rect.top, cy - 94 - 24);
    EXPECT_EQ(rect.bottom - rect.top, 874 + 48);
  }
  {
    // A skew of 1.5 degrees: the page turns about the start of line 2; a
    // mark far from it moves, the point itself stays.
    cv::Mat marked = topDown.clone();
    marked(cv::Rect(1300, 200, 12, 12)).setTo(0);
    marked(cv::Rect(196, 996, 9, 9)).setTo(0);
    Page page(marked);
    InputList images;
    images.Add(page, kInfrared);
    VisaRead read("V", "UTO", TRect{200, 940, 220, 970}, TRect{200, 990, 220, 1010}, 1500);
    int32_t status = 0;
    TRect rect{};
    ASSERT_EQ(GetDocBoundsByMRZ(images.get(), &read.results, &status, &rect), 0);
    EXPECT_EQ(status, 1);
    EXPECT_LT(page.At(200, 1000), 60);
    EXPECT_GT(page.At(1306, 206), 60);
    int darkest = 255;
    for (int y = 150; y < 260; ++y)
      for (int x = 1250; x < 1360; ++x) darkest = std::min<int>(darkest, page.At(x, y));
    EXPECT_LT(darkest, 60);
  }
  SetWorkingResolution(251);
}

// A caller's 8-bit image whose header gives no rows, with a visa MRZ skewed
// enough to straighten the page: no usable image, and the process goes on.
TEST_F(PageRead, VisaBoundsRefuseAnImageWithoutRows) {
  cv::Mat topDown(1200, 1476, CV_8UC1, cv::Scalar(200));
  Page page(topDown);
  page.raw.bmi->bmiHeader.biHeight = 0;
  InputList images;
  images.Add(page, kInfrared);
  VisaRead read("V", "UTO", TRect{200, 940, 220, 970}, TRect{200, 990, 220, 1010}, 1500);
  int32_t status = -1;
  TRect rect{1, 2, 3, 4};
  EXPECT_EQ(GetDocBoundsByMRZ(images.get(), &read.results, &status, &rect), -5002);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read.quality.DOC_FORMAT, 0);
  SetWorkingResolution(251);
}

// Two halves of one letter read together as that letter; the union is
// handed back whatever the verdict, and the acceptance level is strict.
TEST_F(PageRead, MergedPiecesAreReadAsOneSymbol) {
  InfraredRead page;
  ASSERT_NO_FATAL_FAILURE(ReadInfrared("td3_ir", page));
  auto& ir = page.page;
  const TDocVisualExtendedField* mrz = page.mrz;
  // 'P' at column 0, in rows of the bottom-up page.
  const TRect r = mrz->StringsResult[0].StringResult[0].SymbolRect;
  const TRect letter{r.left - 2, ir->height - r.bottom - 2, r.right + 2, ir->height - r.top + 2};
  const int32_t middle = (letter.left + letter.right) / 2;
  const TRect left{letter.left, letter.top + 1, middle, letter.bottom};
  const TRect right{middle, letter.top, letter.right, letter.bottom - 1};
  TRect merged{};
  EXPECT_TRUE(RecognizeMergedSymbol(&ir->raw, 80, left, right, &merged));
  EXPECT_EQ(merged.left, letter.left);
  EXPECT_EQ(merged.top, letter.top);
  EXPECT_EQ(merged.right, letter.right);
  EXPECT_EQ(merged.bottom, letter.bottom);
  // No probability is above 100 per cent.
  EXPECT_FALSE(RecognizeMergedSymbol(&ir->raw, 100, left, right, &merged));
  // Blank paper is no symbol at that level.
  EXPECT_FALSE(RecognizeMergedSymbol(&ir->raw, 80, TRect{700, 700, 710, 730}, TRect{710, 700, 720, 730}, &merged));
  EXPECT_EQ(merged.left, 700);
  EXPECT_EQ(merged.right, 720);
  EXPECT_FALSE(RecognizeMergedSymbol(nullptr, 80, left, right, &merged));
}

// The single-letter passes on letters of a rendered page.
TEST_F(PageRead, SingleLetterPassesKeepTheirLimits) {
  auto ir = LoadPage("td3_ir");
  ASSERT_TRUE(ir);
  TOCR_WordSubField word{};
  word.wdSubField.sfFieldType = 220;
  std::memcpy(&word.wdSubField.sfAlphabet, Options().DefaultAlphabets.data(), sizeof word.wdSubField.sfAlphabet);
  word.wdLetterCount = 1;
  word.wdSubField.sfMask[0] = 's';
  word.wdSrcImage = &ir->raw;
  // Paper only: a blank rectangle gives the gap character at 0.5.
  word.wdRecttLetter[0] = TRect{700, 700, 720, 730};
  word.wdRect = word.wdRecttLetter[0];
  SymbolRecognition out{};
  TRect outRect{};
  std::vector<double> profile(2000, 1.0);
  Options().IsRecognizeBADSymbol = true;
  EXPECT_TRUE(RecognizeBadSymbol(ir->raw.bits, ir->stride, IppiSize{ir->width, ir->height}, profile.data(), 0, 30,
                                 word.wdRect, 0.5f, 0.88f, '?', &word, 0, &out, &outRect));
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.slots[0].code, ' ');
  EXPECT_FLOAT_EQ(out.slots[0].probability, 0.5f);
  Options().IsRecognizeBADSymbol = false;
  EXPECT_FALSE(RecognizeBadSymbol(ir->raw.bits, ir->stride, IppiSize{ir->width, ir->height}, profile.data(), 0, 30,
                                  word.wdRect, 0.5f, 0.88f, '?', &word, 0, &out, &outRect));
  // A rectangle 3 pixels wide is taken without reading.
  SymbolRecognition keep{};
  keep.count = 1;
  keep.slots[0].code = 'K';
  keep.slots[0].probability = 0.6f;
  EXPECT_TRUE(RecognizeSymbolInRect(&word, 0, 0.5f, TRect{700, 700, 703, 730}, &keep));
  EXPECT_EQ(keep.slots[0].code, 'K');
  // The widest comparison needs a limit set and the page, not the strip.
  EXPECT_FALSE(RecognizeSymbolFullCompare(&word, 0, 0.6f, &keep));
  Options().FAST_CMP = 5;
  MrzStripOnly = true;
  EXPECT_FALSE(RecognizeSymbolFullCompare(&word, 0, 0.6f, &keep));
  MrzStripOnly = false;
  EXPECT_TRUE(RecognizeSymbolFullCompare(&word, 0, 0.6f, &keep));
  Options().FAST_CMP = 0;
  // Without the white image no symbol goes there.
  EXPECT_FALSE(RecognizeSymbolByWHITE_IsNeed(&word, 0, 30, &keep, &out, &outRect));
}

// Look-alike couples on rendered letters: a letter O read as a zero is put
// back by its likeness to a well-read O of the same MRZ, a true zero stays.
TEST_F(PageRead, ConflictCoupleComparesWithReferencesOfTheSameMrz) {
  InfraredRead page;
  ASSERT_NO_FATAL_FAILURE(ReadInfrared("td3_ir", page));
  auto& ir = page.page;
  const TDocVisualExtendedField* read = page.mrz;
  // "P<UTOERIKSSON...": O at columns 4 and 11; "L898902C36UTO7408122...":
  // 0 at columns 5 and 15. Rectangles in rows of the bottom-up page.
  auto rowsFromBottom = [&](int line, int column) {
    const TRect r = read->StringsResult[line].StringResult[column].SymbolRect;
    return TRect{r.left, ir->height - r.bottom, r.right, ir->height - r.top};
  };
  qztest::MrzRecord mrz({"OO", "00"});
  mrz.At(0, 0).SymbolRect = rowsFromBottom(0, 11);  // an O misread as 0
  mrz.At(0, 1).SymbolRect = rowsFromBottom(0, 4);   // the O reference
  mrz.At(1, 0).SymbolRect = rowsFromBottom(1, 15);  // a 0 read as 0
  mrz.At(1, 1).SymbolRect = rowsFromBottom(1, 5);   // the 0 reference
  TSymbolResult& misread = mrz.At(0, 0);
  misread.CandidatesCount = 2;
  misread.ListOfCandidates[0].SymbolCode = '0';
  misread.ListOfCandidates[0].SymbolProbability = 90;
  misread.ListOfCandidates[1].SymbolCode = 'O';
  misread.ListOfCandidates[1].SymbolProbability = 86;
  TSymbolResult& zero = mrz.At(1, 0);
  zero.CandidatesCount = 2;
  zero.ListOfCandidates[0].SymbolCode = '0';
  zero.ListOfCandidates[0].SymbolProbability = 90;
  zero.ListOfCandidates[1].SymbolCode = 'O';
  zero.ListOfCandidates[1].SymbolProbability = 86;
  const TRect o = mrz.At(0, 1).SymbolRect, z = mrz.At(1, 1).SymbolRect;
  const int32_t oRect[4] = {o.left, o.top, o.right, o.bottom}, zRect[4] = {z.left, z.top, z.right, z.bottom};
  CorrectConflictCouple(ir->raw.bits, ir->stride, IppiSize{ir->width, ir->height}, &mrz.field, '0', 0.97f, zRect, 'O',
                        0.97f, oRect);
  EXPECT_EQ(static_cast<char>(misread.ListOfCandidates[0].SymbolCode), 'O');
  EXPECT_EQ(misread.ListOfCandidates[0].Reserved, 99);
  EXPECT_EQ(static_cast<char>(zero.ListOfCandidates[0].SymbolCode), '0');
}

// A recognised line longer than a word holds is cut to 64 symbols.
TEST_F(PageRead, LongLineIsCutToSixtyFourSymbols) {
  auto ir = LoadPage("td3_ir");
  ASSERT_TRUE(ir);
  auto lines = std::make_unique<detect::TMRZ_Strings>();
  lines->Count = 1;
  detect::TMRZ_String& l = lines->Strings[0];
  l.SymbolCount = 70;  // more than the record holds
  l.SymbolHeight = 30;
  for (int k = 0; k < detect::kMaxMrzSymbols; ++k) {
    l.Symbols[k] = detect::TRectI{20 + 20 * k, 40, 36 + 20 * k, 70};
    l.Thresholds[k] = 100;
  }
  TDocVisualExtendedField field{};
  ASSERT_EQ(RecognizeByStringsFormat(ir->raw.bits, ir->stride, IppiSize{ir->width, ir->height}, &ir->raw, lines.get(),
                                     &field),
            0);
  ASSERT_EQ(field.StringsCount, 1);
  EXPECT_EQ(field.StringsResult[0].SymbolsCount, 64u);
  ClearVisualField(&field);
  lines->Count = 4;
  EXPECT_EQ(RecognizeByStringsFormat(ir->raw.bits, ir->stride, IppiSize{ir->width, ir->height}, &ir->raw, lines.get(),
                                     &field),
            -5004);
  EXPECT_EQ(RecognizeByStringsFormat(nullptr, 0, IppiSize{}, nullptr, lines.get(), &field), -5000);
}

}  // namespace

namespace {

TEST(ResultRects, RegionRectanglesMapOntoTheInputImage) {
  TDocVisualExtendedInfo info{};
  info.pArrayFields = static_cast<TDocVisualExtendedField*>(AllocRecordMemory(sizeof(TDocVisualExtendedField)));
  info.nFields = info.nCapacity = 1;
  qztest::FillMrzRecord(info.pArrayFields[0], {"A"});
  TRect& r = info.pArrayFields[0].StringsResult[0].StringResult[0].SymbolRect;
  auto mapped = [&](TRect in, const TRect& region, int rotation, float angle = 0, float scale = 1) {
    r = in;
    MapResultRectsToInputImage(&info, nullptr, angle, scale, IppiSize{1000, 1176}, region, rotation);
    return std::vector<int32_t>{r.left, r.top, r.right, r.bottom};
  };
  EXPECT_EQ(mapped({10, 5, 30, 40}, {0, 900, 1000, 1176}, 0), (std::vector<int32_t>{10, 1136, 30, 1171}));
  EXPECT_EQ(info.pArrayFields[0].FieldRect.top, 1136);
  EXPECT_EQ(mapped({10, 5, 30, 40}, {0, 0, 1000, 276}, 180), (std::vector<int32_t>{970, 5, 990, 40}));
  EXPECT_EQ(mapped({10, 5, 30, 40}, {0, 900, 1000, 1176}, 0, 0, 2.0f), (std::vector<int32_t>{20, 1096, 60, 1166}));
  info.nFields = std::max(info.nFields, info.nCapacity);
  ClearVisualExtendedInfo(&info);
}

// Regions cut at 90 and 270 degrees (the cards' side strips) map back onto
// the page: a dark mark cut out and turned by the preprocessing lands where
// it was printed.
TEST(ResultRects, QuarterTurnedRegionsAreTurnedBack) {
  if (!test_support::BindBuiltPrimitives()) GTEST_SKIP() << "image-primitive libraries not built";
  for (int rotation : {90, 270}) {
    const int W = 600, H = 400, strip = 100;
    cv::Mat topDown(H, W, CV_8UC1, cv::Scalar(220));
    const int mx = rotation == 90 ? 560 : 30, my = 100;
    topDown(cv::Rect(mx, my, 10, 20)).setTo(20);
    Page page(topDown);
    const IppiRect region{rotation == 90 ? W - strip : 0, 0, strip, H};
    const int ow = H, oh = strip, ostride = (ow + 3) / 4 * 4;
    std::vector<uint8_t> out(size_t(ostride) * oh);
    ::halvorex::PreprocRoiOptions params{1, 0, 0, 0, 0, 0, static_cast<float>(rotation), 1, 0, 0, 0, 0, 0};
    ASSERT_EQ(::halvorex::PreprocResizeImageRoiStructExt(page.raw.bits, page.stride, IppiSize{W, H}, &region, 8,
                                                         out.data(), ostride, IppiSize{ow, oh}, &params),
              0);
    int l = ow, t = oh, rr = -1, b = -1;  // buffer rows
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x)
        if (out[size_t(y) * ostride + x] < 100)
          l = std::min(l, x), rr = std::max(rr, x + 1), t = std::min(t, y), b = std::max(b, y + 1);
    ASSERT_GE(rr, 0) << rotation;
    TDocVisualExtendedInfo info{};
    info.pArrayFields = static_cast<TDocVisualExtendedField*>(AllocRecordMemory(sizeof(TDocVisualExtendedField)));
    info.nFields = info.nCapacity = 1;
    qztest::FillMrzRecord(info.pArrayFields[0], {"A"});
    TRect& s = info.pArrayFields[0].StringsResult[0].StringResult[0].SymbolRect;
    s = TRect{l, t, rr, b};
    MapResultRectsToInputImage(&info, nullptr, 0, 1, IppiSize{W, H},
                               TRect{region.x, region.y, region.x + region.width, region.y + region.height}, rotation);
    EXPECT_NEAR(s.left, mx, 1) << rotation;
    EXPECT_NEAR(s.top, my, 1) << rotation;
    EXPECT_NEAR(s.right, mx + 10, 1) << rotation;
    EXPECT_NEAR(s.bottom, my + 20, 1) << rotation;
    info.nFields = std::max(info.nFields, info.nCapacity);
    ClearVisualExtendedInfo(&info);
  }
}

}  // namespace

namespace {

// Without a connection the read and the document-format query answer 1; the
// read still hands out the module's two (empty) entries.
TEST(ReadWithoutConnection, AnswersOne) {
  DisconnectModule();
  auto page = LoadPage("td3_ir");
  ASSERT_TRUE(page);
  InputList in;
  in.Add(*page, kInfrared);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(QuorzelRead(in.get(), nullptr, nullptr, &out), 1);
  ASSERT_EQ(out, &ReadResultList());
  EXPECT_EQ(out->Count, 2u);
  EXPECT_EQ(MainTextResult().nFields, 0u);
  int32_t format = -7;
  EXPECT_EQ(GetDocFormat(&page->raw, &format), 1);
  EXPECT_EQ(format, -7);
}

}  // namespace

namespace {

// The page brought down to `dpi` from its 300 by area, as a web photograph
// of it is, carrying `ppm` pixels per metre (0: none).
std::unique_ptr<Page> SmallPage(const Page& page, double dpi, int32_t ppm) {
  cv::Mat top(page.height, page.width, CV_8UC1);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) top.at<uint8_t>(y, x) = page.At(x, y);
  cv::Mat small;
  cv::resize(top, small, cv::Size(), dpi / 300.0, dpi / 300.0, cv::INTER_AREA);
  auto out = std::make_unique<Page>(small, ppm);
  out->lines = page.lines;
  return out;
}

}  // namespace

// A page far below the working resolution whose file carries none, a
// meaningless one or a screen's: the read that finds nothing at the
// resolution it carries is made again with the region brought up to the
// working resolution, and gives the MRZ exactly. A turned passport page
// the caller names as such (format 14) is read again as one.
TEST_F(PageRead, SmallImagesAreBroughtUpToTheWorkingResolution) {
  struct Case {
    const char* page;
    double dpi;
    int32_t ppm;
    int32_t format;  // -1: none given
  };
  const Case cases[] = {
      {"td3_white", 60, 0, -1},  {"td3_white", 60, 39, -1},  {"td3_white", 80, 2835, -1},
      {"td1_ir", 60, 0, -1},     {"td1_ir", 75, 3780, -1},   {"td3_ir_turned", 100, 2835, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " at " + std::to_string(c.dpi) + " dpi, " + std::to_string(c.ppm) + " ppm");
    auto page = LoadPage(c.page);
    ASSERT_TRUE(page);
    auto small = SmallPage(*page, c.dpi, c.ppm);
    InputList in;
    in.Add(*small, kInfrared);
    TResultContainerList* out = nullptr;
    int32_t format = c.format;
    ASSERT_EQ(QuorzelRead(in.get(), c.format < 0 ? nullptr : &format, nullptr, &out), 0);
    EXPECT_FALSE(Options().DetectRotatedPassport);
    EXPECT_EQ(MrzLines(*Text(out)), page->lines);
    // The symbol boxes lie on the small image.
    const TDocVisualExtendedField* mrz = MrzField(*Text(out));
    ASSERT_NE(mrz, nullptr);
    const TRect& last = mrz->StringsResult[mrz->StringsCount - 1].StringResult[0].SymbolRect;
    EXPECT_GE(last.left, 0);
    EXPECT_LT(last.right, small->width);
    EXPECT_LT(last.bottom, small->height);
  }
}

// The resolutions a small image is read again at: the image as a whole
// document of each size, never at or above the working resolution and never
// twice nearly the same.
TEST(SmallImageResolutions, TheImageAsAWholeDocument) {
  struct Case {
    int32_t width, height, used;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {272, 185, 251, {58, 82, 68, 48}},   // a passport page 272 px wide
      {272, 185, 58, {82, 68, 48}},        // read at the first already
      {600, 420, 251, {128, 181, 150, 107}},
      {630, 440, 251, {135, 190, 158, 112}},
      {150, 100, 251, {45}},               // only as a card above 40 dpi
      {640, 450, 251, {}},                 // not a small image: one read
      {0, 0, 251, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SmallImageResolutions(c.width, c.height, c.used), c.expected) << c.width << " x " << c.height;
}

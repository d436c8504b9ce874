// Syrian identity payloads and the probe for an embedded photo or
// fingerprint template.
#include "codeconvertor/countries/SYR.h"

#include <gtest/gtest.h>

#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/ConfigFiles.h"
#include "codeconvertor/countries/ParserCases.h"
#include "dochelpers/jpeg_within_size.h"
#include <opencv2/core.hpp>

#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/codecs/base64.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kArabicSyria = 10241;

TEST(SyrianDateText, ShapeAndCut) {
  const std::tuple<std::string, bool, std::string> cases[] = {
      {"DOB 1990/05/17", true, "1990/05/17"},
      {"ABCDEFGH1990/05/17", false, "ABCDEFGH1990/05/17"},  // first digit at 8
      {"17.05.1990", false, "17.05.1990"},
      {"17/05/90", false, "17/05/90"},  // exactly 8 characters
      {"17-05-1990", true, "17-05-1990"},
      {"AB 17/05/1990X", false, "17/05/1990X"},  // cut stays
      {"", false, ""},
  };
  for (const auto& [input, expected, after] : cases) {
    std::string text = input;
    EXPECT_EQ(IsDateText(text), expected) << input;
    EXPECT_EQ(text, after) << input;
  }
}

// Given, surname, father, [mother], birth, place, issue, expiry, number,
// unused, personal number.
std::string Full(bool mother, const std::string& issue = "05/06/2015", const std::string& personal = "01234567890123") {
  return std::string("AHMAD#HASSAN#ALI#") + (mother ? "FATIMA#" : "") + "17/05/1990#DAMASCUS#" + issue +
         "#05/06/2025#N123456#X#" + personal;
}

TEST(Syria, Recognition) {
  CSYR parser;
  EXPECT_EQ(parser.check(Full(true)), 0);
  EXPECT_EQ(parser.check(Full(false)), 0);
  EXPECT_EQ(parser.check("A#B#C#D#E#F#G"), -1);
  EXPECT_EQ(parser.check("AHMAD#HASSAN1#ALI#17/05/1990#DAMASCUS#05/06/2015#05/06/2025#N1"), -1);
  EXPECT_EQ(parser.check("AHMAD#HASSAN#ALI#17/05/1990#DAMASCUS9#05/06/2015#05/06/2025#N1"), -1);
  EXPECT_EQ(parser.check("AHMAD#HASSAN#ALI#17/05/1990#DAMASCUS#2015#05/06/2025#N1"), -1);
}

TEST(Syria, Layouts) {
  CSYR parser;
  // Rows in table order; the date rewrites rebuild fields in place.
  auto expected = [](std::vector<FieldRow> names, bool personal) {
    std::vector<FieldRow> all = names;
    all.insert(all.end(), {{5, 0, "1990/05/17", ""}, {6, kArabicSyria, "DAMASCUS", ""}, {4, 0, "2015/06/05", ""},
                           {3, 0, "2025/06/05", ""}, {2, 0, "N123456", ""}});
    if (personal) all.push_back({7, 0, "012345678901", ""});
    return all;
  };
  const std::vector<FieldRow> names = {{9, kArabicSyria, "AHMAD", ""}, {8, kArabicSyria, "HASSAN", ""},
                                       {129, kArabicSyria, "ALI", ""}};
  std::vector<FieldRow> withMother = names;
  withMother.push_back({10, kArabicSyria, "FATIMA", ""});
  std::vector<FieldRow> prefixedNames(names.begin() + 1, names.end());
  std::string prefixed = Full(false);
  prefixed.replace(0, 5, "0ABCDE@");
  std::vector<FieldRow> prefixedRows = expected(prefixedNames, true);
  ExpectCases(parser, {
      {Full(false), 0, expected(names, true)},
      {Full(true), 0, expected(withMother, true)},
      {Full(false, "05/06/2015", "0123456789A"), 0, expected(names, false)},
      {prefixed, 0, prefixedRows},
      {"A#B#C", 0, {}},
  });
  // In a prefixed payload a year-first date stays as it is.
  std::string yearFirst = prefixed;
  yearFirst.replace(yearFirst.find("05/06/2015"), 10, "2015/06/05");
  FieldList list;
  ASSERT_EQ(parser.parse(yearFirst, *list), 0);
  EXPECT_EQ(ValueOf(*list, 4), "2015/06/05");
}

TEST(SyrianIdentityCard, PlaceAndDate) {
  CSYR_ID parser;
  const std::string card = "AHMAD#HASSAN#ALI#FATIMA#DAMASCUS 17/05/1990#01234567890";
  EXPECT_EQ(parser.check(card), 0);
  EXPECT_EQ(parser.check("AHMAD#HASSAN#ALI#FATIMA#DAMASCUS#01234567890"), 1);
  EXPECT_EQ(parser.check("AHMAD#HASSAN#ALI#FATIMA#17/05/1990#0123456789X"), 1);
  EXPECT_EQ(parser.check("A#B#C#D#E"), -1);
  ExpectCases(parser, {
      {card, 0,
       {{9, kArabicSyria, "AHMAD", ""}, {8, kArabicSyria, "HASSAN", ""}, {129, kArabicSyria, "ALI", ""},
        {10, kArabicSyria, "FATIMA", ""}, {2, 0, "01234567890", ""},
        {5, 0, "17/05/1990", "{DAY_D_DD}/{MONTH_D_DD}/{YEAR}"}}},
      {"A#B#C#D#1990-05-17X", 0, {{9, kArabicSyria, "A", ""}, {8, kArabicSyria, "B", ""},
                                  {129, kArabicSyria, "C", ""}, {10, kArabicSyria, "D", ""}}},
      {"A#B#C#D#1990-05-17", 0, {{9, kArabicSyria, "A", ""}, {8, kArabicSyria, "B", ""},
                                 {129, kArabicSyria, "C", ""}, {10, kArabicSyria, "D", ""},
                                 {5, 0, "1990-05-17", ""}}},
      {"A#B#C", 51532, {}},
  });
}

std::string SmallJpeg() {
  cv::Mat grey(24, 32, CV_8UC3, cv::Scalar(90, 120, 150));
  TRawImageContainer image = rawImageFromMat(grey, 3937, 3937);
  const std::string base64 = EncodeJpegWithinSize(image, 0);
  FreeRawImageBlocks(image);
  Base64Decoder decoder(base64);
  decoder.Decode();
  return decoder.Result();
}

std::string Fmr(uint32_t length) {
  std::string header = "FMR\0 20\0";
  header.resize(8);
  for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((length >> shift) & 0xFF);
  return header;
}

TEST(SyrianProbe, Codes) {
  const std::string jpeg = SmallJpeg();
  ASSERT_GT(jpeg.size(), 100u);
  std::string prefixed = Full(false);
  prefixed.replace(0, 5, "0ABCDE@");
  std::string broken = jpeg;
  broken.resize(jpeg.size() / 2);
  struct Case {
    std::string payload;
    bool photo;
    int code;
  };
  const Case cases[] = {
      {"A#B#C", false, 2},
      {Full(false, "05/06/2010"), false, 2},           // issued in 2010: no scan
      {Full(false, "2010/06/05"), false, 2},
      {Full(false, "05/06/2015"), false, 0},           // scanned, nothing found
      {Full(false, "issued 15"), false, 0},            // year 15 from a short date: scanned
      {Full(false, "05/06/2015") + "#" + jpeg, false, 1},
      {Full(false, "05/06/2015") + "#" + Fmr(20) + std::string(40, 'x'), false, 2},
      {Full(false, "05/06/2015") + "#" + Fmr(100) + std::string(40, 'x'), false, 0},  // runs past the end
      {Full(false, "05/06/2015") + "#" + Fmr(30) + std::string(40, 'x'), false, 1},
      {prefixed, true, 2},
      {prefixed, false, 0},
      {prefixed + "@" + jpeg, true, 1},
      {Full(false, "05/06/15") , false, 2},            // no date shape
  };
  for (const Case& c : cases) EXPECT_EQ(ProbeSyrBiometricData(c.payload, c.photo), c.code) << c.payload.substr(0, 70);
}

}  // namespace

namespace {

TEST(SyrianProbe, DriverRecordsCodeTwoAndPhotoFlagFromTheSymbol) {
  TPDF417Info plain{18, 30, 5, 0, 0, 0};
  TPDF417Info small{18, 20, 5, 0, 0, 0};
  TPDF417Info prefixedSymbol{17, 25, 4, 0, 0, 0};
  EXPECT_TRUE(SyrPhotoExpected("AHMAD#", plain));
  EXPECT_FALSE(SyrPhotoExpected("AHMAD#", small));
  EXPECT_FALSE(SyrPhotoExpected("AHMAD#", prefixedSymbol));
  EXPECT_TRUE(SyrPhotoExpected("0ABCDE@#", prefixedSymbol));
  EXPECT_FALSE(SyrPhotoExpected("0ABCDE@#", plain));

  const auto saved = PublishedCodeConvertorSettings();
  auto settings = std::make_shared<CodeConvertorSettings>();
  ASSERT_EQ(settings->Parse(R"({"Main": {"Standards": "SYR"}, "SYR": {}})"), 0);
  PublishCodeConvertorSettings(settings);
  CCodeConvertor converter;
  std::string prefixed = Full(false);
  prefixed.replace(0, 5, "0ABCDE@");
  FieldList a, b, c;
  const BarcodeConversion expected = converter.convert(prefixed, CSYR::kCode, *a, false, &prefixedSymbol);
  const BarcodeConversion notExpected = converter.convert(prefixed, CSYR::kCode, *b, false, &plain);
  const BarcodeConversion old = converter.convert(Full(false, "05/06/2010"), CSYR::kCode, *c, false);
  PublishCodeConvertorSettings(saved);
  EXPECT_EQ(expected.formatCheck, 2);
  EXPECT_EQ(notExpected.formatCheck, 0);
  EXPECT_EQ(old.formatCheck, 2);
  EXPECT_EQ(old.result, 0);  // parsed all the same
  EXPECT_EQ(ValueOf(*c, 8, kArabicSyria), "HASSAN");
}

}  // namespace

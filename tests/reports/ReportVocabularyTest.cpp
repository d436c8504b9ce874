// The report's words, statuses, UUIDs and date texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <uuid/uuid.h>

#include "reports/FakeReportHost.h"
#include "reports/ReportVocabulary.h"
#include "results/records/authenticity_records.h"
#include "results/records/candidate_records.h"
#include "results/text_values.h"

namespace reports {
namespace {

TEST(ReportVocabulary, CheckNames) {
  const struct {
    uint32_t type;
    const char* name;
  } rows[] = {{0, "unknown"},          {1, "UV_Luminescence"},   {2, "IR_B900"},
              {3, "unknown"},          {4, "Image_Pattern"},     {8, "Axial_Protection"},
              {21, "UV"},              {512, "Photo_Embed_Type"}, {0x8000, "Portrait_Comparison"},
              {0x1000000, "Encrypted_IPI"}, {0x80000000u, "Status_Only"}, {0x2000000, "unknown"}};
  for (const auto& r : rows) EXPECT_EQ(authenticityCheckName(r.type), r.name) << r.type;
}

TEST(ReportVocabulary, StatusRunModeFeatureLightPropertyTexts) {
  EXPECT_EQ(checkResultText(0), "not_supported");
  EXPECT_EQ(checkResultText(1), "successful");
  EXPECT_EQ(checkResultText(3), "failed");
  EXPECT_EQ(checkResultText(4), "undetermined");
  EXPECT_EQ(checkResultText(-1), "undetermined");
  EXPECT_EQ(checkMarginText(1), "0.8");
  EXPECT_EQ(checkMarginText(3), "-0.8");
  EXPECT_EQ(checkMarginText(2), "0.0");
  EXPECT_EQ(runModeText(1), "evaluation");
  EXPECT_EQ(runModeText(2), "optional");
  EXPECT_EQ(runModeText(3), "mandatory");
  EXPECT_EQ(featureCodeText(10), "PH");
  EXPECT_EQ(featureCodeText(15), "WM");
  EXPECT_EQ(featureCodeText(16), "AF");
  EXPECT_EQ(lightCodeText(3), "IR");
  EXPECT_EQ(lightCodeText(0), "");
  EXPECT_EQ(propertyCodeText(5), "TR");
  EXPECT_EQ(propertyCodeText(9), "AB");
}

TEST(ReportVocabulary, FeatureLightAndPropertyOfChecks) {
  TAuthenticityElement element{};
  element.ElementType = 17;
  void* elements[] = {&element};
  const struct {
    int32_t type;
    int32_t feature, light, property;
  } rows[] = {{1, 3, 2, 3},      {2, 5, 3, 1},      {4, 4, 2, 3},       {16, 1, 2, 3},
              {256, 10, 3, 0},   {2048, 2, 0, 0},   {0x20000, 0, 0, 0}, {0x10000, 3, 1, 0}};
  for (const auto& r : rows) {
    TAuthenticityCheckResult check{r.type, 1, 1, elements};
    EXPECT_EQ(checkFeatureCode(&check, 0), r.feature) << r.type;
    EXPECT_EQ(checkLightCode(&check), r.light) << r.type;
    EXPECT_EQ(checkPropertyCode(&check), r.property) << r.type;
  }
  TAuthenticityCheckResult uv{1, 1, 1, elements};
  EXPECT_EQ(checkFeatureCode(&uv, 1), 0) << "missing element";
  element.ElementType = 3;
  EXPECT_EQ(checkFeatureCode(&uv, 0), 5);
  element.ElementType = 40;
  EXPECT_EQ(checkFeatureCode(&uv, 0), 2);
  EXPECT_EQ(checkFeatureCode(nullptr, 0), 0);
  EXPECT_EQ(checkLightCode(nullptr), 0);
}

TEST(ReportVocabulary, StatusArithmetic) {
  int32_t overall = 1;
  raiseOverallResult(false, 0, overall);
  EXPECT_EQ(overall, 3);
  overall = 1;
  raiseOverallResult(true, 0, overall);
  EXPECT_EQ(overall, 1);
  raiseOverallResult(false, 5, overall);
  EXPECT_EQ(overall, 1);
  raiseOverallResult(false, 2, overall);
  EXPECT_EQ(overall, 2);

  const struct {
    std::vector<std::string> in;
    const char* out;
  } rows[] = {{{"successful", "undetermined"}, "successful"},
              {{"undetermined", "undetermined"}, "undetermined"},
              {{"successful", "failed", "undetermined"}, "failed"},
              {{"undetermined"}, "undetermined"},
              {{}, "undetermined"}};
  for (auto r : rows) {
    std::string out;
    combineResultTexts(r.in, out);
    EXPECT_EQ(out, r.out);
    EXPECT_TRUE(r.in.empty());
  }

  std::string text;
  elementResultText(2, 3, text);
  EXPECT_EQ(text, "undetermined") << "an empty text becomes undetermined";
  text = "successful";
  elementResultText(2, 3, text);
  EXPECT_EQ(text, "successful") << "diagnosis 3 leaves the text";
  elementResultText(0, 0, text);
  EXPECT_EQ(text, "failed");

  int32_t failed = 0;
  EXPECT_EQ(chipResultText(1, failed), "successful");
  EXPECT_EQ(chipResultText(0x83000000u, failed), "undetermined");
  EXPECT_EQ(chipResultText(0x80010002u, failed), "not_supported");
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(chipResultText(0xFFFFFFFFu, failed), "failed");
  EXPECT_EQ(failed, 1);
}

TEST(ReportVocabulary, CheckUuidsReadTheCandidateOfTheCurrentPage) {
  EXPECT_EQ(makeCheckUuid(0x1000, 2, false), "00001000-0002-0000-0000-000000000000");
  test::FakeReportHost host;
  TOneCandidate candidate{};
  candidate.ID = 0x12345;
  TResultContainer chosen{};
  chosen.result_type = 9;
  chosen.buffer = reinterpret_cast<uint8_t*>(&candidate);
  chosen.buf_length = sizeof candidate;
  chosen.page_idx = 1;
  host.containers.push_back(&chosen);
  ScopedReportHost scope(&host);
  host.page = 0;
  EXPECT_EQ(makeCheckUuid(0x1000, 0xFFFF, true), "00001000-FFFF-0000-0000-000000000000");
  host.page = 1;
  EXPECT_EQ(makeCheckUuid(0x1000, 0xFFFF, true), "00001000-FFFF-0000-0000-000000012345");
  EXPECT_EQ(makeCompositeUuid(0x1000, true), "00001000-FFFF-0000-0000-000000012345");
  EXPECT_EQ(makeCheckUuid(0x1000, 7, false), "00001000-0007-0000-0000-000000000000");
}

TEST(ReportVocabulary, DocumentGeneration) {
  EXPECT_EQ(documentGeneration(0), 1u);
  EXPECT_EQ(documentGeneration(0x00010001), 1u);
  EXPECT_EQ(documentGeneration(0xFFFF), 65536u);
}

TEST(ReportVocabulary, ImageFormatOfTheHost) {
  test::FakeReportHost host;
  ScopedReportHost scope(&host);
  const struct {
    const char* extension;
    const char* name;
    int32_t code;
  } rows[] = {{".jpg", "jpeg", 0}, {".jp2", "jpeg2000", 2}, {".png", "png", 3}, {".bmp", "bmp", 255}};
  for (const auto& r : rows) {
    host.selectExtension(r.extension);
    ASSERT_EQ(host.formats.extensions[host.formats.selected], r.extension);
    EXPECT_EQ(imageFormatName(), r.name);
    EXPECT_EQ(imageFormatCode(), r.code);
  }
}

TEST(ReportVocabulary, FingersSexDefectAndTags) {
  EXPECT_EQ(fingerPositionName(1), "right thumb");
  EXPECT_EQ(fingerPositionName(10), "left littlefinger");
  EXPECT_EQ(fingerPositionName(11), "no_subtype_available");
  EXPECT_EQ(fingerFieldName(300), "left thumb");
  EXPECT_EQ(fingerFieldName(309), "right littlefinger");
  EXPECT_EQ(fingerFieldName(310), "");
  EXPECT_EQ(fingerPositionOfField(304), 10);
  EXPECT_EQ(fingerPositionOfField(305), 1);
  EXPECT_EQ(fingerPositionOfField(202), 0);
  EXPECT_EQ(sexText("M"), "male");
  EXPECT_EQ(sexText("F"), "female");
  EXPECT_EQ(sexText("MALE"), "unknown");
  EXPECT_EQ(sexText(""), "unknown");
  EXPECT_EQ(sexText(nullptr), "unknown");
  EXPECT_EQ(defectTypeText(), "specimen");

  const struct {
    int32_t type;
    const char* tag;
  } tags[] = {{0, "documenttype"}, {5, "dateofbirth"}, {7, "optionaldata"}, {36, "optionaldata"},
              {20, "dLclass"},     {63, "regcertweight"}, {84, "checkdigit/composite"},
              {178, "militarybooknamber"}, {172, ""}, {201, ""}, {221, "currentdate"}, {256, "addresscountry"},
              {298, "free"}, {300, ""}, {361, "referencenumbercheckdigit"}, {362, ""}, {400, ""}};
  for (const auto& t : tags) EXPECT_EQ(fieldTypeTag(t.type), t.tag) << t.type;
}

TEST(ReportVocabulary, IsoTimesAgreeWithGnuDate) {
  const int64_t rows[] = {0, 15000019999LL, 13000000000000000LL, 17671104000000000LL};
  EXPECT_EQ(ticksToIsoTime(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(ticksToIsoTime(15000019999LL), "1970-01-01T00:25:00.001Z");
  for (int64_t ticks : rows) {
    char command[128];
    std::snprintf(command, sizeof command, "date -u -d @%lld +%%Y-%%m-%%dT%%H:%%M:%%S",
                  static_cast<long long>(ticks / 10000000));
    FILE* pipe = popen(command, "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    pclose(pipe);
    std::string expected(line);
    expected.erase(expected.find_last_not_of('\n') + 1);
    EXPECT_EQ(ticksToIsoTime(ticks).substr(0, 19), expected);
  }
}

TEST(ReportVocabulary, TransactionGuidTextMatchesLibuuid) {
  uuid_t bytes;
  uuid_generate(bytes);
  char expected[37];
  uuid_unparse_lower(bytes, expected);
  EXPECT_EQ(guidToString(bytes), expected);
}

TEST(ReportVocabulary, TodayAndDates) {
  std::string today = "x";
  currentLocalDate(today);
  const time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char expected[32];
  std::strftime(expected, sizeof expected, "x%Y-%m-%d", &local);
  EXPECT_EQ(today, expected);

  const struct {
    const char* in;
    DateKind kind;
    const char* out;
  } yymmdd[] = {{"120415", DateKind::Other, "2012-04-15"}, {"490101", DateKind::Other, "1949-01-01"},
                {"000101", DateKind::Other, "2000-01-01"}, {"480101", DateKind::Other, "2048-01-01"},
                {"740812", DateKind::Birth, "1974-08-12"}, {"480101", DateKind::Birth, "1948-01-01"},
                {"200229", DateKind::Birth, "2020-02-29"}};
  for (const auto& r : yymmdd) {
    std::string out;
    convertYymmddDate(r.in, out, r.kind);
    EXPECT_EQ(out, r.out) << r.in;
  }
  std::string untouched = "kept";
  convertYymmddDate("12", untouched);
  EXPECT_EQ(untouched, "kept") << "a short text is logged and leaves the output";

  const struct {
    const char* in;
    int32_t result;
    const char* out;
  } dmy[] = {{"7.3.1985", 0, "1985-03-07"}, {"07/03/1985", 0, "1985-03-07"}, {"7-3-1985", 0, "1985-03-07"},
             {"123.3.1985", 1, ""},         {"1985-03-07", 1, ""},          {"0.3.1985", 1, ""},
             {"x", 1, ""}};
  for (const auto& r : dmy) {
    std::string out = "old";
    EXPECT_EQ(convertDmyDate(r.in, out), r.result) << r.in;
    EXPECT_EQ(out, r.out) << r.in;
  }
}

TEST(ReportVocabulary, SmallTexts) {
  const int32_t value = -42;
  char* text = newDecimalText(&value);
  EXPECT_STREQ(text, "-42");
  EXPECT_EQ(text[99], 0);
  delete[] text;
  text = newDecimalText(nullptr);
  EXPECT_EQ(text[0], 0);
  delete[] text;
  char* cut = removeChar("D<<", '<');
  EXPECT_STREQ(cut, "D");
  delete[] cut;
  EXPECT_EQ(removeCharText("A^B^C", '^'), "ABC");

  uint32_t codes[64] = {};
  fillChipStructureNotifications(codes);
  EXPECT_EQ(codes[0], 0x90000002u);
  EXPECT_EQ(codes[25], 0x90000106u);
  EXPECT_EQ(codes[63], 0x00022018u);
  EXPECT_EQ(std::set<uint32_t>(codes, codes + 64).size(), 64u);
}

}  // namespace
}  // namespace reports

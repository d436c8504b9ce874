// The text colour check, the security texts and the colour sample summary.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "LexFixture.h"
#include "LexRunFixture.h"
#include "lex/CLex.h"
#include "lex/LexColorCheck.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"

using lextest::Containers;
using lextest::TextFields;

namespace {

using namespace Lex;

// Checks text colour measurement and security text comparison, first through the module's free
// functions and then through the numbered commands of CLex. A colour check pairs a text field with
// its JSON request; measureTextColors measures the field's symbols on a page drawn by the test and
// writes a JSON answer, and summariseColorSamples condenses such answers per rectangle number. The
// command tests follow the same path from input containers: 657 opens a series, 656 measures, 659
// reports the security texts and 658 closes the series with its summary. Collected samples live in
// the CLex object between those calls.
TEST(ColorCheck, NumbersBetweenMarkers) {
  struct Case {
    const char* text;
    char open, close;
    int32_t expected;
  };
  const Case cases[] = {
      {"\"25\"", '"', '"', 25}, {"[1049]", '[', ']', 1049}, {"[+10+49]", '[', ']', 1049}, {"[10a]", '[', ']', 0},
      {"\"", '"', '"', 0},      {"25]", '[', ']', 0},       {"[]", '[', ']', 0},
  };
  for (const Case& c : cases) EXPECT_EQ(extractNumberBetween(c.text, c.open, c.close), c.expected) << c.text;
}

TEST(ColorCheck, RectangleReferencesSortedByNumber) {
  const Json::Value rects = lextest::ParseJson(R"([
      {"number": 5, "fieldType": 8, "lcid": 0},
      {"number": 2, "fieldType": 9, "mask": "{\"25\"}{[1049]}"},
      {"fieldType": 2}])");
  // The rectangle without a number counts as 0 and comes first. Number 2 gives three references:
  // its own type 9, then type 25 from the mask, once with LCID 0 and once with 1049.
  const std::vector<TextRectRef> expected = {{2, 0, 0}, {9, 0, 2}, {25, 0, 2}, {25, 1049, 2}, {8, 0, 5}};
  EXPECT_EQ(collectTextRectRefs(rects), expected);
}

TEST(ColorCheck, SampleSummary) {
  const std::vector<Json::Value> samples = {
      lextest::ParseJson(R"({"sample": "a.jpg", "colorCheck": [{"number": 3, "actualColor": 4}]})"),
      lextest::ParseJson(R"({"sample": "b.jpg", "colorCheck": [{"number": 3, "actualColor": 4},
                                                                 {"number": 1, "actualColor": 1}]})"),
      lextest::ParseJson(R"({"sample": "c.jpg", "colorCheck": [{"number": 3, "actualColor": 1}]})"),
  };
  Json::Value summary;
  summariseColorSamples(samples, summary);
  // Number 1 occurs in one sample and number 3 in three; the result is ordered by number, whatever
  // the order in the samples.
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary[0]["number"].asInt(), 1);
  const Json::Value& three = summary[1];
  EXPECT_EQ(three["number"].asInt(), 3);
  // Number 3 occurs in all three samples: colour 1 once gives 100 / 3 = 33 and colour 4 twice
  // gives 200 / 3 = 66, cut down rather than rounded. The colours come in ascending order, not by
  // frequency.
  ASSERT_EQ(three["data"].size(), 2u);
  EXPECT_EQ(three["data"][0]["actualColor"].asInt(), 1);
  EXPECT_EQ(three["data"][0]["prob"].asInt(), 33);
  EXPECT_EQ(three["data"][0]["samples"][0].asString(), "c.jpg");
  EXPECT_EQ(three["data"][1]["actualColor"].asInt(), 4);
  EXPECT_EQ(three["data"][1]["samplesCount"].asInt(), 2);
  EXPECT_EQ(three["data"][1]["prob"].asInt(), 66);
}

// A white page with one line of text drawn in a known colour; the field's
// rectangle counts its rows from the bottom of the page.
struct Page {
  explicit Page(const cv::Scalar& colour) : image(100, 220, CV_8UC3, cv::Scalar(255, 255, 255)) {
    // OpenCV takes the point as the left end of the baseline, so the letters stand above row 55,
    // within the rows 20 to 70 that Field covers.
    cv::putText(image, "SPECIMEN", cv::Point(12, 55), cv::FONT_HERSHEY_SIMPLEX, 1.1, colour, 4);
  }
  cv::Mat image;
};

class ColorMeasure : public ::testing::Test {
 protected:
  // Builds a field of type 8 with one line and one symbol. The symbol rectangle is relative to the
  // field and spans it whole: 215 - 5 = 210 wide and 80 - 30 = 50 high.
  TDocVisualExtendedField* Field(const std::string& text) {
    TDocVisualExtendedField* f = sources_.make(8, text);
    f->FieldRect = {5, 100 - 70, 215, 100 - 20};  // rows 20..70 from the top
    // Shrinking to 0 first drops any lines the field came with, so the one added next starts
    // fresh.
    f->ResizeStrings(0);
    f->ResizeStrings(1);
    f->StringsResult[0].ResizeSymbols(1);
    f->StringsResult[0].StringResult[0].SymbolRect = {0, 0, 210, 50};
    f->StringsResult[0].StringResult[0].CandidatesCount = 1;
    return f;
  }
  lextest::SourceFields sources_;
  LexDataMT data_;
};

TEST_F(ColorMeasure, TextColoursClassified) {
  struct Case {
    const char* name;
    cv::Scalar bgr;
    int32_t expected;
    int32_t diagnose;
    int32_t actual;
  };
  // Colours are given in OpenCV's blue, green, red order, so {230, 0, 0} is blue. Diagnose 1 goes
  // with the expected colour; the last row asks for 2, measures 4 and gets 132.
  const Case cases[] = {
      {"black", {0, 0, 0}, 1, 1, 1},
      {"red", {0, 0, 230}, 2, 1, 2},
      {"green", {0, 170, 0}, 3, 1, 3},
      {"blue", {230, 0, 0}, 4, 1, 4},
      {"red expected on blue", {230, 0, 0}, 2, 132, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page(c.bgr);
    std::vector<ColorCheckRecord> checks = {{Field("SPECIMEN"), lextest::ParseJson(
                                                                    "{\"lightType\": 6, \"number\": 3, "
                                                                    "\"textColor\": " +
                                                                    std::to_string(c.expected) + "}")}};
    std::string output;
    // The second image stays empty; light type 6 is measured on the first.
    measureTextColors(checks, page.image, cv::Mat(), output, data_);
    const Json::Value answer = lextest::ParseJson(output);
    ASSERT_EQ(answer["colorCheck"].size(), 1u) << output;
    const Json::Value& item = answer["colorCheck"][0];
    EXPECT_EQ(item["diagnose"].asInt(), c.diagnose);
    EXPECT_EQ(item["actualColor"].asInt(), c.actual);
    EXPECT_EQ(item["expectedColor"].asInt(), c.expected);
    EXPECT_EQ(item["number"].asInt(), 3);
  }
}

TEST_F(ColorMeasure, FieldsWithoutTextOrTooSmall) {
  Page page({0, 0, 0});
  TDocVisualExtendedField* empty = Field("");
  TDocVisualExtendedField* thin = Field("SPECIMEN");
  thin->StringsResult[0].StringResult[0].SymbolRect = {0, 0, 210, 5};
  std::vector<ColorCheckRecord> checks = {{empty, lextest::ParseJson(R"({"lightType": 6, "textColor": 1})")},
                                          {thin, lextest::ParseJson(R"({"lightType": 6, "textColor": 1})")},
                                          {nullptr, Json::Value(Json::objectValue)}};
  std::string output;
  measureTextColors(checks, page.image, cv::Mat(), output, data_);
  const Json::Value answer = lextest::ParseJson(output);
  // Three records leave one answer, which carries diagnose 134 and colour 0 in place of a measured
  // one; the record with a null field must be passed over.
  ASSERT_EQ(answer["colorCheck"].size(), 1u) << output;
  EXPECT_EQ(answer["colorCheck"][0]["diagnose"].asInt(), 134);
  EXPECT_EQ(answer["colorCheck"][0]["actualColor"].asInt(), 0);
  EXPECT_TRUE(answer["colorCheck"][0]["number"].isNull());
}

// A field's rectangle and its symbols' come from the request, anywhere in
// the int range: the part of the page they give is taken without a
// difference or a sum of their edges leaving the range. One reaching beyond
// the page on every side measures the whole page; one whose edges are
// reversed at the ends of the range gives no area and no answer.
TEST_F(ColorMeasure, RectanglesAtTheEndsOfTheIntRange) {
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  const TRect everything{kMin, kMin, kMax, kMax};
  // Draws a new page and field at each call, so measurements do not influence one another; returns
  // the raw answer text, which is empty when no area was left.
  const auto measure = [this](const TRect& fieldRect, const TRect& symbolRect) {
    Page page({0, 0, 0});
    TDocVisualExtendedField* field = Field("SPECIMEN");
    field->FieldRect = fieldRect;
    field->StringsResult[0].StringResult[0].SymbolRect = symbolRect;
    std::vector<ColorCheckRecord> checks = {
        {field, lextest::ParseJson(R"({"lightType": 6, "number": 3, "textColor": 1})")}};
    std::string output;
    measureTextColors(checks, page.image, cv::Mat(), output, data_);
    return output;
  };
  // The page is 220 x 100; the field's rows count from its bottom.
  const TRect page{0, 0, 220, 100}, field{5, 100 - 70, 215, 100 - 20}, text{0, 0, 210, 50};
  struct Case {
    const char* name;
    TRect fieldRect, symbolRect;
    // The rectangles that give the same area, or none for no answer.
    std::optional<std::pair<TRect, TRect>> sameAs;
  };
  // Plain 32-bit arithmetic would go wrong on these edges: kMin - kMax wraps to 1 and looks like a
  // valid width, and turning a bottom of kMin into a row from the top asks for 100 + 2147483648,
  // which is beyond kMax.
  const Case cases[] = {
      {"the field beyond the page on every side", everything, page, std::pair{page, page}},
      {"the symbols beyond the field on every side", field, everything, std::pair{field, text}},
      {"both", everything, everything, std::pair{page, page}},
      {"the field reversed at the ends", {kMax, kMax, kMin, kMin}, text, std::nullopt},
      {"the field's bottom at the lowest", {0, 0, 220, kMin}, text, std::nullopt},
      {"the field's top at the highest", {0, kMax, 220, 100}, text, std::nullopt},
      {"the field's left at the highest", {kMax, 0, 220, 100}, text, std::nullopt},
      {"the symbols reversed at the ends", field, {kMax, kMax, kMin, kMin}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = measure(c.fieldRect, c.symbolRect);
    if (!c.sameAs) {
      EXPECT_EQ(output, "");
      continue;
    }
    const std::string expected = measure(c.sameAs->first, c.sameAs->second);
    // The reference measurement must really have answered, or two empty texts would count as equal
    // below.
    ASSERT_EQ(lextest::ParseJson(expected)["colorCheck"].size(), 1u) << expected;
    EXPECT_EQ(output, expected);
  }
}

// Security texts longer than the element's text fields are cut at a
// character boundary with the terminator inside.
TEST(ColorCheck, LongSecurityTextsCutAtACharacterBoundary) {
  lextest::SourceFields sources;
  std::string longText;
  for (int i = 0; i < 150; ++i) longText += "\xD0\x96";  // 300 bytes of two-byte letters
  struct Case {
    std::string text;
    size_t stored;
  };
  // At most 255 bytes fit before the terminator. Two-byte letters end on even offsets, so the
  // 255th byte would be half a letter and 254 are kept; a leading x shifts the letters by one, and
  // 1 + 2 * 127 = 255 fits exactly.
  const Case cases[] = {{longText, 254}, {"x" + longText, 255}, {"ERIKSSON", 8}};
  for (const Case& c : cases) {
    LexDataMT data;
    LexDataJson config;
    // The text under test is the second field; it comes back in SecurityTextResultOCR, and the
    // first is what it is compared with.
    SecurityPair pair{sources.make(8, "ERIKSSON"), sources.make(8, c.text),
                      lextest::ParseJson(R"({"etalonResultType": 3})")};
    checkSecurityTexts({pair}, 0, config, data);
    ASSERT_EQ(data.securityTexts.size(), 1u);
    const TAuthenticityOCRSecurityTextElement& e = data.securityTexts.front();
    EXPECT_EQ(std::strlen(e.SecurityTextResultOCR), c.stored);
    EXPECT_EQ(std::string(e.SecurityTextResultOCR), c.text.substr(0, c.stored));
    EXPECT_EQ(e.ElementResult, c.text == "ERIKSSON" ? 1 : 0);
  }
}

// Commands 657, 656 (twice, with sample paths), 658 and 659 on one page.
class ColorCommands : public lextest::LexFixture {
 protected:
  void SetUp() override {
    LexFixture::SetUp();
    ASSERT_EQ(Initialise(lex_), 0);
  }
  CLex lex_;
};

TEST_F(ColorCommands, SamplesAndTheSecurityTextCheck) {
  Page page({230, 0, 0});
  cv::Mat bottomUp;
  // The raw image holds its rows from the bottom up, so the page is flipped before the conversion.
  cv::flip(page.image, bottomUp, 0);
  TRawImageContainer raw = rawImageFromMat(bottomUp, 0, 0);
  TextFields visual(17, 0, {{8, "ERIKSSON", ""}});
  TDocVisualExtendedField& field = visual.field(0);
  field.FieldRect = {5, 30, 215, 80};
  // These two match number 3 and lightType 6 of the first rectangle in the description, tying the
  // field to it.
  field.Reserved2 = 3;
  field.Reserved3 = 6;
  field.ResizeStrings(0);
  field.ResizeStrings(1);
  field.StringsResult[0].ResizeSymbols(1);
  field.StringsResult[0].StringResult[0].SymbolRect = {0, 0, 210, 50};
  // One S short of the visual text, so that the comparison with container type 3 fails.
  TextFields mrz(3, 0, {{8, "ERIKSON", ""}});
  // Rectangle 3 asks for a colour, and blue is the one drawn. Rectangle 4 has text colour 0 and
  // gives no colour answer; it makes the field a security text checked against result type 3.
  const std::string description =
      R"({"document": {"textRects": [{"number": 3, "fieldType": 8, "lightType": 6, "textColor": 4},
                                     {"number": 4, "fieldType": 8, "lightType": 6, "textColor": 0,
                                      "isForSecurity": true, "etalonResultType": 3, "isCritical": true}]}})";
  for (const char* sample : {"/samples/one.jpg", "C:\\samples\\two.jpg"}) {
    Containers input;
    input.add(TResultContainer{1, 6, sizeof raw, reinterpret_cast<uint8_t*>(&raw), 0, nullptr, 0, 0});
    input.add(visual.container()).add(mrz.container());
    input.add(TResultContainer{68, 0, static_cast<uint32_t>(description.size()),
                               reinterpret_cast<uint8_t*>(const_cast<char*>(description.data())), 0, nullptr, 0, 0});
    input.add(TResultContainer{71, 0, static_cast<uint32_t>(std::strlen(sample) + 1),
                               reinterpret_cast<uint8_t*>(const_cast<char*>(sample)), 0, nullptr, 0, 0});
    // The series is opened before the first sample alone; opening it again would start over and
    // lose that sample.
    if (std::string(sample).find("one") != std::string::npos)
      EXPECT_EQ(lex_.process(657, nullptr, nullptr, nullptr, nullptr), 1);
    TResultContainerList* out = nullptr;
    ASSERT_EQ(lex_.process(656, input.list(), nullptr, &out, nullptr), 0);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->Count, 1u);
    EXPECT_EQ(out->List[0].result_type, 53u);
    const Json::Value answer = lextest::ParseJson(reinterpret_cast<const char*>(out->List[0].buffer));
    ASSERT_EQ(answer["colorCheck"].size(), 1u);
    EXPECT_EQ(answer["colorCheck"][0]["diagnose"].asInt(), 1);
    // The age at issue rewrites the module's output text; the colour
    // container handed back holds its own copy and still reads the same.
    ASSERT_EQ(lex_.process(661, input.list(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(lextest::ParseJson(reinterpret_cast<const char*>(out->List[0].buffer)), answer);
    EXPECT_TRUE(lex_.data().outputHolder->isOwned(out->List[0]));

    // The security text differs from the MRZ: one failed critical element.
    out = nullptr;
    ASSERT_EQ(lex_.process(659, input.list(), nullptr, &out, nullptr), 0);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->Count, 1u);
    EXPECT_EQ(out->List[0].result_type, 20u);
    const auto* checks = reinterpret_cast<const TAuthenticityCheckList*>(out->List[0].buffer);
    ASSERT_EQ(checks->Count, 1u);
    const TAuthenticityCheckResult* check = checks->List[0];
    EXPECT_EQ(check->Type, 64);
    ASSERT_EQ(check->Count, 1);
    const auto* element = static_cast<const TAuthenticityOCRSecurityTextElement*>(check->List[0]);
    EXPECT_EQ(element->ElementResult, 0);
    EXPECT_EQ(element->ElementDiagnose, 13);
    EXPECT_EQ(element->CriticalFlag, 1u);
    EXPECT_STREQ(element->SecurityTextResultOCR, "ERIKSSON");
    EXPECT_STREQ(element->EtalonResultOCR, "ERIKSON");
  }
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  // 658 needs no input because it works on the samples gathered by the two 656 calls.
  ASSERT_EQ(lex_.process(658, nullptr, nullptr, &out, &text), 1);
  ASSERT_NE(text, nullptr);
  const Json::Value summary = lextest::ParseJson(text);
  ASSERT_EQ(summary.size(), 1u) << text;
  EXPECT_EQ(summary[0]["number"].asInt(), 3);
  // Both samples showed the same colour, so they share one entry; the names are cut at either kind
  // of slash.
  ASSERT_EQ(summary[0]["data"].size(), 1u);
  EXPECT_EQ(summary[0]["data"][0]["actualColor"].asInt(), 4);
  ASSERT_EQ(summary[0]["data"][0]["samples"].size(), 2u);
  EXPECT_EQ(summary[0]["data"][0]["samples"][0].asString(), "one.jpg");
  EXPECT_EQ(summary[0]["data"][0]["samples"][1].asString(), "two.jpg");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->List[0].result_type, 69u);
  EXPECT_TRUE(lex_.data().samplesHolder->isOwned(out->List[0])) << "an owned copy of the summary";
  EXPECT_STREQ(reinterpret_cast<const char*>(out->List[0].buffer), text);
  EXPECT_FALSE(lex_.data().collectingSamples) << "the series is closed";
  char* again = nullptr;
  ASSERT_EQ(lex_.process(658, nullptr, nullptr, nullptr, &again), 1) << "the samples stay until the next series";
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(lextest::ParseJson(again), summary);
  // The blocks behind the raw image are released by hand, after the last command that uses them.
  FreeRawImageBlocks(raw);
}

// A description may name any result type as a security text's reference:
// only a text-field list is read as one. Bytes that, read as a list, would
// count one field at an address nowhere give no reference and no element.
TEST_F(ColorCommands, AReferenceOfAnotherTypeIsNotReadAsTextFields) {
  Page page({0, 0, 0});
  cv::Mat bottomUp;
  cv::flip(page.image, bottomUp, 0);
  TRawImageContainer raw = rawImageFromMat(bottomUp, 0, 0);
  TextFields visual(17, 0, {{8, "ERIKSSON", ""}});
  visual.field(0).FieldRect = {5, 30, 215, 80};
  // Matches number 4 of the description, so the field does belong to the security rectangle.
  visual.field(0).Reserved2 = 4;
  visual.field(0).Reserved3 = 6;
  const std::string description =
      R"({"document": {"textRects": [{"number": 4, "fieldType": 8, "lightType": 6, "textColor": 0,
                                      "isForSecurity": true, "etalonResultType": 64}]}})";
  // Laid out like a list of one field whose address is 0x10; following it would crash the test.
  TDocVisualExtendedInfo bytes{1, reinterpret_cast<TDocVisualExtendedField*>(uintptr_t{0x10}), 1};
  Containers input;
  input.add(TResultContainer{1, 6, sizeof raw, reinterpret_cast<uint8_t*>(&raw), 0, nullptr, 0, 0});
  input.add(visual.container());
  input.add(TResultContainer{68, 0, static_cast<uint32_t>(description.size()),
                             reinterpret_cast<uint8_t*>(const_cast<char*>(description.data())), 0, nullptr, 0, 0});
  // The type equals the etalonResultType, so a search by type finds this container, and its kind
  // must be what rules it out.
  input.add(TResultContainer{64, 0, sizeof bytes, reinterpret_cast<uint8_t*>(&bytes), 0, nullptr, 0, 0});
  TResultContainerList* out = nullptr;
  EXPECT_EQ(lex_.process(656, input.list(), nullptr, &out, nullptr), 0);
  // 656 itself succeeds: an unusable reference skips the element and is no error.
  EXPECT_TRUE(lex_.data().securityTexts.empty());
  out = nullptr;
  EXPECT_EQ(lex_.process(659, input.list(), nullptr, &out, nullptr), 0);
  EXPECT_EQ(out, nullptr) << "no security text was compared";
  FreeRawImageBlocks(raw);
}

}  // namespace

// List processing's own steps: which layers one line analysis takes, the
// heights a layer derives before its fields are read, the recogniser's
// languages and symbols, the text of PDF pages and the dumps of a field.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <json/json.h>

#include "imseg/FieldProcessing.h"
#include "imseg/ImSegStatic.h"
#include "imseg/MaskFitting.h"
#include "ImsegTestSupport.h"
#include "results/records/image_quality_records.h"

using imseg::DumpContext;
using imseg::Field;
using imseg::LineRecord;
using imseg::MaskElement;
using imseg::MaskVariant;
using imseg::SymbolConstraint;

namespace {

// Reading order: two single-field layers (keys 105 and 107), then the font
// layers 1, 3 and 99; the layers sit in the page's vector in key order.
TEST(LayerAnalysisTest, FontLayersAreAnalysedTogetherWhenTheFirstIsReached) {
  const std::vector<int32_t> keys = {1, 3, 99, 105, 107};
  const std::vector<int64_t> order = {3, 4, 0, 1, 2};
  std::vector<uint8_t> analysed(keys.size(), 0);
  struct Step {
    const char* name;
    size_t position;
    std::vector<size_t> due;
  };
  const Step steps[] = {
      {"a single-field layer alone", 0, {3}},
      {"the next single-field layer alone", 1, {4}},
      {"the first font layer takes every layer left", 2, {0, 1, 2}},
      {"a font layer already analysed", 3, {}},
      {"key 99 analysed with the font layers", 4, {}},
  };
  for (const Step& step : steps) {
    const std::vector<size_t> due = imseg::layersToAnalyse(keys, order, analysed, step.position);
    EXPECT_EQ(due, step.due) << step.name;
    for (size_t index : due) analysed[index] = 1;
  }
  // Key 99 reached before any font layer is analysed alone.
  EXPECT_EQ(imseg::layersToAnalyse({99, 2}, {0, 1}, {0, 0}, 0), (std::vector<size_t>{0}));
  EXPECT_TRUE(imseg::layersToAnalyse(keys, order, analysed, 9).empty()) << "past the end";
}

TEST(LayerAnalysisTest, HeightsDerivedFromTheEstimatedHeight) {
  const struct {
    int32_t height;
    int32_t tenth, twice, seventy;
  } cases[] = {{35, 3, 70, 24}, {10, 1, 20, 7}, {9, 0, 18, 6}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    imseg::Layer layer;
    layer.estimatedHeight = c.height;
    imseg::deriveLayerHeights(layer);
    EXPECT_EQ(layer.tenthHeight, c.tenth) << c.height;
    EXPECT_EQ(layer.doubleHeight, c.twice) << c.height;
    EXPECT_EQ(layer.seventyPercentHeight, c.seventy) << c.height;
    EXPECT_EQ(layer.metrics.baseLineBottom(), 0) << c.height;
    EXPECT_EQ(layer.metrics.baseLineTop(), c.height) << c.height;
  }
}

// A layer is read as small text when one of its fields may hold lowercase
// letters (symbol class 2), and widens the accepted height range when one
// of its fields has symbol flag 0x10 or 0x20.
TEST(LayerAnalysisTest, SmallTextAndWideHeightRangeFromTheFields) {
  const struct {
    std::vector<std::pair<uint32_t, uint32_t>> fields;  // symbol classes, symbol flags
    bool smallText, wide;
  } cases[] = {
      {{}, false, false},
      {{{1, 0}, {4, 0}}, false, false},
      {{{1, 0}, {3, 0}}, true, false},
      {{{2, 0}}, true, false},
      {{{8, 0x10}}, false, true},
      {{{1, 512}, {4, 0x20}}, false, true},
      {{{1, 0x4 | 0x8 | 512}}, false, false},
  };
  for (const auto& c : cases) {
    imseg::Layer layer;
    for (const auto& [classes, flags] : c.fields) {
      Field field;
      field.symbolClasses = classes;
      field.symbolFlags = flags;
      layer.fields.push_back(field);
    }
    EXPECT_EQ(imseg::layerHasSmallText(layer), c.smallText) << c.fields.size();
    EXPECT_EQ(imseg::layerWidensHeightRange(layer), c.wide) << c.fields.size();
  }
}

// The page's focus check decides whether result assembly keeps only
// confidently read fields: its result in the first image-quality container,
// 2 when there is no such check.
TEST(LayerAnalysisTest, FocusCheckResultOfThePage) {
  TImageQualityCheck glare{3, 0, 0, nullptr, 0, 0, 0};
  TImageQualityCheck focusFailed{8, 0, 0, nullptr, 0, 0, 0};
  TImageQualityCheck focusPassed{8, 1, 0, nullptr, 0, 0, 0};
  TImageQualityCheck* failing[] = {&glare, nullptr, &focusFailed};
  TImageQualityCheck* passing[] = {&focusPassed};
  TImageQualityCheck* glareOnly[] = {&glare};
  TImageQualityCheckList failingList{3, 0, failing};
  TImageQualityCheckList passingList{1, 1, passing};
  TImageQualityCheckList glareList{1, 0, glareOnly};
  auto containerOf = [](TImageQualityCheckList& list, uint32_t length) {
    TResultContainer c{};
    c.result_type = 30;
    c.buf_length = length;
    c.buffer = reinterpret_cast<uint8_t*>(&list);
    return c;
  };
  // The image-quality module writes its containers with length 8.
  constexpr uint32_t kModuleLength = 8;
  const struct {
    std::vector<TImageQualityCheckList*> lists;
    int32_t result;
    uint32_t length = sizeof(TImageQualityCheckList);
  } cases[] = {{{}, 2},
               {{&failingList}, 0},
               {{&passingList, &failingList}, 1},
               {{&glareList, &passingList}, 2},
               {{&failingList}, 0, kModuleLength},
               {{&passingList, &failingList}, 1, kModuleLength}};
  for (const auto& c : cases) {
    common::container::RclHolder page;
    for (TImageQualityCheckList* list : c.lists) page.add(containerOf(*list, c.length));
    EXPECT_EQ(imseg::focusCheckResult(page), c.result) << c.lists.size() << " of length " << c.length;
  }
}

// The glare areas that mark covered fields come from the page's first
// image-quality container that holds a record: one without a record before
// it is passed over.
TEST(LayerAnalysisTest, GlareAreasOfThePage) {
  TRect rects[] = {TRect{10, 20, 60, 40}};
  TAreaArray areas{1, rects, nullptr};
  TImageQualityCheck glare{0, 0, 0, &areas, 0, 0, 0};
  TImageQualityCheck focus{8, 1, 0, nullptr, 0, 0, 0};
  TImageQualityCheck* withGlare[] = {&focus, &glare};
  TImageQualityCheck* withoutGlare[] = {&focus};
  TImageQualityCheckList glareList{2, 0, withGlare};
  TImageQualityCheckList focusList{1, 1, withoutGlare};
  auto containerOf = [](TImageQualityCheckList* list) {
    TResultContainer c{};
    c.result_type = 30;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(list);
    return c;
  };
  const struct {
    const char* name;
    std::vector<TImageQualityCheckList*> lists;  // null: a container without a record
    size_t areas;
  } cases[] = {
      {"none", {}, 0},
      {"glare", {&glareList}, 1},
      {"no record, then glare", {nullptr, &glareList}, 1},
      {"no glare, then glare", {&focusList, &glareList}, 0},
  };
  for (const auto& c : cases) {
    common::container::RclHolder page;
    for (TImageQualityCheckList* list : c.lists) page.add(containerOf(list));
    const std::vector<TRect> found = imseg::pageGlareAreas(page);
    ASSERT_EQ(found.size(), c.areas) << c.name;
    if (c.areas == 0) continue;
    EXPECT_EQ(found[0].left, 10) << c.name;
    EXPECT_EQ(found[0].top, 20) << c.name;
    EXPECT_EQ(found[0].right, 60) << c.name;
    EXPECT_EQ(found[0].bottom, 40) << c.name;
  }
}

// A field whose mask names TRASH keeps one filler symbol of each run in its
// recognised lines; a field without it keeps every symbol.
TEST(LayerAnalysisTest, TrashRunsShrinkForTrashMasks) {
  auto symbol = [](int32_t code) {
    imseg::SymbolRecord s;
    s.candidates.push_back({code, 0.9f});
    return s;
  };
  auto codes = [](const imseg::LineRecord& line) {
    std::vector<int32_t> out;
    for (const imseg::SymbolRecord& s : line.symbols) out.push_back(s.candidates.empty() ? -1 : s.candidates[0].code);
    return out;
  };
  const struct {
    const char* mask;
    std::vector<int32_t> kept;
  } cases[] = {
      {"{TRASH}{D}{D}", {0x2020, '1', -1, 0x2020, '2'}},
      {"{D}{D}", {0x2020, 0x2020, '1', -1, 0x2020, 0x2020, '2'}},
  };
  for (const auto& c : cases) {
    TDocFieldDesc d{};
    std::snprintf(d.m_Mask, sizeof d.m_Mask, "%s", c.mask);
    Field field;
    LineRecord line;
    line.symbols = {symbol(0x2020), symbol(0x2020), symbol('1'), imseg::SymbolRecord{}, symbol(0x2020),
                    symbol(0x2020), symbol('2')};
    field.lines = {line};
    imseg::reduceFieldTrashRuns(d, field);
    EXPECT_EQ(codes(field.lines[0]), c.kept) << c.mask;
  }
}

// The zones a bank card is read for: the recogniser takes a field type the
// map lacks as not to read, so the map holds all four card types, each left
// out only by a filter that does not list it or by a field the series has
// decided already.
TEST(LayerAnalysisTest, BankCardSkipMapHoldsEveryCardType) {
  const struct {
    std::vector<int32_t> filter;
    std::vector<uint32_t> ready;
    std::map<int32_t, bool> skip;
  } cases[] = {
      {{}, {}, {{25, false}, {493, false}, {494, false}, {595, false}}},
      {{493, 25}, {}, {{25, false}, {493, false}, {494, true}, {595, true}}},
      {{}, {494}, {{25, false}, {493, false}, {494, true}, {595, false}}},
  };
  for (const auto& c : cases) {
    TDocVisualExtendedInfo ready{};
    for (uint32_t type : c.ready) ready.AddField()->FieldType = type;
    EXPECT_EQ(imseg::bankCardSkipMap(c.filter, ready), c.skip) << c.filter.size() << " " << c.ready.size();
    ready.Clear();
  }
}

// A field at (100, 200) sized 300 x 40 read at half scale (an image 20 rows
// high): items whose centre lies inside it become its lines, top first.
TEST(PdfTextTest, ItemsInsideTheFieldBecomeItsLines) {
  const cv::Rect field(100, 200, 300, 40);
  const std::vector<rclhelp::PdfTextItem> items = {
      {{110, 222, 60, 16}, "L898"},     // second row
      {{120, 202, 80, 16}, " ANNA "},   // first row, spaces trimmed
      {{390, 202, 40, 16}, "OUT"},      // centre right of the field
      {{180, 223, 40, 14}, "\xC3\x85"},  // second row, right of "L898"
      {{150, 300, 40, 16}, "BELOW"},
      {{150, 205, 0, 10}, "EMPTY"},
  };
  const std::vector<LineRecord> lines = imseg::pdfTextLines(items, field, 0.5f, 20);
  ASSERT_EQ(lines.size(), 3u);
  auto text = [](const LineRecord& line) {
    std::u16string t;
    for (const imseg::SymbolRecord& s : line.symbols) t += static_cast<char16_t>(s.candidates.at(0).code);
    return t;
  };
  EXPECT_EQ(text(lines[0]), u"ANNA");
  EXPECT_EQ(text(lines[1]), u"L898");
  EXPECT_EQ(text(lines[2]), u"\u00C5");
  // "ANNA" spans columns 10 to 50 of the field image and rows 19 to 11
  // counted from its bottom; each letter a quarter of the width.
  const imseg::SymbolRecord& first = lines[0].symbols.front();
  EXPECT_EQ(first.rect.left, 10);
  EXPECT_EQ(first.rect.right, 20);
  EXPECT_EQ(first.rect.top, 19);
  EXPECT_EQ(first.rect.bottom, 11);
  EXPECT_EQ(lines[0].symbols.back().rect.right, 50);
  EXPECT_FLOAT_EQ(first.candidates[0].probability, 1.0f);
  EXPECT_EQ(lines[1].symbols[0].lineIndex, 1);
  EXPECT_TRUE(imseg::pdfTextLines({}, field, 1.0f, 0).empty());
  // An item reaching past the field's left edge is clipped to it; one far
  // out on the page is left out.
  const std::vector<LineRecord> clipped = imseg::pdfTextLines(
      {{{90, 205, 40, 10}, "CD"}, {{2147483600, 2147483600, 40, 40}, "FAR"}}, field, 0.5f, 20);
  ASSERT_EQ(clipped.size(), 1u);
  ASSERT_EQ(clipped[0].symbols.size(), 2u);
  EXPECT_EQ(clipped[0].symbols[0].rect.left, 0);
  EXPECT_EQ(clipped[0].symbols[1].rect.right, 15);
  EXPECT_EQ(clipped[0].symbols[0].rect.top, 18);
  EXPECT_EQ(clipped[0].symbols[0].rect.bottom, 13);
}

TEST(FieldDumpTest, ContextAndSampleInformation) {
  ImSegStatic engine;
  TDocFieldDesc d{};
  d.wFieldType = 25;
  d.wLCID = 1033;
  EXPECT_TRUE(imseg::fieldDumpContext(engine, d, true).m_folder.empty()) << "debug saving off";
  engine.saveDebugInfo = 3;
  engine.debugPath = SlashPath("/tmp/imseg-dumps");
  Json::Value etalons;
  etalons["25-1033"].append("ERIKSSON");
  etalons["25-1033"].append("ANNA MARIA");
  etalons["2-0"] = "L898902C3";
  engine.customRestoredEtalons = etalons;
  struct Case {
    const char* name;
    int32_t level;
    bool samplePath;
    uint16_t type, lcid;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"level 3 with a sample path", 3, true, 25, 1033, {"ERIKSSON", "ANNA MARIA"}},
      {"a single text", 3, true, 2, 0, {"L898902C3"}},
      {"no sample path", 3, false, 25, 1033, {}},
      {"level 2 keeps no expected text", 2, true, 25, 1033, {}},
      {"another field", 3, true, 5, 0, {}},
  };
  for (const Case& c : cases) {
    engine.saveDebugInfo = c.level;
    d.wFieldType = c.type;
    d.wLCID = c.lcid;
    const DumpContext context = imseg::fieldDumpContext(engine, d, c.samplePath);
    EXPECT_EQ(context.m_folder, u"/tmp/imseg-dumps") << c.name;
    EXPECT_EQ(context.m_level, c.level) << c.name;
    EXPECT_EQ(context.m_childEtalons, c.expected) << c.name;
  }
  d.wFieldType = 25;
  d.wLCID = 1033;
  const Json::Value info = imseg::fieldSampleInfo("/samples/a", d, 7, 900001);
  EXPECT_EQ(info["samplePath"].asString(), "/samples/a");
  EXPECT_EQ(info["fieldType"].asInt(), 25);
  EXPECT_EQ(info["lcid"].asInt(), 1033);
  EXPECT_EQ(info["transId"].asInt(), 7);
  EXPECT_EQ(info["docId"].asInt(), 900001);
}

// A detector whose lines are given: it hands back the corners and scale it
// was asked about and its lines as (left, upper, right, lower) rows from
// the bottom of the field image.
class GivenLines : public imseg::ITextDetector {
 public:
  GivenLines() : ITextDetector(nullptr) {}
  int32_t runModel(const cv::Mat&) override { return 0; }
  float threshold() const override { return 0.0f; }
  std::vector<cv::Vec4i> detectionToLine(const cv::Vec4i& line, float scale) const override {
    asked = line;
    askedScale = scale;
    return lines;
  }
  std::vector<cv::Vec4i> lines;
  mutable cv::Vec4i asked;
  mutable float askedScale = 0.0f;
};

TEST(UrduLinesTest, DetectedLinesBecomeFieldImageRectangles) {
  GivenLines detector;
  detector.lines = {cv::Vec4i(2, 18, 150, 4), cv::Vec4i(5, 40, 140, 25), cv::Vec4i(9, 10, 9, 2),
                    cv::Vec4i(3, 4, 30, 9)};
  const std::vector<cv::Rect> rects = imseg::detectedLineRects(detector, cv::Rect(100, 200, 300, 50), 0.5f);
  EXPECT_EQ(detector.asked, cv::Vec4i(100, 200, 400, 250)) << "the field's corners on the upright page";
  EXPECT_FLOAT_EQ(detector.askedScale, 0.5f);
  ASSERT_EQ(rects.size(), 2u) << "lines without width or height are left out";
  EXPECT_EQ(rects[0], cv::Rect(2, 4, 148, 14));
  EXPECT_EQ(rects[1], cv::Rect(5, 25, 135, 15));
  Field field;
  imseg::setLinesFromRects(field, rects);
  ASSERT_EQ(field.lines.size(), 2u);
  EXPECT_EQ(field.lines[0].symbols.at(0).rect.top, 18);
  EXPECT_EQ(field.lines[0].symbols.at(0).rect.bottom, 4);
}

TEST(UrduLinesTest, DetectedLinesAreOrderedAndClippedLikeAnalysedOnes) {
  GivenLines detector;
  // Lower rows 4, 25 and 12, the middle line reaching past the 30 rows of
  // the image, the last one wholly above it.
  detector.lines = {cv::Vec4i(2, 18, 150, 4), cv::Vec4i(5, 40, 140, 25), cv::Vec4i(3, 20, 60, 12),
                    cv::Vec4i(1, 50, 20, 35)};
  const cv::Mat image(30, 160, CV_8UC1, cv::Scalar(255));
  const std::vector<cv::Rect> rects = imseg::detectedFieldLines(detector, cv::Rect(100, 200, 300, 50), 0.5f, image);
  ASSERT_EQ(rects.size(), 3u) << "a line left without rows after clipping is dropped";
  EXPECT_EQ(rects[0], cv::Rect(5, 25, 135, 4)) << "highest bottom row first, top clipped to row 29";
  EXPECT_EQ(rects[1], cv::Rect(3, 12, 57, 8));
  EXPECT_EQ(rects[2], cv::Rect(2, 4, 148, 14));
}

// The recogniser reads with the field's own symbols and languages, not the
// whole alphabets of the languages.
TEST(RecognitionSetupTest, FieldSymbolsLanguagesAndOptions) {
  TDocFieldDesc d{};
  d.wLCID = 1033;
  std::strcpy(d.m_Mask, "{W}{_@SPLIT_DNN=/}");
  Field field;
  field.alphabet.codes = {'A', 'B', 'N', ' '};
  field.lcids = {1033};
  MaskVariant variant;
  MaskElement element;
  element.lcids = {1033, 1049};
  variant.elements.push_back(element);
  field.variants.push_back(variant);
  field.info.options = {{26, "/"}};
  imseg::FieldRecognitionSetup setup;
  setup.allowedSymbols = {'Z'};
  imseg::fillRecognitionSetup(field, d, setup);
  EXPECT_EQ(setup.maskText, "{W}{_@SPLIT_DNN=/}");
  EXPECT_EQ(setup.allowedSymbols, (std::set<int64_t>{' ', 'A', 'B', 'N'})) << "the field's alphabet only";
  EXPECT_EQ(setup.lcidSet, (std::set<int64_t>{1033, 1049})) << "with the languages of the mask's lists";
  EXPECT_EQ(setup.properties.text(26), "/");
  EXPECT_FALSE(setup.properties.has(15)) << "no option the mask does not give";

  Field bare;
  imseg::fillRecognitionSetup(bare, d, setup);
  EXPECT_EQ(setup.lcidSet, (std::set<int64_t>{1033})) << "the description's language";
  EXPECT_TRUE(setup.allowedSymbols.empty());
}

MaskElement listLiteral(const std::string& text, bool required = true) {
  MaskElement e;
  e.text.assign(text.begin(), text.end());
  e.required = required ? 1 : 0;
  return e;
}

MaskVariant variantOf(std::vector<MaskElement> elements) {
  MaskVariant v;
  v.elements = std::move(elements);
  return v;
}

// Two lines found: the variants of two lines give one alternative each per
// line, a variant of one line does not fit; without HARD the positions of
// required elements become runs without spaces.
TEST(MaskInformationTest, ConstraintsPerLineOfTheVariantsThatFit) {
  TDocFieldDesc d{};
  d.wLCID = 1033;
  std::strcpy(d.m_Mask, "DD^!C|D-D^CC|D");
  Field field;
  field.variants = {variantOf({listLiteral("DD"), listLiteral("^"), listLiteral("C", false)}),
                    variantOf({listLiteral("D-D"), listLiteral("^"), listLiteral("CC")}),
                    variantOf({listLiteral("D")})};
  imseg::FieldRecognitionSetup hard = imseg::buildFieldMaskInfo(field, d, 2, false);
  EXPECT_FALSE(hard.stringsOnly);
  ASSERT_EQ(hard.lineConstraints.size(), 2u);
  ASSERT_EQ(hard.lineMasks.size(), 2u);
  ASSERT_EQ(hard.lineConstraints[0].size(), 2u) << "the one-line variant does not fit";
  EXPECT_EQ(hard.lineConstraints[0][0].size(), 2u);
  EXPECT_EQ(hard.lineConstraints[0][1].size(), 3u);
  EXPECT_EQ(hard.lineConstraints[1][1].size(), 2u);
  EXPECT_EQ(hard.lineConstraints[0][0][0].allowed.count('7'), 1u) << "a digit position";
  EXPECT_EQ(hard.lineConstraints[0][1][1].allowed, (std::set<uint64_t>{'-'}));
  for (const auto& line : hard.lineConstraints)
    for (const auto& alternative : line)
      for (const SymbolConstraint& c : alternative) EXPECT_EQ(c.kind, 0);

  imseg::FieldRecognitionSetup soft = imseg::buildFieldMaskInfo(field, d, 2, true);
  ASSERT_EQ(soft.lineConstraints.size(), 2u);
  EXPECT_EQ(soft.lineConstraints[0][0][0].kind, 1) << "a required element's digit becomes a run";
  EXPECT_EQ(soft.lineConstraints[0][0][0].forbidden, (std::set<uint64_t>{' '}));
  EXPECT_EQ(soft.lineConstraints[1][0][0].kind, 0) << "an optional element keeps its position";

  EXPECT_TRUE(imseg::buildFieldMaskInfo(field, d, 3, false).lineConstraints.empty()) << "no variant of three lines";
  EXPECT_TRUE(imseg::buildFieldMaskInfo(field, d, 0, false).lineMasks.empty());
}

TEST(MaskInformationTest, LinesOfAStringsMaskReadAsOne) {
  TDocFieldDesc d{};
  std::strcpy(d.m_Mask, "{STRINGS}");
  Field field;
  MaskElement strings = listLiteral("STRINGS");
  strings.isToken = 1;
  field.variants = {variantOf({strings})};
  const imseg::FieldRecognitionSetup setup = imseg::buildFieldMaskInfo(field, d, 3, true);
  EXPECT_TRUE(setup.stringsOnly);
  EXPECT_EQ(setup.lineMasks.size(), 3u) << "one mask per line found";
  EXPECT_EQ(setup.lineConstraints.size(), 1u) << "the lines joined into the first";
}

// Masks as the engine reads them: the description's mask parsed into
// variants, then fitted to the lines found. A line break that ends the mask
// opens no empty line, and the one-byte markers 0x94 and 0x9F hold no
// position.
TEST(MaskInformationTest, ParsedMasksFitTheLinesFound) {
  imseg_test::loadSubFields();
  const auto fitted = [](const std::string& mask, size_t lines) {
    TDocFieldDesc d = imseg_test::description(7, 1033);
    std::strncpy(d.m_Mask, mask.c_str(), sizeof d.m_Mask - 1);
    Field field;
    EXPECT_EQ(imseg::prepareFieldMasks(d, field, false), 0) << mask;
    return imseg::buildFieldMaskInfo(field, d, lines, true);
  };
  const auto same = [](const std::vector<SymbolConstraint>& a, const std::vector<SymbolConstraint>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!imseg::sameConstraint(a[i], b[i])) return false;
    return true;
  };
  struct Case {
    const char* name;
    std::string mask;
    size_t lines;
    size_t masks;
    std::string likeMask;  // the mask whose first line it reads as, when given
  };
  const Case cases[] = {
      {"a trailing line break", "{D}^", 1, 1, "{D}"},
      {"a 0x94 marker between two digits", "{D}\x94{D}", 1, 1, "{D}{D}"},
      {"a 0x9F marker between two digits", "{D}\x9F{D}", 1, 1, "{D}{D}"},
      {"a strings line repeated", "{D}^{STRINGS}", 3, 3, ""},
  };
  for (const Case& c : cases) {
    const imseg::FieldRecognitionSetup setup = fitted(c.mask, c.lines);
    ASSERT_EQ(setup.lineMasks.size(), c.masks) << c.name;
    ASSERT_EQ(setup.lineConstraints.size(), c.masks) << c.name;
    if (c.likeMask.empty()) continue;
    const imseg::FieldRecognitionSetup like = fitted(c.likeMask, c.lines);
    ASSERT_EQ(like.lineConstraints.size(), 1u) << c.name;
    ASSERT_EQ(setup.lineConstraints[0].size(), like.lineConstraints[0].size()) << c.name;
    for (size_t a = 0; a < like.lineConstraints[0].size(); ++a)
      EXPECT_TRUE(same(setup.lineConstraints[0][a], like.lineConstraints[0][a])) << c.name << ", alternative " << a;
  }
}

// The sample path between the page's containers, the document JSON and the
// request: a container already on the page names the path and fills the
// document JSON's `samplePath` when that is not set; without a container the
// document JSON's path (else the request's) is added to the page.
TEST(SamplePathTest, ContainerDocumentAndRequestExchangeThePath) {
  struct Case {
    const char* name;
    const char* container;  // nullptr: the page has none
    const char* documentPath;
    const char* requestPath;
    std::string expectedPath;
    std::string expectedDocumentPath;  // "" when the document JSON has none
    std::string expectedContainer;     // "" when the page ends without one
  };
  const Case cases[] = {
      {"container copied into the document", "/samples/page", nullptr, "/req", "/samples/page", "/samples/page",
       "/samples/page"},
      {"document's own path kept", "/samples/page", "/doc", nullptr, "/samples/page", "/doc", "/samples/page"},
      {"document path becomes the container", nullptr, "/doc", "/req", "/doc", "/doc", "/doc"},
      {"request path without a document path", nullptr, nullptr, "/req", "/req", "", "/req"},
      {"no path anywhere", nullptr, nullptr, nullptr, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    common::container::RclHolder page;
    std::string given = c.container != nullptr ? c.container : "";
    if (c.container != nullptr) {
      TResultContainer r{};
      r.result_type = 71;
      r.buf_length = static_cast<uint32_t>(given.size());
      r.buffer = reinterpret_cast<uint8_t*>(given.data());
      page.add(r);
    }
    Json::Value document(Json::objectValue);
    document["document"]["number"] = 7;
    if (c.documentPath != nullptr) document["samplePath"] = c.documentPath;
    Json::Value request(Json::objectValue);
    if (c.requestPath != nullptr) request["samplePath"] = c.requestPath;
    std::string path;
    imseg::exchangeSamplePath(page, document, request, path);
    EXPECT_EQ(path, c.expectedPath);
    EXPECT_EQ(document.isMember("samplePath"), !c.expectedDocumentPath.empty());
    if (!c.expectedDocumentPath.empty()) {
      EXPECT_EQ(document["samplePath"].asString(), c.expectedDocumentPath);
    }
    const std::vector<TResultContainer*> found = page.findByType(71);
    ASSERT_EQ(found.size(), c.expectedContainer.empty() ? 0u : 1u);
    if (!found.empty()) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(found[0]->buffer), found[0]->buf_length),
                c.expectedContainer);
    }
  }
}

}  // namespace

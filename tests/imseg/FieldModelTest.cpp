// The field and layer model: field texts, line records, layer collectors,
// the field images cut from the page, and perforated fields read through a
// registered stand-in of the perforation reader.
#include <gtest/gtest.h>

#include <sstream>

#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include "common/images/image_content_checks.h"
#include "imseg/FieldModel.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"

namespace {

using imseg::Field;
using imseg::LineRecord;

LineRecord lineOf(const std::u16string& text) {
  LineRecord line;
  for (char16_t c : text) {
    imseg::SymbolRecord s;
    s.candidates.push_back({c, 0.9f, 0, 0, 0});
    line.symbols.push_back(s);
  }
  return line;
}

TEST(FieldModelTest, FieldTextAndLines) {
  struct Case {
    const char* name;
    std::vector<LineRecord> lines;
    std::string text;
  };
  LineRecord noCandidate = lineOf(u"A");
  noCandidate.symbols.front().candidates.clear();
  const std::vector<Case> cases = {
      {"two lines", {lineOf(u"AB"), lineOf(u"C")}, "AB^C"},
      {"one line without symbols", {LineRecord{}}, ""},
      {"two empty lines", {LineRecord{}, LineRecord{}}, ""},
      {"no lines", {}, ""},
      {"Cyrillic", {lineOf(u"ЖЁ")}, "ЖЁ"},
      {"symbol without candidates", {noCandidate}, std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    Field field;
    field.lines = c.lines;
    EXPECT_EQ(imseg::fieldText(field), c.text) << c.name;
  }
}

TEST(FieldModelTest, LinesFromSequencesRectsAndImage) {
  Field field;
  field.lcids = {1049};
  field.info.options[2] = "";
  imseg::SymbolCandidate o{'O', 0.9f, 0, 0, 0, cv::Rect(5, 10, 8, 20)};
  imseg::SymbolCandidate zero{'0', 0.8f, 0, 0, 0, cv::Rect(5, 10, 8, 20)};
  imseg::SymbolCandidate space{' ', 0.7f, 0, 0, 0, cv::Rect(15, 10, 4, 20)};
  imseg::SymbolCandidate x{'X', 0.6f, 0, 0, 0, cv::Rect(15, 10, 4, 20)};
  const imseg::LineSymbols sequences = {{{o, zero}, {space, x}}, {}};
  imseg::setLinesFromSequences(field, sequences, 50);
  ASSERT_EQ(field.lines.size(), 1u);
  const LineRecord& line = field.lines[0];
  EXPECT_EQ(line.lcid, 1049);
  ASSERT_EQ(line.symbols.size(), 2u);
  EXPECT_EQ(line.symbols[0].candidates[0].code, '0');  // option 2: the digit first
  EXPECT_EQ(line.symbols[1].candidates.size(), 1u);    // a space comes alone
  EXPECT_EQ(line.symbols[0].rect.top, 40);
  EXPECT_EQ(line.symbols[0].rect.bottom, 20);
  EXPECT_EQ(line.symbols[0].useAltRect, 1);

  imseg::setLinesFromRects(field, {cv::Rect(0, 5, 100, 20), cv::Rect(0, 30, 100, 20)});
  EXPECT_EQ(field.lines.size(), 2u);
  field.info.images[0] = cv::Mat(40, 120, CV_8UC1, cv::Scalar(255));
  imseg::addWholeImageLine(field);
  ASSERT_EQ(field.lines.size(), 3u);
  EXPECT_EQ(field.lines[2].symbols[0].rect.right, 120);
}

TEST(FieldModelTest, LayerCollectors) {
  imseg::Layer layer;
  layer.fields.resize(2);
  TDocFieldDesc address{};
  address.wFieldType = 17;
  TDocFieldDesc number{};
  number.wFieldType = 2;
  layer.fields[0].description = &number;
  layer.fields[1].description = &address;
  layer.fields[0].lines = {lineOf(u"1"), lineOf(u"2")};
  layer.fields[1].lines = {lineOf(u"A")};
  std::vector<LineRecord*> lines;
  EXPECT_EQ(layer.collectLines(lines), 0);
  EXPECT_EQ(lines.size(), 3u);
  std::vector<std::pair<LineRecord*, Field*>> pairs;
  layer.collectLinesWithFields(pairs);
  EXPECT_EQ(pairs[2].second, &layer.fields[1]);
  layer.collectTextLines(lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], &layer.fields[1].lines[0]);

  layer.fields[0].info.images[1] = cv::Mat(4, 4, CV_8UC1);
  const auto images = imseg::collectFieldImages(layer);
  EXPECT_EQ(images[0].size(), 1u);
  EXPECT_TRUE(images[1].empty());

  imseg::SymbolsIndexMap map;
  map.symbolIndex[65] = 3;
  EXPECT_EQ(map.indexOf(65), 3);
  EXPECT_EQ(map.indexOf(66), -1);
}

// A page with a white image (and optionally an infrared one), top-down.
void addPageImage(common::container::RclHolder& page, const cv::Mat& topDown, uint32_t light) {
  cv::Mat stored;
  cv::flip(topDown, stored, 0);
  TResultContainer c{};
  c.result_type = 1;
  c.light = light;
  c.buf_length = sizeof(TRawImageContainer);
  c.buffer = reinterpret_cast<uint8_t*>(new TRawImageContainer(rawImageFromMat(stored, 11811, 11811)));
  page.addOwned(c);
}

cv::Mat textImage(bool dark) {
  cv::Mat image(200, 300, CV_8UC1, cv::Scalar(dark ? 30 : 230));
  cv::putText(image, "AB12", cv::Point(40, 120), cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(dark ? 230 : 30), 4);
  return image;
}

TEST(FieldImagesTest, ImagesAgainstOpenCv) {
  common::container::RclHolder page;
  const cv::Mat image = textImage(false);
  addPageImage(page, image, 6);
  TDocFieldDesc d{};
  d.m_lightType = 6;
  d.m_ProcParams.Positive = 1;
  d.m_Region = {20, 50, 280, 150};
  imseg::FieldInfoBlock info;
  info.images.resize(3);
  int32_t resolution = 0;
  ASSERT_FALSE(imseg::loadFieldImages(d, info, 0.5f, &resolution, false, page));
  EXPECT_EQ(resolution, 11811);
  EXPECT_EQ(info.pageRect, cv::Rect(20, 50, 260, 100));
  EXPECT_EQ(info.scaledRect, cv::Rect(10, 25, 130, 50));
  cv::Mat expected0, blurred, expected1;
  cv::resize(image(cv::Rect(20, 50, 260, 100)), expected0, cv::Size(130, 50), 0, 0, cv::INTER_AREA);
  cv::blur(expected0, blurred, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT);
  cv::normalize(blurred, expected1, 0, 255, cv::NORM_MINMAX);
  EXPECT_EQ(cv::norm(info.images[0], expected0, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(info.images[1], expected1, cv::NORM_INF), 0.0);
  EXPECT_EQ(info.images[2].size(), cv::Size(130, 50));
}

TEST(FieldImagesTest, PolarityClippingAndFailures) {
  struct Case {
    const char* name;
    bool darkPage;
    uint32_t polarity;
    uint32_t light;
    TRect region;
    bool fails;
    uint32_t polarityAfter;
    TRect regionAfter;
    uint32_t pageLight = 6;
    uint32_t colorType = 2;
  };
  const TRect inside{20, 50, 280, 150};
  const std::vector<Case> cases = {
      {"code 3 on a dark field inverts", true, 3, 6, inside, false, 1, inside},
      {"code 3 on a light field keeps", false, 3, 6, inside, false, 3, inside},
      {"code 0 inverts", false, 0, 6, inside, false, 1, inside},
      {"partly outside is clipped", false, 1, 6, {250, 150, 400, 260}, false, 1, {250, 150, 300, 200}},
      {"infrared falls back to white", false, 1, 24, inside, false, 1, inside},
      {"grey infrared falls back to the grey white", false, 1, 24, inside, false, 1, inside, 0x2000000, 0},
      {"colour infrared takes no grey white", false, 1, 24, inside, true, 1, {0, 0, 0, 0}, 0x2000000, 2},
      {"an unknown light fails", false, 1, 128, inside, true, 1, inside},
      {"outside the image fails", false, 1, 6, {400, 300, 500, 400}, true, 1, {0, 0, 0, 0}},
      {"zero size fails", false, 1, 6, {20, 50, 20, 150}, true, 1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    common::container::RclHolder page;
    addPageImage(page, textImage(c.darkPage), c.pageLight);
    TDocFieldDesc d{};
    d.m_lightType = c.light;
    d.m_ProcParams.TypeResultColor = c.colorType;
    d.m_ProcParams.Positive = c.polarity;
    d.m_Region = c.region;
    imseg::FieldInfoBlock info;
    info.images.resize(3);
    EXPECT_EQ(imseg::loadFieldImages(d, info, 1.0f, nullptr, false, page), c.fails) << c.name;
    if (c.fails && c.regionAfter.right == 0) continue;
    EXPECT_EQ(d.m_ProcParams.Positive, c.polarityAfter) << c.name;
    EXPECT_EQ(d.m_Region.left, c.regionAfter.left) << c.name;
    EXPECT_EQ(d.m_Region.right, c.regionAfter.right) << c.name;
    EXPECT_EQ(d.m_Region.bottom, c.regionAfter.bottom) << c.name;
    if (!c.fails && c.polarityAfter == 1 && c.polarity != 1) {
      // Inverted once: a second load reads the page as it is.
      const cv::Mat first = info.images[0].clone();
      ASSERT_FALSE(imseg::loadFieldImages(d, info, 1.0f, nullptr, false, page));
      EXPECT_EQ(cv::norm(info.images[0], 255 - first, cv::NORM_INF), 0.0) << c.name;
      EXPECT_EQ(d.m_ProcParams.Positive, 1u) << c.name;
    }
  }
}

TEST(FieldImagesTest, ColourTypePicksThePlane) {
  // Red print on a white page: the red plane (type 2) holds no print at all,
  // the other types keep it at their own strength.
  cv::Mat page(200, 300, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::putText(page, "AB12", cv::Point(40, 120), cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0, 0, 255), 6);
  const cv::Rect rect(20, 50, 260, 100);
  struct Case {
    uint32_t colorType;
    bool printVanishes;
  };
  const std::vector<Case> cases = {{1, false}, {2, true}, {3, false}, {4, false}, {5, false}, {6, false}, {7, false}};
  for (const Case& c : cases) {
    common::container::RclHolder holder;
    addPageImage(holder, page, 6);
    TDocFieldDesc d{};
    d.m_lightType = 6;
    d.m_ProcParams.Positive = 1;
    d.m_ProcParams.TypeResultColor = c.colorType;
    d.m_Region = {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    imseg::FieldInfoBlock info;
    info.images.resize(3);
    ASSERT_FALSE(imseg::loadFieldImages(d, info, 1.0f, nullptr, false, holder)) << c.colorType;
    cv::Mat expected;
    common::images::ConvertMatByKind(page(rect), expected, static_cast<int32_t>(c.colorType));
    ASSERT_EQ(info.images[0].size(), expected.size()) << c.colorType;
    EXPECT_EQ(cv::norm(info.images[0], expected, cv::NORM_INF), 0.0) << c.colorType;
    double darkest = 0;
    cv::minMaxLoc(info.images[0], &darkest);
    EXPECT_EQ(darkest == 255.0, c.printVanishes) << c.colorType;
  }
}

// Answers the perforation reader with one field "1234" at 90 %.
class PerforationStandIn : public moduleprocessgl::IProcessFunction {
 public:
  PerforationStandIn() : IProcessFunction({static_cast<moduleprocessgl::eProcessGlCommands>(13201)}) {}
  ~PerforationStandIn() override { fields.Clear(); }
  int process(int, const TResultContainerList* input, const char* mask, TResultContainerList** output,
              char**) override {
    lastMask = mask ? mask : "";
    inputs = input ? input->Count : 0;
    fields.Clear();
    TDocVisualExtendedField* f = fields.AddField();
    f->SetValue(value, 0, 1);
    for (int32_t s = 0; s < f->StringsCount; ++s)
      for (uint32_t i = 0; i < f->StringsResult[s].SymbolsCount; ++i)
        f->StringsResult[s].StringResult[i].ListOfCandidates[0].SymbolProbability = 90;
    holder.clear();
    TResultContainer c{};
    c.result_type = 17;
    c.buf_length = sizeof fields;
    c.buffer = reinterpret_cast<uint8_t*>(&fields);
    holder.add(c);
    *output = &holder.list();
    return 0;
  }
  static inline std::string lastMask;
  static inline uint32_t inputs = 0;
  static inline std::string value = "1234";
  TDocVisualExtendedInfo fields{};
  common::container::RclHolder holder;
};

TEST(FieldImagesTest, PerforatedFieldsThroughTheReader) {
  common::modularity::ModuleOrchestrator::Instance().RegisterModule<PerforationStandIn>();
  struct Case {
    const char* name;
    std::string params;
    std::string value;
    uint32_t added;
  };
  const std::vector<Case> cases = {
      {"no minimum accepts", "", "1234", 1},
      {"minimum above the statistic", R"({"processParam": {"perforationFieldProbMin": 95}})", "1234", 0},
      {"minimum below it", R"({"processParam": {"perforationFieldProbMin": 80}})", "1234", 1},
      {"empty text adds nothing", "", "", 0},
  };
  for (const Case& c : cases) {
    PerforationStandIn::value = c.value;
    common::container::RclHolder page;
    addPageImage(page, textImage(false), 6);
    Json::Value params;
    if (!c.params.empty()) {
      std::istringstream in(c.params);
      in >> params;
      TResultContainer p{};
      p.result_type = 51;
      p.buf_length = 8;
      p.buffer = reinterpret_cast<uint8_t*>(&params);
      page.add(p);
    }
    TDocFieldDesc d{};
    d.m_lightType = 6;
    d.m_ProcParams.Positive = 1;
    d.m_Region = {20, 50, 280, 150};
    d.wFieldType = 3;
    d.docID = 12;
    std::snprintf(d.m_Mask, sizeof d.m_Mask, "%s", "{DDDD}");
    std::vector<TDocFieldDesc*> queue = {&d};
    TDocVisualExtendedInfo results{};
    EXPECT_EQ(imseg::readPerforatedFields(queue, page, results), 0) << c.name;
    EXPECT_EQ(results.nFields, c.added) << c.name;
    EXPECT_EQ(PerforationStandIn::lastMask, "{DDDD}") << c.name;
    if (results.nFields == 1) {
      EXPECT_EQ(results.pArrayFields[0].wFieldType, 3) << c.name;
      EXPECT_EQ(results.pArrayFields[0].Reserved2, 12u) << c.name;
      EXPECT_EQ(results.pArrayFields[0].FieldRect.right, 280) << c.name;
    }
    results.Clear();
  }
  std::vector<TDocFieldDesc*> none;
  TDocVisualExtendedInfo empty{};
  common::container::RclHolder page;
  EXPECT_EQ(imseg::readPerforatedFields(none, page, empty), 0);
  common::modularity::ModuleOrchestrator::Instance().UnregisterModule<PerforationStandIn>();
}

}  // namespace

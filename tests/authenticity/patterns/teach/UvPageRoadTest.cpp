// Process of taught Utopia references on the rendered forgeries that the
// whole-page UV checks and the contact-chip step look for: paper with an
// optical brightener, a printed imitation of the watermark, glowing specks
// strewn over the card and a chip plate of a design the document does not
// allow. The references are the committed ones (tests/data/patterns/
// taught), or taught here by the same commands from the same cards where
// the description differs.
#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/elements/Identification.h"
#include "authenticity/patterns/elements/PatternTeaching.h"
#include "authenticity/patterns/teach/TeachFixture.h"
#include "dochelpers/imageops/RawImages.h"
#include "face/DnnHolder.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"

namespace {

using namespace teachtest;

const std::string kPatternData = std::string(TAVRIN_TEST_DATA_DIR) + "/patterns/";

Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
  return v;
}

// One element of the pattern check as Process handed it out.
struct Element {
  int32_t id = 0, type = 0, result = 0, diagnose = 0;
  TRect area{};
  cv::Mat etalon;  // top row first
};

struct CardRun {
  int32_t code = 0;
  int32_t checks = 0;  // pattern checks (type 4) in the output
  std::vector<Element> elements;
  std::string seen() const {
    std::string s = "code " + std::to_string(code);
    for (const Element& e : elements)
      s += " " + std::to_string(e.id) + ":" + std::to_string(e.result) + "/" + std::to_string(e.diagnose) + "@" +
           std::to_string(e.area.left) + "," + std::to_string(e.area.top) + "," + std::to_string(e.area.right) +
           "," + std::to_string(e.area.bottom);
    return s;
  }
  const Element* withDiagnose(int32_t diagnose) const {
    for (const Element& e : elements)
      if (e.result == 0 && e.diagnose == diagnose) return &e;
    return nullptr;
  }
  int32_t resultOf(int32_t id) const {
    for (const Element& e : elements)
      if (e.id == id) return e.result;
    return -1;
  }
};

CardRun ProcessCard(CPatterns& engine, const TResultContainerList* list) {
  CardRun run;
  TResultContainerList* out = nullptr;
  run.code = engine.process(900, list, nullptr, &out);
  for (uint32_t i = 0; out != nullptr && i < out->Count; ++i) {
    if (out->List[i].result_type != 20 || out->List[i].buffer == nullptr) continue;
    const auto* checks = reinterpret_cast<const TAuthenticityCheckList*>(out->List[i].buffer);
    for (int32_t c = 0; c < checks->Count; ++c) {
      const TAuthenticityCheckResult* check = checks->List[c];
      if (check == nullptr || check->Type != 4) continue;
      ++run.checks;
      for (int32_t k = 0; k < check->Count; ++k) {
        const auto* e = static_cast<const TAuthenticityImageElement*>(check->List[k]);
        Element element{e->ElementID, e->ElementType, e->ElementResult, e->ElementDiagnose, e->Area, cv::Mat()};
        if (e->HasEtalonImage()) {
          cv::Mat stored;
          if (matCopyFromRawImage(&e->EtalonImage, stored) == 0) cv::flip(stored, element.etalon, 0);
        }
        run.elements.push_back(element);
      }
    }
  }
  return run;
}

// A print box of a rendered card (pixels, top-down) as an element area
// (rows counted from the lower edge of the card).
TRect PrintArea(const std::string& set, const char* print) {
  const Json::Value truth = ParseJson(ReadBytes(SetFolder(set) + "/truth.json"));
  const Json::Value& box = truth["prints"][print];
  const int32_t height = truth["height"].asInt();
  return TRect{box[0].asInt(), height - box[3].asInt(), box[2].asInt(), height - box[1].asInt()};
}

bool Overlap(const TRect& a, const TRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

class UvPageRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    patterns::RegisterPatternIdentification();
    patterns::RegisterPatternTeaching();
    patterns::GetMaskLumData()->clear();
  }
  void TearDown() override { patterns::GetMaskLumData()->clear(); }

  // The committed references of both stores.
  void LoadCommitted(CPatterns& engine) {
    ASSERT_EQ(SetBlob(engine, 0, ReadBytes(kPatternData + "taught/9001.au")), 0);
    ASSERT_EQ(SetBlob(engine, 1, ReadBytes(kPatternData + "taught/9001.uv")), 0);
    ASSERT_EQ(engine.description.count(99), 1u);
  }
};

// The committed references: a clean card passes every element; paper that
// glows blue all over fails over the whole page (24); the printed watermark
// is found over its print (21) while the patterns themselves pass.
TEST_F(UvPageRoad, BrightPaperAndPrintedWatermark) {
  ASSERT_TRUE(Card(Genuine(1)).ok) << "rendered sets missing";
  CPatterns engine;
  LoadCommitted(engine);
  EXPECT_TRUE(engine.description[99]["checkFalseWatermarks"].asBool());
  for (int card : {11, 18, 22}) {
    Card c(Genuine(card));
    const CardRun run = ProcessCard(engine, c.list.get());
    SCOPED_TRACE(run.seen());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.checks, 1);
    for (int32_t id : {21, 22, 23}) EXPECT_EQ(run.resultOf(id), 1) << "card " << card << " pattern " << id;
    for (const Element& e : run.elements) EXPECT_EQ(e.result, 1) << "card " << card << " element " << e.id;
  }
  {
    Card bright(SetFolder("bright_paper-100"));
    ASSERT_TRUE(bright.ok);
    const CardRun run = ProcessCard(engine, bright.list.get());
    SCOPED_TRACE(run.seen());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.checks, 1);
    const Element* paper = run.withDiagnose(24);
    ASSERT_NE(paper, nullptr);
    const cv::Mat uv = cv::imread(SetFolder("bright_paper-100") + "/uv.bmp");
    EXPECT_EQ(paper->area.left, 0);
    EXPECT_EQ(paper->area.top, 0);
    EXPECT_GE(paper->area.right, uv.cols - 1);
    EXPECT_GE(paper->area.bottom, uv.rows - 1);
    EXPECT_EQ(run.withDiagnose(21), nullptr) << "no watermark or object on a page that glows all over";
    for (int32_t id : {21, 22}) EXPECT_EQ(run.resultOf(id), 1) << "white-light pattern " << id;
  }
  {
    Card printed(SetFolder("printed_watermark-100"));
    ASSERT_TRUE(printed.ok);
    const CardRun run = ProcessCard(engine, printed.list.get());
    SCOPED_TRACE(run.seen());
    EXPECT_EQ(run.code, 0);
    const Element* imitation = run.withDiagnose(21);
    ASSERT_NE(imitation, nullptr);
    EXPECT_TRUE(Overlap(imitation->area, PrintArea("printed_watermark-100", "watermark")));
    EXPECT_EQ(run.withDiagnose(24), nullptr);
    for (int32_t id : {21, 22, 23}) EXPECT_EQ(run.resultOf(id), 1) << "pattern " << id;
  }
}

// The references of the UV teaching description with the whole-page flag,
// taught from cards 1..n as tools/pattern-teach does (mask in mode 0, then
// the shape and bind etalons and every card as a sample).
void TeachWholePage(CPatterns& engine, int n) {
  std::string text = ReadBytes(kPatternData + "utopia-card-uv.teach.json");
  const std::string flag = "\"wholePageLum\":false";
  const size_t at = text.find(flag);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, flag.size(), "\"wholePageLum\":true");
  ASSERT_EQ(SetJson(engine, text), 0);
  ASSERT_EQ(TeachMode(engine, 0), 0);
  for (int card = 1; card <= n; ++card) {
    Card c(Genuine(card));
    ASSERT_EQ(engine.process(903, c.list.get(), nullptr, nullptr), 0) << card;
  }
  ASSERT_EQ(engine.process(904, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TeachMode(engine, 1), 0);
  for (int card = 1; card <= n; ++card) {
    Card c(Genuine(card));
    if (card == 1) {
      ASSERT_EQ(engine.process(907, c.list.get(), nullptr, nullptr), 0);
      ASSERT_EQ(engine.process(908, c.list.get(), nullptr, nullptr), 0);
    }
    ASSERT_EQ(engine.process(903, c.list.get(), nullptr, nullptr), 0) << card;
  }
  ASSERT_EQ(engine.process(904, nullptr, nullptr, nullptr), 0);
}

// With the whole-page test the specks saturate the page's planes: the run
// ends before any pattern check with -17002 and no element; a card without
// them goes on to the patterns. The references go out and come back first.
TEST_F(UvPageRoad, SpecksEndTheRunWithoutAnElement) {
  ASSERT_TRUE(Card(Genuine(1)).ok) << "rendered sets missing";
  std::array<std::string, 3> blobs;
  {
    CPatterns teacher;
    TeachWholePage(teacher, 4);
    blobs = GetBlobs(teacher);
  }
  patterns::GetMaskLumData()->clear();
  CPatterns engine;
  ASSERT_EQ(SetBlob(engine, 0, blobs[0]), 0);
  ASSERT_EQ(SetBlob(engine, 1, blobs[1]), 0);
  ASSERT_TRUE(engine.wholePageLumFlag);
  Card specks(SetFolder("specks-100"));
  ASSERT_TRUE(specks.ok);
  const CardRun run = ProcessCard(engine, specks.list.get());
  SCOPED_TRACE(run.seen());
  EXPECT_EQ(run.code, -17002);
  EXPECT_TRUE(run.elements.empty());

  Card clean(Genuine(12));
  const CardRun goesOn = ProcessCard(engine, clean.list.get());
  SCOPED_TRACE(goesOn.seen());
  EXPECT_EQ(goesOn.code, 0);
  for (int32_t id : {21, 22}) EXPECT_EQ(goesOn.resultOf(id), 1) << "pattern " << id;
}

// The description module's files as the contact-chip step asks for them
// ("chip_<class>.jpg"): the reference pictures under data/documents/_chips.
class ChipPictures : public moduleprocessgl::IProcessFunction {
 public:
  ChipPictures() : IProcessFunction({2700}) {}
  int process(int, const TResultContainerList*, const char* json, TResultContainerList** output, char**) override {
    holder.clear();
    bytes.clear();
    const Json::Value request = ParseJson(json == nullptr ? "{}" : json);
    std::smatch m;
    const std::string file = request.get("file", "").asString();
    if (!std::regex_match(file, m, std::regex("chip_([0-9]+)\\.jpg"))) return 1;
    bytes = ReadBytes(std::string(TAVRIN_DATA_DIR) + "/documents/_chips/" + m[1].str() + ".jpg");
    asked.push_back(file);
    TResultContainer c{};
    c.result_type = 64;
    c.buffer = reinterpret_cast<uint8_t*>(bytes.data());
    c.buf_length = static_cast<uint32_t>(bytes.size());
    holder.add(c);
    if (output != nullptr) *output = &holder.list();
    return 0;
  }
  std::string bytes;
  std::vector<std::string> asked;
  common::container::RclHolder holder;
};

// The contact area C1..C8 of ISO/IEC 7816-2 on the ID-1 card, millimetres
// from the top left corner, and the card's height.
constexpr double kChipLeft = 10.25, kChipTop = 19.23, kChipRight = 19.87, kChipBottom = 28.85;
constexpr double kCardHeight = 53.98;

// The card's document description (tests/data/patterns/
// utopia-card.document.json) with its chip field at the contact area: the
// relative rectangle in metres from the lower left corner (units of 1e-9).
std::string ChipDocument(const std::string& allowed) {
  auto n = [](double mm) { return std::to_string(static_cast<long long>(std::llround(mm * 1e6))); };
  Json::Value document = ParseJson(ReadBytes(kPatternData + "utopia-card.document.json"));
  Json::Value chip(Json::objectValue);
  chip["fieldType"] = 213;
  chip["status"] = 0;
  chip["number"] = 1;
  chip["contactChipTypeList"] = allowed;
  chip["relRect"] = n(kChipLeft) + "," + n(kCardHeight - kChipTop) + "," + n(kChipRight) + "," +
                    n(kCardHeight - kChipBottom);
  Json::Value graphics(Json::arrayValue);
  graphics.append(chip);
  document["document"]["graphicRects"] = graphics;
  return document.toStyledString();
}

// The white page of a rendered card with a chip plate pasted over the
// contact area (its square 1.2 times the area's side, as the step crops it).
// The cards go into the lists with the rendered rows as the stored rows,
// which the module reads from the lower edge up: the plate goes where the
// card so read has its contact area.
cv::Mat WithChip(const std::string& folder, const cv::Mat& plate) {
  cv::Mat read;
  cv::flip(cv::imread(folder + "/white.bmp", cv::IMREAD_COLOR), read, 0);
  const double px = 7874 / 1000.0;
  const double side = 1.2 * (kChipBottom - kChipTop) * px;
  const double cx = (kChipLeft + kChipRight) / 2 * px, cy = (kChipTop + kChipBottom) / 2 * px;
  const cv::Rect r(static_cast<int>(cx - side / 2), static_cast<int>(cy - side / 2), static_cast<int>(side),
                   static_cast<int>(side));
  cv::Mat scaled;
  cv::resize(plate, scaled, r.size(), 0, 0, cv::INTER_LINEAR);
  scaled.copyTo(read(r));
  cv::Mat stored;
  cv::flip(read, stored, 0);
  return stored;
}

// A card whose plate is of a design the description does not name fails
// the chip element (51) with diagnose 29 and the first allowed class's
// picture beside it; with the plate's own class allowed it passes with
// that class's picture. The patterns of the card are checked as before.
TEST_F(UvPageRoad, DisallowedChipDesign) {
  ASSERT_TRUE(Card(Genuine(1)).ok) << "rendered sets missing";
  const std::string plates = std::string(TAVRIN_TEST_DATA_DIR) + "/contactchip/";
  const Json::Value first = ParseJson(ReadBytes(plates + "torch_scores.json"))["plates"][0];
  const int32_t plateClass = first["class"].asInt();
  const cv::Mat plate = cv::imread(plates + first["file"].asString(), cv::IMREAD_COLOR);
  ASSERT_FALSE(plate.empty());
  const int32_t a = (plateClass + 1) % 4, b = (plateClass + 2) % 4;

  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  const auto moduleId = orchestrator.RegisterModule<ChipPictures>();
  auto module = orchestrator.GetTypedModule<ChipPictures>().lock();
  ASSERT_NE(module, nullptr);

  CPatterns engine;
  LoadCommitted(engine);
  nuvex::initDnnHolderFromData(engine.chipClassifier, ReadBytes(std::string(TAVRIN_DATA_DIR) + "/auth/DNNCCH.dat"));
  ASSERT_TRUE(engine.chipClassifier.ready);

  struct Case {
    std::string allowed;
    int32_t result, diagnose, picture;
  };
  const Case cases[] = {
      {std::to_string(a) + ", " + std::to_string(b), 0, 29, a},
      {std::to_string(b), 0, 29, b},
      {std::to_string(a) + ", " + std::to_string(plateClass), 1, 1, plateClass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("allowed " + c.allowed);
    Card card(Genuine(13), WithChip(Genuine(13), plate));
    ASSERT_TRUE(card.ok);
    std::string document = ChipDocument(c.allowed);
    TResultContainer text{};
    text.result_type = 68;
    text.buffer = reinterpret_cast<uint8_t*>(document.data());
    text.buf_length = static_cast<uint32_t>(document.size());
    card.list.add(text);
    module->asked.clear();
    const CardRun run = ProcessCard(engine, card.list.get());
    SCOPED_TRACE(run.seen());
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.checks, 1);
    const Element* chip = nullptr;
    for (const Element& e : run.elements)
      if (e.type == 51) chip = &e;
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->result, c.result);
    EXPECT_EQ(chip->diagnose, c.diagnose);
    EXPECT_EQ(module->asked, std::vector<std::string>{"chip_" + std::to_string(c.picture) + ".jpg"});
    const cv::Mat picture =
        cv::imread(std::string(TAVRIN_DATA_DIR) + "/documents/_chips/" + std::to_string(c.picture) + ".jpg");
    ASSERT_EQ(chip->etalon.size(), picture.size());
    EXPECT_EQ(cv::norm(chip->etalon, picture, cv::NORM_INF), 0.0);
    for (int32_t id : {21, 22, 23}) EXPECT_EQ(run.resultOf(id), 1) << "pattern " << id;
  }
  module.reset();
  orchestrator.Unregister(moduleId);
}

}  // namespace

// The field position corrector module: its commands, the photo position of
// rendered portraits (command 1500) and the photo-embedding check (command
// 1600) with the lexical analysis, face detection and image-quality modules
// stood in by a canned module on a private orchestrator.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include "CannedModule.h"
#include "common/resources/ResourceStore.h"
#include "face/FieldPosCorrector.h"
#include "face/FieldPosFixture.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/json/container_json.h"

using fieldpos_test::Page;
using fieldpos_test::Pages;
using fieldpos_test::PortraitFiles;
using fieldposcorrector::CFieldPosCorrector;

namespace {

constexpr int32_t kPpm300 = 11811;

struct Corrector : ::testing::Test {
  Corrector() : others(std::make_shared<tavrin_test::CannedModule>(std::vector<int>{661, 401, 116})) {
    orchestrator.Register(others, 0x51E1, "Others", {});
    module = std::make_unique<CFieldPosCorrector>(orchestrator);
  }
  ~Corrector() override {
    module.reset();
    orchestrator.UnregisterAll();
  }
  void age(const std::string& text) {
    others->clearAnswers(661);
    others->answer(661, 0).text = text;
  }
  // The elements of the single check of the output's Authenticity container.
  std::vector<TAuthenticityElement> elements(const TResultContainerList* out) const {
    std::vector<TAuthenticityElement> list;
    if (out == nullptr || out->Count != 1 || out->List[0].result_type != 20) return list;
    const auto* checks = reinterpret_cast<const TAuthenticityCheckList*>(out->List[0].buffer);
    if (checks == nullptr || checks->Count != 1) return list;
    const TAuthenticityCheckResult* check = checks->List[0];
    for (int32_t i = 0; i < check->Count; ++i) list.push_back(*static_cast<TAuthenticityElement*>(check->List[i]));
    return list;
  }
  int run(int command, const TResultContainerList* input, const char* text = nullptr) {
    out = nullptr;
    return module->process(command, input, text, &out, nullptr);
  }

  common::modularity::ModuleOrchestrator orchestrator;
  std::shared_ptr<tavrin_test::CannedModule> others;
  std::unique_ptr<CFieldPosCorrector> module;
  TResultContainerList* out = nullptr;
};

TEST_F(Corrector, Commands) {
  struct Case {
    int command;
    int code;
  } cases[] = {{205, 0}, {1501, 0}, {1601, 0}, {206, 0}, {999, 1}, {1500, -10302}, {1600, -10302}, {1602, -10302}};
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.command, nullptr), c.code) << c.command;
    EXPECT_EQ(out, nullptr) << c.command;
    EXPECT_FALSE(module->m_headposeChecker.ready) << c.command;
    EXPECT_FALSE(module->m_replacePhotoNet.ready) << c.command;
  }
  EXPECT_EQ(module->m_photoEmbedType, -1);
  uint8_t type = 2;
  TResultContainer c{};
  c.buffer = &type;
  c.buf_length = 1;
  EXPECT_EQ(module->process(1602, reinterpret_cast<const TResultContainerList*>(&c), nullptr, &out, nullptr), 0);
  EXPECT_EQ(module->m_photoEmbedType, 2);
  EXPECT_EQ(run(13504, nullptr, "/tmp/db-folder"), 0);
  EXPECT_EQ(common::resources::instance().databaseFolder(), u"/tmp/db-folder");
  EXPECT_EQ(run(13504, nullptr), 0);
}

// ---- Command 1500 ---------------------------------------------------------

Json::Value positionDescription(int embedType, const std::string& relRect) {
  Json::Value d;
  d["document"]["authenticity"]["photoEmbedType"] = embedType;
  Json::Value r;
  r["fieldType"] = 201;
  r["number"] = 1;
  r["relRect"] = relRect;
  d["document"]["graphicRects"].append(r);
  return d;
}

const cv::Size kPageSize(1000, 760);
const cv::Rect kPhoto(300, 150, 300, 380);

void renderedPage(Page& page, int embedType = 2, cv::Size irSize = kPageSize) {
  const cv::Rect described(kPhoto.x + 8, kPhoto.y - 6, kPhoto.width - 4, kPhoto.height + 10);
  page.image(fieldpos_test::renderPage(kPageSize, kPhoto, 6), 6, kPpm300)
      .image(fieldpos_test::renderPage(irSize, kPhoto, 24), 24, kPpm300)
      .image(fieldpos_test::renderPage(kPageSize, kPhoto, 128), 128, kPpm300)
      .description(positionDescription(embedType, fieldpos_test::relRectText(described, kPpm300, kPageSize.height)));
}

TEST_F(Corrector, PhotoPositionOfARenderedPortrait) {
  Page page;
  renderedPage(page);
  Pages pages;
  ASSERT_EQ(run(1500, pages.list({&page})), 0);
  EXPECT_NEAR(module->m_workScale, 0.677, 0.001);
  EXPECT_EQ(module->m_pixelsPerMm, 8);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 1u);
  EXPECT_EQ(out->List[0].result_type, 99u);
  ASSERT_EQ(out->List[0].buf_length, 92u);
  const TPhotoPosition p = *reinterpret_cast<const TPhotoPosition*>(out->List[0].buffer);
  // Corners in page pixels: top-left, top-right, bottom-right, bottom-left.
  const cv::Point truth[4] = {kPhoto.tl(), {kPhoto.x + kPhoto.width, kPhoto.y}, kPhoto.br(),
                              {kPhoto.x, kPhoto.y + kPhoto.height}};
  for (int k = 0; k < 4; ++k) {
    // Within 2 page pixels of the corner.
    EXPECT_LE(std::abs(p.Quad[3 * k] - truth[k].x), 2) << k;
    EXPECT_LE(std::abs(p.Quad[3 * k + 1] - truth[k].y), 2) << k;
    EXPECT_EQ(p.Quad[3 * k + 2], 1) << k;
  }
  EXPECT_LE(std::abs(p.FieldRect.left - kPhoto.x), 3);
  EXPECT_LE(std::abs(p.FieldRect.bottom - (kPhoto.y + kPhoto.height)), 3);
  const int32_t sides[4] = {p.Side_status.left, p.Side_status.top, p.Side_status.right, p.Side_status.bottom};
  for (int32_t s : sides) EXPECT_EQ(s, 1);
  EXPECT_EQ(p.Error_status, 0u);
  const std::string json = ContainerListToJson(*out);
  EXPECT_NE(json.find("\"PhotoPosition\""), std::string::npos);
  EXPECT_NE(json.find("\"FieldRect\""), std::string::npos);
  EXPECT_NE(json.find("\"Quad\""), std::string::npos);
}

TEST_F(Corrector, PhotoPositionRefusals) {
  struct Case {
    const char* what;
    int embedType;
    cv::Size irSize;
  } cases[] = {{"embedding type 1", 1, kPageSize}, {"infrared of another size", 2, cv::Size(900, 760)}};
  for (const Case& c : cases) {
    Page page;
    renderedPage(page, c.embedType, c.irSize);
    Pages pages;
    EXPECT_EQ(run(1500, pages.list({&page})), -10302) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
  }
  Page page;
  renderedPage(page);
  Pages pages;
  common::container::RclHolder holder(pages.list({&page}));
  EXPECT_EQ(module->findPhotoPosition(holder, TRect{-1, 10, 100, 200}, 0), -10302);
  EXPECT_EQ(module->m_positionResults.list().Count, 0u);
}

// ---- Command 1600 ---------------------------------------------------------

Json::Value embedDescription() {
  Json::Value d;
  Json::Value r;
  r["fieldType"] = 201;
  r["number"] = 1;
  r["relRect"] = "0,0,0,0";
  d["document"]["graphicRects"].append(r);
  return d;
}

TFaceDetectionItem faceAt(const cv::Rect& topDown, int32_t rows, int32_t number) {
  TFaceDetectionItem f{};
  f.Probability = 99;
  f.FaceRect = TRect{topDown.x, rows - (topDown.y + topDown.height), topDown.x + topDown.width, rows - topDown.y};
  f.GraphFieldNumber = number;
  f.FieldRect = TRect{kPhoto.x, kPhoto.y, kPhoto.x + kPhoto.width, kPhoto.y + kPhoto.height};
  return f;
}

const TRect kPortrait{kPhoto.x, kPhoto.y, kPhoto.x + kPhoto.width, kPhoto.y + kPhoto.height};

// A white page with the portrait field (at `portrait`) and faces bound to it.
void embedPage(Page& page, const Json::Value& description, bool colourFace = true,
               const cv::Mat& portraitImage = cv::Mat(), const TRect& portrait = kPortrait) {
  cv::Mat white = fieldpos_test::renderPage(kPageSize, kPhoto, 6);
  if (!colourFace) {
    cv::Mat grey;
    cv::cvtColor(white(kPhoto), grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, white(kPhoto), cv::COLOR_GRAY2BGR);
  }
  page.image(white, 6, kPpm300)
      .description(description)
      .portrait(portrait, portraitImage)
      .faces({faceAt(cv::Rect(kPhoto.x + 60, kPhoto.y + 60, 180, 220), kPageSize.height, 1)});
}

Json::Value withAuthenticity(Json::Value d, const char* key, bool value) {
  d["document"]["authenticity"][key] = value;
  return d;
}

TEST_F(Corrector, ReplacementCheckAndItsSwitches) {
  struct Case {
    const char* what;
    int device;
    const char* request;
    // 0 no occlusion mask, 1 a blob over the photo, 2 the same blob with the
    // mask's rows turned (below the photo instead).
    int mask;
    bool colourFace, lowResolution;
    bool element;
    uint16_t result, diagnose;
  } cases[] = {
      {"no mask, not a listed document", 0, nullptr, 0, true, false, true, 2, 2},
      {"strict security checks", 0, R"({"processParam":{"strictSecurityChecks":true}})", 0, true, false, true,
       0, 2},
      {"occlusion over 60 % of the photo", 0, nullptr, 1, true, false, true, 0, 82},
      {"occlusion below the photo", 0, nullptr, 2, true, false, true, 1, 1},
      {"grey portrait", 0, nullptr, 0, false, false, true, 0, 82},
      {"format 0 at 7000", 0, nullptr, 0, true, true, true, 2, 2},
      {"device 5 without forcing", 5, nullptr, 0, true, false, false, 0, 0},
      {"device 5 forced", 5, R"({"processParam":{"photoReplaceForceRun":true}})", 0, true, false, true, 2, 2},
  };
  for (const Case& c : cases) {
    Page page;
    embedPage(page, withAuthenticity(embedDescription(), "photoReplacementCheck", true), c.colourFace);
    if (c.device) page.device(static_cast<uint32_t>(c.device));
    if (c.lowResolution) page.position(0, 7000);
    if (c.mask != 0) {
      cv::Mat mask(kPageSize.height / 4, kPageSize.width / 4, CV_8UC1, cv::Scalar(0));
      // A blob whose bounding rectangle covers 60 % of the photo box.
      cv::ellipse(mask, cv::Point(kPhoto.x / 4 + 37, kPhoto.y / 4 + 28), cv::Size(37, 28), 0, 0, 360, 255,
                  cv::FILLED);
      if (c.mask == 2) cv::flip(mask, mask, 0);
      page.mask(mask);
    }
    Pages pages;
    ASSERT_EQ(run(1600, pages.list({&page}), c.request), 0) << c.what;
    const auto list = elements(out);
    if (!c.element) {
      EXPECT_EQ(out, nullptr) << c.what;
      continue;
    }
    ASSERT_EQ(list.size(), 1u) << c.what;
    EXPECT_EQ(list[0].ElementType, 2) << c.what;
    EXPECT_EQ(+list[0].ElementResult, c.result) << c.what;
    EXPECT_EQ(+list[0].ElementDiagnose, c.diagnose) << c.what;
    EXPECT_EQ(list[0].ElementRect.left, kPhoto.x) << c.what;
  }
}

// The portrait's rectangle of a host's record may hold any int: its edges
// are held within one page size beyond the page on each side, so that the
// box the face is looked for in, its sides and areas stay in range. Reaching
// beyond the page on every side, it holds the (grey) face, which the check
// finds (0, diagnose 82); reversed, it holds nothing (2, 2).
TEST_F(Corrector, APortraitRectangleAtTheEndsOfTheIntRange) {
  const int32_t w = kPageSize.width, h = kPageSize.height;
  const TRect around{-w, -h, 2 * w, 2 * h}, reversed{2 * w, 2 * h, -w, -h};
  const struct {
    const char* what;
    TRect portrait, element;
    uint16_t result, diagnose;
  } cases[] = {
      {"one page beyond the page on each side", around, around, 0, 82},
      {"the ends of the range", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, around, 0, 82},
      {"the ends of the range, reversed", {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}, reversed, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    embedPage(page, withAuthenticity(embedDescription(), "photoReplacementCheck", true), false, cv::Mat(),
              c.portrait);
    Pages pages;
    ASSERT_EQ(run(1600, pages.list({&page})), 0);
    const auto list = elements(out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(+list[0].ElementResult, c.result);
    EXPECT_EQ(+list[0].ElementDiagnose, c.diagnose);
    const TRect& r = list[0].ElementRect;
    EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right, r.bottom}),
              std::vector<int32_t>({c.element.left, c.element.top, c.element.right, c.element.bottom}));
  }
}

TEST_F(Corrector, StrictFlagComesFromTheRequest) {
  // A strict command 1500 of an earlier document does not make the next
  // document's 1600 strict.
  Page first;
  renderedPage(first);
  Pages one;
  run(1500, one.list({&first}), nullptr);
  module->m_strictSecurityChecks = true;
  Page page;
  embedPage(page, withAuthenticity(embedDescription(), "photoReplacementCheck", true));
  Pages pages;
  ASSERT_EQ(run(1600, pages.list({&page}), "{}"), 0);
  const auto list = elements(out);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(+list[0].ElementResult, 2);
}

TEST_F(Corrector, PagesAndRepeatedCalls) {
  Page none;
  none.image(fieldpos_test::renderPage(kPageSize, kPhoto, 6), 6, kPpm300);
  Pages empty;
  EXPECT_EQ(run(1600, empty.list({&none})), 0);
  EXPECT_EQ(out, nullptr);
  // Two pages: only the second page's elements remain.
  Page first(0), second(1);
  Json::Value present = embedDescription();
  present["document"]["graphicRects"][0]["checkFacePresent"] = true;
  embedPage(first, withAuthenticity(present, "photoReplacementCheck", true));
  embedPage(second, present);
  Pages pages;
  ASSERT_EQ(run(1600, pages.list({&first, &second})), 0);
  auto list = elements(out);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ElementType, 36);
  EXPECT_EQ(+list[0].ElementResult, 1);
  // A second call starts with an empty check.
  EXPECT_EQ(module->m_embedCheck.Count, 0);
  EXPECT_EQ(module->m_embedCheck.Type, 0);
  ASSERT_EQ(run(1600, pages.list({&second})), 0);
  EXPECT_EQ(elements(out).size(), 1u);
}

// ---- Face fields, landmarks, head pose -----------------------------------

Json::Value faceFieldDescription(bool present, bool absent, int number, int lightType = 6) {
  Json::Value d = embedDescription();
  Json::Value r;
  r["fieldType"] = 250;
  r["number"] = number;
  r["lightType"] = lightType;
  r["relRect"] = "10000000,60000000,30000000,40000000";
  if (present) r["checkFacePresent"] = true;
  if (absent) r["checkFaceAbsence"] = true;
  d["document"]["graphicRects"].append(r);
  return d;
}

TEST_F(Corrector, FacePresentForYoungHolders) {
  struct Case {
    const char* ages;
    bool element;
  } cases[] = {{R"({"ageAtIssue":7})", false}, {R"({"ageAtIssue":8})", true}, {R"({"age":5})", false},
               {R"({"age":6})", true},         {"", true}};
  for (const Case& c : cases) {
    age(c.ages);
    Page page;
    embedPage(page, faceFieldDescription(true, false, 3));
    Pages pages;
    ASSERT_EQ(run(1600, pages.list({&page})), 0);
    const auto list = elements(out);
    ASSERT_EQ(list.size(), c.element ? 1u : 0u) << c.ages;
    if (!c.element) continue;
    EXPECT_EQ(list[0].ElementType, 36);
    EXPECT_EQ(+list[0].ElementResult, 0);
    EXPECT_EQ(+list[0].ElementDiagnose, 84);
  }
  // A field lit by ultraviolet light on a page without an ultraviolet image.
  age("");
  Page page;
  embedPage(page, faceFieldDescription(true, false, 3, 128));
  Pages pages;
  ASSERT_EQ(run(1600, pages.list({&page})), 0);
  EXPECT_TRUE(elements(out).empty());
}

TEST_F(Corrector, FacePresentAndAbsentOnOneField) {
  Page page;
  embedPage(page, faceFieldDescription(true, true, 1));
  Pages pages;
  ASSERT_EQ(run(1600, pages.list({&page})), 0);
  const auto list = elements(out);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ElementType, 36);
  EXPECT_EQ(+list[0].ElementResult, 1);
  EXPECT_EQ(list[1].ElementType, 38);
  EXPECT_EQ(+list[1].ElementResult, 0);
  EXPECT_EQ(+list[1].ElementDiagnose, 85);
}

Json::Value landmarkEntry(int x0, int diff) {
  Json::Value r;
  r["fieldType"] = 201;
  r["number"] = 1;
  r["checkLandmarks"] = true;
  for (int i = 0; i < 2; ++i) {
    Json::Value m;
    m["x"] = x0 + 100 * i;
    m["y"] = 300;
    m["diffX"] = diff;
    m["diffY"] = diff;
    r["landmarks"].append(m);
  }
  return r;
}

TEST(CompareLandmarks, SoftExcess) {
  // Expected x 30.0 mm with 2.0 mm tolerance (3.5 / 3 of it at most once).
  struct Case {
    double x0, x1, y0;
    int32_t verdict;
  } cases[] = {{30.0, 40.0, 30.0, 1}, {32.2, 40.0, 30.0, 1}, {32.4, 40.0, 30.0, 0},
               {32.2, 42.2, 30.0, 0}, {30.0, 40.0, 27.7, 1}};
  const Json::Value entry = landmarkEntry(300, 20);
  for (const Case& c : cases) {
    const std::array<cv::Point2d, 2> measured{cv::Point2d(c.x0, c.y0), cv::Point2d(c.x1, 30.0)};
    EXPECT_EQ(CFieldPosCorrector::compareLandmarks(entry, measured), c.verdict) << c.x0 << " " << c.x1;
  }
  EXPECT_EQ(CFieldPosCorrector::compareLandmarks(Json::Value(), {}), 2);
}

TEST_F(Corrector, LandmarksAndAges) {
  // The face's first two landmarks 40 mm and 50 mm right of the field's
  // corner: 10 mm off the expected 30 mm.
  const double r = kPpm300 / 1000.0;
  struct Case {
    const char* ages;
    size_t elements;
  } cases[] = {{R"({"ageAtIssue":15})", 0}, {R"({"ageAtIssue":16})", 1}, {"", 1}};
  for (const Case& c : cases) {
    age(c.ages);
    Json::Value d;
    d["document"]["graphicRects"].append(landmarkEntry(300, 20));
    Page page;
    TFaceDetectionItem f = faceAt(cv::Rect(kPhoto.x + 60, kPhoto.y + 60, 180, 220), kPageSize.height, 1);
    for (int k = 0; k < 2; ++k)
      f.Landmarks[k] = POINT{static_cast<int32_t>(f.FieldRect.left + (40 + 10 * k) * r),
                             static_cast<int32_t>(f.FieldRect.top + 30 * r)};
    page.image(fieldpos_test::renderPage(kPageSize, kPhoto, 6), 6, kPpm300).description(d).faces({f});
    Pages pages;
    ASSERT_EQ(run(1600, pages.list({&page})), 0);
    const auto list = elements(out);
    ASSERT_EQ(list.size(), c.elements) << c.ages;
    if (c.elements == 0) continue;
    EXPECT_EQ(list[0].ElementType, 35);
    EXPECT_EQ(+list[0].ElementResult, 0);
    EXPECT_EQ(+list[0].ElementDiagnose, 83);
  }
}

TEST_F(Corrector, HeadPoseElement) {
  struct Case {
    const char* variant;
    size_t elements;
    uint16_t result, diagnose;
  } cases[] = {{"pass", 1, 1, 1}, {"fail", 1, 0, 86}, {"rows", 0, 0, 0}, {"missing", 0, 0, 0}};
  for (const Case& c : cases) {
    PortraitFiles files(c.variant);
    module->process(206, nullptr, nullptr, nullptr, nullptr);
    Json::Value d = withAuthenticity(embedDescription(), "checkHeadpose", true);
    Page page;
    embedPage(page, d, true, cv::Mat(300, 200, CV_8UC3, cv::Scalar(120, 140, 170)));
    Pages pages;
    ASSERT_EQ(run(1600, pages.list({&page})), 0);
    const auto list = elements(out);
    ASSERT_EQ(list.size(), c.elements) << c.variant;
    if (c.elements == 0) continue;
    EXPECT_EQ(list[0].ElementType, 52);
    EXPECT_EQ(+list[0].ElementResult, c.result) << c.variant;
    EXPECT_EQ(+list[0].ElementDiagnose, c.diagnose) << c.variant;
  }
}

TEST_F(Corrector, ResolutionLimits) {
  struct Case {
    int32_t format, value;
    size_t length;
    bool tooLow;
  } cases[] = {{0, 7000, 76, true}, {0, 7500, 76, false}, {1, 6299, 76, true}, {13, 6300, 76, false},
               {2, 5119, 76, true}, {14, 5120, 76, false}, {3, 10, 76, false}, {0, 7000, 72, false}};
  for (const Case& c : cases) {
    Page page;
    page.position(c.format, c.value, c.length);
    Pages pages;
    common::container::RclHolder holder(pages.list({&page}));
    EXPECT_EQ(CFieldPosCorrector::isResolutionTooLow(holder), c.tooLow) << c.format << " " << c.value;
  }
}

}  // namespace

namespace {

// ---- Embedding type -------------------------------------------------------

cv::Mat levels(const cv::Rect& photo, int photoLevel, int paperLevel) {
  cv::Mat m(kPageSize, CV_8UC3);
  cv::RNG rng(3);
  rng.fill(m, cv::RNG::NORMAL, cv::Scalar::all(paperLevel), cv::Scalar::all(3));
  cv::Mat area = m(photo);
  rng.fill(area, cv::RNG::NORMAL, cv::Scalar::all(photoLevel), cv::Scalar::all(3));
  return m;
}

TEST_F(Corrector, EmbeddingTypeEstimate) {
  struct Case {
    const char* what;
    int expected;
    bool darkUv;
    bool element;
    uint16_t result, diagnose;
  } cases[] = {
      {"bright photo with its frame, type 2 expected", 2, false, true, 1, 1},
      {"bright photo with its frame, type 1 expected", 1, false, true, 0, 82},
      {"dark ultraviolet page", 2, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    Json::Value d = embedDescription();
    d["document"]["authenticity"]["photoEmbedType"] = c.expected;
    d["document"]["authenticity"]["checkPhotoEmbedType"] = true;
    Page page;
    embedPage(page, d);
    page.image(fieldpos_test::renderPage(kPageSize, kPhoto, 24), 24, kPpm300)
        .image(c.darkUv ? levels(kPhoto, 12, 10) : fieldpos_test::renderPage(kPageSize, kPhoto, 128), 128, kPpm300);
    Pages pages;
    ASSERT_EQ(run(1600, pages.list({&page})), 0) << c.what;
    const auto list = elements(out);
    ASSERT_EQ(list.size(), c.element ? 1u : 0u) << c.what;
    if (!c.element) continue;
    EXPECT_EQ(list[0].ElementType, 2) << c.what;
    EXPECT_EQ(+list[0].ElementResult, c.result) << c.what;
    EXPECT_EQ(+list[0].ElementDiagnose, c.diagnose) << c.what;
  }
}

// ---- Special documents ----------------------------------------------------

constexpr int32_t kSpecialId = 0x1B468191;

TEST_F(Corrector, SpecialDocumentAtLowResolution) {
  // 200 dpi: 7.9 pixels per millimetre, too few for the line pattern: the
  // top and bottom sides are not checkable.
  Page page;
  const cv::Rect described(kPhoto.x + 8, kPhoto.y - 6, kPhoto.width - 4, kPhoto.height + 10);
  page.image(fieldpos_test::renderPage(kPageSize, kPhoto, 6), 6, 7874)
      .image(fieldpos_test::renderPage(kPageSize, kPhoto, 128), 128, 7874)
      .description(positionDescription(2, fieldpos_test::relRectText(described, 7874, kPageSize.height)))
      .documentId(kSpecialId);
  Pages pages;
  ASSERT_EQ(run(1500, pages.list({&page})), 0);
  EXPECT_EQ(module->m_specialDocument, 1);
  const TPhotoPosition p = *reinterpret_cast<const TPhotoPosition*>(out->List[0].buffer);
  EXPECT_EQ(p.Side_status.top, 4);
  EXPECT_EQ(p.Side_status.bottom, 4);
  EXPECT_EQ(p.Side_status.left, 1);
  // Corners confirmed again under ultraviolet light.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(p.Quad[3 * k + 2], 3) << k;
  common::container::RclHolder holder(pages.list({&page}));
  EXPECT_TRUE(module->isSpecialDocument(holder));
  Page other;
  other.documentId(-1);
  Pages otherPages;
  common::container::RclHolder otherHolder(otherPages.list({&other}));
  EXPECT_FALSE(module->isSpecialDocument(otherHolder));
}

// The image's resolution is its record's, and the described field scales
// with it: at the far end of the range the field's edges reach the ends of
// the int range. They are held within one page size beyond the page on each
// side (rows count from the bottom here), so that the sides and areas taken
// of the field stay in range, also on a special document's road, which
// looks for its line pattern within the field.
TEST_F(Corrector, PhotoPositionAtTheFarEndOfTheResolution) {
  const int32_t w = kPageSize.width, h = kPageSize.height;
  const struct {
    const char* relRect;
    bool special;
    TRect held;
  } cases[] = {
      {"-2147483648,-2147483648,2147483647,2147483647", false, {-w, 2 * h, 2 * w, -h}},
      {"2147483647,2147483647,-2147483648,-2147483648", false, {2 * w, -h, -w, 2 * h}},
      {"-2147483648,-2147483648,2147483647,2147483647", true, {-w, 2 * h, 2 * w, -h}},
      {"2147483647,2147483647,-2147483648,-2147483648", true, {2 * w, -h, -w, 2 * h}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.relRect) + (c.special ? ", special document" : ""));
    Page page;
    for (uint32_t light : {6u, 24u, 128u})
      page.image(fieldpos_test::renderPage(kPageSize, kPhoto, static_cast<int>(light)), light, INT32_MAX);
    page.description(positionDescription(2, c.relRect));
    if (c.special) page.documentId(kSpecialId);
    Pages pages;
    ASSERT_EQ(run(1500, pages.list({&page})), 0);
    const TRect& r = module->m_photoRect;
    EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right, r.bottom}),
              std::vector<int32_t>({c.held.left, c.held.top, c.held.right, c.held.bottom}));
  }
}

// The ultraviolet confirmation of a special document's corners: the score of
// the corner's match on the ultraviolet image (the finder's confirmCorner,
// the only place the score itself is seen) must exceed 0.96 for status 3;
// the record shows the outcome only as status 3 against 1. The photo's
// bottom-right corner is softened on the ultraviolet image until its match
// scores about 0.97 or about 0.95.
TEST_F(Corrector, UltravioletConfirmationScores) {
  struct Case {
    double sigma, low, high;
    int32_t status;
  } cases[] = {{3.0, 0.965, 0.975, 3}, {4.0, 0.945, 0.955, 1}};
  const TRect photo{kPhoto.x, kPhoto.y, kPhoto.x + kPhoto.width, kPhoto.y + kPhoto.height};
  const cv::Rect described(kPhoto.x + 8, kPhoto.y - 6, kPhoto.width - 4, kPhoto.height + 10);
  for (const Case& c : cases) {
    cv::Mat uv = fieldpos_test::renderPage(kPageSize, kPhoto, 128);
    const cv::Rect corner(photo.right - 50, photo.bottom - 50, 100, 100);
    cv::Mat softened;
    cv::GaussianBlur(uv(corner).clone(), softened, cv::Size(), c.sigma);
    softened.copyTo(uv(corner));
    PhotoCornerFinder finder;
    const double score = finder.confirmCorner(uv, 7.874, photo, 3);
    EXPECT_GT(score, c.low) << c.sigma;
    EXPECT_LT(score, c.high) << c.sigma;
    Page page;
    page.image(fieldpos_test::renderPage(kPageSize, kPhoto, 6), 6, 7874)
        .image(uv, 128, 7874)
        .description(positionDescription(2, fieldpos_test::relRectText(described, 7874, kPageSize.height)))
        .documentId(kSpecialId);
    Pages pages;
    ASSERT_EQ(run(1500, pages.list({&page})), 0);
    const TPhotoPosition p = *reinterpret_cast<const TPhotoPosition*>(out->List[0].buffer);
    // Quad order: top-left, top-right, bottom-right, bottom-left.
    EXPECT_EQ(p.Quad[3 * 2 + 2], c.status) << c.sigma;
    for (int k : {0, 1, 3}) EXPECT_EQ(p.Quad[3 * k + 2], 3) << c.sigma << " corner " << k;
  }
}

// Rows of a sine of period 0.5 mm (p pixels per millimetre) along the
// photo's top (rows [top - 3, top + 3]) and bottom.
cv::Mat waveLines(cv::Size size, const cv::Rect& photo, double p) {
  cv::Mat m(size, CV_8UC1, cv::Scalar(200));
  auto band = [&](int y0) {
    for (int y = y0 - 3; y <= y0 + 3; ++y)
      for (int x = 0; x < size.width; ++x)
        m.at<uint8_t>(y, x) = static_cast<uint8_t>(128 + 60 * std::sin(2 * CV_PI * x / (0.5 * p)));
  };
  band(photo.y);
  band(photo.y + photo.height);
  return m;
}

TEST_F(Corrector, WaveLineRows) {
  const double p = 23.622;  // 600 dpi
  const cv::Rect photo(100, 200, 827, 1000);
  const cv::Mat image = waveLines(cv::Size(1100, 1400), photo, p);
  module->m_photoRect = TRect{photo.x, photo.y, photo.x + photo.width, photo.y + photo.height};
  int32_t top = 0, bottom = 0;
  module->findWaveLineRows(image, p, top, bottom);
  EXPECT_NEAR(top, photo.y, 3);
  EXPECT_NEAR(bottom, photo.y + photo.height, 3);
  // A plain image has no pattern rows.
  module->findWaveLineRows(cv::Mat(1400, 1100, CV_8UC1, cv::Scalar(200)), p, top, bottom);
  EXPECT_EQ(top, -1);
  EXPECT_EQ(bottom, -1);
}

}  // namespace

namespace {

TEST_F(Corrector, ReplacementNetworkOnListedDocuments) {
  // The stand-in network answers the page's mean grey level / 255; the limit
  // is 0.7.
  struct Case {
    const char* variant;
    int32_t id;
    int level;
    uint16_t result, diagnose;
  } cases[] = {{"pass", 0x7B7935A5, 240, 0, 82},  {"pass", 0x1DA25B12, 100, 1, 1},
               {"pass", 12345, 240, 2, 2},        {"missing", 0x7B7935A5, 240, 2, 2},
               {"broken", 0x7B7935A5, 240, 2, 2}};
  for (const Case& c : cases) {
    PortraitFiles files(c.variant);
    module->process(206, nullptr, nullptr, nullptr, nullptr);
    Page page;
    page.image(cv::Mat(kPageSize, CV_8UC3, cv::Scalar::all(c.level)), 6, kPpm300)
        .description(withAuthenticity(embedDescription(), "photoReplacementCheck", true))
        .portrait(TRect{kPhoto.x, kPhoto.y, kPhoto.x + kPhoto.width, kPhoto.y + kPhoto.height})
        .faces({})
        .documentId(c.id);
    Pages pages;
    ASSERT_EQ(run(1600, pages.list({&page})), 0) << c.variant << " " << c.level;
    const auto list = elements(out);
    ASSERT_EQ(list.size(), 1u) << c.variant;
    EXPECT_EQ(+list[0].ElementResult, c.result) << c.variant << " " << c.level;
    EXPECT_EQ(+list[0].ElementDiagnose, c.diagnose) << c.variant << " " << c.level;
  }
}

TEST_F(Corrector, BadInput) {
  // A head-pose network that cannot be made: no element, no failure.
  {
    PortraitFiles files("broken");
    Page page;
    embedPage(page, withAuthenticity(embedDescription(), "checkHeadpose", true), true,
              cv::Mat(300, 200, CV_8UC3, cv::Scalar(120, 140, 170)));
    Pages pages;
    EXPECT_EQ(run(1600, pages.list({&page})), 0);
    EXPECT_TRUE(elements(out).empty());
    EXPECT_FALSE(module->m_headposeChecker.ready);
  }
  // No images at all, a container list without pages' images, and a
  // description without portrait entry on a page without images.
  Page bare;
  bare.description(positionDescription(2, "1,2,3,4"));
  Pages pages;
  EXPECT_EQ(run(1500, pages.list({&bare})), -10302);
  EXPECT_EQ(run(1600, pages.list({&bare})), 0);
  EXPECT_EQ(out, nullptr);
  // Mismatched sizes of the ultraviolet and infrared images.
  Page mismatched;
  mismatched.image(fieldpos_test::renderPage(kPageSize, kPhoto, 6), 6, kPpm300)
      .image(fieldpos_test::renderPage(kPageSize, kPhoto, 24), 24, kPpm300)
      .image(fieldpos_test::renderPage(cv::Size(500, 400), cv::Rect(10, 10, 100, 100), 128), 128, kPpm300)
      .description(positionDescription(2, "100000000,600000000,300000000,100000000"));
  EXPECT_EQ(run(1500, pages.list({&mismatched})), -10302);
  // An empty relRect skips the page.
  Json::Value d = positionDescription(2, "");
  Page withEmpty;
  withEmpty.image(fieldpos_test::renderPage(kPageSize, kPhoto, 6), 6, kPpm300).description(d);
  EXPECT_EQ(run(1500, pages.list({&withEmpty})), -10302);
}

}  // namespace

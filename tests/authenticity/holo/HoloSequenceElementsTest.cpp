// Whole video sequences through command 13503 with a hologram-shape element
// (the trained test classifier of tests/data/nn/holo/trained) and a dynamic
// print (".dyn" references written by the test), and a multiple laser
// image: on a genuine card the
// emblem shows only when the card is tilted and the print alternates its
// glyphs, so both are confirmed; on a copy the emblem is a flat print and
// the print shows one glyph, so both end with 186. The laser image shows
// the portrait when tilted and the name straight on; its copy shows both
// all the time. The crops of the package, handed back through 13505, are
// judged again.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/HoloModuleFixture.h"
#include "common/files/FilePathCallback.h"
#include "results/records/face_detection_records.h"
#include "results/records/visual_field_records.h"

namespace holotest {
namespace {

using nlohmann::json;

std::filesystem::path gDynFolder;

void answerFiles(const char* name, char* answer) {
  std::string path;
  const std::string n(name);
  if (n == "holo/1001.zip") path = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/holo/trained/holo/1001.zip";
  if (n.rfind("auth/", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".dyn" &&
      std::filesystem::exists(gDynFolder / n.substr(5)))
    path = (gDynFolder / n.substr(5)).string();
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

std::string elementsRelRect(int x, int y, int w, int h) {
  const int64_t unit = 1000000000LL / kPpm;
  return std::to_string(x * unit) + "," + std::to_string((y + h) * unit) + "," + std::to_string((x + w) * unit) +
         "," + std::to_string(y * unit);
}

// The hologram zone as the classifier was trained on it (32 x 32, fine
// guilloche on paper): the emblem is drawn in rainbow colours that follow
// the tilt (genuine), in one dull colour (a flat copy) or not at all (a
// genuine hologram seen straight on).
enum class Emblem { None, Rainbow, Flat };

cv::Mat holoZone(Emblem emblem, double angle, uint64_t seed) {
  constexpr int kSize = 32;
  cv::Mat img(kSize, kSize, CV_32FC3);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double wave = std::sin(0.4 * x + 3 * std::sin(0.35 * y + 1.0) + 0.5);
      const float ink = wave > 0.6 ? 60.0f : 0.0f;
      img.at<cv::Vec3f>(y, x) = cv::Vec3f(215 + 5 - ink, 215 - ink, 215 - 4 - ink);
    }
  if (emblem != Emblem::None) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const double r = std::hypot(x - 16.0, y - 16.0);
        const double a = std::atan2(y - 16.0, x - 16.0);
        const double outer = 11.0;
        const bool ring = r > outer - 2.5 && r < outer;
        const bool star = r < (outer - 5) * (0.55 + 0.45 * std::abs(std::cos(2.5 * a)));
        if (!ring && !star) continue;
        if (emblem == Emblem::Flat) {
          img.at<cv::Vec3f>(y, x) = cv::Vec3f(130, 120, 140);
          continue;
        }
        const double hue = std::fmod(angle / 40.0 + (x + y) / 48.0 + 10.0, 1.0);
        const double light = 0.55 + 0.1 * std::cos((x - y) / 6.0 + angle / 8.0);
        cv::Mat hls(1, 1, CV_32FC3, cv::Scalar(hue * 360.0, light, 0.9)), bgr;
        cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
        const double band = std::exp(-std::pow(x - y - angle / 2.0, 2) / 30.0) * 60.0;
        const cv::Vec3f c = bgr.at<cv::Vec3f>(0, 0);
        img.at<cv::Vec3f>(y, x) = cv::Vec3f(static_cast<float>(std::min(255.0, c[0] * 255 + band)),
                                            static_cast<float>(std::min(255.0, c[1] * 255 + band)),
                                            static_cast<float>(std::min(255.0, c[2] * 255 + band)));
      }
  }
  cv::Mat noise(img.size(), CV_32FC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(3));
  img += noise;
  cv::Mat out;
  img.convertTo(out, CV_8UC3);
  return out;
}

// Glyph k of the dynamic print, black on white, 40 x 40.
cv::Mat glyph(int k) {
  cv::Mat g(40, 40, CV_8UC3, cv::Scalar::all(255));
  if (k == 0) {
    cv::line(g, {6, 6}, {34, 34}, cv::Scalar::all(0), 6);
    cv::line(g, {34, 6}, {6, 34}, cv::Scalar::all(0), 6);
  } else {
    cv::circle(g, {20, 20}, 13, cv::Scalar::all(0), 5);
  }
  return g;
}

// The element rectangles of the 400 x 300 page, vertically centred so that
// the row order of the page does not matter.
const cv::Rect kHoloElement(60, 134, 32, 32);
const cv::Rect kHoloZone(52, 126, 48, 48);  // the element widened by a quarter each side
const cv::Rect kDynElement(260, 130, 40, 40);

cv::Mat cardPage(Emblem emblem, double angle, int glyphIndex, uint64_t seed) {
  cv::Mat page(300, 400, CV_8UC3, cv::Scalar::all(215));
  cv::Mat noise(page.size(), CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(6));
  page -= noise;
  cv::putText(page, "UTOPIA", {20, 60}, cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar(60, 40, 20), 3);
  cv::Mat zone;
  cv::resize(holoZone(emblem, angle, seed), zone, kHoloZone.size(), 0, 0, cv::INTER_LINEAR);
  zone.copyTo(page(kHoloZone));
  cv::Mat target = page(kDynElement);
  cv::min(target, glyph(glyphIndex), target);
  return page;
}

// Corners of the page seen tilted by t degrees: the top edge is narrowed so
// that the tracked angle of the two top corners is t.
Corners tilted(double t) {
  const float d = static_cast<float>(300.0 * std::tan(t * CV_PI / 180.0));
  return Corners{{d, 0}, {400 - d, 0}, {400, 300}, {0, 300}};
}

const json kDocument{
    {"number", 1001},
    {"dAuthenticity", 0x80000 | 0x200000},
    {"graphicRects",
     {{{"fieldType", 209},
       {"number", 1},
       {"checkHoloPattern", true},
       {"relRect", elementsRelRect(kHoloElement.x, kHoloElement.y, kHoloElement.width, kHoloElement.height)}}}},
    {"securityRects",
     {{{"elementType", 0},
       {"elementClass", 4},
       {"filter", 16},
       {"number", 3},
       {"channel", 1},
       {"relRect", elementsRelRect(kDynElement.x, kDynElement.y, kDynElement.width, kDynElement.height)}}}}};

constexpr int32_t kShape = 1;
constexpr int32_t kDyn = 13;

class ElementSequenceTest : public HoloModuleTest {
 protected:
  void SetUp() override {
    HoloModuleTest::SetUp();
    gDynFolder = std::filesystem::temp_directory_path() /
                 ("holo-seq-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(gDynFolder);
    for (int k = 0; k < 2; ++k) {
      // The references are kept at 200 dpi (7874 pixels per metre), the
      // frames come at 10 pixels per millimetre.
      cv::Mat reference;
      cv::resize(glyph(k), reference, cv::Size(31, 31), 0, 0, cv::INTER_AREA);
      std::vector<uint8_t> png;
      cv::imencode(".png", reference, png);
      std::ofstream(gDynFolder / ("1001_" + std::to_string(k + 1) + ".dyn"), std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    SetFilePathFunction(&answerFiles);
  }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    std::filesystem::remove_all(gDynFolder);
  }

  json send(const cv::Mat& page, uint32_t light, const Corners* corners, const json& request) {
    Frame f;
    f.addImage(page, light);
    f.addCandidate(1001);
    f.addDescription(description(json{{"document", kDocument}}.dump()));
    if (corners != nullptr) f.addPosition(*corners);
    return frame(f, request);
  }
  // Result and diagnose of an element in the module's last result.
  std::pair<int, int> verdict(int32_t id) {
    const TAuthenticityCheckResult* c = check();
    if (c == nullptr) return {-1, -1};
    for (int i = 0; i < c->Count; ++i)
      if (element(c, i).ElementID == id) return {element(c, i).ElementResult, element(c, i).ElementDiagnose};
    return {-1, -1};
  }
  std::vector<uint8_t> package() {
    for (TResultContainer* c : holo->results().findByType(42))
      if (c->buffer != nullptr) return std::vector<uint8_t>(c->buffer, c->buffer + c->buf_length);
    return {};
  }
};

TEST_F(ElementSequenceTest, GenuineCardIsConfirmedAndACopyTimesOut) {
  struct Case {
    const char* name;
    bool genuine;
    std::pair<int, int> shape, dyn, shapeRecheck;
  };
  // The emblem shows from 4 degrees on; the tilts of the hologram frames,
  // wide enough both ways for the geometry check (8 degrees), which a copy
  // passes as well.
  const double tilts[] = {2, -9, 9, 1};
  const Case cases[] = {{"genuine", true, {1, 1}, {1, 1}, {1, 1}},
                        {"copy", false, {0, 186}, {0, 186}, {0, 183}}};
  constexpr int32_t kGeometry = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    holo->process(12205, nullptr, nullptr, nullptr, nullptr);
    const json live{{"checkLiveness", true},
                    {"livenessParams", {{"checkGeometry", true}}},
                    {"makeDataForPackage", {{"holo", true}}}};
    const Emblem straight = c.genuine ? Emblem::None : Emblem::Flat;
    const json first = send(cardPage(straight, 0, 0, 1), kWhite, nullptr, live);
    ASSERT_EQ(first["lightType"], json::array({67108870}));
    for (size_t i = 0; i < std::size(tilts); ++i) {
      json request = live;
      if (i + 1 == std::size(tilts)) request["lastFrame"] = true;
      const Emblem emblem = !c.genuine ? Emblem::Flat : std::abs(tilts[i]) >= 4 ? Emblem::Rainbow : Emblem::None;
      const int shown = c.genuine ? static_cast<int>((i + 1) % 2) : 0;
      const Corners corners = tilted(tilts[i]);
      send(cardPage(emblem, tilts[i], shown, i + 2), kWhiteHolo, &corners, request);
    }
    EXPECT_EQ(verdict(kShape), c.shape);
    EXPECT_EQ(verdict(kDyn), c.dyn);
    EXPECT_EQ(verdict(kGeometry), std::make_pair(1, 1));
    const std::vector<uint8_t> bytes = package();
    ASSERT_FALSE(bytes.empty());

    // The stored hologram crops judged again: the genuine card shows the
    // emblem only after a crop without it; the copy never shows it.
    holo->process(12205, nullptr, nullptr, nullptr, nullptr);
    TResultContainer container{};
    container.result_type = 42;
    container.buf_length = static_cast<uint32_t>(bytes.size());
    std::vector<uint8_t> buffer = bytes;
    container.buffer = buffer.data();
    Frame page;
    page.addImage(cardPage(straight, 0, 0, 1), kWhite);
    page.addCandidate(1001);
    TResultContainerList* list = page.list();
    std::vector<TResultContainer> all(list->List, list->List + list->Count);
    all.push_back(container);
    TResultContainerList input{static_cast<uint32_t>(all.size()), all.data()};
    TResultContainerList* out = nullptr;
    ASSERT_EQ(holo->process(13505, &input, "{}", &out, nullptr), 0);
    EXPECT_EQ(verdict(kShape), c.shapeRecheck);
    EXPECT_EQ(verdict(kGeometry), std::make_pair(1, 1));
  }
}


// --- the multiple laser image ---

// The laser image area, vertically centred; the portrait is a skin-coloured
// oval, the name is printed in pure blue so that the stand-ins can tell
// from any image they get what it shows.
const cv::Rect kMliElement(140, 90, 120, 120);

cv::Mat mliPage(bool portrait, bool name, uint64_t seed) {
  cv::Mat page(300, 400, CV_8UC3, cv::Scalar::all(215));
  cv::Mat noise(page.size(), CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(6));
  page -= noise;
  cv::putText(page, "UTOPIA", {20, 60}, cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar(60, 40, 20), 3);
  const cv::Point c(kMliElement.x + 60, kMliElement.y + 60);
  if (portrait) {
    cv::ellipse(page, c, cv::Size(40, 52), 0, 0, 360, cv::Scalar(120, 160, 220), cv::FILLED);
    cv::circle(page, c + cv::Point(-15, -12), 5, cv::Scalar(30, 30, 30), cv::FILLED);
    cv::circle(page, c + cv::Point(15, -12), 5, cv::Scalar(30, 30, 30), cv::FILLED);
  }
  if (name)
    cv::putText(page, "UTOPIAN", {kMliElement.x + 4, kMliElement.y + 110}, cv::FONT_HERSHEY_SIMPLEX, 0.7,
                cv::Scalar(255, 0, 0), 2);
  return page;
}

// The first raw image of a list, top-down as the stand-ins see it.
cv::Mat firstImage(const TResultContainerList* list) {
  if (list == nullptr) return cv::Mat();
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i].result_type == 1 && list->List[i].buffer != nullptr)
      return matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(list->List[i].buffer));
  return cv::Mat();
}

// Ground truth read back from a picture: the share of skin pixels (red
// well above blue) and the count of pure-blue pixels.
double skinShare(const cv::Mat& image) {
  if (image.empty()) return 0.0;
  int skin = 0;
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x) {
      const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
      if (p[2] - p[0] > 60) ++skin;
    }
  return static_cast<double>(skin) / image.total();
}
int bluePixels(const cv::Mat& image) {
  int blue = 0;
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x) {
      const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
      if (p[0] > 200 && p[1] < 80 && p[2] < 80) ++blue;
    }
  return blue;
}

const json kMliDocument{
    {"number", 1001},
    {"dAuthenticity", 0x200000},
    {"securityRects",
     {{{"elementType", 0},
       {"elementClass", 4},
       {"filter", 17},
       {"number", 4},
       {"hasPortrait", true},
       {"hasText", true},
       {"relRect", elementsRelRect(kMliElement.x, kMliElement.y, kMliElement.width, kMliElement.height)}}}},
    {"textRects", {{{"number", 4}, {"fieldType", 25}, {"isForMLI", true}}}}};

class MliSequenceTest : public HoloModuleTest {
 protected:
  void SetUp() override {
    HoloModuleTest::SetUp();
    flippedFaces = std::make_shared<StandIn>(commandList({402}));
    text = std::make_shared<StandIn>(commandList({321}));
    ASSERT_TRUE(orchestrator.Register(flippedFaces, 3, "FlippedFaceStandIn", {}));
    ASSERT_TRUE(orchestrator.Register(text, 4, "TextStandIn", {}));
    auto faceAnswer = [this](int, const TResultContainerList* input, TResultContainerList** out) {
      const bool found = skinShare(firstImage(input)) > 0.2;
      face = TFaceDetectionItem{};
      face.Probability = found ? 95 : 0;  // the module takes more than 90
      face.FaceRect = TRect{10, 10, 60, 60};
      faceResult = TFaceDetectionResult{};
      faceResult.Count = found ? 1 : 0;
      faceResult.Res = &face;
      faceContainer = TResultContainer{};
      faceContainer.result_type = 97;
      faceContainer.buffer = reinterpret_cast<uint8_t*>(&faceResult);
      faceList = TResultContainerList{1, &faceContainer};
      if (out) *out = &faceList;
      return 0;
    };
    faces->answer = faceAnswer;
    flippedFaces->answer = faceAnswer;
    text->answer = [this](int, const TResultContainerList* input, TResultContainerList** out) {
      if (bluePixels(firstImage(input)) > 50) {
        readField = TDocVisualExtendedField{};
        readField.wFieldType = 25;
        readField.StringsCount = 1;
        readField.Buf_Length = static_cast<int32_t>(name.size());
        readField.Buf_Text = name.data();
        readInfo = TDocVisualExtendedInfo{};
        readInfo.nFields = 1;
        readInfo.pArrayFields = &readField;
        textContainer = TResultContainer{};
        textContainer.result_type = 17;
        textContainer.buffer = reinterpret_cast<uint8_t*>(&readInfo);
        textList = TResultContainerList{1, &textContainer};
      } else {
        textList = TResultContainerList{0, nullptr};
      }
      if (out) *out = &textList;
      return 0;
    };
  }
  void TearDown() override {
    readInfo.pArrayFields = nullptr;  // the fields live in the test
    readInfo.nFields = 0;
    documentInfo.pArrayFields = nullptr;
    documentInfo.nFields = 0;
  }

  // The page's containers with the document's own text result (the name the
  // laser image must show).
  void fill(Frame& f, const cv::Mat& page, uint32_t light, const Corners* corners) {
    f.addImage(page, light);
    f.addCandidate(1001);
    f.addDescription(description(json{{"document", kMliDocument}}.dump()));
    if (corners != nullptr) f.addPosition(*corners);
    documentField = TDocVisualExtendedField{};
    documentField.wFieldType = 25;
    documentField.StringsCount = 1;
    documentField.Buf_Length = static_cast<int32_t>(name.size());
    documentField.Buf_Text = name.data();
    documentInfo = TDocVisualExtendedInfo{};
    documentInfo.nFields = 1;
    documentInfo.pArrayFields = &documentField;
    f.push(17, reinterpret_cast<uint8_t*>(&documentInfo), sizeof(documentInfo));
  }
  // The laser image's record, found by its type: on the frames it carries
  // the description's element number, in the re-check the module's.
  std::pair<int, int> verdict() {
    const TAuthenticityCheckResult* c = check();
    if (c == nullptr) return {-1, -1};
    for (int i = 0; i < c->Count; ++i)
      if (element(c, i).ElementType == 44) return {element(c, i).ElementResult, element(c, i).ElementDiagnose};
    return {-1, -1};
  }

  std::shared_ptr<StandIn> flippedFaces, text;
  std::string name = "UTOPIAN";
  TFaceDetectionItem face{};
  TFaceDetectionResult faceResult{};
  TResultContainer faceContainer{}, textContainer{};
  TResultContainerList faceList{}, textList{};
  TDocVisualExtendedField readField{}, documentField{};
  TDocVisualExtendedInfo readInfo{}, documentInfo{};
};

TEST_F(MliSequenceTest, GenuineLaserImageIsConfirmedAndACopyTimesOut) {
  struct Case {
    const char* name;
    bool genuine;
    std::pair<int, int> live, recheck;
  };
  // The portrait shows from 4 degrees on, the name below.
  const double tilts[] = {6, 1, 7, 2, 8, 1, 9};
  const Case cases[] = {{"genuine", true, {1, 1}, {1, 1}}, {"copy", false, {0, 186}, {0, 186}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    holo->process(12205, nullptr, nullptr, nullptr, nullptr);
    const json live{{"checkLiveness", true}, {"makeDataForPackage", {{"mli", true}}}};
    {
      Frame white;
      fill(white, mliPage(!c.genuine, true, 1), kWhite, nullptr);
      const json first = frame(white, live);
      ASSERT_EQ(first["lightType"], json::array({67108870}));
    }
    for (size_t i = 0; i < std::size(tilts); ++i) {
      json request = live;
      if (i + 1 == std::size(tilts)) request["lastFrame"] = true;
      const bool tiltedEnough = std::abs(tilts[i]) >= 4;
      const Corners corners = tilted(tilts[i]);
      Frame f;
      fill(f, mliPage(!c.genuine || tiltedEnough, !c.genuine || !tiltedEnough, i + 2), kWhiteHolo, &corners);
      frame(f, request);
    }
    EXPECT_EQ(verdict(), c.live);
    std::vector<uint8_t> bytes;
    for (TResultContainer* r : holo->results().findByType(42))
      if (r->buffer != nullptr) bytes.assign(r->buffer, r->buffer + r->buf_length);
    ASSERT_FALSE(bytes.empty());

    // The stored laser-image crops judged again with the same stand-ins.
    holo->process(12205, nullptr, nullptr, nullptr, nullptr);
    Frame page;
    fill(page, mliPage(false, false, 1), kWhite, nullptr);
    TResultContainerList* list = page.list();
    std::vector<TResultContainer> all(list->List, list->List + list->Count);
    TResultContainer container{};
    container.result_type = 42;
    container.buf_length = static_cast<uint32_t>(bytes.size());
    container.buffer = bytes.data();
    all.push_back(container);
    TResultContainerList input{static_cast<uint32_t>(all.size()), all.data()};
    TResultContainerList* out = nullptr;
    ASSERT_EQ(holo->process(13505, &input, "{}", &out, nullptr), 0);
    EXPECT_EQ(verdict(), c.recheck);
  }
}

}  // namespace
}  // namespace holotest

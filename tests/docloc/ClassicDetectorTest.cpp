// The classic document finder: the preparation of its working images, the
// scoring and selection of candidates, and command 511 without the network
// on generated scenes against their truth.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

#include "common/files/FilePathCallback.h"
#include "docloc/classic/CandidateSearch.h"
#include "docloc/module/Bounds.h"
#include "docloc/classic/PositionRefinement.h"
#include "docloc/pipeline/FaceMetadata.h"
#include "docloc/pipeline/ImagePreparation.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/device_type_records.h"
#include "results/records/face_detection_records.h"

using namespace docloc;

namespace {

std::string g_folder;

void answerFromFolder(const char* name, char* answer) {
  const std::string path = g_folder + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// A page image as a host hands it: rows stored bottom-up.
struct ClassicPage {
  ClassicPage(const cv::Mat& picture, int32_t ppm, uint32_t light = 6) {
    cv::Mat view;
    if (!picture.empty()) cv::flip(picture, view, 0);
    raw = rawImageFromMat(view, ppm, ppm);
    TResultContainer c{};
    c.result_type = 1;
    c.light = light;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    holder.add(c);
  }
  ~ClassicPage() { FreeRawImageBlocks(raw); }
  TRawImageContainer raw{};
  common::container::RclHolder holder;
};

std::vector<TBoundsResult> classicPositions(const TResultContainerList* list) {
  std::vector<TBoundsResult> out;
  for (uint32_t i = 0; list && i < list->Count; ++i)
    if (list->List[i].result_type == 85) out.push_back(*reinterpret_cast<const TBoundsResult*>(list->List[i].buffer));
  return out;
}

// Largest distance of a truth corner (picture rows, turned to buffer rows)
// to the nearest corner of the position.
double cornerError(const Json::Value& corners, int32_t height, const TBoundsResult& p) {
  const POINT found[4] = {p.LeftTop, p.RightTop, p.RightBottom, p.LeftBottom};
  double worst = 0;
  for (const Json::Value& c : corners) {
    const double x = c[0].asDouble(), y = height - 1 - c[1].asDouble();
    double best = 1e18;
    for (const POINT& f : found) best = std::min(best, std::hypot(f.x - x, f.y - y));
    worst = std::max(worst, best);
  }
  return worst;
}

class ClassicModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_folder = TAVRIN_DATA_DIR;
    SetFilePathFunction(&answerFromFolder);
  }
  static void TearDownTestSuite() { SetFilePathFunction(nullptr); }
  void SetUp() override { ASSERT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0); }
  int detect(common::container::RclHolder& in, const char* json = R"({"processParam":{"detectByNN":false}})",
             int command = 511) {
    out = nullptr;
    return module.process(command, &in.list(), json, &out, nullptr);
  }
  Bounds module;
  TResultContainerList* out = nullptr;
};

}  // namespace

// 511 without the network on every generated scene: each single-document
// scene gives its document within 1.5 % of the diagonal, and an ID-1 or ID-3
// document keeps its format (without an MRZ result the allowed formats are
// ID-1 and ID-3). Of two cards on one image at least one is found. Scans
// carry their resolution (120 dpi at the scenes' scale), frames none.
TEST_F(ClassicModule, GeneratedScenesMeetTheCornerAim) {
  size_t checked = 0;
  for (const char* set : {"scenes", "heldout"})
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/" + set)) {
      if (entry.path().extension() != ".jpg") continue;
      const std::string name = std::string(set) + "/" + entry.path().filename().string();
      SCOPED_TRACE(name);
      const cv::Mat picture = cv::imread(entry.path().string(), cv::IMREAD_COLOR);
      std::ifstream in(entry.path().parent_path() / (entry.path().stem().string() + ".json"));
      Json::Value truth;
      ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &truth, nullptr));
      const bool scan = truth["kind"].asString() == "scan";
      ClassicPage page(picture, scan ? 4724 : 0);
      ASSERT_EQ(detect(page.holder), 0);
      const auto found = classicPositions(out);
      ASSERT_FALSE(found.empty());
      const double diagonal = std::hypot(picture.cols, picture.rows);
      double bestOfAll = 1e18;
      for (const Json::Value& doc : truth["documents"]) {
        double best = 1e18;
        int32_t format = -1;
        for (const auto& p : found) {
          const double e = cornerError(doc["corners"], picture.rows, p);
          if (e < best) {
            best = e;
            format = p.docFormat;
          }
        }
        bestOfAll = std::min(bestOfAll, best);
        if (truth["documents"].size() == 1) {
          EXPECT_LT(best, 0.015 * diagonal);
          const int32_t expected = doc["format"].asInt();
          if (expected == 0 || expected == 2) EXPECT_EQ(format, expected);
        }
      }
      EXPECT_LT(bestOfAll, 0.015 * diagonal);
      ++checked;
    }
  EXPECT_EQ(checked, 20u);
}

// An open booklet filling a scan at the scan's resolution is found whole,
// not as one of its pages, though the booklet's size fits no allowed format
// and each page's does.
TEST_F(ClassicModule, OpenBookletFillingAScanIsFoundWhole) {
  size_t checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/fullframe")) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    Json::Value truth;
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &truth, nullptr));
    if (truth["kind"].asString() != "fullframe" || truth["documents"][0]["format"].asInt() != 5) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const cv::Mat picture = cv::imread((entry.path().parent_path() / (entry.path().stem().string() + ".jpg")).string());
    ClassicPage page(picture, 4724);
    ASSERT_EQ(detect(page.holder), 0);
    const auto found = classicPositions(out);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_LT(cornerError(truth["documents"][0]["corners"], picture.rows, found[0]),
              0.015 * std::hypot(picture.cols, picture.rows));
    ++checked;
  }
  EXPECT_EQ(checked, 3u);
}

// A page taken under another light of the white family is searched like a
// White_Full one: the same document is found, not the whole image.
TEST_F(ClassicModule, OtherWhiteLightsAreSearchedAsWhite) {
  const cv::Mat frame = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/scene001_frame.jpg");
  ClassicPage white(frame, 0);
  ASSERT_EQ(detect(white.holder), 0);
  const auto expected = classicPositions(out);
  ASSERT_FALSE(expected.empty());
  ASSERT_LT(expected[0].ObjArea, 100);
  for (uint32_t light : {0x800000u, 4u}) {
    SCOPED_TRACE(light);
    ClassicPage page(frame, 0, light);
    ASSERT_EQ(detect(page.holder), 0);
    const auto found = classicPositions(out);
    ASSERT_EQ(found.size(), expected.size());
    EXPECT_EQ(found[0].LeftTop.x, expected[0].LeftTop.x);
    EXPECT_EQ(found[0].RightBottom.y, expected[0].RightBottom.y);
    EXPECT_EQ(found[0].ObjArea, expected[0].ObjArea);
  }
}

// Several documents on an image without a resolution: the work image is
// 1080 pixels on its shorter side and a document may be a tenth of it.
TEST_F(ClassicModule, SeveralDocumentsWidenTheSearch) {
  const cv::Mat two = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/scene004_two.jpg");
  ClassicPage page(two, 0);
  const struct {
    const char* request;
    int32_t workWidth;
    float minimumShare;
  } rows[] = {{R"({"processParam":{"detectByNN":false}})", 512, 0.3f},
              {R"({"processParam":{"detectByNN":false,"multiDocOnImage":true}})", 1080, 0.1f}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.request);
    ASSERT_EQ(detect(page.holder, r.request), 0);
    EXPECT_EQ(module.config.current.WorkW, r.workWidth);
    EXPECT_FLOAT_EQ(module.config.current.kMinDocSizebyWHImg, r.minimumShare);
  }
}

// An ID-1 card filling the image at its resolution is the document at once.
TEST_F(ClassicModule, WholeCardImageIsOnePosition) {
  const int32_t ppm = 11811;
  cv::Mat card(static_cast<int>(54.0 * ppm / 1000), static_cast<int>(85.6 * ppm / 1000), CV_8UC3,
               cv::Scalar(180, 200, 210));
  cv::putText(card, "SPECIMEN", {60, 300}, cv::FONT_HERSHEY_SIMPLEX, 3, cv::Scalar(20, 20, 20), 6);
  ClassicPage page(card, ppm);
  ASSERT_EQ(detect(page.holder), 0);
  const auto found = classicPositions(out);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].docFormat, 0);
  EXPECT_EQ(found[0].Width, card.cols);
  EXPECT_EQ(found[0].Height, card.rows);
}

// An A4 page at its resolution runs the scanner mode; so does the scanner
// device whatever the image.
TEST_F(ClassicModule, ScannerModeByPageSizeAndByDevice) {
  const cv::Mat scan = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/scene000_scan.jpg");
  {
    ClassicPage page(scan, 4724);
    ASSERT_EQ(detect(page.holder), 0);
    EXPECT_EQ(module.workModeName, "BoundsMode_Scanner");
  }
  {
    ClassicPage page(scan, 0);
    ASSERT_EQ(detect(page.holder), 0);
    EXPECT_EQ(module.workModeName, "BoundsMode_NoDPI_Perspective");
  }
  // A frame with the device record of its reader: the scanner device runs
  // the scanner mode; a reader whose device type the configuration maps to
  // no mode takes the default mode, whatever mode the request names.
  const struct {
    uint32_t devType;
    const char* request;
    const char* mode;
  } readers[] = {
      {0x10000004, R"({"processParam":{"detectByNN":false}})", "BoundsMode_Scanner"},
      {0x10000001,
       R"({"processParam":{"detectByNN":false},"boundsParam":{"processMode":"BoundsMode_NoDPI_Perspective_Mobile"}})",
       "BoundsWorkDefMode"},
  };
  const cv::Mat frame = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/scene001_frame.jpg");
  for (const auto& r : readers) {
    SCOPED_TRACE(r.devType);
    ClassicPage page(frame, 0);
    TDeviceTypeInfo device{};
    device.devType = r.devType;
    TResultContainer c{};
    c.result_type = 82;
    c.buf_length = sizeof(device);
    c.buffer = reinterpret_cast<uint8_t*>(&device);
    page.holder.add(c);
    ASSERT_EQ(detect(page.holder, r.request), 0);
    EXPECT_EQ(module.workModeName, r.mode);
  }
}

// A light document on the light lid of a flatbed scan (paper 236 on 246,
// as white paper on a white lid): its edges are too faint for the edge
// search, the upper grey level splits paper from lid. The document is found
// in its place on the A4 page, not the page itself, with and without the
// scan's resolution and upright or on its side.
TEST_F(ClassicModule, ALightDocumentOnALightScanIsFound) {
  struct Case {
    const char* what;
    int32_t ppm;
    bool portrait;
  };
  const Case cases[] = {
      {"at 100 dpi", 3937, false},
      {"without a resolution", 0, false},
      {"an upright sheet", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A4 at 100 dpi, the document an ID-3 page of 492 x 346 pixels turned by
    // 2 degrees, with a photo box and text lines.
    cv::Mat sheet(827, 1169, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(sheet, cv::RNG::NORMAL, 246, 2);
    const cv::RotatedRect doc({400.f, 300.f}, {492.f, 346.f}, 2.f);
    cv::Point2f corners[4];
    doc.points(corners);
    std::vector<cv::Point> outline(corners, corners + 4);
    cv::fillConvexPoly(sheet, outline, cv::Scalar(236), cv::LINE_AA);
    cv::rectangle(sheet, {190, 170}, {290, 300}, cv::Scalar(70), cv::FILLED);
    for (int y = 190; y < 300; y += 25) cv::line(sheet, {320, y}, {560, y + 8}, cv::Scalar(120), 2);
    cv::putText(sheet, "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<", {170, 420}, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(40), 2);
    cv::Mat picture = sheet;
    std::vector<cv::Point2f> truth(corners, corners + 4);
    if (c.portrait) {
      cv::rotate(sheet, picture, cv::ROTATE_90_CLOCKWISE);
      for (cv::Point2f& t : truth) t = {static_cast<float>(sheet.rows - 1) - t.y, t.x};
    }
    ClassicPage page(picture, c.ppm);
    ASSERT_EQ(detect(page.holder), 0);
    const auto found = classicPositions(out);
    ASSERT_EQ(found.size(), 1u);
    Json::Value points(Json::arrayValue);
    for (const cv::Point2f& t : truth) {
      Json::Value point(Json::arrayValue);
      point.append(t.x);
      point.append(t.y);
      points.append(point);
    }
    const double diagonal = std::hypot(picture.cols, picture.rows);
    EXPECT_LT(cornerError(points, picture.rows, found[0]), 0.015 * diagonal);
    EXPECT_LT(static_cast<double>(found[0].Width) * found[0].Height, 0.5 * picture.cols * picture.rows);
  }
}

// 516 hands out the first record of the classic road only, as the record
// itself (its caller reads the output as a position, not as a list).
TEST_F(ClassicModule, FirstRecordCommand) {
  const cv::Mat two = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/scene004_two.jpg");
  ClassicPage page(two, 0);
  ASSERT_EQ(detect(page.holder), 0);
  const auto all = classicPositions(out);
  ASSERT_FALSE(all.empty());
  ASSERT_EQ(detect(page.holder, nullptr, 516), 0);
  ASSERT_NE(out, nullptr);
  const TBoundsResult& first = *reinterpret_cast<const TBoundsResult*>(out);
  EXPECT_EQ(first.docFormat, all[0].docFormat);
  for (const auto& [a, b] : {std::pair{first.LeftTop, all[0].LeftTop}, std::pair{first.RightTop, all[0].RightTop},
                             std::pair{first.RightBottom, all[0].RightBottom},
                             std::pair{first.LeftBottom, all[0].LeftBottom}}) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
  }
  // A page without a document gives no position (no whole-image fallback
  // as 511 has): the output is left as it was.
  ClassicPage blank(cv::Mat(432, 768, CV_8UC3, cv::Scalar::all(255)), 0);
  EXPECT_EQ(detect(blank.holder, nullptr, 516), 0);
  EXPECT_EQ(out, nullptr);
}

// Bad input: no images, images of two sizes, a blank page, noise, a
// one-pixel-high image. 511 processes single images: a page without a
// document answers the whole image.
TEST_F(ClassicModule, BadPagesAnswerWithoutPositions) {
  {
    common::container::RclHolder empty;
    EXPECT_EQ(detect(empty), 0);  // no page: nothing to do
    EXPECT_TRUE(classicPositions(out).empty());
  }
  {
    ClassicPage a(cv::Mat(100, 120, CV_8UC3, cv::Scalar::all(200)), 0);
    ClassicPage b(cv::Mat(80, 120, CV_8UC3, cv::Scalar::all(200)), 0);
    common::container::RclHolder both;
    both.addReferencesFromList(&a.holder.list());
    both.addReferencesFromList(&b.holder.list());
    EXPECT_EQ(detect(both), -20601);
  }
  {
    // A debug folder leaving its root is never written.
    const std::filesystem::path escape = std::filesystem::temp_directory_path() / ("docloc_escape_check-" + std::to_string(::getpid()));
    std::filesystem::remove_all(escape);
    const cv::Mat frame = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/scene001_frame.jpg");
    ClassicPage page(frame, 0);
    const std::string request = R"({"processParam":{"detectByNN":false,"forceDocID":643060834},"resultOutFolder":")" +
                                (std::filesystem::current_path().lexically_relative("/") / ".." / escape).string() +
                                R"("})";
    EXPECT_EQ(detect(page.holder, request.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(escape));
  }
  cv::Mat noise(432, 768, CV_8UC3);
  cv::randu(noise, 0, 255);
  struct Case {
    const char* name;
    cv::Mat image;
    int code;
  } cases[] = {{"blank", cv::Mat(432, 768, CV_8UC3, cv::Scalar::all(255)), 0},
               {"noise", noise, 0},
               {"one row", cv::Mat(1, 768, CV_8UC3, cv::Scalar::all(128)), -20601}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClassicPage page(c.image, 0);
    EXPECT_EQ(detect(page.holder), c.code);
    const auto found = classicPositions(out);
    if (c.code != 0) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].ObjArea, 100);
    EXPECT_EQ(found[0].Width, c.image.cols);
  }
}

// A page header may hold any int32 resolution (a host's request carries it
// as given): one no page is taken at is read as none, and the scan is
// searched as a frame without a resolution is.
TEST_F(ClassicModule, AResolutionNoPageIsTakenAtIsReadAsNone) {
  const cv::Mat picture = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/scene000_scan.jpg");
  ASSERT_FALSE(picture.empty());
  ClassicPage unknown(picture, 0);
  ASSERT_EQ(detect(unknown.holder), 0);
  const auto expected = classicPositions(out);
  ASSERT_FALSE(expected.empty());
  for (int32_t ppm : {std::numeric_limits<int32_t>::max(), 1000001}) {
    SCOPED_TRACE(ppm);
    ClassicPage page(picture, ppm);
    ASSERT_EQ(detect(page.holder), 0);
    const auto found = classicPositions(out);
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].LeftTop.x, expected[i].LeftTop.x);
      EXPECT_EQ(found[i].LeftTop.y, expected[i].LeftTop.y);
      EXPECT_EQ(found[i].RightBottom.x, expected[i].RightBottom.x);
      EXPECT_EQ(found[i].RightBottom.y, expected[i].RightBottom.y);
      EXPECT_EQ(found[i].docFormat, expected[i].docFormat);
    }
  }
}

// The request's numbers may be of any size: a demand beyond every int
// (a resolution, an area, an angle) is answered as the largest one an int
// holds is, not as a negative one.
TEST_F(ClassicModule, RequestNumbersBeyondTheIntRangeAreHeldToIt) {
  const cv::Mat picture = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/scene001_frame.jpg");
  ASSERT_FALSE(picture.empty());
  ClassicPage page(picture, 0);
  const auto positions = [&](const std::string& numbers) {
    const std::string request = R"({"processParam":{"detectByNN":false,)" + numbers + "}}";
    EXPECT_EQ(detect(page.holder, request.c_str()), 0) << numbers;
    std::vector<std::array<int32_t, 5>> found;
    for (const TBoundsResult& p : classicPositions(out))
      found.push_back({p.LeftTop.x, p.LeftTop.y, p.RightBottom.x, p.RightBottom.y, p.docFormat});
    return found;
  };
  // 2e6 dpi and a thousand times the image's area are beyond any document
  // already; 1e6 degrees allows every angle.
  EXPECT_EQ(positions(R"("minDPI":1e30)"), positions(R"("minDPI":2e6)"));
  EXPECT_EQ(positions(R"("documentAreaMin":1e30)"), positions(R"("documentAreaMin":1000)"));
  EXPECT_EQ(positions(R"("perspectiveAngle":1e30)"), positions(R"("perspectiveAngle":1e6)"));
}

// The request's face hint is taken when each of its sides lies on the page;
// the request may name any int32 values, and a side beside the page (an
// overflowing centre before) gives no hint.
TEST_F(ClassicModule, AFaceHintIsTakenOnlyWithinThePage) {
  const cv::Mat picture = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/scene001_frame.jpg");
  ASSERT_FALSE(picture.empty());
  ClassicPage page(picture, 0);
  struct Case {
    const char* rect;
    bool taken;
  } cases[] = {{R"("left":120,"bottom":151,"right":200,"top":251)", true},
               {R"("left":2147483647,"bottom":151,"right":200,"top":251)", false},
               {R"("left":120,"bottom":2147483647,"right":200,"top":251)", false},
               {R"("left":120,"bottom":151,"right":-2147483648,"top":251)", false},
               {R"("left":120,"bottom":151,"right":200,"top":-5)", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect);
    const std::string request =
        std::string(R"({"processParam":{"detectByNN":false},"boundsParam":{"FaceRect":{)") + c.rect + "}}}";
    EXPECT_EQ(detect(page.holder, request.c_str()), 0);
    EXPECT_EQ(module.faceValid, c.taken);
    if (c.taken) EXPECT_EQ(module.faceCentre, cv::Point2f(160, 201));
  }
}

// The centres of the faces found on the page, midway between their sides
// whatever int32 values the sides hold.
TEST(FaceCentres, MidwayBetweenTheSidesOfEachFace) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  TFaceDetectionItem faces[2]{};
  faces[0].FaceRect = TRect{10, 20, 30, 60};
  faces[1].FaceRect = TRect{kMax - 2, kMin, kMax, kMin + 4};
  TFaceDetectionResult result{};
  result.Count = 2;
  result.Res = faces;
  TResultContainer c{};
  c.result_type = 97;
  c.buf_length = sizeof(result);
  c.buffer = reinterpret_cast<uint8_t*>(&result);
  TResultContainerList list{1, &c};
  EXPECT_EQ(collectFaceCentres(&list), (std::vector<cv::Point>{{20, 40}, {kMax - 1, kMin + 2}}));
  result.Res = nullptr;
  EXPECT_TRUE(collectFaceCentres(&list).empty());
}

// ---------------------------------------------------------------- preparation

namespace {

BoundsProcessMode modeOf(std::vector<int32_t> kinds, std::vector<uint32_t> steps) {
  BoundsProcessMode m;
  m.imgType = std::move(kinds);
  m.imgAlg = std::move(steps);
  return m;
}

cv::Mat drawnCard() {
  cv::Mat image(120, 160, CV_8UC3, cv::Scalar(30, 60, 90));
  cv::rectangle(image, {30, 20}, {130, 90}, cv::Scalar(200, 220, 240), cv::FILLED);
  return image;
}

}  // namespace

TEST(ImagePreparation, ChannelKindsFromColourAndGrey) {
  BoundsModeParams params;
  ImagesListProcess images;
  images.setSource(eBPI_WHITE, drawnCard());
  std::vector<cv::Mat> out;
  EXPECT_EQ(prepareModeImages(images, modeOf({eBPI_WHITE_G}, {eBP_Mask}), cv::Mat(), params, out), 0);
  ASSERT_NE(images.find(eBPI_WHITE_R, 0), nullptr);
  ASSERT_NE(images.find(eBPI_WHITE_B, 0), nullptr);
  std::vector<cv::Mat> planes;
  cv::split(drawnCard(), planes);
  EXPECT_EQ(cv::norm(out[0], planes[1], cv::NORM_INF), 0);

  ImagesListProcess grey;
  cv::Mat g;
  cv::cvtColor(drawnCard(), g, cv::COLOR_BGR2GRAY);
  grey.setSource(eBPI_WHITE, g);
  grey.generateImage(eBPI_WHITE_R);
  for (int32_t kind : {eBPI_WHITE_R, eBPI_WHITE_G, eBPI_WHITE_B})
    EXPECT_EQ(grey.find(kind, 0)->image.data, g.data) << kind;
}

TEST(ImagePreparation, StepCacheAndRepeatedSteps) {
  BoundsModeParams params;
  params.workScale = 0.5f;
  ImagesListProcess images;
  images.setSource(eBPI_WHITE, drawnCard());
  std::vector<cv::Mat> once, twice, first, second;
  ASSERT_EQ(prepareModeImages(images, modeOf({eBPI_WHITE_Gray}, {eBP_Canny}), cv::Mat(), params, once), 0);
  const size_t items = images.size();
  ASSERT_EQ(prepareModeImages(images, modeOf({eBPI_WHITE_Gray}, {eBP_Canny, eBP_Canny}), cv::Mat(), params, twice), 0);
  EXPECT_EQ(images.size(), items);
  EXPECT_EQ(cv::norm(once[0], twice[0], cv::NORM_INF), 0);
  // Canny and Resize in either order find the same cached result.
  ASSERT_EQ(prepareModeImages(images, modeOf({eBPI_WHITE_Gray}, {eBP_Resize, eBP_Close}), cv::Mat(), params, first), 0);
  const size_t afterFirst = images.size();
  ASSERT_EQ(prepareModeImages(images, modeOf({eBPI_WHITE_Gray}, {eBP_Close, eBP_Resize}), cv::Mat(), params, second), 0);
  EXPECT_EQ(cv::norm(first[0], second[0], cv::NORM_INF), 0);
  EXPECT_EQ(images.size(), afterFirst + 1);  // only the closing of the full image is new
  EXPECT_EQ(first[0].cols, 80);
}

TEST(ImagePreparation, StepsAgainstOpenCv) {
  BoundsModeParams params;
  cv::Mat g;
  cv::cvtColor(drawnCard(), g, cv::COLOR_BGR2GRAY);
  struct Case {
    uint32_t step;
    cv::Mat expected;
  };
  cv::Mat canny, otsu, blur, closed;
  cv::Canny(g, canny, 20, 60, 3, false);
  cv::threshold(g, otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  cv::GaussianBlur(g, blur, {5, 5}, 0, 0, cv::BORDER_REFLECT_101);
  cv::morphologyEx(g, closed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, {21, 21}));
  for (const Case& c : {Case{eBP_Canny, canny}, Case{eBP_OTSU_CV, otsu}, Case{eBP_GaussianBlur, blur},
                        Case{eBP_Close, closed}}) {
    cv::Mat result;
    runPreparationStep(c.step, g, cv::Mat(), params, result);
    EXPECT_EQ(cv::norm(result, c.expected, cv::NORM_INF), 0) << c.step;
  }
}

TEST(ImagePreparation, MarginsLevelsAndEmptyLists) {
  cv::Mat g;
  cv::cvtColor(drawnCard(), g, cv::COLOR_BGR2GRAY);
  g.setTo(255);
  g(cv::Rect(0, 0, 40, 120)).setTo(0);
  g(cv::Rect(0, 0, 40, 120)) += 250;  // bright enough to stay white after binarisation
  BoundsModeParams params;
  params.ROIFlag = 1;
  params.ROIX1 = 10;
  ImagesListProcess images;
  images.setSource(eBPI_WHITE_Gray, g);
  std::vector<cv::Mat> out;
  ASSERT_EQ(prepareModeImages(images, modeOf({eBPI_WHITE_Gray}, {eBP_BinFixLevel}), cv::Mat(), params, out), 0);
  EXPECT_EQ(cv::countNonZero(out[0](cv::Rect(0, 0, 16, 120))), 0);
  EXPECT_GT(cv::countNonZero(out[0](cv::Rect(16, 0, 20, 120))), 0);
  ASSERT_EQ(prepareModeImages(images, modeOf({eBPI_WHITE_Gray}, {eBP_Canny}), cv::Mat(), params, out), 0);
  // Tiny image: lo = 255, hi = 254, level 254.5.
  cv::Mat tiny = (cv::Mat_<uint8_t>(1, 3) << 254, 255, 10), result;
  runPreparationStep(eBP_BinUsual_50, tiny, cv::Mat(), params, result);
  EXPECT_EQ(result.at<uint8_t>(0, 0), 0);
  EXPECT_EQ(result.at<uint8_t>(0, 1), 255);
  // Empty step list, missing kind, step without operation.
  for (const BoundsProcessMode& m : {modeOf({eBPI_WHITE_Gray}, {}), modeOf({eBPI_UV}, {eBP_Canny}),
                                     modeOf({eBPI_WHITE_Gray}, {eBP_Hough, eBP_Canny})}) {
    EXPECT_EQ(prepareModeImages(images, m, cv::Mat(), params, out), 1);
    EXPECT_TRUE(out[0].empty());
  }
  EXPECT_FALSE(stepHasOperation(eBP_OFF));
  EXPECT_FALSE(stepHasOperation(eBP_Rotate));
  EXPECT_TRUE(stepHasOperation(eBP_Open_Cert));
}

// ----------------------------------------------------------------- search

namespace {

LineGroup groupOf(cv::Point a, cv::Point b, int32_t contour) {
  LineSegment s;
  s.x1 = a.x, s.y1 = a.y, s.x2 = b.x, s.y2 = b.y;
  s.contourId = contour;
  std::vector<LineSegment> segs{s};
  orientSegments(segs);
  std::vector<LineGroup> groups;
  groupSimilarSegments(segs, {0}, 2.0f, groups, -1);
  return groups.front();
}

struct Scene {
  BoundsModeParams params;
  FormatCatalogue catalogue;
  DetectionContext context;
  std::vector<LineGroup> groups;
  Scene() {
    std::vector<DocumentFormatSize> sizes;
    defaultFormatSizes(sizes);
    catalogue.setFormatList(sizes);
    catalogue.setActiveFormats({0});
    context.params = &params;
    context.width = 1000;
    context.height = 1000;
  }
  // An ID-1 outline of 428 x 270 pixels whose top side is covered `top`.
  std::vector<CandidatePtr> run(float top = 1.0f) {
    groups = {groupOf({100, 100}, {528, 100}, 1),
              groupOf({100, 370}, {100 + static_cast<int>(428 * top), 370}, 2),
              groupOf({100, 100}, {100, 370}, 1), groupOf({528, 100}, {528, 370}, 2)};
    std::vector<const LineGroup*> a{&groups[0], &groups[1]}, b{&groups[2], &groups[3]};
    std::vector<CandidatePtr> candidates;
    enumerateSideQuadruples(a, b, catalogue, context, 50, candidates, 1);
    return candidates;
  }
};

}  // namespace

TEST(LineSearch, QuadranglesFromFourGroups) {
  Scene s;
  auto found = s.run();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0]->width, 428, 1);
  EXPECT_NEAR(found[0]->height, 270, 1);
  EXPECT_EQ(found[0]->format, 0);
  // Proportion probability at corner deviation 0 lifted by the deviation term.
  EXPECT_GT(found[0]->probabilityByProportion, 0.95f);
  // A side covered 15 % is never a candidate; a minimum side above the
  // outline or a minimum area above it neither.
  EXPECT_TRUE(s.run(0.15f).empty());
  s.context.minimumSide = 300;
  EXPECT_TRUE(s.run().empty());
  s.context.minimumSide = 0;
  s.params.minimumDocumentArea = 428 * 271;
  EXPECT_TRUE(s.run().empty());
}

TEST(LineSearch, ProportionProbabilityFormula) {
  // 0.99 at corner deviation 0 gives 0.9636; at 17 or more 0.95.
  for (auto [deviation, expected] : {std::pair{0.0f, 0.9636f}, std::pair{17.0f, 0.95f}, std::pair{30.0f, 0.95f}}) {
    const float q = 0.99f, u = (deviation - 7.0f) / 10.0f;
    const float lifted = (1.0f - std::min(u, 1.0f)) * 0.01f * (q - 0.95f) / (1.0f - 0.95f) + 0.95f;
    EXPECT_NEAR(lifted, expected, 1e-4) << deviation;
  }
}

TEST(LineSearch, BorderLinesAndDpiFilter) {
  BoundsModeParams params;
  cv::Mat image(300, 300, CV_8UC1, cv::Scalar(0));
  cv::rectangle(image, {0, 10}, {150, 200}, cv::Scalar(255), cv::FILLED);
  std::vector<LineSegment> segments;
  SegmentContext context;
  ASSERT_EQ(extractContourLines({image}, params, 1.0, segments, context), 0);
  for (const LineSegment& s : segments) EXPECT_FALSE(s.x1 < 3 && s.x2 < 3);
  EXPECT_EQ(extractContourLines({}, params, 1.0, segments, context), 1);

  auto candidate = std::make_shared<DocumentCandidate>();
  candidate->format = 0;
  candidate->width = 250;
  candidate->height = 158;
  std::vector<CandidatePtr> list{candidate};
  Json::Value request;
  request["processParam"]["minDPI"] = 300;
  filterCandidatesByDpiAndAngle(request, list, 0.25f);
  EXPECT_TRUE(list.empty());
  list = {candidate};
  request["processParam"]["minDPI"] = 290;
  filterCandidatesByDpiAndAngle(request, list, 0.25f);
  EXPECT_EQ(list.size(), 1u);
  candidate->cornerDeviation = 9.5f;
  request["processParam"]["perspectiveAngle"] = 8;
  filterCandidatesByDpiAndAngle(request, list, 0.25f);
  EXPECT_TRUE(list.empty());
}

// A second search takes over the first one's segments: the contours of its
// own gathering are numbered on from those, never again from 1.
TEST(LineSearch, ContourNumbersRunThroughTheDetection) {
  BoundsModeParams params;
  params.ThresholdBin = 150;  // between the desk and the card
  ImagesListProcess images;
  images.setSource(eBPI_WHITE_Gray, [] {
    cv::Mat grey;
    cv::cvtColor(drawnCard(), grey, cv::COLOR_BGR2GRAY);
    return grey;
  }());
  BoundsProcessMode first = modeOf({eBPI_WHITE_Gray}, {eBP_BinFixLevel}),
                    second = modeOf({eBPI_WHITE_Gray}, {eBP_Canny}), search;
  search.ProcessType = 1;
  const std::vector<const BoundsProcessMode*> modes{&first, &search, &second, &search};
  std::vector<SearchRecord> records(modes.size());
  SegmentContext context;
  size_t next = 0;
  gatherSearchLines(modes, 0, records, images, params, next, context);
  ASSERT_EQ(next, 1u);
  ASSERT_FALSE(records[1].segments.empty());
  std::set<int32_t> earlier;
  for (const LineSegment& s : records[1].segments) earlier.insert(s.contourId);
  gatherSearchLines(modes, 2, records, images, params, next, context);
  ASSERT_EQ(next, 3u);
  size_t own = 0;
  for (const LineSegment& s : records[3].segments)
    if (std::find_if(records[1].segments.begin(), records[1].segments.end(), [&](const LineSegment& e) {
          return e.x1 == s.x1 && e.y1 == s.y1 && e.x2 == s.x2 && e.y2 == s.y2 && e.contourId == s.contourId;
        }) == records[1].segments.end()) {
      ++own;
      EXPECT_EQ(earlier.count(s.contourId), 0u) << s.contourId;
    }
  EXPECT_GT(own, 0u);
}

// ---------------------------------------------------------------- scoring

TEST(CandidateScoring, PenaltiesCoverageAndSize) {
  Scene s;
  auto found = s.run();
  ASSERT_EQ(found.size(), 1u);
  found[0]->combinedProbability = 0.95f;
  scoreCandidates({0}, found, 0, s.context);
  const float shared = found[0]->sharedContours;
  EXPECT_EQ(shared, 2);  // first with third and second with fourth share a contour
  EXPECT_NEAR(found[0]->penaltySum, (4 - shared) * -0.0075f, 1e-4);
  EXPECT_NEAR(found[0]->probability, 0.95f + found[0]->penaltySum, 1e-5);

  // rateCandidatesBySize on 100, 300, 200 gives 1/3, 1 and 0.
  std::vector<CandidatePtr> sized;
  for (float w : {50.0f, 150.0f, 100.0f}) {
    auto c = std::make_shared<DocumentCandidate>();
    c->width = w;
    c->height = w;
    sized.push_back(c);
  }
  std::vector<int32_t> order;
  rateCandidatesBySize({0, 1, 2}, sized, order, false);
  EXPECT_NEAR(sized[0]->probability, 1.0f / 3, 1e-6);
  EXPECT_FLOAT_EQ(sized[1]->probability, 1.0f);
  EXPECT_FLOAT_EQ(sized[2]->probability, 0.0f);
  EXPECT_EQ(order.front(), 1);
  std::vector<int32_t> top;
  topCandidates(10, {0, 1, 2}, sized, top);
  EXPECT_EQ(top.size(), 3u);
}

TEST(CandidateScoring, SideCoverageLimits) {
  Scene s;
  auto found = s.run();
  ASSERT_EQ(found.size(), 1u);
  DocumentCandidate& c = *found[0];
  LineGroup weak = groupOf({100, 370}, {121, 370}, 9);  // 5 % of the side
  c.sides[1].group = &weak;
  int32_t count = 0;
  float sum = 0;
  EXPECT_TRUE(checkCandidateSides(c, 0.1f, 0.2f, false, count, sum));
  c.scored = false;
  scoreCandidates({0}, found, 0, s.context);
  EXPECT_FLOAT_EQ(c.probability, 0.1f);
  LineGroup fair = groupOf({100, 370}, {165, 370}, 9);  // 15 %
  c.sides[1].group = &fair;
  count = 0;
  EXPECT_FALSE(checkCandidateSides(c, 0.1f, 0.2f, false, count, sum));
  LineGroup border = s.groups[2];
  border.imageBorder = true;
  c.sides[2].group = &border;
  count = 0;
  EXPECT_TRUE(checkCandidateSides(c, 0.1f, 0.2f, false, count, sum));
}

TEST(CandidateScoring, MrzBandDistanceAndRamp) {
  EXPECT_FLOAT_EQ(mrzBandDistance({0, 0, 100, 0}, {0, 2, 100, 2}), 2.0f);
  EXPECT_FLOAT_EQ(mrzBandDistance({0, 0, 100, 0}, {100, 2, 0, 2}), 2.0f);  // endpoints exchanged
  Scene s;
  auto found = s.run();
  ASSERT_EQ(found.size(), 1u);
  found[0]->mrzFit = true;
  found[0]->mrzPositionFit = 0.9f;
  found[0]->mrzCornerFit = 1.0f;
  scoreCandidates({0}, found, 0, s.context);
  EXPECT_NEAR(found[0]->mrzPositionTerm, -0.05f, 1e-5);
}

namespace {

// Corners of a w x h rectangle, tilted about both axes and set at `depth`
// before a pinhole camera of focal length f, as the camera sees them about
// the image centre (cx, cy): left-top, right-top, right-bottom, left-bottom.
std::array<cv::Point2f, 4> cameraView(double w, double h, double tiltX, double tiltY, double depth, double f,
                                      cv::Point2f centre) {
  const cv::Matx33d rx(1, 0, 0, 0, std::cos(tiltX), -std::sin(tiltX), 0, std::sin(tiltX), std::cos(tiltX));
  const cv::Matx33d ry(std::cos(tiltY), 0, std::sin(tiltY), 0, 1, 0, -std::sin(tiltY), 0, std::cos(tiltY));
  const cv::Vec3d plane[4] = {{-w / 2, -h / 2, 0}, {w / 2, -h / 2, 0}, {w / 2, h / 2, 0}, {-w / 2, h / 2, 0}};
  std::array<cv::Point2f, 4> out;
  for (size_t i = 0; i < 4; ++i) {
    const cv::Vec3d p = ry * (rx * plane[i]) + cv::Vec3d(30, -20, depth);
    out[i] = {static_cast<float>(centre.x + f * p[0] / p[2]), static_cast<float>(centre.y + f * p[1] / p[2])};
  }
  return out;
}

}  // namespace

// Undoing the perspective gives back a tilted rectangle's proportion and the
// camera's focal length; a parallelogram keeps its sides' ratio; a
// quadrangle no camera sees as a rectangle has no proportion.
TEST(CandidateScoring, RectifiedAspectOfCameraViews) {
  const cv::Point2f centre(384, 216);
  struct Case {
    double w, h, tiltX, tiltY, f;
  } cases[] = {
      {85.6, 54.0, 0.5, 0.4, 800},   // ID-1 tilted about both axes
      {85.6, 54.0, 0.4, 0.6, 600},   // closer camera, stronger perspective
      {125.0, 88.0, 0.5, -0.4, 1200},
      {176.0, 125.0, -0.35, 0.45, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w / c.h);
    const auto corners = cameraView(c.w, c.h, c.tiltX, c.tiltY, 200, c.f, centre);
    float ratio = 0, focal = 0;
    ASSERT_TRUE(rectifiedAspect(corners, centre, ratio, focal));
    EXPECT_NEAR(ratio, c.w / c.h, 0.01 * c.w / c.h);
    EXPECT_NEAR(focal, c.f, 0.02 * c.f);
    const float seen = std::hypot(corners[1].x - corners[0].x, corners[1].y - corners[0].y) /
                       std::hypot(corners[3].x - corners[0].x, corners[3].y - corners[0].y);
    EXPECT_GT(std::fabs(seen - c.w / c.h), 0.05 * c.w / c.h);  // the view alone would mislead
  }
  float ratio = 0, focal = -1;
  // Tilted about one axis only: the far side is shorter, the other two stay
  // parallel, and every focal length fits.
  EXPECT_FALSE(rectifiedAspect(cameraView(85.6, 54.0, 0.5, 0.0, 200, 800, centre), centre, ratio, focal));
  ASSERT_TRUE(rectifiedAspect({cv::Point2f(100, 100), {300, 120}, {320, 220}, {120, 200}}, centre, ratio, focal));
  EXPECT_EQ(focal, 0.0f);
  EXPECT_NEAR(ratio, std::hypot(200.0, 20.0) / std::hypot(20.0, 100.0), 1e-4);
  // Both vanishing points on the same side of the centre: a right angle
  // there would need an imaginary focal length.
  EXPECT_FALSE(rectifiedAspect({cv::Point2f(240, 130), {550, 150}, {540, 250}, {140, 290}}, centre, ratio, focal));
  EXPECT_FALSE(rectifiedAspect({cv::Point2f(0, 0), {0, 0}, {0, 0}, {0, 0}}, centre, ratio, focal));
}

// One page of an open booklet against the booklet's outline: the page's
// side edges, its outer edge and a fold half way across the booklet. Lines
// in work pixels: side edges at x = 100 and 350 from y = 100 to 450, the
// lower outer edge at y = 100, the upper one at `top`, the fold at `fold`.
TEST(CandidateScoring, PageOfAnOpenBooklet) {
  struct Case {
    const char* what;
    int fold, top;
    float sideCoverage, foldCoverage, farCoverage;
    bool upperPage, otherOuterEdge, slotsTurned, expected;
  } cases[] = {
      {"lower page", 275, 450, 1.0f, 1.0f, 1.0f, false, false, false, true},
      {"upper page", 275, 450, 1.0f, 1.0f, 1.0f, true, false, false, true},
      {"booklet's sides in the other slots", 275, 450, 1.0f, 1.0f, 1.0f, false, false, true, true},
      {"fold off the middle by perspective", 300, 470, 0.9f, 0.8f, 0.7f, false, false, false, true},
      {"fold a third of the way", 217, 450, 1.0f, 1.0f, 1.0f, false, false, false, false},
      {"side edges stop at the fold", 275, 450, 0.55f, 1.0f, 1.0f, false, false, false, false},
      {"no drawn fold", 275, 450, 1.0f, 0.3f, 1.0f, false, false, false, false},
      {"far edge hardly drawn", 275, 450, 1.0f, 1.0f, 0.4f, false, false, false, false},
      {"another line below the page", 275, 450, 1.0f, 1.0f, 1.0f, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LineGroup left = groupOf({100, 100}, {100, 450}, 1), right = groupOf({350, 100}, {350, 450}, 2);
    const LineGroup bottom = groupOf({100, 100}, {350, 100}, 3), top = groupOf({100, c.top}, {350, c.top}, 4);
    const LineGroup fold = groupOf({100, c.fold}, {350, c.fold}, 5), below = groupOf({100, 90}, {350, 90}, 6);
    DocumentCandidate page, booklet;
    const LineGroup* outer = c.upperPage ? &top : &bottom;
    const LineGroup* far = c.upperPage ? &bottom : &top;
    page.sides[0].group = outer;
    page.sides[1].group = &fold;
    page.sides[1].coverageRatio = c.foldCoverage;
    page.sides[2].group = &left;
    page.sides[3].group = &right;
    const size_t across = c.slotsTurned ? 2 : 0, ends = 2 - across;
    booklet.sides[across].group = &left;
    booklet.sides[across + 1].group = &right;
    booklet.sides[across].coverageRatio = booklet.sides[across + 1].coverageRatio = c.sideCoverage;
    booklet.sides[ends].group = c.otherOuterEdge ? &below : outer;
    booklet.sides[ends + 1].group = far;
    booklet.sides[ends + 1].coverageRatio = c.farCoverage;
    EXPECT_EQ(isSpreadHalf(page, booklet), c.expected);
    // The booklet is no page of its page.
    EXPECT_FALSE(isSpreadHalf(booklet, page));
  }
  DocumentCandidate empty;
  EXPECT_FALSE(isSpreadHalf(empty, empty));
}

// ------------------------------------------------------------ frame series

namespace {

cv::Mat shifted(const cv::Mat& picture, int dx) {
  cv::Mat out;
  const cv::Mat t = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, 0);
  cv::warpAffine(picture, out, t, picture.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return out;
}

}  // namespace

TEST_F(ClassicModule, SeriesCountsFramesInTheSamePlace) {
  const cv::Mat picture = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/scene001_frame.jpg");
  const char* request = R"({"boundsParam":{"processImageCountMax":3},"processParam":{"detectByNN":false}})";
  // The document stays for two frames, moves, then stays.
  const int shifts[] = {0, 0, 80, 80, 80, 80};
  const int counts[] = {1, 2, 0, 1, 2, 3};
  for (size_t f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    ClassicPage page(shifted(picture, shifts[f]), 0);
    out = nullptr;
    const int code = module.process(523, &page.holder.list(), request, &out, nullptr);
    EXPECT_EQ(module.lastSeriesCount, counts[f]);
    EXPECT_EQ(code, f == 5 ? 0 : -20607);
    if (f == 5) EXPECT_EQ(classicPositions(out).size(), 1u);
  }
  // A smallest document area above the document clears the series.
  ClassicPage page(picture, 0);
  const char* large = R"({"boundsParam":{"processImageCountMax":1},"processParam":{"detectByNN":false,"documentAreaMin":0.5}})";
  EXPECT_EQ(module.process(523, &page.holder.list(), large, &out, nullptr), -20607);
  EXPECT_EQ(module.seriesHolder().list().Count, 0u);
  // With the default count the first frame with a document completes, and
  // a count of 0 completes even a frame without one.
  char* text = nullptr;
  EXPECT_EQ(module.process(523, &page.holder.list(), R"({"processParam":{"detectByNN":false}})", &out, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, R"({"Result":true})");
  ClassicPage blank(cv::Mat(432, 768, CV_8UC3, cv::Scalar::all(255)), 0);
  EXPECT_EQ(module.process(523, &blank.holder.list(),
                           R"({"boundsParam":{"processImageCountMax":0},"processParam":{"detectByNN":false}})", &out,
                           nullptr),
            0);
  EXPECT_TRUE(classicPositions(out).empty());
}

// A 30-frame clip: the card is moved about the desk for 21 frames (each
// frame at least 45 pixels, more than a tenth of the card's width, from the
// last), then stays for nine frames; every frame has its own sensor noise.
// With three frames asked for, the series restarts while the card moves and
// completes on the third frame after it came to rest.
TEST_F(ClassicModule, ClipOfAMovingThenStillCard) {
  const cv::Mat picture = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/scene001_frame.jpg");
  ASSERT_FALSE(picture.empty());
  const char* request = R"({"boundsParam":{"processImageCountMax":3},"processParam":{"detectByNN":false}})";
  cv::RNG random(30);
  for (int f = 0; f < 30; ++f) {
    SCOPED_TRACE(f);
    const bool moving = f < 21;
    const double dx = moving && f < 20 ? (f % 2 == 0 ? -45 : 45) : 0;
    const double dy = moving && f < 20 ? (f % 3 - 1) * 20 : 0;
    cv::Mat frame;
    const cv::Mat t = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::warpAffine(picture, frame, t, picture.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Mat noise(frame.size(), CV_16SC3);
    random.fill(noise, cv::RNG::NORMAL, 0, 4);
    cv::Mat noisy;
    frame.convertTo(noisy, CV_16SC3);
    noisy += noise;
    noisy.convertTo(frame, CV_8UC3);
    ClassicPage page(frame, 0);
    out = nullptr;
    const int code = module.process(523, &page.holder.list(), request, &out, nullptr);
    // 1 on the first frame, 0 while moving (and on the first still frame,
    // which lies away from the last moving one), then 1, 2, 3...
    const int expected = f == 0 ? 1 : f <= 20 ? 0 : f - 20;
    EXPECT_EQ(module.lastSeriesCount, expected);
    EXPECT_EQ(module.seriesHolder().list().Count, 1u);  // the card was found on the frame
    EXPECT_EQ(code, expected >= 3 ? 0 : -20607);
    if (expected >= 3) EXPECT_EQ(classicPositions(out).size(), 1u);
  }
}

TEST(SeriesComparison, SamePlaceTurnedAndCounts) {
  auto position = [](int x, int y, int w, int h) {
    TBoundsResult p{};
    p.LeftBottom = {x, y};
    p.RightBottom = {x + w, y};
    p.RightTop = {x + w, y + h};
    p.LeftTop = {x, y + h};
    p.Width = w;
    p.Height = h;
    return p;
  };
  auto listOf = [](std::vector<TBoundsResult>& records, common::container::RclHolder& holder) {
    for (TBoundsResult& r : records) {
      TResultContainer c{};
      c.result_type = 85;
      c.buf_length = sizeof r;
      c.buffer = reinterpret_cast<uint8_t*>(&r);
      holder.add(c);
    }
    return &holder.list();
  };
  std::vector<TBoundsResult> a{position(100, 100, 200, 120)}, near{position(115, 100, 200, 120)},
      far{position(130, 100, 200, 120)}, two{position(100, 100, 200, 120), position(400, 100, 200, 120)};
  TBoundsResult turned = a[0];
  std::swap(turned.LeftBottom, turned.RightTop);
  std::swap(turned.RightBottom, turned.LeftTop);
  std::vector<TBoundsResult> turnedList{turned};
  common::container::RclHolder ha, hn, hf, ht, h2;
  EXPECT_FALSE(isSeriesPositionChanged(listOf(a, ha), listOf(near, hn), 0.1f));
  EXPECT_TRUE(isSeriesPositionChanged(&ha.list(), listOf(far, hf), 0.1f));
  EXPECT_FALSE(isSeriesPositionChanged(&ha.list(), &hf.list(), 0.2f));
  EXPECT_FALSE(isSeriesPositionChanged(&ha.list(), listOf(turnedList, ht), 0.1f));
  EXPECT_TRUE(isSeriesPositionChanged(&ha.list(), listOf(two, h2), 0.1f));

  DocumentCandidate c;
  fullImageCandidate(100, 200, 0, c);
  EXPECT_EQ(c.angle, 90);
  EXPECT_EQ(c.width, 200);
  EXPECT_EQ(c.height, 100);
  EXPECT_EQ(c.corners[0], cv::Point2f(100, 0));
  EXPECT_EQ(c.corners[3], cv::Point2f(0, 0));
}

TEST(FaceMetadata, LargestBoxWhollyInside) {
  struct Case {
    const char* faces;
    int result;
    int left, bottom, right, top;
  } cases[] = {
      {R"([{"bounds":{"x":10,"y":20,"width":30,"height":40}}])", 0, 10, 20, 40, 60},
      {R"([{"bounds":{"x":71,"y":0,"width":30,"height":40}},{"bounds":{"x":0,"y":0,"width":5,"height":5}}])", 0, 0, 0,
       5, 5},  // the larger one passes the right edge by one pixel
      {R"([{"bounds":{"x":0,"y":0,"width":10,"height":10}},{"bounds":{"x":50,"y":50,"width":10,"height":10}}])", 0, 0,
       0, 10, 10},
      {R"([{"bounds":{"x":5,"y":5,"width":0,"height":10}}])", 1, 0, 0, 0, 0},
      {R"([{"bounds":{"x":0,"y":0,"width":1e20,"height":10}},{"bounds":{"x":1,"y":2,"width":3,"height":4}}])", 0, 1,
       2, 4, 6},  // a size beyond every integer is a box outside the image, not an error
      {R"([])", 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faces);
    Json::Value request, target(Json::objectValue), faces;
    std::istringstream(c.faces) >> faces;
    request["faceMetadata"] = faces;
    EXPECT_EQ(readFaceMetadata(request, target, 100, 100), c.result);
    EXPECT_EQ(target.isMember("FaceRect"), c.result == 0);
    if (c.result != 0) continue;
    EXPECT_EQ(target["FaceRect"]["left"].asInt(), c.left);
    EXPECT_EQ(target["FaceRect"]["bottom"].asInt(), c.bottom);
    EXPECT_EQ(target["FaceRect"]["right"].asInt(), c.right);
    EXPECT_EQ(target["FaceRect"]["top"].asInt(), c.top);
  }
}

// Command 522 appends groups; the groups of both calls reach the catalogue.
TEST_F(ClassicModule, AdditionalGroupsKeepBoth) {
  EXPECT_EQ(module.process(522, nullptr, R"({"AdditionalDocGroups":"ID1"})", nullptr, nullptr), 0);
  EXPECT_EQ(module.process(522, nullptr, R"({"AdditionalDocGroups":"A4"})", nullptr, nullptr), 0);
  EXPECT_EQ(module.additionalGroups, (std::vector<std::string>{"ID1", "A4"}));
  const cv::Mat picture = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/scene001_frame.jpg");
  ClassicPage page(picture, 0);
  ASSERT_EQ(detect(page.holder), 0);
  bool a4 = false;
  for (const auto& f : module.catalogue.formatList()) a4 = a4 || f.format == 4;
  EXPECT_TRUE(a4);
}

// A frame taken whole ends its series at once; the frame after it is judged
// on its own: a blank frame leaves the series incomplete rather than
// completing it with no position.
TEST_F(ClassicModule, AWholeImageFrameDoesNotCompleteTheFramesAfterIt) {
  ClassicPage blank(cv::Mat(432, 768, CV_8UC3, cv::Scalar::all(255)), 0);
  const char* whole =
      R"({"boundsParam":{"processImageCountMax":3},"processParam":{"detectByNN":false,"singleImageProcess":true}})";
  EXPECT_EQ(module.process(523, &blank.holder.list(), whole, &out, nullptr), 0);
  EXPECT_EQ(classicPositions(out).size(), 1u);
  const char* plain = R"({"boundsParam":{"processImageCountMax":3},"processParam":{"detectByNN":false}})";
  out = nullptr;
  EXPECT_EQ(module.process(523, &blank.holder.list(), plain, &out, nullptr), -20607);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(module.seriesHolder().list().Count, 0u);
}

// A series frame of two pages: each page is searched on its own images, so
// each gives its document.
TEST_F(ClassicModule, ASeriesFrameOfTwoPagesLocatesBoth) {
  const cv::Mat picture = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/scene001_frame.jpg");
  ASSERT_FALSE(picture.empty());
  ClassicPage first(picture, 0), second(shifted(picture, 80), 0);
  common::container::RclHolder both;
  both.addReferencesFromList(&first.holder.list());
  TResultContainer page1 = second.holder.list().List[0];
  page1.page_idx = 1;
  both.add(page1);
  const char* request = R"({"processParam":{"detectByNN":false}})";
  ASSERT_EQ(module.process(523, &both.list(), request, &out, nullptr), 0);
  const auto found = classicPositions(out);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_GT(std::abs(found[1].Center.x - found[0].Center.x), 60);
}

// The end of the classic search: the best candidate in front of the further
// pages found beside it, or the MRZ's own document when further pages stand
// beside a best candidate that does not fit the MRZ.
TEST(LineSearch, FinalPositionsBesideTheMrzDocument) {
  auto card = [](float x, float fitPosition, float fitCorner) {
    auto c = std::make_shared<DocumentCandidate>();
    resetCandidate(*c);
    c->format = 0;
    c->width = 428, c->height = 270;
    c->combinedProbability = c->probability = 0.95f;
    c->corners = {cv::Point2f(x, 10), cv::Point2f(x + 428, 10), cv::Point2f(x + 428, 280), cv::Point2f(x, 280)};
    c->centre = {x + 214, 145};
    c->mrzPositionFit = fitPosition;
    c->mrzCornerFit = fitCorner;
    return c;
  };
  TBoundsResult mrzDocument{};
  mrzDocument.docFormat = 0;
  mrzDocument.Width = 430, mrzDocument.Height = 272;
  mrzDocument.LeftBottom = {500, 10}, mrzDocument.RightBottom = {930, 10};
  mrzDocument.RightTop = {930, 282}, mrzDocument.LeftTop = {500, 282};
  struct Row {
    const char* name;
    float fitPosition, fitCorner;
    bool besidePage, withMrz;
    size_t positions;
    bool mrzDocumentTaken;
  } rows[] = {{"further page, best off the MRZ", 0.90f, 0.95f, true, true, 1, true},
              {"further page, best's corners off the MRZ", 0.95f, 0.85f, true, true, 1, true},
              {"further page, best on the MRZ", 0.95f, 0.95f, true, true, 2, false},
              {"further page, no MRZ document", 0.90f, 0.95f, true, false, 2, false},
              {"best alone off the MRZ", 0.90f, 0.95f, false, true, 1, false}};
  BoundsModeParams params;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CandidatePtr best = card(20, r.fitPosition, r.fitCorner);
    std::vector<CandidatePtr> finalList;
    if (r.besidePage) finalList.push_back(card(520, 1, 1));
    std::vector<TBoundsResult> mrz;
    if (r.withMrz) mrz.push_back(mrzDocument);
    std::vector<TBoundsResult> positions;
    placeFinalPositions(Json::Value(Json::objectValue), params, *best, finalList, mrz, nullptr, 1.0f, positions);
    ASSERT_EQ(positions.size(), r.positions);
    EXPECT_EQ(positions.front().LeftTop.x == 500 && positions.front().Width == 430, r.mrzDocumentTaken);
  }
}

// A series frame of two pages of different sizes, each taken whole: each
// page's position spans that page, not the first page's size.
TEST_F(ClassicModule, PagesOfDifferentSizesAreMeasuredOnTheirOwnImages) {
  ClassicPage large(cv::Mat(432, 768, CV_8UC3, cv::Scalar::all(255)), 0);
  ClassicPage small(cv::Mat(300, 500, CV_8UC3, cv::Scalar::all(255)), 0);
  common::container::RclHolder both;
  both.addReferencesFromList(&large.holder.list());
  TResultContainer page1 = small.holder.list().List[0];
  page1.page_idx = 1;
  both.add(page1);
  const char* whole = R"({"processParam":{"detectByNN":false,"singleImageProcess":true}})";
  ASSERT_EQ(module.process(523, &both.list(), whole, &out, nullptr), 0);
  std::map<uint32_t, TBoundsResult> byPage;
  for (uint32_t i = 0; out != nullptr && i < out->Count; ++i)
    if (out->List[i].result_type == 85)
      byPage[out->List[i].page_idx] = *reinterpret_cast<const TBoundsResult*>(out->List[i].buffer);
  ASSERT_EQ(byPage.size(), 2u);
  const struct {
    uint32_t page;
    int32_t width, height;
  } pages[] = {{0, 768, 432}, {1, 500, 300}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    const TBoundsResult& r = byPage[p.page];
    EXPECT_EQ(std::max({r.LeftTop.x, r.RightTop.x, r.RightBottom.x, r.LeftBottom.x}) + 1, p.width);
    EXPECT_EQ(std::max({r.LeftTop.y, r.RightTop.y, r.RightBottom.y, r.LeftBottom.y}) + 1, p.height);
  }
}

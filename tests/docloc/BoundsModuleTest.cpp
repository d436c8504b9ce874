// The document-location module by its commands: the network road on
// held-out generated scenes against their truth, the numbering of pages,
// the switches, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

#include "common/ScratchFolder.h"
#include "common/files/FilePathCallback.h"
#include "MrzSizeResult.h"
#include "common/DebugViewSwitch.h"
#include "docloc/module/Bounds.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/device_type_records.h"
#include "results/records/video_document_position_records.h"
#include "results/records/visual_field_records.h"

namespace {

std::string g_boundsFolder;

void answerFromBoundsFolder(const char* name, char* answer) {
  const std::string path = g_boundsFolder + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// Held-out scenes whose corners keep 8 % of the image from its border: the
// road drops detections nearer than 5 % (distFromBorderMax).
const std::string kHeldoutScenes = std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/heldout/";

// A page image as a host hands it: rows stored bottom-up.
struct HeldoutPage {
  explicit HeldoutPage(const cv::Mat& picture, uint32_t listIndex = 0, uint32_t light = 6) {
    cv::Mat view;
    if (!picture.empty()) cv::flip(picture, view, 0);
    raw = rawImageFromMat(view, 11811, 11811);
    TResultContainer c{};
    c.result_type = 1;
    c.light = light;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    c.list_idx = listIndex;
    holder.add(c);
  }
  ~HeldoutPage() { FreeRawImageBlocks(raw); }
  TRawImageContainer raw{};
  common::container::RclHolder holder;
};

std::vector<std::pair<TBoundsResult, TResultContainer>> boundsPositions(const TResultContainerList* list) {
  std::vector<std::pair<TBoundsResult, TResultContainer>> out;
  for (uint32_t i = 0; list && i < list->Count; ++i)
    if (list->List[i].result_type == 85)
      out.push_back({*reinterpret_cast<const TBoundsResult*>(list->List[i].buffer), list->List[i]});
  return out;
}

// Mean distance of the truth corners (picture rows, turned to buffer rows)
// to the nearest corners of the position.
double boundsCornerError(const Json::Value& corners, int32_t height, const TBoundsResult& p) {
  const POINT found[4] = {p.LeftTop, p.RightTop, p.RightBottom, p.LeftBottom};
  double sum = 0;
  for (const Json::Value& c : corners) {
    const double x = c[0].asDouble(), y = height - 1 - c[1].asDouble();
    double best = 1e18;
    for (const POINT& f : found) best = std::min(best, std::hypot(f.x - x, f.y - y));
    sum += best;
  }
  return sum / 4.0;
}

class BoundsModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_boundsFolder = TAVRIN_DATA_DIR;
    SetFilePathFunction(&answerFromBoundsFolder);
  }
  static void TearDownTestSuite() { SetFilePathFunction(nullptr); }
  void SetUp() override {
    g_boundsFolder = TAVRIN_DATA_DIR;
    ASSERT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(module.pagesDetector().ready);
  }
  int detect(common::container::RclHolder& in, const char* json = nullptr) {
    out = nullptr;
    return module.process(511, &in.list(), json, &out, nullptr);
  }
  Bounds module;
  TResultContainerList* out = nullptr;
};

}  // namespace

TEST_F(BoundsModule, HeldOutScenesMeetTheCornerAim) {
  size_t documents = 0, found = 0;
  double worst = 0, total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kHeldoutScenes)) {
    if (entry.path().extension() != ".jpg") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const cv::Mat picture = cv::imread(entry.path().string(), cv::IMREAD_COLOR);
    std::ifstream in(entry.path().parent_path() / (entry.path().stem().string() + ".json"));
    Json::Value truth;
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &truth, nullptr));
    HeldoutPage page(picture);
    ASSERT_EQ(detect(page.holder), 0);
    const auto found_ = boundsPositions(out);
    const double diagonal = std::hypot(picture.cols, picture.rows);
    EXPECT_EQ(found_.size(), truth["documents"].size());
    for (const Json::Value& doc : truth["documents"]) {
      ++documents;
      double best = 1e18;
      for (const auto& [p, c] : found_) best = std::min(best, boundsCornerError(doc["corners"], picture.rows, p));
      if (found_.empty()) continue;
      ++found;
      const double share = best / diagonal;
      worst = std::max(worst, share);
      total += share;
      EXPECT_LE(share, 0.02);
    }
  }
  EXPECT_EQ(documents, 12u);
  EXPECT_EQ(found, documents);
  std::printf("held-out scenes: %zu documents, found %zu, mean corner error %.2f %%, worst %.2f %% of the diagonal\n",
              documents, found, 100.0 * total / std::max<size_t>(found, 1), 100.0 * worst);
}

TEST_F(BoundsModule, PagesAreNumberedByTheirListIndex) {
  const cv::Mat two = cv::imread(kHeldoutScenes + "scene004_two.jpg", cv::IMREAD_COLOR);
  HeldoutPage page(two, 2);
  ASSERT_EQ(detect(page.holder), 0);
  const auto found = boundsPositions(out);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].second.page_idx, 200u);
  EXPECT_EQ(found[1].second.page_idx, 201u);
  EXPECT_EQ(found[0].second.list_idx, 2u);
  EXPECT_EQ(found[0].first.docFormat, 0);
}

TEST_F(BoundsModule, RequestsThatReplaceTheNetwork) {
  HeldoutPage page(cv::Mat(300, 400, CV_8UC3, cv::Scalar(200, 100, 50)));
  ASSERT_EQ(detect(page.holder, R"({"processParam": {"alreadyCropped": true}})"), 0);
  auto found = boundsPositions(out);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first.Width, 400);
  EXPECT_EQ(found[0].first.Height, 300);
  EXPECT_TRUE(found[0].first.ResultStatus & 8);
  EXPECT_EQ(found[0].first.PerspectiveTr, 0);

  ASSERT_EQ(detect(page.holder, R"({"processParam": {"etalon": {"documentPosition": {"shapes": [
      {"label": "Photo", "points": [[0, 0], [5, 0], [5, 5], [0, 5]]},
      {"label": "Document", "points": [[10, 20], [310, 20], [310, 220], [10, 220]]}]}}}})"),
            0);
  found = boundsPositions(out);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first.LeftTop.x, 10);
  EXPECT_EQ(found[0].first.Width, 301);

  ASSERT_EQ(detect(page.holder, R"({"processParam": {"generateBoundsDnnImage": true, "alreadyCropped": true}})"), 0);
  bool drawing = false;
  for (uint32_t i = 0; i < out->Count; ++i) drawing |= out->List[i].result_type == 16;
  EXPECT_TRUE(drawing);
}

// An outline the request names for the document reaching far beyond the
// page (the request may name any numbers) is none: the page is taken whole,
// as without one.
TEST_F(BoundsModule, AnOutlineFarBeyondThePageIsNone) {
  HeldoutPage page(cv::Mat(300, 400, CV_8UC3, cv::Scalar(200, 100, 50)));
  for (const char* points : {R"([[1e30, 0], [-1e30, 0], [0, 1e30], [0, -1e30]])",
                             R"([[2147483647, 2147483647], [-2147483648, 2147483647], [0, 0], [5, 5]])",
                             R"([[10, 20], [310, 20], [310, 1000], [10, 220]])"}) {
    SCOPED_TRACE(points);
    const std::string request =
        std::string(R"({"processParam": {"etalon": {"documentPosition": {"shapes": [{"label": "Document", "points": )") +
        points + "}]}}}}";
    ASSERT_EQ(detect(page.holder, request.c_str()), 0);
    const auto found = boundsPositions(out);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first.LeftTop.x, 0);
    EXPECT_EQ(found[0].first.Width, 400);
    EXPECT_EQ(found[0].first.Height, 300);
  }
}

// The request's frame filters the network's detections: a frame over the
// whole int32 range (the request may name any values) holds every
// document, as one of the image's own size does.
TEST_F(BoundsModule, AFrameOverTheWholeRangeHoldsTheDocuments) {
  std::filesystem::path first;
  for (const auto& entry : std::filesystem::directory_iterator(kHeldoutScenes))
    if (entry.path().extension() == ".jpg" && (first.empty() || entry.path() < first)) first = entry.path();
  const cv::Mat picture = cv::imread(first.string(), cv::IMREAD_COLOR);
  ASSERT_FALSE(picture.empty());
  HeldoutPage page(picture);
  const std::string own = R"({"processParam":{"useFrameAsFilter":true},"imageInputParam":{"frameLeft":0,"frameTop":0,)"
                          R"("frameRight":)" + std::to_string(picture.cols) + R"(,"frameBottom":)" +
                          std::to_string(picture.rows) + "}}";
  ASSERT_EQ(detect(page.holder, own.c_str()), 0);
  const auto expected = boundsPositions(out);
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(detect(page.holder, R"({"processParam":{"useFrameAsFilter":true},"imageInputParam":{)"
                                R"("frameLeft":-2147483648,"frameTop":-2147483648,)"
                                R"("frameRight":2147483647,"frameBottom":2147483647}})"),
            0);
  const auto found = boundsPositions(out);
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].first.LeftTop.x, expected[i].first.LeftTop.x);
    EXPECT_EQ(found[i].first.LeftTop.y, expected[i].first.LeftTop.y);
    EXPECT_EQ(found[i].first.Width, expected[i].first.Width);
  }
}

TEST_F(BoundsModule, ADeviceRecordTurnsTheNetworkOff) {
  const cv::Mat frame = cv::imread(kHeldoutScenes + "scene001_frame.jpg", cv::IMREAD_COLOR);
  HeldoutPage page(frame);
  TDeviceTypeInfo device{};
  TResultContainer c{};
  c.result_type = 82;
  c.buf_length = sizeof device;
  c.buffer = reinterpret_cast<uint8_t*>(&device);
  page.holder.add(c);
  // Images from a reader take the classic road, which chooses a work mode.
  const struct { uint32_t type, second; const char* environment; bool classic; } cases[] = {
      {0, 0, nullptr, false}, {5, 0, nullptr, true}, {0, 3, nullptr, true}, {0x10000004, 0, nullptr, false},
      {5, 0, "true", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type);
    device.devType = k.type;
    device.devId = k.second;
    module.workModeName.clear();
    if (k.environment) setenv("TAVRIN_ENABLE_DNN_ON_DEVICES", k.environment, 1);
    EXPECT_EQ(detect(page.holder), 0);
    unsetenv("TAVRIN_ENABLE_DNN_ON_DEVICES");
    // The classic road reads the 300 dpi the page claims, finds no card of
    // that size and answers the whole image.
    ASSERT_FALSE(boundsPositions(out).empty());
    if (k.classic) EXPECT_EQ(boundsPositions(out)[0].first.ObjArea, 100);
    EXPECT_EQ(module.workModeName.empty(), !k.classic);
  }
}

TEST_F(BoundsModule, BadInput) {
  ASSERT_EQ(module.process(511, nullptr, nullptr, &out, nullptr), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Count, 0u);
  // A raw image without pixels.
  TRawImageContainer empty{};
  common::container::RclHolder holder;
  TResultContainer c{};
  c.result_type = 1;
  c.light = 6;
  c.buffer = reinterpret_cast<uint8_t*>(&empty);
  holder.add(c);
  EXPECT_EQ(detect(holder), 0);
  EXPECT_TRUE(boundsPositions(out).empty());
  HeldoutPage tiny(cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)));
  EXPECT_EQ(detect(tiny.holder), 0);
  EXPECT_EQ(boundsPositions(out).size(), 1u);
  HeldoutPage grey(cv::Mat(60, 90, CV_8UC1, cv::Scalar(128)));
  EXPECT_EQ(detect(grey.holder, "not json"), 0);
}

// On the classic road 511 answers the last page's detection: a page without
// pixels before a located page fails nothing, and the located page's
// positions stay in the output.
TEST_F(BoundsModule, ClassicRoadAnswersTheLastPage) {
  const char* classic = R"({"processParam": {"detectByNN": false}})";
  TRawImageContainer empty{};
  HeldoutPage located(cv::Mat(300, 400, CV_8UC3, cv::Scalar(200, 100, 50)));
  const struct { bool badFirst; int answer; size_t positions; } cases[] = {{true, 0, 1}, {false, -20601, 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.badFirst);
    common::container::RclHolder holder;
    TResultContainer bad{};
    bad.result_type = 1;
    bad.light = 6;
    bad.buffer = reinterpret_cast<uint8_t*>(&empty);
    TResultContainer good = located.holder.list().List[0];
    bad.page_idx = k.badFirst ? 0 : 1;
    bad.list_idx = bad.page_idx;
    good.page_idx = k.badFirst ? 1 : 0;
    good.list_idx = good.page_idx;
    holder.add(k.badFirst ? bad : good);
    holder.add(k.badFirst ? good : bad);
    EXPECT_EQ(detect(holder, classic), k.answer);
    const auto found = boundsPositions(out);
    ASSERT_EQ(found.size(), k.positions);
    EXPECT_EQ(found[0].second.list_idx, good.list_idx);
    EXPECT_EQ(found[0].first.Width, 400);
  }
}

TEST_F(BoundsModule, ConfigurationMissingOrTruncated) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("docloc_config_test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  g_boundsFolder = folder.string();
  std::filesystem::remove(folder / "Bounds.json");
  Bounds bare;
  EXPECT_EQ(bare.init(nullptr), 2);
  EXPECT_EQ(bare.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(bare.config.workModes.empty());
  {
    std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/Bounds.json");
    std::stringstream s;
    s << in.rdbuf();
    std::ofstream(folder / "Bounds.json") << s.str().substr(0, s.str().size() / 2);
  }
  EXPECT_EQ(bare.init(nullptr), 2);
  EXPECT_EQ(bare.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(bare.pagesDetector().ready);
  // Without its network the road takes the whole image.
  HeldoutPage page(cv::Mat(100, 160, CV_8UC3, cv::Scalar(10, 20, 30)));
  TResultContainerList* list = nullptr;
  EXPECT_EQ(bare.process(511, &page.holder.list(), nullptr, &list, nullptr), 0);
  EXPECT_EQ(boundsPositions(list).size(), 1u);
  std::filesystem::remove_all(folder);
  g_boundsFolder = TAVRIN_DATA_DIR;
}

// Initialisation takes up the debug-view logging switch first, also when no
// configuration file is found.
class BoundsInitLogging : public tavrin_test::ScratchFolder {};
TEST_F(BoundsInitLogging, InitialisationAppliesTheDebugViewSwitch) {
  tavrin_test::DebugViewSwitchOn debugView;
  g_boundsFolder = Path("none");
  SetFilePathFunction(&answerFromBoundsFolder);
  Bounds bare;
  EXPECT_EQ(bare.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(debugView.LoggerOn());
  SetFilePathFunction(nullptr);
  g_boundsFolder = TAVRIN_DATA_DIR;
}

TEST_F(BoundsModule, SwitchesAndOtherCommands) {
  // The list argument of 501 and 521 is a flag: it is never read.
  auto* flag = reinterpret_cast<const TResultContainerList*>(static_cast<intptr_t>(0x10));
  EXPECT_EQ(module.process(501, flag, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(module.config.mainOverrides["OnlyDocFromIni"].asBool());
  EXPECT_EQ(module.process(501, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(module.config.mainOverrides["OnlyDocFromIni"].asBool());
  EXPECT_EQ(module.process(521, flag, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module.saveImage, 1);
  EXPECT_EQ(module.process(521, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module.saveImage, 0);

  EXPECT_EQ(module.process(209, nullptr, R"({"UseVDAsMainResult": 1})", nullptr, nullptr), 0);
  EXPECT_EQ(module.extraSettings["UseVDAsMainResult"].asInt(), 1);
  EXPECT_EQ(module.process(209, nullptr, "{broken", nullptr, nullptr), 0);
  EXPECT_EQ(module.extraSettings["UseVDAsMainResult"].asInt(), 1);

  EXPECT_EQ(module.process(522, nullptr, R"({"AdditionalDocGroups": "A4,ID1"})", nullptr, nullptr), 0);
  EXPECT_EQ(module.process(522, nullptr, R"({"AdditionalDocGroups": "Passport"})", nullptr, nullptr), 0);
  EXPECT_EQ(module.additionalGroups, (std::vector<std::string>{"A4", "ID1", "Passport"}));
  EXPECT_EQ(module.process(522, nullptr, "nonsense", nullptr, nullptr), 0);
  EXPECT_EQ(module.additionalGroups.size(), 3u);
  EXPECT_EQ(module.process(522, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(module.additionalGroups.empty());

  // Without an image the classic flow answers -20601 and the output
  // pointer is left as it was.
  TResultContainerList* first = nullptr;
  EXPECT_EQ(module.process(516, nullptr, nullptr, &first, nullptr), docloc::kBoundsNoImage);
  EXPECT_EQ(first, nullptr);
  // A frame without an image leaves the series unfinished.
  EXPECT_EQ(module.process(523, nullptr, nullptr, nullptr, nullptr), docloc::kBoundsSeriesIncomplete);
  for (int command : {525, 526})
    EXPECT_EQ(module.process(command, nullptr, nullptr, nullptr, nullptr), docloc::kBoundsFailed) << command;
  for (int command : {520, 12205, 12209, 206})
    EXPECT_EQ(module.process(command, nullptr, nullptr, nullptr, nullptr), 0) << command;
  EXPECT_FALSE(module.pagesDetector().ready);
  EXPECT_EQ(module.process(2400, nullptr, nullptr, nullptr, nullptr), 1);
}

// The MRZ read on the page limits the active formats to its size type; with
// no MRZ ID-1 and ID-3 stay.
TEST_F(BoundsModule, TheMrzSizeLimitsTheActiveFormats) {
  module.moduleSettings = Json::Value(Json::objectValue);
  module.moduleSettings["activeDocFormatGroups"] = "BaseID";
  const struct {
    const char* size;
    std::vector<int32_t> formats;
  } rows[] = {{nullptr, {0, 2}}, {"ID-3", {2}}, {"ID-1", {0}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.size ? r.size : "no MRZ");
    docloc_test::MrzSizeResult mrz(r.size ? r.size : "");
    TResultContainerList list{r.size ? 1u : 0u, &mrz.container};
    module.setActiveDocFormatGroups(&list);
    std::vector<int32_t> active;
    for (const auto& f : module.catalogue.activeFormats())
      if (std::find(active.begin(), active.end(), f.format) == active.end()) active.push_back(f.format);
    std::sort(active.begin(), active.end());
    EXPECT_EQ(active, r.formats);
  }
}

// The classic road searches the groups the request names as they are: a
// group of one ID-2 format on a page with no format record and no MRZ
// leaves that format active. Without named groups the page keeps the
// network road's ID-1 and ID-3.
TEST_F(BoundsModule, TheClassicRoadSearchesTheNamedGroups) {
  module.catalogue.groups()["ID2only"] = {docloc::makeFormatSize(1, 105.0f, 74.0f)};
  HeldoutPage page(cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(90)));
  const struct {
    const char* request;
    std::vector<int32_t> formats;
  } rows[] = {
      {R"({"processParam": {"detectByNN": false, "boundsParam": {"activeDocFormatGroups": "ID2only"}}})", {1}},
      {R"({"processParam": {"detectByNN": false}})", {0, 2}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.request);
    ASSERT_EQ(detect(page.holder, r.request), 0);
    std::vector<int32_t> active;
    for (const auto& f : module.catalogue.activeFormats()) active.push_back(f.format);
    std::sort(active.begin(), active.end());
    EXPECT_EQ(active, r.formats);
    EXPECT_GT(module.catalogue.minimumSide(), 0.0f);
  }
}

// With "UseVDAsMainResult" set by command 209, a reader page's own video
// detection is its document; without it the classic search runs.
TEST_F(BoundsModule, Command209TakesTheReadersDetection) {
  HeldoutPage page(cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(90)));
  TDeviceTypeInfo device{};
  device.devType = 5;
  TVideoDocumentPosition video{};
  video.corners[0] = {0.1f, 0.2f};
  video.corners[1] = {0.1f, 0.8f};
  video.corners[2] = {0.9f, 0.8f};
  video.corners[3] = {0.9f, 0.2f};
  video.docType = 0;
  for (auto [type, buffer, length] : {std::tuple{82u, static_cast<void*>(&device), static_cast<uint32_t>(sizeof device)},
                                      std::tuple{86u, static_cast<void*>(&video), static_cast<uint32_t>(sizeof video)}}) {
    TResultContainer c{};
    c.result_type = type;
    c.buf_length = length;
    c.buffer = static_cast<uint8_t*>(buffer);
    page.holder.add(c);
  }
  const struct {
    const char* settings;
    int32_t width;
  } rows[] = {{R"({"UseVDAsMainResult": 1})", 320}, {R"({"UseVDAsMainResult": 0})", 400}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.settings);
    ASSERT_EQ(module.process(209, nullptr, r.settings, nullptr, nullptr), 0);
    ASSERT_EQ(detect(page.holder), 0);
    const auto found = boundsPositions(out);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first.Width, r.width);
  }
}

TEST(BoundsHelpers, ResultMapping) {
  const struct { int32_t in, out; } rows[] = {{0, 0},           {1, 1},           {2, -20600},
                                            {-20600, -20600}, {-20607, -20607}, {-20699, -20699},
                                            {-20700, -20600}, {-1, -20600},     {29, -20600}};
  for (const auto& r : rows) EXPECT_EQ(docloc::mapBoundsResult(r.in), r.out) << r.in;
}

TEST(BoundsHelpers, OverlapsAndFrames) {
  using nuvex::DetectedPage;
  auto page = [](float x, float y, float w, float h, float p) {
    return DetectedPage{{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, p};
  };
  // Overlap of half the smaller box: only the better one remains.
  std::vector<DetectedPage> d{page(0, 0, 100, 100, 0.6f), page(50, 0, 100, 100, 0.9f), page(300, 0, 10, 10, 0.5f),
                              DetectedPage{{}, 0.99f}, page(500, 0, 0, 10, 0.7f)};
  docloc::removeOverlappingDetections(d);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_FLOAT_EQ(d[0].probability, 0.9f);
  EXPECT_FLOAT_EQ(d[1].probability, 0.5f);
  std::vector<DetectedPage> equal{page(0, 0, 100, 100, 0.5f), page(10, 10, 100, 100, 0.5f)};
  docloc::removeOverlappingDetections(equal);
  ASSERT_EQ(equal.size(), 1u);
  EXPECT_FLOAT_EQ(equal[0].points[0].x, 0.0f);

  Bounds b;
  const docloc::Quadrangle nearBorder{{10, 100}, {500, 100}, {500, 400}, {10, 400}};  // 1 % of 1000
  std::vector<docloc::Quadrangle> q{nearBorder};
  b.filterDetectionByFrame(q, {0, 0, 1000, 500}, 0.05f);
  EXPECT_TRUE(q.empty());
  q = {nearBorder};
  b.filterDetectionByFrame(q, {0, 0, 1000, 500}, -0.1f);
  EXPECT_EQ(q.size(), 1u);
  const docloc::Quadrangle outside{{-50, 100}, {500, 100}, {500, 400}, {-50, 400}};
  q = {outside};
  b.filterDetectionByFrame(q, {0, 0, 1000, 500}, -0.1f);
  EXPECT_EQ(q.size(), 1u);
  q = {outside};
  b.filterDetectionByFrame(q, {0, 0, 1000, 500}, -0.01f);
  EXPECT_TRUE(q.empty());
}

TEST(BoundsHelpers, RectangularQuadranglesFollowMinAreaRect) {
  Bounds b;
  const docloc::Quadrangle q{{10, 10}, {200, 14}, {205, 120}, {8, 118}};
  std::vector<docloc::Quadrangle> list{q};
  b.makeRectangular(list);
  cv::Point2f p[4];
  cv::minAreaRect(q).points(p);
  ASSERT_EQ(list[0].size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list[0][static_cast<size_t>(i)], p[3 - i]);
  // The sides meet at right angles.
  const cv::Point2f u = list[0][1] - list[0][0], v = list[0][2] - list[0][1];
  EXPECT_NEAR(u.dot(v), 0.0f, 1e-2f * static_cast<float>(cv::norm(u) * cv::norm(v)));
}

TEST(BoundsHelpers, ADocumentHoldsItsWholeMrz) {
  using Q = docloc::Quadrangle;
  // An MRZ 60 x 12: the clearance is 4.
  const Q mrz{{20, 10}, {80, 10}, {80, 22}, {20, 22}};
  const struct {
    const char* name;
    Q quad;
    bool grows;
  } rows[] = {
      {"holds it with room", {{0, 0}, {100, 0}, {100, 60}, {0, 60}}, false},
      {"cuts its lower edge", {{0, 15}, {100, 15}, {100, 60}, {0, 60}}, true},
      {"holds it too closely", {{0, 8}, {100, 8}, {100, 60}, {0, 60}}, true},
      {"cuts its right end, turned the other way", {{0, 60}, {75, 60}, {75, 0}, {0, 0}}, true},
      {"lies beside it", {{0, 40}, {100, 40}, {100, 90}, {0, 90}}, false},
      {"reaches far beyond it", {{40, 0}, {60, 0}, {60, 60}, {40, 60}}, false},
  };
  for (const auto& r : rows) {
    Q q = r.quad;
    EXPECT_EQ(docloc::encloseMrz(q, mrz), r.grows) << r.name;
    if (!r.grows) {
      EXPECT_EQ(q, r.quad) << r.name;
      continue;
    }
    for (const cv::Point2f& p : mrz) EXPECT_GE(cv::pointPolygonTest(q, p, true), 3.9) << r.name;
  }
}

// Process (25) on an own reader driven by the simulated control library,
// serving a scan of an ID-1 card with document location in the mask (the
// reader's camera mode 19 gives 1296 x 972 pixels at 9375 pixels per metre,
// about 238 dpi, the nearest this reader model offers to a 300 dpi scan): the reader's images turn the network off, so the classic finder
// gives the page its one document position, of the ID-1 format, within
// 1.5 % of the diagonal of the card's true corners.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "api/ApiTestSupport.h"
#include "common/LogCapture.h"
#include "common/config/TavrinConfig.h"
#include "docloc/module/Bounds.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "platform/registry.h"
#include "results/records/document_position_records.h"

namespace {

namespace fs = std::filesystem;
using apitest::ApiTest;

// The reader's frame and resolution; the card is 85.6 x 54 mm.
constexpr int kFrameWidth = 1296, kFrameHeight = 972;
constexpr double kPixelsPerMm = 9.375;

// A grey scanner lid of the frame's size with a card turned by 4 degrees
// on it; the card carries a portrait box and text lines. The corners are
// in picture rows (top row first), upper left, then clockwise.
cv::Mat CardScan(std::vector<cv::Point2f>& corners) {
  cv::Mat page(kFrameHeight, kFrameWidth, CV_8UC1);
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 3.0f);
  for (int y = 0; y < page.rows; ++y)
    for (int x = 0; x < page.cols; ++x)
      page.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(70.0f + noise(random));
  const float w = static_cast<float>(85.6 * kPixelsPerMm), h = static_cast<float>(54.0 * kPixelsPerMm);
  cv::Mat card(static_cast<int>(h), static_cast<int>(w), CV_8UC1, cv::Scalar(215));
  cv::rectangle(card, {30, 70}, {230, 320}, cv::Scalar(120), cv::FILLED);
  for (int line = 0; line < 6; ++line)
    cv::rectangle(card, {280, 85 + line * 45}, {280 + 380 - line * 30, 100 + line * 45}, cv::Scalar(60), cv::FILLED);
  const cv::RotatedRect placed({640.0f, 500.0f}, {w, h}, 4.0f);
  cv::Point2f dst[4];
  placed.points(dst);  // bottom left, top left, top right, bottom right
  const cv::Point2f src[4] = {{0, h - 1}, {0, 0}, {w - 1, 0}, {w - 1, h - 1}};
  const cv::Mat warp = cv::getAffineTransform(src, dst);
  cv::Mat mask(card.size(), CV_8UC1, cv::Scalar(255)), placedMask;
  cv::Mat placedCard;
  cv::warpAffine(card, placedCard, warp, page.size(), cv::INTER_LINEAR);
  cv::warpAffine(mask, placedMask, warp, page.size(), cv::INTER_NEAREST);
  placedCard.copyTo(page, placedMask);
  corners = {dst[1], dst[2], dst[3], dst[0]};
  return page;
}

class ProcessLocatesCardTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
    if (!orchestrator.IsRegistered(typeid(Bounds).hash_code())) {
      orchestrator.RegisterModule<Bounds>();
      registered = true;
    }
    const std::string appData = common::TavrinConfig::GetAppDataPath();
    ASSERT_FALSE(appData.empty());
    fs::copy_file(std::string(TAVRIN_DATA_DIR) + "/Bounds.json", appData + "/Bounds.json",
                  fs::copy_options::overwrite_existing);
    fs::create_directories(Path("bin"));
    fs::copy_file(TAVRIN_SIMREADER_PATH, Path("bin/libKorvane.so"));
    const std::string bin = Path("bin");
    platform::registry::SetString(platform::registry::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"Path",
                                  std::u16string(bin.begin(), bin.end()));
    const cv::Mat scan = CardScan(truth);
    // The reader stores the file's top row last, as a bottom-up bitmap.
    const cv::Mat& stored = scan;
    std::ofstream page(Path("bin/page.pgm"), std::ios::binary);
    page << "P5\n" << stored.cols << " " << stored.rows << "\n255\n";
    for (int r = 0; r < stored.rows; ++r) page.write(reinterpret_cast<const char*>(stored.ptr(r)), stored.cols);
    page.close();
    height = scan.rows;
    diagonal = std::hypot(scan.cols, scan.rows);
    // A reader that reports document location among its features.
    const nlohmann::json settings = {
        {"page", "page.pgm"},
        {"readers",
         {{{"path", "usb#reader0"}, {"type", 0xD694000}, {"lights", 0x6}, {"serial", 0x10001111}, {"flags", 0x4},
           {"memory", 4096}, {"modes", {19, 0, 0, 0, 0, 0}}, {"guid", "00112233445566778899AABBCCDDEEF0"}}}}};
    std::ofstream(Path("bin/simreader.json")) << settings.dump();
  }
  void TearDown() override {
    lumtar::Wrappers().bounds.Free(true);
    ApiTest::TearDown();
    if (registered) common::modularity::ModuleOrchestrator::Instance().UnregisterModule<Bounds>();
  }

  bool registered = false;
  std::vector<cv::Point2f> truth;
  int height = 0;
  double diagonal = 0;
};

TEST_F(ProcessLocatesCardTest, TheCardScanGetsOneIdOnePosition) {
  ASSERT_EQ(Run(3), 0);
  ASSERT_EQ(Run(5, 0), 0);
  ASSERT_NE(object->CurrentReader(), nullptr);
  ASSERT_EQ(Run(48, 0x80), 0);  // the camera's 1296 x 972 mode
  ASSERT_TRUE(lumtar::Wrappers().bounds.IsActive());
  object->GetLightsToAcquire(6);
  TResultContainerPointersList* list = nullptr;
  tavrin_test::LogCapture log;
  EXPECT_EQ(Run(25, 0x8000, reinterpret_cast<intptr_t>(&list)), 0);
  // The classic finder ran, in the mode of the reader's images.
  const auto lines = log.take();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
    return l.message.find("current work mode = ") != std::string::npos;
  }));
  std::vector<TDocumentPosition> found;
  for (uint32_t i = 0; list && i < list->Count; ++i) {
    const TResultContainer* c = list->List[i];
    if (c && c->result_type == 85 && c->buffer) found.push_back(*reinterpret_cast<const TDocumentPosition*>(c->buffer));
  }
  ASSERT_EQ(found.size(), 1u);
  const TDocumentPosition p = found[0];
  EXPECT_EQ(p.docFormat, 0);
  // Positions are in buffer rows; the truth is in picture rows.
  const POINT corners[4] = {p.LeftTop, p.RightTop, p.RightBottom, p.LeftBottom};
  for (const cv::Point2f& t : truth) {
    double best = 1e18;
    for (const POINT& c : corners) best = std::min(best, std::hypot(double(c.x) - t.x, double(c.y) - (height - 1 - t.y)));
    EXPECT_LT(best, 0.015 * diagonal) << t;
  }
}

}  // namespace

// A device calibration (21) and then Process (25) on an own reader of the
// simulated control library, with the calibration module registered: the
// reader serves the rendered 40 x 30 board for its calibration lights, the
// module's packed calibration is stored on the reader, after reconnecting the
// distortion compensation is reported, straightens the page and moves frame
// points; a passport page seen through the same lens comes back straight
// with its MRZ read.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "MrzDetectorSetup.h"
#include "MrzResultText.h"
#include "calibration/BoardCamera.h"
#include "api/ApiTestSupport.h"
#include "calibration/geometry/Calibration.h"
#include "calibration/geometry/CalibrationIni.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "mrz/MrzTestPages.h"
#include "platform/registry.h"
#include "api/ResultListOps.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/visual_field_records.h"

namespace {

namespace fs = std::filesystem;
using apitest::ApiTest;
using mainproc_test::MrzLines;
using board_camera::ThroughBoardCamera;
using board_camera::WritePpm;

// The reader's frames: its 1296 x 972 mode.
const cv::Size kFrame(1296, 972);

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Largest distance of a corner from the least-squares line of its row or
// column.
double WorstOffLines(const std::vector<cv::Point2f>& pts, cv::Size inner) {
  double worst = 0.0;
  auto line = [&](const std::vector<cv::Point2f>& p) {
    cv::Vec4f l;
    cv::fitLine(p, l, cv::DIST_L2, 0, 0.01, 0.01);
    for (const auto& q : p) worst = std::max(worst, std::fabs(double((q.x - l[2]) * l[1] - (q.y - l[3]) * l[0])));
  };
  for (int r = 0; r < inner.height; ++r)
    line(std::vector<cv::Point2f>(pts.begin() + r * inner.width, pts.begin() + (r + 1) * inner.width));
  for (int c = 0; c < inner.width; ++c) {
    std::vector<cv::Point2f> column;
    for (int r = 0; r < inner.height; ++r) column.push_back(pts[r * inner.width + c]);
    line(column);
  }
  return worst;
}

void OnNote(int64_t, int64_t) {}

class ProcessCalibratedReaderTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    fs::create_directories(Path("bin"));
    fs::copy_file(TAVRIN_SIMREADER_PATH, Path("bin/libKorvane.so"));
    platform::registry::SetString(platform::registry::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"Path",
                                  Utf16(Path("bin")));
    const cv::Mat rendered =
        cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/calibration/board40.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(rendered.empty());
    cv::resize(rendered, board, kFrame, 0, 0, cv::INTER_LINEAR);
    const double s = static_cast<double>(kFrame.width) / rendered.cols;
    camera = nlohmann::json::parse(FileText(std::string(TAVRIN_TEST_DATA_DIR) + "/calibration/board40.json"));
    WritePpm(Path("bin/board.ppm"), board);
    settings = {{"page", "board.ppm"},
                {"readers",
                 {{{"path", "usb#reader0"}, {"type", kDeviceType}, {"lights", 0x6 | 0x18 | 0x800000 | 0x1000000},
                   {"serial", 0x10002222}, {"flags", 0x100}, {"memory", 65536}, {"modes", {19, 0, 0, 0, 0, 0}},
                   {"guid", "00112233445566778899AABBCCDDEEF1"}}}}};
    std::ofstream(Path("bin/simreader.json")) << settings.dump();
    // The reader's device type measures the 40 x 30 board at its frame size.
    nlohmann::json ini = nlohmann::json::parse(FileText(std::string(TAVRIN_DATA_DIR) + "/Calibration.ini"));
    ini["device"][calibration::deviceTypeKey(kDeviceType)] = "simulated";
    ini["simulated"] = ini["target40x30"];
    ini["simulated"]["resolutionCenter"] = 10000.0 * s;
    calibration::CCalibrationIni::instance().reset();
    ASSERT_EQ(calibration::CCalibrationIni::instance().loadFromText(ini.dump()), 0);
    module = std::make_shared<calibration::CCalibration>();
    ASSERT_TRUE(common::modularity::ModuleOrchestrator::Instance().Register(module, kModuleId, "Calibration", {}));
    lumtar40::State().notificationCallback = &OnNote;
  }
  void TearDown() override {
    lumtar40::State().notificationCallback = nullptr;
    ApiTest::TearDown();
    common::modularity::ModuleOrchestrator::Instance().Unregister(kModuleId);
    calibration::CCalibrationIni::instance().reset();
  }
  static std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

  // The reader's white page image that the distortion compensation marked,
  // in grey.
  cv::Mat WhitePage() {
    TReaderDevice* reader = object->CurrentReader();
    if (!reader) return {};
    for (const auto& item : reader->currentImages.items) {
      const uint32_t light = item ? item->light & 0x0FFFFFFF : 0;
      if ((light != 6 && light != 0x800000) || !item->image.header || !item->image.bits || !(item->flags & 0x10u))
        continue;
      const int channels = item->image.BitCount() / 8;
      cv::Mat view(item->image.Height(), item->image.Width(), CV_8UC(channels), item->image.bits,
                   static_cast<size_t>(item->image.stride));
      cv::Mat grey;
      if (channels == 3) cv::cvtColor(view, grey, cv::COLOR_BGR2GRAY);
      else grey = view.clone();
      return grey;
    }
    return {};
  }

  // Command 21 on the connected reader, then a reconnection that loads the
  // stored calibration back.
  void CalibrateAndReconnect() {
    ASSERT_EQ(Run(3), 0);
    ASSERT_EQ(Run(5, 0), 0);
    ASSERT_NE(object->CurrentReader(), nullptr);
    EXPECT_TRUE(lumtar::Wrappers().distortion.IsActive());
    ASSERT_EQ(Run(21), 0);
    // The packed calibration lies in the reader's calibration data.
    int32_t size = 0;
    ASSERT_TRUE(object->CurrentReader()->LoadCalibrationData(1, nullptr, &size, 0));
    ASSERT_GT(size, 36);
    std::vector<uint8_t> stored(static_cast<size_t>(size));
    ASSERT_TRUE(object->CurrentReader()->LoadCalibrationData(1, stored.data(), &size, 0));
    int32_t header[5];
    std::memcpy(header, stored.data(), sizeof header);
    EXPECT_EQ(header[0], 36);
    EXPECT_EQ(header[1], size);
    EXPECT_EQ(header[2], 9);
    EXPECT_EQ(header[4], kDeviceType);
    // The compensators come back loaded from the new data without a
    // reconnection.
    EXPECT_TRUE(lumtar::Wrappers().distortion.HasCalibration());
    EXPECT_EQ(lumtar40::State().capabilities.load() & 0x100u, 0x100u);

    // Reconnected, the compensation is reported and loads the stored data.
    ASSERT_EQ(Run(6), 0);
    ASSERT_EQ(Run(5, 0), 0);
    EXPECT_TRUE(lumtar::Wrappers().distortion.HasCalibration());
    EXPECT_EQ(lumtar40::State().capabilities.load() & 0x100u, 0x100u);
  }

  static constexpr int32_t kDeviceType = 0xD694000;
  static constexpr uint64_t kModuleId = 0x7e57127;
  cv::Mat board;
  nlohmann::json camera;  // the lens and pose the board was rendered through
  nlohmann::json settings;
  std::shared_ptr<calibration::CCalibration> module;
};

TEST_F(ProcessCalibratedReaderTest, CalibrationStoredThenPagesStraightenedAndPointsMoved) {
  CalibrateAndReconnect();
  if (HasFatalFailure()) return;
  // The board comes back with its corners on straight lines.
  for (uint32_t light : {24u, 6u}) object->GetLightsToAcquire(light);
  TResultContainerPointersList* list = nullptr;
  // 0x8: the reader keeps the page's images.
  ASSERT_EQ(Run(25, 0x48, reinterpret_cast<intptr_t>(&list)), 0);
  const cv::Mat straightened = WhitePage();
  ASSERT_FALSE(straightened.empty());
  const cv::Size inner(39, 29);
  std::vector<cv::Point2f> before, after;
  cv::Mat boardGrey;
  cv::cvtColor(board, boardGrey, cv::COLOR_BGR2GRAY);
  ASSERT_TRUE(cv::findChessboardCornersSB(boardGrey, inner, before, cv::CALIB_CB_ACCURACY));
  ASSERT_TRUE(cv::findChessboardCornersSB(straightened, inner, after, cv::CALIB_CB_ACCURACY));
  const double was = WorstOffLines(before, inner), now = WorstOffLines(after, inner);
  std::printf("Process: board corners off their lines %.3f px (camera %.3f px)\n", now, was);
  EXPECT_LT(now, 0.5);

  // A frame point moves by the correction there.
  int32_t x = 100, y = 100;
  EXPECT_TRUE(lumtar::Wrappers().distortion.TransformPoint(kFrame.width, kFrame.height, x, y));
  EXPECT_TRUE(x != 100 || y != 100);
}

TEST_F(ProcessCalibratedReaderTest, PassportPagesThroughTheCalibratedLensHaveTheirMrzRead) {
  CalibrateAndReconnect();
  if (HasFatalFailure()) return;
  // The specimen passport page and its MRZ as the page generator wrote them,
  // laid on the board's plane (the board is 800 x 600 units) and seen through
  // the board's lens: centred, and smaller towards a corner, where the lens
  // bends most. Uncorrected, the first one's MRZ reads with letters wrong.
  const mrz_test::Page& specimen = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(specimen.image.empty());
  ASSERT_EQ(specimen.lines.size(), 2u);
  const std::string expected = specimen.lines[0] + "^" + specimen.lines[1];
  cv::Mat colour;
  cv::cvtColor(specimen.image, colour, cv::COLOR_GRAY2BGR);
  mainproc_test::MrzDetectorSetup detector;
  ASSERT_TRUE(detector.Start());
  struct Case {
    const char* name;
    double width;  // board units
    cv::Point2d centre;
  };
  const Case cases[] = {
      {"centred", 720.0, {0.0, 0.0}},
      {"towards the lower right corner", 640.0, {60.0, 45.0}},
      {"towards the upper left corner", 640.0, {-60.0, -45.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePpm(Path("bin/passport.ppm"), ThroughBoardCamera(colour, camera, kFrame, c.width / colour.cols, c.centre));
    settings["page"] = "passport.ppm";
    std::ofstream(Path("bin/simreader.json")) << settings.dump();
    for (uint32_t light : {24u, 6u}) object->GetLightsToAcquire(light);
    TResultContainerPointersList* list = nullptr;
    ASSERT_EQ(Run(25, 0x48, reinterpret_cast<intptr_t>(&list)), 0);
    // The page was corrected, and its MRZ reads as the generator's truth.
    EXPECT_FALSE(WhitePage().empty());
    EXPECT_EQ(MrzLines(object->FindResultByTypeAndPage(3, 0)), expected);
  }
  detector.Stop();
}

}  // namespace

namespace {

// The MRZ of a video frame found by the quick read, with the frame geometry
// correction or without: every point its results carry (field, string and
// symbol rectangles of the text fields; the quality record's string and
// symbol bounds; the detector's zone and symbol corners), in result order.
struct VideoMrz {
  bool read = false;
  std::vector<cv::Point> points;
};

VideoMrz QuickMrz(Lumtar40& object, TRawImageContainer& frame, bool correct) {
  VideoMrz out;
  TResultContainer image{};
  image.result_type = 1;
  image.light = 6;
  image.buf_length = sizeof(TRawImageContainer);
  image.buffer = reinterpret_cast<uint8_t*>(&frame);
  image.page_idx = static_cast<uint32_t>(-1);
  TResultContainerList input{1, &image};
  TResultContainerPointersList output{0, nullptr, 0};
  object.DoQuickMrz(&input, &output, false, correct);
  auto rect = [&out](const TRect& r) {
    out.points.emplace_back(r.left, r.top);
    out.points.emplace_back(r.right, r.bottom);
  };
  for (uint32_t type : {3u, 7u, 87u}) {  // text fields, quality, detector
    for (uint32_t i = 0; output.List && i < output.Count; ++i) {
      const TResultContainer* c = output.List[i];
      if (!c || !c->buffer || c->result_type != type) continue;
      if (type == 3) {
        const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
        out.read = info->pArrayFields && info->nFields > 0;
        for (uint32_t f = 0; info->pArrayFields && f < info->nFields; ++f) {
          const TDocVisualExtendedField& field = info->pArrayFields[f];
          rect(field.FieldRect);
          for (int32_t k = 0; field.StringsResult && k < field.StringsCount; ++k)
            for (uint32_t j = 0; field.StringsResult[k].StringResult && j < field.StringsResult[k].SymbolsCount; ++j)
              rect(field.StringsResult[k].StringResult[j].SymbolRect);
        }
      } else if (type == 7) {  // the detector's records carry length 8
        const auto* q = reinterpret_cast<const TDocMRZTestQuality*>(c->buffer);
        for (int32_t k = 0; k < std::clamp(q->StrCount, 0, TDocMRZTestQuality::kMaxStrings); ++k) {
          rect(q->Strings[k].StringBorders);
          for (int32_t j = 0; j < std::clamp(q->Strings[k].SymbolsCount, 0, TMRZQualityString::kMaxSymbols); ++j)
            rect(q->Strings[k].SymbolsEstimations[j].SymbolBounds);
        }
      } else if (type == 87) {
        const auto* d = reinterpret_cast<const TResultMRZDetector*>(c->buffer);
        for (int k = 0; k < 4; ++k)
          out.points.emplace_back(static_cast<int32_t>(d->boundingQuadrangle[2 * k]),
                                  static_cast<int32_t>(d->boundingQuadrangle[2 * k + 1]));
      }
    }
  }
  lumtar40::FreeAll(output);
  return out;
}

}  // namespace

// A video frame of the passport seen through the calibrated lens: the quick
// MRZ read hands its field rectangles and the zone's corners out in the
// corrected image's coordinates, each point moved as the calibration moves
// a frame point (12409), and not left where the camera saw it.
TEST_F(ProcessCalibratedReaderTest, VideoMrzResultsAreMovedIntoTheCorrectedImage) {
  CalibrateAndReconnect();
  if (HasFatalFailure()) return;
  ASSERT_FALSE(module->records.empty());
  const cv::Size frameSize(module->records.front()->header.width, module->records.front()->header.height);
  const mrz_test::Page& specimen = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(specimen.image.empty());
  cv::Mat colour;
  cv::cvtColor(specimen.image, colour, cv::COLOR_GRAY2BGR);
  const cv::Mat seen = ThroughBoardCamera(colour, camera, frameSize, 640.0 / colour.cols, {60.0, 45.0});
  // A bitmap frame, stored bottom row first.
  cv::Mat rows;
  cv::flip(seen, rows, 0);
  TRawImageContainer frame{nullptr, nullptr};
  ASSERT_EQ(rawImageAssignFromMat(rows, 0, &frame), 0);
  mainproc_test::MrzDetectorSetup detector;
  ASSERT_TRUE(detector.Start());
  const VideoMrz asSeen = QuickMrz(*object, frame, false);
  const VideoMrz corrected = QuickMrz(*object, frame, true);
  detector.Stop();
  FreeRawImageBlocks(frame);
  ASSERT_TRUE(asSeen.read);
  ASSERT_TRUE(corrected.read);
  ASSERT_EQ(corrected.points.size(), asSeen.points.size());
  ASSERT_GE(asSeen.points.size(), 2u * 88u);  // the fields and their symbols at least
  TDistortionCompensator& distortion = lumtar::Wrappers().distortion;
  size_t moved = 0;
  for (size_t i = 0; i < asSeen.points.size(); ++i) {
    cv::Point expected = asSeen.points[i];
    ASSERT_TRUE(distortion.TransformPoint(frameSize.width, frameSize.height, expected.x, expected.y));
    EXPECT_EQ(corrected.points[i], expected) << "point " << i << " at " << asSeen.points[i];
    moved += expected != asSeen.points[i];
  }
  std::printf("video MRZ: %zu of %zu result points moved into the corrected image\n", moved, asSeen.points.size());
  // The page lies towards a corner, where the lens bends most.
  EXPECT_GT(moved, asSeen.points.size() / 2);
}

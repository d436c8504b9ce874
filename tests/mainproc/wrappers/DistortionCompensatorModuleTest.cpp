// The distortion compensator driving the calibration module itself: a
// device calibration from rendered boards, the data stored on the reader and
// loaded back, pages straightened and points moved.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/geometry/Calibration.h"
#include "calibration/geometry/CalibrationIni.h"
#include "devices/ReaderDevice.h"
#include "devices/ScannedImages.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"

namespace {

class StoringReader : public TReaderDevice {
 public:
  StoringReader() : TReaderDevice(reader_kind::kOwn) {}
  bool LoadCalibrationData(int32_t kind, void* destination, int32_t* count, int32_t) override {
    if (kind != 1 || stored.empty()) return false;
    if (count) *count = static_cast<int32_t>(stored.size());
    if (destination) std::memcpy(destination, stored.data(), stored.size());
    return true;
  }
  int32_t StoreCalibrationData(int32_t kind, const TScannedImagesList*, int32_t, const uint8_t* bytes,
                               size_t length) override {
    if (kind == 1) stored.assign(bytes, bytes + length);
    return 0;
  }
  std::vector<uint8_t> stored;
};

StoringReader* g_storingReader = nullptr;
TReaderDevice* CurrentStoringReader() { return g_storingReader; }

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DistortionCompensatorModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/calibration/board40.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(board.empty());
    calibration::CCalibrationIni::instance().reset();
    ASSERT_EQ(calibration::CCalibrationIni::instance().loadFromText(
                  fileText(std::string(TAVRIN_DATA_DIR) + "/Calibration.ini")),
              0);
    module = std::make_shared<calibration::CCalibration>();
    ASSERT_TRUE(common::modularity::ModuleOrchestrator::Instance().Register(module, kModuleId, "Calibration", {}));
    reader.deviceType = 0;
    reader.deviceHandle = 11;
    g_storingReader = &reader;
    wrapper.SetReaderSource(&CurrentStoringReader);
    wrapper.SetStaticallyLinked(true);
    wrapper.SetInitCommands({12400});
    wrapper.SetName("Calibration");
  }
  void TearDown() override {
    wrapper.Free(true);
    g_storingReader = nullptr;
    common::modularity::ModuleOrchestrator::Instance().Unregister(kModuleId);
    calibration::CCalibrationIni::instance().reset();
  }
  TScannedImage* Add(TScannedImagesList& list, uint32_t light, const cv::Mat& image) {
    auto r = std::make_unique<TScannedImage>();
    r->light = light;
    r->flags = 0x3;
    r->listIndex = 0;
    EXPECT_TRUE(r->Init(image.cols, image.rows, 24));
    for (int y = 0; y < image.rows; ++y) std::memcpy(r->image.bits + y * r->image.stride, image.ptr(y), image.cols * 3);
    list.items.push_back(std::move(r));
    return list.items.back().get();
  }
  cv::Mat viewOf(const TScannedImage& r) const {
    return cv::Mat(r.image.Height(), r.image.Width(), CV_8UC3, r.image.bits, static_cast<size_t>(r.image.stride));
  }

  static constexpr uint64_t kModuleId = 0x5c12401;
  cv::Mat board;
  std::shared_ptr<calibration::CCalibration> module;
  StoringReader reader;
  TDistortionCompensator wrapper;
};

TEST_F(DistortionCompensatorModuleTest, CalibrateStoreLoadCorrect) {
  ASSERT_TRUE(wrapper.Init());
  EXPECT_FALSE(wrapper.HasCalibration());
  TScannedImagesList shots;
  Add(shots, 6, board);
  Add(shots, 24, board);
  ASSERT_EQ(wrapper.Calibrate(&shots), 0);
  ASSERT_GT(reader.stored.size(), 36u);
  int32_t total = 0;
  std::memcpy(&total, reader.stored.data() + 4, 4);
  EXPECT_EQ(total, static_cast<int32_t>(reader.stored.size()));

  reader.deviceHandle = 12;  // as after reconnecting
  EXPECT_TRUE(wrapper.LoadCalibration());

  TScannedImagesList pages;
  TScannedImage* page = Add(pages, 6, board);
  ASSERT_EQ(wrapper.Process(&pages), 0);
  EXPECT_EQ(page->flags & 0x10u, 0x10u);
  EXPECT_GT(cv::norm(viewOf(*page), board, cv::NORM_L1), 0.0);
  EXPECT_GT(page->image.Header().biXPelsPerMeter, 0);

  int32_t x = 100, y = 100;
  EXPECT_TRUE(wrapper.TransformPoint(board.cols, board.rows, x, y));
  EXPECT_TRUE(x != 100 || y != 100);
  EXPECT_GE(x, 0);
  EXPECT_LT(x, board.cols);
  EXPECT_GE(y, 0);
  EXPECT_LT(y, board.rows);

  // The field of view and the resolution the reader's live video is told.
  float view[4] = {-1, -1, -1, -1};
  wrapper.FieldOfView(view);
  for (float v : view) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  EXPECT_LT(view[0], view[2]);
  EXPECT_NE(view[1], view[3]);
  EXPECT_GT(wrapper.DeviceResolution(board.cols, board.rows), 0);  // the calibrated camera resolution
}

}  // namespace

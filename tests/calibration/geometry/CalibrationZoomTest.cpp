// The zoom store: zoom choice, joined containers, the target checks of a
// zoom calibration and the answers without usable data.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <system_error>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "CalibrationTestSupport.h"
#include "RenderedTarget.h"
#include "WarpTestSupport.h"
#include "calibration/geometry/CalibrationZoom.h"
#include "calibration/geometry/QuadWarp.h"

using namespace calibration;

namespace {

void put(std::string& s, int32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

std::string joined(const std::vector<std::tuple<int32_t, int32_t, std::string>>& records) {
  std::string payload;
  for (const auto& [type, zoom, block] : records) {
    put(payload, type);
    put(payload, static_cast<int32_t>(4 + block.size()));
    put(payload, zoom);
    payload += block;
  }
  std::string out(reinterpret_cast<const char*>(kJoinDataTag), 16);
  put(out, 0);
  put(out, static_cast<int32_t>(payload.size()));
  return out + payload;
}

}  // namespace

TEST(CalibrationZoomTest, BestZoomFollowsLoadOrder) {
  struct Case {
    std::vector<int32_t> stored;
    int32_t requested;
    int32_t chosen;
  };
  const Case cases[] = {
      {{1000, 1040}, 1020, 1000}, {{1040, 1000}, 1020, 1040}, {{1060, 1000}, 1020, -1},
      {{1000, 1050}, 2000, 1050}, {{1000, 1049}, 2000, -1},   {{1000, 5000}, 5000, 5000},
      {{900, 1000}, 980, 1000},
  };
  for (const Case& c : cases) {
    CalibrationZoom zoom;
    for (size_t i = 0; i < c.stored.size(); ++i) zoom.zoomTable.emplace_back(c.stored[i], static_cast<int32_t>(i));
    EXPECT_EQ(zoom.bestZoomID(c.requested), c.chosen) << c.requested;
  }
}

TEST(CalibrationZoomTest, JoinedContainerRecords) {
  const std::string shortBlock(100, 'a'), longBlock(744, 'b');
  const std::string data = joined({{2, 1000, shortBlock}, {2, 1020, longBlock}, {1, 1040, ""}, {3, 1060, "xyz"}});
  const JoinEntry entry{7, reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size())};
  const std::vector<JoinItem> items = CalibrationZoom::parseJoinData(&entry, 1);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].type, 2);
  EXPECT_EQ(items[0].key, 1020);
  EXPECT_EQ(items[0].length, 744);
  EXPECT_EQ(items[1].type, 3);
  EXPECT_EQ(items[1].key, 1060);
  EXPECT_EQ(items[1].length, 3);

  // A container cut short ends the walk at the record that reaches past it.
  const JoinEntry cut{7, entry.data, static_cast<int32_t>(data.size() - 1)};
  EXPECT_EQ(CalibrationZoom::parseJoinData(&cut, 1).size(), 1u);

  // Loading keeps the items of the first item's type, in order.
  CalibrationZoom zoom;
  EXPECT_EQ(zoom.setJoinData(&entry, 1), 0);
  ASSERT_EQ(zoom.blocks.size(), 1u);
  ASSERT_EQ(zoom.zoomTable.size(), 1u);
  EXPECT_EQ(zoom.zoomTable[0].first, 1020);
  EXPECT_EQ(zoom.setJoinData(nullptr, 0), 0);
  EXPECT_EQ(zoom.blocks.size(), 1u);
}

TEST(CalibrationZoomTest, TargetChecks) {
  struct Case {
    int32_t width;
    double square;
    int32_t resolution;
    float angle;
    int32_t expected;
  };
  const Case cases[] = {
      {1200, 5.0, 8000, 0.0f, 0},
      {1200, 5.0, 8040, 0.0f, code::kTooFewSquares},
      {1200, 5.0, 2900, 0.0f, code::kTooManySquares},
      {1200, 5.0, 8000, 0.3f, code::kTargetTilted},
      {1200, 5.0, 8000, 0.29f, 0},
      {1200, 5.0, 8000, -45.0f, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(checkZoomTarget(c.width, c.square, c.resolution, c.angle), c.expected) << c.resolution << " " << c.angle;
}

TEST(CalibrationZoomTest, RecordTypeByMode) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 3}, {2, 1}, {3, 2}, {9, 2}};
  for (const auto& [mode, type] : cases) EXPECT_EQ(recordTypeForMode(mode), type);
}

TEST(CalibrationZoomTest, NoUsableDataLeavesImagesAlone) {
  cv::Mat m(60, 80, CV_8UC3, cv::Scalar(10, 20, 30));
  OwnedRaw raw(m);
  const cv::Mat before = raw.view().clone();
  CalibrationZoom zoom;
  EXPECT_EQ(zoom.processJoin(&raw.raw, 1000, 3), 0);
  EXPECT_EQ(zoom.processTransformation2(&raw.raw, 1000, 3), 0);
  EXPECT_EQ(zoom.processTransformation2(nullptr, 1000, 3), 0);
  RawPlanes planes;
  EXPECT_EQ(zoom.processJoinRaw(&planes, 1000, 3), 0);
  EXPECT_EQ(cv::norm(raw.view(), before, cv::NORM_INF), 0.0);

  // A zoom whose block does not decode: its code for an image, 4 for a raw
  // frame, and every later request tries the load again while no corrector
  // is held.
  const std::string truncated("\x00\x10\x00\x10\x00\x02\x00\x01\x00\x01\x00\x00\x00\x01\x00\x03\x00\x03", 18);
  const std::string data = joined({{3, 1000, truncated}});
  const JoinEntry entry{0, reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size())};
  zoom.setJoinData(&entry, 1);
  const int32_t loadCode = zoom.processJoin(&raw.raw, 1000, 1);
  EXPECT_NE(loadCode, 0);
  EXPECT_EQ(zoom.currentZoom, -1);
  EXPECT_EQ(zoom.processJoinRaw(&planes, 1000, 1), 4);
  EXPECT_EQ(zoom.processJoin(&raw.raw, 1000, 1), loadCode);
  EXPECT_EQ(cv::norm(raw.view(), before, cv::NORM_INF), 0.0);
  EXPECT_EQ(zoom.loadCorrector(nullptr, 0), 1);
}

TEST(CalibrationZoomTest, ArgumentsOfACalibration) {
  CalibrationZoom zoom;
  int32_t res = 1000, resY = 0;
  EXPECT_EQ(zoom.calcResolution_Join(nullptr, 5.0, &res, &resY, nullptr, nullptr, nullptr, nullptr, 3),
            code::kBadInput);
  cv::Mat m(60, 80, CV_8UC1, cv::Scalar(128));
  OwnedRaw raw(m);
  EXPECT_EQ(zoom.calcResolution_Join(&raw.raw, 5.0, nullptr, &resY, nullptr, nullptr, nullptr, nullptr, 3),
            code::kBadInput);
  // A flat grey image has no target.
  ShippedSettings settings;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
  int32_t length = 5;
  EXPECT_NE(zoom.calcResolution_Join(&raw.raw, 5.0, &res, &resY, nullptr, &data, &length, nullptr, 3), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0);
}

// Zoom ids in the joined container of one calibration.
std::vector<int32_t> zoomsIn(const uint8_t* data, int32_t length) {
  std::vector<int32_t> zooms;
  const JoinEntry entry{0, data, length};
  for (const JoinItem& item : CalibrationZoom::parseJoinData(&entry, 1)) zooms.push_back(item.key);
  return zooms;
}

TEST(CalibrationZoomTest, RecalibratedZoomsKeepTheirOrder) {
  ShippedSettings settings;
  ASSERT_TRUE(settings.ok);
  RenderedTarget target;
  ASSERT_TRUE(loadRenderedTarget("board40", target));
  OwnedRaw board(target.image);
  CalibrationZoom zoom;
  auto calibrate = [&](int32_t id, int32_t mode, std::vector<int32_t>* zooms) {
    int32_t res = id, resY = 0, updated = 0;
    float angle = 0.0f;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    const int32_t result =
        zoom.calcResolution_Join(&board.raw, 2.0, &res, &resY, &angle, &data, &length, &updated, mode);
    if (zooms) *zooms = zoomsIn(data, length);
    return result;
  };
  std::vector<int32_t> zooms;
  ASSERT_EQ(calibrate(1000, kDistortion, &zooms), 0);
  EXPECT_EQ(zooms, (std::vector<int32_t>{1000}));
  ASSERT_EQ(calibrate(1020, kDistortion, &zooms), 0);
  EXPECT_EQ(zooms, (std::vector<int32_t>{1000, 1020}));
  ASSERT_EQ(calibrate(2000, kDistortion, &zooms), 0);
  EXPECT_EQ(zooms, (std::vector<int32_t>{2000}));
  ASSERT_EQ(calibrate(1020, kDistortion, &zooms), 0);
  EXPECT_EQ(zooms, (std::vector<int32_t>{1000, 1020}));
  // A resolution-only calibration drops the zoom's record.
  ASSERT_EQ(calibrate(1020, kResolution, nullptr), 0);
  EXPECT_EQ(zoom.zoomRecords.count(1020), 0u);
  // A failed recalibration drops the zoom's record too: the next joined
  // container leaves it out.
  ASSERT_EQ(calibrate(1020, kDistortion, &zooms), 0);
  EXPECT_EQ(zooms, (std::vector<int32_t>{1000, 1020}));
  OwnedRaw flat(cv::Mat(750, 1000, CV_8UC3, cv::Scalar(128, 128, 128)));
  int32_t res = 1020, resY = 0;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  EXPECT_NE(zoom.calcResolution_Join(&flat.raw, 2.0, &res, &resY, nullptr, &data, &length, nullptr, kDistortion), 0);
  EXPECT_EQ(zoom.zoomRecords.count(1020), 0u);
  EXPECT_EQ(zoom.zoomRecords.count(1000), 1u) << "other zooms keep theirs";
  EXPECT_EQ(length, 0);
  ASSERT_EQ(calibrate(1000, kDistortion, &zooms), 0);
  EXPECT_EQ(zooms, (std::vector<int32_t>{1000}));
  // An image container without pixels fails as well and drops the record.
  TRawImageContainer noPixels{nullptr, nullptr};
  res = 1000;
  EXPECT_EQ(zoom.calcResolution_Join(&noPixels, 2.0, &res, &resY, nullptr, &data, &length, nullptr, kDistortion),
            code::kBadInput);
  EXPECT_EQ(zoom.zoomRecords.count(1000), 0u);
  EXPECT_EQ(data, nullptr);
}

// An old-layout correction whose third worker cannot start answers the
// warp's failure and leaves the caller's image as it was, for a map of the
// image's height and for a taller one (padded rows).
TEST(CalibrationZoomTest, AWarpThatCannotStartItsWorkersFailsAndKeepsTheImage) {
  FailingWarpStarter starter(2);
  const struct {
    int32_t mapHeight;
    int32_t imageHeight;
  } cases[] = {{90, 90}, {100, 90}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mapHeight);
    starter.restart();
    cv::Mat m(c.imageHeight, 120, CV_8UC3, cv::Scalar(10, 20, 30));
    OwnedRaw raw(m);
    CalibrationZoom zoom;
    zoom.maps = {latticeMap(120, c.mapHeight, 10.0f)};
    zoom.zoomTable = {{1000, 0}};
    EXPECT_EQ(zoom.processTransformation2(&raw.raw, 1000, 3), kWarpThreadsFailed);
    EXPECT_EQ(starter.started(), 3);
    EXPECT_EQ(cv::norm(raw.view(), m, cv::NORM_INF), 0.0);
  }
}

// The rendered target "board40" and the zoom data block of its distortion
// calibration.
void calibratedBoard(RenderedTarget& target, std::string& block) {
  ASSERT_TRUE(loadRenderedTarget("board40", target));
  OwnedRaw board(target.image);
  CalibrationZoom calibrating;
  int32_t res = 1000, resY = 0;
  float angle = 0.0f;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  ASSERT_EQ(
      calibrating.calcResolution_Join(&board.raw, 2.0, &res, &resY, &angle, &data, &length, nullptr, kDistortion), 0);
  const JoinEntry calibrated{0, data, length};
  const std::vector<JoinItem> items = CalibrationZoom::parseJoinData(&calibrated, 1);
  ASSERT_EQ(items.size(), 1u);
  block.assign(reinterpret_cast<const char*>(items[0].data), static_cast<size_t>(items[0].length));
}

// A zoom whose data do not load leaves the store without a corrector: the
// zoom in use before loads again on its next request instead of answering 4
// until some third zoom is asked for.
TEST(CalibrationZoomTest, AFailedLoadDoesNotLockTheZoomInUseOut) {
  ShippedSettings settings;
  ASSERT_TRUE(settings.ok);
  RenderedTarget target;
  std::string good;
  ASSERT_NO_FATAL_FAILURE(calibratedBoard(target, good));
  const std::string both = joined({{3, 1000, good}, {3, 1020, good.substr(0, 40)}});
  const JoinEntry entry{0, reinterpret_cast<const uint8_t*>(both.data()), static_cast<int32_t>(both.size())};
  CalibrationZoom zoom;
  zoom.setJoinData(&entry, 1);
  OwnedRaw first(target.image), cut(target.image), again(target.image);
  EXPECT_EQ(zoom.processJoin(&first.raw, 1000, kDistortion), 0);
  EXPECT_NE(zoom.processJoin(&cut.raw, 1020, kDistortion), 0);
  EXPECT_EQ(cv::norm(cut.view(), target.image, cv::NORM_INF), 0.0);
  EXPECT_EQ(zoom.processJoin(&again.raw, 1000, kDistortion), 0);
  EXPECT_EQ(cv::norm(again.view(), first.view(), cv::NORM_INF), 0.0);
}

// Old-layout data loaded after joined data take their place: the saved map
// corrects the image (not the joined block at the map's index, nor the
// corrector loaded from the joined data for the zoom in use), and a raw
// frame, which only joined data correct, is answered 4 and left alone.
TEST(CalibrationZoomTest, OldLayoutDataReplaceJoinedData) {
  ShippedSettings settings;
  ASSERT_TRUE(settings.ok);
  RenderedTarget target;
  std::string good;
  ASSERT_NO_FATAL_FAILURE(calibratedBoard(target, good));
  const std::string joinedData = joined({{3, 1000, good}});
  const JoinEntry joinedEntry{0, reinterpret_cast<const uint8_t*>(joinedData.data()),
                              static_cast<int32_t>(joinedData.size())};

  const int32_t w = target.image.cols, h = target.image.rows;
  CalibrationBase saved;
  CalibrationRecord& record = *saved.records[CalibrationRecord::add(saved.records)];
  latticeGrid(w, h, 25.0f, record.grid);
  record.header.width = w;
  record.header.height = h;
  record.header.squareWidth = record.header.squareHeight = 2.0f;
  record.header.cols = record.grid.cols;
  record.header.rows = record.grid.rows;
  record.header.flags = kRecordFirstGroup;
  record.header.dataLength = record.grid.cols * record.grid.rows * 8;
  saved.calibrated = 1;
  int32_t size = 0;
  writeCalibrationData(saved, nullptr, size);
  std::vector<uint8_t> oldBlock(static_cast<size_t>(size));
  writeCalibrationData(saved, oldBlock.data(), size);

  cv::Mat grey;
  cv::cvtColor(target.image, grey, cv::COLOR_BGR2GRAY);
  // The saved key is the zoom in use, or one the joined data never held.
  for (const int32_t key : {1000, 2000}) {
    SCOPED_TRACE(key);
    CalibrationZoom zoom;
    zoom.setJoinData(&joinedEntry, 1);
    OwnedRaw first(target.image);
    ASSERT_EQ(zoom.processJoin(&first.raw, 1000, kDistortion), 0);
    ASSERT_GT(cv::norm(first.view(), target.image, cv::NORM_INF), 0.0) << "the joined data correct the image";

    const JoinEntry oldEntry{key, oldBlock.data(), static_cast<int32_t>(oldBlock.size())};
    zoom.setJoinData(&oldEntry, 1);
    ASSERT_EQ(zoom.maps.size(), 1u);
    cv::Mat expected = target.image.clone();
    ASSERT_EQ(applyMapTransformation(expected, zoom.maps[0], cv::Rect(0, 0, w, h)), 0);
    OwnedRaw page(target.image);
    EXPECT_EQ(zoom.processTransformation2(&page.raw, key, kDistortion), 0);
    EXPECT_EQ(cv::norm(page.view(), expected, cv::NORM_INF), 0.0);

    std::vector<std::unique_ptr<OwnedRaw>> owned;
    RawPlanes frame;
    for (int32_t i = 0; i < 4; ++i) {
      owned.push_back(std::make_unique<OwnedRaw>(grey));
      frame.planes[i] = owned.back()->raw;
    }
    EXPECT_EQ(zoom.processJoinRaw(&frame, key, kDistortion), 4);
    for (const auto& plane : owned) EXPECT_EQ(cv::norm(plane->view(), grey, cv::NORM_INF), 0.0);
  }
}

// The calibration module through its commands: fixed answers, the result
// filter, bad input, and rendered boards through calibration, saved data
// and correction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "CalibrationTestSupport.h"
#include "RenderedTarget.h"
#include "calibration/geometry/Calibration.h"
#include "calibration/geometry/PointSearch.h"
#include "results/rcl_holder.h"

using namespace calibration;
using common::container::RclHolder;

namespace {

int run(CCalibration& m, int command, RclHolder* input = nullptr, const char* json = nullptr,
        TResultContainerList** output = nullptr, char** text = nullptr) {
  return m.process(command, input ? &input->list() : nullptr, json, output, text);
}

// Largest distance of a node from the straight line through its row or
// column (least squares), over every full row and column.
double worstLineDeviation(const NodeGrid& g) {
  double worst = 0.0;
  auto line = [&](const std::vector<cv::Point2f>& pts) {
    if (pts.size() < 3) return;
    cv::Vec4f l;
    cv::fitLine(pts, l, cv::DIST_L2, 0, 0.01, 0.01);
    for (const auto& p : pts) worst = std::max(worst, std::fabs(double((p.x - l[2]) * l[1] - (p.y - l[3]) * l[0])));
  };
  for (int32_t r = 0; r < g.rows; ++r) {
    std::vector<cv::Point2f> pts;
    for (int32_t c = 0; c < g.cols; ++c)
      if (g.at(c, r).x >= 0) pts.push_back(g.at(c, r));
    line(pts);
  }
  for (int32_t c = 0; c < g.cols; ++c) {
    std::vector<cv::Point2f> pts;
    for (int32_t r = 0; r < g.rows; ++r)
      if (g.at(c, r).x >= 0) pts.push_back(g.at(c, r));
    line(pts);
  }
  return worst;
}

// Chessboard corners of the inner block (the outer ring of squares cut).
bool corners(const cv::Mat& plane, cv::Size inner, std::vector<cv::Point2f>& out) {
  if (!cv::findChessboardCorners(plane, inner, out, cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE))
    return false;
  cv::cornerSubPix(plane, out, cv::Size(5, 5), cv::Size(-1, -1),
                   cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 40, 0.001));
  return true;
}

// The same with the sector-based detector, which also takes a board that
// fills the image to its edges. A board of even squares both ways looks the
// same turned half round, so the detector may start from either end: the
// corners are put in order from the top left.
bool cornersSB(const cv::Mat& plane, cv::Size inner, std::vector<cv::Point2f>& out) {
  if (!cv::findChessboardCornersSB(plane, inner, out, cv::CALIB_CB_ACCURACY)) return false;
  if (out.front().x + out.front().y > out.back().x + out.back().y) std::reverse(out.begin(), out.end());
  return true;
}

// Where a point of a channel's camera image lands in the corrected image:
// through the cell of the model's maps that takes it.
bool correctedPosition(const RTransModel& m, cv::Point2f p, cv::Point2f& out) {
  for (size_t i = 0; i < m.cellQuads.size() && i < m.cellToLocal.size(); ++i) {
    const cv::Matx33d a(m.cellToLocal[i]);
    const cv::Vec3d l = a * cv::Vec3d(p.x, p.y, 1.0);
    const double lx = l[0] / l[2], ly = l[1] / l[2];
    const CellQuad& q = m.cellQuads[i];
    if (lx >= 0 && ly >= 0 && lx <= q[1].x - q[0].x && ly <= q[2].y - q[0].y) {
      out = cv::Point2f(static_cast<float>(q[0].x + lx), static_cast<float>(q[0].y + ly));
      return true;
    }
  }
  return false;
}

double worstOnLines(const std::vector<cv::Point2f>& pts, cv::Size inner) {
  NodeGrid g;
  g.allocate(inner.width, inner.height);
  std::copy(pts.begin(), pts.end(), g.points.begin());
  return worstLineDeviation(g);
}

std::string base64(const std::vector<uint8_t>& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += alphabet[(v >> k) & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t v = bytes[i] << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace

TEST(CalibrationModuleTest, FixedAnswers) {
  CCalibration m;
  for (int code : {12205, 12416, 0, 999, 20000}) EXPECT_EQ(run(m, code), 1) << code;
  const std::pair<int32_t, int32_t> filter[] = {{0, 0},           {1, 1},           {2, -15016},
                                                {-20000, -15016}, {-15500, -15500}, {-15000, -15000},
                                                {-15999, -15999}, {-16000, -15016}, {-14999, -15016}};
  for (const auto& [in, out] : filter) EXPECT_EQ(CCalibration::filterResult(in), out) << in;
  EXPECT_EQ(m.supportedCommands.size(), 19u);
}

TEST(CalibrationModuleTest, AnswersWithoutData) {
  ShippedSettings settings;
  ASSERT_TRUE(settings.ok);
  CCalibration m;
  TResultContainerList* out = nullptr;
  EXPECT_EQ(run(m, 12402, nullptr, nullptr, &out), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 1u);
  EXPECT_EQ(out->List[0].result_type, 64u);
  EXPECT_EQ(out->List[0].buf_length, 0u);
  EXPECT_EQ(run(m, 12402), 0);  // no output pointer

  struct Case {
    int command;
    const char* json;
    int expected;
  };
  const Case cases[] = {
      {12403, nullptr, -15016},
      {12408, nullptr, 1},
      {12405, "{}", -15016},
      {12406, "{\"squareSize\": 2}", -15016},
      {12406, "not json", -15016},
      {12417, "not json", -15016},
      {12417, "{\"zoomID\": 1}", -15016},
      {12404, nullptr, -15011},
      {12409, nullptr, 0},
      {12401, "{\"deviceIDHex\": \"-1\"}", 0},
      {12401, "{\"deviceID\": 123456}", -15002},
  };
  for (const Case& c : cases) {
    RclHolder input;
    EXPECT_EQ(run(m, c.command, &input, c.json), c.expected) << c.command << " " << (c.json ? c.json : "");
  }
  // A device-type record names the device whatever its length: 8 where the
  // main library stores it, 0 from a host's JSON list.
  for (uint32_t length : {8u, 0u}) {
    uint32_t device[18] = {123456};
    RclHolder typed;
    typed.add(bytesContainer(82, device, length));
    EXPECT_EQ(run(m, 12401, &typed), -15002) << length;
  }
  // A point of a size never seen, without calibration: left alone, 1.
  int32_t point[6] = {1000, 750, 10, 20, 7, 8};
  RclHolder input;
  input.add(bytesContainer(55, point, sizeof point));
  EXPECT_EQ(run(m, 12409, &input), 1);
  EXPECT_EQ(point[4], 7);
  EXPECT_EQ(run(m, 12412, &input), 0);
  // Image correction with JSON that does not parse.
  OwnedRaw raw(cv::Mat(20, 20, CV_8UC1, cv::Scalar(1)));
  RclHolder images;
  images.add(raw.container(6));
  EXPECT_EQ(run(m, 12405, &images, "{"), -15016);
}

TEST(CalibrationModuleTest, SettingsNotRead) {
  CCalibrationIni::instance().reset();
  CCalibration m;
  OwnedRaw raw(cv::Mat(20, 20, CV_8UC1, cv::Scalar(1)));
  RclHolder images;
  images.add(raw.container(6));
  EXPECT_EQ(run(m, 12401, &images), -15016);
  EXPECT_EQ(run(m, 12404, &images), -15016);
}

class RenderedBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_.ok);
    ASSERT_TRUE(loadRenderedTarget("board40", target_));
  }
  ShippedSettings settings_;
  RenderedTarget target_;
};

TEST_F(RenderedBoardTest, CalibrateStoreLoadAndStraighten) {
  std::vector<uint8_t> saved;
  {
    CCalibration m;
    OwnedRaw white(target_.image), infrared(target_.image);
    RclHolder input;
    int32_t device = 0;
    input.add(white.container(6));
    input.add(infrared.container(0x18));
    input.add(bytesContainer(82, &device, sizeof device));
    ASSERT_EQ(run(m, 12401, &input), 0);
    ASSERT_EQ(m.records.size(), 2u);
    EXPECT_NE(m.records[0]->header.flags & kRecordFirstGroup, 0);
    EXPECT_EQ(m.records[1]->header.flags & kRecordFirstGroup, 0);
    TResultContainerList* out = nullptr;
    ASSERT_EQ(run(m, 12402, nullptr, nullptr, &out), 0);
    ASSERT_EQ(out->Count, 1u);
    ASSERT_GT(out->List[0].buf_length, 36u);
    saved.assign(out->List[0].buffer, out->List[0].buffer + out->List[0].buf_length);
  }
  CCalibration m;
  RclHolder load;
  load.add(bytesContainer(90, saved.data(), saved.size()));
  ASSERT_EQ(run(m, 12403, &load), 0);

  cv::Mat green;
  cv::extractChannel(target_.image, green, 1);
  OwnedRaw page(green);
  RclHolder input;
  input.add(page.container(6));
  TResultContainerList* out = nullptr;
  ASSERT_EQ(run(m, 12404, &input, nullptr, &out), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 1u);
  EXPECT_EQ(out->List[0].result_type, 88u);
  EXPECT_EQ(out->List[0].buf_length, 16u);
  EXPECT_GT(page.raw.bmi->bmiHeader.biXPelsPerMeter, 0);

  const cv::Size inner(target_.innerNodes.width - 2, target_.innerNodes.height - 2);
  std::vector<cv::Point2f> before, after;
  ASSERT_TRUE(corners(green, inner, before));
  ASSERT_TRUE(corners(page.view(), inner, after));
  const double was = worstOnLines(before, inner), now = worstOnLines(after, inner);
  std::printf("12404: corners off their lines: %.3f px before, %.3f px after\n", was, now);
  EXPECT_LT(now, 0.5);
  EXPECT_LT(now, was / 2);

  // An image of a camera slot that was never calibrated (list index 1) is
  // left as it is, and the image after it in the same request is still
  // corrected; the answer says that not every image was.
  {
    OwnedRaw other(green), next(green);
    RclHolder two;
    two.add(other.container(6, 1));
    two.add(next.container(6, 0));
    EXPECT_EQ(run(m, 12404, &two), 1);
    EXPECT_EQ(cv::norm(other.view(), green, cv::NORM_INF), 0.0);
    EXPECT_EQ(other.raw.bmi->bmiHeader.biXPelsPerMeter, 0);
    EXPECT_EQ(cv::norm(next.view(), page.view(), cv::NORM_INF), 0.0);
    EXPECT_GT(next.raw.bmi->bmiHeader.biXPelsPerMeter, 0);
  }

  // A camera corner lands on a corner of the corrected image.
  double worstMove = 0.0;
  int32_t checked = 0;
  for (size_t i = 0; i < before.size(); i += 7) {
    int32_t p[6] = {green.cols, green.rows, static_cast<int32_t>(std::lround(before[i].x)),
                    static_cast<int32_t>(std::lround(before[i].y)), 0, 0};
    RclHolder one;
    one.add(bytesContainer(55, p, sizeof p));
    ASSERT_EQ(run(m, 12409, &one), 0);
    const cv::Rect2f found = cv::boundingRect(after);
    if (!found.contains(cv::Point2f(p[4], p[5]))) continue;
    double nearestCorner = 1e9;
    for (const cv::Point2f& q : after)
      nearestCorner = std::min(nearestCorner, static_cast<double>(cv::norm(cv::Point2f(p[4], p[5]) - q)));
    worstMove = std::max(worstMove, nearestCorner);
    if (std::getenv("TAVRIN_CALIBRATION_DUMP"))
      std::printf("%f %f -> %d %d (%f)\n", before[i].x, before[i].y, p[4], p[5], nearestCorner);
    ++checked;
  }
  std::printf("12409: corrected points %.3f px from the corners at worst\n", worstMove);
  EXPECT_GT(checked, 20);
  // Truncated to whole pixels.
  EXPECT_LT(worstMove, 2.0);

  // A point moves by the map's offset there, and back.
  int32_t point[6] = {green.cols, green.rows, 100, 100, 0, 0};
  RclHolder points;
  points.add(bytesContainer(55, point, sizeof point));
  EXPECT_EQ(run(m, 12409, &points), 0);
  const int32_t corrected[2] = {point[4], point[5]};
  EXPECT_TRUE(corrected[0] != 100 || corrected[1] != 100);
  point[2] = corrected[0];
  point[3] = corrected[1];
  EXPECT_EQ(run(m, 12410, &points), 0);
  EXPECT_NEAR(point[4], 100, 2);
  EXPECT_NEAR(point[5], 100, 2);
  EXPECT_EQ(run(m, 12412, &points), 0);
  EXPECT_GT(point[4], 0);
  float rect[4] = {-1, -1, -1, -1};
  RclHolder rects;
  rects.add(bytesContainer(54, rect, sizeof rect));
  EXPECT_EQ(run(m, 12411, &rects), 0);
  EXPECT_GE(rect[0], 0.0f);
}

TEST_F(RenderedBoardTest, ZoomCalibrationStraightensAndAlignsChannels) {
  CCalibration m;
  OwnedRaw board(target_.image);
  RclHolder input;
  input.add(board.container(6));
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  const int calibrated = run(m, 12413, &input, "{\"squareSize\": 2.0, \"zoomID\": 1000, \"devID\": 4}", &out, &text);
  ASSERT_EQ(calibrated, 0);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(text, nullptr);
  Json::Value answer;
  ASSERT_TRUE(Json::Reader().parse(text, answer));
  std::printf("12413: %s\n", text);
  EXPECT_GT(answer["resolutionX"].asDouble(), 0.0);
  ASSERT_EQ(out->Count, 1u);
  std::vector<uint8_t> data(out->List[0].buffer, out->List[0].buffer + out->List[0].buf_length);
  EXPECT_EQ(answer["dataLen"].asInt(), static_cast<int>(data.size()));

  RclHolder zoomData;
  zoomData.add(bytesContainer(90, data.data(), data.size()));
  ASSERT_EQ(run(m, 12408, &zoomData, "{\"deviceId\": 4}"), 0);

  OwnedRaw page(target_.image);
  RclHolder images;
  images.add(page.container(6));
  ASSERT_EQ(run(m, 12405, &images, "{\"zoomID\": 1010, \"devID\": 4, \"mode\": 3}"), 0);

  const cv::Size inner = target_.innerNodes;
  std::vector<cv::Mat> planes;
  cv::split(page.view(), planes);
  std::vector<cv::Mat> original;
  cv::split(target_.image, original);
  std::vector<std::vector<cv::Point2f>> found(3), foundBefore(3);
  if (const char* dump = std::getenv("TAVRIN_CALIBRATION_DUMP")) cv::imwrite(dump, page.view());
  for (int c = 0; c < 3; ++c) {
    ASSERT_TRUE(cornersSB(original[c], inner, foundBefore[c])) << "before " << c;
    ASSERT_TRUE(cornersSB(planes[c], inner, found[c])) << "after " << c;
  }
  double apart = 0.0, apartBefore = 0.0, sum = 0.0;
  for (size_t i = 0; i < found[1].size(); ++i)
    for (int c : {0, 2}) {
      const double d = cv::norm(found[c][i] - found[1][i]);
      sum += d;
      apart = std::max(apart, d);
      apartBefore = std::max(apartBefore, static_cast<double>(cv::norm(foundBefore[c][i] - foundBefore[1][i])));
    }
  const double meanApart = sum / (2.0 * found[1].size());
  std::printf("12405: channels apart %.3f px on average\n", meanApart);
  const double straight = worstOnLines(found[1], inner), was = worstOnLines(foundBefore[1], inner);
  std::printf("12405: channels apart %.3f px (before %.3f), off lines %.3f px (before %.3f)\n", apart, apartBefore,
              straight, was);
  // The detector's own error on this rendering reaches a few tenths of a
  // pixel at single corners, so the detected corners bound the work loosely.
  EXPECT_LT(meanApart, 0.08);
  EXPECT_LT(apart, 0.25);
  EXPECT_LT(apart, apartBefore / 4);
  EXPECT_LT(straight, 0.2);
  EXPECT_LT(straight, was / 3);

  // The rendering's true nodes through the loaded corrector's maps: the
  // three channels of every node land within 0.1 px of each other, and the
  // green nodes form a plane view of the ideal lattice within 0.1 px.
  ASSERT_EQ(m.zoomStores.count(4), 1u);
  const std::shared_ptr<RTransCorrector> loaded = m.zoomStores[4]->corrector;
  ASSERT_TRUE(loaded && loaded->hasMapsFor(kDistortionAndChromatic));
  // No margins: the maps' output is the corrected image's pixel grid.
  ASSERT_EQ(loaded->greenModel.cropLeft + loaded->greenModel.cropTop + loaded->greenModel.cropRight +
                loaded->greenModel.cropBottom,
            0);
  double trueApart = 0.0, trueSum = 0.0;
  std::vector<cv::Point2f> ideal, green;
  for (size_t i = 0; i < target_.nodes[1].size(); ++i) {
    cv::Point2f at[3];
    bool ok = true;
    for (int c = 0; c < 3; ++c) ok = ok && correctedPosition(loaded->distortionModelOf(c), target_.nodes[c][i], at[c]);
    if (!ok) continue;
    for (int c : {0, 2}) {
      const double d = cv::norm(at[c] - at[1]);
      trueApart = std::max(trueApart, d);
      trueSum += d;
    }
    ideal.push_back(target_.ideal[i]);
    green.push_back(at[1]);
  }
  ASSERT_GT(green.size(), target_.nodes[1].size() * 9 / 10);
  const cv::Mat view = cv::findHomography(ideal, green, 0);
  ASSERT_FALSE(view.empty());
  std::vector<cv::Point2f> lattice;
  cv::perspectiveTransform(ideal, lattice, view);
  double offLattice = 0.0;
  for (size_t i = 0; i < green.size(); ++i)
    offLattice = std::max(offLattice, static_cast<double>(cv::norm(lattice[i] - green[i])));
  std::printf("12405: true nodes: channels apart %.3f px at worst (%.3f on average), %.3f px off the lattice\n",
              trueApart, trueSum / (2.0 * green.size()), offLattice);
  EXPECT_LT(trueApart, 0.1);
  EXPECT_LT(offLattice, 0.1);

  // Two pages at once through the same store give what one at a time gave.
  OwnedRaw a(target_.image), b(target_.image);
  auto correct = [&m](OwnedRaw* raw, int* result) {
    RclHolder one;
    one.add(raw->container(6));
    *result = m.process(12405, &one.list(), "{\"zoomID\": 1000, \"devID\": 4, \"mode\": 3}", nullptr, nullptr);
  };
  int ra = -1, rb = -1;
  std::thread first(correct, &a, &ra), second(correct, &b, &rb);
  first.join();
  second.join();
  EXPECT_EQ(ra, 0);
  EXPECT_EQ(rb, 0);
  EXPECT_EQ(cv::norm(a.view(), page.view(), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(b.view(), page.view(), cv::NORM_INF), 0.0);
}

TEST_F(RenderedBoardTest, ResolutionOfJsonImagesIsScaledToTheirWidth) {
  // The board four times larger, as a PNG in the request.
  cv::Mat large;
  cv::resize(target_.image, large, cv::Size(4000, 3000), 0, 0, cv::INTER_LINEAR);
  std::vector<uint8_t> png;
  ASSERT_TRUE(cv::imencode(".png", large, png));
  const std::string images = "\"images\": [{\"light\": 6, \"data\": \"" + base64(png) + "\"}]";
  struct Case {
    const char* name;
    std::string json;
  };
  const Case cases[] = {
      {"imageW given", "{\"imageW\": 4000, \"squareSize\": 2.0, \"zoomID\": 1000, " + images + "}"},
      {"imageW left out", "{\"squareSize\": 2.0, \"zoomID\": 1000, " + images + "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCalibration m;
    RclHolder input;
    char* text = nullptr;
    ASSERT_EQ(run(m, 12406, &input, c.json.c_str(), nullptr, &text), 0);
    ASSERT_NE(text, nullptr);
    Json::Value answer;
    ASSERT_TRUE(Json::Reader().parse(text, answer));
    std::printf("12406 (%s): %s\n", c.name, text);
    // Squares of 80 pixels for 2 mm at the request's width.
    EXPECT_NEAR(answer["resolutionX"].asDouble(), 40000.0, 800.0);
    EXPECT_NEAR(answer["resolutionY"].asDouble(), 40000.0, 800.0);
    EXPECT_EQ(answer["dataLen"].asInt(), 0);
  }
}

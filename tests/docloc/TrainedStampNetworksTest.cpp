// The shipped stamp networks ("DNNBD.dat", trained by
// scripts/docnets/train_stamp_networks.py): the library's runner gives the
// outputs the script recorded with torch for held-out network inputs, and
// the stamp commands find the stamps of the generated whole pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/ScratchFolder.h"
#include "common/files/FilePathCallback.h"
#include "docloc/module/Bounds.h"
#include "docloc/networks/StampNetworks.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/document_position_records.h"
#include "HostPage.h"

using nuvex::StampQuadrangle;

namespace {

const std::string kShipped = std::string(TAVRIN_DATA_DIR) + "/DNNBD.dat";
const std::string kFixtures = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/docloc/stamps";

std::string readTrainedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

nlohmann::json reference() { return nlohmann::json::parse(readTrainedFile(kFixtures + "/reference.json")); }

cv::Mat fixture(const nlohmann::json& entry) {
  return cv::imread(kFixtures + "/" + entry["file"].get<std::string>(), cv::IMREAD_COLOR);
}

// The recorded summary of a probability map (the script's `summary`).
void expectSummary(const std::vector<float>& planar, int width, int height, const nlohmann::json& expected,
                   const std::string& what) {
  const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
  ASSERT_EQ(planar.size(), 3 * plane) << what;
  for (size_t k = 0; k < 3; ++k) {
    double sum = 0;
    for (size_t i = 0; i < plane; ++i) sum += planar[k * plane + i];
    EXPECT_NEAR(sum / static_cast<double>(plane), expected["means"][k].get<double>(), 1e-4) << what << ", channel "
                                                                                           << k;
  }
  const auto stamp = static_cast<int64_t>(std::count_if(planar.begin() + static_cast<std::ptrdiff_t>(plane),
                                                        planar.begin() + static_cast<std::ptrdiff_t>(2 * plane),
                                                        [](float v) { return v > 150.0f / 255.0f; }));
  const auto recorded = expected["stampPixels"].get<int64_t>();
  EXPECT_NEAR(static_cast<double>(stamp), static_cast<double>(recorded), 2.0 + 0.002 * static_cast<double>(recorded))
      << what;
  for (const auto& s : expected["samples"]) {
    const size_t y = s[0].get<size_t>(), x = s[1].get<size_t>();
    EXPECT_NEAR(planar[plane + y * static_cast<size_t>(width) + x], s[2].get<double>(), 1e-3)
        << what << " at " << x << "," << y;
  }
}

std::vector<float> runSegmentation(nuvex::DnnHolder& holder, nuvex::DnnRunner& runner, const cv::Mat& image) {
  cv::Mat copy = image.clone();
  std::vector<float> blob = nuvex::imageToFloatBlob(copy, holder.inputChannels, holder.channelsLast);
  std::vector<std::vector<float>> outputs;
  if (blob.empty() || !holder.runner->run(1, std::vector<std::vector<float>>{std::move(blob)}, {}, outputs) ||
      outputs.empty())
    return {};
  runner.outputs = outputs;
  return outputs[0];
}

cv::Point2f quadCentre(const std::vector<cv::Point2f>& q) {
  cv::Point2f c(0, 0);
  for (const auto& p : q) c += p;
  return c * (1.0f / static_cast<float>(q.size()));
}

StampQuadrangle quadrangle(const nlohmann::json& points) {
  StampQuadrangle q;
  for (const auto& p : points) q.emplace_back(p[0].get<float>(), p[1].get<float>());
  return q;
}

float sizeOf(const StampQuadrangle& q) {
  float x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
  for (const auto& p : q) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return std::max(x1 - x0, y1 - y0);
}

}  // namespace

TEST(TrainedStampNetworks, TheRunnerGivesTheRecordedOutputs) {
  const std::string bytes = readTrainedFile(kShipped);
  ASSERT_FALSE(bytes.empty()) << kShipped;
  nuvex::stamps_detector::StampsDetector detector;
  nuvex::stamps_segmentator::StampsSegmentator segmentator;
  nuvex::rus_stamps_segmentator::StampsSegmentator registration;
  ASSERT_TRUE(nuvex::loadDnnHolderFromZip(detector, bytes));
  ASSERT_TRUE(nuvex::loadDnnHolderFromZip(segmentator, bytes));
  ASSERT_TRUE(nuvex::loadDnnHolderFromZip(registration, bytes));
  // The layouts the networks were exported with.
  EXPECT_TRUE(detector.channelsLast);
  EXPECT_EQ(detector.netInputWidth, 256);
  EXPECT_FALSE(segmentator.channelsLast);
  EXPECT_EQ(segmentator.netInputWidth, 192);
  EXPECT_EQ(registration.netInputWidth, 256);
  EXPECT_EQ(registration.inputChannels, 3);
  const nlohmann::json ref = reference();

  // Detector inputs are network-sized: the letterbox is the identity.
  for (const auto& entry : ref["detector"]) {
    const std::string what = entry["file"].get<std::string>();
    const cv::Mat image = fixture(entry);
    ASSERT_EQ(image.size(), cv::Size(256, 256)) << what;
    std::vector<uint8_t> blob;
    ASSERT_EQ(detector.preprocess(image, blob), 0) << what;
    std::vector<std::vector<float>> outputs;
    ASSERT_TRUE(detector.runner->run(1, std::vector<std::vector<uint8_t>>{blob}, outputs)) << what;
    ASSERT_EQ(outputs.size(), 3u) << what;
    ASSERT_EQ(outputs[1].size(), 256u) << what;
    std::vector<float> scores = outputs[1];
    std::sort(scores.begin(), scores.end(), std::greater<>());
    for (size_t i = 0; i < entry["topScores"].size(); ++i)
      EXPECT_NEAR(scores[i], entry["topScores"][i].get<double>(), 1e-4) << what;
    double scoreSum = 0, landmarkSum = 0;
    for (float v : outputs[1]) scoreSum += v;
    for (float v : outputs[2]) landmarkSum += v;
    EXPECT_NEAR(scoreSum, entry["scoreSum"].get<double>(), 1e-3) << what;
    EXPECT_NEAR(landmarkSum, entry["landmarkSum"].get<double>(), 0.05 + 1e-5 * std::abs(landmarkSum)) << what;

    std::vector<StampQuadrangle> found;
    ASSERT_EQ(detector.process(image, found), 0) << what;
    ASSERT_EQ(found.size(), entry["quadrangles"].size()) << what;
    for (size_t i = 0; i < found.size(); ++i) {
      const StampQuadrangle recorded = quadrangle(entry["quadrangles"][i]);
      for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(found[i][k].x, recorded[k].x, 0.02) << what;
        EXPECT_NEAR(found[i][k].y, recorded[k].y, 0.02) << what;
      }
    }
  }
  for (const auto& entry : ref["segmentator"]) {
    const cv::Mat image = fixture(entry);
    ASSERT_EQ(image.size(), cv::Size(192, 192));
    expectSummary(runSegmentation(segmentator, segmentator, image), 192, 192, entry, entry["file"]);
  }
  for (const auto& entry : ref["registration"]) {
    const cv::Mat image = fixture(entry);
    ASSERT_EQ(image.size(), cv::Size(256, 256));
    expectSummary(runSegmentation(registration, registration, image), 256, 256, entry, entry["file"]);
  }
}

namespace {

std::string g_trainedFolder;

void answerFromTrainedFolder(const char* name, char* answer) {
  const std::string path = g_trainedFolder + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// A page as hosts hand it over (rows bottom-up).
struct TrainedPage : tavrin_test::HostPage {
  explicit TrainedPage(const cv::Mat& picture) : HostPage(picture, 11811) {}
};

std::vector<TBoundsResult> trainedPositions(const TResultContainerList* list) {
  std::vector<TBoundsResult> out;
  for (uint32_t i = 0; list && i < list->Count; ++i)
    if (list->List[i].result_type == 85) out.push_back(*reinterpret_cast<const TBoundsResult*>(list->List[i].buffer));
  return out;
}

cv::Point2f positionCentre(const TBoundsResult& p) {
  return quadCentre({cv::Point2f(static_cast<float>(p.LeftTop.x), static_cast<float>(p.LeftTop.y)),
                 cv::Point2f(static_cast<float>(p.RightTop.x), static_cast<float>(p.RightTop.y)),
                 cv::Point2f(static_cast<float>(p.RightBottom.x), static_cast<float>(p.RightBottom.y)),
                 cv::Point2f(static_cast<float>(p.LeftBottom.x), static_cast<float>(p.LeftBottom.y))});
}

class TrainedStampCommands : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    g_trainedFolder = (root_ / "data").string();
    std::filesystem::create_directories(g_trainedFolder);
    std::filesystem::copy_file(kShipped, g_trainedFolder + "/DNNBD.dat");
    SetFilePathFunction(&answerFromTrainedFolder);
  }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    ScratchFolder::TearDown();
  }

  // Each true stamp (centres in `rows`-flipped coordinates when `flipped`)
  // has one position whose centre lies within a tenth of its size.
  static void expectStamps(const std::vector<TBoundsResult>& found, const nlohmann::json& truth, bool flipped,
                           int rows) {
    ASSERT_EQ(found.size(), truth.size());
    std::vector<bool> used(found.size(), false);
    for (const auto& t : truth) {
      const StampQuadrangle q = quadrangle(t);
      cv::Point2f c = quadCentre(q);
      if (flipped) c.y = static_cast<float>(rows) - c.y;
      const float tolerance = 0.1f * sizeOf(q);
      bool matched = false;
      for (size_t i = 0; i < found.size() && !matched; ++i) {
        if (used[i]) continue;
        const cv::Point2f d = positionCentre(found[i]) - c;
        if (std::hypot(d.x, d.y) <= tolerance) used[i] = matched = true;
      }
      EXPECT_TRUE(matched) << "no position at the stamp centred at " << c;
    }
  }
};

}  // namespace

TEST_F(TrainedStampCommands, EntryStampsOfAGeneratedPage) {
  const nlohmann::json ref = reference();
  const cv::Mat picture = fixture(ref["entryPage"]);
  ASSERT_FALSE(picture.empty());
  TrainedPage page(picture);
  const cv::Mat before = page.stored();
  Bounds bounds;
  TResultContainerList* out = nullptr;
  ASSERT_EQ(bounds.process(525, &page.holder.list(), nullptr, &out, nullptr), 0);
  EXPECT_TRUE(bounds.stampsSegmentator().ready);
  // Two entry stamps: two positions, in the upright page's coordinates.
  expectStamps(trainedPositions(out), ref["entryPage"]["truth"], false, picture.rows);
  EXPECT_EQ(cv::norm(page.stored(), before, cv::NORM_INF), 0) << "the input stays unchanged";

  // A page of paper alone has no stamp: 0 and no output.
  TrainedPage blank(cv::Mat(picture.size(), CV_8UC3, cv::Scalar(226, 232, 236)));
  ASSERT_EQ(bounds.process(525, &blank.holder.list(), nullptr, &out, nullptr), 0);
  EXPECT_TRUE(trainedPositions(out).empty());

  // Freeing the module releases the stamp networks; the next stamp command
  // loads them again.
  ASSERT_EQ(bounds.process(526, &blank.holder.list(), nullptr, &out, nullptr), 0);
  ASSERT_TRUE(bounds.registrationSegmentator().ready);
  ASSERT_EQ(bounds.process(206, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(bounds.stampsDetector().ready);
  EXPECT_FALSE(bounds.stampsSegmentator().ready);
  EXPECT_FALSE(bounds.registrationSegmentator().ready);
  ASSERT_EQ(bounds.process(525, &page.holder.list(), nullptr, &out, nullptr), 0);
  EXPECT_EQ(trainedPositions(out).size(), ref["entryPage"]["truth"].size());
}

TEST_F(TrainedStampCommands, RegistrationStampsOfAGeneratedPage) {
  const nlohmann::json ref = reference();
  const cv::Mat picture = fixture(ref["registrationPage"]);
  ASSERT_FALSE(picture.empty());
  TrainedPage page(picture);
  Bounds bounds;
  TResultContainerList* out = nullptr;
  ASSERT_EQ(bounds.process(526, &page.holder.list(), nullptr, &out, nullptr), 0);
  const std::vector<TBoundsResult> found = trainedPositions(out);
  // Positions in the stored (bottom-up) rows, ID-1 in perspective.
  expectStamps(found, ref["registrationPage"]["truth"], true, picture.rows);
  for (const TBoundsResult& p : found) {
    const int32_t format = p.docFormat;
    const uint8_t perspective = p.PerspectiveTr;
    EXPECT_EQ(format, 0);
    EXPECT_EQ(perspective, 1);
  }
}

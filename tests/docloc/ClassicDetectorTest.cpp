// The classic document finder: the preparation of its working images, the
// scoring and selection of candidates, and command 511 without the network
// on generated scenes against their truth.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/files/FilePathCallback.h"
#include "docloc/classic/CandidateSearch.h"
#include "docloc/module/Bounds.h"
#include "docloc/pipeline/ImagePreparation.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/device_type_records.h"

using namespace docloc;

namespace {

std::string g_folder;

void answerFromFolder(const char* name, char* answer) {
  const std::string path = g_folder + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// A page image as a host hands it: rows stored bottom-up.
struct Page {
  Page(const cv::Mat& picture, int32_t ppm, uint32_t light = 6) {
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
  ~Page() { FreeRawImageBlocks(raw); }
  TRawImageContainer raw{};
  common::container::RclHolder holder;
};

std::vector<TBoundsResult> positions(const TResultContainerList* list) {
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

TEST_F(ClassicModule, ScenesProbe) {
  for (const char* set : {"scenes", "heldout"})
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/" + set)) {
      if (entry.path().extension() != ".jpg") continue;
      const cv::Mat picture = cv::imread(entry.path().string(), cv::IMREAD_COLOR);
      std::ifstream in(entry.path().parent_path() / (entry.path().stem().string() + ".json"));
      Json::Value truth;
      ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &truth, nullptr));
      const bool scan = truth["kind"].asString() == "scan";
      Page page(picture, scan ? 4724 : 0);
      const int code = detect(page.holder);
      const auto found = positions(out);
      const double diagonal = std::hypot(picture.cols, picture.rows);
      std::string line = std::string(set) + "/" + entry.path().filename().string() + " code " + std::to_string(code) +
                         " found " + std::to_string(found.size()) + " truth " + std::to_string(truth["documents"].size());
      for (const Json::Value& doc : truth["documents"]) {
        double best = 1e18;
        int32_t format = -1;
        for (const auto& p : found) {
          const double e = cornerError(doc["corners"], picture.rows, p);
          if (e < best) { best = e; format = p.docFormat; }
        }
        line += " err% " + std::to_string(best / diagonal * 100) + " fmt " + std::to_string(format) + "/" +
                std::to_string(doc["format"].asInt());
      }
      std::printf("%s\n", line.c_str());
    }
}

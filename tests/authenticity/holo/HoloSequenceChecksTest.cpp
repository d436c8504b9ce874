// Whole video sequences through command 13503 with an optically variable
// ink element: genuine ink (its hue turns with the tilt) is confirmed, a
// flat copy ends with 186; the package collected on the way, handed back
// through 13505, gives the same verdict.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/HoloModuleFixture.h"

namespace holotest {
namespace {

using nlohmann::json;

std::string checksRelRect(int x, int y, int w, int h) {
  const int64_t unit = 1000000000LL / kPpm;
  return std::to_string(x * unit) + "," + std::to_string((y + h) * unit) + "," + std::to_string((x + w) * unit) +
         "," + std::to_string(y * unit);
}

// A 400 x 300 page with an ink disc of OpenCV hue h in the element at
// (150, 120, 60, 60).
cv::Mat inkPage(double h, uint64_t seed) {
  cv::Mat page(300, 400, CV_8UC3, cv::Scalar::all(215));
  cv::Mat noise(page.size(), CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(6));
  page -= noise;
  cv::Mat hls(1, 1, CV_32FC3, cv::Scalar(h * 2.0, 0.45, 0.7)), bgr;
  cv::cvtColor(hls, bgr, cv::COLOR_HLS2BGR);
  const cv::Vec3f v = bgr.at<cv::Vec3f>(0, 0);
  cv::circle(page, {180, 150}, 20, cv::Scalar(std::round(v[0] * 255), std::round(v[1] * 255), std::round(v[2] * 255)),
             cv::FILLED);
  cv::putText(page, "UTOPIA", {20, 60}, cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar(60, 40, 20), 3);
  return page;
}

const json kDocument{{"number", 5},
                     {"dAuthenticity", 2097152},
                     {"securityRects",
                      {{{"elementType", 0}, {"elementClass", 1}, {"filter", 10}, {"number", 2},
                        {"relRect", checksRelRect(150, 120, 60, 60)}}}}};

class InkSequenceTest : public HoloModuleTest {
 protected:
  json send(double hue, uint32_t light, uint64_t seed, const json& request) {
    Frame f;
    f.addImage(inkPage(hue, seed), light);
    f.addCandidate(5);
    f.addDescription(description(json{{"document", kDocument}}.dump()));
    return frame(f, request);
  }
  // The verdict of the ink element in the module's last result.
  std::pair<int, int> verdict() {
    const TAuthenticityCheckResult* c = check();
    if (c == nullptr) return {-1, -1};
    for (int i = 0; i < c->Count; ++i)
      if (element(c, i).ElementType == 41) return {element(c, i).ElementResult, element(c, i).ElementDiagnose};
    return {-1, -1};
  }
  // The package container of the last result, as 13505 input.
  std::vector<uint8_t> package() {
    for (TResultContainer* c : holo->results().findByType(42))
      if (c->buffer != nullptr) return std::vector<uint8_t>(c->buffer, c->buffer + c->buf_length);
    return {};
  }
};

TEST_F(InkSequenceTest, GenuineInkIsConfirmedAndACopyTimesOut) {
  struct Case {
    std::vector<double> hues;
    std::pair<int, int> expected;
  };
  const Case cases[] = {{{20, 24, 30, 40}, {1, 1}}, {{20, 20, 21, 20}, {0, 186}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hues.back());
    holo->process(12205, nullptr, nullptr, nullptr, nullptr);
    const json live{{"checkLiveness", true}, {"makeDataForPackage", {{"ovi", true}}}};
    const json first = send(c.hues[0], kWhite, 1, live);
    ASSERT_EQ(first["lightType"], json::array({67108870}));
    for (size_t i = 1; i < c.hues.size(); ++i) {
      json request = live;
      if (i + 1 == c.hues.size()) request["lastFrame"] = true;
      send(c.hues[i], kWhiteHolo, i + 1, request);
    }
    EXPECT_EQ(verdict(), c.expected);
    const std::vector<uint8_t> bytes = package();
    ASSERT_FALSE(bytes.empty());

    // The same package re-checked.
    holo->process(12205, nullptr, nullptr, nullptr, nullptr);
    TResultContainer container{};
    container.result_type = 42;
    container.buf_length = static_cast<uint32_t>(bytes.size());
    std::vector<uint8_t> buffer = bytes;
    container.buffer = buffer.data();
    TResultContainerList input{1, &container};
    TResultContainerList* out = nullptr;
    ASSERT_EQ(holo->process(13505, &input, "{}", &out, nullptr), 0);
    EXPECT_EQ(verdict(), c.expected);
  }
}

}  // namespace
}  // namespace holotest

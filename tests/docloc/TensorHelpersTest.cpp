#include <gtest/gtest.h>

#include <sstream>

#include <json/json.h>
#include <opencv2/core.hpp>

#include "docloc/networks/TensorHelpers.h"
#include "face/DnnHolder.h"

using namespace nuvex;

namespace {

cv::Mat threeChannels(int type) {
  cv::Mat m(2, 2, type);
  for (int i = 0; i < 12; ++i) {
    if (type == CV_32FC3)
      m.ptr<float>()[i] = static_cast<float>(i);
    else
      m.ptr<uint8_t>()[i] = static_cast<uint8_t>(i);
  }
  return m;
}

}  // namespace

TEST(TensorHelpers, PlanarAndInterleavedImages) {
  const cv::Mat f = threeChannels(CV_32FC3);
  std::vector<float> planar{-1};
  matsToTensorData({f}, planar, false);
  EXPECT_EQ(planar, (std::vector<float>{-1, 0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11}));
  std::vector<float> interleaved;
  matsToTensorData({f, f}, interleaved, true);
  ASSERT_EQ(interleaved.size(), 24u);
  EXPECT_FLOAT_EQ(interleaved[13], 1.0f);

  const cv::Mat b = threeChannels(CV_8UC3);
  std::vector<uint8_t> bytes;
  matsToByteTensorData({b}, bytes, false);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11}));

  // A sub-rectangle gives the values of its continuous copy.
  cv::Mat big(4, 4, CV_32FC1);
  for (int i = 0; i < 16; ++i) big.ptr<float>()[i] = static_cast<float>(i);
  const cv::Mat part = big(cv::Rect(1, 1, 2, 2));
  ASSERT_FALSE(part.isContinuous());
  std::vector<float> a, c;
  matsToTensorData({part}, a, false);
  matsToTensorData({part.clone()}, c, false);
  EXPECT_EQ(a, c);
  EXPECT_EQ(a, (std::vector<float>{5, 6, 9, 10}));
}

// An image of another depth than the tensor's values is refused whole: its
// buffer would otherwise be read as values it does not hold (an 8-bit
// image read as floats runs past its end).
TEST(TensorHelpers, ImagesOfAnotherDepthAreRefused) {
  const cv::Mat f = threeChannels(CV_32FC3), b = threeChannels(CV_8UC3);
  const struct Case {
    const char* what;
    std::vector<cv::Mat> images;
  } floatCases[] = {{"an 8-bit image", {b}}, {"an 8-bit image after a float one", {f, b}}};
  for (const Case& c : floatCases) {
    std::vector<float> data{-1};
    matsToTensorData(c.images, data, false);
    EXPECT_EQ(data, std::vector<float>{-1}) << c.what;
  }
  std::vector<uint8_t> bytes{7};
  matsToByteTensorData({f}, bytes, true);
  EXPECT_EQ(bytes, std::vector<uint8_t>{7}) << "a float image as bytes";
}

TEST(TensorHelpers, RowsOfOutputs) {
  std::vector<float> twelve(12);
  for (size_t i = 0; i < 12; ++i) twelve[i] = static_cast<float>(i);
  auto rows = splitToRows(twelve, 6);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FLOAT_EQ(rows[1][0], 6.0f);
  rows = splitToRows(std::vector<float>(7, 1.0f), 3);  // 7 = 3 + 2 + 2: the first row takes one more
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].size(), 4u);
  EXPECT_EQ(rows[1].size(), 3u);
  EXPECT_TRUE(splitToRows({}, 6).empty());
}

TEST(TensorHelpers, DetectionBoxes) {
  const cv::Mat scale = (cv::Mat_<double>(3, 3) << 0.5, 0, 0, 0, 0.5, 0, 0, 0, 1);  // image to input
  std::vector<DetectionBox> boxes;
  // Two rows of six, the second with its corners swapped; an output of seven values is ignored.
  const std::vector<std::vector<float>> outputs{{10, 10, 20, 30, 0.9f, 3.9f, 40, 40, 30, 20, 0.8f, 2.7f},
                                                {1, 2, 3, 4, 5, 6, 7}};
  EXPECT_EQ(decodeDetectionBoxes(outputs, boxes, scale, {}), 0);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_FLOAT_EQ(boxes[0].x, 20);
  EXPECT_FLOAT_EQ(boxes[0].height, 40);
  EXPECT_FLOAT_EQ(boxes[0].score, 0.9f);
  EXPECT_FLOAT_EQ(boxes[1].x, 60);
  EXPECT_FLOAT_EQ(boxes[1].width, 20);
  boxes.clear();
  EXPECT_EQ(decodeDetectionBoxes(outputs, boxes, scale, {3}), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FLOAT_EQ(boxes[0].score, 0.9f);
  boxes.clear();
  EXPECT_EQ(decodeDetectionBoxes({{1, 2, 3, 4, 5, 6, 7}}, boxes, scale, {}), 2);
  EXPECT_EQ(decodeDetectionBoxes({}, boxes, cv::Mat(), {}), 0);
  EXPECT_EQ(decodeDetectionBoxes(outputs, boxes, cv::Mat(), {}), 2);
  EXPECT_EQ(decodeDetectionBoxes(outputs, boxes, cv::Mat::zeros(3, 3, CV_64F), {}), 2);
}

TEST(TensorHelpers, OutputsAsImages) {
  std::vector<float> values(12);
  for (size_t i = 0; i < 12; ++i) values[i] = static_cast<float>(i);
  cv::Mat m;
  outputToMat({values}, 2, 2, 3, false, m);
  ASSERT_EQ(m.type(), CV_32FC3);
  EXPECT_FLOAT_EQ(m.at<cv::Vec3f>(0, 1)[0], 1.0f);
  EXPECT_FLOAT_EQ(m.at<cv::Vec3f>(0, 1)[2], 9.0f);
  outputToMat({values}, 2, 2, 3, true, m);
  EXPECT_FLOAT_EQ(m.at<cv::Vec3f>(0, 1)[0], 3.0f);
  outputToMat({values}, 2, 3, 1, false, m);
  ASSERT_EQ(m.type(), CV_32FC1);
  EXPECT_FLOAT_EQ(m.at<float>(2, 1), 5.0f);
  for (auto [w, h, c] : {std::tuple{2, 2, 2}, std::tuple{0, 2, 1}, std::tuple{4, 4, 3}}) {
    outputToMat({values}, w, h, c, false, m);
    EXPECT_TRUE(m.empty());
  }
  outputToMat({}, 2, 2, 1, false, m);
  EXPECT_TRUE(m.empty());
}

TEST(TensorHelpers, NetworkDescriptions) {
  struct Holder : nuvex::DnnHolder {
    Holder(int32_t w, int32_t h, int32_t c) : DnnHolder("x.dat", "s", "n", w, h, c) {}
    bool updateParameters() override {
      ++calls;
      return true;
    }
    int calls = 0;
  };
  auto description = [](std::vector<int> shape, const char* indexes) {
    Json::Value d(Json::objectValue);
    d["netPath"] = "s/n.onnx";
    d["parameters"]["k"] = 3;
    Json::Value s(Json::arrayValue);
    for (int v : shape) s.append(v);
    d["inputDims"].append(s);
    if (indexes != nullptr) std::istringstream(indexes) >> d["inputImageSizeIndexes"];
    return d;
  };
  const struct {
    std::vector<int> shape;
    int32_t w, h, c;
    const char* indexes;
    int32_t width, height, channels;
    bool last;
  } rows[] = {
      {{1, 3, 128, 192}, -1, -1, -1, nullptr, 192, 128, 3, false},
      {{1, 64, 128, 3}, -1, -1, -1, nullptr, 128, 64, 3, true},
      {{1, 64, 128, 3}, 2, 1, 3, nullptr, 128, 64, 3, true},
      {{1, 1, 32, 400}, 3, 2, 1, nullptr, 400, 32, 1, false},
      // Positions the description names win over the layout of the shape.
      {{1, 64, 96, 3}, -1, -1, -1, R"({"w": 1, "h": 2, "c": 3})", 64, 96, 3, true}};
  for (const auto& r : rows) {
    Holder h(r.w, r.h, r.c);
    EXPECT_TRUE(h.updateParametersFull(description(r.shape, r.indexes)));
    EXPECT_EQ(h.netInputWidth, r.width);
    EXPECT_EQ(h.netInputHeight, r.height);
    EXPECT_EQ(h.inputChannels, r.channels);
    EXPECT_EQ(h.channelsLast, r.last);
    EXPECT_EQ(h.calls, 1);
    EXPECT_EQ(h.netPath, "s/n.onnx");
    EXPECT_EQ(h.parameters["k"].asInt(), 3);
  }
  // Without input shapes the geometry stays unknown; the answer is the
  // network's own.
  Holder none(-1, -1, -1);
  EXPECT_TRUE(none.updateParametersFull(Json::Value(Json::objectValue)));
  EXPECT_EQ(none.calls, 1);
  EXPECT_EQ(none.netInputWidth, 0);
  EXPECT_EQ(nuvex::initDnnHolderFromData(none, "not an archive"), 0);
  EXPECT_FALSE(none.ready);
}

// Target search on an 18-megapixel board photograph (4912 x 3680, squares
// of 60 px) and the four-thread warp of a 2592 x 1944 colour page, through a
// map transformation and through the cell maps of a fitted channel model
// (one plane at a time, as the corrector does). Map and model building are
// done before timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "calibration/geometry/MapTransformation.h"
#include "calibration/geometry/PointSearch.h"
#include "calibration/geometry/QuadWarp.h"
#include "calibration/geometry/RTransModel.h"

namespace {

using namespace calibration;

constexpr float kSquare = 60.0f;

// A chessboard seen slightly turned and blurred, on a grey surround.
cv::Mat boardPhoto(cv::Size size, cv::Size squares) {
  cv::Mat flat(size, CV_8UC1, cv::Scalar(150));
  const cv::Point origin((size.width - static_cast<int>(squares.width * kSquare)) / 2,
                         (size.height - static_cast<int>(squares.height * kSquare)) / 2);
  for (int r = 0; r < squares.height; ++r)
    for (int c = 0; c < squares.width; ++c) {
      const cv::Rect cell(origin.x + static_cast<int>(c * kSquare), origin.y + static_cast<int>(r * kSquare),
                          static_cast<int>(kSquare), static_cast<int>(kSquare));
      cv::rectangle(flat, cell, cv::Scalar(((r + c) & 1) ? 30 : 225), cv::FILLED);
    }
  cv::Mat turned, out;
  const cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(size.width / 2.0f, size.height / 2.0f), 0.4, 1.0);
  cv::warpAffine(flat, turned, rot, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::GaussianBlur(turned, out, cv::Size(5, 5), 1.0);
  return out;
}

SearchSettings boardSettings(cv::Size squares) {
  SearchSettings s;
  s.loaded = true;
  s.resolutionCenter = kSquare * 1000.0f / 2.0f;
  s.squareSizeWH = {2.0f, 2.0f};
  s.squareNumberWH = {squares.width - 3, squares.height - 3};
  s.squareNumberAddLTRB = {1, 1, 1, 1};
  s.posPointBaseOut = {s.squareNumberWH.W / 2, s.squareNumberWH.H / 2};
  s.primaryMask = 0.5f;
  s.changeRegion = 0.9f;
  s.probPrimarySearch = 0.7f;
  s.probToAdmitCv = 0.75f;
  s.maxDiffPrimAndCv = 0.3f;
  s.cvMask = 0.3f;
  s.filtrADeviation = 0.35f;
  s.filtrBDeviation = 0.15f;
  s.filtrBKPolynWH = {3, 3};
  s.aprAMaxDistance = 3;
  s.aprANumPassage = 2;
  s.aprBKPolynomWH = {3, 3};
  s.aprBThreshold = 0.6f;
  return s;
}

void BM_SearchPoints18MP(benchmark::State& state) {
  const cv::Size squares(80, 60);
  const cv::Mat photo = boardPhoto(cv::Size(4912, 3680), squares);
  int32_t nodes = 0;
  for (auto _ : state) {
    CPointSearch search;
    search.settings = boardSettings(squares);
    const int32_t r = search.searchPoints(photo, cv::Point2f(-1, -1));
    if (r != 0) {
      state.SkipWithError("search failed");
      break;
    }
    nodes = search.grid.count;
  }
  state.counters["nodes"] = nodes;
}
BENCHMARK(BM_SearchPoints18MP)->Unit(benchmark::kMillisecond)->Iterations(3);

cv::Mat page(cv::Size size) {
  cv::Mat m(size, CV_8UC3);
  cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::GaussianBlur(m, m, cv::Size(7, 7), 2.0);
  return m;
}

// A gently curved grid of nodes 60 px apart that overfills the page.
NodeGrid curvedGrid(cv::Size size) {
  NodeGrid g;
  const int32_t cols = size.width / 60 + 4, rows = size.height / 60 + 4;
  g.allocate(cols, rows);
  const cv::Point2f centre(size.width / 2.0f, size.height / 2.0f);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      const cv::Point2f p((c - 1.5f) * 60.0f, (r - 1.5f) * 60.0f);
      const cv::Point2f d = p - centre;
      const float k = 1.0f + 2e-8f * (d.x * d.x + d.y * d.y);
      g.at(c, r) = centre + d * k;
    }
  return g;
}

void BM_ApplyMapTransformationPage(benchmark::State& state) {
  const cv::Size size(2592, 1944);
  CMapTransformation2 map;
  float step = 0.0f;
  map.init(curvedGrid(size), step, size);
  const cv::Mat source = page(size);
  cv::Mat image;
  for (auto _ : state) {
    state.PauseTiming();
    source.copyTo(image);
    state.ResumeTiming();
    applyMapTransformation(image, map, cv::Rect(0, 0, size.width, size.height));
  }
  state.counters["cells"] = static_cast<double>(map.validQuads.size());
}
BENCHMARK(BM_ApplyMapTransformationPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WarpQuadsThreadedPage(benchmark::State& state) {
  const cv::Size size(2592, 1944);
  RTransModel m;
  m.cameraMatrix = (cv::Mat_<double>(3, 3) << 2592, 0, 1296.5, 0, 2592, 971.5, 0, 0, 1);
  m.distCoeffs = cv::Mat::zeros(1, 14, CV_64F);
  m.distCoeffs.at<double>(0, 0) = 0.03;
  m.distCoeffs.at<double>(0, 1) = -0.01;
  m.rvec = cv::Mat(1, 1, CV_64FC3, cv::Scalar(0.01, -0.01, 0.002));
  m.tvec = cv::Mat(1, 1, CV_64FC3, cv::Scalar(-1296, -972, 2592));
  m.calibrationWidth = size.width;
  m.calibrationHeight = size.height;
  prepareMaps(m, size.width, size.height, nullptr);
  std::vector<cv::Mat> planes;
  cv::split(page(size), planes);
  std::vector<cv::Mat> out(3);
  for (auto _ : state)
    for (int ch = 0; ch < 3; ++ch) warpQuadsThreaded(planes[ch], m, out[ch]);
  state.counters["cells"] = static_cast<double>(m.cellQuads.size());
}
BENCHMARK(BM_WarpQuadsThreadedPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

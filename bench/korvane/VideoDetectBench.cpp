// The video document detection on one core: the detector with the
// rectangle finder a frame at 1500 columns (a still card located on every
// difference frame), and the rectangle finder alone against the number of
// polygon edges in the frame. Counters: milliseconds a frame and the edge
// count; the goal is under 30 ms a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "korvane/videodetect/VideoDetection.h"

namespace {

using namespace fullvideosensor;

constexpr float kPxPerMm = 1500 / 130.03175f;

void DrawCard(cv::Mat& frame, cv::Point2f centre, float angle, uint8_t value) {
  cv::Point2f pts[4];
  cv::RotatedRect(centre, cv::Size2f(85.6f * kPxPerMm, 53.98f * kPxPerMm), angle).points(pts);
  std::vector<cv::Point> poly;
  for (const auto& p : pts) poly.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
  cv::fillConvexPoly(frame, poly, cv::Scalar(value));
}

// A frame of the glass with the card and `clutter` small ragged spots
// along the frame's lower border, below the card, each adding polygon
// edges.
cv::Mat Glass(int clutter, uint8_t value) {
  cv::Mat f = cv::Mat::zeros(1100, 1500, CV_8UC1);
  DrawCard(f, {750, 550}, 17, value);
  cv::RNG rng(7);
  for (int i = 0; i < clutter; ++i) {
    const cv::Point c(rng.uniform(20, 1480), rng.uniform(1012, 1084));
    std::vector<cv::Point> star;
    for (int k = 0; k < 10; ++k) {
      const double a = k * CV_PI / 5, r = k % 2 ? 5 : 14;
      star.emplace_back(c.x + static_cast<int>(r * std::cos(a)), c.y + static_cast<int>(r * std::sin(a)));
    }
    cv::fillPoly(f, std::vector<std::vector<cv::Point>>{star}, cv::Scalar(value));
  }
  return f;
}

void BM_VideoDetectionFrame(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat ir = Glass(0, 200), off = Glass(0, 15);
  cv::Mat diff;
  cv::subtract(ir, off, diff);
  VideoDetection d;
  d.m_ppm = static_cast<int32_t>(kPxPerMm * 1000);
  d.waitingTimeMs = 1 << 30;  // stay locating: every frame runs the finder
  d.analyzeFrame(ir, ir, eIM_ImageOriginalIR);
  double totalMs = 0;
  int found = 0;
  for (auto _ : state) {
    d.m_docStatusInt = eDS_DocumentFix;
    d.m_docStatus = eDocSt_MovingReady;
    const auto t0 = std::chrono::steady_clock::now();
    d.analyzeFrame(diff, ir, eIM_ImageDiffIR);
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    found += d.m_docStatusInt == eDS_DocumentFixWait ? 1 : 0;
  }
  state.counters["ms_per_frame"] = totalMs / static_cast<double>(state.iterations());
  state.counters["located_fraction"] = found / static_cast<double>(state.iterations());
  state.counters["goal_ms"] = 30;
}
BENCHMARK(BM_VideoDetectionFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DocumentDetectEdges(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat binary = Glass(static_cast<int>(state.range(0)), 255);
  DocumentDetect finder;
  const auto ppm = static_cast<int32_t>(kPxPerMm * 1000);
  finder.updatePixelTwins(ppm);
  // The edge count as the finder sees it: polygon edges of the kept
  // contours.
  std::vector<std::vector<cv::Point>> contours;
  cv::Mat work = binary.clone();
  cv::findContours(work, contours, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
  size_t edges = 0;
  for (const auto& c : contours) {
    std::vector<cv::Point> poly;
    cv::approxPolyDP(c, poly, finder.approxEpsilon, true);
    edges += poly.size();
  }
  cv::RotatedRect rect;
  DocumentPosition position;
  bool matched = false;
  double totalMs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(finder.analyzeContour(binary, ppm, rect, position, matched));
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["edges"] = static_cast<double>(edges);
  state.counters["ms_per_frame"] = totalMs / static_cast<double>(state.iterations());
  state.counters["doc_type"] = position.docType;
}
BENCHMARK(BM_DocumentDetectEdges)->Arg(0)->Arg(10)->Arg(40)->Arg(160)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

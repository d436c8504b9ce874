// Building and writing the document-liveness package at the end of a
// document: 60 frames, each with one hologram-area and one OVI-area crop
// (160 x 96) and its bounds in the metadata, plus a whole 1280 x 720 frame
// for every third frame (the frames that widened the tilt range). The time
// is the package's JSON form (PNG and JPEG encoding) and its BSON bytes on
// one core; "bytes" is the BSON size. Goal: under 0.5 s.
#include <chrono>
#include <random>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/holo/DocLivenessPack.h"

namespace {

cv::Mat texture(cv::Size size, uint32_t seed) {
  cv::Mat m(size, CV_8UC3);
  cv::RNG rng(seed);
  m.setTo(cv::Scalar(120, 140, 160));
  for (int i = 0; i < size.area() / 400; ++i)
    cv::circle(m, cv::Point(rng.uniform(0, size.width), rng.uniform(0, size.height)), rng.uniform(2, 12),
               cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), cv::FILLED);
  cv::GaussianBlur(m, m, cv::Size(3, 3), 0);
  return m;
}

DocLivenessPack makePackage() {
  DocLivenessPack pack;
  pack.metadata = nlohmann::json{{"docID", 5}, {"objectsType", {{"2", 1}, {"11", 3}, {"99", 8}}}};
  const cv::Mat frame = texture(cv::Size(1280, 720), 7);
  for (int i = 0; i < 60; ++i) {
    pack.metadata["frameIndx"] = i;
    pack.addHoloFrame(2, texture(cv::Size(160, 96), 100 + i));
    pack.addOviFrame(11, texture(cv::Size(160, 96), 200 + i));
    pack.frameEntry(i)["bounds"] = {{"LeftTop", {{"x", 100}, {"y", 80}}}, {"Angle", i % 20 - 10}};
    pack.frameEntry(i)["2"] = {{"hue", i}};
    if (i % 3 == 0) pack.fullFrames[i] = frame;
  }
  return pack;
}

void BM_PackageToBson(benchmark::State& state) {
  cv::setNumThreads(1);
  const DocLivenessPack pack = makePackage();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> bson = docLivenessToBson(pack.toJson());
    bytes = bson.size();
    benchmark::DoNotOptimize(bson.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["frames"] = 60;
}
BENCHMARK(BM_PackageToBson)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PackageFromBson(benchmark::State& state) {
  cv::setNumThreads(1);
  const std::vector<uint8_t> bson = docLivenessToBson(makePackage().toJson());
  for (auto _ : state) {
    DocLivenessPack back;
    back.fromJson(nlohmann::json::from_bson(bson));
    benchmark::DoNotOptimize(back.holoAreas.size());
  }
}
BENCHMARK(BM_PackageFromBson)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

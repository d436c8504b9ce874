// The summary results of a document: the Images result of a two-page ID-1
// card at 300 dpi (white, infrared and ultraviolet page images and the
// portrait), with and without a JPEG size limit, and the overall status of
// a list of 200 containers. Goals on one core: under 150 ms and under 1 ms.
#include <benchmark/benchmark.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

#include "procmgr/ProcessParams.h"
#include "procmgr/images_result.h"
#include "procmgr/overall_status.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"
#include "results/raw_image.h"
#include "results/records/authenticity_records.h"
#include "results/records/graphic_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"

namespace {

using common::container::RclHolder;

// ID-1 (85.60 x 53.98 mm) at 300 dpi.
constexpr int kWidth = 1011;
constexpr int kHeight = 638;
constexpr int kPpm = 11811;

cv::Mat CardImage(int seed) {
  cv::Mat image(kHeight, kWidth, CV_8UC3, cv::Scalar(210, 200, 190));
  cv::RNG rng(seed);
  for (int i = 0; i < 60; ++i) {
    const cv::Point a(rng.uniform(0, kWidth), rng.uniform(0, kHeight));
    cv::putText(image, "UTOPIA 0123456789", a, cv::FONT_HERSHEY_SIMPLEX, 0.6,
                cv::Scalar(rng.uniform(0, 120), rng.uniform(0, 120), rng.uniform(0, 120)), 1);
  }
  cv::Mat noise(kHeight, kWidth, CV_8UC3);
  rng.fill(noise, cv::RNG::NORMAL, 0, 12);
  image += noise;
  return image;
}

struct TwoPageCard {
  std::vector<TRawImageContainer> images;
  std::vector<TResultContainer> pages;
  TDocGraphicField portrait{};
  TDocGraphicsInfo graphics{};
  RclHolder holder;

  TwoPageCard() {
    int seed = 1;
    for (uint32_t page = 0; page < 2; ++page)
      for (uint32_t light : {6u, 24u, 128u}) {
        images.push_back(rawImageFromMat(CardImage(seed++), kPpm, kPpm));
        TResultContainer c{};
        c.result_type = 1;
        c.light = light;
        c.page_idx = page;
        c.buf_length = sizeof(TRawImageContainer);
        pages.push_back(c);
      }
    for (size_t i = 0; i < pages.size(); ++i) pages[i].buffer = reinterpret_cast<uint8_t*>(&images[i]);
    cv::Mat face = CardImage(99)(cv::Rect(40, 120, 260, 330)).clone();
    portrait.FieldType = 201;
    portrait.FieldRect = {40, 120, 300, 450};
    portrait.image = rawImageFromMat(face, kPpm, kPpm);
    graphics = {1, &portrait};
    for (const TResultContainer& c : pages) holder.add(c);
    TResultContainer g{};
    g.result_type = 6;
    g.buffer = reinterpret_cast<uint8_t*>(&graphics);
    g.buf_length = sizeof(TDocGraphicsInfo);
    holder.add(g);
  }
  ~TwoPageCard() {
    for (auto& image : images) FreeRawImageBlocks(image);
    FreeRawImageBlocks(portrait.image);
  }
};

void BM_ImagesResultTwoPageCard(benchmark::State& state) {
  TwoPageCard card;
  Json::Value request;
  if (state.range(0) > 0) request["processParam"]["jpegImageSizeMax"] = static_cast<Json::UInt>(state.range(0));
  for (auto _ : state) {
    RclHolder output;
    rclhelp::buildImagesResult(request, card.holder, output);
    benchmark::DoNotOptimize(output.list().Count);
  }
  state.SetLabel(state.range(0) > 0 ? "jpegImageSizeMax" : "no limit");
}
BENCHMARK(BM_ImagesResultTwoPageCard)->Arg(0)->Arg(60000)->Unit(benchmark::kMillisecond);

// 200 containers: MRZ results, lexical fields, authenticity checks and
// candidates over ten pages.
struct StatusList {
  std::vector<std::unique_ptr<TDocVisualExtendedInfo>> mrz;
  std::vector<std::unique_ptr<TDocVisualExtendedField[]>> fields;
  std::vector<std::unique_ptr<TVerifiedFieldMap[]>> maps;
  std::vector<std::unique_ptr<TListVerifiedFields>> lexical;
  std::vector<std::unique_ptr<TAuthenticityCheckResult>> checks;
  std::vector<std::unique_ptr<TAuthenticityCheckResult*[]>> pointers;
  std::vector<std::unique_ptr<TAuthenticityCheckList>> lists;
  RclHolder holder;

  StatusList() {
    for (int i = 0; i < 200; ++i) {
      TResultContainer c{};
      c.page_idx = static_cast<uint32_t>(i % 10);
      switch (i % 3) {
        case 0: {
          fields.emplace_back(new TDocVisualExtendedField[2]());
          fields.back()[0].FieldType = 51;
          fields.back()[0].Validity = 1;
          fields.back()[1].FieldType = 3;
          fields.back()[1].Validity = 1;
          mrz.push_back(std::make_unique<TDocVisualExtendedInfo>());
          mrz.back()->nFields = 2;
          mrz.back()->pArrayFields = fields.back().get();
          c.result_type = 3;
          c.buffer = reinterpret_cast<uint8_t*>(mrz.back().get());
          break;
        }
        case 1: {
          maps.emplace_back(new TVerifiedFieldMap[20]());
          for (int k = 0; k < 20; ++k) {
            maps.back()[k].FieldType = static_cast<uint32_t>(k + 1);
            maps.back()[k].Matrix[0] = 1;
            maps.back()[k].Matrix[4] = 3;
          }
          lexical.push_back(std::make_unique<TListVerifiedFields>(TListVerifiedFields{20, maps.back().get(), nullptr, 20}));
          c.result_type = 15;
          c.buffer = reinterpret_cast<uint8_t*>(lexical.back().get());
          break;
        }
        default: {
          checks.push_back(std::make_unique<TAuthenticityCheckResult>(TAuthenticityCheckResult{1, 1, 0, nullptr}));
          pointers.emplace_back(new TAuthenticityCheckResult*[1]{checks.back().get()});
          lists.push_back(std::make_unique<TAuthenticityCheckList>(TAuthenticityCheckList{1, pointers.back().get()}));
          c.result_type = 20;
          c.buffer = reinterpret_cast<uint8_t*>(lists.back().get());
          break;
        }
      }
      holder.add(c);
    }
  }
};

void BM_GenerateStatus200Containers(benchmark::State& state) {
  StatusList list;
  ProcessParams params;
  for (auto _ : state) {
    TStatusResult record{};
    status::generateStatus(list.holder, params, record);
    benchmark::DoNotOptimize(record.overallStatus);
  }
}
BENCHMARK(BM_GenerateStatus200Containers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Holder operations over growing holders (expected linear), copies of one
// page's large results, and a path look-up in a 1 MB list JSON.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include <json/value.h>

#include "common/resources/DataFiles.h"
#include "procmgr/json_utils.h"
#include "results/container_copy.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

namespace {

using common::container::RclHolder;

void Fill(RclHolder& holder, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    TResultContainer c{};
    c.result_type = static_cast<uint32_t>(i % 20);
    c.light = 6;
    c.page_idx = static_cast<uint32_t>(i % 4);
    c.list_idx = static_cast<uint32_t>(i);
    holder.add(c);
  }
}

void HolderFind(benchmark::State& state) {
  RclHolder holder;
  Fill(holder, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(holder.findByTypeAndLight(7, 6));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(HolderFind)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oN);

void HolderRemove(benchmark::State& state) {
  RclHolder holder;
  Fill(holder, state.range(0));
  for (auto _ : state) {
    const TResultContainer last = holder.list().List[holder.list().Count - 1];
    holder.remove(last);
    holder.add(last);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(HolderRemove)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oN);

void HolderMove(benchmark::State& state) {
  RclHolder source, destination;
  Fill(source, state.range(0));
  for (auto _ : state) {
    source.moveTypesTo(destination, {3});
    destination.moveAllTo(source);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(HolderMove)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oN);

// A visual-zone text result: 60 fields of two 44-symbol lines.
TResultContainer LargeText() {
  auto* info = new TDocVisualExtendedInfo();
  for (int f = 0; f < 60; ++f) {
    TDocVisualExtendedField* field = info->AddField();
    field->FieldType = static_cast<uint32_t>(f);
    const std::string value(88, 'A');
    field->SetValueBuffer(value.data(), static_cast<int32_t>(value.size()));
    field->ResizeStrings(2);
    for (int l = 0; l < 2; ++l) field->StringsResult[l].ResizeSymbols(44);
  }
  TResultContainer c{};
  c.result_type = 17;
  c.buf_length = 12;
  c.buffer = reinterpret_cast<uint8_t*>(info);
  return c;
}

// Three graphic fields of 600 x 800 grey images.
TResultContainer LargeGraphics() {
  auto* info = new TDocGraphicsInfo{};
  info->pArrayFields = results::NewArray<TDocGraphicField>(3);
  info->nFields = 3;
  for (int i = 0; i < 3; ++i) {
    TRawImageContainer& image = info->pArrayFields[i].image;
    initRawImageGray8(image);
    image.bmi->bmiHeader.biWidth = 600;
    image.bmi->bmiHeader.biHeight = 800;
    image.bmi->bmiHeader.biBitCount = 8;
    image.bmi->bmiHeader.biSizeImage = 600 * 800;
    image.bits = AllocImageBits(600 * 800);
  }
  TResultContainer c{};
  c.result_type = 6;
  c.buf_length = 12;
  c.buffer = reinterpret_cast<uint8_t*>(info);
  return c;
}

// 20 checks of 10 elements, each with 4 area rectangles.
TResultContainer LargeAuthenticity() {
  auto* list = new TAuthenticityCheckList{};
  for (int c = 0; c < 20; ++c) {
    auto* check = new TAuthenticityCheckResult{1, 1, 10, results::NewArray<void*>(10)};
    for (int e = 0; e < 10; ++e) {
      auto* element = new TAuthenticityElement{};
      element->AreaList = new TAreaArray{4, results::NewArray<TRect>(4), nullptr};
      check->List[e] = element;
    }
    list->Add(check);
  }
  TResultContainer c{};
  c.result_type = 20;
  c.buf_length = 12;
  c.buffer = reinterpret_cast<uint8_t*>(list);
  return c;
}

void CopyAndRelease(benchmark::State& state, TResultContainer (*make)()) {
  TResultContainer source = make();
  for (auto _ : state) {
    TResultContainer copy{};
    copyResultContainer(&source, 0, &copy);
    releaseContainerBuffer(&copy);
  }
  releaseContainerBuffer(&source);
}
BENCHMARK_CAPTURE(CopyAndRelease, LargeText, &LargeText)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CopyAndRelease, LargeGraphics, &LargeGraphics)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CopyAndRelease, LargeAuthenticity, &LargeAuthenticity)->Unit(benchmark::kMicrosecond);

void PathInLargeList(benchmark::State& state) {
  std::string text = "{\"List\": [";
  int count = 0;
  while (text.size() < (1u << 20)) {
    text += (count ? "," : "") + std::string("{\"type\": ") + std::to_string(count % 50) + ", \"id\": " +
            std::to_string(count) + ", \"name\": \"container " + std::to_string(count) + "\"}";
    ++count;
  }
  text += "]}";
  Json::Value value;
  parseJsonBuffer(text.data(), text.size(), value);
  const std::string path = "List|type=49,id=" + std::to_string(count - 1) + "|name";
  for (auto _ : state) benchmark::DoNotOptimize(rclhelp::jsonValueByPath(value, path));
  state.counters["elements"] = count;
}
BENCHMARK(PathInLargeList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

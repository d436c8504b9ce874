// The text recognition module on the rendered TD3 data page: initialisation
// (205) with the text network created at once or in the background (time
// and resident memory), and the page command (302) by step: the first page,
// the mean of later pages, and the share of a field. The goal is a page in
// under 500 ms on one core.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <json/json.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/files/FilePathCallback.h"
#include "imseg/ImSegStatic.h"
#include "imseg/ImsegMultiTh.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

namespace {

// The same resolution goes into the raw image and into the nanometre rectangles of the
// description, so the two have to change together or the fields no longer lie over their text.
constexpr int kPixelsPerMetre = 11811;
const std::string kSpecimen = std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/visual_td3/";

// std::string::copy writes no terminator, so the zero is set separately. A path longer than the
// buffer is cut to kFilePathBufferSize - 1 characters to leave room for it.
void FromDataFolder(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

double milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Reads the current resident set from the VmRSS line of procfs. substr(6) drops the label, and
// stol skips the blanks and stops before the unit. Without such a line the result is 0.
long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// The page's fields in three font layers: the names, the document number
// and the rest, as a description made by hand from the field rectangles.
Json::Value description(int pageHeight, size_t& fields) {
  std::ifstream in(kSpecimen + "specimen_td3.json");
  Json::Value truth;
  in >> truth;
  Json::Value document;
  document["number"] = 900001;
  int number = 1;
  for (const Json::Value& f : truth["visualFields"]) {
    const std::string name = f["name"].asString();
    // The truth rectangle grows by 8 pixels on the left and at the top. Since the size grows by 40
    // and 16, that leaves 32 extra pixels on the right and 8 below.
    const int x = f["rect"][0].asInt() - 8, y = f["rect"][1].asInt() - 8;
    const int w = f["rect"][2].asInt() + 40, h = f["rect"][3].asInt() + 16;
    // Pixels to whole nanometres, with the fraction dropped: 300 pixels / 11811 * 1e9 gives
    // 25400050, about 25.4 mm.
    auto nm = [](double pixels) { return static_cast<int64_t>(pixels / kPixelsPerMetre * 1e9); };
    Json::Value r;
    r["number"] = number++;
    r["fieldType"] = name == "surname" ? 8 : name == "given_names" ? 9 : name == "document_number" ? 2 : 50;
    r["fontLayer"] = (name == "surname" || name == "given_names") ? 1 : name == "document_number" ? 2 : 3;
    r["lcid"] = 1033;
    r["lightType"] = 6;
    r["mask"] = "{STRING}";
    r["alphabet"]["67"] = "67";
    r["alphabet"]["68"] = "68";
    r["alphabet"]["83"] = "-,./<";
    // The order is left, top, right, bottom, with heights measured up from the lower page edge.
    // The top value is therefore the larger one: with a page height of 1000, y = 100 and h = 50,
    // top and bottom come from 900 and 850 pixels.
    r["relRect"] = std::to_string(nm(x)) + "," + std::to_string(nm(pageHeight - y)) + "," +
                   std::to_string(nm(x + w)) + "," + std::to_string(nm(pageHeight - y - h));
    r["h"] = static_cast<Json::Int64>(nm(26));
    document["textRects"].append(r);
  }
  fields = document["textRects"].size();
  Json::Value d;
  d["document"] = document;
  return d;
}

}  // namespace

int main() {
  cv::setNumThreads(1);
  SetFilePathFunction(&FromDataFolder);
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.RegisterModule<imseg::ImsegMultiTh>();
  auto module = orchestrator.GetTypedModule<imseg::ImsegMultiTh>().lock();
  const cv::Mat page = cv::imread(kSpecimen + "specimen_td3.png", cv::IMREAD_GRAYSCALE);
  if (!module || page.empty()) {
    std::printf("the module or the rendered page is not available\n");
    return 1;
  }

  std::printf("text recognition module, rendered TD3 page %dx%d at 300 dpi, one core\n", page.cols, page.rows);
  std::printf("%-44s %10s %12s\n", "step", "ms", "RSS MB");
  struct Variant {
    const char* name;
    const char* request;
  };
  const Variant variants[] = {
      {"205, network created at init", R"({"processParam":{"lcidLoadWhileInit":"1033"}})"},
      {"205, network created in the background",
       R"({"processParam":{"lcidLoadWhileInit":"","lcidLoadAfterInitInBackground":"1033"}})"},
  };
  cv::Mat stored;
  // Flip code 0 reverses the row order, so the page's bottom row comes first in memory, matching
  // the upward heights in relRect.
  cv::flip(page, stored, 0);
  TRawImageContainer raw = rawImageFromMat(stored, kPixelsPerMetre, kPixelsPerMetre);
  size_t fields = 0;
  Json::Value doc = description(page.rows, fields);
  common::container::RclHolder holder;
  TResultContainer image{};
  image.result_type = 1;
  image.light = 6;
  image.buf_length = sizeof raw;
  // The containers point straight at the locals raw and doc, which stay in place until the last
  // page command has returned.
  image.buffer = reinterpret_cast<uint8_t*>(&raw);
  holder.add(image);
  TResultContainer described{};
  described.result_type = 63;
  described.buf_length = doc.size();
  described.buffer = reinterpret_cast<uint8_t*>(&doc);
  holder.add(described);

  double pageMean = 0.0;
  for (const Variant& v : variants) {
    // Sent before the memory baseline and the clock start, so its cost enters neither figure.
    module->process(206, nullptr, nullptr, nullptr, nullptr);
    const long before = residentKilobytes();
    auto start = std::chrono::steady_clock::now();
    // The time covers the call only until it returns. Loading that is still running in the
    // background then falls outside it and can show up in the first page instead.
    const int init = module->process(205, nullptr, v.request, nullptr, nullptr);
    const double initMs = milliseconds(start);
    std::printf("%-44s %10.1f %12.1f  (result %d, +%.1f MB)\n", v.name, initMs, residentKilobytes() / 1024.0, init,
                (residentKilobytes() - before) / 1024.0);
    TResultContainerList* out = nullptr;
    start = std::chrono::steady_clock::now();
    const int first = module->process(302, &holder.list(), nullptr, &out, nullptr);
    const double firstMs = milliseconds(start);
    uint32_t read = 0;
    // A null list leaves the count at 0. Otherwise nFields is summed over the containers of type
    // 17 that have a buffer.
    for (uint32_t i = 0; out != nullptr && i < out->Count; ++i)
      if (out->List[i].result_type == 17 && out->List[i].buffer != nullptr)
        read += reinterpret_cast<const TDocVisualExtendedInfo*>(out->List[i].buffer)->nFields;
    std::printf("%-44s %10.1f %12.1f  (result %d, %u text fields)\n", "  302, first page", firstMs,
                residentKilobytes() / 1024.0, first, read);
  }
  // These runs follow the loop without a new 205, so they measure the module as the last entry of
  // variants left it.
  constexpr int kRuns = 5;
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    TResultContainerList* out = nullptr;
    const auto start = std::chrono::steady_clock::now();
    module->process(302, &holder.list(), nullptr, &out, nullptr);
    times.push_back(milliseconds(start));
  }
  for (double t : times) pageMean += t / kRuns;
  // Sorting serves only the median, times[2] of the five runs; the mean is already summed.
  std::sort(times.begin(), times.end());
  std::printf("%-44s %10.1f %12.1f\n", "302, mean of later pages", pageMean, residentKilobytes() / 1024.0);
  std::printf("%-44s %10.1f\n", "302, median", times[kRuns / 2]);
  // The divisor is the number of fields described, not the number of text fields read.
  std::printf("%-44s %10.1f  (%zu fields in 3 layers)\n", "302, per field", pageMean / static_cast<double>(fields),
              fields);
  // The verdict rests on the mean, and exactly 500 ms counts as missed. It is only printed: the
  // exit code stays 0 either way.
  std::printf("goal: a page under 500 ms on one core: %s\n", pageMean < 500.0 ? "met" : "missed");
  FreeRawImageBlocks(raw);
  orchestrator.UnregisterModule<imseg::ImsegMultiTh>();
  return 0;
}

// Read counts and times of the 1D reader module (2251, each image read as an
// unknown document) beside ZXing-cpp's linear readers on the same images: the
// public sample folders of tests/data/barcodes1d and drawn A4 pages at
// 300 dpi; then the module alone on a sweep of module widths (a label names
// the symbologies missed) and on pages of two codes at a sweep of distances
// (how many pages gave both codes, one or none). Each iteration reads every
// image of a set once; the counters give the images of the set and how many
// of them gave at least one text (for the samples: the expected text). Run
// with --benchmark_repetitions to get the median of the set's time. The texts
// read on the folders without barcodes are printed once before the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

#include <opencv2/imgproc.hpp>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <opencv2/core.hpp>

#include "TopDownGrey.h"
#include "barcodes/reader1D/CReader1D.h"
#include "barcodes/reader1D/Reader1DPages.h"
#include "barcodes/reader1D/Reader1DSamples.h"
#include "results/image/mat_raw_image.h"

using namespace reader1d_samples;

namespace {

struct Item {
  std::unique_ptr<LoadedImage> loaded;         // sample images
  std::unique_ptr<codes2d_test::RawImage> raw;  // drawn pages
  TResultContainer* container = nullptr;
  cv::Mat grey;  // top-down grey image for ZXing
  std::vector<std::string> expected;
  std::string symbology;  // the sweep's pages: the pasted code's symbology
};

std::vector<Item>& SampleSet(const std::string& folder) {
  static std::map<std::string, std::vector<Item>> sets;
  auto it = sets.find(folder);
  if (it != sets.end()) return it->second;
  std::vector<Item>& items = sets[folder];
  for (const Sample& s : Samples(folder)) {
    Item item;
    item.loaded = std::make_unique<LoadedImage>(s.image);
    if (!item.loaded->ok) continue;
    item.container = &item.loaded->container;
    item.grey = TopDownGrey(*item.container);
    if (!s.expected.empty()) item.expected = {s.expected};
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<Item>& DrawnPages() {
  static std::vector<Item> items;
  if (!items.empty()) return items;
  const auto rows = reader1d_pages::OnePerSymbology();
  const std::vector<std::vector<std::string>> pages = {
      {"code128", "code39"}, {"ean13", "itf"}, {"code93"}, {"codabar"}, {"ean8", "upca"},
      {"upce", "code11"},   {"matrix2of5"},    {"standard2of5"}, {"iata2of5"}};
  uint32_t seed = 41;
  for (const auto& names : pages) {
    codes2d_test::Page page = reader1d_pages::SeededPage(3508, 2480, seed++);
    Item item;
    int k = 0;
    for (const auto& name : names)
      for (const auto& row : rows)
        if (row.name == name) {
          reader1d_pages::Paste1D(page, row, 8, 480, {300 + k * 200, 200 + k * 980});
          item.expected.push_back(row.expected);
          ++k;
        }
    item.raw = std::make_unique<codes2d_test::RawImage>(page.image, 6, codes2d_test::kPpm300);
    item.container = &item.raw->container;
    item.grey = page.image.clone();
    items.push_back(std::move(item));
  }
  return items;
}

// Lone codes on unknown A4 pages at 300 dpi: every symbology of the zint
// rows at `module` pixels per module, on six seeded pages each (bars 40 or
// 80 modules high, the place moving with the seed).
// One drawn page set is held at a time: an A4 page at 300 dpi takes about
// 17 MB with its grey copy, and keeping every size's (or every distance's)
// set would need several GB. The runs of one set follow each other in the
// order of registration, so each set is still drawn once.
template <typename Key>
struct HeldSet {
  bool filled = false;
  Key key{};
  std::vector<Item> items;
  // True when the set of `k` has to be drawn (the earlier set released).
  bool Replace(const Key& k) {
    if (filled && key == k) return false;
    items.clear();
    items.shrink_to_fit();
    key = k;
    filled = true;
    return true;
  }
};

std::vector<Item>& SweepPages(int module) {
  static HeldSet<int> set;
  if (!set.Replace(module)) return set.items;
  std::vector<Item>& items = set.items;
  for (const auto& row : reader1d_pages::OnePerSymbology()) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      codes2d_test::Page page = reader1d_pages::SeededPage(3508, 2480, 100 + seed);
      const int height = module * (seed % 2 ? 40 : 80);
      reader1d_pages::Paste1D(page, row, module, height,
                              {250 + static_cast<int>(seed) * 190, 300 + static_cast<int>(seed) * 230});
      Item item;
      item.expected.push_back(row.expected);
      item.symbology = row.name;
      item.raw = std::make_unique<codes2d_test::RawImage>(page.image, 6, codes2d_test::kPpm300);
      item.container = &item.raw->container;
      item.grey = page.image.clone();
      items.push_back(std::move(item));
    }
  }
  return items;
}

// The row drawn as Paste1D draws it (a quiet zone of 12 modules), with the
// left end of its bars at `bars`; its light quiet zone does not cover the
// dark bars already on the page, so two codes can lie closer than their
// quiet zones. The bars' rectangle.
cv::Rect PasteBars(codes2d_test::Page& page, const reader1D::testing::ZintRow& row, int module, int height,
                   cv::Point bars) {
  const int quiet = 12;
  cv::Mat symbol = reader1D::testing::renderRow(row.modules, module, height, 0, quiet);
  symbol.convertTo(symbol, CV_8UC1, (230.0 - 25.0) / 255.0, 25.0);
  cv::Mat target = page.image(cv::Rect(bars - cv::Point(quiet * module, 0), symbol.size()));
  const cv::Mat light = target >= 128;
  symbol.copyTo(target, light);
  return {bars, cv::Size(static_cast<int>(row.modules.size()) * module, height)};
}

// Two different codes on an unknown A4 page at 300 dpi (8 px modules, bars
// 320 px high), one above the other (`across`) or end to end, their bars
// `gap` pixels apart: seven pairs of the fourteen symbologies, each on two
// seeded pages.
constexpr int kPairModule = 8, kPairHeight = 320;

std::vector<Item>& PairPages(bool across, int gap) {
  static HeldSet<std::pair<bool, int>> set;
  if (!set.Replace({across, gap})) return set.items;
  std::vector<Item>& items = set.items;
  const auto rows = reader1d_pages::OnePerSymbology();
  auto row = [&rows](const std::string& name) -> const reader1D::testing::ZintRow& {
    for (const auto& r : rows)
      if (r.name == name) return r;
    return rows.front();
  };
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"code128", "code39"}, {"code93", "code11"},          {"ean13", "itf"},       {"ean8", "upca"},
      {"upce", "itf14"},     {"matrix2of5", "standard2of5"}, {"iata2of5", "codabar"}};
  uint32_t seed = 300;
  for (const auto& [first, second] : pairs)
    for (int k = 0; k < 2; ++k) {
      codes2d_test::Page page = reader1d_pages::SeededPage(3508, 2480, ++seed);
      const cv::Point at(300 + 120 * k, 400 + 90 * k);
      const cv::Rect a = PasteBars(page, row(first), kPairModule, kPairHeight, at);
      const cv::Point next = across ? cv::Point(at.x, a.br().y + gap) : cv::Point(a.br().x + gap, at.y);
      PasteBars(page, row(second), kPairModule, kPairHeight, next);
      Item item;
      item.expected = {row(first).expected, row(second).expected};
      item.symbology = first + "+" + second;
      item.raw = std::make_unique<codes2d_test::RawImage>(page.image, 6, codes2d_test::kPpm300);
      item.container = &item.raw->container;
      items.push_back(std::move(item));
    }
  return items;
}

bool Expected(const Item& item, const std::string& text) {
  for (const auto& e : item.expected) {
    bool comparable = true;
    if (SameCode(text, e, comparable)) return true;
  }
  return false;
}

// Texts returned that are not the expected ones (on the sample folders with
// codes and the drawn pages; every text on the folders without codes).
int wrongTexts = 0;

int ModuleRead(reader1D::CReader1D& module, Item& item) {
  TResultContainerList list{1, item.container};
  TResultContainerList* out = nullptr;
  module.process(2251, &list, nullptr, &out, nullptr);
  int good = 0;
  for (uint32_t i = 0; i < module.readBarcodes.nFields; ++i) {
    const TDocBarCodeField& f = module.readBarcodes.pArrayFields[i];
    if (f.bcDataModule == nullptr || f.bcCountModule == 0) continue;
    const std::string t(reinterpret_cast<const char*>(f.bcDataModule[0].mData), f.bcDataModule[0].mLength);
    if (item.expected.empty() || Expected(item, t)) ++good;
    if (item.expected.empty() || !Expected(item, t)) ++wrongTexts;
  }
  return good;
}

int ZxingRead(Item& item) {
  // The single read: the multiple read of this ZXing-cpp release stops on
  // an internal assertion with linear codes.
  const ZXing::Result r = ZXing::ReadBarcode(
      ZXing::ImageView(item.grey.data, item.grey.cols, item.grey.rows, ZXing::ImageFormat::Lum,
                       static_cast<int>(item.grey.step)),
      ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::LinearCodes).setTryHarder(true).setTryRotate(true));
  if (!r.isValid()) return 0;
  if (item.expected.empty() || !Expected(item, r.text())) ++wrongTexts;
  return item.expected.empty() || Expected(item, r.text()) ? 1 : 0;
}

void Run(benchmark::State& state, std::vector<Item>& items, bool zxing) {
  reader1D::CReader1D module;
  int imagesRead = 0, codes = 0;
  std::map<std::string, int> missed;  // symbology -> pages of the sweep read without it
  for (auto _ : state) {
    imagesRead = 0;
    codes = 0;
    wrongTexts = 0;
    missed.clear();
    for (Item& item : items) {
      const int n = zxing ? ZxingRead(item) : ModuleRead(module, item);
      codes += n;
      if (n > 0) ++imagesRead;
      else if (!item.symbology.empty()) ++missed[item.symbology];
    }
  }
  state.counters["images"] = static_cast<double>(items.size());
  state.counters["images_read"] = imagesRead;
  state.counters["codes_read"] = codes;
  state.counters["wrong_texts"] = wrongTexts;
  std::string label;
  for (const auto& [name, count] : missed) label += (label.empty() ? "missed " : ", ") + name + " " + std::to_string(count);
  if (!label.empty()) state.SetLabel(label);
}

// The pair pages: how many of them gave both codes, one, or none.
void RunPairs(benchmark::State& state, std::vector<Item>& items) {
  reader1D::CReader1D module;
  int both = 0, one = 0, none = 0;
  std::map<std::string, int> short_;  // symbology -> pages read without its code
  for (auto _ : state) {
    both = one = none = 0;
    wrongTexts = 0;
    short_.clear();
    for (Item& item : items) {
      ModuleRead(module, item);
      // Each pasted text counts once, however often it was read.
      int n = 0;
      const size_t plus = item.symbology.find('+');
      const std::string names[2] = {item.symbology.substr(0, plus), item.symbology.substr(plus + 1)};
      for (size_t k = 0; k < item.expected.size() && k < 2; ++k) {
        bool found = false;
        for (uint32_t i = 0; i < module.readBarcodes.nFields && !found; ++i) {
          const TDocBarCodeField& f = module.readBarcodes.pArrayFields[i];
          if (f.bcDataModule == nullptr || f.bcCountModule == 0) continue;
          const std::string t(reinterpret_cast<const char*>(f.bcDataModule[0].mData), f.bcDataModule[0].mLength);
          bool comparable = true;
          found = SameCode(t, item.expected[k], comparable);
        }
        if (found) ++n;
        else ++short_[names[k]];
      }
      (n >= 2 ? both : n == 1 ? one : none) += 1;
    }
  }
  state.counters["pages"] = static_cast<double>(items.size());
  state.counters["both_read"] = both;
  state.counters["one_read"] = one;
  state.counters["none_read"] = none;
  state.counters["wrong_texts"] = wrongTexts;
  std::string label;
  for (const auto& [name, count] : short_)
    label += (label.empty() ? "missed " : ", ") + name + " " + std::to_string(count);
  if (!label.empty()) state.SetLabel(label);
}

void PrintFalsePositives() {
  reader1D::CReader1D module;
  for (const char* folder : {"falsepositives-1", "falsepositives-2"}) {
    for (Item& item : SampleSet(folder)) {
      TResultContainerList list{1, item.container};
      TResultContainerList* out = nullptr;
      module.process(2251, &list, nullptr, &out, nullptr);
      for (uint32_t i = 0; i < module.readBarcodes.nFields; ++i) {
        const TDocBarCodeField& f = module.readBarcodes.pArrayFields[i];
        if (f.bcDataModule == nullptr) continue;
        std::printf("%s: read type %d \"%.*s\"\n", folder, f.bcType_DECODE, f.bcDataModule[0].mLength,
                    reinterpret_cast<const char*>(f.bcDataModule[0].mData));
      }
    }
  }
}

void Register() {
  std::vector<std::string> folders = CodeFolders();
  folders.push_back("falsepositives-1");
  folders.push_back("falsepositives-2");
  for (const auto& folder : folders) {
    for (bool zxing : {false, true}) {
      const std::string name = folder + (zxing ? "/zxing" : "/reader1d");
      benchmark::RegisterBenchmark(name.c_str(), [folder, zxing](benchmark::State& s) {
        Run(s, SampleSet(folder), zxing);
      })->Unit(benchmark::kMillisecond);
    }
  }
  for (bool zxing : {false, true})
    benchmark::RegisterBenchmark(zxing ? "drawn-pages/zxing" : "drawn-pages/reader1d",
                                 [zxing](benchmark::State& s) { Run(s, DrawnPages(), zxing); })
        ->Unit(benchmark::kMillisecond);
  for (int module : {2, 3, 4, 5, 6, 8})
    for (bool zxing : {false, true}) {
      const std::string name = "module-sweep/" + std::to_string(module) + "px" + (zxing ? "/zxing" : "/reader1d");
      benchmark::RegisterBenchmark(name.c_str(), [module, zxing](benchmark::State& s) {
        Run(s, SweepPages(module), zxing);
      })->Unit(benchmark::kMillisecond)->Iterations(1);
    }
  for (bool across : {true, false})
    for (int gap : {25, 50, 75, 100, 125, 150, 200, 250, 300, 350, 400, 500}) {
      const std::string name =
          std::string(across ? "pair-above/" : "pair-end-to-end/") + std::to_string(gap) + "px/reader1d";
      benchmark::RegisterBenchmark(name.c_str(), [across, gap](benchmark::State& s) {
        RunPairs(s, PairPages(across, gap));
      })->Unit(benchmark::kMillisecond)->Iterations(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PrintFalsePositives();
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Fixtures of the barcode front module tests: a private orchestrator with
// fake reader modules answering canned barcode containers, page images and
// document descriptions.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barcodes/CBarcodes.h"
#include "dochelpers/records/record_helpers.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"

namespace barcode_test {

// A barcode field with a rectangle, a type and a result; its payload is the
// text.
inline TDocBarCodeField Field(int32_t type, TRect rect, int32_t result = 0, const std::string& text = "") {
  TDocBarCodeField f{};
  f.bcType_DECODE = type;
  f.bcType_DETECT = (type == 5 || type >= 14) ? 2 : 1;
  f.bcROI_DETECT = rect;
  f.bcCodeResult = result;
  if (!text.empty()) {
    f.bcCountModule = 1;
    f.bcDataModule = results::NewArray<TBarCodeModule>(1);
    f.bcDataModule[0].mLength = static_cast<int32_t>(text.size());
    f.bcDataModule[0].mData = results::NewBytes(text.data(), text.size());
  }
  return f;
}

// An owned barcode list.
struct BarcodeList {
  explicit BarcodeList(const std::vector<TDocBarCodeField>& fields) {
    BarcodeInfoList_Reserve(info, static_cast<uint32_t>(fields.size()));
    for (const TDocBarCodeField& f : fields) info.pArrayFields[info.nFields++] = f;
  }
  ~BarcodeList() { BarcodeInfoList_Clear(info); }
  BarcodeList(const BarcodeList&) = delete;
  BarcodeList& operator=(const BarcodeList&) = delete;
  TResultContainer Container(uint32_t page = 0) {
    TResultContainer c{};
    c.result_type = 5;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(&info);
    c.page_idx = page;
    return c;
  }
  TDocBarCodeInfo info{};
};

// Calls seen by all fakes of one test, in order.
struct CallLog {
  std::mutex mutex;
  std::vector<int> commands;
  void add(int command) {
    std::lock_guard<std::mutex> lock(mutex);
    commands.push_back(command);
  }
};

// A reader module: answers its commands with the canned fields (none: no
// output list), or throws.
class FakeReader : public moduleprocessgl::IProcessFunction {
 public:
  FakeReader(std::vector<int32_t> commands, CallLog& log) : IProcessFunction(toCommands(commands)), log_(log) {}
  int process(int command, const TResultContainerList*, const char*, TResultContainerList** output,
              char** outputText) override {
    log_.add(command);
    if (throws) throw std::runtime_error("reader broke");
    output_.clear();
    if (unknownResult) {
      // A result of a type nobody can copy: the front module's copy throws.
      TResultContainer c{};
      c.result_type = 9999;
      c.buf_length = 1;
      c.buffer = &byte_;
      output_.add(c);
    }
    if (list) output_.add(list->Container());
    if (output_.list().Count == 0) return 0;
    if (output) *output = &output_.list();
    text_ = "reader text";
    if (outputText) *outputText = text_.data();
    return 0;
  }
  std::unique_ptr<BarcodeList> list;
  bool throws = false;
  bool unknownResult = false;

 private:
  static std::vector<moduleprocessgl::eProcessGlCommands> toCommands(const std::vector<int32_t>& c) {
    std::vector<moduleprocessgl::eProcessGlCommands> out;
    for (int32_t v : c) out.push_back(static_cast<moduleprocessgl::eProcessGlCommands>(v));
    return out;
  }
  CallLog& log_;
  common::container::RclHolder output_;
  std::string text_;
  uint8_t byte_ = 0;
};

// A raw page image header (no pixels are read by the front module).
struct PageImage {
  PageImage(int32_t width, int32_t height, int32_t pixelsPerMetre) {
    bmi = std::make_unique<BITMAPINFO>();
    bmi->bmiHeader.biSize = 40;
    bmi->bmiHeader.biWidth = width;
    bmi->bmiHeader.biHeight = height;
    bmi->bmiHeader.biBitCount = 8;
    bmi->bmiHeader.biXPelsPerMeter = pixelsPerMetre;
    image.bmi = bmi.get();
  }
  TResultContainer Container(uint32_t page = 0, uint32_t light = 6) {
    TResultContainer c{};
    c.result_type = 1;
    c.light = light;
    c.buf_length = sizeof(TRawImageContainer);
    c.buffer = reinterpret_cast<uint8_t*>(&image);
    c.page_idx = page;
    return c;
  }
  std::unique_ptr<BITMAPINFO> bmi;
  TRawImageContainer image{};
};

class FrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module = std::make_unique<CBarcodes>(orchestrator);
    module->setMultithreaded(false);
    pdf417 = Add({205, 206, 2200, 2201, 2202, 2203}, 101);
    linear = Add({205, 206, 2250, 2251, 2252, 2253}, 102);
    codes2D = Add({205, 206, 2270, 2271, 2272}, 103);
    jabcode = Add({205, 206, 14700, 14701, 14702}, 104);
  }
  std::shared_ptr<FakeReader> Add(std::vector<int32_t> commands, uint64_t id) {
    auto reader = std::make_shared<FakeReader>(commands, calls);
    orchestrator.Register(reader, id, ("fake" + std::to_string(id)).c_str(), {});
    return reader;
  }
  // The input: the page image and any further containers.
  TResultContainerList* Input(std::vector<TResultContainer> extra = {}) {
    input.clear();
    input.add(page.Container());
    for (const TResultContainer& c : extra) input.add(c);
    return &input.list();
  }
  int Read(int command, const char* json, std::vector<TResultContainer> extra = {}) {
    out = nullptr;
    outText = nullptr;
    return module->process(command, Input(std::move(extra)), json, &out, &outText);
  }
  // The fields of the first barcode container of the output.
  const TDocBarCodeInfo* OutputBarcodes() const {
    if (out == nullptr) return nullptr;
    for (uint32_t i = 0; i < out->Count; ++i)
      if (out->List[i].result_type == 5) return reinterpret_cast<const TDocBarCodeInfo*>(out->List[i].buffer);
    return nullptr;
  }

  common::modularity::ModuleOrchestrator orchestrator;
  CallLog calls;
  std::unique_ptr<CBarcodes> module;
  std::shared_ptr<FakeReader> pdf417, linear, codes2D, jabcode;
  PageImage page{1000, 700, 10000};  // 0.1 mm per pixel
  common::container::RclHolder input;
  TResultContainerList* out = nullptr;
  char* outText = nullptr;
};

}  // namespace barcode_test

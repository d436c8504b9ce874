// Shared fixtures of the document helper tests: a description module
// answering from the hand-written descriptions in tests/data, raw images
// and chosen candidates owned by the test.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"
#include "results/raw_image.h"
#include "results/records/candidate_records.h"

namespace helpers_test {

// Answers command 2700 {"id": n} with tests/data/procmgr/descriptions/n.json.
class DescriptionFiles : public moduleprocessgl::IProcessFunction {
 public:
  DescriptionFiles() : IProcessFunction({2700}) {}
  int process(int, const TResultContainerList*, const char* json, TResultContainerList** output,
              char**) override {
    holder.clear();
    const std::string request = json == nullptr ? "" : json;
    const auto at = request.find("\"id\":");
    if (at == std::string::npos) return 1;
    const std::string id = std::to_string(std::stoi(request.substr(at + 5)));
    std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/procmgr/descriptions/" + id + ".json");
    std::stringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    if (!text.empty()) {
      TResultContainer c{};
      c.result_type = 64;
      c.buffer = reinterpret_cast<uint8_t*>(text.data());
      c.buf_length = static_cast<uint32_t>(text.size());
      holder.add(c);
    }
    *output = &holder.list();
    return 0;
  }
  std::string text;
  common::container::RclHolder holder;
};

// Registers the description module for the lifetime of the object.
class ScopedDescriptions {
 public:
  ScopedDescriptions()
      : id_(common::modularity::ModuleOrchestrator::Instance().RegisterModule<DescriptionFiles>()) {}
  ~ScopedDescriptions() { common::modularity::ModuleOrchestrator::Instance().Unregister(id_); }

 private:
  decltype(common::modularity::ModuleOrchestrator::Instance().RegisterModule<DescriptionFiles>()) id_;
};

// Records the tests add by reference; their buffers live here.
struct Buffers {
  std::vector<std::unique_ptr<TOneCandidate>> candidates;
  std::vector<std::unique_ptr<TZelmIDList>> zelm;
  std::vector<std::unique_ptr<TRawImageContainer>> images;
  ~Buffers() {
    for (auto& image : images) FreeRawImageBlocks(*image);
  }

  TResultContainer candidate(int32_t id, uint16_t uvExp = 0, int32_t format = -1) {
    candidates.push_back(std::make_unique<TOneCandidate>());
    TOneCandidate& c = *candidates.back();
    c.ID = id;
    c.UVExp = uvExp;
    if (format >= 0) {
      zelm.push_back(std::make_unique<TZelmIDList>());
      zelm.back()->dFormat = static_cast<uint32_t>(format);
      c.ZelmIDList = zelm.back().get();
    }
    TResultContainer r{};
    r.result_type = 9;
    r.buffer = reinterpret_cast<uint8_t*>(&c);
    r.buf_length = sizeof(TOneCandidate);
    return r;
  }

  // A raw image with a header (and pixel rows when `withBits`).
  TResultContainer image(int32_t width, int32_t height, int32_t ppm, uint32_t light = 6, uint32_t page = 0,
                         bool withBits = false, uint16_t bitCount = 24) {
    images.push_back(std::make_unique<TRawImageContainer>());
    TRawImageContainer& raw = *images.back();
    raw.bmi = AllocBitmapInfo();
    auto& h = raw.bmi->bmiHeader;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biXPelsPerMeter = ppm;
    h.biYPelsPerMeter = ppm;
    h.biSizeImage = DibRowBytes(width, bitCount) * static_cast<uint32_t>(height < 0 ? -height : height);
    if (withBits) raw.bits = AllocImageBits(h.biSizeImage);
    TResultContainer r{};
    r.result_type = 1;
    r.light = light;
    r.page_idx = page;
    r.buffer = reinterpret_cast<uint8_t*>(&raw);
    r.buf_length = sizeof(TRawImageContainer);
    return r;
  }
};

}  // namespace helpers_test

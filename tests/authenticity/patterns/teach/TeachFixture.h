// Fixtures of the teaching tests: the rendered Utopia cards as input lists,
// the engine driven through its module commands, and the three reference
// blobs handed out and taken back by the data commands.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/elements/ElementFixture.h"

namespace teachtest {

using elementtest::List;
using elementtest::Page;
using patterns::CPatterns;
using patterns::PatternDataRecord;

// The teaching description of the Utopia card (tests/data/patterns/
// utopia-card.teach.json): the dark "UTOPIA" print under white light as a
// key-point pattern and the colour strip as a template pattern.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline std::string UtopiaTeachDescription() {
  return ReadBytes(std::string(TAVRIN_TEST_DATA_DIR) + "/patterns/utopia-card.teach.json");
}

// One rendered card: its pages under white, infrared and UV light.
struct Card {
  // `whiteOverride` replaces the white page; `ppm` other than 7874 scales
  // every page to that resolution.
  explicit Card(const std::string& folder, const cv::Mat& whiteOverride = cv::Mat(), int32_t ppm = 7874) {
    cv::Mat w = whiteOverride.empty() ? cv::imread(folder + "/white.bmp", cv::IMREAD_COLOR) : whiteOverride;
    cv::Mat i = cv::imread(folder + "/ir.bmp", cv::IMREAD_COLOR);
    cv::Mat u = cv::imread(folder + "/uv.bmp", cv::IMREAD_COLOR);
    ok = !w.empty() && !i.empty() && !u.empty();
    if (!ok) return;
    if (ppm != 7874) {
      const double k = ppm / 7874.0;
      for (cv::Mat* m : {&w, &i, &u}) cv::resize(cv::Mat(*m), *m, cv::Size(), k, k, cv::INTER_LINEAR);
    }
    white = std::make_unique<Page>(w, 6, ppm);
    ir = std::make_unique<Page>(i, 24, ppm);
    uv = std::make_unique<Page>(u, 128, ppm);
    list.add(white->container);
    list.add(ir->container);
    list.add(uv->container);
  }
  bool ok = false;
  std::unique_ptr<Page> white, ir, uv;
  List list;
};

inline std::string SetFolder(const std::string& name) { return std::string(TAVRIN_SECURITYSET_DIR) + "/" + name; }
inline std::string Genuine(int n) { return SetFolder("genuine-" + std::to_string(n)); }

inline int32_t SetJson(CPatterns& engine, const std::string& text) {
  PatternDataRecord r{static_cast<uint32_t>(text.size() + 1), static_cast<uint32_t>(text.size() + 1), 0,
                      const_cast<char*>(text.c_str())};
  return engine.process(924, &r, nullptr, nullptr);
}

inline int32_t TeachMode(CPatterns& engine, intptr_t mode) {
  return engine.process(902, nullptr, nullptr, reinterpret_cast<void*>(mode));
}

// The blobs of the three stores (other, UV, extended) through SizeData and
// GetData; an empty store gives an empty blob.
inline std::array<std::string, 3> GetBlobs(CPatterns& engine) {
  const int32_t size[3] = {917, 920, 944};
  const int32_t get[3] = {915, 918, 942};
  std::array<std::string, 3> blobs;
  for (int i = 0; i < 3; ++i) {
    PatternDataRecord r{};
    EXPECT_EQ(engine.process(size[i], &r, nullptr, nullptr), 0);
    if (r.size == 0) continue;
    std::string bytes(r.size, '\0');
    PatternDataRecord g{r.size, 0, 0, bytes.data()};
    EXPECT_EQ(engine.process(get[i], &g, nullptr, nullptr), 0);
    bytes.resize(g.length);
    blobs[static_cast<size_t>(i)] = bytes;
  }
  return blobs;
}

inline int32_t SetBlob(CPatterns& engine, int index, const std::string& blob) {
  const int32_t set[3] = {916, 919, 943};
  PatternDataRecord r{static_cast<uint32_t>(blob.size()), static_cast<uint32_t>(blob.size()), 0,
                      const_cast<char*>(blob.data())};
  return engine.process(set[index], &r, nullptr, nullptr);
}

// The elements of the pattern check handed out by Process, by id.
struct Verdict {
  int32_t code = 0;
  std::vector<std::array<int32_t, 3>> elements;  // id, result, diagnose
  std::vector<TRect> areas;                        // beside each element
  int32_t resultOf(int32_t id) const {
    for (const auto& e : elements)
      if (e[0] == id) return e[1];
    return -1;
  }
};

inline Verdict Process(CPatterns& engine, const TResultContainerList* list) {
  Verdict v;
  TResultContainerList* out = nullptr;
  v.code = engine.process(900, list, nullptr, &out);
  for (uint32_t i = 0; out != nullptr && i < out->Count; ++i) {
    if (out->List[i].result_type != 20 || out->List[i].buffer == nullptr) continue;
    const auto* checks = reinterpret_cast<const TAuthenticityCheckList*>(out->List[i].buffer);
    for (int32_t c = 0; c < checks->Count; ++c) {
      const TAuthenticityCheckResult* check = checks->List[c];
      if (check == nullptr || check->Type != 4) continue;
      for (int32_t k = 0; k < check->Count; ++k) {
        const auto* e = static_cast<const TAuthenticityImageElement*>(check->List[k]);
        v.elements.push_back({static_cast<int32_t>(e->ElementID), e->ElementResult, e->ElementDiagnose});
        v.areas.push_back(e->Area);
      }
    }
  }
  return v;
}

}  // namespace teachtest

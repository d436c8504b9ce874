// Fixtures of the element-check tests: page images of one light whose matrix
// rows are the check's rows, description objects from JSON text, prepared
// result slots and a container list over copies of the records.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/LightFixture.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/raw_image.h"
#include "results/records/authenticity_records.h"
#include "results/records/candidate_records.h"

namespace elementtest {

using lighttest::List;

// A raw image container over a copy of the matrix (rows kept in order).
struct Page {
  Page(const cv::Mat& image, uint32_t light, int32_t ppm) {
    rawImageAssignFromMat(image, ppm, &raw);
    container.result_type = 1;
    container.light = light;
    container.buf_length = sizeof raw;
    container.buffer = reinterpret_cast<uint8_t*>(&raw);
  }
  ~Page() { FreeRawImageBlocks(raw); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  TRawImageContainer raw{};
  TResultContainer container{};
};

// A chosen document candidate (9) of the document type.
struct Candidate {
  explicit Candidate(int32_t id) {
    candidate.ID = id;
    container.result_type = 9;
    container.buf_length = sizeof candidate;
    container.buffer = reinterpret_cast<uint8_t*>(&candidate);
  }
  TOneCandidate candidate{};
  TResultContainer container{};
};

inline Json::Value Desc(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors << " in " << text;
  return v;
}

// A slot as the driver prepares it: no data, "ElementResult" 2.
struct Slot {
  Slot() { FreeAuthenticityElementData(element); }
  ~Slot() { FreeAuthenticityElementData(element); }
  Slot(const Slot&) = delete;
  TAuthenticityImageElement element{};
  uint16_t result() const { return element.ElementResult; }
  uint16_t diagnose() const { return element.ElementDiagnose; }
};

// A light page with a seeded texture of dark blobs (a stand-in for printing).
inline cv::Mat Texture(cv::Size size, uint32_t seed, int channels = 3) {
  cv::RNG rng(seed);
  cv::Mat m(size, CV_8UC(channels), cv::Scalar::all(225));
  for (int i = 0; i < size.area() / 180; ++i) {
    // One draw per statement: the argument order of a call is the compiler's.
    const int y = rng.uniform(0, size.height);
    const int x = rng.uniform(0, size.width);
    const cv::Point c(x, y);
    const int r = rng.uniform(2, 6);
    const int level = rng.uniform(20, 120);
    cv::circle(m, c, r, cv::Scalar::all(level), cv::FILLED, cv::LINE_8);
  }
  return m;
}

}  // namespace elementtest

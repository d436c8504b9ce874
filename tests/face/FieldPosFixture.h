// Pages for the field position corrector's tests: raw images of the lights
// a page has, its description, portrait field, faces, device type and
// document type, and the portrait networks' stand-in archives served as
// data files (tests/data/nn/portrait/<variant>/auth/DNNRPH.dat).
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/checks/LightFixture.h"
#include "common/files/FilePathCallback.h"
#include "results/records/candidate_records.h"
#include "results/records/device_type_records.h"
#include "results/records/document_position_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/graphic_records.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace fieldpos_test {

inline std::string& portraitVariant() {
  static std::string variant = "pass";
  return variant;
}

inline void answerPortraitFiles(const char* name, char* answer) {
  const std::string path =
      std::string(TAVRIN_TEST_DATA_DIR) + "/nn/portrait/" + portraitVariant() + "/" + std::string(name);
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// Serves the stand-in archive of one variant while alive.
struct PortraitFiles {
  explicit PortraitFiles(const std::string& variant) {
    portraitVariant() = variant;
    SetFilePathFunction(&answerPortraitFiles);
  }
  ~PortraitFiles() { SetFilePathFunction(nullptr); }
};

// Pixels of a page rectangle as a description relRect ("l,t,r,b" in units of
// 1e-9 metre, y upward from the bottom edge).
inline std::string relRectText(const cv::Rect& r, int32_t ppm, int32_t pageRows) {
  auto v = [ppm](double pixels) { return std::to_string(static_cast<long long>(pixels / ppm * 1e9 + 0.5)); };
  return v(r.x) + "," + v(pageRows - r.y) + "," + v(r.x + r.width) + "," + v(pageRows - (r.y + r.height));
}

// One page of containers; everything it points at lives in the page.
class Page {
 public:
  explicit Page(uint32_t index = 0) : index_(index) {}
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  ~Page() {
    for (TDocGraphicField& f : fields_) FreeRawImageBlocks(f.image);
    for (TRawImageContainer& m : masks_) FreeRawImageBlocks(m);
  }

  Page& image(const cv::Mat& topDown, uint32_t light, int32_t ppm) {
    images_.push_back(std::make_unique<lighttest::PageImage>(topDown, light, ppm, index_));
    return *this;
  }
  Page& description(const Json::Value& value) {
    descriptions_.push_back(value);
    return *this;
  }
  // The portrait graphic field (201) with its rectangle (top-down rows) and
  // its image.
  Page& portrait(const TRect& rect, const cv::Mat& topDown = cv::Mat()) {
    TDocGraphicField f{};
    f.FieldType = kGraphicFieldPortrait;
    f.FieldRect = rect;
    if (!topDown.empty()) {
      cv::Mat stored;
      cv::flip(topDown, stored, 0);
      f.image = rawImageFromMat(stored, 11811, 11811);
    }
    fields_.push_back(f);
    return *this;
  }
  Page& device(uint32_t type) {
    TDeviceTypeInfo d{};
    d.devType = type;
    devices_.push_back(d);
    return *this;
  }
  Page& documentId(int32_t id) {
    TOneCandidate c{};
    c.ID = id;
    candidates_.push_back(c);
    return *this;
  }
  Page& position(int32_t format, int32_t physical, size_t length = sizeof(TDocumentPosition)) {
    TDocumentPosition p{};
    p.docFormat = format;
    p.PhysicalDpi = physical;
    positions_.push_back({p, length});
    return *this;
  }
  // Faces with their rectangles in stored-row order (rows from the bottom).
  Page& faces(const std::vector<TFaceDetectionItem>& items) {
    faceItems_.push_back(items);
    return *this;
  }
  // An occlusion mask (non-zero pixels occlude) as the image quality
  // module hands it on: top row first, the rows not turned.
  Page& mask(const cv::Mat& topDown) {
    masks_.push_back(rawImageFromMat(topDown, 0, 0));
    return *this;
  }

  // Appends this page's containers to `out`.
  void append(std::vector<TResultContainer>& out) {
    auto add = [&](uint32_t type, void* buffer, uint32_t length) {
      TResultContainer c{};
      c.result_type = type;
      c.buffer = static_cast<uint8_t*>(buffer);
      c.buf_length = length;
      c.page_idx = index_;
      out.push_back(c);
    };
    for (auto& i : images_) out.push_back(i->container);
    for (Json::Value& d : descriptions_) add(63, &d, sizeof(Json::Value));
    if (!fields_.empty()) {
      graphics_ = TDocGraphicsInfo{static_cast<uint32_t>(fields_.size()), fields_.data()};
      add(6, &graphics_, sizeof graphics_);
    }
    for (TDeviceTypeInfo& d : devices_) add(82, &d, sizeof d);
    for (TOneCandidate& c : candidates_) add(9, &c, sizeof c);
    for (auto& p : positions_) add(85, &p.first, static_cast<uint32_t>(p.second));
    for (auto& items : faceItems_) {
      faceLists_.push_back(TFaceDetectionResult{static_cast<int32_t>(items.size()), items.data(), 0, 0, 0});
      add(97, &faceLists_.back(), sizeof(TFaceDetectionResult));
    }
    for (TRawImageContainer& m : masks_) add(115, &m, sizeof m);
  }

 private:
  uint32_t index_;
  std::vector<std::unique_ptr<lighttest::PageImage>> images_;
  std::deque<Json::Value> descriptions_;
  std::vector<TDocGraphicField> fields_;
  TDocGraphicsInfo graphics_{};
  std::deque<TDeviceTypeInfo> devices_;
  std::deque<TOneCandidate> candidates_;
  std::deque<std::pair<TDocumentPosition, size_t>> positions_;
  std::deque<std::vector<TFaceDetectionItem>> faceItems_;
  std::deque<TFaceDetectionResult> faceLists_;
  std::deque<TRawImageContainer> masks_;
};

// A list over the containers of some pages.
class Pages {
 public:
  const TResultContainerList* list(std::initializer_list<Page*> pages) {
    records_.clear();
    for (Page* p : pages) p->append(records_);
    list_ = TResultContainerList{static_cast<uint32_t>(records_.size()), records_.data()};
    return &list_;
  }

 private:
  std::vector<TResultContainer> records_;
  TResultContainerList list_{};
};

// A laminated portrait page at `ppm`: paper, a dark frame of `frame` pixels
// around a bright photo with a face-like ellipse; under ultraviolet light the
// photo glows, the paper stays dark.
inline cv::Mat renderPage(const cv::Size& size, const cv::Rect& photo, int light, int frame = 2,
                          uint32_t seed = 7) {
  cv::Mat page(size, CV_8UC3);
  cv::RNG rng(seed);
  const bool uv = light == 128;
  const cv::Scalar paper = uv ? cv::Scalar(40, 30, 30) : cv::Scalar(185, 180, 175);
  rng.fill(page, cv::RNG::NORMAL, paper, cv::Scalar::all(4));
  cv::rectangle(page, cv::Rect(photo.x - frame, photo.y - frame, photo.width + 2 * frame, photo.height + 2 * frame),
                uv ? cv::Scalar(20, 15, 15) : cv::Scalar(60, 55, 50), cv::FILLED);
  cv::Mat area = page(photo);
  rng.fill(area, cv::RNG::NORMAL, uv ? cv::Scalar(200, 190, 185) : cv::Scalar(225, 220, 215), cv::Scalar::all(4));
  cv::ellipse(area, cv::Point(photo.width / 2, photo.height * 9 / 20), cv::Size(photo.width / 4, photo.height / 3), 0, 0,
              360, uv ? cv::Scalar(170, 160, 155) : cv::Scalar(150, 160, 190), cv::FILLED);
  return page;
}

}  // namespace fieldpos_test

// A rendered light set (scripts/ocrb_render.py: one BMP per light and
// "truth.json") turned into the containers of one page: the raw images of
// the four lights, the MRZ result with its symbol boxes, the portrait, the
// face with its eyes and the document description.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>

#include "authenticity/checks/LightFixture.h"
#include "results/records/face_detection_records.h"

namespace lighttest {

// The ground truth of a rendered set ("truth.json" in its folder); false
// when it cannot be read or parsed.
inline bool ReadTruth(const std::string& folder, Json::Value& truth) {
  std::ifstream in(folder + "/truth.json");
  if (!in) return false;
  Json::CharReaderBuilder builder;
  std::string errors;
  return Json::parseFromStream(builder, in, &truth, &errors);
}

class LightSet {
 public:
  // False when the folder or one of its files cannot be read.
  bool load(const std::string& folder) {
    if (!ReadTruth(folder, truth)) return false;
    resolution = truth["resolution"].asInt();
    for (const std::string& name : truth["files"].getMemberNames()) {
      const cv::Mat image = cv::imread(folder + "/" + truth["files"][name].asString(), cv::IMREAD_UNCHANGED);
      if (image.empty()) return false;
      images.push_back(std::make_unique<PageImage>(image, truth["lights"][name].asUInt(), resolution));
    }
    std::vector<std::vector<TRect>> lines;
    for (const Json::Value& row : truth["mrz"]["boxes"]) {
      std::vector<TRect> boxes;
      for (const Json::Value& b : row)
        if (b.isArray()) boxes.push_back(TRect{b[0].asInt(), b[1].asInt(), b[2].asInt(), b[3].asInt()});
      lines.push_back(boxes);
    }
    const Json::Value& r = truth["mrz"]["rect"];
    mrz = std::make_unique<MrzResult>(lines, TRect{r[0].asInt(), r[1].asInt(), r[2].asInt(), r[3].asInt()});
    const Json::Value& p = truth["portrait"];
    portrait = std::make_unique<PortraitResult>(TRect{p[0].asInt(), p[1].asInt(), p[2].asInt(), p[3].asInt()});
    for (const Json::Value& f : truth["faces"]) {
      TFaceDetectionItem item{};
      item.FaceRect = TRect{f["face"][0].asInt(), f["face"][1].asInt(), f["face"][2].asInt(), f["face"][3].asInt()};
      for (int e = 0; e < 2; ++e) {
        item.Landmarks[e].x = f["eyes"][e][0].asInt();
        item.Landmarks[e].y = f["eyes"][e][1].asInt();
      }
      faces.push_back(item);
    }
    faceResult.Count = static_cast<int32_t>(faces.size());
    faceResult.Res = faces.empty() ? nullptr : faces.data();
    faceContainer.result_type = 97;
    faceContainer.buf_length = sizeof faceResult;
    faceContainer.buffer = reinterpret_cast<uint8_t*>(&faceResult);
    description = truth["description"];
    for (const auto& image : images) containers.add(image->container);
    containers.add(mrz->container);
    containers.add(portrait->container);
    containers.add(faceContainer);
    containers.add(descriptionContainer(description));
    return true;
  }
  const TResultContainerList* list() { return containers.get(); }
  bool genuine() const { return truth["genuine"].asBool(); }

  Json::Value truth;
  Json::Value description;
  int32_t resolution = 0;
  std::vector<std::unique_ptr<PageImage>> images;
  std::unique_ptr<MrzResult> mrz;
  std::unique_ptr<PortraitResult> portrait;
  std::vector<TFaceDetectionItem> faces;
  TFaceDetectionResult faceResult{};
  TResultContainer faceContainer{};
  List containers;
};

}  // namespace lighttest

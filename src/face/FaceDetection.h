// The face detection module: finds faces on the white raw image of every
// page of a container list and answers, per page, one face list (result
// type 97) with each face's rectangle and landmarks in stored-row order,
// its score, orientation and the portrait field it lies in. Commands 205 and
// 400 load the main network ("DNNFD.dat", group "FaceDetection",
// "faceDetection"), 401 detects with it, 402 with the mobile network
// ("faceDetectionMobile"), 206 releases both.
#pragma once

#include <cstdint>
#include <memory>

#include "face/FaceDetector.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/records/face_detection_records.h"

namespace common::container {
class RclHolder;
}

class FaceDetection : public moduleprocessgl::IProcessFunction {
 public:
  FaceDetection();
  ~FaceDetection() override;
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // Writes the detections (rising score) as face records: stored-row order
  // for an image of `rows` rows, orientation from the landmarks, the
  // portrait field of the description when the face lies in one.
  static bool setCRectCandidatesStruct(const nuvex::face::DetectionMap& detections, int32_t rows, int32_t light,
                                       const TResultContainerList* input, TFaceDetectionResult& faces);
  // 1 upright, 8 a quarter turn clockwise, 2 upside down, 4 a quarter turn
  // anticlockwise, from the eyes' and the mouth's centres (picture rows).
  static int32_t orientationCode(const std::array<cv::Point, 5>& landmarks);

  nuvex::face::FaceDetector& mainDetector() { return main_; }
  nuvex::face::FaceDetector& mobileDetector() { return mobile_; }

 private:
  int detectOnPages(const TResultContainerList* input, TResultContainerList** output);
  int faceDetectionRun(common::container::RclHolder& page, TFaceDetectionResult*& reported);
  void detectInPortraitFields(common::container::RclHolder& page);
  void clearFaces(TFaceDetectionResult& faces);

  std::unique_ptr<common::container::RclHolder> output_;
  TFaceDetectionResult faces_{};
  int lastCommand_ = 401;
  nuvex::face::FaceDetector main_;
  nuvex::face::FaceDetector mobile_;
};

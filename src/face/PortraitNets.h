// The two networks of the portrait checks, both in "auth/DNNRPH.dat",
// group "photo": the head-pose network (a single-stage face detector whose
// priors also carry three head angles) and the photo-replacement classifier.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "face/DnnHolder.h"
#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

inline constexpr const char* kPortraitNetArchive = "auth/DNNRPH.dat";
inline constexpr const char* kPortraitNetGroup = "photo";

class CHeadposeChecker : public nuvex::DnnRunner, public nuvex::DnnHolder {
 public:
  CHeadposeChecker();

  // Prior boxes for an input of width x height: four values each (centre x,
  // centre y, width, height relative to the input), levels of steps 8, 16
  // and 32 with two sizes per cell.
  static std::vector<float> buildPriors(int32_t width, int32_t height);
  // Decodes the four outputs of one run for a portrait scaled by `scale`
  // onto an input of width x height: faces (rounded), 8 landmarks per face
  // (truncated) and the 3 angles. False when there are not 4 outputs or an
  // output does not hold one row per prior.
  bool decode(const std::vector<std::vector<float>>& outputs, double scale, int32_t width, int32_t height,
              std::vector<cv::Rect>& faces, std::vector<std::vector<cv::Point>>& landmarks,
              std::vector<std::vector<float>>& angles);
  // Scales and pads the portrait onto the input, runs the network, decodes.
  bool detectFaces(const cv::Mat& portrait, std::vector<cv::Rect>& faces,
                   std::vector<std::vector<cv::Point>>& landmarks, std::vector<std::vector<float>>& angles);
  const std::vector<float>& priors() const { return priors_; }

  const std::array<double, 4> mean{0, 0, 0, 0};
  const std::array<double, 4> divisor{1, 1, 1, 0};
  const size_t outputCount = 4;
  const size_t landmarkCount = 8;
  const size_t angleCount = 3;
  const float scoreThreshold = 0.02f;
  const float nmsThreshold = 0.4f;
  const float keepThreshold = 0.4f;

 private:
  std::vector<float> priors_;
};

namespace HeadposeChecker {
// The angle limits 10, 20, 10 (the network's unit).
inline constexpr float kAngleLimits[3] = {10.0f, 20.0f, 10.0f};
// 0 the check ran (flag 1 passed, 0 failed; unchanged when no face was
// found); 2 network not ready or no portrait (flag unchanged).
int32_t checkHeadpose(CHeadposeChecker& net, const TResultContainerList* input, int32_t& passed);
// The flag for the angle lists of the faces found: 1 passed, 0 failed, -1
// no face with angles.
int32_t judgeAngles(const std::vector<std::vector<float>>& angles);
}  // namespace HeadposeChecker

// The portrait graphic field (201) of the first graphics container, upright;
// -1 when there is none.
int loadPortraitImage(const TResultContainerList* input, cv::Mat& image);

class CReplacePhotoMex : public nuvex::DnnRunner, public nuvex::DnnHolder {
 public:
  CReplacePhotoMex();
};

namespace ReplacePhotoMex {
// 0 with the probability; 1 the run failed or gave no value; 2 network not
// ready, empty image or no tensor data.
int32_t detectPhotoReplacement(CReplacePhotoMex& net, const cv::Mat& image, float& probability);
}  // namespace ReplacePhotoMex

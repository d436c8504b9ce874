// The video document detector: from the live video of the reader's camera
// it tells whether a document lies on the glass, whether it still moves and
// where it lies. It keeps the document's state across frames; the rectangle
// on one binary frame comes from its base DocumentDetect.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include <opencv2/core.hpp>

#include "korvane/videodetect/DocumentDetect.h"

namespace fullvideosensor {

// The detector's internal state.
enum DocumentStatusInt : int32_t {
  eDS_BadImage = 0,
  eDS_DocumentAbsent = 1,
  eDS_DocumentMoving = 2,
  eDS_DocumentFix = 3,
  eDS_DocumentFixWait = 4,
  eDS_DocumentPresent = 5,
};

// The state reported to the reader.
enum DocumentStatus : int32_t {
  eDocSt_NotReady = 0,
  eDocSt_Ready = 11,
  eDocSt_MovingReady = 12,
  eDocSt_UnknownDocPresent = 13,
};

// The kind of frame handed in.
enum VideoImageType : int32_t {
  eIM_ImageOriginalIR = 0,
  eIM_ImageOriginalWHITE = 1,
  eIM_ImageDiffIR = 2,
  eIM_ImageOriginalTR = 4,
};

// Names as the logs and results write them; "<unknown>" for other values.
std::string_view DocumentStatusIntName(int32_t value);
std::string_view DocumentStatusName(int32_t value);
std::string_view VideoImageTypeName(int32_t value);

// What the detector reports after a frame: corners normalised to the frame,
// area as a fraction of it.
struct VideoDetectionState {
  int32_t statusInt = eDS_DocumentAbsent;
  int32_t status = eDocSt_NotReady;
  DocumentPosition position;
};

// The state machine's parameters, at the values the detection thread sets.
struct VideoDetectionParameter {
  int32_t readerOpenThreshold = 20;
  int32_t readerOpenPercent = 5;
  // Written by the settings command while the detection thread reads it.
  std::atomic<int32_t> detectMode{0};
  double stillChangeLimit = 0.02;
  double presentChangeLimit = 0.06;
  double presentChangeLimitAlt = 0.06;
  int32_t waitingTimeMs = 250;
  int32_t binarizationThreshold = 15;
  int32_t cropCheckThreshold = 30;
  float cropCheckMinFraction = 0.15f;
  float changeThreshold = 40;
  float darkFrameFraction = 0.03f;
  float presenceFraction = 0.09f;
  int32_t stillCountdown = 3;
  int32_t stillFramesWide = 3;
  int32_t stillFramesNarrow = 1;

  // Every field but the detection mode back to the values above.
  void resetVideoParameters();
};

// The field of view's width of most readers, in metres; it stands for the
// resolution until a reader's own value is known.
inline constexpr float kDefaultKResolution = 0.13003175f;

// Rotated crop of `image` around a rectangle: the image is turned about
// `centre` by `angle` into the bounding box of the turned image and the
// rectangle of `size` centred there is cut out. 0, or 1 when that rectangle
// leaves the turned image (nothing is written then).
int32_t RotatedCrop(const cv::Mat& image, cv::Point2f centre, cv::Size size, float angle, cv::Mat& out);

class VideoDetection : public VideoDetectionParameter, public DocumentDetect {
 public:
  explicit VideoDetection(float kResolution = kDefaultKResolution);
  virtual ~VideoDetection() = default;

  // Analyses one 8-bit one-channel frame; for eIM_ImageDiffIR `image` is the
  // difference frame and `secondImage` the infrared one. 0, or the non-zero
  // result of the movement check.
  virtual int32_t analyzeFrame(const cv::Mat& image, const cv::Mat& secondImage, int32_t imageType);
  int32_t getState(VideoDetectionState& out) const;
  void setMode(cv::Size size);

  int32_t checkMoving();
  void checkObjectPresenceFast();
  void detectDocument(const cv::Mat& image);

  bool m_sameLight = false;
  cv::Size m_frameSize{0, 0};
  float m_kResolution;
  std::atomic<int32_t> m_ppm{0};
  cv::Mat m_current;
  int32_t m_lastImageType = -1;
  cv::Mat m_previous;
  cv::Mat m_reference;
  cv::Mat m_background;
  int32_t m_docStatus = eDocSt_NotReady;
  int32_t m_docStatusInt = eDS_DocumentFix;
  std::atomic<int64_t> m_stateTimeMs{0};
  DocumentPosition m_published;
  DocumentPosition m_result;
  DocumentPosition m_savedResult;
  cv::RotatedRect m_rect{cv::Point2f(0, 0), cv::Size2f(0, 0), 0};
  cv::RotatedRect m_savedRect{cv::Point2f(0, 0), cv::Size2f(0, 0), 0};

 private:
  // Working images, kept so that frames of one size reuse their memory.
  cv::Mat m_blurred, m_scratchDown, m_scratch8, m_scratchF, m_scratchF2;
};

// Steady-clock milliseconds, the detector's time base.
int64_t SteadyNowMs();

}  // namespace fullvideosensor

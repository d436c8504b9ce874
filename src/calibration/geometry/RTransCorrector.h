// The geometric corrector of one zoom position of one camera: five channel
// models (three distortion models, two chromatic models onto a base
// channel), the node grids they are fitted from, the node analysis, the
// corrections of colour images and raw planes, and its record in a stream.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "calibration/geometry/CalibrationData.h"
#include "calibration/geometry/NodeGrid.h"
#include "calibration/geometry/RTransModel.h"
#include "results/result_container.h"

namespace calibration {

enum CorrectionMode : int32_t {
  kResolution = 0,
  kDistortion = 1,
  kChromatic = 2,
  kDistortionAndChromatic = 3,
};
const char* correctionModeName(int32_t mode);

enum Channel : int16_t { kBlue = 0, kGreen = 1, kRed = 2, kGrey = 3 };
const char* channelName(int32_t channel);

constexpr int16_t kNoChessDataVersion = 3;

#pragma pack(push, 4)
// A raw frame as four 8-bit planes: red, first green, second green, blue.
struct RawPlanes {
  uint32_t carried = 0;
  TRawImageContainer planes[4]{};
};
#pragma pack(pop)

class RTransCorrector {
 public:
  // Staged fit: 0 when a fit was made, 2 when the input is rejected (or the
  // fit itself could not run; the model then keeps its parameters).
  static int32_t initCalibrateData(RTransModel& model, const std::vector<cv::Point2f>& base,
                                   const std::vector<cv::Point2f>& other, cv::Size size, double threshold,
                                   int32_t* runs = nullptr);
  // Fixed fit: one run of at most 1000 iterations; `improvement` receives the
  // error gained over the model's previous fit.
  static int32_t initCalibrateData(RTransModel& model, const std::vector<cv::Point2f>& base,
                                   const std::vector<cv::Point2f>& other, cv::Size size, double epsilon,
                                   double& improvement);

  int16_t chromaticThenDistortion = 0;
  int16_t distortionBase = kGreen;
  bool noChessMode = false;
  int16_t dataVersion = 2;
  int16_t nodeMode = 0;
  int32_t imageWidth = 0, imageHeight = 0;
  RTransModel greenModel, redModel, blueModel;
  int16_t chromaticBase = 0;
  RTransModel modelA, modelB;
  cv::Point2f shiftRG{0.0f, 0.0f}, shiftBG{0.0f, 0.0f};
  NodeGrid greenGrid, redGrid, blueGrid, idealGrid;
  float idealPitch = 0.0f;
  float nodeScale = 1.0f;
  cv::Mat greenImage, redImage, blueImage, greyImage;
  int32_t resolution = 0;
  double cropScale = 1.0;

  void setImage(int32_t channel, const cv::Mat& image);
  void releaseImages();

  // Chromatic models; the base channel chosen.
  int32_t calibrateModels(const std::vector<cv::Point2f>& green, const std::vector<cv::Point2f>& red,
                          const std::vector<cv::Point2f>& blue, int32_t w, int32_t h);
  // Distortion model of the base channel: 0, 2 or a copy code.
  int32_t calibrateModels(const std::vector<cv::Point2f>& ideal, const std::vector<cv::Point2f>& base, int32_t w,
                          int32_t h);
  // Try order of the base channel by the grids' margins.
  std::vector<int32_t> chooseBaseChannelOrder() const;

  // Node analysis.
  int32_t analyseNodesAll(int32_t w, int32_t h);
  int32_t analyseNodes_Gray(int32_t w, int32_t h);
  int32_t calibrateModelsByNodes(int32_t w, int32_t h);
  int32_t buildIdealGrid(int32_t w, int32_t h);
  int32_t sinchronizeColorNodes();
  void sinchronizeInactivePoints();
  int32_t findChannelOffsets(cv::Point& green, cv::Point& red, cv::Point& blue) const;
  void addExtrapolationNodes_Color();

  int32_t setCorrectionMode(int32_t mode, int32_t w, int32_t h);
  bool hasModelsFor(int32_t mode) const;
  bool hasMapsFor(int32_t mode) const;
  int32_t correctImage(int32_t mode, cv::Mat& image) const;
  int32_t correctRawImage(int32_t mode, RawPlanes* planes) const;
  int32_t serializeCorrector(IBaseStream& stream);

  RTransModel& distortionModelOf(int32_t channel);
  const RTransModel& distortionModelOf(int32_t channel) const;

 private:
  int32_t correctRawDistortion(const std::vector<cv::Mat>& planes, int32_t channel, RawPlanes& frame) const;
  int32_t correctRawChromatic(const std::vector<cv::Mat>& planes, RawPlanes& frame) const;
  int32_t correctRawChromaticUntrimmed(const std::vector<cv::Mat>& planes, std::vector<cv::Mat>& out) const;
  bool chromaticPairValid() const;

  mutable std::mutex lock_;
};

// Node analysis helpers on one grid.
int32_t cuttingEmptyExternalSidesNodes(NodeGrid& grid);
int32_t restoreEmptyNodes(int32_t w, int32_t h, NodeGrid& grid);
int32_t cuttingSidesNodes(int32_t rowLimit, int32_t colLimit, NodeGrid& grid);
void correctNodesByCornerSubPix(const cv::Mat& image, NodeGrid& grid);
void addExtrapolationNodes(NodeGrid& grid, int32_t w, int32_t h);
void extendTop(NodeGrid& grid);
void extendBottom(NodeGrid& grid);
void extendLeft(NodeGrid& grid);
void extendRight(NodeGrid& grid);
void addInterpolationNodes(NodeGrid& grid);
cv::Point findCentreNode(const NodeGrid& grid, int32_t w, int32_t h);
cv::Point estimateNodePitch(const NodeGrid& grid, const cv::Rect2f& rect, int32_t w, int32_t h, float& pitch);
// Node limit of the densification for a resolution.
int32_t nodeLimitFor(int32_t resolution);

// Matrix of doubles through the stream as rows, cols, channels (int16) and
// float32 elements; 1 when the streamed shape is not the expected one.
int32_t serializeMatrix(IBaseStream& stream, cv::Mat& matrix, int32_t rows, int32_t cols, int32_t channels);
int32_t serializeModel(IBaseStream& stream, RTransModel& model);

}  // namespace calibration

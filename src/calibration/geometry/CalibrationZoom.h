// The calibration store of one camera device: per-zoom calibration data,
// the corrector loaded from it, and the older per-key saved blocks that are
// corrected cell by cell through map transformations.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "calibration/geometry/CalibrationData.h"
#include "calibration/geometry/MapTransformation.h"
#include "calibration/geometry/RTransCorrector.h"
#include "results/result_container.h"

namespace calibration {

// Tag at the start of a joined container.
extern const uint8_t kJoinDataTag[16];
constexpr size_t kJoinHeaderSize = 24;

struct JoinEntry {
  int32_t key = 0;
  const uint8_t* data = nullptr;
  int32_t length = 0;
};

struct JoinItem {
  int32_t type = 0;
  int32_t key = 0;
  const uint8_t* data = nullptr;
  int32_t length = 0;
};

// Whether a measured target suits a zoom calibration: 0, kTargetTilted for
// an angle above 0.3 degrees, kTooFewSquares / kTooManySquares for fewer
// than 30 or more than 80 squares across the image.
int32_t checkZoomTarget(int32_t imageWidth, double squareSize, int32_t resolution, float angle);

// Record type of a calibration mode.
int32_t recordTypeForMode(int32_t mode);

namespace resolution {
// Resolution (pixels per metre) and angle (in: 0 asks for it; out: degrees)
// of a target of known square size, and its node grid.
int32_t calcResolution_R(const cv::Mat& photo, float squareSize, int32_t& horizontal, int32_t& vertical,
                         float& angle, NodeGrid& grid);
}  // namespace resolution

class CalibrationZoom {
 public:
  CalibrationZoom();

  int32_t setJoinData(const JoinEntry* entries, int32_t count);
  int32_t bestZoomID(int32_t zoomId) const;
  int32_t processTransformation2(TRawImageContainer* image, int32_t zoomId, int32_t mode);
  int32_t processJoin(TRawImageContainer* image, int32_t zoomId, int32_t mode);
  int32_t processJoinRaw(RawPlanes* planes, int32_t zoomId, int32_t mode);
  int32_t loadCorrector(const uint8_t* block, size_t length);
  int32_t calcResolution_Join(const TRawImageContainer* image, double squareSize, int32_t* zoomIdResX,
                              int32_t* resY, float* angle, const uint8_t** data, int32_t* dataLen,
                              int32_t* resolutionUpd, int32_t mode);

  // Splits entries into items: joined containers record by record, any other
  // entry as one item of type 0.
  static std::vector<JoinItem> parseJoinData(const JoinEntry* entries, int32_t count);
  int32_t initMapsFromData(const std::vector<JoinItem>& items);
  int32_t initMapFromData(const uint8_t* data, int32_t length);

  // State, readable by the module and tests.
  CalibrationBase base;
  std::map<int32_t, std::string> zoomRecords;
  std::vector<CMapTransformation2> maps;
  // Zoom id -> index, in load order (the order ties and the scan follow).
  std::vector<std::pair<int32_t, int32_t>> zoomTable;
  std::string joinData;
  std::shared_ptr<RTransCorrector> corrector;
  int16_t calibratedHeight = 0, calibratedWidth = 0;
  int32_t resolution = 0;
  int32_t currentZoom = -1;
  int32_t currentWidth = 0, currentHeight = 0;
  std::vector<std::string> blocks;

 private:
  const int32_t* tableIndex(int32_t zoomId) const;
  void setTable(int32_t zoomId, int32_t index);
  template <typename Correct>
  int32_t correctWithZoom(int32_t z, int32_t& mode, int32_t width, int32_t height, bool checkLoad,
                          bool versionOverride, const char* startLine, const char* stopLine, Correct&& correct);

  std::mutex lock_;
  std::atomic<int32_t> inFlight_{0};
  std::condition_variable idle_;
};

}  // namespace calibration

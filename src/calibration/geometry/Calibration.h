// The calibration module: measures a reader's cameras on a chessboard
// target, hands the calibration data out to be stored with the device,
// takes them back, and corrects document images, points and rectangles with
// them; per-zoom calibration and correction through a store per device id.
//
// Output lists and texts stay the module's until its next call of the same
// kind. The module holds no lock of its own: one call at a time (the
// process-wide output holders have their own lock).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "calibration/geometry/CalibrationData.h"
#include "calibration/geometry/CalibrationZoom.h"
#include "calibration/geometry/MapTransformation.h"
#include "modularity/ModuleProcessFunction.h"
#include "results/rcl_holder.h"

namespace calibration {

// A work mode's map with the resolutions it gives.
struct WorkTransformation : CMapTransformation2 {
  int32_t outputResolution = 0;  // pixels per metre of the corrected image
  int32_t cameraResolution = 0;  // pixels per metre of the camera image
};

class CCalibration : public moduleprocessgl::IProcessFunction, public CalibrationBase {
 public:
  CCalibration();
  ~CCalibration() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  int32_t loadSettingsFile(const TResultContainerList* input, bool dataFolderOnly);
  int32_t startCalibration(int32_t deviceType, common::container::RclHolder& request);
  int32_t loadCalibrationData(const uint8_t* data, uint32_t length);
  int32_t SetWorkMode(int32_t width, int32_t height);
  int32_t Transformation(const TResultContainerList* input, const int32_t** rect);
  int32_t getVisualRect(float out[4]);
  // Whether a record was made for these group flags (group bit and list
  // index), whatever the image size.
  bool calibratedFor(int32_t flags) const;
  CalibrationZoom& zoomForDevice(int32_t deviceId);

  // The result filter: 0, 1 and -15999..-15000 pass, anything else -15016.
  static int32_t filterResult(int32_t result);

  SearchSettings searchSettings;
  std::vector<WorkModeKey> workModes;
  int32_t workWidth = 0, workHeight = 0;
  std::map<int32_t, WorkTransformation> transformations;
  std::map<int32_t, std::unique_ptr<CalibrationZoom>> zoomStores;

 private:
  int32_t dispatch(int command, const TResultContainerList* input, common::container::RclHolder& request, const std::string& json,
                   TResultContainerList** output, char** outputText);
  int32_t calibrateCommand(common::container::RclHolder& request, const std::string& json);
  int32_t packedData(TResultContainerList** output);
  int32_t transformCommand(common::container::RclHolder& request, TResultContainerList** output);
  int32_t pointCommand(int command, const TResultContainerList* input);
  int32_t zoomMeasure(int32_t mode, common::container::RclHolder& request, const std::string& json,
                      TResultContainerList** output, char** outputText);
  int32_t processImageCommand(const TResultContainerList* input, const std::string& json);
  int32_t processRawCommand(const TResultContainerList* input, const std::string& json);
  int32_t setZoomData(common::container::RclHolder& request, const std::string& json);
  void saveImages(const TResultContainerList* list) const;

  std::string outputText_;
  common::container::RclHolder outputHolder_;
  // Corrections of a zoom store may run on several threads at once.
  std::mutex zoomStoresMutex_;
};

// Whether photographs and corrected pages may be written to the temporary
// folder when the settings ask for it (a debug build option).
bool debugImageSavingBuilt();

}  // namespace calibration

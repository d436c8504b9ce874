// The colour compensation module: demosaicing and compensation of raw
// frames (1901-1904), building the colour calibration of each light from
// images of a white target (1910, 1911), hologram frames (1912, 1913) and
// glare compensation over a list of images (1914); 205 and 1900 release the
// maps. Any other code answers 1.
//
// The output list and the JSON text handed out stay the module's until its
// next call. The module holds no lock: one call at a time.
#pragma once

#include <string>

#include "calibration/colour/CalibrateMaps.h"
#include "modularity/ModuleProcessFunction.h"

namespace colorcompensation {

class CColorCompensation : public moduleprocessgl::IProcessFunction {
 public:
  CColorCompensation();
  ~CColorCompensation() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  TCalibrateMaps& maps() { return maps_; }

 private:
  int run(int command, common::container::RclHolder& input, TResultContainerList** output);
  int buildMaps(common::container::RclHolder& input, TResultContainerList** output);
  int createImages(common::container::RclHolder& input, TResultContainerList** output);
  void stampResolution(common::container::RclHolder& input, TResultContainerList* output);

  TCalibrateMaps maps_;
  std::string json_;
};

}  // namespace colorcompensation

// Saved calibration data from a device and joined per-zoom data: the saved
// form's header and records, the zoom container's records and the
// corrector record of each zoom block. The first byte chooses the reader.
#include <cstddef>
#include <cstdint>

#include "calibration/geometry/Calibration.h"
#include "calibration/geometry/CalibrationData.h"
#include "calibration/geometry/CalibrationIni.h"
#include "calibration/geometry/CalibrationZoom.h"

namespace {

bool settingsLoaded() {
  static const bool loaded = calibration::CCalibrationIni::instance().loadFromText(
                                 R"({"device": {"0x00000000": "board", "0x00000002": "board"},
                                     "default": {"colorMode": 3, "saveDataMode": 7},
                                     "board": {"squareSizeWH": {"W": 2.0, "H": 2.0},
                                               "squareNumberWH": {"W": 9, "H": 6}}})") == 0;
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || !settingsLoaded()) return 0;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  switch (data[0] % 3) {
    case 0: {
      calibration::CCalibration module;
      module.loadCalibrationData(body, static_cast<uint32_t>(length));
      int32_t saved = 0;
      calibration::writeCalibrationData(module, nullptr, saved);
      break;
    }
    case 1: {
      calibration::CalibrationZoom zoom;
      const calibration::JoinEntry entry{0, body, static_cast<int32_t>(length)};
      zoom.setJoinData(&entry, 1);
      for (const auto& block : zoom.blocks)
        zoom.loadCorrector(reinterpret_cast<const uint8_t*>(block.data()), block.size());
      break;
    }
    default: {
      calibration::RTransCorrector corrector;
      calibration::InputDataStream stream(body, length);
      corrector.serializeCorrector(stream);
      break;
    }
  }
  return 0;
}

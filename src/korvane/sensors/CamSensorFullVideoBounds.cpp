// The document-bounds command of the full-frame video sensor: the settings
// the sensor keeps itself and the ones it sends to the video-detection
// module.
#include <chrono>
#include <exception>
#include <thread>

#include "korvane/hw/HwLog.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/sensors/CamSensorFullVideo.h"
#include "korvane/videodetect/FullVideoSensor.h"

namespace ci {

using hwdeviceqzt::CiLog;

namespace {

bool HardwareSensorController(uint16_t v) {
  return (v >= 0x250C && v <= 0x25FF) || (v >= 0x2A01 && v <= 0x2AFF) || (v >= 0x2B03 && v <= 0x2BFF) ||
         (v >= 0x2C01 && v <= 0x2CFF) || (v >= 0x2F01 && v <= 0x2FFF) || (v >= 0x3001 && v <= 0x30FF) ||
         (v >= 0x3200 && v <= 0x32FF);
}

}  // namespace

int32_t CCamSensorFullVideo::DocBoundsExecCommand(int32_t command, int32_t parameter, void* data) {
  CiLog("CSensorFullVideo::DocBoundsExecCommand(): Start, command = {:x}", static_cast<uint32_t>(command));
  // The frame mode, the assist mode, the difference picture and the
  // hardware-only mode are read by the detection thread in every cycle:
  // while it runs they are refused and left as they are.
  const bool running = running_.load();
  switch (command) {
    case eBSP_SetVideodetectionFrameMode:
      if (running) {
        CiLog("CSensorFullVideo::DocBoundsExecCommand(): Error - video is running / SetVideodetectionFrameMode");
        return E_FAIL_RESULT;
      }
      ClearPosition();
      if (parameter >= 0 && parameter <= 2)
        frameMode_ = parameter;
      else
        CiLog("CSensorFullVideo::DocBoundsExecCommand(): Incorrect video mode");
      break;
    case eBSP_SensorInVideoDetection: {
      if (running) {
        CiLog("CSensorFullVideo::DocBoundsExecCommand(): Error - video is running / SensorInVideoDetection");
        return E_FAIL_RESULT;
      }
      if (!lock_) return -11;
      std::lock_guard<std::recursive_mutex> guard(*lock_);
      if (parameter == 0) {
        if (assist_.load()) {
          StopSens();
          assist_ = false;
        }
        return 0;
      }
      if (parameter != 1) {
        CiLog("CSensorFullVideo::DocBoundsExecCommand(): Incorrect sensor mode");
        return 0;
      }
      if (assist_.load()) return 0;
      if (!HardwareSensorController(version_)) {
        CiLog("CSensorFullVideo::DocBoundsExecCommand(): This version of lights is not supported - {:x}", version_);
        return 0;
      }
      int32_t r = Calibrate();
      if (r != 0) {
        CiLog("CSensorFullVideo::DocBoundsExecCommand(): Error in calibrate nRes = {:x}", static_cast<uint32_t>(r));
        StopSens();
        return r;
      }
      {
        std::lock_guard<std::recursive_mutex> again(*lock_);
        const uint8_t off[2] = {0x00, 0x00};
        r = i2c_ ? i2c_->Write(kControllerAddress, off, 2) : -32;
      }
      if (r != 0) {
        CiLog("CCamSensorFullVideo::CalibrateSens: Error of send command");
        CiLog("CSensorFullVideo::PrepareThread: ERROR - Could not light off");
        return r;
      }
      StopSens();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      assist_ = true;
      return 0;
    }
    case eBSP_SetDifferencePic2CB:
    case eBSP_VideoControl: {
      const bool difference = command == eBSP_SetDifferencePic2CB;
      if (running) {
        CiLog(difference ? "CSensorFullVideo::DocBoundsExecCommand(): Error - video is running / eBSP_SetDifferencePic2CB"
                         : "CSensorFullVideo::DocBoundsExecCommand(): Error - video is running / eBSP_VideoControl");
        return E_FAIL_RESULT;
      }
      if (parameter != 0 && parameter != 1) {
        CiLog("CSensorFullVideo::DocBoundsExecCommand(): Incorrect param mode = {:x}", static_cast<uint32_t>(parameter));
        return 0;
      }
      (difference ? differenceToCallback_ : hardwareOnly_) = parameter == 1;
      return 0;
    }
    case eBSP_SetHighPerformanceVideodetection: pacingOff_ = parameter != 0; return 0;
    default: break;
  }
  // The module's settings (a code without any sends the JSON null value).
  int32_t result = 0;
  try {
    result = fullvideosensor::setDetectParam(command, parameter, static_cast<const float*>(data));
  } catch (const std::exception&) {
    CiLog("CCamSensorFullVideo::DocBoundsExecCommand() Exception cathced!");
  }
  return result;
}

}  // namespace ci

// The full-frame video sensor: the module through which the reader library
// uses its video document detection. It answers its module commands with
// small JSON texts, owns the detector and the detection thread, and keeps
// the exchange block through which frames go to the thread and results come
// back.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <opencv2/core.hpp>

#include "korvane/videodetect/VideoDetection.h"
#include "modularity/ModuleProcessFunction.h"

namespace fullvideosensor {

// Module command codes.
inline constexpr int32_t kCmdModulesInit = 205;
inline constexpr int32_t kCmdModulesFree = 206;
inline constexpr int32_t kCmdInit = 1400;
inline constexpr int32_t kCmdFree = 1401;
inline constexpr int32_t kCmdSetDeviceType = 1402;
inline constexpr int32_t kCmdGetNeedLight = 1403;
inline constexpr int32_t kCmdIsReaderOpen = 1404;
inline constexpr int32_t kCmdUpdateImage = 1405;
inline constexpr int32_t kCmdSetDetectMode = 1406;

// Light codes the thread asks for.
inline constexpr int32_t LM_OFF = 0;
inline constexpr int32_t LM_WHITE = 1;
inline constexpr int32_t LM_IR = 2;
inline constexpr int32_t LM_TRANSMITTED = 17;
inline constexpr int32_t LM_IR_OFF_VD = 31;
std::string_view LightName(int32_t light);

// The raw frame of the update-image command, lent for the command only.
// Format 6 is three-channel 8-bit, every other one-channel 8-bit (1 to 4
// Bayer mosaics, 7 grey); rows follow each other without padding.
struct VideoRawFrame {
  int32_t width;
  int32_t height;
  const uint8_t* data;
  int32_t format;
};
// The bytes a pixel of a raw frame of the format takes: the frame's data
// holds width x height times this many bytes.
inline int32_t VideoFrameChannels(int32_t format) { return format == 6 ? 3 : 1; }

// Device settings by device-type code.
float KResolutionForDevice(int32_t deviceType);
int32_t BinarizationThresholdForDevice(int32_t deviceType);
// The readers whose lights go off after a frame; their detector also uses
// the alternative movement limit.
bool IsLightOffDevice(int32_t deviceType);

// The exchange block between the commands and the detection thread.
class ResultSync {
 public:
  int32_t setResult(const VideoDetectionState& state);
  int32_t getResult(VideoDetectionState& state);
  // 0 when a frame of that light arrived after the wait began, 1 when stop
  // was requested.
  int32_t waitImage(int32_t light, cv::Mat& image, int32_t& ppm);
  // Hands a frame to the waiting thread; a newer frame replaces an unread
  // one.
  void putImage(const cv::Mat& image, int32_t light, int32_t ppm);
  void requestStop();
  void clearStop();

  void setRequestedLight(int32_t light);
  int32_t requestedLight();
  void setReaderOpen(int32_t open);
  int32_t readerOpen();

 private:
  std::mutex lightMutex_;
  int32_t light_ = LM_OFF;
  std::mutex openMutex_;
  int32_t readerOpen_ = 0;
  std::mutex resultMutex_;
  VideoDetectionState result_{0, 0, {}};
  std::recursive_mutex slotMutex_;
  cv::Mat slotImage_;
  int32_t slotLight_ = 0;
  bool slotNew_ = false;
  int32_t slotPpm_ = 0;
  bool stop_ = false;
  std::shared_ptr<std::mutex> wakeMutex_ = std::make_shared<std::mutex>();
  std::condition_variable wake_;
};

// What the detection thread reads, live, from the sensor.
struct VideoDetectionThreadContext {
  std::atomic<ResultSync*> sync{nullptr};
  std::atomic<bool> running{false};
  std::atomic<int32_t> imageFormat{0};
  std::atomic<float> kResolution{0};
  std::atomic<int32_t> binarizationThreshold{-1};
  std::atomic<int32_t> deviceType{0};
  std::atomic<VideoDetection*> detection{nullptr};
};

// The detection thread's function.
void VideoDetectionThread(VideoDetectionThreadContext* context);

// How the detection thread is started; replaceable so that a failed start
// can be exercised.
using DetectionThreadStarter = std::function<std::thread(VideoDetectionThreadContext*)>;
void setDetectionThreadStarter(DetectionThreadStarter starter);

// Half-size grey image of a Bayer frame (formats 1 to 4); -1 for another
// format or a frame smaller than 2 x 2.
int32_t BayerToGrey(const cv::Mat& frame, int32_t format, cv::Mat& out);

class FullVideoSensor : public moduleprocessgl::IProcessFunction {
 public:
  FullVideoSensor();
  ~FullVideoSensor() override;

  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char** outputText) override;

  // True while a detection thread runs.
  bool isRunning() const { return context_.running.load(); }

 private:
  int32_t init();
  int32_t stop();
  int32_t setDeviceType(const char* json);
  int32_t getNeedLight(char** outputText);
  int32_t isReaderOpen(char** outputText);
  int32_t updateImage(const VideoRawFrame* frame, const char* json, char** outputText);
  int32_t setDetectMode(const char* json);
  int32_t getStatus(int32_t& status, DocumentPosition& position);
  void mapCorners(DocumentPosition& position);
  void resetSleepTimes();
  int32_t reply(std::string text, char** outputText);

  std::unique_ptr<std::thread> m_thread;
  VideoDetectionThreadContext context_;
  ResultSync m_sync;
  std::mutex roiMutex_;
  std::array<float, 4> m_imageROI{0, 0, 0, 0};
  std::array<std::atomic<int32_t>, 4> m_imageROIPix{};
  std::array<std::atomic<int32_t>, 2> m_imageSizeIn{};
  std::array<std::atomic<int32_t>, 3> m_sleepTimes{};
  std::once_flag initOnce_;
  std::mutex lifeMutex_;
  std::mutex replyMutex_;
  std::string m_resultJson;
  std::shared_ptr<VideoDetection> m_detection;
};

// The caller-side helper of the camera-sensor objects: builds the request,
// calls the module command through the library's orchestrator and reads the
// reply. Codes: 0 update image (a: frame, b: light code), 1 set device type
// (a: type), 2 get need light (a: light, b: light-off flag), 3 is reader
// open (a). `position` points at eleven 32-bit values: eight corner
// coordinates, angle and area (float), document type (int).
enum ProcessFuncCode : int32_t {
  eVD_UpdateImage = 0,
  eVD_SetDeviceType = 1,
  eVD_GetNeedLight = 2,
  eVD_IsReaderOpen = 3,
};
int32_t processFunc(int32_t code, void* a, void* b, int32_t* status, void* position, int32_t* sleepTime);

// One detection setting of the reader's settings command, sent as the
// settings object of command 1406.
enum DetectParamCode : int32_t {
  eBSP_SetDetectOnlyFormattedDoc = 0,
  eBSP_SetDetectMode = 5,
  eBSP_SetVideodetectionFrameMode = 6,
  eBSP_SetFieldOfView = 19,
  eBSP_SetDevicePPM = 20,
};
int32_t setDetectParam(int32_t subCode, int32_t value, const float* data);

}  // namespace fullvideosensor

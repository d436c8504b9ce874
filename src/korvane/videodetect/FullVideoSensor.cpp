/*
 * Answers the module commands with short JSON texts and passes camera frames to a detection thread
 * through a ResultSync. An update-image command copies its frame, cut to the region of interest,
 * into a one-frame slot and replies at once with the last stored result, so the reply describes
 * earlier frames. The thread takes frames from the slot with waitImage, and results are kept as
 * fractions of the cut region until mapCorners converts a copy to the whole frame. A start must
 * precede the detect-mode settings, which need a live detector. processFunc and setDetectParam sit
 * on the caller's side and turn plain arguments into these commands.
 */
#include "korvane/videodetect/FullVideoSensor.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/config/TavrinConfig.h"
#include "common/threads/ReplaceableThreadStarter.h"
#include "korvane/KorvaneLog.h"
#include "modularity/ModuleOrchestrator.h"

namespace fullvideosensor {
namespace {

using nlohmann::json;

// The largest raw frame the module takes (bytes): far above any camera of
// the readers, small enough that no size computation overflows.
constexpr int64_t kMaxFrameBytes = int64_t{1} << 28;

// Casting a double outside the int32 range is undefined in C++, so the limits are tested first:
// 3e9 gives 2147483647, NaN gives 0, and -1.9 is cut toward zero to -1.
int32_t SaturatedInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// A number of the request; a value of another type is a type error.
double NumberAt(const json& j, const char* key) { return j.at(key).get<double>(); }

// The fallback covers a missing key only. A key that is present with null, a string or a boolean
// makes NumberAt throw a type error, so callers that want an error code instead must test the type
// beforehand.
int32_t IntOr(const json& j, const char* key, int32_t fallback) {
  if (!j.contains(key)) return fallback;
  return SaturatedInt(NumberAt(j, key));
}

// The key names, corners0x to corners3y, ugol, area and docType, are the ones ReadPosition looks
// up; a change here has to be made there too.
json PositionJson(const DocumentPosition& p) {
  json pos = json::object();
  for (int32_t i = 0; i < 4; ++i) {
    pos["corners" + std::to_string(i) + "x"] = static_cast<double>(p.corners[i].x);
    pos["corners" + std::to_string(i) + "y"] = static_cast<double>(p.corners[i].y);
  }
  pos["ugol"] = static_cast<double>(p.angle);
  pos["area"] = static_cast<double>(p.area);
  pos["docType"] = p.docType;
  return pos;
}

// Reads "DocPos" into the caller's eleven values; false when it is not
// there in full.
bool ReadPosition(const json& reply, void* out) {
  if (!reply.contains("DocPos") || !reply["DocPos"].is_object()) return false;
  const json& pos = reply["DocPos"];
  // Values are collected locally and copied only once every key has passed, so the caller's buffer
  // stays untouched on false. The presence tests must come first, because operator[] on a const
  // json must not be used with a missing key.
  float values[10];
  for (int32_t i = 0; i < 4; ++i) {
    const std::string x = "corners" + std::to_string(i) + "x", y = "corners" + std::to_string(i) + "y";
    if (!pos.contains(x) || !pos.contains(y) || !pos[x].is_number() || !pos[y].is_number()) return false;
    values[2 * i] = pos[x].get<float>();
    values[2 * i + 1] = pos[y].get<float>();
  }
  if (!pos.contains("ugol") || !pos.contains("area") || !pos.contains("docType") || !pos["ugol"].is_number() ||
      !pos["area"].is_number() || !pos["docType"].is_number())
    return false;
  values[8] = pos["ugol"].get<float>();
  values[9] = pos["area"].get<float>();
  const int32_t type = SaturatedInt(pos["docType"].get<double>());
  auto* bytes = static_cast<uint8_t*>(out);
  // Ten floats fill bytes 0 to 39 and the type goes into bytes 40 to 43, which gives the 44-byte
  // buffers of processFunc. memcpy makes no demand on the alignment of the caller's pointer.
  std::memcpy(bytes, values, sizeof(values));
  std::memcpy(bytes + sizeof(values), &type, sizeof(type));
  return true;
}

// Leaves `out` unchanged when it returns false, so a caller may keep its earlier value.
bool ReadInt(const json& reply, const char* key, int32_t& out) {
  if (!reply.contains(key) || !reply[key].is_number()) return false;
  out = SaturatedInt(reply[key].get<double>());
  return true;
}

// The function-local static gives the whole process one starter, so a replacement is not tied to a
// single sensor object.
common::threads::ReplaceableThreadStarter<VideoDetectionThreadContext*>& Starter() {
  static common::threads::ReplaceableThreadStarter<VideoDetectionThreadContext*> s;
  return s;
}

// The lambda is the default way to start the thread. A std::system_error from creating it passes
// through to init, which undoes the start.
std::unique_ptr<std::thread> StartDetectionThread(VideoDetectionThreadContext* context) {
  return std::make_unique<std::thread>(Starter().Start(
      [](VideoDetectionThreadContext* c) { return std::thread(VideoDetectionThread, c); }, context));
}

}  // namespace

void setDetectionThreadStarter(DetectionThreadStarter starter) { Starter().Replace(std::move(starter)); }

// LM_TRANSMITTED has no case and therefore yields "<unknown>". The names are used here for
// logging; replies carry the numeric code.
std::string_view LightName(int32_t light) {
  switch (light) {
    case LM_OFF: return "LM_OFF";
    case LM_WHITE: return "LM_WHITE";
    case LM_IR: return "LM_IR";
    case LM_IR_OFF_VD: return "LM_IR_OFF_VD";
    default: return "<unknown>";
  }
}

// The value acts as the width in metres that a full frame covers, since updateImage divides the
// column count by it. With 0.128, a frame 1280 pixels wide comes to roughly 10000 pixels per
// metre, or 10 pixels per millimetre.
float KResolutionForDevice(int32_t deviceType) {
  switch (static_cast<uint32_t>(deviceType)) {
    case 0xD832115: return 0.13653333f;
    case 0xD681115: return 0.13003175f;
    case 0xD654000: return 0.13430052f;
    case 0xC984115: return 0.16704731f;
    case 0xC974115: return 0.16701031f;
    case 0xD694000:
    case 0xD694100:
    case 0xD332115: return 0.13860963f;
    case 0xD651110:
    case 0xD681110: return 0.14754963f;
    case 0xD671110: return 0.14501511f;
    case 0xD818115: return 0.08752137f;
    case 0xD732115:
    case 0xD7B2115: return 0.13224490f;
    case 0xD172115: return 0.128f;
    case 0xD132115: return 0.14294055f;
    case 0xDB32115: return 0.14146718f;
    default: return kDefaultKResolution;
  }
}

int32_t BinarizationThresholdForDevice(int32_t deviceType) { return deviceType == 0xD832115 ? 30 : 40; }

bool IsLightOffDevice(int32_t deviceType) {
  switch (static_cast<uint32_t>(deviceType)) {
    case 0xD578115:
    case 0xD794000:
    case 0xD694000:
    case 0xD654000:
    case 0xD964000:
    case 0xD954000:
    case 0xD671110:
    case 0x1D671110:
    case 0xD694100:
    case 0xD694200:
    case 0xD332115: return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// ResultSync

int32_t ResultSync::setResult(const VideoDetectionState& state) {
  korvane::Log("FullVideoSensor ResultSync::setResult()");
  std::lock_guard<std::mutex> lock(resultMutex_);
  result_ = state;
  return 0;
}

int32_t ResultSync::getResult(VideoDetectionState& state) {
  korvane::Log("FullVideoSensor ResultSync::getResult()");
  std::lock_guard<std::mutex> lock(resultMutex_);
  state = result_;
  return 0;
}

// Blocks until a notification comes, even if an unread frame already lies in the slot. `image` and
// `ppm` are written only when 0 is returned.
int32_t ResultSync::waitImage(int32_t light, cv::Mat& image, int32_t& ppm) {
  std::unique_lock<std::recursive_mutex> slot(slotMutex_);
  int32_t result = 1;
  while (true) {
    if (stop_) break;
    {
      // The wake mutex is taken while the slot is still locked. putImage and requestStop change
      // the slot first and notify under the wake mutex afterwards, so their notification cannot
      // fall between the stop check and the wait and be lost.
      std::unique_lock<std::mutex> wake(*wakeMutex_);
      slot.unlock();
      wake_.wait(wake);
    }
    // The wake lock has ended with its scope before the slot is locked again. Holding it here
    // would reverse the slot-then-wake order and could deadlock with another waiter.
    slot.lock();
    if (stop_) break;
    // Condition variables may wake without a notification, so a wake-up alone does not prove that
    // a frame arrived.
    if (!slotNew_) continue;
    // The frame counts as consumed before its light is compared, so one taken under another light
    // is dropped and the wait goes on for the next.
    slotNew_ = false;
    if (slotLight_ != light) continue;
    if (slotImage_.empty()) continue;
    // The assignment shares the pixel buffer instead of copying it. Resetting slotImage_ then
    // drops the slot's reference; otherwise the next copyTo of equal size and type would write
    // into the image the thread is working on.
    image = slotImage_;
    slotImage_ = cv::Mat();
    ppm = slotPpm_;
    result = 0;
    break;
  }
  slot.unlock();
  {
    std::lock_guard<std::mutex> wake(*wakeMutex_);
    wake_.notify_all();
  }
  return result;
}

void ResultSync::putImage(const cv::Mat& image, int32_t light, int32_t ppm) {
  {
    std::lock_guard<std::recursive_mutex> slot(slotMutex_);
    // A deep copy is needed because the source wraps memory lent for the duration of the command.
    // It also detaches a cut region from the full frame's rows.
    image.copyTo(slotImage_);
    slotLight_ = light;
    slotNew_ = true;
    slotPpm_ = ppm;
  }
  std::lock_guard<std::mutex> wake(*wakeMutex_);
  wake_.notify_one();
}

void ResultSync::requestStop() {
  // A std::system_error from either lock ends here instead of travelling through stop() into the
  // destructor, where it would terminate the program.
  try {
    {
      std::lock_guard<std::recursive_mutex> slot(slotMutex_);
      // Set under the slot mutex so that a waiter either sees it in its check or is already
      // waiting when the notification follows.
      stop_ = true;
    }
    std::lock_guard<std::mutex> wake(*wakeMutex_);
    wake_.notify_all();
  } catch (const std::system_error&) {
  }
}

void ResultSync::clearStop() {
  std::lock_guard<std::recursive_mutex> slot(slotMutex_);
  stop_ = false;
}

void ResultSync::setRequestedLight(int32_t light) {
  std::lock_guard<std::mutex> lock(lightMutex_);
  light_ = light;
}

int32_t ResultSync::requestedLight() {
  std::lock_guard<std::mutex> lock(lightMutex_);
  return light_;
}

void ResultSync::setReaderOpen(int32_t open) {
  std::lock_guard<std::mutex> lock(openMutex_);
  readerOpen_ = open;
}

int32_t ResultSync::readerOpen() {
  std::lock_guard<std::mutex> lock(openMutex_);
  return readerOpen_;
}

// ---------------------------------------------------------------------------
// FullVideoSensor

FullVideoSensor::FullVideoSensor()
    : IProcessFunction({kCmdModulesInit, kCmdModulesFree, kCmdInit, kCmdFree, kCmdSetDeviceType, kCmdGetNeedLight,
                        kCmdIsReaderOpen, kCmdUpdateImage, kCmdSetDetectMode}) {
  // A frame of the video road is lent as one frame record.
  DeclareData(kCmdUpdateImage, moduleprocessgl::CommandData::VideoFrame, moduleprocessgl::CommandData::List);
}

FullVideoSensor::~FullVideoSensor() {
  stop();
  // stop() returns early when the running flag is already false, yet a thread object may remain.
  // Destroying a joinable std::thread terminates the program, hence this second join.
  if (m_thread && m_thread->joinable()) m_thread->join();
}

// Pauses reported to the caller: index 0 for an absent document, 1 for a moving one and 2 for the
// remaining states. A fixed document gets 0 without using the table.
void FullVideoSensor::resetSleepTimes() {
  m_sleepTimes[0] = 100;
  m_sleepTimes[1] = 50;
  m_sleepTimes[2] = 100;
}

int32_t FullVideoSensor::reply(std::string text, char** outputText) {
  korvane::Log("FullVideoSensor::process result json = {}", text);
  if (outputText == nullptr) return 0;
  // The caller receives a pointer into m_resultJson, not a copy. The lock covers the exchange of
  // the text only, so the pointer holds until the next reply replaces it and must be read before
  // then.
  std::lock_guard<std::mutex> lock(replyMutex_);
  m_resultJson = std::move(text);
  *outputText = m_resultJson.data();
  return 0;
}

int FullVideoSensor::process(int command, const TResultContainerList* input, const char* jsonText,
                             TResultContainerList** /*output*/, char** outputText) {
  korvane::Log("FullVideoSensor::process(): begin");
  korvane::Log("command: {}", command);
  int32_t result = 1;
  switch (command) {
    case kCmdModulesInit:
    case kCmdInit: result = init(); break;
    case kCmdModulesFree:
    case kCmdFree: result = stop(); break;
    case kCmdSetDeviceType: result = setDeviceType(jsonText); break;
    case kCmdGetNeedLight: result = getNeedLight(outputText); break;
    case kCmdIsReaderOpen: result = isReaderOpen(outputText); break;
    case kCmdUpdateImage:
      // For this command the list pointer really carries a VideoRawFrame; processFunc makes the
      // opposite cast when it sends one.
      result = updateImage(reinterpret_cast<const VideoRawFrame*>(input), jsonText, outputText);
      break;
    case kCmdSetDetectMode: result = setDetectMode(jsonText); break;
    default: result = 1; break;
  }
  korvane::Log("FullVideoSensor::process(): end");
  return result;
}

void ConfigureDetector(VideoDetection& d, const VideoDetectionThreadContext& context);

int32_t FullVideoSensor::init() {
  std::call_once(initOnce_, [this] {
    korvane::Log("FullVideoSensor::init()");
    common::log::get_logger()->set_if_not_explicit(common::TavrinConfig::IsTavrinLoggingEnabled());
    resetSleepTimes();
  });
  std::lock_guard<std::mutex> life(lifeMutex_);
  // A repeated start is harmless: with the flag set it answers 0 and keeps the present thread and
  // detector.
  if (context_.running.load()) return 0;
  // A thread object left over while the flag is false is joined first, because assigning over a
  // joinable one would terminate the program.
  if (m_thread) {
    if (m_thread->joinable()) m_thread->join();
    m_thread.reset();
  }
  context_.sync = &m_sync;
  // A stop request from the previous run stays set until cleared here; with it, waitImage would
  // return 1 at once and the new thread would get no frames.
  m_sync.clearStop();
  if (!m_detection) {
    const float k = context_.kResolution.load();
    m_detection = std::make_shared<VideoDetection>(k > 0 ? k : kDefaultKResolution);
  }
  ConfigureDetector(*m_detection, context_);
  context_.detection = m_detection.get();
  // The thread reads the context live, so the detector pointer and this flag have to be in place
  // before it starts.
  context_.running = true;
  // A thread that cannot be made raises its system error out of the command.
  // The start is then undone, so that the module is not taken for running
  // without a thread and the next start makes one.
  try {
    m_thread = StartDetectionThread(&context_);
  } catch (...) {
    context_.running = false;
    context_.detection = nullptr;
    m_detection.reset();
    throw;
  }
  return 0;
}

int32_t FullVideoSensor::stop() {
  std::lock_guard<std::mutex> life(lifeMutex_);
  if (!context_.running.load()) return 0;
  // The request must come before the join: a thread blocked in waitImage does not look at the
  // running flag and would leave the join waiting.
  m_sync.requestStop();
  context_.running = false;
  if (m_thread) {
    if (m_thread->joinable()) m_thread->join();
    m_thread.reset();
  }
  // The context holds a bare pointer to the detector, so it is cleared and the detector released
  // only after the thread has been joined.
  context_.detection = nullptr;
  m_detection.reset();
  return 0;
}

int32_t FullVideoSensor::setDeviceType(const char* jsonText) {
  if (jsonText == nullptr) return 1;
  const json j = json::parse(jsonText, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return 1;
  if (j.contains("DeviceType") && !j["DeviceType"].is_number()) return 1;
  const int32_t type = IntOr(j, "DeviceType", 0);
  // A missing or zero type leaves all three settings as they were and still answers 0.
  if (type != 0) {
    context_.deviceType = type;
    context_.binarizationThreshold = BinarizationThresholdForDevice(type);
    context_.kResolution = KResolutionForDevice(type);
  }
  return 0;
}

// Turns fractions of the cut region into fractions of the whole frame. With 1000 columns and a
// region starting at 250 and 500 wide, x = 0.5 becomes (500 * 0.5 + 250) / 1000 = 0.5, and x = 0
// becomes 0.25. It must run once per copy of a result, as a second pass would shift the corners
// again.
void FullVideoSensor::mapCorners(DocumentPosition& position) {
  const int32_t cols = m_imageSizeIn[0].load(), rows = m_imageSizeIn[1].load();
  const auto x0 = static_cast<float>(m_imageROIPix[0].load()), y0 = static_cast<float>(m_imageROIPix[1].load());
  const auto w = static_cast<float>(m_imageROIPix[2].load()), h = static_cast<float>(m_imageROIPix[3].load());
  if (cols <= 0 || rows <= 0) return;
  for (auto& c : position.corners) {
    c.x = (w * c.x + x0) / static_cast<float>(cols);
    c.y = (h * c.y + y0) / static_cast<float>(rows);
  }
}

int32_t FullVideoSensor::getStatus(int32_t& status, DocumentPosition& position) {
  // Works on a local copy, so the stored result stays in region fractions for the next reader.
  // While a frame or region size is still zero the corners are returned unmapped and the result is
  // still 0.
  VideoDetectionState state;
  m_sync.getResult(state);
  korvane::Log("FullVideoSensor::getStatus()");
  if (m_imageSizeIn[0].load() != 0 && m_imageSizeIn[1].load() != 0 && m_imageROIPix[2].load() != 0 &&
      m_imageROIPix[3].load() != 0)
    mapCorners(state.position);
  else
    korvane::Log("error with m_imageROIPix or m_imageSizeIn!!!");
  status = state.status;
  position = state.position;
  korvane::Log("status = {}", DocumentStatusName(status));
  return 0;
}

int32_t FullVideoSensor::getNeedLight(char** outputText) {
  const int32_t light = m_sync.requestedLight();
  korvane::Log("FullVideoSensor::getNeedLight()");
  korvane::Log("selected -> {}", LightName(light));
  int32_t lightOffAfter = IsLightOffDevice(context_.deviceType.load()) ? 1 : 0;
  {
    // stop() resets m_detection under this mutex, so the pointer is tested and used inside it.
    // Modes 1 and 9 ask for the light to go off whatever the device type.
    std::lock_guard<std::mutex> life(lifeMutex_);
    if (m_detection) {
      const int32_t mode = m_detection->detectMode.load();
      if (mode == 1 || mode == 9) lightOffAfter = 1;
    }
  }
  int32_t status = 0;
  DocumentPosition position;
  getStatus(status, position);
  json out = {{"NeedLight", light}, {"LightOffAfter", lightOffAfter}, {"DetectStatus", status},
              {"DocPos", PositionJson(position)}};
  return reply(out.dump(), outputText);
}

int32_t FullVideoSensor::isReaderOpen(char** outputText) {
  const int32_t value = m_sync.readerOpen();
  korvane::Log("FullVideoSensor::isReaderOpen()");
  korvane::Log("value -> {}", value);
  json out = {{"IsReaderOpen", value}};
  return reply(out.dump(), outputText);
}

int32_t FullVideoSensor::updateImage(const VideoRawFrame* frame, const char* jsonText, char** outputText) {
  if (jsonText == nullptr || frame == nullptr) return 1;
  const json j = json::parse(jsonText, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("ImageLigthType") || !j["ImageLigthType"].is_number())
    return 1;
  const int32_t light = SaturatedInt(j["ImageLigthType"].get<double>());
  const int32_t channels = VideoFrameChannels(frame->format);
  if (frame->data == nullptr || frame->width <= 0 || frame->height <= 0 ||
      int64_t{frame->width} * frame->height * channels > kMaxFrameBytes) {
    korvane::LogAt(common::log::level::Error, "FullVideoSensor::updateImage: no frame ({}x{})", frame->width,
                   frame->height);
    return 1;
  }
  korvane::Log("FullVideoSensor::updateImage");
  VideoDetectionState state;
  m_sync.getResult(state);
  context_.imageFormat = frame->format;
  // Wraps the caller's pixels without copying; the const_cast is needed because cv::Mat takes a
  // non-const pointer. The copy is made later in putImage.
  const cv::Mat whole(frame->height, frame->width, channels == 3 ? CV_8UC3 : CV_8UC1,
                      const_cast<uint8_t*>(frame->data));
  const int32_t cols = whole.cols, rows = whole.rows;
  m_imageSizeIn[0] = cols;
  m_imageSizeIn[1] = rows;
  cv::Mat image = whole;
  std::array<float, 4> roi;
  {
    std::lock_guard<std::mutex> lock(roiMutex_);
    roi = m_imageROI;
  }
  bool roiUsed = false;
  // The array holds left, top, right and bottom as fractions, with rows counted downward. Left
  // 0.25 and right 0.75 of 1000 columns give x = 250 and width 500; min and abs accept edges in
  // either order. The initial all-zero region passes too and yields an empty cut, which waitImage
  // skips.
  if (roi[0] >= 0 && roi[3] >= 0 && roi[2] <= 1 && roi[1] <= 1) {
    const int32_t xa = SaturatedInt(cols * static_cast<double>(roi[0]));
    const int32_t xb = SaturatedInt(cols * static_cast<double>(roi[2]));
    const int32_t ya = SaturatedInt(rows * static_cast<double>(roi[1]));
    const int32_t yb = SaturatedInt(rows * static_cast<double>(roi[3]));
    const cv::Rect r(std::min(xa, xb), std::min(ya, yb), std::abs(xb - xa), std::abs(yb - ya));
    // A region that leaves the frame (a left edge beyond the right one, a
    // top above the frame) is not cut.
    if (r.x >= 0 && r.y >= 0 && r.x + r.width <= cols && r.y + r.height <= rows) {
      korvane::Log("m_imageROI updated");
      m_imageROIPix[0] = r.x;
      m_imageROIPix[1] = r.y;
      m_imageROIPix[2] = r.width;
      m_imageROIPix[3] = r.height;
      image = whole(r);
      mapCorners(state.position);
      roiUsed = true;
    }
  }
  if (!roiUsed) korvane::Log("m_imageROI error updated");
  const float k = context_.kResolution.load();
  // The full column count is used even when the image was cut, because kResolution refers to the
  // full width and cutting does not change the scale.
  const int32_t ppm = SaturatedInt(cols / static_cast<double>(k > 0 ? k : kDefaultKResolution));
  m_sync.putImage(image, light, ppm);

  int32_t sleep = m_sleepTimes[2].load();
  // The pause follows statusInt, while the reply reports the separate field status.
  if (state.statusInt == eDS_DocumentAbsent)
    sleep = m_sleepTimes[0].load();
  else if (state.statusInt == eDS_DocumentMoving)
    sleep = m_sleepTimes[1].load();
  else if (state.statusInt == eDS_DocumentFix)
    sleep = 0;
  json out = {{"SleepTime", sleep}, {"DetectStatus", state.status}, {"DocPos", PositionJson(state.position)}};
  return reply(out.dump(), outputText);
}

int32_t FullVideoSensor::setDetectMode(const char* jsonText) {
  // The shared pointer is copied under the mutex so that a stop() running meanwhile cannot destroy
  // the detector while its settings are written.
  std::shared_ptr<VideoDetection> detection;
  {
    std::lock_guard<std::mutex> life(lifeMutex_);
    detection = m_detection;
  }
  if (!detection) return 1;
  int32_t onlyFormatted = detection->detectOnlyFormattedDoc.load();
  int32_t ppm = detection->m_ppm.load();
  if (jsonText == nullptr) {
    detection->detectMode = 0;
    resetSleepTimes();
    return 0;
  }
  korvane::Log("SetDetectMode p_paramIn2 = {}", jsonText);
  json j;
  try {
    j = json::parse(jsonText);
  } catch (const json::parse_error& e) {
    // Text that does not parse is logged and answered with 0, with nothing changed. Valid JSON of
    // the wrong shape is treated differently: it throws out of the method.
    korvane::Log("SetDetectMode json parse error: {}", e.what());
    return 0;
  }
  if (!j.is_object()) throw std::invalid_argument("SetDetectMode: the request is not a JSON object");
  if (j.contains("ImageROI")) {
    korvane::Log("SetDetectMode set ImageROI");
    const json& r = j.at("ImageROI");
    if (!r.is_object()) throw std::invalid_argument("SetDetectMode: \"ImageROI\" is not an object");
    const auto left = static_cast<float>(NumberAt(r, "left"));
    const auto right = static_cast<float>(NumberAt(r, "right"));
    const auto top = r.contains("top") ? static_cast<float>(NumberAt(r, "top")) : 0.0f;
    const auto bottom = r.contains("bottom") ? static_cast<float>(NumberAt(r, "bottom")) : 0.0f;
    std::lock_guard<std::mutex> lock(roiMutex_);
    // The request counts top and bottom upward from the lower edge, image rows run downward, so
    // both are flipped: top 0.75 and bottom 0.25 become rows 0.25 and 0.75 of the height.
    m_imageROI = {left, 1.0f - top, right, 1.0f - bottom};
  }
  // -1 stands for "not given", so the current mode and the sleep times are then kept.
  const int32_t mode = IntOr(j, "DetectMode", -1);
  onlyFormatted = IntOr(j, "DetectOnlyFormattedDoc", onlyFormatted);
  if (IntOr(j, "VideodetectionFrameMode", 0) != 0) {
    VideoDetectionState state;
    m_sync.getResult(state);
    // Only the status is replaced; the position and statusInt of the last result stay, so the
    // sleep time chosen in updateImage is not affected.
    state.status = eDocSt_NotReady;
    m_sync.setResult(state);
  }
  ppm = IntOr(j, "VideodetectionFramePpm", ppm);
  if (j.contains("VideodetectionKResolution")) {
    const double k = NumberAt(j, "VideodetectionKResolution");
    // Zero and non-finite values are ignored. A negative one is stored, but init and updateImage
    // use the default for anything not above zero.
    if (k != 0 && std::isfinite(k)) context_.kResolution = static_cast<float>(k);
  }
  if (mode != -1) {
    detection->detectMode = mode;
    resetSleepTimes();
  }
  detection->detectOnlyFormattedDoc = onlyFormatted;
  detection->m_ppm = ppm;
  return 0;
}

// ---------------------------------------------------------------------------
// Caller-side helpers

int32_t processFunc(int32_t code, void* a, void* b, int32_t* status, void* position, int32_t* sleepTime) {
  korvane::Log("fullvideosensor::processFunc: begin");
  korvane::Log("command '{}'", code);
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  int32_t hr = 1;
  char* out = nullptr;
  switch (code) {
    case eVD_UpdateImage: {
      // All five pointers are required; without one of them the result stays 1 and no command is
      // sent.
      if (a == nullptr || b == nullptr || status == nullptr || position == nullptr || sleepTime == nullptr) break;
      const std::string request = json{{"ImageLigthType", *static_cast<int32_t*>(b)}}.dump();
      hr = orchestrator.Call(kCmdUpdateImage, reinterpret_cast<const TResultContainerList*>(a), request.c_str(),
                             nullptr, &out);
      if (hr == 0 && out != nullptr) {
        const json reply = json::parse(out, nullptr, false);
        int32_t st = 0, sl = 0;
        uint8_t pos[44];
        // The outputs are written only after status, sleep time and position have all been read,
        // so a faulty reply leaves the caller's values alone.
        if (reply.is_discarded() || !ReadInt(reply, "DetectStatus", st) || !ReadInt(reply, "SleepTime", sl) ||
            !ReadPosition(reply, pos)) {
          hr = 1;
        } else {
          *status = st;
          *sleepTime = sl;
          std::memcpy(position, pos, sizeof(pos));
        }
      }
      break;
    }
    case eVD_SetDeviceType: {
      const int32_t type = a != nullptr ? *static_cast<int32_t*>(a) : 0;
      const std::string request = json{{"DeviceType", type}}.dump();
      hr = orchestrator.Call(kCmdSetDeviceType, nullptr, request.c_str(), nullptr, &out);
      break;
    }
    case eVD_GetNeedLight: {
      hr = orchestrator.Call(kCmdGetNeedLight, nullptr, nullptr, nullptr, &out);
      if (hr == 0 && out != nullptr) {
        korvane::Log("eVD_GetNeedLight json = {}", out);
        const json reply = json::parse(out, nullptr, false);
        if (reply.is_discarded()) {
          korvane::Log("eVD_GetNeedLight json parse error: {}", "the reply does not parse");
          hr = 1;
          break;
        }
        int32_t v = 0;
        // Light and light-off flag are optional and written independently, so they may already be
        // set when an incomplete position below turns the result into 1.
        if (a != nullptr && ReadInt(reply, "NeedLight", v)) *static_cast<int32_t*>(a) = v;
        if (b != nullptr && ReadInt(reply, "LightOffAfter", v)) *static_cast<int32_t*>(b) = v;
        if (status != nullptr && position != nullptr) {
          uint8_t pos[44];
          if (!ReadInt(reply, "DetectStatus", v) || !ReadPosition(reply, pos)) {
            hr = 1;
          } else {
            *status = v;
            std::memcpy(position, pos, sizeof(pos));
          }
        }
      }
      break;
    }
    case eVD_IsReaderOpen: {
      hr = orchestrator.Call(kCmdIsReaderOpen, nullptr, nullptr, nullptr, &out);
      if (hr == 0) {
        // A missing reply is mapped to a discarded value, so it fails the same test as text that
        // does not parse.
        const json reply = out != nullptr ? json::parse(out, nullptr, false) : json(json::value_t::discarded);
        int32_t v = 0;
        if (reply.is_discarded() || !ReadInt(reply, "IsReaderOpen", v))
          hr = 1;
        else if (a != nullptr)
          *static_cast<int32_t*>(a) = v;
      }
      break;
    }
    default: hr = 1; break;
  }
  korvane::Log("fullvideosensor::processFunc stop, hr={}", hr);
  return hr;
}

int32_t setDetectParam(int32_t subCode, int32_t value, const float* data) {
  json request;
  switch (subCode) {
    case eBSP_SetDetectOnlyFormattedDoc: request = {{"DetectOnlyFormattedDoc", value}}; break;
    case eBSP_SetDetectMode: request = {{"DetectMode", value}}; break;
    case eBSP_SetVideodetectionFrameMode: request = {{"VideodetectionFrameMode", value}}; break;
    case eBSP_SetFieldOfView:
      // Needs four floats in the order left, top, right, bottom, with top and bottom counted from
      // the lower edge as setDetectMode expects.
      if (data != nullptr)
        request = {{"ImageROI", {{"left", data[0]}, {"top", data[1]}, {"right", data[2]}, {"bottom", data[3]}}}};
      break;
    case eBSP_SetDevicePPM:
      request = {{"VideodetectionFramePpm", value}};
      if (data != nullptr) request["VideodetectionKResolution"] = data[0];
      break;
    default: break;
  }
  // An unlisted sub-code, or a field of view without data, leaves the request null. It is sent as
  // the text "null", which setDetectMode rejects with an exception when a detector exists.
  const std::string text = request.dump();
  char* out = nullptr;
  return common::modularity::ModuleOrchestrator::Instance().Call(kCmdSetDetectMode, nullptr, text.c_str(), nullptr,
                                                                 &out);
}

}  // namespace fullvideosensor

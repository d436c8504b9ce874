// The detection thread: asks for the lights it needs, waits for frames under
// them, makes them grey, tests the reader's lid, forms the infrared
// difference frame, halves large frames, runs the detector and publishes its
// state.
#include <chrono>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "korvane/KorvaneLog.h"
#include "korvane/videodetect/FullVideoSensor.h"

namespace fullvideosensor {
namespace {

struct LightChoice {
  std::vector<int32_t> lights;
  int32_t imageType;
};

LightChoice ChooseLights(int32_t mode, const VideoDetectionState& last) {
  const LightChoice diff{{LM_IR, LM_OFF}, eIM_ImageDiffIR};
  const LightChoice ir{{LM_IR}, eIM_ImageOriginalIR};
  const LightChoice white{{LM_WHITE}, eIM_ImageOriginalWHITE};
  if (mode == 2) return {{LM_TRANSMITTED}, eIM_ImageOriginalTR};
  if (mode == 9) return white;
  switch (last.statusInt) {
    case eDS_DocumentAbsent:
    case eDS_DocumentPresent: return mode == 8 ? diff : ir;
    case eDS_DocumentMoving:
      if (mode == 1) return white;
      return mode == 8 ? diff : ir;
    case eDS_DocumentFix: return last.status == eDocSt_UnknownDocPresent ? ir : diff;
    case eDS_DocumentFixWait:
      if (mode == 0) return ir;
      if (mode == 1 || mode == 8) return diff;
      return white;
    default: return diff;
  }
}

class ScopeLog {
 public:
  explicit ScopeLog(const char* name) : name_(name) { korvane::Log("{}: begin", name_); }
  ~ScopeLog() { korvane::Log("{}: end", name_); }

 private:
  const char* name_;
};

}  // namespace

int32_t BayerToGrey(const cv::Mat& frame, int32_t format, cv::Mat& out) {
  if (format < 1 || format > 4 || frame.empty() || frame.type() != CV_8UC1 || frame.rows < 2 || frame.cols < 2)
    return -1;
  out.create(frame.rows / 2, frame.cols / 2, CV_8UC1);
  const bool firstPair = format == 1 || format == 2;
  for (int32_t i = 0; i < out.rows; ++i) {
    const uint8_t* r0 = frame.ptr<uint8_t>(2 * i);
    const uint8_t* r1 = frame.ptr<uint8_t>(2 * i + 1);
    uint8_t* o = out.ptr<uint8_t>(i);
    for (int32_t j = 0; j < out.cols; ++j) {
      const int32_t p = r0[2 * j], pp = r0[2 * j + 1], q = r1[2 * j], qq = r1[2 * j + 1];
      o[j] = static_cast<uint8_t>(firstPair ? (pp + q + (p + qq) / 2) / 3 : (p + qq + (q + pp) / 2) / 3);
    }
  }
  return 0;
}

// Puts a new detector in the state the thread analyses with.
void ConfigureDetector(VideoDetection& d, const VideoDetectionThreadContext& context) {
  d.resetVideoParameters();
  d.resetDetectionParameters();
  const float k = context.kResolution.load();
  d.m_kResolution = k > 0 ? k : kDefaultKResolution;
  d.m_formats = DefaultDocumentFormats();
  const int32_t threshold = context.binarizationThreshold.load();
  if (threshold != -1) d.binarizationThreshold = threshold;
  const int32_t type = context.deviceType.load();
  if (IsLightOffDevice(type)) d.presentChangeLimit = d.presentChangeLimitAlt;
  if (type == 0xD681115 || type == 0x1D681115) d.farEdgeFirst = true;
}

void VideoDetectionThread(VideoDetectionThreadContext* context) {
  if (context == nullptr) return;
  ScopeLog scope("VideoDetectionThread");
  ResultSync* sync = context->sync.load();
  VideoDetection* d = context->detection.load();
  if (sync == nullptr || d == nullptr) return;

  VideoDetectionState last;
  last.statusInt = eDS_DocumentAbsent;
  last.status = eDocSt_NotReady;
  int32_t previousType = eIM_ImageDiffIR;
  while (context->running.load()) {
    korvane::Log("VideoDetectionThread: DocumentStateInt = {}, DocumentState = {}",
                 DocumentStatusIntName(last.statusInt), DocumentStatusName(last.status));
    const int32_t mode = d->detectMode.load();
    const LightChoice choice = ChooseLights(mode, last);
    if (choice.imageType != previousType) d->m_sameLight = false;
    previousType = choice.imageType;
    for (int32_t light : choice.lights) korvane::Log("VideoDetectionThread: need image (type = {})", LightName(light));

    std::vector<cv::Mat> slots;
    int32_t result = 0;
    int32_t ppm = 0;
    for (int32_t light : choice.lights) {
      sync->setRequestedLight(light);
      korvane::Log("VideoDetectionThread: wait image (type = {})", LightName(light));
      cv::Mat frame;
      int32_t framePpm = 0;
      result = sync->waitImage(light, frame, framePpm);
      korvane::Log("VideoDetectionThread: wait result: {}", result);
      if (result != 0) break;
      const int32_t format = context->imageFormat.load();
      korvane::Log("VideoDetectionThread: bayerType: {}", format);
      cv::Mat slot;
      if (format == 7 && frame.type() == CV_8UC1) {
        slot = frame;
      } else {
        result = BayerToGrey(frame, format, slot);
      }
      if (result != 0) break;
      ppm = static_cast<int32_t>(static_cast<double>(slot.cols) / frame.cols * framePpm);
      d->m_ppm = ppm;
      slots.push_back(slot);
    }

    korvane::Log("VideoDetectionThread: check conditions");
    VideoDetectionState now;
    d->getState(now);
    const bool pacing = now.statusInt == eDS_DocumentMoving && SteadyNowMs() - d->m_stateTimeMs.load() < 100;
    if (!pacing && d->detectMode.load() != 9 && result == 0 && context->running.load() &&
        slots.size() == choice.lights.size()) {
      for (size_t i = 0; i < choice.lights.size(); ++i) {
        if (choice.lights[i] != LM_OFF) continue;
        korvane::Log("checkReaderOpen.check start");
        cv::Mat bright;
        cv::threshold(slots[i], bright, d->readerOpenThreshold, 255, cv::THRESH_BINARY);
        const double sum = cv::sum(bright)[0];
        korvane::Log("checkReaderOpen.check stop");
        sync->setReaderOpen(sum * 100.0 / (static_cast<double>(slots[i].total()) * 255.0) > d->readerOpenPercent ? 1
                                                                                                                 : 0);
        korvane::Log("checkReaderOpen.check set status");
        break;
      }
      cv::Mat analysed = slots[0];
      bool usable = true;
      if (slots.size() >= 2) {
        if (slots[0].size() == slots[1].size())
          cv::subtract(slots[0], slots[1], analysed);
        else
          usable = false;
      }
      korvane::Log("VideoDetectionThread: image ready, type = {}", VideoImageTypeName(choice.imageType));
      if (usable) {
        cv::Mat second = slots[0];
        d->waitingTimeMs = slots[0].cols < 1501 ? 250 : 0;
        if (slots[0].cols >= 1501) {
          const cv::Size half(analysed.cols / 2, analysed.rows / 2);
          cv::Mat a2, s2;
          cv::resize(analysed, a2, half, 0, 0, cv::INTER_LINEAR);
          cv::resize(second, s2, half, 0, 0, cv::INTER_LINEAR);
          analysed = a2;
          second = s2;
          d->m_ppm = ppm / 2;
        }
        d->analyzeFrame(analysed, second, choice.imageType);
        d->getState(last);
        sync->setResult(last);
      }
    }
  }
  context->detection = nullptr;
}

}  // namespace fullvideosensor

// Command 7: a batch of camera frames, light by light, into the caller's
// buffers, raw or JPEG, averaged over several exposures where asked, with
// the frame callback and the frames' events.
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <thread>
#include <vector>

#include "korvane/CameraTables.h"
#include "korvane/Commands.h"
#include "korvane/FrameConversion.h"
#include "korvane/Handlers.h"
#include "korvane/KorvaneLog.h"
#include "korvane/LibrarySettings.h"
#include "platform/named_objects.h"
#include "platform/thread_priority.h"

namespace korvane {

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void SetFrameFormat(BITMAPINFOHEADER* info, bool jpeg) {
  // Offset 16 is the header's biCompression field, where 4 means BI_JPEG and 0 means BI_RGB.
  const uint32_t format = jpeg ? 4 : 0;
  std::memcpy(reinterpret_cast<uint8_t*>(info) + 16, &format, sizeof format);
}

bool In(int32_t v, std::initializer_list<int32_t> list) {
  for (int32_t x : list)
    if (x == v) return true;
  return false;
}

// The light mask of a frame taken without a camera index.
int32_t DefaultMask(int32_t lm, uint32_t type) {
  // A light mode not listed here falls through to the common rule below. Mode 24 gives 2 on type
  // 30 but 0 on other types, and mode 18 gives 3 on all of them.
  if (type == 30) {
    if (In(lm, {3, 23, 25})) return 32;
    if (In(lm, {24, 26})) return 2;
    if (In(lm, {1, 2, 39})) return 34;
    if (In(lm, {14, 15})) return 17;
  }
  return lm == 18 ? 3 : 0;
}

// Averages `k` raw exposures byte by byte, rounding down.
void AverageRaw(const std::vector<std::vector<uint8_t>>& exposures, uint8_t* out, uint32_t size) {
  const uint32_t k = static_cast<uint32_t>(exposures.size());
  for (uint32_t b = 0; b < size; ++b) {
    // Sixteen bits are enough because the number of exposures comes from a one-byte field: 255
    // exposures of 255 add up to 65025. There must be at least one exposure, or the division below
    // is by zero.
    uint16_t sum = 0;
    for (const auto& e : exposures) sum = static_cast<uint16_t>(sum + e[b]);
    // Exposures of 10, 11 and 11 add up to 32 and give 10.
    out[b] = static_cast<uint8_t>(sum / k);
  }
}

// Averages `k` JPEG exposures (each a 32-bit byte count and the stream) into
// one stream in the same form. False when an exposure does not decode to a
// width x height x 3 image or the result does not fit the frame.
bool AverageJpeg(const std::vector<std::vector<uint8_t>>& exposures, int32_t w, int32_t h, uint8_t* out,
                 uint32_t size) {
  const size_t pixels = static_cast<size_t>(w) * h * 3;
  std::vector<uint16_t> sums(pixels, 0);
  for (const auto& e : exposures) {
    uint32_t length = 0;
    std::memcpy(&length, e.data(), sizeof length);
    // Testing size first keeps size - 4 from wrapping below zero, and the length must lie inside
    // the frame before the decoder is given that many bytes.
    if (size < 4 || length == 0 || length > size - 4) return false;
    cv::Mat decoded;
    try {
      // The matrix only wraps the exposure's bytes after the count, without a copy, so the
      // exposure must outlive the decoding. The const_cast serves the constructor's signature.
      decoded = cv::imdecode(cv::Mat(1, static_cast<int>(length), CV_8UC1, const_cast<uint8_t*>(e.data() + 4)),
                             cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
      return false;
    }
    // The byte total must match: a 640 x 480 frame needs 921600 bytes, so a one-channel image with
    // 307200 is refused. Continuity lets the loop below walk all rows through one pointer.
    if (decoded.empty() || decoded.depth() != CV_8U || decoded.total() * decoded.elemSize() != pixels ||
        !decoded.isContinuous())
      return false;
    const uint8_t* d = decoded.ptr<uint8_t>();
    for (size_t i = 0; i < pixels; ++i) sums[i] = static_cast<uint16_t>(sums[i] + d[i]);
  }
  cv::Mat average(h, w, CV_8UC3);
  uint8_t* a = average.ptr<uint8_t>();
  const uint16_t k = static_cast<uint16_t>(exposures.size());
  for (size_t i = 0; i < pixels; ++i) a[i] = static_cast<uint8_t>(sums[i] / k);
  std::vector<uint8_t> stream;
  // Quality 100 keeps the loss of this second compression small.
  const std::vector<int> params = {cv::IMWRITE_JPEG_QUALITY,  100, cv::IMWRITE_JPEG_PROGRESSIVE, 0,
                                   cv::IMWRITE_JPEG_OPTIMIZE, 0,   cv::IMWRITE_JPEG_RST_INTERVAL, 0};
  try {
    if (!cv::imencode(".jpg", average, stream, params)) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  // Four bytes of the frame are taken by the count, so the stream may use size - 4 at most.
  // Nothing has been written to out yet, so a refusal leaves the caller's buffer as it was.
  if (stream.size() > size - 4) {
    Log("RP_FX_GetFramesNEW: ERROR - averaged JPEG of {} bytes does not fit the frame of {} bytes", stream.size(),
        size);
    return false;
  }
  const uint32_t length = static_cast<uint32_t>(stream.size());
  std::memcpy(out, &length, sizeof length);
  std::memcpy(out + 4, stream.data(), stream.size());
  return true;
}

void SaveDebugFrame(const uint8_t* frame, uint32_t size, int32_t w, int32_t h, int32_t mode, int32_t lm, int32_t cam,
                    bool jpeg, uint32_t chip, uint32_t chip2, int32_t index) {
  // Any nonzero setting saves a JPEG frame's stream. For raw frames 1 saves the raw bytes, 2 the
  // converted colour image and 3 both.
  const uint32_t save = Capture().saveOutputs.load();
  if (save == 0) return;
  const std::string tail = std::to_string(mode) + "_lm" + std::to_string(lm) + "_cam" + std::to_string(cam);
  if (jpeg) {
    uint32_t length = 0;
    std::memcpy(&length, frame, sizeof length);
    // A count that does not fit the frame only means that no file is written; saving never affects
    // the batch's result.
    if (size >= 4 && length <= size - 4)
      SaveJpegFile(frame + 4, length, "Korvane", "frame_" + std::to_string(index) + "_jpg_vm" + tail);
    return;
  }
  if (save == 1 || save == 3) SaveBitmapFile(frame, w, h, 8, "Korvane", "raw_vm" + tail);
  if (save == 2 || save == 3) {
    std::vector<uint8_t> colour(static_cast<size_t>(w) * h * 3, 0);
    if (ConvertRawFrame(3, frame, w, h, colour.data(), chip, chip2) == 0)
      SaveBitmapFile(colour.data(), w, h, 24, "Korvane", "bmp_vm" + tail);
  }
}

}  // namespace

// Resolves the handle to a record, shows the scanning status and wraps the acquisition in the
// processor power lock. The local reader reference keeps the device object alive for the whole
// batch, even if a close drops the record's own.
int32_t RP_FX_GetFrames(void* p, uint8_t lockMode, uint64_t handle) {
  DevicePtr record = FindReaderDevice(lockMode, handle);
  if (!record) return kUnsupported;
  std::shared_ptr<hw::IReaderDevice> reader = record->Reader();
  if (!reader) return kNoHardware;
  // The status is sent only while neither flag is set; setting the scanning flag keeps later
  // batches from sending it again until that flag is cleared elsewhere.
  if (hw::IDisplay* display = reader->GetDisplay();
      display && !Flags().displayScanningShown.load() && !Flags().displayCalibratingShown.load()) {
    display->ChangeStatusString(2);
    Flags().displayScanningShown = 1;
  }
  // The decision is kept in a local so that the restore below always pairs with the lock, even if
  // the setting or the JPEG mode changes during the batch.
  const bool lock = Capture().cpuPowerState.load() == 1 && record->jpegMode.load() == 0;
  if (lock) {
    SetProcessorPowerLock(0);
    Log("RP_FX_GetFrames: set lock of CPU states");
  }
  Log("RP_FX_GetFrames: CI.dll library   new get frames");
  const int32_t result = RP_FX_GetFramesNEW(static_cast<GRABERFRAME_FX*>(p), record);
  if (lock) {
    SetProcessorPowerLock(1);
    Log("RP_FX_GetFrames: restore lock of CPU states");
  }
  return result;
}

// Checks the request, stops the document sensor, takes the frames one by one, switches the light
// off and only then converts them to colour images. Conversion is left until all frames are in, so
// it does not delay the exposures.
int32_t RP_FX_GetFramesNEW(GRABERFRAME_FX* request, const DevicePtr& record) {
  Log("RP_FX_GetFramesNEW: START");
  if (Flags().testInterfaceMode.load() == 1) return 0;
  std::shared_ptr<hw::IReaderDevice> reader = record ? record->Reader() : nullptr;
  if (!reader) return kNoDeviceConnected;
  if (!request) return kUnsupported;
  // The request stays the caller's; its fields are read once.
  GRABERFRAME_FX r;
  std::memcpy(&r, request, sizeof r);
  const uint32_t size = static_cast<uint32_t>(r.size);
  if (size != kFrameRequestSize) {
    Log("RP_FX_GetFramesNEW: GRABERFRAME_FX incorrect size FX={}, Lumtar={}", kFrameRequestSize, size);
    return kUnsupported;
  }
  // Stays the answer unless the whole batch completes or a step below puts its own code here.
  int32_t result = kFrameFailed;
  const uint32_t n = r.count;
  Log("RP_FX_GetFramesNEW: Need Frames = {}", n);
  // The arrays tags, pixels8 and links are not required here, so each later use tests them for
  // null first. Entries of pixels may be null too, but every header is written to and must exist.
  if (n < 1 || n > kMaxFrames || !r.results || !r.lights || !r.modes || !r.pixels || !r.gains || !r.headers ||
      !r.frameFlags)
    return kUnsupported;
  for (uint32_t i = 0; i < n; ++i)
    if (!r.headers[i]) return kUnsupported;
  Log("RP_FX_GetFramesNEW: parameters OK");

  hw::ILight* light = reader->GetLightController(false);
  hw::IVideoChip* chip = reader->GetVideoChip();
  hw::ISensor* sensor = reader->GetSensor(false);
  if (!light || !chip) {
    Log("RP_FX_GetFramesNEW: ERROR - the reader has no light controller or camera chip");
    return kNoHardware;
  }
  platform::ScopedThreadPriority priority(platform::PriorityLevel::TimeCritical);
  if (platform::ScopedThreadPriority::takeDeniedNotice())
    Log("RP_FX_GetFramesNEW: time-critical priority is not permitted; the strongest normal priority is used");

  bool sensorStopped = false;
  if (sensor && sensor->IsRunning()) {
    Log("RP_FX_GetFramesNEW: Stop document sensor");
    if (sensor->StopSensor() != 0) {
      Log("RP_FX_GetFramesNEW: ERROR - Could not stop sensor");
      return kDeviceFailed;
    }
    // Records that this call stopped the sensor, so the end restarts only what it stopped. From
    // here on the function must run through to that restart; an early return would leave the
    // sensor stopped.
    sensorStopped = true;
  }

  const uint32_t type = record->deviceType.load();
  const uint32_t chipVersion = record->chipId.load(), chip2 = record->secondChipId.load();
  const bool jpeg = record->jpegMode.load() != 0;
  std::vector<uint32_t> sizes(n, 0);
  std::vector<uint8_t*> buffers(n, nullptr);
  // Holds only the buffers allocated here. An entry of buffers points either into this vector or
  // to the caller's memory, which must not be freed.
  std::vector<std::unique_ptr<uint8_t[]>> owned(n);
  std::vector<int32_t> widths(n, 0), heights(n, 0);

  // Settles the size and buffer of every frame before the first one is taken, so a bad video mode
  // or a failed allocation ends the batch before any light is switched.
  auto prepare = [&]() -> bool {
    for (uint32_t i = 0; i < n; ++i) {
      if (GetVideoModeSize(r.modes[i], &widths[i], &heights[i], &sizes[i]) != 0) {
        Log("RP_FX_GetFrames: ERROR - Incorrect video mode!!!");
        return false;
      }
      if (r.pixels8 && r.pixels8[i]) {
        buffers[i] = r.pixels8[i];
      } else {
        // The buffer is zeroed because a test frame without a match leaves its content alone, and
        // nothrow turns a failed allocation into a null that is tested below.
        owned[i].reset(new (std::nothrow) uint8_t[sizes[i]]());
        if (!owned[i]) {
          Log("RP_FX_GetFramesNEW: Exception - Try allocate {} bytes to buffer", sizes[i]);
          return false;
        }
        buffers[i] = owned[i].get();
      }
      Log("RP_FX_GetFramesNEW: Video Mode = {:#X}", r.modes[i]);
      Log("RP_FX_GetFramesNEW: Light = {:#X}", r.lights[i]);
      Log("RP_FX_GetFramesNEW: Gain = {}", r.gains[i]);
      Log("RP_FX_GetFramesNEW: Width = {}", widths[i]);
      Log("RP_FX_GetFramesNEW: Height = {}", heights[i]);
    }
    return true;
  };

  if (prepare()) {
    if (sensor && type == 30) {
      // Both values start at zero, so a query that writes nothing does not trigger the switch
      // below.
      int32_t state = 0;
      uint8_t position = 0;
      sensor->GetState(&state);
      sensor->SwitchRFID(7, &position);
      if (state == 4 || position == 1) {
        uint8_t down = 0;
        sensor->SwitchRFID(6, &down);
        Sleep(50);
      }
    }
    bool completed = true;
    for (uint32_t i = 0; i < n && completed; ++i) {
      Log("RP_FX_GetFramesNEW: Get Frame {}", i + 1);
      const int32_t mode = r.modes[i];
      const uint32_t flags = static_cast<uint32_t>(r.lights[i]);
      const int32_t camIndex = r.tags ? r.tags[i] : 0;
      uint8_t selection = 1;
      if (type == 30 && r.tags) {
        Log("RP_FX_GetFramesNEW: Camera {}", camIndex + 1);
        // Camera index 1 selects 2 and any other index selects 1; without tags the selection stays
        // 1.
        selection = camIndex == 1 ? 2 : 1;
        chip->ExecuteCommand(1, &selection);
      }
      // Must be read before SetVideoMode, which would otherwise hide the change that the 30 ms
      // wait below depends on.
      const bool modeChanged = chip->GetVideoMode() != mode;
      Log("RP_FX_GetFramesNEW: Set Video Mode = {:#X}", mode);
      if (chip->SetVideoMode(mode) != 0) {
        Log("RP_FX_GetFramesNEW: ERROR - could not set video mode");
        completed = false;
        break;
      }
      const int32_t lm = GetLightModeByFlags(flags, type);
      const int32_t mask = r.tags ? GetLightMask(lm, camIndex, type) : DefaultMask(lm, type);
      const bool dark = flags == 0;
      // With lights 0, 8, 0, 0 the first frame is groupFirst, the third is afterLit because it
      // follows 8, and the fourth is neither.
      const bool groupFirst = dark && (n == 1 || i == 0);
      const uint32_t previous = i > 0 ? static_cast<uint32_t>(r.lights[i - 1]) : 0;
      const bool afterLit = dark && i > 0 && (previous == 8 || previous == 16 || previous == 24 || previous == 0x1000000);

      // A frame with no stored match keeps the buffer's content and the
      // batch goes on: the store stands in for the camera, not for a check.
      auto fromStore = [&]() {
        if (!FindTestFrame(buffers[i], sizes[i], mode, lm, jpeg))
          Log("RP_FX_GetFramesNEW: no test frame for video mode {} and light mode {}", mode, lm);
      };
      const int32_t testMode = Flags().testInterfaceMode.load();
      // Mode 2 fills the frame from the store and skips the window, the lights, the callback and
      // the event. Mode 3 goes through the light and camera settings and replaces only the single
      // read further down.
      if (testMode == 2) {
        fromStore();
        SetFrameFormat(r.headers[i], jpeg);
        continue;
      }
      const bool high = In(lm, {2, 8, 9, 10, 25, 26}) || groupFirst || afterLit;
      const uint32_t window = high ? 0 : 1;
      Log(high ? "RP_FX_GetFramesNEW: Set High bits" : "RP_FX_GetFrames: Set Low bits");
      if (const int32_t w = reader->WriteDeviceParam(11, &window); w != 0) {
        Log(high ? "RP_FX_GetFramesNEW: ERROR - could not set High bits"
                 : "RP_FX_GetFramesNEW: ERROR - could not set Low bits");
        // Passes on the device's own code, unlike the other failures in this loop, which leave
        // kFrameFailed.
        result = w;
        completed = false;
        break;
      }
      Log("RP_FX_GetFramesNEW: Set Light Mode = {:#X}", lm);
      if (record->abilities.load() & 0x1000000) {
        // Written for every frame, in or out, so that the filter position of the previous frame
        // does not carry over.
        const uint8_t filterIn = In(lm, {2, 8, 9, 17, 25, 26}) ? 1 : 0;
        if (light->SetLight(128, filterIn, true) != 0) {
          Log("RP_FX_GetFramesNEW: ERROR - could not set filter");
          completed = false;
          break;
        }
      }
      Log("RP_FX_GetFramesNEW: Restore settings");
      // A dark frame that opens the batch takes the camera settings of light mode 2, while the
      // light itself is still set by lm below.
      chip->RestoreSettings(mode, groupFirst ? 2 : lm, r.gains[i], selection);
      if (modeChanged && type == 30) {
        Log("RP_FX_GetFramesNEW: Video Mode changed, Griddle, QK94, Sleep 30 ms");
        Sleep(30);
      }
      // The other camera gets the next frame's settings whole, its own video
      // mode included: the frame is taken with them.
      if (type == 30 && r.tags && i + 1 < n && r.tags[i + 1] != r.tags[i]) {
        Log("RP_FX_GetFramesNEW: Restore settings - second camera");
        // The index plus one matches the selection above: camera 0 is 1 and camera 1 is 2.
        chip->RestoreSettings(r.modes[i + 1], GetLightModeByFlags(static_cast<uint32_t>(r.lights[i + 1]), type),
                              r.gains[i + 1], r.tags[i + 1] + 1);
      }
      Log("RP_FX_GetFramesNEW: Turn Ligth On");
      if (light->SetLight(lm, static_cast<uint8_t>(mask), true) != 0) {
        Log("RP_FX_GetFramesNEW: ERROR - could not set light");
        completed = false;
        break;
      }
      // The limit is inclusive: version 0x906 waits and 0x907 does not.
      if (const uint32_t version = record->lightVersion.load(); type == 4 && version <= 0x906) {
        Log("RP_FX_GetFramesNEW: Sleep 50ms, old VD68, nLightId = {:#x}", version);
        Sleep(50);
      }
      Log("RP_FX_GetFramesNEW: Get Frame");
      // Zero means one read straight into the frame's buffer. Any other value is the number of
      // exposures to average, so 1 also takes the averaging path and, for JPEG, is decoded and
      // encoded again.
      const uint8_t k = r.frameFlags[i];
      if (k == 0 && testMode == 3) {
        fromStore();
      } else if (k == 0) {
        if (chip->GetRawFrame(buffers[i], sizes[i]) != 0) {
          Log("RP_FX_GetFramesNEW: ERROR - Could not get frame");
          completed = false;
          break;
        }
      } else {
        // Every exposure must be read whole: one that fails fails the frame.
        std::vector<std::vector<uint8_t>> exposures(k, std::vector<uint8_t>(sizes[i], 0));
        bool read = true;
        for (auto& e : exposures)
          if (chip->GetRawFrame(e.data(), sizes[i]) != 0) read = false;
        if (!read) {
          Log("RP_FX_GetFramesNEW: ERROR - Could not get frame");
          completed = false;
          break;
        }
        if (jpeg) {
          if (!AverageJpeg(exposures, widths[i], heights[i], buffers[i], sizes[i])) {
            Log("RP_FX_GetFramesNEW: ERROR - Could not average the JPEG frames");
            completed = false;
            break;
          }
        } else {
          AverageRaw(exposures, buffers[i], sizes[i]);
        }
      }
      SetFrameFormat(r.headers[i], jpeg);
      if ((type == 20 && lm == 3) || chipVersion == 0x5640) {
        // A failure here is only logged; the switch-off after the loop decides whether the batch
        // fails.
        if (light->SetLight(0, 0, true) != 0) Log("RP_FX_GetFramesNEW: Error - could not switch off light");
      }
      SaveDebugFrame(buffers[i], sizes[i], widths[i], heights[i], mode, lm, r.tags ? camIndex : 0, jpeg, chipVersion,
                     chip2, static_cast<int32_t>(i));
      // Loading the pointer once keeps a concurrent clearing from slipping in between the test and
      // the call. The callback runs on this thread, so the next frame waits for it to return.
      if (KRVXCallback callback = Values().framesCallback.load()) {
        Log("RP_FX_GetFramesNEW: Call callback");
        callback(record->Handle(), KRVXCB_GETFRAMES, static_cast<int32_t>(i), nullptr);
      }
      // Set last, so a waiting thread finds the frame's buffer and header finished. The colour
      // image in pixels is not ready yet, as it is made after the whole batch.
      if (r.links && r.links[i] != 0 && r.links[i] != -1) {
        Log("RP_FX_GetFramesNEW: Set Event Frame was got");
        platform::named::Objects().setEvent(reinterpret_cast<void*>(r.links[i]));
      }
      Log("RP_FX_GetFramesNEW: Get Frame was got OK");
    }
    if (completed) result = 0;
    Log("RP_FX_GetFramesNEW: Switch off the light");
    // Also runs after a failed frame, so the light does not stay on. If it fails, its code
    // replaces any earlier one and no image is converted.
    if (light->SetLight(0, 0, true) != 0) {
      Log("RP_FX_GetFramesNEW: Error - could not switch off light");
      result = kDeviceFailed;
    } else if (result == 0) {
      Log("RP_FX_GetFrames: Frames were gotten OK");
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t* image = r.pixels[i];
        if (!image) continue;
        // Here results is an input: it holds the conversion code wanted for each frame, and 0
        // leaves the caller's image untouched.
        const int32_t code = r.results[i];
        if (code == 0) {
          Log("RP_FX_GetFrames: We do not need demosaic");
          continue;
        }
        // The caller's image must hold width x height x 3 bytes, 921600 for 640 x 480. Clearing it
        // first keeps old content from passing for a new image when the conversion is refused.
        std::memset(image, 0, static_cast<size_t>(widths[i]) * heights[i] * 3);
        Log("RP_FX_GetFrames: Make demosaic = {}", code);
        // A frame holds one byte a pixel: two-byte YUY2 pixels of the
        // frame's width do not fit in it, and a JPEG frame holds a stream,
        // not samples; both answer -2 instead of converting.
        const int32_t converted = code == 8 || jpeg ? -2
                                                    : ConvertRawFrame(code, buffers[i], widths[i], heights[i], image,
                                                                      chipVersion, chip2);
        if (converted != 0) {
          // The loop goes on after an error so that the other frames are still converted; with
          // several errors the last one is returned.
          result = converted;
          Log("RP_FX_GetFrames: Demosaic finished with error = {}", converted);
        }
        int32_t flip = 0;
        RP_FX_GetFlipping(&flip, 0, record->Handle());
        FlipImage(image, widths[i], heights[i], flip);
      }
    }
  }
  Log("RP_FX_GetFramesNEW: Clean memory");
  for (auto& b : owned) {
    if (!b) continue;
    Log("RP_FX_GetFramesNEW: Delete buffer");
    b.reset();
  }
  // Skips the start if the sensor is already running again. A failed restart is reported even when
  // all frames were taken.
  if (sensorStopped && !sensor->IsRunning() && sensor->RunSensor() != 0) {
    Log("RP_FX_GetFramesNEW: ERROR - Could not run sensor");
    return kDeviceFailed;
  }
  Log("RP_FX_GetFramesNEW: END");
  return result;
}

}  // namespace korvane

// The OV5640 driver's measuring routines and its video calibration: the
// focus sweep, one analysed raw frame, the gain/exposure controller step and
// `CalibrateV`, which finds the exposure, analogue gain and white balance of
// one light and appends them to the settings table. The arithmetic is in
// Ov5640Calibration.*; this file binds it to the sensors.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "korvane/CameraTables.h"
#include "korvane/chips/CamMicronChip.h"
#include "korvane/chips/CamOV5640_2.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/chips/Ov5640Calibration.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/ReaderHardware.h"

#include <opencv2/core.hpp>

namespace ci {

namespace {

using hwdeviceqzt::CiLog;
using Guard = std::lock_guard<std::recursive_mutex>;

// 5038848 is 2592 x 1944 at one byte per pixel. The focus sweep hands this fixed size to
// `GetRawFrame` without asking `GetVideoModeSize`, so it has to go together with the video mode 7
// that the sweep selects.
constexpr uint32_t kFocusFrameBytes = 5038848;
// Where `CalibrateV` begins when no preset replaces a value. The colour start is the same for all
// channels, so an untouched set leaves red, green and blue at equal gains.
constexpr uint16_t kStartExposure = 140, kStartGain = 20, kStartWb = 1456;
// Counted over a whole `CalibrateV` run, not per pass: the counter is not reset after the colour
// step. If the first pass uses up all 50, the second measures one frame, takes one controller step
// and stops. Reaching the limit is not an error; the values reached so far are saved.
constexpr int32_t kMaxBrightnessIterations = 50;

// The arguments of the controller step for a light (the first matching row).
struct BrightnessTargets {
  double tolerance = 0.02;
  int32_t levelTarget = 180;
  double brightTarget = 0;
  // Selects the level the controller works on: the mean of the frame's centre when true, the mean
  // of the whole frame when false.
  bool useCentre = false;
};

// Lights in the first switch have one target for the whole run. For the others the target depends
// on `wbKnown`: a level of 180 without a bright fraction while the colour gains are unknown, then
// a tighter tolerance, 240 and a bright fraction. Light 1 is thus regulated to 180 before the
// colour step and to 240 with 0.15 after it.
BrightnessTargets TargetsFor(int32_t light, int32_t deviceType, bool wbKnown) {
  switch (light) {
    case 3: return {0.025, deviceType == 30 ? 30 : 150, 0, true};
    case 30: return {0.025, deviceType == 30 ? 80 : 230, 0, true};
    case 4: case 11: case 12: case 13: return {0.025, 150, 0, false};
    // The level rises by 20 per light code: 18 gives 150, 19 gives 170, and 22 gives 230.
    // `WbTargetFor` uses the same ladder, so the two should change together.
    case 18: case 19: case 20: case 21: case 22: return {0.025, 20 * light - 210, 0, false};
    case 27: return {0.025, deviceType == 21 ? 170 : 150, 0, false};
    default: break;
  }
  if (!wbKnown) return {0.02, 180, 0, false};
  switch (light) {
    case 2: case 8: case 9: case 10: return {0.005, 240, 0.07, false};
    case 25: case 26: return {0.005, 240, 0.15, false};
    case 23: case 24: {
      const double bright = (deviceType == 30 || deviceType == 53 || deviceType == 54) ? 0.1
                            : deviceType == 21                                        ? 0.3
                                                                                      : 0.4;
      return {0.005, 240, bright, false};
    }
    default: return {0.005, 240, 0.15, false};
  }
}

bool TypeIn(int32_t type, std::initializer_list<int32_t> list) {
  for (const int32_t t : list)
    if (t == type) return true;
  return false;
}

// The working values of one calibration.
struct Working {
  uint16_t exposure = kStartExposure, gain = kStartGain;
  uint16_t red = kStartWb, blue = kStartWb, greenRed = kStartWb, greenBlue = kStartWb;
  // Two separate decisions: `wbKnown` picks the targets in `TargetsFor`, while `settled` ends the
  // run after one brightness pass, without the sensor's own white balance. They can differ: a
  // light may start with known gains, and so with the final targets, and still go through the
  // colour step.
  bool wbKnown = false, settled = false;
  // Both go to the controller step. `fixedGain` is passed by value and stays as the preset left
  // it; `gainOnlyPhase` is passed by address, so the step can change it between iterations.
  uint8_t fixedGain = 0, gainOnlyPhase = 0;
  // Takes the four colour gains only; exposure and analogue gain keep their preset or start
  // values, unlike `CopyAll`.
  void CopyWb(const SettingsRow& r) { red = r.red, blue = r.blue, greenRed = r.greenRed, greenBlue = r.greenBlue; }
  void CopyAll(const SettingsRow& r) {
    CopyWb(r);
    exposure = r.exposure, gain = r.gain;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Focus.

int32_t CCamOV5640_2::CalibrateFocus(void* best) {
  // The cast selects the typed overload. Without it the call would resolve to this same `void*`
  // overload and recurse.
  return CalibrateFocus(static_cast<uint16_t*>(best));
}

// Drives the lens through the positions that `ovcal::RunFocusSweep` asks for; the `measure`
// callback moves the lens, grabs a frame and returns its score. `best` may be null, in which case
// the chosen position is only logged. After the lock check the result is 0, whatever the grabs
// returned.
int32_t CCamOV5640_2::CalibrateFocus(uint16_t* best) {
  if (!lock_) return korvane::hw::kBadArgument;
  // In thread mode the frame thread grabs the sweep's frames, and every grab
  // takes the chip lock: the sweep then holds the lock for its register
  // steps only, never while it waits for a frame. Otherwise the frames are
  // its own reads and it holds the lock for the whole sweep.
  const bool threadMode = m_bPlaying || (m_bThreadStarted && m_bThreadAllowed && m_bJpegMode);
  // Built unlocked, and locked only outside thread mode. The mutex is recursive, so the short
  // guards further down can take it again on the same thread while the sweep already holds it.
  std::unique_lock<std::recursive_mutex> sweepLock(*lock_, std::defer_lock);
  if (!threadMode) sweepLock.lock();
  const uint8_t camera = m_nActiveCamera;
  const uint16_t device = DeviceOf(camera);
  // Auto focus goes off before the first manual position, so that it does not move the lens away
  // from the position being scored.
  if (m_bAutoFocus[CameraIndex(device)] == 1) {
    Guard guard(*lock_);
    ovSetAutoFocus(device, 0);
  }
  SetVideoMode(7);
  // One buffer serves the whole sweep. It starts zeroed, so that even a failed first grab is
  // scored from defined bytes.
  std::vector<uint8_t> frame(kFocusFrameBytes, 0);
  auto measure = [&](uint16_t position) -> float {
    CiLog("CCamOV5640_2::CalibrateFocus: get array 32 points i={}", position);
    {
      Guard guard(*lock_);
      ovSetManualFocus(device, position);
    }
    if (threadMode) {
      // A frame that was ready, or being grabbed, when the lens moved shows
      // the old position: the ready mark is dropped and the next frame
      // passed over, so that the scored one was grabbed after the move.
      {
        // The mark is cleared after the lens has moved, under the frame mutex and not the chip
        // lock. Cleared before the move, it could be set again by a frame that still shows the old
        // position.
        std::lock_guard<std::mutex> f(m_frameMutex);
        m_bFrameReady = 0;
      }
      GetRawFrame(frame.data(), kFocusFrameBytes);
    }
    GetRawFrame(frame.data(), kFocusFrameBytes);  // a failed frame scores what the buffer holds
    const float score = ovcal::FocusSharpnessScore(frame.data());
    CiLog("CCamOV5640_2::CalibrateFocus: focus result[{}]={}", position, score);
    return score;
  };
  const uint16_t value = ovcal::RunFocusSweep(measure);
  if (best) *best = value;
  CiLog("CCamOV5640_2::CalibrateFocus: focusValue={}", value);
  return 0;
}

// ---------------------------------------------------------------------------
// Frame analysis and the controller.

int32_t CCamOV5640_2::GetFrameAndAnalyse(uint8_t* buffer, uint32_t length, int32_t width, int32_t height,
                                         double* brightFraction, int32_t* average, int32_t* centre, int32_t* R,
                                         int32_t* Gr, int32_t* B, int32_t* Gb, int32_t light) {
  // All results are cleared before the arguments are checked, so a caller finds zeros after a bad
  // argument or a failed grab and not the numbers of the frame before. Any output pointer may be
  // null.
  double* doubles[] = {brightFraction};
  int32_t* ints[] = {average, centre, R, Gr, B, Gb};
  for (double* d : doubles)
    if (d) *d = 0;
  for (int32_t* i : ints)
    if (i) *i = 0;
  // The product is formed in 64 bits so that large sizes cannot overflow before the comparison.
  // `length` may be larger than width x height but not smaller, as the analysis is given one byte
  // per pixel.
  if (!buffer || width <= 0 || height <= 0 || static_cast<uint64_t>(width) * height > length)
    return korvane::hw::kBadArgument;
  const int32_t r = GetRawFrame(buffer, length);
  if (r != 0) {
    CiLog("CCamOV5640_2::GetFrameAndAnalyse: GetRawFrame ERROR - {}", r);
    return r;
  }
  // The dark threshold depends on both device type and light, the centre margin on the device type
  // alone. The same scene can therefore give different statistics under another light code.
  const ovcal::FrameAnalysis a =
      ovcal::AnalyseFrame(buffer, width, height, length, ovcal::AnalysisDarkThreshold(m_nDeviceType, light),
                          ovcal::AnalysisCentreMargin(m_nDeviceType));
  if (brightFraction) *brightFraction = a.brightFraction;
  if (average) *average = a.average;
  if (centre) *centre = a.centre;
  if (R) *R = a.R;
  if (Gr) *Gr = a.Gr;
  if (B) *B = a.B;
  if (Gb) *Gb = a.Gb;
  CiLog("CCamOV5640_2::GetFrameAndAnalyse: bright = {:.4f}, average = {}, centre = {}, R = {}, Gr = {}, B = {}, "
        "Gb = {}",
        a.brightFraction, a.average, a.centre, a.R, a.Gr, a.B, a.Gb);
  return 0;
}

// Wraps the stateless `ovcal::CalibrateBrightnessStep` with the history kept in this object.
// `gain`, `exposure` and `gainOnlyPhase` are changed in place for the next frame. The two unnamed
// limits are ignored: the 255 and 3000 that `CalibrateV` passes have no effect here.
int32_t CCamOV5640_2::CalibrateBrightness(double tolerance, int32_t levelTarget, double brightTarget, int32_t level,
                                          double brightFraction, uint16_t* gain, uint16_t* exposure, int32_t,
                                          int32_t, uint8_t fixedGain, uint8_t* gainOnlyPhase) {
  if (!gain || !exposure || !gainOnlyPhase) return korvane::hw::kBadArgument;
  ovcal::BrightnessController c{m_nBrightPrevGain, m_nBrightPrevExposure, m_nBrightPrevError};
  const int32_t r = ovcal::CalibrateBrightnessStep(c, tolerance, levelTarget, brightTarget, level, brightFraction,
                                                   *gain, *exposure, fixedGain, *gainOnlyPhase);
  // The previous gain, exposure and error are stored back after every step, which couples
  // successive calls. A new search has to start with these three members at 0, as `CalibrateV`
  // arranges.
  m_nBrightPrevGain = c.prevGain;
  m_nBrightPrevExposure = c.prevExposure;
  m_nBrightPrevError = c.prevError;
  return r;
}

// ---------------------------------------------------------------------------
// Video calibration.

int32_t CCamOV5640_2::CalibrateV(void* step) {
  if (!step) return korvane::hw::kBadArgument;
  const auto* s = static_cast<const CalibrationStep*>(step);
  return CalibrateV(static_cast<int32_t>(s->light), static_cast<int32_t>(s->videoMode),
                    static_cast<uint8_t>(s->camera));
}

// The presets choose start values, then one or two rounds follow. A settled light gets one
// brightness pass and is saved. Otherwise the first pass is followed by the sensor's own white
// balance, whose gains are read back, and by a second pass with the final targets. Light 1 without
// special presets goes from exposure 140 and gain 40 through both rounds.
int32_t CCamOV5640_2::CalibrateV(int32_t light, int32_t videoMode, uint8_t camera) {
  // Success is reported before the lock and camera checks, and no row is added.
  if (Calibrated()) {
    CiLog("CCamOV5640_2::CalibrateV: SKIP, calibrated by manufacturer");
    return 0;
  }
  if (!lock_) return korvane::hw::kBadArgument;
  // The camera number is later used as `camera - 1` to index the per-camera arrays, so any value
  // but 1 and 2 has to stop here.
  if (camera != 1 && camera != 2) return korvane::hw::kBadArgument;
  Working w;
  // Clears the history of an earlier light, so that the first controller step does not compare
  // against an exposure and gain that belong to another scene.
  m_nBrightPrevGain = 0;
  m_nBrightPrevExposure = 0;
  m_nBrightPrevError = 0;
  CiLog("CCamOV5640_2::CalibrateV: -------Light = {}", light);
  // Video mode 29 counts as done: the result is 0 and nothing is measured or stored.
  if (videoMode == 29) return 0;

  // The first entry of that video mode, light and camera, the light code
  // compared as stored: the restore's mapping (4 onto 18 and the like)
  // would take light 18's own entries for the coaxial light 4 it starts
  // from.
  auto entry = [&](int32_t mode, int32_t l) -> const SettingsRow* {
    // `save` stores the camera number in the row's `level`, so this key limits the presets to rows
    // measured with the same camera. The pointer returned refers into the settings table itself
    // and is used before `save` appends to it.
    const uint16_t level = camera;
    uint32_t index = 0;
    if (!FindStoredRow(static_cast<uint32_t>(mode), static_cast<uint32_t>(l), &index, &level)) return nullptr;
    return &settings_[index];
  };
  // Looks in video mode 7 whatever mode is being calibrated. When there is no light 1 row,
  // `wbKnown` stays false and the light goes through the colour step instead.
  auto copyWbFromWhite = [&]() {
    if (const SettingsRow* r = entry(7, 1)) {
      w.CopyWb(*r);
      w.wbKnown = true;
      CiLog("CCamOV5640_2::CalibrateV: Copy WB from White Light = {}", light);
    }
  };
  // The presets read rows of earlier runs, so the order of the lights matters: 1 before 4, 5, 6,
  // 11, 12, 13 and 24; 24 before 23; 2 before 25 and 27; 25 before 26; 18 before 11; 11 before 12;
  // 30 before 3. A missing row is no error; the light then starts from whatever values it already
  // has.
  const int32_t type = m_nDeviceType;

  // The presets, first stage.
  switch (light) {
    case 1:
      w.gain = 40;
      if (type == 21) w.exposure = 300;
      break;
    case 2: w.gain = 40; break;
    case 4: case 13:
      copyWbFromWhite();
      w.exposure = 400;
      break;
    case 5: case 6: case 11: case 12: copyWbFromWhite(); break;
    default: break;
  }
  // Gains copied from the white light count as final, so the colour step is skipped. The second
  // stage can still change this.
  w.settled = w.wbKnown;
  bool saveAtOnce = false;
  // The presets, second stage.
  switch (light) {
    // Keeps the four equal start gains as the final ones: no row is consulted and the sensor's
    // white balance is not run.
    case 2: w.wbKnown = w.settled = true; break;
    case 3:
      // Takes gain and colours from light 30 but not its exposure, which stays at the start value
      // for the controller to find.
      if (const SettingsRow* r = entry(7, 30)) {
        w.gain = r->gain;
        w.CopyWb(*r);
        w.wbKnown = w.settled = true;
        w.fixedGain = 1;
      }
      break;
    case 11:
      if (const SettingsRow* r = entry(7, 18)) {
        w.exposure = r->exposure;
        CiLog("CCamOV5640_2::CalibrateV: Copy parameters from axial light = {}", light);
      }
      break;
    case 12:
      // Light 12 reuses light 11's row completely and is saved without a measurement. Without that
      // row it is calibrated like any other light, with the white light's colours if there are
      // any.
      if (const SettingsRow* r = entry(7, 11)) {
        w.CopyAll(*r);
        CiLog("CCamOV5640_2::CalibrateV: Copy parameters from axial left light = {}", light);
        saveAtOnce = true;
      }
      break;
    case 23:
      if (const SettingsRow* r = entry(7, 24)) {
        w.CopyAll(*r);
        CiLog("CCamOV5640_2::CalibrateV: Copy parameters from white right light = {}", light);
        w.wbKnown = w.settled = true;
        w.gainOnlyPhase = 1;
      }
      // Runs after the copy from light 24 and overrides it: this type begins with the final
      // targets but still goes through the colour step.
      if (type == 21) {
        w.settled = false;
        w.wbKnown = true;
        w.gainOnlyPhase = 1;
      }
      break;
    case 24: {
      const SettingsRow* r = entry(7, 1);
      if (r) w.CopyWb(*r);
      if (TypeIn(type, {30, 32, 67})) w.exposure = 900, w.gain = 30;
      else if (TypeIn(type, {34, 57, 58, 68})) w.exposure = 500, w.gain = 25;
      else w.exposure = 300, w.gain = 21;
      // With a white row the final targets apply from the first frame. The types listed here still
      // get their colours refined by the sensor; the others keep the white light's gains. Without
      // the row only the exposure and gain presets hold.
      if (r) {
        w.wbKnown = true;
        w.fixedGain = 1;
        if (!TypeIn(type, {21, 34, 53, 54, 57, 58, 68})) w.settled = true;
      }
      break;
    }
    case 25:
      if (const SettingsRow* r = entry(7, 2)) {
        w.CopyWb(*r);
        w.exposure = TypeIn(type, {30, 32, 34, 57, 58, 67, 68}) ? 900 : 250;
        w.gain = 25;
        w.wbKnown = w.settled = true;
      }
      // For these types the exposure of light 23 replaces the 250 set above, so light 23 should be
      // calibrated before light 25.
      if (TypeIn(type, {21, 53, 54})) {
        w.gainOnlyPhase = 1;
        if (const SettingsRow* r = entry(7, 23)) w.exposure = r->exposure;
      }
      break;
    case 26:
      if (const SettingsRow* r = entry(7, 25)) {
        w.CopyAll(*r);
        CiLog("CCamOV5640_2::CalibrateV: Copy parameters from IR left light = {}", light);
        w.wbKnown = w.settled = true;
        w.gainOnlyPhase = 1;
      }
      break;
    case 27:
      if (const SettingsRow* r = entry(7, 2)) {
        w.CopyWb(*r);
        w.wbKnown = w.settled = true;
      }
      break;
    case 30: {
      uint8_t status[4] = {};
      // The green gain depends on a parameter held by the reader. If it cannot be read, the run
      // ends with that error before any sensor register is written, instead of measuring with a
      // guessed green.
      const int32_t s = reader_ ? reader_->ReadDeviceParam(33, status) : korvane::hw::kBadArgument;
      if (s != 0) return s;
      w.red = 1612, w.blue = 1122, w.gain = 128, w.exposure = 500;
      w.greenRed = w.greenBlue = status[0] == 1 ? 1467 : 1024;
      w.fixedGain = 1;
      // `wbKnown` can stay false here, because `TargetsFor` handles light 30 before it looks at
      // that flag.
      w.settled = true;
      break;
    }
    case 37: case 38:
      if (type == 21) w.exposure = 800;
      break;
    default: break;
  }

  const int64_t started = Clock().NowMs();
  int32_t status = 0;
  auto save = [&]() -> int32_t {
    CiLog("CCamOV5640_2::Calibrate: ALL TIME = {} Ex = {} Gain = {} R = {} Gr = {} B = {} Gb = {}",
          Clock().NowMs() - started, w.exposure, w.gain, w.red, w.greenRed, w.blue, w.greenBlue);
    CiLog("CCamOV5640_2::Calibrate: Save data to the table");
    SettingsRow row;
    row.videoMode = static_cast<uint32_t>(videoMode);
    // Light 13 is filed under code 4. That is the row light 18 starts from, and the one
    // `CalibrateUVbalance` looks up for light 13.
    row.lightMode = static_cast<uint32_t>(light == 13 ? 4 : light);
    row.exposure = w.exposure, row.gain = w.gain;
    row.blue = w.blue, row.red = w.red, row.greenBlue = w.greenBlue, row.greenRed = w.greenRed;
    row.level = camera;
    const int32_t appended = AppendSettingsEntry(*this, row);
    if (appended != 0) {
      CiLog("CCamOV5640_2::Calibrate: the settings table is full, nothing stored");
      return appended;
    }
    // Done only after a row was really added: the remembered modes of the last restore are set to
    // 0, because the table may now hold different values for them.
    for (auto& last : m_lastRestore) last.nVideoMode = 0, last.nLightMode = 0;
    return status;
  };

  int32_t width = 0, height = 0;
  uint32_t size = 0;
  // Comes before the immediate save, so a video mode without a known size is refused even when the
  // row is merely copied.
  if (const int32_t r = korvane::GetVideoModeSize(videoMode, &width, &height, &size); r != 0) return r;
  if (saveAtOnce) return save();
  std::vector<uint8_t> frame(size, 0);
  const int ci = camera - 1;
  const uint16_t device = DeviceOf(camera);
  if (videoMode != m_nVideoMode[ci]) {
    status = SetVideoMode(videoMode);
    CiLog("CCamOV5640_2::CalibrateV: setVideoMode - {}", videoMode);
  }

  // The guard keeps exposure, gain and colour writes together against other users of the chip
  // lock. Each colour gain has 12 bits, split into a high nibble and a low byte: 1456 is 0x5B0 and
  // goes out as 0x05 and 0xB0. Green is written from `greenRed`; `greenBlue` is only stored in the
  // row. The result returned is that of the analogue gain write.
  auto writeGains = [&]() -> int32_t {
    Guard guard(*lock_);
    CalcAndSetExpose(device, w.exposure);
    const int32_t r = Write(device, 0x350B, static_cast<uint8_t>(w.gain));
    const std::pair<uint16_t, uint16_t> wb[] = {{0x3400, w.red}, {0x3402, w.greenRed}, {0x3404, w.blue}};
    for (const auto& [reg, value] : wb) {
      Write(device, reg, static_cast<uint8_t>((value >> 8) & 0x0F));
      Write(device, static_cast<uint16_t>(reg + 1), static_cast<uint8_t>(value));
    }
    return r;
  };

  bool skipLoop = false;
  // With a light 4 row present, light 18 takes its exposure and gain and skips the first
  // brightness pass. The colour step follows directly, so these values must be in the sensor
  // before it, hence the write here. The second round then measures normally.
  if (light == 18) {
    if (const SettingsRow* r = entry(videoMode, 4)) {
      w.exposure = r->exposure, w.gain = r->gain;
      writeGains();
      skipLoop = true;
    }
  } else if (light >= 19 && light <= 22) {
    if (const SettingsRow* r = entry(videoMode, 18)) {
      // Scales light 18's row by the distance k. For light 20, k is 2: exposure 200 becomes 280
      // and gain 40 becomes 50.
      const int32_t k = light - 18;
      double exposure = r->exposure * (1 + k / 5.0);
      const double gain = r->gain * (1 + k / 8.0);
      // The gain register takes 8 bits, so what exceeds 255 is moved to the exposure at 70 units
      // per gain step. Light 22 from exposure 200 and gain 200 gives a gain of 300 and an excess
      // of 45; the exposure is 360 + 3150 = 3510, which the limit below cuts to 3000.
      if (gain > 255) {
        const int32_t excess = static_cast<int32_t>(gain - 255);
        CiLog("CCamOV5640_2::CalibrateV: Correct expose Value = {}", excess);
        exposure = static_cast<int32_t>(exposure) + 70.0 * excess;
        w.gain = 255;
      } else {
        w.gain = static_cast<uint16_t>(gain);
      }
      w.exposure = static_cast<uint16_t>(std::min(3000.0, static_cast<double>(static_cast<int32_t>(exposure))));
      w.CopyWb(*r);
      w.fixedGain = 1;
      w.settled = true;
    }
  }
  if (!skipLoop) RestoreISPRegs(camera);

  int32_t iterations = 0;
  // Runs at most twice, because the colour step at the end of the first round sets `settled`.
  for (;;) {
    if (!skipLoop) {
      for (;;) {
        ++iterations;
        const int32_t written = writeGains();
        // The new exposure and gains get 300 ms to take effect before the next frame is measured.
        // The time stamp is taken after the wait.
        Clock().SleepMs(300);
        m_tParamTime[ci] = Clock().NowNs();
        if (written != 0) {
          CiLog("CCamOV5640_2::WriteReg Error - {}", videoMode);
          return written;
        }
        double bright = 0;
        int32_t average = 0, centre = 0, R = 0, Gr = 0, B = 0, Gb = 0;
        status = GetFrameAndAnalyse(frame.data(), size, width, height, &bright, &average, &centre, &R, &Gr, &B, &Gb,
                                    light);
        if (status != 0) {
          CiLog("CCamOV5640_2::Calibrate: Get Frame ERROR = {}", status);
          return status;
        }
        CiLog("CCamOV5640_2::Calibrate: nExposure = {}, nGainAnalog = {}", w.exposure, w.gain);
        // Looked up again for every frame, since `wbKnown` changes between the two rounds and
        // moves the target with it.
        const BrightnessTargets t = TargetsFor(light, type, w.wbKnown);
        const int32_t result =
            CalibrateBrightness(t.tolerance, t.levelTarget, t.brightTarget, t.useCentre ? centre : average, bright,
                                &w.gain, &w.exposure, 255, 3000, w.fixedGain, &w.gainOnlyPhase);
        // These two lights accept a remaining error of up to 5 either way, but only from the
        // second frame on. The first frame has to meet the target exactly to end the pass.
        if ((light == 25 || light == 26) && w.wbKnown && iterations > 1 && result >= -5 && result <= 5) break;
        if (result == 0) {
          CiLog("CCamOV5640_2::CalibrateV: OK");
          break;
        }
        if (iterations >= kMaxBrightnessIterations) break;
      }
    }
    // The skip holds for one round only; the pass after the colour step has to measure with the
    // new gains.
    skipLoop = false;
    if (w.settled) break;

    // The colour: the sensor's own white balance, read back and kept.
    CiLog("CCamOV5640_2::CalibrateV: COLOR CALIBRATION");
    // Writing 0 to 0x3406 lets the sensor adjust the colour gains itself. The 1 written after the
    // read-back holds them, so the second pass regulates brightness with constant colours.
    const int32_t awb = Write(device, 0x5181, 0xF1) | Write(device, 0x3406, 0x00);
    if (awb != 0 || status != 0) {
      CiLog("CCamOV5640_2::WriteReg Error - {}", videoMode);
      return awb | status;
    }
    CiLog("CCamOV5640_2::CalibrateV:Wait WB calculation Start");
    Clock().SleepMs(2000);
    CiLog("CCamOV5640_2::CalibrateV:Wait WB calculation Stop");
    uint8_t regs[6] = {};
    for (int i = 0; i < 6; ++i) ovReadReg(device, static_cast<uint16_t>(0x3400 + i), &regs[i]);
    // Puts the 12-bit gain together again, the reverse of `writeGains`: 0x05 and 0xB0 give 5 * 256
    // + 176 = 1456.
    w.red = static_cast<uint16_t>((regs[0] & 0x0F) * 256 + regs[1]);
    w.greenRed = static_cast<uint16_t>((regs[2] & 0x0F) * 256 + regs[3]);
    w.blue = static_cast<uint16_t>((regs[4] & 0x0F) * 256 + regs[5]);
    Write(device, 0x3406, 0x01);
    m_tParamTime[ci] = Clock().NowNs();
    w.wbKnown = w.settled = true;
  }
  return save();
}

}  // namespace ci

namespace ci {

// ---------------------------------------------------------------------------
// Linear photometry and white balance.

int32_t CCamOV5640_2::PhotometrySetup(uint8_t camera, uint16_t gain, uint16_t red, uint16_t green, uint16_t blue,
                                      uint8_t isp) {
  const int ci = camera == 2 ? 1 : 0;
  const uint16_t device = DeviceOf(camera);
  // Manual gains are selected first; with the sensor's own balance still running, the colour
  // values written next could be overwritten.
  int32_t status = Write(device, 0x3406, 0x01);
  Write(device, 0x350B, static_cast<uint8_t>(gain));
  // Keeps the remembered gain in step with the register, which is written here directly.
  m_nLastGain[ci] = static_cast<uint8_t>(gain);
  const std::pair<uint16_t, uint16_t> wb[] = {{0x3400, red}, {0x3402, green}, {0x3404, blue}};
  for (const auto& [reg, value] : wb) {
    Write(device, reg, static_cast<uint8_t>((value >> 8) & 0x0F));
    Write(device, static_cast<uint16_t>(reg + 1), static_cast<uint8_t>(value));
  }
  status |= Write(device, 0x5000, isp);
  status |= Write(device, 0x4009, 0x00);
  // One wait covers everything written so far, including the exposure that the callers set just
  // before this call.
  Clock().SleepMs(300);
  m_tParamTime[ci] = Clock().NowNs();
  return status;
}

// The typed overload works directly on the fields of the record. Exposure, blue and red come back
// changed; analogue gain and green are inputs only.
int32_t CCamOV5640_2::CalibrateLinearPhotometry(void* record) {
  if (!record) return korvane::hw::kBadArgument;
  auto* r = static_cast<Ov5640Photometry*>(record);
  return CalibrateLinearPhotometry(r->light, r->videoMode, r->camera, &r->analogGain, &r->exposure, &r->blue, &r->red,
                                   &r->green, r->target, r->percentile, r->keepWhiteBalance != 0);
}

// Prepares the sensor and leaves the search to `ovcal::RunLinearPhotometry`, which reaches the
// sensor only through the two callbacks in `io`. The light argument is ignored. The caller's
// exposure, red and blue are handed over by reference, so they are also the start values.
int32_t CCamOV5640_2::CalibrateLinearPhotometry(int32_t, int32_t videoMode, uint8_t camera, const uint16_t* analogGain,
                                                uint16_t* exposure, uint16_t* blue, uint16_t* red,
                                                const uint16_t* green, uint16_t target, float percentile,
                                                bool keepWhiteBalance) {
  if (!lock_ || !analogGain || !exposure || !blue || !red || !green) return korvane::hw::kBadArgument;
  if (camera != 1 && camera != 2) return korvane::hw::kBadArgument;
  CiLog("CCamOV5640_2::CalibrateLinearPhotometry: START - {} ", videoMode);
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  if (const int32_t r = korvane::GetVideoModeSize(videoMode, &width, &height, &size); r != 0) return r;
  std::vector<uint8_t> frame(size, 0);
  const int ci = camera - 1;
  const uint16_t device = DeviceOf(camera);
  if (videoMode != m_nVideoMode[ci]) {
    if (const int32_t r = SetVideoMode(videoMode); r != 0) return r;
    CiLog("CCamOV5640_2::CalibrateLinearPhotometry: SetVideoMode - {} ", videoMode);
  }
  SetFlip(device, 0);
  CalcAndSetExpose(device, *exposure);
  if (const int32_t s = PhotometrySetup(camera, *analogGain, *red, *green, *blue, 0x07); s != 0) {
    CiLog("CCamOV5640_2::CalibrateLinearPhotometry:WriteReg Error - {}. Videomode - {} ", s, videoMode);
    return s;
  }
  ovcal::PhotometryTarget t;
  t.width = width, t.height = height, t.target = target, t.percentile = percentile;
  t.keepWhiteBalance = keepWhiteBalance;
  ovcal::FrameIo io;
  BindPhotometryFrames(io, device, ci, frame, width, height);
  return ovcal::RunLinearPhotometry(t, io, *exposure, *red, *blue);
}

// The frame access of the photometry and white-balance searches: each
// exposure settles 300 ms before the next frame; a frame is the mode's
// width x height bytes.
void CCamOV5640_2::BindPhotometryFrames(ovcal::FrameIo& io, uint16_t device, int cameraIndex,
                                        std::vector<uint8_t>& frame, int32_t width, int32_t height) {
  io.setExposure = [this, device, cameraIndex](uint16_t x) {
    CalcAndSetExpose(device, x);
    Clock().SleepMs(300);
    m_tParamTime[cameraIndex] = Clock().NowNs();
    return 0;
  };
  // `frame` is captured by reference, so the caller's buffer has to live as long as `io` is used.
  // `out` receives width x height bytes even if the mode's frame is larger, and is left alone when
  // the grab fails.
  io.grabFrame = [this, &frame, width, height](uint8_t* out) {
    const int32_t r = GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size()));
    if (r == 0) std::memcpy(out, frame.data(), static_cast<size_t>(width) * height);
    return r;
  };
}

int32_t CCamOV5640_2::CalibrateWB(int32_t, int32_t videoMode, uint8_t camera, Ov5640WbValues& values,
                                  uint16_t target, float percentile, bool keepWhiteBalance) {
  if (!lock_) return korvane::hw::kBadArgument;
  if (camera != 1 && camera != 2) return korvane::hw::kBadArgument;
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  if (const int32_t r = korvane::GetVideoModeSize(videoMode, &width, &height, &size); r != 0) return r;
  std::vector<uint8_t> frame(size, 0);
  const int ci = camera - 1;
  const uint16_t device = DeviceOf(camera);
  int32_t mode = 0;
  if (videoMode != m_nVideoMode[ci]) {
    // A failed mode change does not return at once; it is combined with the setup result below and
    // reported from there.
    mode = SetVideoMode(videoMode);
    CiLog("CCamOV5640_2::CalibrateWB: setVideoMode - {} ", videoMode);
  }
  CalcAndSetExpose(device, ovcal::WbStartExposure(values.nExp));
  // Register 0x5000 gets 0x87 here, the value `CalibrateGreenShading` leaves behind after writing
  // its matrix, whereas the linear photometry runs with 0x07. The balance is thus found in the
  // same state the shading step ends in.
  const int32_t s = mode | PhotometrySetup(camera, values.nAnalogGain, values.nRedGain, values.nGreenGain,
                                           values.nBlueGain, 0x87);
  if (s != 0) {
    CiLog("CCamOV5640_2::CalibrateWB:WriteReg Error - {}. Videomode - {} ", s, videoMode);
    return s;
  }
  ovcal::PhotometryTarget t;
  t.width = width, t.height = height, t.target = target, t.percentile = percentile;
  t.keepWhiteBalance = keepWhiteBalance;
  ovcal::FrameIo io;
  BindPhotometryFrames(io, device, ci, frame, width, height);
  // The outputs change only on success.
  uint16_t exposure = values.nExp, red = values.nRedGain, blue = values.nBlueGain;
  const int32_t r = ovcal::RunWhiteBalance(t, io, exposure, red, blue);
  if (r == 0) values.nExp = exposure, values.nRedGain = red, values.nBlueGain = blue;
  return r;
}

}  // namespace ci

namespace ci {

// ---------------------------------------------------------------------------
// Lens shading.

namespace {

// The shading analysis pairs the mask with the frame, so it has to be a single 8-bit channel of
// exactly the frame's size.
bool MaskFits(const cv::Mat& mask, int32_t width, int32_t height) {
  return !mask.empty() && mask.type() == CV_8UC1 && mask.cols == width && mask.rows == height;
}

// Writes a 12-bit gain to two neighbouring registers, high nibble first: 1280 is 0x500 and goes
// out as 0x05 and 0x00. Bits above the twelfth are dropped.
void WriteGain12(CCamOV5640_2& chip, uint16_t device, uint16_t reg, uint16_t value) {
  chip.ovWriteReg(device, reg, static_cast<uint8_t>((value >> 8) & 0x0F));
  chip.ovWriteReg(device, static_cast<uint16_t>(reg + 1), static_cast<uint8_t>(value));
}

}  // namespace

int32_t CCamOV5640_2::CalibrateGreenShading(int32_t, int32_t videoMode, uint8_t camera, uint8_t matrix[36],
                                            bool ultraviolet, cv::Mat mask) {
  if (!lock_ || !matrix || (camera != 1 && camera != 2)) return korvane::hw::kBadArgument;
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  if (const int32_t r = korvane::GetVideoModeSize(videoMode, &width, &height, &size); r != 0) return r;
  // The exposure and gains come from the slot just behind the last counted row, so that slot has
  // to exist. `CalibrateSpecificCalibration` fills it before calling and raises the count only at
  // its end; after the increment this would read the wrong row.
  if (!MaskFits(mask, width, height) || settingsCount_ >= kSettingsRows) {
    CiLog("CCamOV5640_2::CalibrateGreenShading: the mask does not fit the frame or no entry to measure with");
    return korvane::hw::kBadArgument;
  }
  const SettingsRow entry = settings_[settingsCount_];
  std::vector<uint8_t> frame(size, 0);
  const int ci = camera - 1;
  const uint16_t device = DeviceOf(camera);
  int32_t status = 0;
  if (videoMode != m_nVideoMode[ci]) {
    status = SetVideoMode(videoMode);
    CiLog("CCamOV5640_2::CalibrateGreenShading: setVideoMode - {} ", videoMode);
  }
  SetFlip(device, 0);
  CalcAndSetExpose(device, entry.exposure);
  status |= Write(device, 0x3406, 0x01);
  Write(device, 0x350B, static_cast<uint8_t>(entry.gain));
  m_nLastGain[ci] = static_cast<uint8_t>(entry.gain);
  WriteGain12(*this, device, 0x3400, entry.red);
  // Green stays at 1024, the same green gain the linear photometry of the specific calibration was
  // run with.
  WriteGain12(*this, device, 0x3402, 1024);
  WriteGain12(*this, device, 0x3404, entry.blue);
  status |= Write(device, 0x5000, 0x07);
  status |= Write(device, 0x4009, 0x00);
  Clock().SleepMs(300);
  m_tParamTime[ci] = Clock().NowNs();
  if (status != 0) {
    CiLog("CCamOV5640_2::CalibrateGreenShading:WriteReg Error - {}. Videomode - {} ", status, videoMode);
    return status;
  }
  if (const int32_t r = GetRawFrame(frame.data(), size); r != 0) {
    CiLog("CCamOV5640_2::CalibrateGreenShading: GetRawFrame ERROR - {}", r);
    return r;
  }
  // Measured into a local array first, so `matrix` and the shading registers stay unchanged when
  // the analysis fails.
  uint8_t measured[36] = {};
  if (const int32_t r = ovcal::AnalyseGreenShading(frame.data(), width, height, ultraviolet, mask, measured); r != 0)
    return r;
  std::memcpy(matrix, measured, sizeof measured);
  for (const auto& [reg, value] : ovcal::GreenShadingWrites(matrix)) {
    CiLog("CCamOV5640_2::CalibrateGreenShading: WriteReg: reg = {:#X}, data = {:#X}", reg, value);
    status |= Write(device, reg, value);
  }
  status |= Write(device, 0x5000, 0x87);
  Clock().SleepMs(300);
  return status;
}

// Measures the colour shading from a single frame, using the not yet counted settings row as
// `CalibrateGreenShading` does. It expects the green shading to be in the sensor already, since it
// measures with 0x5000 at 0x87.
int32_t CCamOV5640_2::CalibrateChromaticShadingIterative(int32_t, int32_t videoMode, uint8_t camera,
                                                         uint8_t matrix[25], cv::Mat mask) {
  if (!lock_ || !matrix || (camera != 1 && camera != 2)) return korvane::hw::kBadArgument;
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  if (const int32_t r = korvane::GetVideoModeSize(videoMode, &width, &height, &size); r != 0) return r;
  CiLog("CCamOV5640_2::CalibrateChromaticShadingIterative: Frame Height = {}, width = {} ", height, width);
  if (!MaskFits(mask, width, height) || settingsCount_ >= kSettingsRows) {
    CiLog("CCamOV5640_2::CalibrateChromaticShadingIterative: the mask does not fit the frame or no entry");
    return korvane::hw::kBadArgument;
  }
  const SettingsRow entry = settings_[settingsCount_];
  std::vector<uint8_t> frame(size, 0);
  const int ci = camera - 1;
  const uint16_t device = DeviceOf(camera);
  int32_t status = 0;
  if (videoMode != m_nVideoMode[ci]) {
    status = SetVideoMode(videoMode);
    CiLog("CCamOV5640_2::CalibrateChromaticShadingIterative: SetVideoMode - {} ", videoMode);
  }
  SetFlip(device, 0);
  CiLog("CCamOV5640_2::CalibrateChromaticShadingIterative: START - nAnalogGain =  {}, nExp =  {}, nBlueGain = {}, "
        "nRedGain = {}, nGreenGain = {}",
        entry.gain, entry.exposure, entry.blue, entry.red, 1024);
  CalcAndSetExpose(device, ovcal::WbStartExposure(entry.exposure));
  status |= Write(device, 0x3406, 0x01);
  Write(device, 0x350B, static_cast<uint8_t>(entry.gain));
  m_nLastGain[ci] = static_cast<uint8_t>(entry.gain);
  // All three colours are raised by the same factor, green from 1024 to 1280, so the balance of
  // the row is kept. A red gain of 1600 becomes 2000.
  WriteGain12(*this, device, 0x3400, static_cast<uint16_t>(1.25 * entry.red));
  WriteGain12(*this, device, 0x3402, 1280);
  WriteGain12(*this, device, 0x3404, static_cast<uint16_t>(1.25 * entry.blue));
  status |= Write(device, 0x5000, 0x87);
  status |= Write(device, 0x5842, 0x01);
  status |= Write(device, 0x5043, 0x2B);
  status |= Write(device, 0x5844, 0x01);
  status |= Write(device, 0x5845, 0x8D);
  Clock().SleepMs(300);
  m_tParamTime[ci] = Clock().NowNs();
  if (status != 0) {
    CiLog("CCamOV5640_2::CalibrateChromaticShadingIterative: WriteReg Error - {}. Videomode - {} ", status, videoMode);
    return status;
  }
  CiLog("CCamOV5640_2::CalibrateChromaticShadingIterative: Initial reg write complete");
  // Sets the 25 registers from 0x5824 to 0x583C, one per matrix entry, to the uniform value 0x88,
  // so that a correction from an earlier run does not enter the measurement.
  for (uint16_t reg = 0x5824; reg <= 0x583C; ++reg) Write(device, reg, 0x88);
  CiLog("CCamOV5640_2::CalibrateChromaticShadingIterative: Chromatic shading iterations start");
  Clock().SleepMs(300);
  if (const int32_t r = GetRawFrame(frame.data(), size); r != 0) {
    CiLog("CCamOV5640_2::CalibrateChromaticShadingIterative: GetRawFrame ERROR - {}", r);
    return r;
  }
  uint8_t measured[25] = {};
  if (const int32_t r = ovcal::AnalyseChromaticShading(frame.data(), width, height, mask, measured); r != 0) return r;
  std::memcpy(matrix, measured, sizeof measured);
  for (const auto& [reg, value] : ovcal::ChromaticShadingWrites(matrix)) status |= Write(device, reg, value);
  status |= Write(device, 0x5000, 0x87);
  return status;
}

}  // namespace ci

namespace ci {

// ---------------------------------------------------------------------------
// Ultraviolet balance.

int32_t CCamOV5640_2::CalibrateUVbalance(void* request) {
  if (!request) return korvane::hw::kBadArgument;
  const auto* r = static_cast<const Ov5640UvRequest*>(request);
  return CalibrateUVbalance(r->light, r->videoMode, r->camera, r->module);
}

// Searches a balance starting from the row of a related light and writes the result back into
// existing rows; it never adds one. Module 0 updates the source row, and light 30's row if there
// is one. Any other module updates the rows of lights 3 and 30 and needs both.
int32_t CCamOV5640_2::CalibrateUVbalance(int32_t light, int32_t videoMode, uint8_t camera, uint8_t module) {
  if (!lock_ || (camera != 1 && camera != 2)) return korvane::hw::kBadArgument;
  int32_t source = light;
  switch (light) {
    case 4: case 18: source = 18; break;
    case 7: source = 1; break;
    case 10: source = 2; break;
    case 13: source = 4; break;
    default: break;
  }
  // The light is mapped once, above; the entry is then matched with the
  // light code as stored (the table lookup's own mapping would take light
  // 13's source, stored as 4, on to light 18).
  auto find = [&](int32_t l) -> SettingsRow* {
    // The camera number is the row's `level`, as `CalibrateV` stores it. The pointer is writable
    // and refers into the table, so the assignments at the end change the stored rows directly.
    const uint16_t level = camera;
    uint32_t index = 0;
    if (!FindStoredRow(static_cast<uint32_t>(videoMode), static_cast<uint32_t>(l), &index, &level)) return nullptr;
    return &settings_[index];
  };
  SettingsRow* entry = find(source);
  if (!entry) return -1;
  CiLog("CCamOV5640_2::CalibrateUVbalance:    Exposure = {} * 100 us", entry->exposure);
  CiLog("CCamOV5640_2::CalibrateUVbalance:    Gain = {:#X}   (0-87)", entry->gain);
  CiLog("CCamOV5640_2::CalibrateUVbalance:    Blue = {:#X}", entry->blue);
  CiLog("CCamOV5640_2::CalibrateUVbalance:    Red = {:#X}", entry->red);
  CiLog("CCamOV5640_2::CalibrateUVbalance:    GreenBlue = {:#X}", entry->greenBlue);
  CiLog("CCamOV5640_2::CalibrateUVbalance:    GreenRed = {:#X}", entry->greenRed);
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  if (const int32_t r = korvane::GetVideoModeSize(videoMode, &width, &height, &size); r != 0) return r;
  const int ci = camera - 1;
  const uint16_t device = DeviceOf(camera);
  // A failed mode change is kept and reported through the first frame grab, so that the search
  // sees it as a failed frame.
  int32_t modeStatus = 0;
  if (videoMode != m_nVideoMode[ci]) {
    modeStatus = SetVideoMode(videoMode);
    CiLog("CCamOV5640_2::CalibrateUVbalance: setVideoMode - {} ", videoMode);
  }
  // The start exposure is computed from the row's exposure and its gain, because the search itself
  // runs with the gain register at 0.
  const uint16_t start = ovcal::UvStartExposure(entry->exposure, entry->gain);
  CalcAndSetExpose(device, start);
  Write(device, 0x350B, 0x00);

  ovcal::UvIo io;
  // No wait here, unlike the photometry callbacks: the settling time is spent in `grabFrame`,
  // which knows whether only the gains have moved.
  io.setExposure = [&](uint16_t x) {
    CalcAndSetExpose(device, x);
    return 0;
  };
  // Every gain write records its time, the balance steps' as well as the
  // start's: the frame path's settling rule then counts from the last change
  // of the gains, not from the first.
  io.setGains = [&](uint16_t red, int32_t green, uint16_t blue) {
    m_tParamTime[ci] = Clock().NowNs();
    WriteGain12(*this, device, 0x3400, red);
    // A negative green means that the green gain stays as it is.
    if (green >= 0) WriteGain12(*this, device, 0x3402, static_cast<uint16_t>(green));
    WriteGain12(*this, device, 0x3404, blue);
    return 0;
  };
  bool first = true;
  io.grabFrame = [&](std::vector<uint8_t>& buffer, bool balanceStep) {
    // A balance step waits 30 ms, other frames 300 ms.
    Clock().SleepMs(balanceStep ? 30 : 300);
    buffer.assign(size, 0);
    int32_t r = GetRawFrame(buffer.data(), size);
    if (first) r |= modeStatus, first = false;
    if (r != 0) CiLog("CCamOV5640_2::CalibrateUVbalance: GetRawFrame ERROR - {}", r);
    return r;
  };
  ovcal::UvBalance params;
  params.module = module;
  ovcal::UvResult result;
  const int32_t status = ovcal::RunUvBalance(params, io, start, result);
  // Without a result to write, the status goes back and no row has been touched.
  if (!result.write) return status;
  if (module == 0) {
    // Only exposure, red and blue are replaced; the row keeps its analogue gain and its greens. A
    // missing light 30 row is accepted in this branch.
    entry->blue = result.blue, entry->red = result.red, entry->exposure = result.exposure;
    if (SettingsRow* uv6 = find(30)) uv6->blue = result.blue, uv6->red = result.red, uv6->exposure = result.exposureUv6;
    return status;
  }
  CiLog("CCamOV5640_2::CalibrateUVbalance:    ==========Save parameters to device========");
  CiLog("CCamOV5640_2::CalibrateUVbalance:    Exposure = {} * 100 us", result.exposure);
  CiLog("CCamOV5640_2::CalibrateUVbalance:    Red = {:#X}", result.red);
  CiLog("CCamOV5640_2::CalibrateUVbalance:    Blue = {:#X}", result.blue);
  SettingsRow* uv = find(3);
  if (!uv) {
    CiLog("CCamOV5640_2::CalibrateUVbalance: faled to write LM_UV params for DeviceID - {}", module);
    return -1;
  }
  // The gain is stored as 0 to match the 0x350B setting the values were found with. This row is
  // already changed when the search for light 30 below fails and returns -1.
  uv->blue = result.blue, uv->red = result.red, uv->exposure = result.exposure, uv->gain = 0;
  SettingsRow* uv6 = find(30);
  if (!uv6) {
    CiLog("CCamOV5640_2::CalibrateUVbalance: faled to write LM_UV params for DeviceID - {}", module);
    return -1;
  }
  uv6->blue = result.blue, uv6->red = result.red, uv6->exposure = result.exposureUv6, uv6->gain = 0;
  return status;
}

}  // namespace ci

namespace ci {

// ---------------------------------------------------------------------------
// The specific calibration.

namespace {

bool UltravioletGroup(int32_t light) { return light == 3 || light == 30; }
bool InfraredGroup(int32_t light) {
  switch (light) {
    case 2: case 8: case 9: case 10: case 15: case 25: case 26: case 27: return true;
    default: return false;
  }
}

// The target level and the percentile for the white balance search. The device type matters for
// light 27 only.
std::pair<uint16_t, float> WbTargetFor(int32_t light, int32_t deviceType) {
  switch (light) {
    case 1: return {240, 99};
    case 3: case 30: return {140, 97};
    case 8: case 9: case 25: case 26: return {240, 90};
    case 18: case 19: case 20: case 21: case 22: return {static_cast<uint16_t>(20 * light - 210), 97};
    case 23: case 24: return {200, 70};
    case 27: return {static_cast<uint16_t>(deviceType == 21 ? 170 : 150), 97};
    default: return {240, 97};
  }
}

constexpr uint8_t kDefaultColourMatrix[12] = {0x00, 0x26, 0x4B, 0x0E, 0x15, 0x2A,
                                              0x40, 0x40, 0x35, 0x0A, 0x01, 0x98};

}  // namespace

// `mask` has to point to a `cv::Mat`. The copy passed on shares its pixels with the caller's
// matrix.
int32_t CCamOV5640_2::CalibrateSpecificCalibration(int32_t light, int32_t videoMode, int32_t camera,
                                                   const void* mask) {
  if (!mask) return korvane::hw::kBadArgument;
  return CalibrateSpecificCalibration(light, videoMode, static_cast<uint8_t>(camera),
                                      *static_cast<const cv::Mat*>(mask));
}

// For video mode 7 this runs linear photometry, green shading, colour shading and white balance in
// that order, each using what the one before left in the sensor and in the row. The results are
// OR-ed together, so a failed step does not stop the later ones but shows in the value returned.
// Other video modes only get uniform shading registers and the version tag.
int32_t CCamOV5640_2::CalibrateSpecificCalibration(int32_t light, int32_t videoMode, uint8_t camera, cv::Mat mask) {
  if (!lock_ || (camera != 1 && camera != 2)) return korvane::hw::kBadArgument;
  CiLog("CCamOV5640_2::CalibrateSpecificCalibration:LIGHTMODE - {} ", light);
  // The same index addresses the new settings row and its specific record, which is why both
  // limits are checked.
  const uint64_t index = settingsCount_;
  // Past the last record or a full table: nothing is measured or written
  // and the tag stays as it was.
  if (videoMode == 7 && (index >= static_cast<uint64_t>(kSpecificRecords) || index >= kSettingsRows)) {
    CiLog("CCamOV5640_2::CalibrateSpecificCalibration: no free record for index {}", index);
    return korvane::hw::kBadArgument;
  }
  const uint16_t device = DeviceOf(camera);
  int32_t result = 0;
  // Gives the shading registers uniform values before anything is measured: 0x00 for the 36 up to
  // 0x5823, which match the green matrix, and 0x88 for the 26 after them, which match the colour
  // matrix and its extra entry.
  for (uint16_t reg = 0x5800; reg <= 0x583D; ++reg) result |= Write(device, reg, reg <= 0x5823 ? 0x00 : 0x88);
  if (videoMode != 7) {
    SetSpecificVersion(kManufacturerTag);
    return result;
  }
  const bool uv = UltravioletGroup(light), ir = InfraredGroup(light);
  uint16_t nExp = 400, nAnalogGain = 16, nRedGain = 1024, nGreenGain = 1024, nBlueGain = 1024;
  if (uv) nRedGain = 1692, nBlueGain = 1130;
  uint16_t target = 200;
  float percentile = 99;
  if (light == 1 || light == 23) percentile = 97;
  if (uv) target = 120, percentile = 97;

  const int64_t t0 = Clock().NowMs();
  // For lights 3 and 30 the last argument keeps the colour gains given above; for other lights the
  // search may change red and blue.
  result |= CalibrateLinearPhotometry(light, 7, camera, &nAnalogGain, &nExp, &nBlueGain, &nRedGain, &nGreenGain,
                                      target, percentile, uv);
  auto logValues = [&]() {
    CiLog("CCamOV5640_2::CalibrateSpecificCalibration: nAnalogGain =  {}, nExp =  {}, nBlueGain = {}, nRedGain = {}, "
          "nGreenGain = {}",
          nAnalogGain, nExp, nBlueGain, nRedGain, nGreenGain);
  };
  CiLog("CCamOV5640_2::CalibrateSpecificCalibration:CalibrateLinearPhotometry - Result: {} ", result);
  logValues();
  const int64_t t1 = Clock().NowMs();

  CiLog("CCamOV5640_2::CalibrateSpecificCalibration: Save data to the table");
  SettingsRow& entry = settings_[index];
  // Captures by reference and is called twice: first so that the shading steps find the
  // photometry's values in the row, then at the end with the final ones.
  auto fill = [&]() {
    entry.videoMode = 7;
    entry.lightMode = static_cast<uint32_t>(light);
    entry.exposure = nExp, entry.gain = nAnalogGain;
    entry.red = nRedGain, entry.blue = nBlueGain;
    entry.greenBlue = entry.greenRed = nGreenGain;
    entry.level = camera;
  };
  fill();
  OvSpecificRecord* record = SpecificRecord(static_cast<int>(index));
  record->nVideoMode = 7;
  record->nLightMode = static_cast<uint8_t>(light);
  record->nCamera = camera;

  uint8_t green[36] = {};
  const int32_t g = CalibrateGreenShading(light, 7, camera, green, uv, mask);
  result |= g;
  CiLog("CCamOV5640_2::CalibrateSpecificCalibration:CalibrateGreenShading - Result: {} ", g);
  record->bGreenShading = 1;
  std::memcpy(record->aGreenShading, green, 36);
  const int64_t t2 = Clock().NowMs();

  // Lights of the ultraviolet and infrared groups get no colour shading; their registers stay at
  // the 0x88 written at the start.
  if (!uv && !ir) {
    uint8_t colour[25] = {};
    const int32_t c = CalibrateChromaticShadingIterative(light, 7, camera, colour, mask);
    result |= c;
    record->bColorShading = 1;
    std::memcpy(record->aColorShading, colour, 25);
    // The analysis yields 25 values and the record holds 26. The last one repeats what was written
    // to register 0x583D.
    record->aColorShading[25] = 0x88;
    CiLog("CCamOV5640_2::CalibrateSpecificCalibration:CalibrateChromaticShading - Result: {} ", c);
  }
  const int64_t t3 = Clock().NowMs();

  const auto [wbTarget, wbPercentile] = WbTargetFor(light, m_nDeviceType);
  Ov5640WbValues values{nExp, nAnalogGain, nRedGain, nGreenGain, nBlueGain};
  result |= CalibrateWB(light, 7, camera, values, wbTarget, wbPercentile, uv);
  nExp = values.nExp, nAnalogGain = values.nAnalogGain, nRedGain = values.nRedGain;
  nGreenGain = values.nGreenGain, nBlueGain = values.nBlueGain;
  logValues();
  const int64_t t4 = Clock().NowMs();
  CiLog("CCamOV5640_2::CalibrateSpecificCalibration: ALL TIME = {} ", t4 - t0);
  CiLog("CCamOV5640_2::CalibrateSpecificCalibration:  LinearPhotometryTime = {} ", t1 - t0);
  CiLog("CCamOV5640_2::CalibrateSpecificCalibration:  GreenShadingTime = {} ", t2 - t1);
  CiLog("CCamOV5640_2::CalibrateSpecificCalibration:  ChromaticShadingTime = {} ", t3 - t2);
  CiLog("CCamOV5640_2::CalibrateSpecificCalibration:  WhiteBalanceTime = {} ", t4 - t3);

  // The entry's exposure field has 16 bits: a tenfold exposure that does not
  // fit is stored as the longest it can hold instead of wrapping round.
  if (light == 30) nExp = static_cast<uint16_t>(std::min(65535, 10 * nExp));
  if (ir) {
    const uint16_t cameraKey = camera;
    uint32_t white = 0;
    // Infrared lights get equal colour gains, but only if this camera has a white light row.
    // Otherwise the gains found by the white balance stay.
    if (FindSettingsRow(7, 1, &white, &cameraKey)) {
      nRedGain = nBlueGain = nGreenGain;
      CiLog("CCamOV5640_2::CalibrateSpecificCalibration: Set whiteBalance R=G=B for light = {}", light);
    }
  }
  if (nExp == 0 || nRedGain == 0 || nBlueGain == 0 || nGreenGain == 0) result = -1;
  fill();
  // The colour matrix is not measured here; every record receives the same default.
  std::memcpy(record->aColorMatrix, kDefaultColourMatrix, 12);
  record->bColorMatrix = 1;
  // Raised last, so the row counts as part of the table only when it is complete, and the shading
  // steps above could read it as the slot behind the last row.
  ++settingsCount_;
  SetSpecificVersion(kManufacturerTag);
  return result;
}

}  // namespace ci

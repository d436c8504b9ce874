// The AR1820HS calibration of exposure, gains and white balance for one
// light in one video mode: presets from the rows earlier lights of the run
// wrote, a brightness loop towards the light's target, a colour loop for
// the lights that need one, and the row appended to the settings table.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "korvane/CameraTables.h"
#include "korvane/chips/CamAR1820HS.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/hw/HwLog.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace ci {

using namespace hwdeviceqzt;

namespace {

constexpr int32_t kFullMode = 38;
constexpr uint16_t kGainCode = 20;
constexpr int32_t kMaxIterations = 50;
constexpr uint16_t kMaxColourGain = 383;

struct Gains {
  uint16_t red = 128, blue = 128, greenRed = 64, greenBlue = 64;
  bool operator==(const Gains&) const = default;
};

// The presets and shortcuts take a row by the light it was stored under,
// without the restore's folding: light 18 starts from the row stored for
// light 4 (light 13 is stored as 4), which the folding would send to 18.
const SettingsRow* ExactRow(CCamVideoChip& chip, int32_t videoMode, int32_t light) {
  uint32_t index = 0;
  if (!chip.FindStoredRow(static_cast<uint32_t>(videoMode), static_cast<uint32_t>(light), &index)) return nullptr;
  return &chip.Settings()[index];
}

// Copies the colour gains of a row, each masked; false without the row.
bool CopyGains(const SettingsRow* row, uint16_t mask, Gains* gains) {
  if (!row) return false;
  gains->blue = row->blue & mask;
  gains->red = row->red & mask;
  gains->greenBlue = row->greenBlue & mask;
  gains->greenRed = row->greenRed & mask;
  return true;
}

bool OneOf(int32_t v, std::initializer_list<int32_t> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

uint16_t ToExposure(double v) {
  if (!(v > 0)) return 0;
  return v >= 65535.0 ? 0xFFFF : static_cast<uint16_t>(v);
}

}  // namespace

int32_t CCamAR1820HS::GetFrameAndAnalyse(uint8_t* frame, uint32_t size, int32_t width, int32_t height,
                                         int32_t deviceType, Ar1820FrameMeasure* out) {
  if (!frame || !out || width <= 0 || height <= 0 || static_cast<uint64_t>(width) * height > size) return kBadArgument;
  const int32_t r = GetRawFrame(frame, size);
  if (r != 0) {
    CiLog("CCamAR1820HS::GetFrameAndAnalyse: ERROR - could not get frame {}", r);
    return r;
  }
  return AnalyseFrame(frame, width, height, deviceType, out);
}

int32_t CCamAR1820HS::AnalyseFrame(const uint8_t* frame, int32_t width, int32_t height, int32_t deviceType,
                                   Ar1820FrameMeasure* out) {
  if (!frame || !out || width <= 0 || height <= 0) return kBadArgument;
  const double fraction = deviceType == 21 ? 0.13 : 0.1;
  const int32_t mx = static_cast<int32_t>(width * fraction), my = static_cast<int32_t>(height * fraction);
  // One histogram per Bayer channel (0 Gr, 1 R, 2 B, 3 Gb); the frame's
  // histogram and the channel averages of the pixels above 70 follow from
  // them, so each pixel is touched once, plus the centre's row sums.
  std::vector<uint64_t> channels(4 * 256, 0);
  uint64_t centreSum = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = frame + static_cast<size_t>(y) * width;
    uint64_t* even = channels.data() + (y & 1) * 512;
    uint64_t* odd = even + 256;
    int32_t x = 0;
    for (; x + 1 < width; x += 2) {
      ++even[row[x]];
      ++odd[row[x + 1]];
    }
    if (x < width) ++even[row[x]];
    if (y >= my && y < height - my) {
      uint32_t rowCentre = 0;
      for (int32_t c = mx; c < width - mx; ++c) rowCentre += row[c];
      centreSum += rowCentre;
    }
  }
  uint64_t histogram[256] = {};
  uint64_t sums[4] = {}, counts[4] = {1, 1, 1, 1};
  for (int c = 0; c < 4; ++c)
    for (int v = 0; v < 256; ++v) {
      const uint64_t n = channels[static_cast<size_t>(c) * 256 + v];
      histogram[v] += n;
      if (v > 70) {
        sums[c] += n * static_cast<uint64_t>(v);
        counts[c] += n;
      }
    }
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  uint64_t bright = 0, dark = 0;
  for (int b = 240; b < 256; ++b) bright += histogram[b];
  for (int b = 0; b < 70; ++b) dark += histogram[b];
  const uint64_t lit = pixels - dark;
  out->brightFraction = static_cast<double>(lit) / pixels >= 0.2 ? static_cast<double>(bright) / lit : 0.0;
  const uint64_t centrePixels = static_cast<uint64_t>(std::max(0, width - 2 * mx)) * std::max(0, height - 2 * my);
  out->centreAverage = centrePixels ? static_cast<int32_t>(centreSum / centrePixels) : 0;
  out->greenRed = static_cast<int32_t>(sums[0] / counts[0]);
  out->red = static_cast<int32_t>(sums[1] / counts[1]);
  out->blue = static_cast<int32_t>(sums[2] / counts[2]);
  out->greenBlue = static_cast<int32_t>(sums[3] / counts[3]);
  out->average = (out->red + out->blue + out->greenRed + out->greenBlue) / 4;
  CiLog("CCamAR1820HS::GetFrameAndAnalyse: Up = {:5.6f} AVR = {:3} AVRUV = {:3} R:{:<3} B:{:<3} Gr:{:<3} Gb:{:<3}",
        out->brightFraction, out->average, out->centreAverage, out->red, out->blue, out->greenRed, out->greenBlue);
  return 0;
}

int32_t CCamAR1820HS::CalibrateBrightness(double tolerance, int32_t targetLevel, double targetFraction,
                                          int32_t measuredLevel, double measuredFraction, uint16_t* exposure) {
  if (!exposure) return kBadArgument;
  const uint16_t cur = *exposure;
  auto step = [&](double error, double g, bool nudge) {
    if (prevExposure_ == 0) {
      prevExposure_ = cur;
      *exposure = ToExposure(cur * g);
      return;
    }
    const double e = prevError_;
    if ((e < 0 && error > 0) || (e > 0 && error < 0)) {
      *exposure = ToExposure((std::fabs(e) * cur + prevExposure_ * std::fabs(error)) / (std::fabs(e) + std::fabs(error)));
    } else {
      uint16_t next = ToExposure(cur * g);
      if (nudge && next == prevExposure_) next = static_cast<uint16_t>(g > 1 ? next + 1 : next - 1);
      *exposure = next;
    }
    prevExposure_ = cur;
  };
  if (targetFraction > 0 && measuredFraction < 0.001) {
    const int32_t f = targetLevel - measuredLevel;
    step(f, 1.0 + f / 255.0, false);
    prevError_ = f;
    return f;
  }
  if (targetFraction > 0) {
    const double r = (targetFraction - measuredFraction) * 100.0;
    const double g = std::fabs(r) < 25 ? 1.0 + r / 25.0 : 1.0 + r / 100.0;
    if (tolerance * 10.0 > std::fabs(r)) {
      CiLog("CCamAR1820HS::CalibrateBrightness: CALIBRATION OK");
      return 0;
    }
    step(r, g, false);
    prevError_ = static_cast<int32_t>(r);
    // A step below one percentage point is still a step, not success.
    const auto t = static_cast<int32_t>(r);
    return t != 0 ? t : (r > 0 ? 1 : -1);
  }
  const int32_t f = targetLevel - measuredLevel;
  const double g = 1.0 + f / 255.0;
  if (tolerance > std::abs(f) / 100.0) {
    CiLog("CCamAR1820HS::CalibrateBrightness: CALIBRATION OK");
    return 0;
  }
  step(f, g, true);
  prevError_ = f;
  return f;
}

int32_t CCamAR1820HS::CalibrateWB(int32_t level, int32_t red, int32_t greenRed, int32_t blue, int32_t greenBlue,
                                  uint16_t* gainRed, uint16_t* gainGreenRed, uint16_t* gainBlue,
                                  uint16_t* gainGreenBlue) {
  if (!gainRed || !gainGreenRed || !gainBlue || !gainGreenBlue) return kBadArgument;
  const int32_t channel[4] = {blue, greenBlue, greenRed, red};  // the order ties are broken in
  uint16_t* gain[4] = {gainBlue, gainGreenBlue, gainGreenRed, gainRed};
  bool balanced = true;
  for (const int32_t c : channel) balanced = balanced && std::abs(c - level) < 3;
  if (balanced) return 0;
  uint16_t next[4];
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    const int64_t product = static_cast<int64_t>(*gain[i]) * level / (channel[i] != 0 ? channel[i] : 1);
    next[i] = static_cast<uint16_t>(std::clamp<int64_t>(product, 0, kMaxColourGain));
    changed = changed || next[i] != *gain[i];
  }
  auto log = [&] {
    CiLog("CCamAR1820HS::CalibrateWB: gR:{:<3} gB:{:<3} gGr:{:<3} gGb:{:<3}", *gainRed, *gainBlue, *gainGreenRed,
          *gainGreenBlue);
  };
  if (changed) {
    for (int i = 0; i < 4; ++i) *gain[i] = next[i];
    log();
    return 1;
  }
  int worst = 0;
  for (int i = 1; i < 4; ++i)
    if (std::abs(level - channel[i]) > std::abs(level - channel[worst])) worst = i;
  if (std::abs(level - channel[worst]) < 3) {
    CiLog("CCamAR1820HS::CalibrateWB: Color calibration - OK");
    return 0;
  }
  if (channel[worst] < level) {
    if (*gain[worst] < kMaxColourGain) ++*gain[worst];
  } else if (*gain[worst] > 0) {
    --*gain[worst];
  }
  log();
  return level - channel[worst];
}

int32_t CCamAR1820HS::CalibrateV(void* step) {
  if (!step) return kBadArgument;
  const auto* s = static_cast<const Ar1820CalibrationStep*>(step);
  return Calibrate(static_cast<int32_t>(s->light), static_cast<int32_t>(s->videoMode), static_cast<int32_t>(s->camera));
}

int32_t CCamAR1820HS::Calibrate(int32_t light, int32_t videoMode, int32_t) {
  if (specificVersion_ != 0) {
    CiLog("CCamAR1820HS::CalibrateV: SKIP, calibrated by manufacturer");
    return 0;
  }
  if (!lock_) return kBadArgument;
  uint16_t exposure = 300;
  Gains gains;
  bool known = false;
  prevExposure_ = 0;
  prevError_ = 0;
  CiLog("CCamAR1820HS::CalibrateV: Light = {}", light);

  // Presets.
  bool presetDone = false;
  if (light == 1 && videoMode == kFullMode) {
    exposure = 330;
    presetDone = true;
  } else if (light == 33) {
    exposure = 1500;
    presetDone = true;
  } else if (light == 2) {
    exposure = 1000;
    gains = {100, 100, 100, 100};
    known = true;
    presetDone = true;
  } else if (light == 22) {
    exposure = 3000;
    presetDone = true;
  } else if (light == 13) {
    exposure = 700;
  } else if (light == 30) {
    exposure = 600;
  } else if (light == 8 || light == 9) {
    exposure = 1500;
  } else if (light == 25 || light == 26) {
    exposure = 2100;
  }
  if (!presetDone) {
    if (OneOf(light, {3, 4, 5, 6, 11, 12, 13, 23, 24, 30}))
      known = CopyGains(ExactRow(*this, kFullMode, 1), 0x00FF, &gains) || known;
    if (OneOf(light, {8, 9, 10, 25, 26, 34})) {
      known = CopyGains(ExactRow(*this, kFullMode, 2), 0x01FF, &gains) || known;
      if (light == 25 || light == 26) gains = {84, 84, 84, 84};
    }
    if (light == 4) exposure = 400;
    if (light == 3) known = CopyGains(ExactRow(*this, kFullMode, 30), 0xFFFF, &gains) || known;
  }

  // The frame and the mode.
  const int64_t start = Clock().NowMs();
  int32_t width = 0, height = 0;
  uint32_t size = 0;
  int32_t r = korvane::GetVideoModeSize(videoMode, &width, &height, &size);
  if (r != 0) return r;
  if (size == 0) return kBadArgument;
  std::vector<uint8_t> frame(size, 0);
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  if (videoMode_ != videoMode) {
    SetVideoMode(videoMode);
    CiLog("CCamAR1820HS::CalibrateV: setVideoMode - {}", videoMode);
  }

  auto setGains = [&]() { return SetGains(kGainCode, gains.blue, gains.red, gains.greenBlue, gains.greenRed); };
  Ar1820FrameMeasure m;
  int32_t iteration = 0;
  // The brightness loop: false when the run ended on a failure (r).
  auto brightness = [&]() -> bool {
    while (iteration < kMaxIterations) {
      ++iteration;
      SetExposure(exposure);
      const int32_t g = setGains();
      Clock().SleepMs(150);
      if (g != 0) {
        CiLog("CCamAR1820HS::SetGain Error - {}", videoMode);
        r = g;
        return false;
      }
      CiLog("CCamAR1820HS::Calibrate:Set Params  Expose:{:<6}  GainR:{:<3} GainB:{:<3} GainGr:{:<3} GainGb:{:<3}",
            exposure, gains.red, gains.blue, gains.greenRed, gains.greenBlue);
      const int32_t f = GetFrameAndAnalyse(frame.data(), size, width, height, deviceType_, &m);
      if (f != 0) {
        CiLog("CCamAR1820HS::Calibrate: Get Frame ERROR = {}", f);
        r = f;
        return false;
      }
      int32_t target = 240, level = m.average;
      double tolerance = 0.005, fraction = 0.15;
      if (OneOf(light, {11, 12, 13, 4})) {
        target = 150, tolerance = 0.025, fraction = 0;
      } else if (light == 3) {
        target = 150, level = m.centreAverage, tolerance = 0.025, fraction = 0;
      } else if (light == 30) {
        target = 235, level = m.centreAverage, tolerance = 0.025, fraction = 0;
      } else if (deviceType_ == 12) {
        target = 180, tolerance = 0.025, fraction = 0;
      } else if (light >= 18 && light <= 22) {
        target = 20 * light - 210, tolerance = 0.025, fraction = 0;
      } else if (videoMode == 28) {
        target = deviceType_ == 21 ? 80 : 90, level = m.centreAverage, tolerance = 0.025, fraction = 0;
      } else if (!known) {
        target = 200, fraction = 0;
      } else if (OneOf(light, {2, 8, 9, 10})) {
        fraction = 0.07;
      } else if (OneOf(light, {25, 26, 34})) {
        fraction = deviceType_ == 21 ? (light == 25 ? 0.25 : 0.15) : 0.45;
      } else if (OneOf(light, {23, 24, 33})) {
        fraction = 0.2;
      }
      if (CalibrateBrightness(tolerance, target, fraction, level, m.brightFraction, &exposure) == 0) {
        CiLog("CCamAR1820HS::CalibrateMicron: OK");
        return true;
      }
    }
    return true;
  };

  bool measure = true;
  bool colour = true;
  if (light == 18) {
    if (const SettingsRow* row = ExactRow(*this, videoMode, 4)) {
      exposure = row->exposure;
      SetExposure(exposure);
      CopyGains(row, 0xFFFF, &gains);
      const int32_t g = setGains();
      if (g != 0) {
        CiLog("CCamAR1820HS::WriteReg Error - {}", videoMode);
        return g;
      }
    }
    measure = false;
  } else if (light >= 19 && light <= 22) {
    const SettingsRow* r22 = ExactRow(*this, videoMode, 22);
    const int32_t e22 = r22 ? r22->exposure : 0;
    if (const SettingsRow* r18 = ExactRow(*this, videoMode, 18)) {
      CopyGains(r18, 0x00FF, &gains);
      if (light < 22) {
        const int32_t e18 = r18->exposure;
        exposure = static_cast<uint16_t>(e18 + (e22 - e18) / 4 * (light - 18));
        measure = false;
        colour = false;
      } else {
        known = true;
      }
    }
  }
  if (measure && !brightness()) return r;

  // The colour stage.
  if (colour && !known && (OneOf(light, {1, 2, 33}) || (light >= 18 && light <= 22))) {
    CiLog("CCamAR1820HS::CalibrateMicron: COLOR CALIBRATION");
    struct Proposed {
      Gains gains;
      int32_t deviation;
    };
    std::vector<Proposed> remembered;  // newest last, at most three
    bool balanced = false;
    int32_t count = 0;
    while (count < kMaxIterations && !balanced) {
      ++count;
      const int32_t g = setGains();
      if (g != 0) {
        CiLog("CCamAR1820HS::SetGain Error - {}", videoMode);
        return g;
      }
      CiLog("CCamAR1820HS::CalibrateWB:Set Params  GainR:{:<3} GainB:{:<3} GainGr:{:<3} GainGb:{:<3}", gains.red,
            gains.blue, gains.greenRed, gains.greenBlue);
      const int32_t f = GetFrameAndAnalyse(frame.data(), size, width, height, deviceType_, &m);
      if (f != 0) {
        CiLog("CCamAR1820HS::Calibrate: Get Frame ERROR = {}", f);
        return f;
      }
      const Gains used = gains;
      if (CalibrateWB(m.average, m.red, m.greenRed, m.blue, m.greenBlue, &gains.red, &gains.greenRed, &gains.blue,
                      &gains.greenBlue) == 0) {
        balanced = true;
        break;
      }
      const int32_t deviation = std::abs(m.average - m.red) + std::abs(m.average - m.blue) +
                                std::abs(m.average - m.greenRed) + std::abs(m.average - m.greenBlue);
      const bool repeat = std::any_of(remembered.begin(), remembered.end(),
                                      [&](const Proposed& p) { return p.gains == gains; });
      if (repeat) {
        CiLog("CCamAR1820HS::Calibrate: STOP COLOR (REPEAT)");
        if (!remembered.empty() && deviation < remembered.back().deviation) gains = used;
        balanced = true;
        break;
      }
      if (remembered.size() == 3) remembered.erase(remembered.begin());
      remembered.push_back({gains, deviation});
    }
    if (balanced && OneOf(light, {1, 2, 33})) {
      known = true;
      iteration = count;
      if (!brightness()) return r;
    }
  }

  // The row.
  CiLog("CCamAR1820HS::Calibrate: ALL TIME = {} Ex = {} Gain = {} R = {} Gr = {} B = {} Gb = {}",
        Clock().NowMs() - start, exposure, kGainCode, gains.red, gains.greenRed, gains.blue, gains.greenBlue);
  CiLog("CCamAR1820HS::Calibrate: Save data to the table");
  if (SettingsCount() >= kSettingsRows) {
    CiLog("CCamAR1820HS::Calibrate: ERROR - the settings table is full");
    return kBadArgument;
  }
  SettingsRow row = settings_[SettingsCount()];
  row.videoMode = static_cast<uint32_t>(videoMode);
  row.lightMode = static_cast<uint32_t>(light == 13 ? 4 : light);
  row.gain = kGainCode;
  row.blue = gains.blue;
  row.red = gains.red;
  row.greenBlue = gains.greenBlue;
  row.greenRed = gains.greenRed;
  row.exposure = exposure;
  return AppendSettingsEntry(*this, row);
}

}  // namespace ci

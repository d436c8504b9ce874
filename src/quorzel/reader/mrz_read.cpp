#include "quorzel/reader/mrz_read.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "halvorex/ippi_aply.h"
#include "halvorex/preproc_roi.h"
#include "quorzel/debug_log.h"
#include "quorzel/detect/mrz_driver.h"
#include "quorzel/detect/mrz_lines.h"
#include "quorzel/detect/mrz_primitives.h"
#include "quorzel/detect/mrz_symbols.h"
#include "quorzel/formats/mrz_formats.h"
#include "quorzel/formats/result_fields.h"
#include "quorzel/identifiers.h"
#include "quorzel/image_levels.h"
#include "quorzel/ipp_binding.h"
#include "quorzel/module_callbacks.h"
#include "quorzel/reader/correction.h"
#include "quorzel/reader/format_selection.h"
#include "quorzel/reader/icao_rfid_lines.h"
#include "quorzel/reader/module_options.h"
#include "quorzel/reader/recognition.h"
#include "quorzel/reader/strings_parser.h"
#include "quorzel/record_memory.h"

namespace quorzel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr float kQualityFloor = 0.88f;
constexpr float kHighQuality = 0.95f;
// The lowest mean probability of a read brought up from a small image that
// its verified check digits accept.
constexpr float kGuessedQualityFloor = 0.70f;
constexpr int32_t kUpSharpenLevel = 2;
constexpr float kTiltThreshold = 0.3f;
constexpr int32_t kMaxRegionWidth = 1280;
constexpr int32_t kMaxRegionHeight = 1024;
constexpr int32_t kLowestContrast = 40;
constexpr uint32_t kUltraviolet = 128;

ReadTimings g_timings;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

void Message(const std::string& text) {
  // Message boxes of the original user interface become log lines.
  if (Options().SHOW_MESSAGES) LogDebugMessage(text);
}

// A step ended by a caught exception.
struct StepFailed {};

// Runs one step inside its own handler: an exception is logged, shown,
// optionally empties the result list, and ends the read with -5006.
template <typename Fn>
void Guarded(const char* logged, const char* shown, bool clearCount, Fn&& fn) {
  try {
    fn();
  } catch (const StepFailed&) {
    throw;
  } catch (...) {
    if (logged && *logged) LogDebugMessage(logged);
    if (shown && *shown) Message(shown);
    if (clearCount) ReadResultList().Count = 0;
    throw StepFailed{};
  }
}

bool ImageUsable(const TResultContainer& c) {
  if (c.result_type != kImageResultType || c.buf_length == 0 || !c.buffer) return false;
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
  return raw->bmi && raw->bits;
}

// An input image as the read uses it.
struct InputImage {
  const TRawImageContainer* raw = nullptr;
  int32_t width = 0, height = 0, bits = 0, stride = 0;
  const uint8_t* pixels() const { return raw ? raw->bits : nullptr; }
};

InputImage Describe(const TRawImageContainer* raw, bool primary) {
  InputImage im;
  if (!raw || !raw->bmi) return im;
  const BITMAPINFOHEADER& h = raw->bmi->bmiHeader;
  im.raw = raw;
  im.width = h.biWidth;
  im.height = std::abs(h.biHeight);
  im.bits = h.biBitCount;
  im.stride = primary ? (im.height > 0 ? static_cast<int32_t>(h.biSizeImage / static_cast<uint32_t>(im.height)) : 0)
                      : (im.width * im.bits + 31) / 32 * 4;
  return im;
}

// Writes a debug image; a file that cannot be written is logged and the
// read goes on.
void SaveDebug(const std::string& name, const uint8_t* pixels, int32_t stride, IppiSize size, int32_t bits = 8) {
  const ModuleOptions& o = Options();
  if (!o.DEBUG_SAVE_IMAGES || !pixels) return;
  const std::string path = o.DebugImageFolder + name;
  if (!::halvorex::SaveImageToBmpFile(pixels, stride, &size, bits, path))
    LogDebugMessage("  Debug image not written: " + path);
}
void SaveDebug(const std::string& name, const WorkBitmap& b) { SaveDebug(name, b.data(), b.stride, b.size(), b.bits); }

// A copy of the image with the line rectangles framed (value 255).
void SaveFramedLines(const std::string& name, const WorkBitmap& image, const detect::TMRZ_Strings& lines) {
  if (!Options().DEBUG_SAVE_IMAGES || !image.data()) return;
  WorkBitmap* dbg = GetWorkBitmap(kDebugBitmap);
  if (!dbg) return;
  *dbg = image;
  const int32_t W = dbg->width, H = dbg->height;
  for (int32_t i = 0; i < std::clamp(lines.Count, 0, detect::kMaxMrzStrings); ++i) {
    const detect::TRectI& r = lines.Strings[i].Rect;
    const int32_t x0 = std::clamp(r.left, 0, W - 1), x1 = std::clamp(r.right, 0, W - 1);
    const int32_t y0 = std::clamp(r.top, 0, H - 1), y1 = std::clamp(r.bottom, 0, H - 1);
    for (int32_t x = x0; x <= x1; ++x) dbg->pixels[y0 * dbg->stride + x] = dbg->pixels[y1 * dbg->stride + x] = 255;
    for (int32_t y = y0; y <= y1; ++y) dbg->pixels[y * dbg->stride + x0] = dbg->pixels[y * dbg->stride + x1] = 255;
  }
  SaveDebug(name, *dbg);
}

int32_t BlackTopHat(const WorkBitmap& src, WorkBitmap& dst) {
  static const std::vector<uint8_t> mask(16 * 24, 1);
  dst.Resize(src.width, src.height);
  if (!src.data() || !dst.data()) return -8;
  return detect::ippBlackhatMask_8u_C1R(src.data(), src.stride, dst.data(), dst.stride, src.size(), mask.data(),
                                        IppiSize{16, 24}, IppiPoint{8, 12});
}

// Glare: pixels brighter than the threshold are clamped to it; the
// threshold, or -1 when nothing was done.
int32_t RemoveGlare(WorkBitmap& b) {
  int32_t count = 0;
  if (detect::CountPixelsInRange(b.data(), b.stride, IppiRect{0, 0, b.width, b.height}, 230, 255, &count) != 0 ||
      count <= 1)
    return -1;
  Ipp64f mean = 0;
  if (CallIpp(ipp::ippiMean_8u_C1R, b.data(), b.stride, b.size(), &mean) != ippStsNoErr) return -1;
  const int32_t t = std::clamp(RoundHalfEven(mean) & 0xFF, 128, 230);
  const int32_t threshold = (t + 230) / 2;
  CallIpp(ipp::ippiThreshold_GTVal_8u_C1IR, b.data(), b.stride, b.size(), static_cast<Ipp8u>(threshold),
          static_cast<Ipp8u>(threshold));
  return threshold;
}

TRawImageContainer BindWhite(WorkBitmap& b) {
  TRawImageContainer c{nullptr, nullptr};
  CreateGray8Header(c.bmi, b.height, b.width);
  c.bits = b.data();
  return c;
}

// The container is packed: its header pointer may sit unaligned, so it is
// freed through an aligned copy, never bound by reference.
void FreeWhiteHeader(TRawImageContainer& container) {
  BITMAPINFO* header = container.bmi;
  FreeHeader(header);
  container.bmi = nullptr;
}

// Everything one read works with.
struct ReadContext {
  const TResultContainerList* list = nullptr;
  int32_t callFormat = -1;  // -1: no docFormat given
  const TQualityOptions* qualityOptions = nullptr;
  // A source resolution to read at instead of the one the image carries
  // (0: none), and the one the read used.
  int32_t resolutionGuess = 0;
  int32_t sourceResolution = 0;

  InputImage primary, secondary;
  TRect search{-1, 0, 0, 0};
  IppiRect region{};  // on the input image, rows from the top
  TRect regionRect{};
  float scale = 1.0f;
  int32_t rotation = 0;
  int32_t MrzClass = 0, MrzType = 0;
  int32_t outWidth = 0, outHeight = 0;
  bool SecondPass = false, turned11or13 = false, turned14 = false;
  float MrzQualityThreshold = kQualityFloor;

  WorkBitmap* working = nullptr;  // the working region bitmap
  WorkBitmap* blackhat = nullptr;
  WorkBitmap* rotatedRegion = nullptr;  // the image recognition reads
  WorkBitmap* rotatedHat = nullptr;
  bool whiteLeft = false;
  TRawImageContainer whiteContainer{nullptr, nullptr};

  std::unique_ptr<detect::TMRZ_Strings> lines = std::make_unique<detect::TMRZ_Strings>();
  double savedIrAngle = 0;
  TRawImageContainer dib{nullptr, nullptr};
  TDocVisualExtendedField field{};
  int32_t FormatIndex = -1;
  int32_t debugCount = 0;

  float irMeanText = 0.8f, irMean = 0.0f;
  int32_t irLeftEdge = 0;

  ~ReadContext() {
    FreeRawImage(&dib);
    FreeWhiteHeader(whiteContainer);
    ClearVisualField(&field);
  }
};

void SetWhite(ReadContext& c, WorkBitmap* b) {
  FreeWhiteHeader(c.whiteContainer);
  c.whiteContainer = TRawImageContainer{nullptr, nullptr};
  if (!b) {
    c.whiteLeft = false;
    WhiteImage = ReadImage{};
    return;
  }
  c.whiteContainer = BindWhite(*b);
  c.whiteLeft = true;
  WhiteImage = ReadImage{b->data(), b->stride, b->width, b->height, &c.whiteContainer};
}

// ---- Region preparation ----

// The sharpening of a region brought up from a small image: the strokes
// the interpolation blurs are sharpened again (none at the resolution the
// image carries).
int32_t UpSharpen(const ReadContext& c) {
  return c.resolutionGuess > 0 && c.scale < 1.0f ? kUpSharpenLevel : 0;
}

int32_t PrepareMrzRegion(ReadContext& c) {
  ModuleOptions& o = Options();
  const TResultContainerList& list = *c.list;
  const TRawImageContainer *ir = nullptr, *white = nullptr;
  Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(1)...", "EXCEPT!!! in QUORZEL_Read_Internal(001)", true, [&] {
    MrzStripOnly = list.Count == 1 && list.List && list.List[0].list_idx == 0xFFFFFFFFu;
    LogDebugMessage("  Search ExtRECT...");
    for (uint32_t i = 0; i < list.Count && list.List; ++i) {
      const TResultContainer& e = list.List[i];
      // A rectangle entry shorter than its four values is not read past.
      if (e.result_type == kSearchRectType && e.buf_length >= sizeof c.search && e.buffer) {
        std::memcpy(&c.search, e.buffer, sizeof c.search);
        break;
      }
    }
  });
  Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(1)...", "EXCEPT!!! in QUORZEL_Read_Internal(01)", true, [&] {
    auto first = [&](auto&& test) -> const TRawImageContainer* {
      for (uint32_t i = 0; i < list.Count && list.List; ++i)
        if (ImageUsable(list.List[i]) && test(list.List[i].light))
          return reinterpret_cast<const TRawImageContainer*>(list.List[i].buffer);
      return nullptr;
    };
    LogDebugMessage("  Search IR Image...");
    ir = first([](uint32_t l) { return IsInfraredLight(l); });
    LogDebugMessage("  Search White Image...");
    white = first([](uint32_t l) { return IsWhiteLight(l); });
    if (!white) white = first([](uint32_t l) { return l == 4; });
    if (!white) white = first([](uint32_t l) { return l == 2; });
  });
  Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(1)...", "EXCEPT!!! in QUORZEL_Read_Internal(02)", true, [&] {
    if (!ir && !white)
      for (uint32_t i = 0; i < list.Count && list.List; ++i)
        if (ImageUsable(list.List[i]) && list.List[i].light != kUltraviolet) {
          ir = reinterpret_cast<const TRawImageContainer*>(list.List[i].buffer);
          break;
        }
  });
  if (ir) {
    c.primary = Describe(ir, true);
    if (white) c.secondary = Describe(white, false);
  } else if (white) {
    c.primary = Describe(white, true);
  }
  if (!c.primary.raw || c.primary.width < 1 || c.primary.height < 1) return -5002;
  SaveDebug("InputImage_IR.bmp", c.primary.pixels(), c.primary.stride, IppiSize{c.primary.width, c.primary.height},
            c.primary.bits);

  int32_t code = 0;
  Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(1)...", "EXCEPT!!! in QUORZEL_Read_Internal(11)", true, [&] {
    if (c.search.left < 0 || c.search.top < 0 || c.search.right > c.primary.width || c.search.bottom > c.primary.height)
      c.search.left = -1;
    LogDebugMessage("  Set New DPI...");
    c.scale = static_cast<float>(o.Resolution) / 251.0f;
    const BITMAPINFOHEADER& h = c.primary.raw->bmi->bmiHeader;
    int32_t dpi = RoundHalfEven(h.biXPelsPerMeter * 25.4 / 1000.0);
    if (MrzStripOnly || dpi <= 0) {
      const int32_t W = c.callFormat == 0 ? 830 : c.callFormat == 1 ? 1000 : 1170;
      dpi = c.primary.width * 251 / W;
    }
    if (dpi <= 0) dpi = o.Resolution;
    if (c.resolutionGuess > 0) dpi = c.resolutionGuess;
    c.MrzQualityThreshold = dpi < 150 ? kQualityFloor : dpi < 210 ? 0.90f : kHighQuality - 0.02f;
    if (dpi > 86 && std::abs(dpi - o.Resolution) >= 5) {
      c.scale = static_cast<float>(dpi) / 251.0f;
      code = SetWorkingResolution(dpi);
      c.sourceResolution = dpi;
    } else if (c.resolutionGuess > 0 && std::abs(dpi - o.Resolution) >= 5) {
      // Sizes cannot be set at so low a resolution: the region keeps the
      // working sizes (a small image is its whole height) and is brought up
      // to the working resolution by the scale alone.
      c.scale = static_cast<float>(dpi) / 251.0f;
      c.sourceResolution = dpi;
    } else {
      c.sourceResolution = o.Resolution;
    }
    SetTestQualityResolution(o.Resolution);
  });
  if (code != 0) return code;

  int32_t format = 3;
  Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(1)...", "EXCEPT!!! in QUORZEL_Read_Internal(12)", true, [&] {
    LogDebugMessage("  Set Format Document...");
    const int32_t f = c.callFormat;
    if (f == 0 || f == 1 || f == 2 || (f >= 10 && f <= 14)) {
      format = f;
    } else {
      int32_t w = c.primary.width, ht = c.primary.height;
      if (static_cast<double>(w) / ht > 4.0) w = RoundHalfEven(w * 1250.0 / 1170.0), ht = -1;
      if (MrzStripOnly) ht = -1;
      format = detect::DocFormatBySize(w, ht);
    }
    CurrentDocFormat = format;
  });

  code = 0;
  Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(2)...", "EXCEPT!!! in QUORZEL_Read_Internal(2)", true, [&] {
    const int32_t R = o.Resolution;
    const int32_t W = c.primary.width, H = c.primary.height;
    int32_t strip = 0;
    if (c.search.left >= 0) {
      c.region = IppiRect{c.search.left, c.search.top, c.search.right - c.search.left, c.search.bottom - c.search.top};
      strip = c.region.height;
      c.rotation = format == 11 || format == 13 || format == 14 ? 180 : 0;
      // The turned formats keep their card's class as in the table below:
      // 10 and 12 are ID-1 cards on their side, and the symbol detection
      // knows only the classes 0, 1 and 2 (any other hint it reads as two
      // lines of 44), so a card read in the caller's rectangle keeps its
      // three lines of 30.
      c.MrzClass = format == 10 || format == 11 || format == 12 ? 0 : format == 13 ? 1 : format == 14 ? 2 : format;
      c.outWidth = RoundHalfEven(c.region.width / c.scale);
      c.outHeight = RoundHalfEven(c.region.height / c.scale);
    } else {
      switch (format) {
        case 10:
        case 12:
          strip = R * 280 / 254;
          c.region = IppiRect{format == 10 ? W - strip : 0, 0, strip, H};
          c.rotation = format == 10 ? 90 : 270;
          c.MrzClass = 0;
          c.outWidth = RoundHalfEven(H / c.scale), c.outHeight = RoundHalfEven(strip / c.scale);
          break;
        case 11:
        case 13:
        case 14:
          strip = format == 11 ? R * 280 / 254 : std::min(R * 300 / 254, H);
          c.region = IppiRect{0, 0, W, strip};
          c.rotation = 180;
          c.MrzClass = format == 11 ? 0 : format == 13 ? 1 : 2;
          c.outWidth = RoundHalfEven(W / c.scale), c.outHeight = RoundHalfEven(strip / c.scale);
          break;
        default:
          strip = std::min(R * 350 / 254, H);
          c.region = IppiRect{0, H - strip, W, strip};
          c.rotation = 0;
          c.MrzClass = format;
          c.outWidth = RoundHalfEven(W / c.scale), c.outHeight = RoundHalfEven(strip / c.scale);
          break;
      }
      c.search = TRect{c.region.x, c.region.y, c.region.x + c.region.width, c.region.y + c.region.height};
    }
    c.regionRect = c.search;
    c.outWidth = std::min(c.outWidth, kMaxRegionWidth);
    c.outHeight = std::min(c.outHeight, kMaxRegionHeight);
    MainQualityResult().DOC_FORMAT = c.MrzClass;
    c.MrzType = c.MrzClass;
    if (H < strip || c.region.x < 0 || c.region.y < 0 || c.region.x + c.region.width > W ||
        c.region.y + c.region.height > H || c.outWidth < 1 || c.outHeight < 1) {
      code = -5002;
      return;
    }
    LogDebugMessage("  Preproc IR Image...");
    c.working = GetWorkBitmap(kRegionBitmap);
    c.working->Resize(c.outWidth, c.outHeight);
    ::halvorex::PreprocRoiOptions params{1, 0, 0, UpSharpen(c), 0, 0, static_cast<float>(c.rotation), 1, 0, 0, 0, 0, 0};
    if (::halvorex::PreprocResizeImageRoiStructExt(
            c.primary.pixels(), c.primary.stride, IppiSize{c.primary.width, c.primary.height}, &c.region,
            c.primary.bits, c.working->data(), c.working->stride, c.working->size(), &params) != 0) {
      Message("Error QUORZEL_Read_Internal->ippPreprocResizeImageRoiStructExt!");
      code = -5005;
      return;
    }
    SaveDebug("mrzRegion_IR.bmp", *c.working);
  });
  if (code != 0) return code;

  if (o.BLICKS_DELETE)
    Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(3)...", "EXCEPT!!! in QUORZEL_Read_Internal(3)", true, [&] {
      LogDebugMessage("  Delete Blicks from IR Image...");
      const int32_t t = RemoveGlare(*c.working);
      if (t >= 0) {
        BrightLevel = t;
        SaveDebug("mrzRegion_IR_blick.bmp", *c.working);
      }
    });

  SetWhite(c, nullptr);
  if (c.secondary.raw)
    Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(4)...", "EXCEPT!!! in QUORZEL_Read_Internal(4)", true, [&] {
      LogDebugMessage("  Preproc White Image...");
      SaveDebug("InputImage_White.bmp", c.secondary.pixels(), c.secondary.stride,
                IppiSize{c.secondary.width, c.secondary.height}, c.secondary.bits);
      IppiRect r = c.region;
      r.width = std::min(r.width, c.secondary.width - r.x);
      r.height = std::min(r.height, c.secondary.height - r.y);
      if (r.width < 1 || r.height < 1) return;
      WorkBitmap* w = GetWorkBitmap(kWhiteBitmap);
      w->Resize(c.outWidth, c.outHeight);
      ::halvorex::PreprocRoiOptions params{1, 0, 0, UpSharpen(c), 0, 0, static_cast<float>(c.rotation),
                                           1, 0, 0, 0, 0, 0};
      if (::halvorex::PreprocResizeImageRoiStructExt(c.secondary.pixels(), c.secondary.stride,
                                                     IppiSize{c.secondary.width, c.secondary.height}, &r,
                                                     c.secondary.bits, w->data(), w->stride, w->size(), &params) != 0) {
        Message("Error ippPreprocImageRoiStruct!");
        return;
      }
      SaveDebug("mrzRegion_W.bmp", *w);
      if (o.BLICKS_DELETE) {
        LogDebugMessage("  Delete Blicks from White Image...");
        if (RemoveGlare(*w) >= 0) SaveDebug("mrzRegion_W_Blick.bmp", *w);
      }
      SetWhite(c, w);
    });

  code = 0;
  Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(5)...", "EXCEPT!!! in QUORZEL_Read_Internal(5)", true, [&] {
    if ((code = SetWorkingResolution(251)) != 0) return;
    SetTestQualityResolution(251);
    const int32_t R = o.Resolution;
    const int32_t m = RoundHalfEven(R * 172.0 / 254.0);
    const int32_t X = (c.outHeight - m) / 4;
    const int32_t n = RoundHalfEven(R * 30.0 / 254.0);
    IppiRect window{0, 0, c.outWidth, c.outHeight};
    if (X > 0) window.y = X, window.height = c.outHeight - 2 * X;
    if (c.outWidth - 2 * n > 0) window.x = n, window.width = c.outWidth - 2 * n;
    auto contrastOk = [&](const WorkBitmap& b) {
      int32_t range = 0, dark = 0, bright = 0;
      return RectLevelRange(b.data(), b.stride, window, 2, &range, &dark, &bright) == 0 && range >= kLowestContrast;
    };
    LogDebugMessage("  Check CONTRAST_PRINT IR Image...");
    if (!contrastOk(*c.working)) {
      MainQualityResult().CONTRAST_PRINT = 0;
      if (!c.whiteLeft || !contrastOk(*GetWorkBitmap(kWhiteBitmap))) {
        code = -5008;
        return;
      }
      c.working = GetWorkBitmap(kWhiteBitmap);
      SetWhite(c, nullptr);
    }
    c.blackhat = GetWorkBitmap(kBlackHatBitmap);
    LogDebugMessage("  Get BlackTopHat (IR Image)...");
    if (BlackTopHat(*c.working, *c.blackhat) != 0) {
      code = -5005;
      return;
    }
    LogDebugMessage("  End BlackTopHat (IR Image)...");
    SaveDebug("mrzRegionBTH_IR.bmp", *c.blackhat);
  });
  return code;
}

// ---- Deskew ----

int32_t DeskewMrzRegion(ReadContext& c) {
  const ModuleOptions& o = Options();
  detect::TMRZ_Strings& lines = *c.lines;
  const float angle = lines.Angle;
  c.rotatedRegion = c.working;
  c.rotatedHat = c.blackhat;
  if (std::fabs(angle) > kTiltThreshold) {
    LogDebugMessage("  ippiRotateCenter_8u_C1R( IR Image, Angle = " + std::to_string(angle) + " ) - Start...");
    WorkBitmap* rr = GetWorkBitmap(kRotatedBitmap);
    WorkBitmap* rh = GetWorkBitmap(kRotatedBlackHatBitmap);
    rr->Resize(c.working->width, c.working->height);
    rh->Resize(c.working->width, c.working->height);
    if (CallIpp(ipp::ippiSet_8u_C1R, Ipp8u(255), rr->data(), rr->stride, rr->size()) != ippStsNoErr ||
        CallIpp(ipp::ippiSet_8u_C1R, Ipp8u(0), rh->data(), rh->stride, rh->size()) != ippStsNoErr)
      return -5005;
    const int32_t st = detect::RotateMRZImagesByAngle(c.blackhat->data(), c.blackhat->stride, c.working->size(),
                                                      rh->data(), rh->stride, c.working->data(), c.working->stride,
                                                      rr->data(), rr->stride, o.MrzPitchPx[0], lines);
    if (st != 0) {
      LogDebugMessage("  Error in ippiRotateCenter_8u_C1R( IR Image ) - Result=" + std::to_string(st) + ".");
    } else {
      c.rotatedRegion = rr;
      c.rotatedHat = rh;
    }
    LogDebugMessage("  ippiRotateCenter_8u_C1R( IR Image ) - End.");
    if (c.whiteLeft) {
      LogDebugMessage("  ippiRotateCenter_8u_C1R( White Image ) - Start...");
      WorkBitmap* w = GetWorkBitmap(kWhiteBitmap);
      WorkBitmap* rw = GetWorkBitmap(kRotatedWhiteBitmap);
      rw->Resize(w->width, w->height);
      if (CallIpp(ipp::ippiSet_8u_C1R, Ipp8u(255), rw->data(), rw->stride, rw->size()) != ippStsNoErr) return -5005;
      const IppiRect all{0, 0, w->width, w->height};
      if (CallIpp(ipp::ippiRotateCenter_8u_C1R, static_cast<const Ipp8u*>(w->data()), w->size(), w->stride, all,
                  rw->data(), rw->stride, all, static_cast<double>(angle), 0.0, 0.0, IPPI_INTER_LINEAR) != ippStsNoErr)
        SetWhite(c, nullptr);
      else
        SetWhite(c, rw);
      LogDebugMessage("  ippiRotateCenter_8u_C1R( White Image ) - End.");
    }
  } else {
    LogDebugMessage("  Don't need ippiRotateCenter_8u_C1R()...");
    detect::SetUnrotatedLineCentres(lines);
  }
  return 0;
}

// ---- Acceptance ----

struct Measures {
  float mean = 0, meanText = 0;
  int32_t leftEdge = 0;
  std::vector<int32_t> probabilities;
  int32_t weak = 0;
};

TDocVisualExtendedField* MrzField(TDocVisualExtendedInfo& text) {
  for (uint32_t i = 0; i < text.nFields && text.pArrayFields; ++i)
    if (text.pArrayFields[i].wFieldType == 51) return &text.pArrayFields[i];
  return nullptr;
}

Measures Measure(TDocVisualExtendedInfo& text, int32_t mrzType) {
  const ModuleOptions& o = Options();
  Measures m;
  TDocVisualExtendedField* f = MrzField(text);
  if (!f) return m;
  const bool limited =
      (mrzType == 0 && o.ID1_is_Limited) || (mrzType == 1 && o.ID2_is_Limited) || (mrzType == 2 && o.ID3_is_Limited);
  double sum = 0, sumText = 0;
  int32_t n = 0, nText = 0;
  for (int32_t i = 0; i < f->StringsCount && f->StringsResult; ++i) {
    TStringResultSDK& l = f->StringsResult[i];
    if (l.SymbolsCount > 0 && l.StringResult) m.leftEdge = std::max(m.leftEdge, l.StringResult[0].SymbolRect.left);
    for (uint32_t j = 0; j < l.SymbolsCount && l.StringResult; ++j) {
      TSymbolResult& s = l.StringResult[j];
      if (s.CandidatesCount < 1) continue;
      TSymbolCandidate& best = s.ListOfCandidates[0];
      const char code = static_cast<char>(best.SymbolCode & 0xFF);
      const int32_t p = static_cast<int32_t>(best.SymbolProbability);
      if (m.probabilities.size() < 90) m.probabilities.push_back(p);
      if (code != '?' && p != 100) {
        sum += p, ++n;
        if (code != '<') sumText += p, ++nText;
      }
      if (limited && p < o.ValidProbabilityMin) best.SymbolCode = '?';
      if (limited && static_cast<char>(best.SymbolCode & 0xFF) == '?') ++m.weak;
    }
  }
  m.mean = n > 0 ? static_cast<float>(sum / (n * 100.0)) : 0.0f;
  m.meanText = nText > 0 ? static_cast<float>(sumText / (nText * 100.0)) : 0.0f;
  if (limited && !m.probabilities.empty()) {
    const int32_t listed = static_cast<int32_t>(m.probabilities.size());
    if (m.weak * 100 / listed <= o.BadSymbolsCountMax) {
      const int32_t take = listed * (100 - o.BadSymbolsCountMax) / 100;
      std::vector<int32_t> v = m.probabilities;
      double s = 0;
      for (int32_t k = 0; k < take; ++k) {
        Ipp32s mx = 0;
        int idx = 0;
        if (CallIpp(ipp::ippsMaxIndx_32s, v.data(), listed, &mx, &idx) != ippStsNoErr || mx < 1) break;
        s += mx;
        v[static_cast<size_t>(idx)] = 0;
      }
      m.mean = m.meanText = take > 0 ? static_cast<float>(s / take) : 0.0f;
    } else {
      m.mean = m.meanText = 0;
    }
  }
  return m;
}

}  // namespace

int32_t CompareQualityResults(const TDocMRZTestQuality& A, const TDocMRZTestQuality& B) {
  const int32_t okA = TestResultIsAcceptable(&A, nullptr), okB = TestResultIsAcceptable(&B, nullptr);
  if ((okA == 0 && okB == 1 && A.CHECK_SUMS == 0 && B.CHECK_SUMS == 1) || A.StrCount == 0) return 1;
  if ((okA == 1 && okB == 0 && A.CHECK_SUMS == 1 && B.CHECK_SUMS == 0) || B.StrCount == 0) return -1;
  auto count = [](const TDocMRZTestQuality& q, int32_t& a, int32_t& b) {
    a = b = 0;
    for (int32_t i = 0; i < std::clamp(q.StrCount, 0, TDocMRZTestQuality::kMaxStrings); ++i)
      for (int32_t k = 0; k < std::clamp(q.Strings[i].FieldCount, 0, TMRZQualityString::kMaxFields); ++k) {
        const int32_t t = q.Strings[i].Fields[k].TEST_RESULT;
        if (t & 2) ++a;
        if (t & (4 | 8)) ++b;
      }
  };
  int32_t aA, bA, aB, bB;
  count(A, aA, bA);
  count(B, aB, bB);
  if ((aB <= aA && bB < bA) || (aB < aA && bB <= bA)) return 1;
  if ((aB >= aA && bB > bA) || (aB > aA && bB >= bA)) return -1;
  if (aB == aA && bB == bA) return 0;
  if (bB < bA && aB > aA) return 1;
  if (bB > bA && aB < aA) return -1;
  return 0;
}

int32_t MapResultRectsToInputImage(TDocVisualExtendedInfo* text, TDocMRZTestQuality* quality, float angle, float scale,
                                   IppiSize imageSize, const TRect& region, int32_t rotation) {
  (void)imageSize;
  if (!text) return 0;
  const double t = std::tan(angle * M_PI / 180.0);
  const bool tilted = std::fabs(angle) > kTiltThreshold;
  const int32_t W = region.right - region.left, H = region.bottom - region.top;
  auto map = [&](TRect r) {
    if (tilted) {
      const int32_t dy = static_cast<int32_t>(std::trunc(t * (r.left + r.right) / 2.0 + 0.5));
      const int32_t dx = static_cast<int32_t>(std::trunc(t * (r.top + r.bottom) / 2.0 + 0.5));
      r = TRect{r.left - dx, r.top + dy, r.right - dx, r.bottom + dy};
    }
    if (scale != 1.0f)
      r = TRect{RoundHalfEven(r.left * scale), RoundHalfEven(r.top * scale), RoundHalfEven(r.right * scale),
                RoundHalfEven(r.bottom * scale)};
    if (rotation == 90 || rotation == 270) {
      // The region was turned by a quarter: its image is H wide and W high.
      // In rows from its top, a point (u, v) of the turned image lies at
      // (v, H - u) of the region for 90 degrees and at (W - v, u) for 270.
      const int32_t u0 = r.left, u1 = r.right, v0 = W - r.bottom, v1 = W - r.top;
      TRect q = rotation == 90 ? TRect{v0, H - u1, v1, H - u0} : TRect{W - v1, u0, W - v0, u1};
      return TRect{q.left + region.left, q.top + region.top, q.right + region.left, q.bottom + region.top};
    }
    if (Turned180Requested || rotation == 180) r = TRect{W - r.right, H - r.bottom, W - r.left, H - r.top};
    return TRect{r.left + region.left, region.bottom - r.bottom, r.right + region.left, region.bottom - r.top};
  };
  for (uint32_t fi = 0; fi < text->nFields && text->pArrayFields; ++fi) {
    TDocVisualExtendedField& f = text->pArrayFields[fi];
    if (f.wFieldType == 35) continue;
    bool first = true;
    for (int32_t i = 0; i < f.StringsCount && f.StringsResult; ++i) {
      TStringResultSDK& l = f.StringsResult[i];
      for (uint32_t j = 0; j < l.SymbolsCount && l.StringResult; ++j) {
        TRect& r = l.StringResult[j].SymbolRect;
        r = map(r);
        if (first) {
          f.FieldRect = r;
          first = false;
        } else {
          f.FieldRect.left = std::min(f.FieldRect.left, r.left), f.FieldRect.top = std::min(f.FieldRect.top, r.top);
          f.FieldRect.right = std::max(f.FieldRect.right, r.right);
          f.FieldRect.bottom = std::max(f.FieldRect.bottom, r.bottom);
        }
      }
    }
  }
  if (quality)
    for (uint32_t fi = 0; fi < text->nFields && text->pArrayFields; ++fi) {
      TDocVisualExtendedField& f = text->pArrayFields[fi];
      if (f.wFieldType != 51 || f.StringsCount != quality->StrCount) continue;
      for (int32_t i = 0; i < std::min(f.StringsCount, TDocMRZTestQuality::kMaxStrings) && f.StringsResult; ++i) {
        TStringResultSDK& l = f.StringsResult[i];
        TMRZQualityString& q = quality->Strings[i];
        if (static_cast<int32_t>(l.SymbolsCount) != q.SymbolsCount || !l.StringResult) continue;
        for (int32_t j = 0; j < std::min(q.SymbolsCount, TMRZQualityString::kMaxSymbols); ++j) {
          const TRect& r = l.StringResult[j].SymbolRect;
          q.SymbolsEstimations[j].SymbolBounds = r;
          if (j == 0) q.StringBorders = r;
          q.StringBorders.left = std::min(q.StringBorders.left, r.left);
          q.StringBorders.top = std::min(q.StringBorders.top, r.top);
          q.StringBorders.right = std::max(q.StringBorders.right, r.right);
          q.StringBorders.bottom = std::max(q.StringBorders.bottom, r.bottom);
        }
      }
    }
  return 0;
}

const ReadTimings& LastReadTimings() { return g_timings; }

namespace {

enum class Next { Done, White };
struct PassResult {
  Next next = Next::Done;
  int32_t code = 0;
};

std::string LinesText(TDocVisualExtendedInfo& text) {
  std::string out;
  const TDocVisualExtendedField* f = MrzField(text);
  for (int32_t i = 0; f && i < f->StringsCount && f->StringsResult; ++i) {
    if (i > 0) out += '^';
    for (uint32_t j = 0; j < f->StringsResult[i].SymbolsCount && f->StringsResult[i].StringResult; ++j) {
      const TSymbolResult& s = f->StringsResult[i].StringResult[j];
      out += s.CandidatesCount > 0 ? static_cast<char>(s.ListOfCandidates[0].SymbolCode & 0xFF) : ' ';
    }
  }
  return out;
}

PassResult ToWhite(ReadContext&, const std::string& line) {
  LogDebugMessage(line);
  return PassResult{Next::White, 0};
}

// Statistics, the second-pass decision, the choice, acceptance, finishing.
PassResult AcceptMrzRead(ReadContext& c, TDocVisualExtendedInfo& passText) {
  const ModuleOptions& o = Options();
  Measures m;
  Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(11)...", "EXCEPT!!! in QUORZEL_Read_Internal(11)", true,
          [&] { m = Measure(passText, c.MrzType); });
  PassResult result;
  TDocVisualExtendedInfo* text = &MainTextResult();
  TDocMRZTestQuality* quality = &MainQualityResult();
  bool accept = false;
  int32_t leftEdge = 0;
  Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(12)...", "EXCEPT!!! in QUORZEL_Read_Internal(12)", true, [&] {
    if (!c.SecondPass) c.irMeanText = m.meanText, c.irMean = m.mean, c.irLeftEdge = m.leftEdge;
    if (c.whiteLeft && !c.SecondPass &&
        (MainQualityResult().CHECK_SUMS == 0 || c.MrzQualityThreshold > m.mean || kQualityFloor > m.meanText)) {
      LogDebugMessage("  GOTO READFROMWHITE (Bad Quality of MRZ in IR image) ...");
      c.SecondPass = true;
      c.MrzQualityThreshold -= 0.02f;
      result.next = Next::White;
      return;
    }
    leftEdge = c.irLeftEdge;
    if (c.SecondPass) {
      const int32_t cmp = CompareQualityResults(MainQualityResult(), SecondQualityResult());
      const bool white = (cmp == 1 && m.meanText > c.irMeanText - 0.01f && m.mean > c.irMean - 0.01f) ||
                         (cmp == 0 && m.meanText > c.irMeanText);
      if (white) {
        SecondQualityResult().DOC_FORMAT = MainQualityResult().DOC_FORMAT;
        text = &SecondTextResult(), quality = &SecondQualityResult();
        PointReadResultsAt(*text, *quality);
        leftEdge = m.leftEdge;
      } else {
        c.lines->Angle = static_cast<float>(c.savedIrAngle);
        m.meanText = c.irMeanText, m.mean = c.irMean;
        c.MrzQualityThreshold += 0.01f;
      }
    }
    if (c.turned11or13) c.MrzQualityThreshold += 0.02f;
    if (c.turned14) c.MrzQualityThreshold += 0.02f;
    int32_t failed = 0;
    const int32_t ok = TestResultIsAcceptable(quality, &failed);
    const bool checks = ok == 1 || quality->CHECK_SUMS != 0;
    const bool probabilities = (!(c.MrzQualityThreshold > m.mean) && !(kQualityFloor > m.meanText)) ||
                               (checks && (!c.turned11or13 || (ok == 1 && quality->CHECK_SUMS != 0)));
    accept = probabilities && failed < 75 && m.mean >= kQualityFloor &&
             (m.mean >= kHighQuality || leftEdge <= o.Resolution * 150.0 / 254.0 || c.MrzType != 2 ||
              (ok == 1 && quality->CHECK_SUMS != 0));
    // Characters brought up from a small image compare less surely: there
    // the check digits, all verified, stand in for the probability floor.
    if (!accept && c.resolutionGuess > 0 && quality->CHECK_SUMS != 0 && failed < 75 &&
        m.mean >= kGuessedQualityFloor)
      accept = true;
    if (c.resolutionGuess > 0)
      LogDebugMessage("  read at " + std::to_string(c.resolutionGuess) + " dpi: mean " + std::to_string(m.mean) +
                      ", checks " + std::to_string(ok) + "/" + std::to_string(quality->CHECK_SUMS) +
                      (accept ? ", accepted" : ", refused") + " " + LinesText(*text));
  });
  if (result.next == Next::White) return result;
  if (!accept) {
    ClearTextResult(*text);
    const int32_t keep = quality->DOC_FORMAT;
    ResetQualityResult(*quality);
    quality->DOC_FORMAT = keep;
    return PassResult{Next::Done, -5008};
  }
  int32_t code = 0;
  Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(Last)...", "EXCEPT!!! in QUORZEL_Read_Internal(Last)", true, [&] {
    MapResultRectsToInputImage(text, quality, c.lines->Angle, c.scale, IppiSize{c.primary.width, c.primary.height},
                               c.regionRect, c.rotation);
    if (TestQuality().ready && TestQuality().position_on) {
      LogDebugMessage("  Begin EstimationPRINT_POS_Ipp_New()...");
      EstimationPRINT_POS_Ipp_New(IppiSize{c.primary.width, c.primary.height}, quality, o.Resolution);
      LogDebugMessage("  End   EstimationPRINT_POS_Ipp_New()...");
    }
    LogDebugMessage("  Begin SetBuffTexts()...");
    SetBuffTexts(text);
    LogDebugMessage("  End   SetBuffTexts()...");
    LogDebugMessage("  Begin SetValidityFromTestQuality()...");
    TMRZ_Options* format = c.FormatIndex >= 0 && static_cast<size_t>(c.FormatIndex) < ListMRZDescriptions.size()
                               ? ListMRZDescriptions[static_cast<size_t>(c.FormatIndex)].format.get()
                               : nullptr;
    MarkConfirmedGeneratedFields(format, text, quality);
    SetValidityFromTestQuality(quality, text);
    LogDebugMessage("  End   SetValidityFromTestQuality()...");
  });
  try {
    LogDebugMessage("  Begin SetField_MRZ_Strings_With_Correct_CheckSums()...");
    code = SetField_MRZ_Strings_With_Correct_CheckSums(quality, text);
    LogDebugMessage("  End   SetField_MRZ_Strings_With_Correct_CheckSums(Result = " + std::to_string(code) + ")...");
  } catch (...) {
    const std::string line =
        "EXCEPT!!! in SetField_MRZ_Strings_With_Correct_CheckSums(Result := " + std::to_string(code) + ")";
    LogDebugMessage("  " + line);
    Message(line);
    throw StepFailed{};
  }
  return PassResult{Next::Done, code};
}

// Steps from the deskew to the end of a pass.
PassResult RunPass(ReadContext& c) {
  const ModuleOptions& o = Options();
  detect::TMRZ_Strings& lines = *c.lines;
  auto t0 = Clock::now();
  int32_t code = 0;
  Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(7)...", "EXCEPT!!! in QUORZEL_Read_Internal(7)", true, [&] {
    code = DeskewMrzRegion(c);
    SaveDebug("BitmapForIPL_" + std::to_string(c.debugCount++) + ".bmp", *c.rotatedRegion);
    SaveDebug("mrzRegionBTH_Rotate.bmp", *c.rotatedHat);
  });
  if (code != 0) return PassResult{Next::Done, code};
  FreeRawImage(&c.dib);
  {
    TRawImageContainer& d = c.dib;
    WorkBitmap& b = *c.rotatedRegion;
    if (b.data() && b.width > 0 && b.height > 0) {
      CreateGray8Header(d.bmi, b.height, b.width);
      d.bits = static_cast<uint8_t*>(AllocRecordMemory(d.bmi->bmiHeader.biSizeImage));
      std::memcpy(d.bits, b.data(), d.bmi->bmiHeader.biSizeImage);
    } else {
      if (c.whiteLeft) return ToWhite(c, "  GOTO READFROMWHITE ...");
      if (!c.SecondPass) return PassResult{Next::Done, -5005};
    }
  }
  bool symbolsOk = false;
  Guarded("  EXCEPT!!! in DetectSimbolsInMRZImage(IR Image)...",
          "EXCEPT!!! in QUORZEL_Read_Internal->DetectSimbolsInMRZImage()", false, [&] {
            WorkBitmap& img = *c.rotatedRegion;
            WorkImage = ReadImage{img.data(), img.stride, img.width, img.height, nullptr};
            SaveDebug("mrzRegion_IR.bmp", img);
            if (detect::ClearBottomDarkBorder(img.data(), img.stride, img.size(), lines))
              SaveDebug("mrzRegion_ClearBottom_IR.bmp", img);
            if (c.whiteLeft && WhiteImage.width == img.width && WhiteImage.height == img.height &&
                detect::ClearBottomDarkBorder(WhiteImage.pixels, WhiteImage.stride, img.size(), lines))
              SaveDebug("mrzRegion_ClearBottom_W.bmp", WhiteImage.pixels, WhiteImage.stride, img.size());
            if (o.DeviceType == 0xE864000) c.MrzClass = lines.Count >= 3 || lines.Count == 1 ? 0 : 2;
            LogDebugMessage("  DetectSimbolsInMRZImage(IR Image)...");
            detect::CurrentMrzImage() = detect::CurrentMrzImageRef{img.data(), img.stride, img.size()};
            detect::DetectSettings().brightPixelLevel = BrightLevel;
            int32_t perLine = 0;
            detect::DetectSimbolsInMRZImage(c.rotatedHat->data(), c.rotatedHat->stride, img.data(), img.stride,
                                            img.size(), &c.dib, c.MrzClass, o.MrzPitchPx[0], &perLine, lines);
            if ((o.DeviceType == 0xE864000 && c.MrzClass == 0) || MrzStripOnly)
              detect::DetectMRZFormatBySymbolCounts(lines, &perLine);
            const int32_t n = std::clamp(lines.Count, 0, detect::kMaxMrzStrings);
            auto cnt = [&](int i) { return lines.Strings[i].SymbolCount; };
            if (n >= 1) {
              if (c.MrzClass != 0)
                symbolsOk = n >= 2 && cnt(0) >= 20 && cnt(1) >= 20;
              else if (n == 3)
                symbolsOk = cnt(0) >= 20 && cnt(1) >= 20 && cnt(2) >= 20;
              else if (n == 1)
                symbolsOk = cnt(0) >= 20;
              else
                symbolsOk = n == 2;
            }
          });
  auto t1 = Clock::now();
  g_timings.detection += Ms(t0, t1);
  if (!symbolsOk) {
    if (c.whiteLeft) {
      c.MrzQualityThreshold -= 0.02f;
      return ToWhite(c, "  GOTO READFROMWHITE (don\"t Find Strings of Symbols in IR image) ...");
    }
    if (!c.SecondPass) return PassResult{Next::Done, -5008};
  }
  LogDebugMessage("  RecognizeByStringsFormat()...");
  WorkBitmap& img = *c.rotatedRegion;
  SaveDebug("mrzRegion_IR_ToREC.bmp", img);
  int32_t rec = 0;
  try {
    rec = RecognizeByStringsFormat(img.data(), img.stride, img.size(), &c.dib, &lines, &c.field);
  } catch (...) {
    LogDebugMessage("EXCEPT!!! in QUORZEL_Read_Internal->RecognizeByStringsFormat()");
    Message("EXCEPT!!! in QUORZEL_Read_Internal->RecognizeByStringsFormat()");
    throw StepFailed{};
  }
  auto t2 = Clock::now();
  g_timings.recognition += Ms(t1, t2);
  if (rec != 0) {
    if (c.whiteLeft && !c.SecondPass) return ToWhite(c, "  GOTO READFROMWHITE (Error RecognizeByStringsFormat() ...");
    if (c.SecondPass) return AcceptMrzRead(c, MainTextResult());
    return PassResult{Next::Done, -5008};
  }
  TDocVisualExtendedInfo& text = c.SecondPass ? SecondTextResult() : MainTextResult();
  LogDebugMessage("  GetFormatMRZbyStrings()...");
  int32_t sel = 0;
  try {
    ClearTextResult(text);
    text.pArrayFields = static_cast<TDocVisualExtendedField*>(AllocRecordMemory(sizeof(TDocVisualExtendedField)));
    text.nCapacity = 1;
    text.nFields = 1;
    c.field.FieldIndx = 1;
    c.field.wFieldType = 51;
    CopyVisualField(&c.field, &text.pArrayFields[0]);
    c.FormatIndex = -1;
    sel = GetFormatMRZbyStrings(&text, &ListMRZDescriptions, &c.FormatIndex);
    CopyVisualField(&text.pArrayFields[0], &c.field);
  } catch (...) {
    LogDebugMessage("EXCEPT!!! in QUORZEL_Read_Internal->GetFormatMRZbyStrings()");
    Message("EXCEPT!!! in QUORZEL_Read_Internal->GetFormatMRZbyStrings()");
    throw StepFailed{};
  }
  auto t3 = Clock::now();
  g_timings.selection += Ms(t2, t3);
  const bool indexOk = c.FormatIndex >= 0 && static_cast<size_t>(c.FormatIndex) < ListMRZDescriptions.size();
  if (sel != 0 || !indexOk) {
    if (c.whiteLeft && !c.SecondPass) return ToWhite(c, "  GOTO READFROMWHITE (Error GetFormatMRZbyStrings() ...");
    if (c.SecondPass) {
      TDocVisualExtendedInfo& main = MainTextResult();
      if (main.nFields > 0 && main.pArrayFields) c.FormatIndex = main.pArrayFields[0].FontLayerNumber;
      if (c.FormatIndex >= 0) return AcceptMrzRead(c, main);
    }
    return PassResult{Next::Done, -5008};
  }
  TMRZ_Options* format = ListMRZDescriptions[static_cast<size_t>(c.FormatIndex)].format.get();
  if ((c.MrzClass != 0 && c.field.StringsCount < 2) || c.MrzClass < format->MRZ_TypeID) {
    if (c.whiteLeft && !c.SecondPass) return ToWhite(c, "  GOTO READFROMWHITE (don\"t GetFormatMRZbyStrings ...");
    if (!c.SecondPass) return PassResult{Next::Done, -5008};
  }
  LogDebugMessage("  CorrectErrorsByFormat()...");
  try {
    const int32_t charSize = RoundHalfEven(lines.Strings[0].SymbolWidth);
    if (CorrectErrorsByFormat(img.data(), img.stride, img.size(), charSize, &c.field, format) != 0) {
      LogDebugMessage("  CorrectErrorsByFormat() - Sts_InternalErr.");
      return PassResult{Next::Done, -5005};
    }
  } catch (...) {
    LogDebugMessage("EXCEPT!!! in QUORZEL_Read_Internal->CorrectErrorsByFormat()");
    Message("EXCEPT!!! in QUORZEL_Read_Internal->CorrectErrorsByFormat()");
    throw StepFailed{};
  }
  const int32_t unread = ResolveUnreadSymbols(&c.field);
  if (unread > 0) LogDebugMessage("  " + std::to_string(unread) + " unread symbol(s) read as their best MRZ character");
  auto t4 = Clock::now();
  g_timings.correction += Ms(t3, t4);
  code = 0;
  Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(9)...", "EXCEPT!!! in QUORZEL_Read_Internal(9)", true, [&] {
    LogDebugMessage("  ParserByFormat()...");
    if (SetMemForResultByFormat(&text, format) != 0) {
      LogDebugMessage("  SetMemForResultByFormat() - Sts_InternalErr.");
      code = -5005;
      return;
    }
    c.field.FieldIndx = text.pArrayFields[0].FieldIndx;
    CopyVisualField(&c.field, &text.pArrayFields[0]);
    text.pArrayFields[0].FontLayerNumber = static_cast<uint16_t>(c.FormatIndex);
    ClearVisualField(&c.field);
    if (Field0_ParserByFormat(&text, format) != 0) {
      LogDebugMessage("  Field0_ParserByFormat() - Sts_InternalErr.");
      code = -5005;
      return;
    }
    c.MrzType = format->MRZ_TypeID;
    if (CurrentDocFormat == 14 && ((c.MrzType == 1 && !o.DetectRotatedVisa) ||
                                   (c.MrzType == 2 && !o.DetectRotatedPassport && !o.DetectRotatedVisa))) {
      MainQualityResult().StrCount = 0;
      ClearTextResult(MainTextResult());
      code = -5008;
      return;
    }
    TDocMRZTestQuality& q = c.SecondPass ? SecondQualityResult() : MainQualityResult();
    q.MRZ_FORMAT = c.MrzType;
    q.DOC_FORMAT = c.MrzClass >= 0 && c.MrzClass <= 2 ? c.MrzClass : 3;
  });
  if (code != 0) return PassResult{Next::Done, code};
  Guarded("  EXCEPT!!! in MRZTestQualityFromIRImage50()", "EXCEPT!!! in QUORZEL_Read_Internal(10)", false, [&] {
    LogDebugMessage("  PRINT QUALITY INSPECTION...");
    const TQualityOptions* qo = c.qualityOptions && !MrzStripOnly ? c.qualityOptions : &kDefaultQualityOptions;
    ReadCustomOptions(qo, o.Resolution);
    PrintQualityState& pq = TestQuality();
    if (pq.ready && (pq.symbols_on || pq.position_on) &&
        CallIpp(ipp::ippiMirror_8u_C1IR, img.data(), img.stride, img.size(), ippAxsHorizontal) != ippStsNoErr)
      ReadCustomOptions(&kDefaultQualityOptions, o.Resolution);
    TDocMRZTestQuality* q = &MainQualityResult();
    if (c.SecondPass) {
      q = &SecondQualityResult();
      ReadCustomOptions(&kDefaultQualityOptions, o.Resolution);
    }
    LogDebugMessage("  Begin MRZTestQualityFromIRImage50()...");
    MRZTestQualityFromIRImage50(img.data(), img.size(), img.stride, &text, c.FormatIndex, q, o.Resolution);
    LogDebugMessage("  End   MRZTestQualityFromIRImage50()...");
  });
  g_timings.quality += Ms(t4, Clock::now());
  return AcceptMrzRead(c, text);
}

// Steps 10 and 11: the line search on the white region; 0 to go on.
int32_t ReadFromWhite(ReadContext& c) {
  const ModuleOptions& o = Options();
  detect::TMRZ_Strings& lines = *c.lines;
  int32_t code = 0;
  Guarded("  EXCEPT!!! in QUORZEL_Read_Internal(6)...", "EXCEPT!!! in QUORZEL_Read_Internal(6)", true, [&] {
    *c.lines = detect::TMRZ_Strings{};
    MainQualityResult().CONTRAST_PRINT = 0;
    if (!c.whiteLeft) {
      code = -5008;
      return;
    }
    // The white region as it was cut: the deskew of this pass turns it.
    WorkBitmap* white = GetWorkBitmap(kWhiteBitmap);
    if (BlackTopHat(*white, *c.blackhat) != 0) {
      code = -5005;
      return;
    }
    SaveDebug("mrzRegionBTH_W.bmp", *c.blackhat);
    int32_t st = 0;
    try {
      st = detect::DetectStringsInMRZImage(c.blackhat->data(), c.blackhat->stride, c.blackhat->size(), c.MrzClass,
                                           o.MrzPitchPx[0], lines);
    } catch (...) {
      Message("EXCEPT!!! in QUORZEL_Read_Internal->DetectStringsInMRZImage(White)");
      throw StepFailed{};
    }
    LogDebugMessage("  DetectStringsInMRZImage (White Image) Result = " + std::to_string(lines.Count) + " strings");
    SaveFramedLines("mrzRegion_StringRects__W.bmp", *c.blackhat, lines);
    if ((st == 0 && lines.Count >= 1 && lines.Count <= detect::kMaxMrzStrings) || c.SecondPass) {
      c.working = white;
      SetWhite(c, nullptr);
    } else {
      code = -5008;
    }
  });
  return code;
}

int32_t ReadBody(ReadContext& c, TResultContainerList** out) {
  const ModuleOptions& o = Options();
  CurrentDocFormat = -1;
  SetWorkingResolution(251);
  ReadResultList().Count = 0;
  try {
    ClearTextResult(MainTextResult());
    ClearTextResult(SecondTextResult());
    ResetQualityResult(MainQualityResult());
    ResetQualityResult(SecondQualityResult());
  } catch (...) {
    Message("Error QUORZEL_Read_Internal->ClearDocVisualExtendedInfo!");
    throw StepFailed{};
  }
  PointReadResultsAt(MainTextResult(), MainQualityResult());
  if (out) *out = &ReadResultList();
  if (!c.list) return -5001;
  if (c.list->Count == 0) return -5002;
  if (!o.Connected || !GetWorkBitmap(kRegionBitmap)) return 1;
  g_timings = ReadTimings{};
  auto t0 = Clock::now();
  int32_t code = PrepareMrzRegion(c);
  g_timings.preparation = Ms(t0, Clock::now());
  if (code != 0) return code;
  auto t1 = Clock::now();
  detect::TMRZ_Strings& lines = *c.lines;
  bool failed = false;
  int32_t st = 0;
  Guarded(
      "  EXCEPT!!! in DetectStringsInMRZImage(IR Image)...",
      "EXCEPT!!! in QUORZEL_Read_Internal->DetectStringsInMRZImage()", false, [&] {
        lines = detect::TMRZ_Strings{};
        LogDebugMessage("  DetectStringsInMRZImage (IR Image)...");
        st = detect::DetectStringsInMRZImage(c.blackhat->data(), c.blackhat->stride, c.blackhat->size(), c.MrzClass,
                                             o.MrzPitchPx[0], lines);
        if (lines.Count > detect::kMaxMrzStrings || lines.Count < 0) lines.Count = 0;
        c.savedIrAngle = lines.Count > 0 ? lines.Angle : 0.0;
        LogDebugMessage("  DetectStringsInMRZImage (IR Image) Result = " + std::to_string(lines.Count) + " strings");
      });
  int32_t passing = 0;
  Guarded("  EXCEPT!!! in ippGetHistogram_8u_C1R()", "EXCEPT!!! in QUORZEL_Read_Internal->ippGetHistogram_8u_C1R()",
          false, [&] {
            LogDebugMessage("  Detect DD in Strings (IR Image)...");
            for (int32_t i = 0; i < lines.Count; ++i) {
              const detect::TRectI& r = lines.Strings[i].Rect;
              int32_t range = 0, dark = 0, bright = 0;
              if (RectLevelRange(c.working->data(), c.working->stride,
                                 IppiRect{r.left, r.top, r.right - r.left, r.bottom - r.top}, 1, &range, &dark,
                                 &bright) == 0 &&
                  range >= kLowestContrast)
                ++passing;
            }
            SaveFramedLines("mrzRegion_StringRects_IR.bmp", *c.blackhat, lines);
          });
  failed = st != 0 || lines.Count == 0 || passing < (c.MrzClass != 0 ? 2 : 1);
  g_timings.detection += Ms(t1, Clock::now());
  bool white = false;
  if (failed && c.whiteLeft) {
    c.savedIrAngle = 0;
    LogDebugMessage("  READFROMWHITE (don\"t Find Strings in IR image) ...");
    white = true;
  }
  for (int guard = 0; guard < 4; ++guard) {
    if (white) {
      if ((code = ReadFromWhite(c)) != 0) return code;
    }
    const PassResult r = RunPass(c);
    if (r.next == Next::Done) return r.code;
    white = true;
  }
  return -5008;
}

}  // namespace

namespace {

bool ReadGaveText();

struct ReadTry {
  int32_t code = 0;
  int32_t width = 0, height = 0;  // of the image read, 0 when none
  int32_t resolution = 0;         // the source resolution used
};

ReadTry& LastReadSize() {
  static ReadTry last;
  return last;
}

ReadTry ReadOnce(const TResultContainerList* list, const int32_t* docFormat, const TQualityOptions* qualityOptions,
                 TResultContainerList** out, int32_t resolutionGuess) {
  ReadContext c;
  c.list = list;
  c.resolutionGuess = resolutionGuess;
  c.callFormat = docFormat ? *docFormat : -1;
  c.qualityOptions = qualityOptions;
  c.turned11or13 = docFormat && (*docFormat == 11 || *docFormat == 13);
  c.turned14 = docFormat && *docFormat == 14;
  int32_t code = 0;
  try {
    code = ReadBody(c, out);
  } catch (const StepFailed&) {
    code = -5006;
  }
  try {
    FreeRawImage(&c.dib);
    ClearVisualField(&c.field);
    WorkImage = ReadImage{};
    SetWhite(c, nullptr);
    if (code != 0) {
      ClearTextResult(MainTextResult());
      ResetQualityResult(MainQualityResult());
      // The entries point at the emptied main records again, also when the
      // white pass had been chosen before the finishing failed.
      TResultContainerList& l = ReadResultList();
      const uint32_t count = l.Count;
      PointReadResultsAt(MainTextResult(), MainQualityResult());
      l.Count = count;
    }
  } catch (...) {
    LogDebugMessage("  EXCEPT!!! in ClearDocVisualExtendedField(1)!");
  }
  ReadTry t;
  t.code = code;
  if (c.primary.raw) t.width = c.primary.width, t.height = c.primary.height;
  t.resolution = c.sourceResolution;
  return t;
}

}  // namespace

std::vector<int32_t> SmallImageResolutions(int32_t width, int32_t height, int32_t used) {
  std::vector<int32_t> out;
  // An image at or above the working resolution keeps the single read.
  if (width <= 0 || height <= 0 || width >= kSmallImageWidth) return out;
  // The image taken as the document itself: a passport page (ID-3), a card
  // (ID-1) or an ID-2 document, their widths at 251 dots per inch, and as a
  // passport page photographed with a margin around it.
  for (const int32_t documentWidth : {1170, 830, 1000, 1400}) {
    const int32_t dpi = width * 251 / documentWidth;
    if (dpi < kLowestGuessedResolution || dpi >= 240) continue;
    bool near = std::abs(dpi - used) * 10 < used;
    for (const int32_t d : out) near = near || std::abs(dpi - d) * 10 < d;
    if (!near) out.push_back(dpi);
  }
  return out;
}

int32_t QuorzelReadInternal(const TResultContainerList* list, const int32_t* docFormat,
                            const TQualityOptions* qualityOptions, TResultContainerList** out) {
  const ReadTry t = ReadOnce(list, docFormat, qualityOptions, out, 0);
  LastReadSize() = ReadTry{t.code, t.width, t.height, t.resolution};
  return t.code;
}

namespace {

int32_t TurnedFormat(int32_t f) {
  const ModuleOptions& o = Options();
  switch (f) {
    case 0:
      return 11;
    case 1:
      return 13;
    case 2:
      return o.DetectRotatedPassport || o.DetectRotatedVisa ? 14 : 2;
    case 10:
      return 12;
    case 12:
      return 10;
    default:
      return f;
  }
}

// True when the read's text came with every check digit verified.
bool ReadVerified() {
  const TResultContainer* e = FindContainerByType(kQualityResultType, &ReadResultList());
  return e && e->buffer && reinterpret_cast<const TDocMRZTestQuality*>(e->buffer)->CHECK_SUMS != 0;
}

bool ReadGaveText() {
  const TResultContainer* e = FindContainerByType(kTextResultType, &ReadResultList());
  if (!e || !e->buffer) return false;
  return reinterpret_cast<const TDocVisualExtendedInfo*>(e->buffer)->nFields > 0;
}

}  // namespace

namespace {

// A small image whose MRZ was found neither as it is nor turned (or read
// at its own size without verified check digits): its characters may be
// smaller than the resolution it carries says (web photographs carry 72, 96
// or none at all); it is read again at the resolutions the image has as a
// whole document, the region brought up to the working resolution. The
// first of those reads whose check digits all verify is kept: a read
// brought up from a guessed resolution stands on its check digits alone.
// The first read's document format stays when none does.
int32_t ReadSmallImageAgain(const TResultContainerList* list, const int32_t* docFormat,
                            const TQualityOptions* qualityOptions, TResultContainerList** out, const ReadTry& first,
                            int32_t result) {
  const int32_t format = CurrentDocFormat;
  bool tried = false;
  for (const int32_t dpi : SmallImageResolutions(first.width, first.height, first.resolution)) {
    tried = true;
    LogDebugMessage("  Small image, read again at " + std::to_string(dpi) + " dpi...");
    try {
      const ReadTry again = ReadOnce(list, docFormat, qualityOptions, out, dpi);
      if (again.code == 0 && ReadGaveText() && ReadVerified()) return again.code;
    } catch (...) {
      LogDebugMessage("  EXCEPT!!! in QUORZEL_Read_Internal(small image)...");
    }
  }
  // An unverified text the last of them left is not handed out.
  if (tried && ReadGaveText()) {
    ClearTextResult(MainTextResult());
    ClearTextResult(SecondTextResult());
    ResetQualityResult(MainQualityResult());
    ResetQualityResult(SecondQualityResult());
    PointReadResultsAt(MainTextResult(), MainQualityResult());
  }
  CurrentDocFormat = format;
  return result;
}

// A small image read at its own size whose check digits do not verify may
// be read right brought up: that read is kept when its check digits verify,
// else the first read is made again and stays.
int32_t ReadUnverifiedSmallImageAgain(const TResultContainerList* list, const int32_t* docFormat,
                                      const TQualityOptions* qualityOptions, TResultContainerList** out,
                                      const ReadTry& first, int32_t result) {
  if (ReadVerified() || first.resolution != Options().Resolution ||
      SmallImageResolutions(first.width, first.height, first.resolution).empty())
    return result;
  LogDebugMessage("  Small image read unverified: brought up...");
  const int32_t again = ReadSmallImageAgain(list, docFormat, qualityOptions, out, first, -5008);
  if (again == 0) return again;
  LogDebugMessage("  Small image: the first read stays...");
  return QuorzelReadInternal(list, docFormat, qualityOptions, out);
}

// A read the caller starts with the turned passport format (14) looks for
// the turned passport and turns its rectangles back: while it runs, the
// option DetectRotatedPassport is set and Turned180Requested is true. The
// reads a small image is read again with belong to the same call and run
// so too. Both go back to what they were when the scope ends, also on an
// exception.
class TurnedPassportRequest {
 public:
  explicit TurnedPassportRequest(const int32_t* docFormat) : saved_(Options().DetectRotatedPassport) {
    if (docFormat && *docFormat == 14) Options().DetectRotatedPassport = Turned180Requested = true;
  }
  ~TurnedPassportRequest() {
    Options().DetectRotatedPassport = saved_;
    Turned180Requested = false;
  }
  TurnedPassportRequest(const TurnedPassportRequest&) = delete;
  TurnedPassportRequest& operator=(const TurnedPassportRequest&) = delete;

 private:
  bool saved_;
};

}  // namespace

int32_t QuorzelRead(const TResultContainerList* list, int32_t* docFormat, const TQualityOptions* qualityOptions,
                    TResultContainerList** out) {
  if (!out) return -5001;
  ModuleOptions& o = Options();
  const auto start = Clock::now();
  LogDebugMessage("  Begin QUORZEL_Read_Internal()...");
  ShiftExpiryDate = ReadShiftExpiryDate(list);
  int32_t result = 0;
  bool raised = false;
  {
    const TurnedPassportRequest turnedPassport(docFormat);
    try {
      result = QuorzelReadInternal(list, docFormat, qualityOptions, out);
    } catch (...) {
      raised = true;
    }
  }
  auto report = [&](int32_t r) {
    LogDebugMessage("  Result DocFormat = " + std::string(docFormat ? DocFormatName(*docFormat) : ""));
    return r;
  };
  auto exceptional = [&](int32_t soFar) {
    LogDebugMessage("  EXCEPT!!! in QUORZEL_Read_Internal(Result=" + std::to_string(soFar) + ")...");
    Message("EXCEPT!!! in QUORZEL_Read_Internal(Result=" + std::to_string(soFar) + ")");
    ReadResultList().Count = 0;
    return report(-5006);
  };
  if (raised) return exceptional(result);
  const ReadTry first = LastReadSize();
  LogDebugMessage("  End QUORZEL_Read_Internal(), Result = " + std::to_string(result));
  LogDebugMessage("  ProcessTime = " + std::to_string(RoundHalfEven(Ms(start, Clock::now()))) + " mc");
  const int32_t cur = CurrentDocFormat;
  const bool mayTurn =
      cur == 0 || cur == 1 || cur == 10 || cur == 12 || (cur == 2 && (o.DetectRotatedPassport || o.DetectRotatedVisa));
  // A small image read again is read as the caller asked.
  auto readSmallAgain = [&](auto&& again) {
    const TurnedPassportRequest turnedPassport(docFormat);
    return again(list, docFormat, qualityOptions, out, first, result);
  };
  if (ReadGaveText()) return report(readSmallAgain(ReadUnverifiedSmallImageAgain));
  if (!mayTurn) return report(readSmallAgain(ReadSmallImageAgain));
  LogDebugMessage("   Search MRZ on TurnImage...");
  // A caller's format without a turned counterpart (3 when unknown) turns
  // the format the read found instead.
  int32_t base = docFormat ? *docFormat : cur;
  if (TurnedFormat(base) == base) base = cur;
  const int32_t turned = TurnedFormat(base);
  LogDebugMessage("  Begin QUORZEL_Read_Internal(TurnImage)...");
  try {
    result = QuorzelReadInternal(list, &turned, qualityOptions, out);
  } catch (...) {
    raised = true;
  }
  if (raised) return exceptional(result);
  LogDebugMessage("  End QUORZEL_Read_Internal(TurnImage)...");
  LogDebugMessage("  ProcessTime = " + std::to_string(RoundHalfEven(Ms(start, Clock::now()))) + " mc");
  // A caller's format without a turned counterpart becomes the format the
  // turned read used, so that the caller learns how the page lay.
  if (ReadGaveText() && docFormat)
    *docFormat = TurnedFormat(*docFormat) == *docFormat ? turned : TurnedFormat(*docFormat);
  if (!ReadGaveText()) result = readSmallAgain(ReadSmallImageAgain);
  return report(result);
}

int32_t QuorzelReadSdk(const TResultContainerList* list, int32_t* docFormat, const TQualityOptions* qualityOptions,
                       TResultContainerList** out) {
  LogDebugMessage("  Start QUORZEL_Read_SDK()");
  TResultContainerList& l = ReadResultList();
  l.List[0] = TResultContainer{kTextResultType, 0, 12, nullptr, 0, nullptr, 0, 0};
  l.List[1] = TResultContainer{kQualityResultType, 0, sizeof(TDocMRZTestQuality), nullptr, 0, nullptr, 0, 0};
  l.Count = 0;
  int32_t result = -5001;
  if (out) {
    *out = &l;
    try {
      result = QuorzelRead(list, docFormat, qualityOptions, out);
    } catch (...) {
      result = -5006;
    }
  }
  LogDebugMessage("  End QUORZEL_Read_SDK()");
  NotifyResult(result);
  return result;
}

}  // namespace quorzel

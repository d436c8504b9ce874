#include "mainproc/HostImages.h"

#include <cmath>
#include <cstring>

#include "common/images/dib.h"
#include "common/log/logger.h"
#include "devices/ReaderDevice.h"
#include "results/json/json_members.h"
#include "results/json/json_text.h"

namespace lumtar {

namespace {

constexpr char kLogTag[] = "Lumtar40::LoadExternalImages";

struct SizeRange {
  double minWidth, maxWidth, minHeight, maxHeight;
};

// ISO/IEC 7810 ID-1, ID-2, ID-3, an open ID-3 passport (two pages) and ISO 216
// A4, each within 5 %.
constexpr SizeRange kStandardSizes[] = {
    {81.32, 89.88, 51.3, 56.7},       // ID-1 85.60 x 53.98
    {99.75, 110.25, 70.3, 77.7},      // ID-2 105 x 74
    {118.75, 131.25, 83.6, 92.4},     // ID-3 125 x 88
    {118.75, 131.25, 167.2, 184.8},   // ID-3 double page 125 x 176
    {282.15, 311.85, 199.5, 220.5},   // A4 297 x 210
};

bool Within(double w, double h, const SizeRange& r) {
  return w >= r.minWidth && w <= r.maxWidth && h >= r.minHeight && h <= r.maxHeight;
}

int64_t SizeOfBits(const BITMAPINFOHEADER& h) {
  if (h.biSizeImage != 0) return h.biSizeImage;
  return static_cast<int64_t>(DibStride(h.biBitCount, h.biWidth)) * std::abs(h.biHeight);
}

void Log(int32_t level, const std::string& text) { common::log::get_logger()->log(kLogTag, level, "{}", text); }

}  // namespace

bool IsStandardDocumentSize(const TRawImageContainer* image) {
  if (!image || !image->bmi || !image->bits) return true;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  if (h.biXPelsPerMeter <= 0 || h.biYPelsPerMeter <= 0) return true;
  const double w = static_cast<double>(h.biWidth) / h.biXPelsPerMeter * 1000.0;
  const double ht = static_cast<double>(std::abs(h.biHeight)) / h.biYPelsPerMeter * 1000.0;
  for (const SizeRange& r : kStandardSizes)
    if (Within(w, ht, r) || Within(ht, w, r)) return true;
  return false;
}

bool IsResizeByResolutionDisabled(const std::string& json) {
  if (json.empty()) return false;
  const rapidjson::Document document = ParseJsonText(json);
  if (document.HasParseError() || !document.IsObject()) return false;
  const rapidjson::Value& params = JsonMemberOrNull(document, "processParam");
  if (!params.IsObject()) return false;
  const rapidjson::Value& flag = JsonMemberOrNull(params, "disableResizeByResolution");
  return flag.IsBool() && flag.GetBool();
}

int32_t HostImageResolution(const TRawImageContainer* image, bool trustDpi, uint32_t mask) {
  if (!image || !image->bmi) return 0;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  // The smaller value decides whether the resolution is believed; a known
  // resolution is the horizontal one, the direction the text lines run.
  const int32_t r = std::min(h.biXPelsPerMeter, h.biYPelsPerMeter);
  if (r <= 0 || r < kMinHostResolution) return 0;
  if (!trustDpi && (mask & 0x10)) {
    const double area = (static_cast<double>(h.biWidth) * 1000.0 / r) * (std::abs(h.biHeight) * 1000.0 / r);
    if (area < 3929.0 || area > 66000.0) return 0;
  }
  return h.biXPelsPerMeter;
}

namespace {

// The border and the 8-bit companion of a converted host image.
std::unique_ptr<TScannedImage> FinishHostImage(std::unique_ptr<TScannedImage> record, const HostImageConversion& how) {
  TDib& dib = record->image;
  if (how.border) {
    const int32_t w = dib.Width();
    const int32_t h = dib.Height();
    SetDibCanvasSize(&dib, w + 2 * static_cast<int32_t>(0.1 * w), h + 2 * static_cast<int32_t>(0.1 * h), true);
  }
  // The 8-bit companion of the record; both ways below write every pixel
  // of it.
  if (record->image8.CreateForOverwrite(dib.Width(), dib.Height(), 8) == S_OK) {
    if (dib.BitCount() == 8) {
      record->image8.Assign(&dib);
    } else {
      ConvertDibToGray(dib.header, dib.bits, record->image8.header, record->image8.bits);
    }
    record->image8.SetResolution(dib.Header().biXPelsPerMeter, dib.Header().biYPelsPerMeter);
  }
  return record;
}

}  // namespace

std::unique_ptr<TScannedImage> ConvertHostImage(const TResultContainer& container, int32_t resolution,
                                                const HostImageConversion& how, std::string& why) {
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(container.buffer);
  if (!raw || !raw->bmi || !raw->bits) {
    why = "no image";
    return nullptr;
  }
  const BITMAPINFOHEADER& in = raw->bmi->bmiHeader;
  const int32_t width = in.biWidth;
  const int32_t height = std::abs(in.biHeight);
  if (width <= 0 || height <= 0 || in.biBitCount == 0) {
    why = "no image";
    return nullptr;
  }
  auto record = std::make_unique<TScannedImage>();
  record->light = container.light;
  record->listIndex = static_cast<int32_t>(container.page_idx);
  const int32_t bits = in.biBitCount <= 8 ? 8 : 24;
  TDib& dib = record->image;
  const int64_t inSize = SizeOfBits(in);
  // A copy of the host's rows overwrites every byte of the new bitmap.
  const bool copied = inSize == static_cast<int64_t>(DibStride(bits, width)) * height;
  const int64_t pixels = static_cast<int64_t>(width) * height;
  const bool resized = pixels > kMaxHostImagePixels && (record->light & kKeepSizeLight) == 0 && !how.resizeDisabled;
  const bool greyed = IsInfraredLike(record->light) && bits != 8;
  if (copied && !resized && !greyed && how.turnPortrait && width < height) {
    // A portrait page kept at its size and depth: turned straight from the
    // host's rows into the page bitmap, the bitmap the copy and the turn
    // below make, without the copy. (The copy's palette would be replaced
    // by the turned bitmap's grey one.)
    TDib rows;
    if (rows.Create(1, 1, bits) != S_OK) {
      why = "no memory";
      return nullptr;
    }
    rows.FreeBits();
    rows.Header().biWidth = width;
    rows.Header().biHeight = height;
    rows.SetResolution(resolution, resolution);
    if (dib.CreateForOverwrite(height, width, bits) != S_OK || !dib.bits) {
      why = "no memory";
      return nullptr;
    }
    // Without a border the 8-bit companion is the turned bitmap's grey: a
    // colour page's is made band by band as the turn writes the rows, the
    // grey FinishHostImage would make of the whole turned bitmap afterwards.
    TDib& grey = record->image8;
    if (bits == 24 && !how.border && grey.CreateForOverwrite(height, width, 8) == S_OK && grey.bits &&
        RotateDibDataWithGray(rows.header, dib.header, raw->bits, dib.bits, grey.header, grey.bits, 900)) {
      grey.SetResolution(dib.Header().biXPelsPerMeter, dib.Header().biYPelsPerMeter);
      return record;
    }
    if (!RotateDibData(rows.header, dib.header, raw->bits, dib.bits, 900)) {
      why = "no memory";
      return nullptr;
    }
    return FinishHostImage(std::move(record), how);
  }
  if ((copied ? dib.CreateForOverwrite(width, height, bits) : dib.Create(width, height, bits)) != S_OK || !dib.bits) {
    why = "no memory";
    return nullptr;
  }
  if (copied && !resized && !greyed && bits == 24 && !how.border && !(how.turnPortrait && width < height)) {
    // A colour page kept as it is, without a border: the copy of the host's
    // rows (taken as they lie, as the copy below takes them) writes the
    // 8-bit companion too, the grey FinishHostImage would make of the whole
    // copy afterwards.
    TDib& grey = record->image8;
    if (grey.CreateForOverwrite(width, height, 8) == S_OK && grey.bits &&
        CopyDibWithGray(dib.header, raw->bits, dib.header, dib.bits, grey.header, grey.bits)) {
      dib.SetResolution(resolution, resolution);
      grey.SetResolution(dib.Header().biXPelsPerMeter, dib.Header().biYPelsPerMeter);
      return record;
    }
  }
  const int64_t outSize = dib.Header().biSizeImage;
  // The host's bitmap: the converters read its rows as they are stored,
  // bottom-up or top-down, as the copy below takes them.
  BITMAPINFO* source = raw->bmi;
  if (inSize < outSize) {
    if (in.biBitCount >= bits) {
      Log(common::log::level::Warning, "deleting image, bad bits: " + std::to_string(in.biBitCount));
      why = "bad bits";
      return nullptr;
    }
    if (bits == 8) {
      Log(common::log::level::Info, "making 8-bit grayscale");
      if (!ConvertDibToGray(source, raw->bits, dib.header, dib.bits)) {
        why = "conversion failed";
        return nullptr;
      }
    } else {
      // A 16-bit page is smaller than its 24-bit record too: its pixels are
      // made colour, where the grey rows of an 8-bit conversion would fill a
      // third of the colour bitmap.
      Log(common::log::level::Info, "making 24-bit color");
      if (!ConvertDibTo24Bit(source, raw->bits, dib.header, dib.bits)) {
        why = "conversion failed";
        return nullptr;
      }
    }
  } else if (inSize > outSize) {
    if (in.biBitCount <= 8) {
      Log(common::log::level::Warning, "deleting image, bad bits: " + std::to_string(in.biBitCount));
      why = "bad bits";
      return nullptr;
    }
    Log(common::log::level::Info, "making 24-bit color");
    if (!ConvertDibTo24Bit(source, raw->bits, dib.header, dib.bits)) {
      why = "conversion failed";
      return nullptr;
    }
  } else {
    std::memcpy(dib.bits, raw->bits, static_cast<size_t>(outSize));
    if (bits == 8) std::memcpy(dib.header->bmiColors, raw->bmi->bmiColors, 256 * sizeof(RGBQUAD));
  }
  dib.SetResolution(resolution, resolution);

  if (resized) {
    const double f = std::sqrt(static_cast<double>(kMaxHostImagePixels) / static_cast<double>(pixels));
    Log(common::log::level::Info, "Image too big. Resizing by " + std::to_string(f) + ".");
    ResizeImage(&dib, static_cast<int32_t>(width * f), static_cast<int32_t>(height * f));
  }
  if (IsInfraredLike(record->light) && dib.BitCount() != 8) {
    TDib grey;
    if (grey.Create(dib.Width(), dib.Height(), 8) == S_OK && ConvertDibToGray(dib.header, dib.bits, grey.header, grey.bits)) {
      grey.SetResolution(dib.Header().biXPelsPerMeter, dib.Header().biYPelsPerMeter);
      dib.Assign(&grey);
    }
  }
  if (how.turnPortrait && dib.Width() < dib.Height()) RotateDib(&dib, 900);
  return FinishHostImage(std::move(record), how);
}


}  // namespace lumtar

/*
 * Finds the document format of a result list from several kinds of evidence, fits images and
 * positions to a format, and reads the capture device record. The format readers each look at one
 * source and report absence by a neutral code; getDocFormat asks them in the caller's order and
 * takes the first real answer. Image questions go through one lookup of the first sized raw image.
 * Fitting goes through docFormatScales, which computes the factors that one caller applies to the
 * images and the others to position sizes. No state is kept outside the list or holder passed in.
 */
#include "procmgr/helpers/format_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "common/images/document_format.h"
#include "common/images/raw_image_geometry.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"
#include "results/records/device_type_records.h"
#include "results/records/visual_field_records.h"

namespace rclhelp {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrzText = 3;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kDeviceType = 82;
constexpr uint32_t kDocFormatRotated = 94;
constexpr uint32_t kDocFormat = 95;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint32_t kMrzTypeField = 35;
constexpr int32_t kNoFormat = 3;

struct ImageFacts {
  int32_t width = 0;
  int32_t height = 0;
  int32_t ppm = 0;
};

// Gives all zeros when the buffer or the bitmap header is missing, which callers treat as an image
// without size.
ImageFacts headerFacts(const TResultContainer& c) {
  ImageFacts facts;
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
  if (raw == nullptr || raw->bmi == nullptr) return facts;
  facts.width = raw->bmi->bmiHeader.biWidth;
  facts.height = std::abs(raw->bmi->bmiHeader.biHeight);
  facts.ppm = raw->bmi->bmiHeader.biXPelsPerMeter;
  return facts;
}

// The first raw image with a non-zero size, else the last one with a buffer.
ImageFacts firstSizedImage(const TResultContainerList* list) {
  ImageFacts last;
  for (TResultContainer* c : findContainersInList(list, kRawImage)) {
    if (c->buffer == nullptr) continue;
    const ImageFacts facts = headerFacts(*c);
    if (facts.width != 0 && facts.height != 0) return facts;
    last = facts;
  }
  // Reached when no image has both sides non-zero; the facts may then still carry a resolution or
  // a single side.
  return last;
}

float formatRatio(int32_t format, float& width, float& height) {
  // Cleared first so that a format for which the table stores no size yields ratio 0, which the
  // caller skips.
  width = height = 0;
  common::images::GetDocumentFormatSizeMm(format, &width, &height);
  return height == 0 ? 0.f : width / height;
}

int32_t internalFormat(const TResultContainerList* list, uint32_t type) {
  const TResultContainer* c = findContainerInList(list, type);
  if (c == nullptr) return kNoFormat;
  // The format code is held in the pointer value itself, so this buffer must never be
  // dereferenced. A null buffer therefore means format 0, not a missing record.
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(c->buffer));
}

const TDeviceTypeInfo* firstDeviceWithBuffer(const TResultContainerList* list) {
  for (TResultContainer* c : findContainersInList(list, kDeviceType))
    if (c->buffer != nullptr) return reinterpret_cast<const TDeviceTypeInfo*>(c->buffer);
  return nullptr;
}

}  // namespace

int32_t getMrzDocFormat(const TResultContainerList* list) {
  const TResultContainer* c = findContainerInList(list, kMrzText);
  if (c == nullptr || c->buffer == nullptr) return -1;
  const auto& info = *reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
  if (info.pArrayFields == nullptr) return -1;
  for (uint32_t i = 0; i < info.nFields; ++i) {
    const TDocVisualExtendedField& field = info.pArrayFields[i];
    // The first field of this type decides: a missing or unknown text there ends the search with
    // -1, without trying later fields. The comparison is exact, and the index of the matching name
    // is the format code, so "ID-3" gives 2.
    if (field.FieldType != kMrzTypeField) continue;
    if (field.Buf_Text == nullptr) return -1;
    static const char* const kNames[] = {"ID-1", "ID-2", "ID-3"};
    for (int32_t f = 0; f < 3; ++f)
      if (std::strcmp(field.Buf_Text, kNames[f]) == 0) return f;
    return -1;
  }
  return -1;
}

int32_t getDocFormatBySize(const TResultContainerList* list, float tolerance, int32_t* resolution) {
  const ImageFacts image = firstSizedImage(list);
  // Ordering the sides makes an upright image compare like one lying on its side.
  const float longSide = static_cast<float>(std::max(image.width, image.height));
  const float shortSide = static_cast<float>(std::min(image.width, image.height));
  if (image.ppm != 0) {
    if (resolution != nullptr) *resolution = image.ppm;
    // Pixels divided by pixels per metre, times 1000, gives millimetres: 1250 pixels at 10000 per
    // metre are 125 mm.
    return common::images::FindDocumentFormatBySize(longSide / image.ppm * 1000.f, shortSide / image.ppm * 1000.f,
                                                    tolerance);
  }
  int32_t found = common::images::kDocFormatNone;
  float best = 1.f;
  if (shortSide > 0) {
    for (int32_t format : {common::images::kDocFormatId1, common::images::kDocFormatId3}) {
      float fw = 0, fh = 0;
      const float ratio = formatRatio(format, fw, fh);
      if (ratio == 0) continue;
      // The distance is relative to the format's ratio: an image ratio of 1.6 against 1.585 gives
      // about 0.009. Capped at 1 and compared with `best` strictly, a ratio off by 100 percent or
      // more is never chosen, whatever the tolerance, and on a tie the format tried first stays.
      const float d = std::min(1.f, std::fabs(longSide / shortSide - ratio) / ratio);
      if (d <= tolerance && d < best) {
        best = d;
        found = format;
      }
    }
  }
  // Without a stored resolution, the long side is taken to span the format's width: 1250 pixels
  // over 125 mm give 10000 pixels per metre. A width of 0 in the table gives 0 instead of a
  // division by zero.
  if (resolution != nullptr) {
    float fw = 0, fh = 0;
    common::images::GetDocumentFormatSizeMm(found, &fw, &fh);
    *resolution = fw == 0 ? 0 : static_cast<int32_t>(longSide / fw * 1000.f);
  }
  return found;
}

std::vector<int32_t> guessDocFormats(const TResultContainerList* list, int32_t* resolution) {
  const int32_t mrz = getMrzDocFormat(list);
  if (mrz == -1) return {getDocFormatBySize(list, 0.07f, resolution)};
  // With an MRZ format to compare against, the size match is looser, 0.2 in place of 0.07. When
  // the two disagree the size wins, except for the pair below, where both formats are returned
  // with the size's first. An ID-1 MRZ on an ID-3 sized image gives {2}.
  const int32_t size = getDocFormatBySize(list, 0.2f, resolution);
  if (size == mrz) return {mrz};
  if (size == common::images::kDocFormatId3 && mrz == common::images::kDocFormatId2) return {2, 1};
  return {size};
}

int32_t getChosenDocumentFormat(const TResultContainerList* list) {
  const TResultContainer* c = findContainerInList(list, kChosenCandidate);
  if (c == nullptr || c->buffer == nullptr) return kNoFormat;
  const auto* candidate = reinterpret_cast<const TOneCandidate*>(c->buffer);
  return candidate->ZelmIDList == nullptr ? kNoFormat : static_cast<int32_t>(candidate->ZelmIDList->dFormat);
}

int32_t getDocFormatFromList(const TResultContainerList* list) {
  const int32_t rotated = internalFormat(list, kDocFormatRotated);
  // A missing rotated record also reads as 3, so one test covers both absence and an explicit "no
  // format".
  return rotated != kNoFormat ? rotated : internalFormat(list, kDocFormat);
}

int32_t getFirstDocumentPositionFormat(RclHolder& holder) {
  const auto positions = getDocumentPositions(holder);
  return positions.empty() ? kNoFormat : static_cast<int32_t>(positions.front()->docFormat);
}

int32_t getDocFormat(RclHolder& holder, const std::vector<int32_t>& sources) {
  for (int32_t source : sources) {
    int32_t format = kNoFormat;
    switch (source) {
      case 3: format = getMrzDocFormat(&holder.list()); break;
      case 8:
      case 9: format = getChosenDocumentFormat(&holder.list()); break;
      case 85: format = getFirstDocumentPositionFormat(holder); break;
      case 95: format = getDocFormatFromList(&holder.list()); break;
      // This continues the loop over the sources, not the switch, so an unknown source skips the
      // test below.
      default: continue;
    }
    // Format 0 is a real answer (ID-1), so absence is tested by 3 and -1 and not by zero.
    if (format != kNoFormat && format != -1) return format;
  }
  return kNoFormat;
}

void setDocFormat(RclHolder& holder, int32_t format) {
  // The code is stored as the pointer value, the form internalFormat reads back; nothing is
  // allocated for it. A record of type 94 is not touched, so getDocFormatFromList still prefers it
  // when it holds a format.
  void* value = reinterpret_cast<void*>(static_cast<intptr_t>(format));
  const auto records = holder.findByType(kDocFormat);
  if (!records.empty()) {
    records.front()->buffer = static_cast<uint8_t*>(value);
  } else {
    TResultContainer c{};
    c.result_type = kDocFormat;
    c.buf_length = 8;
    c.buffer = static_cast<uint8_t*>(value);
    holder.addOwned(c);
  }
  for (TDocumentPosition* p : getDocumentPositions(holder)) p->docFormat = format;
}

int32_t getImageResolution(const TResultContainerList* list) { return firstSizedImage(list).ppm; }

std::pair<int32_t, int32_t> getImageSize(const TResultContainerList* list) {
  const ImageFacts image = firstSizedImage(list);
  // One missing side clears both, so callers get either a full size or {0, 0};
  // getImageSizeAndResolution passes the sides on as found.
  if (image.width == 0 || image.height == 0) return {0, 0};
  return {image.width, image.height};
}

int32_t getImageSizeAndResolution(const TResultContainerList* list, int32_t* resolution,
                                  std::pair<int32_t, int32_t>& size) {
  const ImageFacts image = firstSizedImage(list);
  if (resolution != nullptr) *resolution = image.ppm;
  size = {image.width, image.height};
  return 0;
}

bool haveEqualImageSizes(RclHolder& holder) { return holder.haveEqualImageSizes(); }

namespace {

// The factors that bring the image's aspect ratio to the format's (the
// format's table size, or `sizeMm` for 1000 and 1002, which receives the
// size used) by shrinking one axis, when they differ by more than 5 percent;
// `width` and `height` receive the size the image then has. False when the
// format or the image has no size.
bool docFormatScales(const ImageFacts& image, int32_t format, std::pair<float, float>& sizeMm, float& scaleX,
                     float& scaleY, int32_t& width, int32_t& height) {
  scaleX = scaleY = 1.f;
  width = image.width;
  height = image.height;
  // For 1000 and 1002 `sizeMm` is an input and must be filled by the caller; for other formats its
  // old content is overwritten from the table.
  if (format != 1000 && format != 1002) {
    sizeMm = {0.f, 0.f};
    common::images::GetDocumentFormatSizeMm(format, &sizeMm.first, &sizeMm.second);
  }
  // Callers rely on this test before dividing by the width in mm. On false the factors are already
  // 1 and the size is the image's own.
  if (sizeMm.second == 0 || sizeMm.first / sizeMm.second == 0 || image.width == 0 || image.height == 0) return false;
  const double e = static_cast<double>(sizeMm.first) / sizeMm.second;
  const double l = static_cast<double>(image.width) / image.height;
  if (std::fabs(l - e) / l > 0.05) {
    const double q = e / l;
    // The height that would give the wanted ratio at full width. If it is larger than the image,
    // the width shrinks instead, so no axis grows. For a 100 x 50 mm format, a 1000 x 1000 image
    // has q = 2 and becomes 1000 x 500 with scaleY 0.5; a 4000 x 1000 image has q = 0.5 and
    // becomes 2000 x 1000 with scaleX 0.5.
    const int32_t newHeight = static_cast<int32_t>(image.height / q);
    if (newHeight > image.height) {
      scaleX = static_cast<float>(q);
      width = static_cast<int32_t>(image.width * q);
    } else {
      scaleY = static_cast<float>(1.0 / q);
      height = newHeight;
    }
  }
  return true;
}

}  // namespace

int32_t adjustRawImagesToDocFormat(TResultContainerList* list, int32_t format, float& scaleX, float& scaleY,
                                   std::pair<float, float>& sizeMm) {
  const ImageFacts image = firstSizedImage(list);
  int32_t w = 0, h = 0;
  if (!docFormatScales(image, format, sizeMm, scaleX, scaleY, w, h)) return 0;
  bool resized = false;
  if (w != image.width || h != image.height) {
    common::images::ResizeRawImagesInList(list, w, h);
    resized = true;
  }
  // Uses the width after fitting, so 1000 pixels for a 100 mm format give 10000 pixels per metre.
  const int32_t n = static_cast<int32_t>(w / sizeMm.first * 1000.f);
  // An image without a resolution counts as fully changed, so it always gets one. Otherwise,
  // without a resize, a stored value within 5 percent of the new one is kept.
  const double change = image.ppm == 0 ? 1.0 : std::fabs(static_cast<double>(image.ppm - n)) / image.ppm;
  if (!resized && change <= 0.05) return 0;
  // The value comes from the first sized image but is written to every raw image with a header, on
  // both axes.
  for (TResultContainer* c : findContainersInList(list, kRawImage)) {
    auto* raw = reinterpret_cast<TRawImageContainer*>(c->buffer);
    if (raw == nullptr || raw->bmi == nullptr) continue;
    raw->bmi->bmiHeader.biXPelsPerMeter = n;
    raw->bmi->bmiHeader.biYPelsPerMeter = n;
  }
  return 0;
}

int32_t applyDocFormatToPositions(RclHolder& holder, int32_t format, std::pair<float, float>& sizeMm) {
  float kx = 1.f, ky = 1.f;
  // Must run before the loop, which needs its factors; they stay 1 when the format or the image
  // has no size, and the positions then only take the format.
  adjustRawImagesToDocFormat(&holder.list(), format, kx, ky, sizeMm);
  for (TDocumentPosition* p : getDocumentPositions(holder)) {
    p->docFormat = format;
    p->Height = static_cast<int32_t>(p->Height * ky);
    p->Width = static_cast<int32_t>(p->Width * kx);
    // One Dpi value serves both axes, so it is scaled by the mean of the factors: 1 and 0.5 turn
    // 300 into 225. The corners are not scaled.
    p->Dpi = static_cast<int32_t>(p->Dpi * (kx + ky) * 0.5f);
  }
  return 0;
}

int32_t updateDocumentPositionFormat(TResultContainerList* list, int32_t format, float widthMm, float heightMm) {
  std::pair<float, float> sizeMm{widthMm, heightMm};
  float kx = 1.f, ky = 1.f;
  int32_t w = 0, h = 0;
  // The result can be ignored, because the factors are 1 on failure and the format is still
  // written. As the images keep their shape, a second call with the same format computes the same
  // factors and scales the positions again.
  docFormatScales(firstSizedImage(list), format, sizeMm, kx, ky, w, h);
  for (TResultContainer* c : findContainersInList(list, kDocumentPosition)) {
    if (c->buffer == nullptr) continue;
    auto* p = reinterpret_cast<TDocumentPosition*>(c->buffer);
    p->docFormat = format;
    p->Width = static_cast<int32_t>(p->Width * kx);
    p->Height = static_cast<int32_t>(p->Height * ky);
    p->Dpi = static_cast<int32_t>(p->Dpi * (kx + ky) * 0.5f);
  }
  return 0;
}

int32_t getDeviceType(const TResultContainerList* list) {
  const TDeviceTypeInfo* device = firstDeviceWithBuffer(list);
  return device == nullptr ? -1 : static_cast<int32_t>(device->devType);
}

int32_t getDeviceTypeOrZero(const TResultContainerList* list) {
  const int32_t type = getDeviceType(list);
  return type == -1 ? 0 : type;
}

int32_t getDeviceId(RclHolder& holder) {
  const auto records = holder.findByType(kDeviceType);
  if (records.empty() || records.front()->buffer == nullptr) return 0;
  return static_cast<int32_t>(reinterpret_cast<const TDeviceTypeInfo*>(records.front()->buffer)->devId);
}

bool hasValidDeviceType(RclHolder& holder) {
  const int32_t type = getDeviceType(&holder.list());
  // Type 0 and a missing device both fall through to the device ID, so a record with type 0 and a
  // non-zero ID still counts as valid.
  if (type != 0 && type != -1) return true;
  return getDeviceId(holder) != 0;
}

bool isDeviceTypeInFixedSet(uint32_t deviceType) {
  // 0x10000003 lies inside the range but is not a member. The -1 of getDeviceType converts to
  // 0xFFFFFFFF here and gives false.
  static const std::unordered_set<uint32_t> kFixed = {0x10000001, 0x10000002, 0x10000004, 0x10000005,
                                                      0x10000006, 0x10000007, 0x10000008, 0x10000009,
                                                      0x1000000A, 0x1000000B, 0x1000000C};
  return kFixed.count(deviceType) != 0;
}

}  // namespace rclhelp

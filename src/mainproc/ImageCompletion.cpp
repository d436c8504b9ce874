// A grey stand-in for a missing infrared image and a full white image from
// the top and side white images. The OVD image of two frames is the reader's
// (TReaderDevice::AddOvdImageRecord).
#include "mainproc/ImageCompletion.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "api/Lumtar40.h"
#include "common/images/dib.h"
#include "common/log/function_scope.h"
#include "mainproc/FunctionalLibraries.h"

namespace lumtar {

namespace {

bool PageRangeOf(const TScannedImagesList& list, int32_t& lo, int32_t& hi) {
  if (list.items.empty()) return false;
  lo = INT32_MAX;
  hi = INT32_MIN;
  for (const auto& r : list.items) {
    lo = std::min(lo, r->page);
    hi = std::max(hi, r->page);
  }
  return true;
}

}  // namespace

}  // namespace lumtar

int32_t Lumtar40::AddGrayscaleIfNoIR(TScannedImagesList* list) {
  if (!list) return 0;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::AddGrayscaleIfNoIR");
  int32_t lo = 0, hi = 0;
  if (!lumtar::PageRangeOf(*list, lo, hi)) return 0;
  const std::vector<uint32_t> disregard = currentReader_ ? currentReader_->GetExtraLights() : std::vector<uint32_t>{};
  auto disregarded = [&](uint32_t light) { return std::find(disregard.begin(), disregard.end(), light) != disregard.end(); };
  std::vector<std::unique_ptr<TScannedImage>> added;
  for (int64_t page = lo; page <= hi; ++page) {
    const TScannedImage* white = nullptr;
    bool infrared = false;
    for (const auto& r : list->items) {
      if (r->page != page || disregarded(r->light)) continue;
      if (r->light == lumtar::kLightWhiteFront || r->light == lumtar::kLightWhiteFull) white = r.get();
      if (r->light == lumtar::kLightIrFull || r->light == lumtar::kLightIrFront || r->light == lumtar::kLightWhiteGray)
        infrared = true;
    }
    if (!white || infrared || !white->image.bits) continue;
    fs_.log("No IR image found. Creating ZOMA_Light_White_Gray.");
    auto grey = std::make_unique<TScannedImage>();
    grey->light = lumtar::kLightWhiteGray;
    grey->page = white->page;
    grey->listIndex = white->listIndex;
    grey->flags = white->flags;
    // The grey conversion of a 24- or 32-bit image writes every pixel of
    // the new bitmap; the 8-bit copy replaces it whole.
    const int32_t depth = white->image.BitCount();
    const bool written = depth == 8 || depth == 24 || depth == 32;
    if ((written ? grey->image.CreateForOverwrite(white->image.Width(), white->image.Height(), 8)
                 : grey->image.Create(white->image.Width(), white->image.Height(), 8)) != S_OK)
      continue;
    const int32_t resolution = white->image.Header().biXPelsPerMeter;
    // A 24- or 32-bit image's grey is written into the record's bitmap and,
    // band by band, into its 8-bit companion: the copy of that bitmap which
    // assigning it would make afterwards.
    if ((depth == 24 || depth == 32) && grey->image8.CreateForOverwrite(grey->image.Width(), grey->image.Height(), 8) == S_OK &&
        ConvertDibToGrayWithCopy(white->image.header, white->image.bits, grey->image.header, grey->image.bits,
                                 grey->image8.bits)) {
      grey->image.SetResolution(resolution, resolution);
      std::memcpy(grey->image8.header, grey->image.header, DibHeaderBytesForDepth(8));
      added.push_back(std::move(grey));
      continue;
    }
    if (white->image.BitCount() == 8) {
      grey->image.Assign(&white->image);
    } else if (!ConvertDibToGray(white->image.header, white->image.bits, grey->image.header, grey->image.bits)) {
      continue;
    }
    grey->image.SetResolution(resolution, resolution);
    grey->image8.Assign(&grey->image);
    added.push_back(std::move(grey));
  }
  std::lock_guard<std::recursive_mutex> lock(list->mutex);
  for (auto& r : added) list->items.push_back(std::move(r));
  return 0;
}

int32_t Lumtar40::AddImageFullIfNone(TScannedImagesList* list) {
  if (!list) return 0;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::AddImageFullIfNone");
  int32_t lo = 0, hi = 0;
  if (!lumtar::PageRangeOf(*list, lo, hi)) return 0;
  std::vector<std::unique_ptr<TScannedImage>> added;
  for (int64_t page = lo; page <= hi; ++page) {
    TScannedImage *full = nullptr, *top = nullptr, *side = nullptr;
    for (const auto& r : list->items) {
      if (r->page != page) continue;
      if (r->light == lumtar::kLightWhiteFull || r->light == lumtar::kLightWhiteFront) full = r.get();
      if (r->light == lumtar::kLightWhiteTop) top = r.get();
      if (r->light == lumtar::kLightWhiteSide) side = r.get();
    }
    if (full || !top || !side) continue;
    fs_.log("No White Full image found. Creating ZOMA_Light_White_Full.");
    auto made = std::make_unique<TScannedImage>();
    made->light = lumtar::kLightWhiteFull;
    made->page = top->page;
    // The joined image stands for the frames it is made of: it takes their
    // list index (the host's page number of a host image, the camera of a
    // reader's page), which the join also reads to pick the calibration.
    made->listIndex = top->listIndex;
    if (made->image.Create(top->image.Width(), top->image.Height(), 24) != S_OK) continue;
    made->image.SetResolution(top->image.Header().biXPelsPerMeter, top->image.Header().biYPelsPerMeter);
    // The colour compensator joins the top and the side image; a failed join
    // leaves the page without a full white image.
    if (!lumtar::Wrappers().color.MakeRGBFrom2RGB(&top->image, &side->image, &made->image, lumtar::kLightWhiteFull,
                                                 made->listIndex))
      continue;
    added.push_back(std::move(made));
  }
  std::lock_guard<std::recursive_mutex> lock(list->mutex);
  for (auto& r : added) list->items.push_back(std::move(r));
  return 0;
}

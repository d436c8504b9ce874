// Cropping and turning of the page images a reader holds, the lights of the
// next acquisition, and the reader indicator.
#include <algorithm>
#include <cstddef>
#include <cmath>

#include "api/ApiCodes.h"
#include "api/LibraryOptions.h"
#include "api/Lumtar40.h"
#include "common/log/function_scope.h"
#include "results/records/document_position_records.h"

namespace {

constexpr uint32_t kCropped = scanned::kCropped;

bool OnPage(const TScannedImage& image, int32_t page) {
  return (image.page == page || image.page == -1) && image.HasPixels();
}

bool Contains(const std::vector<uint32_t>& list, uint32_t light) {
  return std::find(list.begin(), list.end(), light) != list.end();
}

void AppendOnce(std::vector<uint32_t>& list, uint32_t light) {
  if (!Contains(list, light)) list.push_back(light);
}

// Whether a light of the reader's main list offers the mask. With `exact`
// only the mask itself (6 for 2 and 4; 512 or 3072 for 512) counts.
bool MainListOffers(const std::vector<uint32_t>& lights, uint32_t mask, bool exact) {
  for (uint32_t light : lights) {
    if (mask == 512) {
      if (light == 512 || light == 3072) return true;
      continue;
    }
    if (exact) {
      if (light == ((mask == 2 || mask == 4) ? 6u : mask)) return true;
      continue;
    }
    if (light == mask || ((mask == 2 || mask == 4) && light == 6)) return true;
    if (mask != 6) {
      if ((mask & 0x4) && light == 4) return true;
      if ((mask & 0x800000) && light == 0x800000) return true;
      if (mask != 24 && (mask & 0x10) && light == 16) return true;
    }
  }
  return false;
}

// The common decision of GetLightsToAcquire and AddLightIfSupported.
int32_t AddLight(const std::vector<uint32_t>& mainList, const std::vector<uint32_t>& extra, uint32_t mask,
                 bool exact, std::vector<uint32_t>& target) {
  bool offered = MainListOffers(mainList, mask, exact);
  if (!offered) {
    for (uint32_t light : extra) {
      if (mask == 512) {
        if (light == 3072 || light == 512) {
          AppendOnce(target, 512);
          return lumtar40::err::NoError;
        }
      } else if (light == ((mask == 2 || mask == 4) ? 6u : mask)) {
        offered = true;
      }
    }
  }
  if (offered) {
    if ((mask & 0xC00) == 0xC00) {
      AppendOnce(target, 1024);
      AppendOnce(target, 2048);
    } else {
      AppendOnce(target, mask);
    }
    return lumtar40::err::NoError;
  }
  if (mask == 0) {
    target.push_back(0);
    return lumtar40::err::NoError;
  }
  return lumtar40::err::LightIsNotAllowed;
}

}  // namespace

bool Lumtar40::Crop(TScannedImagesList* images) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::Crop");
  if (!images) return true;
  auto eligible = [this](const TScannedImage& image) {
    return (image.flags & scanned::kCanCrop) && !(image.flags & (kCropped | scanned::kExcluded)) &&
           OnPage(image, currentPage_);
  };
  const TResultContainer* position = FindResultByTypeAndPage(lumtar40::rtype::DocumentPosition, currentPage_);
  if (!position || !position->buffer || position->buf_length < offsetof(TDocumentPosition, Inverse)) {
    for (auto& image : images->items) {
      if (!image || !eligible(*image)) continue;
      image->flags |= kCropped;
      fs_.log("---------------------- Cropping ---------------------- end");
    }
    return true;
  }
  fs_.log("got TBoundsResult");
  const auto& head = *reinterpret_cast<const TDocumentPosition*>(position->buffer);
  RECT rect{0, 0, head.Width, head.Height};
  if (lumtar40::LibOptions().cropFixLeftBottom) {
    int32_t width = 0;
    int32_t height = 0;
    // The page's images may not have their page index yet.
    if (!images->FindImage(currentPage_, width, height)) images->FindImage(-1, width, height);
    rect.bottom = height;
    rect.right = std::min(width, head.Width + (head.LeftTop.x + head.LeftBottom.x) / 2);
    rect.top = std::max(0, height - (head.LeftBottom.y + head.RightBottom.y) / 2 - head.Height);
    if (currentReader_) {
      const double ppm = currentReader_->ResolutionPpm();
      rect.left = static_cast<int32_t>(std::trunc(ppm * 0.0013));
      rect.bottom = height - static_cast<int32_t>(std::trunc(ppm * 0.0016));
    }
  }
  fs_.log("Cropping");
  for (auto& image : images->items) {
    if (!image || !eligible(*image)) continue;
    fs_.log("---------------------- Cropping [{:#08X}] --- start", reinterpret_cast<uintptr_t>(image.get()));
    const bool empty = rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0;
    RECT r = rect;
    if (!empty && CropImage(&image->image, &r, false)) image->flags |= kCropped;
    fs_.log("---------------------- Cropping ---------------------- end");
  }
  return true;
}

bool Lumtar40::CropVisa(TScannedImagesList* images, const RECT* rect) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::CropVisa");
  if (!images || !rect) return false;
  for (auto& image : images->items) {
    if (!image || !(image->flags & scanned::kCanCrop) ||
        (image->flags & (scanned::kExcluded | scanned::kCroppedVisa)) || !OnPage(*image, currentPage_))
      continue;
    if (image->image.Width() <= rect->right - rect->left && image->image.Height() <= rect->bottom - rect->top)
      continue;
    fs_.log("---------------------- Cropping VISA [{:#08X}] --- start", reinterpret_cast<uintptr_t>(image.get()));
    RECT r = *rect;
    if (CropImage(&image->image, &r, false)) image->flags |= scanned::kCroppedVisa;
    fs_.log("---------------------- Cropping VISA ---------------------- end");
  }
  return true;
}

bool Lumtar40::Rotate(TScannedImagesList* images, int32_t turnCode, uint32_t doneMask) {
  if (!images) return false;
  if (turnCode < 10 || turnCode > 14) return true;
  const int32_t angle = turnCode == 10 ? 2700 : turnCode == 12 ? 900 : 1800;
  const bool exchange = turnCode == 10 || turnCode == 12;
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::Rotate");
  for (auto& image : images->items) {
    if (!image || !(image->flags & scanned::kCanTurn) || (image->flags & doneMask) || !OnPage(*image, currentPage_))
      continue;
    TDib& source = image->image;
    TDib turned;
    const int32_t width = exchange ? source.Height() : source.Width();
    const int32_t height = exchange ? source.Width() : source.Height();
    // The turn writes every pixel of the new bitmap (a bitmap without rows to
    // read gives a blank one).
    const bool written = source.Width() > 0 && source.Height() > 0 && source.bits;
    if ((written ? turned.CreateForOverwrite(width, height, source.BitCount())
                 : turned.Create(width, height, source.BitCount())) != S_OK ||
        !turned.bits)
      continue;
    fs_.log("---------------------- Rotating [{:#08X}] {}°--- start", reinterpret_cast<uintptr_t>(image.get()),
            angle / 10);
    if (RotateDibData(source.header, turned.header, source.bits, turned.bits, angle) &&
        source.TakeOver(&turned) == S_OK)
      image->flags |= doneMask;
    fs_.log("---------------------- Rotating ---------------------- end");
  }
  return true;
}

int32_t Lumtar40::GetLightsToAcquire(uint32_t mask) {
  std::vector<uint32_t> supported;
  std::vector<uint32_t> extra;
  if (currentReader_) {
    supported = currentReader_->GetSupportedLights();
    extra = currentReader_->extraLights;
  }
  return AddLight(supported, extra, mask, false, acquisitionLights_);
}

int32_t Lumtar40::AddLightIfSupported(uint32_t mask, std::vector<uint32_t>& target) {
  std::vector<uint32_t> extra;
  if (currentReader_) extra = currentReader_->extraLights;
  return AddLight(extra, extra, mask, true, target);
}

int32_t Lumtar40::SetDefaultLights() {
  acquisitionLights_.clear();
  requestedLights_.clear();
  std::vector<uint32_t> supported;
  std::vector<uint32_t> extra;
  if (currentReader_) {
    supported = currentReader_->GetSupportedLights();
    extra = currentReader_->extraLights;
  }
  for (uint32_t light : {6u, 0x800000u, 24u, 0x1000000u, 128u})
    if (Contains(supported, light) || Contains(extra, light)) AppendOnce(acquisitionLights_, light);
  requestedLights_ = acquisitionLights_;
  return 0;
}

int32_t Lumtar40::ClearLightLists() {
  acquisitionLights_.clear();
  requestedLights_.clear();
  return 0;
}

int32_t Lumtar40::AddRequestedLight(uint32_t mask) {
  AppendOnce(requestedLights_, mask);
  return 0;
}

int32_t Lumtar40::SetReaderLed(const uint32_t* state) {
  if (!state) return 0;
  if (currentReader_ && currentReader_ == documentHolder_) return currentReader_->SetLED(state);
  int32_t answer = 0;
  for (auto& reader : readers_) answer = reader->SetLED(state);
  return answer;
}

int32_t Lumtar40::SetReaderLedIfEnabled(const uint32_t* state) {
  return automaticLed ? SetReaderLed(state) : 0;
}

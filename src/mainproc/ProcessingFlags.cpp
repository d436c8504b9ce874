// The processing mask of a command, the lights it needs and their
// acquisition order, the MRZ redo decision, and the empty markers of the
// result store.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "api/ResultListOps.h"
#include "common/log/function_scope.h"
#include "devices/ReaderDevice.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/PageList.h"
#include "mainproc/PageStages.h"
#include "mainproc/wrappers/ProcessingSwitches.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/visual_field_records.h"

namespace {

using namespace lumtar::pipeline;

// Turns the mask a command asks for into shared state: the completed mask goes to the library
// state and to the switches, and the lights it calls for are gathered in acquisitionLights_, which
// is ordered in a separate step. The MRZ redo decision reads that stored mask and
// authCheckModeCopy, so SetupProcessingFlags has to run before it. The remaining methods work on
// what a shot has left behind: they fill in image resolutions, find the page range, and add or
// remove containers that hold no data.
bool Contains(const std::vector<uint32_t>& list, uint32_t light) {
  return std::find(list.begin(), list.end(), light) != list.end();
}

// The completed mask: implied bits added step by step.
uint32_t ImpliedBits(uint32_t m, uint32_t authMode) {
  // The order of the tests matters, because a bit set here is seen only by the tests below it.
  // Authenticity alone gains MrzFromReader and, through that, Mrz. This first test sees the
  // request as it came, so DocType or Graphics implied further down do not bring in Crop; Locate
  // is tested last so that it also follows a Crop added here.
  if (m & 0x100006A4u) m |= mask::Crop;
  if (m & mask::VisualZone) m |= mask::DocType;
  if (m & mask::Authenticity) {
    m |= mask::MrzFromReader;
    if (authMode & 0x10000u) m |= mask::Barcodes;
  }
  if (m & mask::MrzFromReader) m |= mask::Mrz;
  if (m & mask::Authenticity) {
    if (authMode & 0xFFCu) m |= mask::DocType;
    m |= mask::Graphics;
  }
  if (m & mask::Crop) m |= mask::Locate;
  return m;
}

}  // namespace

void Lumtar40::SetupProcessingFlags(uint32_t requested) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::SetupProcessingFlags");
  lumtar40::LibraryState& state = lumtar40::State();
  lumtar40::ProcessingOptions& options = lumtar40::Options();
  // One reading of the option serves the switches, the implied bits, the choice of lights and the
  // later NeedRedoMrz, so they agree even if the option changes in between.
  authCheckModeCopy = options.authenticityCheckMode.load();
  const uint32_t authMode = authCheckModeCopy;

  lumtar::FunctionalLibraries& w = lumtar::Wrappers();
  lumtar::ProcessingSwitches& sw = lumtar::Switches();
  sw.authenticityChecks = authMode;
  sw.colourCompensation = w.color.IsActive() && w.color.Ready() && !(requested & mask::NoColourCompensation);
  sw.distortionCompensation =
      w.distortion.IsActive() && w.distortion.HasCalibration() && !(requested & mask::NoDistortionCompensation);

  uint32_t m = requested;
  // A request of nothing but Mrz, or of nothing at all, is left as it is, so it does not pull in
  // further stages.
  if (extendedProcessing && (requested & ~mask::Mrz) != 0) m = ImpliedBits(requested, authMode);
  state.processingFlags = m;
  sw.mask = m;

  constexpr uint32_t kPublished = 0x8 | 0x1 | 0x20 | 0x40 | 0x4 | 0x80 | 0x100 | 0x200 | 0x400 | 0x1000;
  // Taken from the request and not from the completed mask, so implied bits do not show up in the
  // switches. A request of 0x803 publishes 0x1, since 0x2 and 0x800 are not in kPublished.
  uint32_t published = requested & kPublished;
  TReaderDevice* reader = currentReader_;
  if (reader) {
    switch (reader->deviceType) {
      case 0x10000001: case 0x10000002: case 0x10000004:
      case 0x10000007: case 0x10000008: case 0x10000009:
        sw.colourCompensation = false;
        break;
      default:
        break;
    }
    if (reader->IsModelGroupM()) published |= mask::VisualZone;
  }
  sw.switches = published;
  fs_.log("processing mask {:#X} (requested {:#X})", m, requested);

  // Required lights.
  std::vector<uint32_t> offered;
  // Without a reader the list stays empty, and appendOffered then adds nothing.
  if (reader) {
    offered = reader->GetSupportedLights();
    offered.insert(offered.end(), reader->lights.begin(), reader->lights.end());
  }
  auto appendOffered = [&](uint32_t light) {
    if (!Contains(acquisitionLights_, light) && Contains(offered, light)) acquisitionLights_.push_back(light);
  };
  const bool videoJpeg = options.useVideoDetection && reader && reader->jpegFrames;
  if ((m & (mask::Locate | mask::Crop)) && !videoJpeg) {
    // Either light of the pair is enough. Only when both are absent are they tried, and then each
    // one the reader offers is added.
    if (!Contains(acquisitionLights_, 24) && !Contains(acquisitionLights_, 0x1000000)) {
      appendOffered(24);
      appendOffered(0x1000000);
    }
  }
  if ((m & mask::DocType) && !docTypeSchema) {
    for (uint32_t light : {24u, 0x1000000u, 6u, 0x800000u}) appendOffered(light);
  }
  if (m & mask::Mrz) {
    // With JPEG video frames the MRZ is read under 6 and 0x800000 in place of 24 and 0x1000000, in
    // line with the locating step above, which adds no lights in that case.
    if (videoJpeg) {
      appendOffered(6);
      appendOffered(0x800000);
    } else {
      appendOffered(24);
      appendOffered(0x1000000);
    }
  }
  if ((m & mask::Graphics) || ((m & mask::Barcodes) && extendedProcessing)) {
    GetLightsToAcquire(6);
    GetLightsToAcquire(0x800000);
  }
  if (m & mask::Authenticity) {
    // With authMode 0x4 the light is needed only if DocType is in the mask. ImpliedBits adds
    // DocType for that mode (0x4 & 0xFFC is not zero); a mask that was not completed must carry it
    // from the request.
    if (((authMode & 0x1) || ((m & mask::DocType) && (authMode & 0x4254))) && !Contains(acquisitionLights_, 128))
      GetLightsToAcquire(128);
    if (authMode & 0x22) {
      GetLightsToAcquire(0x1000000);
      GetLightsToAcquire(24);
    }
    if (authMode & 0x1010080) GetLightsToAcquire(0x400000);
  }
  if (ovi) GetLightsToAcquire(1);
}

void Lumtar40::OrderLightsForAcquisition(std::vector<uint32_t>& out) {
  out = OrderLights(acquisitionLights_);
}

// Answers true in three cases: no MRZ container is found, the container has no buffer, or the
// command needs the reader's own kind of result and the stored record does not have its layout.
bool Lumtar40::NeedRedoMrz() {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::NeedRedoMrz");
  const uint32_t m = lumtar40::State().processingFlags;
  const bool needQuorzelResult = (m & mask::MrzFromReader) || ((m & mask::Authenticity) && (authCheckModeCopy & 0x3));
  fs_.log("needQuorzelResult: {}", needQuorzelResult);
  TResultContainer* mrz = FindResultByType(rt::Mrz);
  TResultContainer* quality = FindResultByType(rt::MrzQuality);
  if (!mrz && currentPage_ != -1) {
    mrz = FindResultByTypeAndIndex(rt::Mrz, 0);
    if (!quality) quality = FindResultByTypeAndIndex(rt::MrzQuality, 0);
  }
  const std::vector<uint32_t> types = FieldTypes(mrz);
  // The layout is recognised by at least three fields with these two first and in this order; a
  // record of just the two does not count.
  const bool isQuorzelResult = types.size() > 2 && types[0] == kFieldMrzStrings && types[1] == kFieldMrzType;
  fs_.log("isQuorzelResult: {}", isQuorzelResult);
  bool checksumsOk = true;
  // The quality record is whole whatever its container's length (8 as the
  // MRZ reader stores it, 0 from a host's JSON list).
  if (HasData(quality)) {
    int32_t sums = 0;
    std::memcpy(&sums, quality->buffer + offsetof(TDocMRZTestQuality, CHECK_SUMS), sizeof(sums));
    checksumsOk = sums == 1;
  }
  fs_.log("isChecksumsOk: {}", checksumsOk);
  bool result = true;
  if (!mrz) {
    fs_.log("have no MRZ container");
  } else {
    result = !mrz->buffer || (needQuorzelResult && !isQuorzelResult);
    if (!mrz->buffer) {
      const TResultContainer* position = FindResultByType(rt::DocumentPosition);
      if (HasData(position) && *reinterpret_cast<const int32_t*>(position->buffer) == 1000)
        fs_.log("format is custom from ZOMA_ResultType_DocumentPosition");
      if (const TResultContainer* format = FindResultByType(rt::DocFormat); format && ValueOf(format) == 1000)
        fs_.log("format is custom from ZOMA_ResultType_Internal_DocFormat");
    }
  }
  fs_.log("result: {}", result);
  return result;
}

// Fails only when distortion compensation is on and a picture flagged 0x10 has no resolution.
// Otherwise missing values are written into the image headers in place, and a null list passes.
bool Lumtar40::CheckImagesResolution(TScannedImagesList* images) {
  if (!images) return true;
  const bool distortion = lumtar::Wrappers().distortion.IsActive() && lumtar::Switches().distortionCompensation;
  for (auto& image : images->items) {
    if (!image || !(image->flags & 0x2) || image->Hidden() || !image->image.header) continue;
    BITMAPINFOHEADER& h = image->image.header->bmiHeader;
    // One zero axis counts as unset, and then both axes are overwritten, so 11811 by 0 does not
    // keep its 11811.
    if (h.biXPelsPerMeter != 0 && h.biYPelsPerMeter != 0) continue;
    if (!distortion) {
      const int32_t ppm = currentReader_ ? currentReader_->ResolutionPpm() : 0;
      h.biXPelsPerMeter = ppm;
      h.biYPelsPerMeter = ppm;
    } else if (image->flags & 0x10) {
      return false;
    }
  }
  return true;
}

// Pages 2, 0 and 1 give 0 and 2. With a reader but no images the answer is still true, with first
// = -1 (the unsigned maximum cast back) and last = 0, so callers must expect first above last.
bool Lumtar40::GetScannedPageRange(int32_t& first, int32_t& last) {
  if (!currentReader_) return false;
  uint32_t lo = std::numeric_limits<uint32_t>::max();
  uint32_t hi = 0;
  for (auto& image : currentReader_->currentImages.items) {
    if (!image) continue;
    lo = std::min(lo, static_cast<uint32_t>(image->page));
    hi = std::max(hi, static_cast<uint32_t>(image->page));
  }
  first = static_cast<int32_t>(lo);
  last = static_cast<int32_t>(hi);
  return true;
}

void Lumtar40::AddEmptyResult(uint32_t resultType) {
  if (FindResultByType(resultType)) return;
  TResultContainer c{};
  c.result_type = resultType;
  AddResult(&c, true);
}

// Adds at most one container of the type for the current page; one already there, with or without
// data, is left untouched. The zero length is set after the container is made and marks it as
// empty.
void Lumtar40::AddEmptyContainer(lumtar::PageList* list, uint32_t resultType) {
  if (!list) return;
  for (TResultContainer* c : list->FindAll(resultType))
    if (static_cast<int32_t>(c->page_idx) == currentPage_) return;
  list->AddValue(resultType, 0, currentPage_)->buf_length = 0;
}

void Lumtar40::RemoveEmptyResults() {
  // Only the markers go: a result of the same type and page that holds data
  // stays.
  std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
  // The two format types stay even without a buffer; NeedRedoMrz still looks up DocFormat and
  // reads it through ValueOf.
  lumtar40::RemoveContainersIf(results_, [](const TResultContainer& c) {
    return c.buffer == nullptr && c.result_type != rt::DocFormatRotated && c.result_type != rt::DocFormat;
  });
  RebuildSafeResults();
}

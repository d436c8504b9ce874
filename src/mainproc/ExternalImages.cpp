// Host-image processing: the images the host hands in with command 36
// become the active reader's scanned-image records, page by page, and run
// through multipage processing; pages not recognised get a second round.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "api/ApiCodes.h"
#include "api/LibraryOptions.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "common/log/function_scope.h"
#include "mainproc/HostImages.h"
#include "mainproc/PageList.h"
#include "mainproc/PipelineCalls.h"
#include "mainproc/wrappers/ImageSecurity.h"
#include "mainproc/wrappers/ProcessingUtilities.h"
#include "modularity/ModuleOrchestrator.h"
#include "platform/named_lock.h"
#include "results/records/document_position_records.h"

namespace {

namespace rtype = lumtar40::rtype;

constexpr uint32_t kLexicalAnalyze = 15;
constexpr uint32_t kLexicalAnalyzeEx = 22;
constexpr uint32_t kText = 36;
constexpr uint32_t kMrzTestQuality = 7;
constexpr uint32_t kChosenDocumentType = 9;
constexpr uint32_t kIsPageProcessed = 56;
constexpr uint32_t kOriginalResolution = 75;
constexpr uint32_t kSourceImagesInfo = 78;
constexpr uint32_t kMrzDetector = 87;
constexpr uint32_t kDocFormat = 95;
// Two bits, 0x10 and 0x20. Either one asks for document location, bit 0x10 alone also turns on
// cropping in LoadExternalImages, and the second round of ProcessExternalImages needs both.
constexpr uint32_t kLocationMask = 0x30;
constexpr uint32_t kLocateMask = 0x8000;
constexpr uint32_t kMrzMask = 0x40;
// Three bits (0x2, 0x4 and 0x800000). The tests below use a plain "and", so a light with any one
// of them counts as white.
constexpr uint32_t kWhiteLights = 0x800006;
constexpr uint32_t kPageResetCommand = 12205;

// Gate for the host's containers: the loops over them pass each one through here before they touch
// its header. A null buffer, header or pixel pointer makes the container count as no image.
bool IsImageContainer(const TResultContainer& c) {
  if (c.result_type != rtype::RawImage && c.result_type != rtype::RawUncroppedImage) return false;
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
  // The height is only tested against 0 because a bitmap header gives a negative height to rows
  // stored top to bottom. The width must be positive.
  return raw && raw->bmi && raw->bits && raw->bmi->bmiHeader.biWidth > 0 && raw->bmi->bmiHeader.biHeight != 0;
}

// Options of the main object's configuration used here.
struct HostParameters {
  bool addBorder = false;
  bool mrzPreProcess = false;
  uint32_t forceDeviceType = 0;
};

HostParameters ReadHostParameters() {
  const lumtar40::LibraryOptions& o = lumtar40::LibOptions();
  HostParameters p;
  p.addBorder = o.addBorderToImage;
  p.mrzPreProcess = o.mrzPreProcess;
  p.forceDeviceType = o.forceDeviceType;
  // -1 stands for none as 0 does.
  if (p.forceDeviceType == 0xFFFFFFFFu) p.forceDeviceType = 0;
  return p;
}

// Smallest and largest page index of the list's records (compared as
// unsigned values); false for an empty list.
bool PageRange(const TScannedImagesList& list, int32_t& first, int32_t& last) {
  // An empty list leaves both outputs as they were, so callers that ignore the answer keep the
  // range they had.
  if (list.items.empty()) return false;
  uint32_t lo = UINT32_MAX, hi = 0;
  for (const auto& r : list.items) {
    // Page -1 (no number yet) becomes 0xFFFFFFFF in this comparison. A list holding only such
    // records therefore gives first = last = -1.
    lo = std::min(lo, static_cast<uint32_t>(r->page));
    hi = std::max(hi, static_cast<uint32_t>(r->page));
  }
  first = static_cast<int32_t>(lo);
  last = static_cast<int32_t>(hi);
  return true;
}

// A result that is present but has no buffer counts as missing, so an empty placeholder does not
// pass for a real answer.
bool HasData(const TResultContainer* c) { return c && c->buffer; }

}  // namespace

void Lumtar40::RecordCommandEnd(int32_t result) {
  lastCommandTime_ = TReaderDevice::TickCount();
  lastCommandResult_ = result;
  // The end time is counted in units of 1/10000000 second from the system clock's epoch, so one
  // second is 10000000 units.
  MarkDocumentEnd(std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
}

// Works out the page range of the coming run, then empties the reader's records and the results.
// With host images the range comes from their page indexes; without them it comes from the records
// the reader still holds. On return currentPage_ is -1.
void Lumtar40::ResetForExternalImages(const TResultContainerList* images, bool& multipage, int32_t& first,
                                      int32_t& last) {
  TReaderDevice* reader = currentReader_;
  if (images) {
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (uint32_t i = 0; images->List && i < images->Count; ++i) {
      if (!IsImageContainer(images->List[i])) continue;
      lo = std::min(lo, static_cast<int32_t>(images->List[i].page_idx));
      hi = std::max(hi, static_cast<int32_t>(images->List[i].page_idx));
    }
    // No usable image, or images that all share one page, give the range -1..-1, meaning a single
    // page without a number. Indexes 3 and 3 give -1..-1 with multipage off; indexes 0 and 2 give
    // 0..2 with multipage on.
    if (lo == INT32_MAX || lo == hi) {
      first = last = -1;
      multipage = false;
    } else {
      first = lo;
      last = hi;
      multipage = true;
    }
  } else {
    first = last = 0;
    // Must run before the records are cleared below, since the range is read from them. With no
    // records the range stays 0..0.
    if (reader) PageRange(reader->currentImages, first, last);
    multipage = true;
  }
  currentPage_ = -2;
  lastAssignedPage_ = -3;
  multiPageInProgress_ = false;
  {
    std::lock_guard<std::recursive_mutex> lock(imagesMutex_);
    if (reader) {
      reader->currentImages.Clear();
      // The previous images go only when new ones were handed in. Without new ones they are the
      // input of this run: ProcessExternalImages moves them back into the current list after this
      // reset.
      if (images) reader->previousImages.Clear();
    }
    FlushResultsList(true);
  }
  currentPage_ = -1;
}

// Runs one host command from start to end. The images are loaded as records, a multipage pass
// follows, and pages left unrecognised may be dropped, loaded again and passed once more. With
// null images the reader's previous images are processed again. A failed load skips the passes,
// but the closing steps from the exposure restore onward still run and the failure code is
// returned.
int32_t Lumtar40::ProcessExternalImages(const TResultContainerList* images, intptr_t flags) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::ProcessExternalImages");
  TReaderDevice* reader = currentReader_;
  if (!reader) return lumtar40::err::NoActiveDevice;
  const HostParameters params = ReadHostParameters();

  // Images that carry a device mark tell which reader took them; the others
  // are trusted with their resolution only when they have a document's size.
  std::map<int32_t, TDeviceTypeInfo> deviceTypes;
  // One flag for the whole call: a single unmarked image without a document's size clears it for
  // all images. It stays true when there are no images.
  bool trust = true;
  if (images && images->List) {
    imageSecurity::EnsureImageSecurityRegistered();
    TResultContainerList* answer = nullptr;
    char* answerText = nullptr;
    common::modularity::ModuleOrchestrator::Instance().Call(imageSecurity::kCommandGetDeviceTypes, images, nullptr,
                                                             &answer, &answerText);
    const TDeviceTypeInfo* marked = nullptr;
    // The answer counts only if it is exactly one container of the device type kind with a nonzero
    // devType. Anything else leaves the images unmarked, and their size decides instead.
    if (answer && answer->Count == 1 && answer->List && answer->List[0].result_type == rtype::Internal_DeviceType &&
        answer->List[0].buffer && reinterpret_cast<const TDeviceTypeInfo*>(answer->List[0].buffer)->devType != 0)
      marked = reinterpret_cast<const TDeviceTypeInfo*>(answer->List[0].buffer);
    for (uint32_t i = 0; i < images->Count; ++i) {
      const TResultContainer& c = images->List[i];
      if (!IsImageContainer(c)) continue;
      if (marked) {
        // The one mark is stored for every page that has an image, keyed by the signed page index,
        // so index 0xFFFFFFFF is kept under -1.
        deviceTypes[static_cast<int32_t>(c.page_idx)] = *marked;
      } else if (!lumtar::IsStandardDocumentSize(reinterpret_cast<const TRawImageContainer*>(c.buffer))) {
        trust = false;
      }
    }
    if (!trust && lumtar40::Options().trustDpi) {
      fs_.log("TrustDPI option enabled -> using original input image DPI.");
      trust = true;
    } else if (!trust && params.forceDeviceType != 0) {
      fs_.log("ForceDeviceType option enabled -> using original input image DPI.");
      trust = true;
    }
  }

  // Switched back on by the matching call at the end. No return stands between the two, so a new
  // early exit would have to restore the sensor itself.
  EnableSensor(false, false);
  NewDocumentId(static_cast<uint32_t>(flags));
  std::lock_guard<std::recursive_mutex> processing(deviceMutex_);
  for (uint32_t type : {kLexicalAnalyze, kLexicalAnalyzeEx, kText}) RemoveResultsOfType(type);
  for (uint32_t type : lumtar40::kChipResultTypes) RemoveResultsOfType(type);
  // Kept here and written back after the passes, so the reader leaves this call with the exposure
  // it came with.
  const int16_t uvExposure = reader->uvExposure;
  Notification(lumtar40::ntf::Processing, 0);

  bool multipage = false;
  int32_t first = -1, last = -1;
  ResetForExternalImages(images, multipage, first, last);
  // The lowest bit is removed before the setup, so flags 0x31 go in as 0x30. The mask is then read
  // back from the state, so the tests below follow what the setup stored and not the caller's raw
  // flags.
  SetupProcessingFlags(static_cast<uint32_t>(flags) & ~0x1u);
  uint32_t mask = lumtar40::State().processingFlags;
  // Host images are located whatever the connected reader can do (the
  // reader that stands for them names document location among its
  // features): the document-location wrapper comes up for them when the
  // connected readers did not bring it up.
  if ((mask & (kLocateMask | kLocationMask)) != 0 && !lumtar::calls::BoundsActive())
    fs_.log("document location started for the host images: {}", lumtar::calls::EnsureBoundsActive());
  // The same holds for the MRZ: a host image that asks for it is read by the
  // MRZ detector and reader whether or not the connected reader names the
  // MRZ among its features (the reduced-capability mode still leaves them
  // down).
  if ((mask & kMrzMask) != 0 && !lumtar40::State().reducedCapability &&
      !(lumtar::calls::MrzDetectorActive() && lumtar::calls::MrzReaderActive()))
    fs_.log("MRZ reading started for the host images: {}", lumtar::calls::EnsureMrzActive());
  ResetForNewPage(true);
  for (const auto& [page, record] : deviceTypes) {
    // The map entry is const and the container needs a writable buffer pointer, hence a local
    // copy. It lives only until the end of this turn of the loop.
    TDeviceTypeInfo copy = record;
    TResultContainer c{};
    c.result_type = rtype::Internal_DeviceType;
    c.buf_length = sizeof(TDeviceTypeInfo);
    c.buffer = reinterpret_cast<uint8_t*>(&copy);
    // A single page is numbered -1 during loading, so a mark kept for page 0 is filed under first,
    // here -1, where the page loop looks for it. With a range 0..2 first is 0 and nothing changes.
    c.page_idx = static_cast<uint32_t>(page == 0 ? first : page);
    AddResult(&c, false);
  }

  int32_t result = lumtar40::err::NoError;
  bool stop = false;
  if (images) {
    result = LoadExternalImages(images, multipage, first, last, deviceTypes, stop, trust, std::string());
  } else {
    std::lock_guard<std::recursive_mutex> lock(imagesMutex_);
    reader->previousImages.MoveTo(reader->currentImages, currentPage_);
  }

  // Loading sets stop only when locating or cropping failed. A load that found no usable image
  // leaves it false and is held back by the result and the empty list instead.
  if (!stop) {
    if (result == lumtar40::err::NoError && !reader->currentImages.Empty()) {
      result = ProcessMultipage(false, first, last, first);
      // The range is read again from the records, so the steps below work with the page numbers
      // they carry after the pass.
      PageRange(reader->currentImages, first, last);
      OrderPagesByDocument(first, last);
    }
    // Second round for the pages that were not recognised.
    if (images && (mask & 0x10) && (mask & 0x20)) {
      // A page counts as recognised when it has an MRZ or chosen document type result with data,
      // or a position whose docFormat is 0 or 100. The lambda looks results up afresh on each
      // call, so its answer can change after another pass.
      auto recognised = [this](int32_t page) {
        for (uint32_t type : {rtype::MRZ_OCR_Extended, kChosenDocumentType}) {
          const TResultContainer* c = FindResultByTypeAndPage(type, page);
          if (HasData(c)) return true;
        }
        const TResultContainer* position = FindResultByTypeAndPage(rtype::DocumentPosition, page);
        if (HasData(position)) {
          const auto* p = reinterpret_cast<const TDocumentPosition*>(position->buffer);
          if (p->docFormat == 0 || p->docFormat == 100) return true;
        }
        return false;
      };
      for (int32_t p = first; p <= last; ++p) {
        if (!recognised(p)) continue;
        const int32_t saved = currentPage_;
        // AddEmptyResult takes no page argument, so the current page is switched for the call and
        // put back afterwards.
        currentPage_ = p;
        AddEmptyResult(kIsPageProcessed);
        currentPage_ = saved;
      }
      // A lone unrecognised page whose position has docFormat 2 gets one more pass as docFormat 5,
      // the double page that loading splits in two. The stored position is changed in place and
      // its resolution cleared, so the new pass does not start from the old values.
      if (first == last && !recognised(first)) {
        TResultContainer* position = FindResultByTypeAndPage(rtype::DocumentPosition, first);
        if (HasData(position)) {
          auto* p = reinterpret_cast<TDocumentPosition*>(position->buffer);
          if (p->docFormat == 2) {
            p->docFormat = 5;
            p->Dpi = 0;
            int32_t from = first;
            ProcessMultipage(false, first, last, from);
            OrderPagesByDocument(first, last);
          }
        }
      }
      // Two numberings are kept apart here: dropped holds current page numbers, which shift as
      // pages go, while hostPages holds the records' listIndex, by which ReloadExternalImages
      // finds the host's images again.
      std::vector<int32_t> hostPages;
      std::vector<int32_t> dropped;
      for (int32_t p = first; p <= last; ++p) {
        if (recognised(p)) continue;
        dropped.push_back(p);
        for (const auto& r : reader->currentImages.items)
          if (r->page == p) {
            // Records that name the same host page add it once, so it is not loaded twice under
            // two new numbers.
            if (std::find(hostPages.begin(), hostPages.end(), r->listIndex) == hostPages.end())
              hostPages.push_back(r->listIndex);
          }
      }
      if (!hostPages.empty()) {
        // Drop the pages, moving later pages down to close the gaps.
        for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
          // Pages are dropped from the highest down, so the numbers still waiting stay valid. With
          // pages 0..3 and 1 and 3 dropped, page 3 goes first and last becomes 2; then page 1
          // goes, old page 2 takes its number and last becomes 1.
          const int32_t p = *it;
          RemoveResultsOfPage(p);
          {
            std::lock_guard<std::recursive_mutex> lock(imagesMutex_);
            auto& items = reader->currentImages.items;
            items.erase(std::remove_if(items.begin(), items.end(), [p](const auto& r) { return r->page == p; }),
                        items.end());
          }
          // Each swap carries the emptied place one page further until it stands at the end, where
          // lowering last cuts it off.
          for (int32_t q = p; q < last; ++q) SwapPages(q, q + 1);
          --last;
        }
        if (!params.addBorder) {
          // Bit 0x10 is the cropping bit. It is cleared in the shared state as well as in the
          // local mask, because ReloadExternalImages and other methods read the flags from there.
          mask &= ~0x10u;
          lumtar40::State().processingFlags = mask;
        }
        // The first number the reloaded pages will get. With pages 0..1 kept it is 2, and it is
        // handed to the pass below as the starting page.
        const int32_t reloadFrom = last + 1;
        int32_t newLast = last;
        ReloadExternalImages(images, hostPages, params.addBorder, newLast, trust, std::string());
        last = newLast;
        if (result == lumtar40::err::NoError && !reader->currentImages.Empty()) {
          AddImageFullIfNone(&reader->currentImages);
          int32_t lo = first < 0 ? 0 : first;
          result = ProcessMultipage(false, lo, last, reloadFrom);
          first = lo;
          OrderPagesByDocument(first, last);
        }
      }
    }
  }

  reader->uvExposure = uvExposure;
  OrderPagesByDocument(first, last);
  {
    std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
    lumtar::SortContainersByPage(results_);
    // Rebuilt under the same lock as the sort, so another holder of resultsMutex_ cannot see the
    // sorted list beside an outdated second one.
    RebuildSafeResults();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(imageResultsMutex_);
    lumtar::SortContainersByPage(imageResults_);
  }
  // What the depersonalisation rules hide is masked before the images
  // reach the host.
  lumtar::calls::ApplyDepersonalisation();
  TransferImagesMultipage(false, first, last);
  RemoveEmptyResults();
  Notification(lumtar40::ntf::Processing, 1);
  // After a stopped load this records the same code a second time, so the time kept is that of the
  // real end of the command.
  RecordCommandEnd(result);
  EnableSensor(true, true);
  return result;
}

// Works in three steps: convert the host's images to records, bring each page to one size and
// resolution, then run the MRZ pre-pass, location and cropping page by page. The range and
// multipage are updated in place, since a double page adds a page. A nonzero return with stop set
// means location or cropping failed.
int32_t Lumtar40::LoadExternalImages(const TResultContainerList* images, bool& multipage, int32_t& first,
                                     int32_t& last, const std::map<int32_t, TDeviceTypeInfo>& deviceTypes, bool& stop,
                                     bool trustDpi, const std::string& request) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::LoadExternalImages");
  TReaderDevice* reader = currentReader_;
  if (!reader) return lumtar40::err::NoActiveDevice;
  const uint32_t mask = lumtar40::State().processingFlags;
  const bool locate = (mask & kLocationMask) != 0;
  fs_.log("need document location: {}", locate);
  const HostParameters params = ReadHostParameters();
  {
    std::lock_guard<std::recursive_mutex> lock(imagesMutex_);
    reader->previousImages.Clear();
  }
  lumtar::HostImageConversion how;
  how.resizeDisabled = lumtar::IsResizeByResolutionDisabled(request) || platform::NamedLockExists(lumtar::kResizeLockName);
  how.turnPortrait = locate;

  for (uint32_t i = 0; images && images->List && i < images->Count; ++i) {
    const TResultContainer& c = images->List[i];
    if (!IsImageContainer(c)) {
      fs_.log(common::log::level::Warning, "bad input data (check container type and contents).");
      continue;
    }
    const auto page = static_cast<int32_t>(c.page_idx);
    // With multipage processing off only index 0 and index -1 (0xFFFFFFFF) are accepted; other
    // pages are skipped with a warning while the loop goes on.
    if (!multiPageMode && page != 0 && page != -1) {
      fs_.log(common::log::level::Warning, "bad input data (multiple pages with multipage processing disabled).");
      continue;
    }
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    const int32_t resolution = lumtar::HostImageResolution(raw, trustDpi, mask);
    std::string why;
    std::unique_ptr<TScannedImage> record = lumtar::ConvertHostImage(c, resolution, how, why);
    // An image that cannot be converted is left out and the rest continue. Only when no record is
    // left does the function fail, with InvalidParameter.
    if (!record) continue;
    // In single page mode the host's index is replaced by -1, which matches the range -1..-1 and
    // lets the page loop run exactly once.
    record->page = multipage ? page : -1;
    if (resolution == 0 && !trustDpi) {
      const BITMAPINFOHEADER& h = raw->bmi->bmiHeader;
      TResultContainer original{};
      original.result_type = kOriginalResolution;
      original.buf_length = 4;
      // The buffer field holds the number itself, not an address, so a reader of this result type
      // must not follow it as a pointer. It is the smaller of the two resolutions: 7874 by 3937
      // stores 3937.
      original.buffer = reinterpret_cast<uint8_t*>(
          static_cast<uintptr_t>(static_cast<uint32_t>(std::min(h.biXPelsPerMeter, h.biYPelsPerMeter))));
      original.page_idx = static_cast<uint32_t>(record->page);
      AddResult(&original, false);
    }
    std::lock_guard<std::recursive_mutex> lock(imagesMutex_);
    reader->currentImages.items.push_back(std::move(record));
  }
  if (!multiPageMode) {
    last = first;
    multipage = false;
  }

  // One resolution and one size per page, taken from its white image.
  for (int32_t p = first; p <= last; ++p) {
    TScannedImage* reference = nullptr;
    for (const auto& r : reader->currentImages.items) {
      if (r->page != p) continue;
      // The first image whose light lacks the keep-size bit becomes the reference, and each later
      // white image replaces it, so the last white one wins. A page whose images all have that bit
      // gets no reference and is left as loaded.
      if (!reference && (r->light & lumtar::kKeepSizeLight) == 0) reference = r.get();
      else if (reference && (r->light & kWhiteLights)) reference = r.get();
    }
    if (!reference || !reference->image.header) continue;
    const int32_t w = reference->image.Width(), h = reference->image.Height();
    const int32_t xr = reference->image.Header().biXPelsPerMeter, yr = reference->image.Header().biYPelsPerMeter;
    {
      std::lock_guard<std::recursive_mutex> lock(imagesMutex_);
      auto& items = reader->currentImages.items;
      // Images whose size differs from the reference are removed from the page, so one resolution
      // fits all that remain. The reference matches itself and survives, and its values were
      // copied out beforehand.
      items.erase(std::remove_if(items.begin(), items.end(),
                                 [&](const auto& r) {
                                   return r->page == p && (r->image.Width() != w || r->image.Height() != h);
                                 }),
                  items.end());
      for (auto& r : items)
        if (r->page == p) {
          r->image.SetResolution(xr, yr);
          if (r->image8.header) r->image8.SetResolution(xr, yr);
        }
    }
    if (xr != 0 && yr != 0) {
      int32_t values[2] = {xr, yr};
      TResultContainer info{};
      info.result_type = kSourceImagesInfo;
      info.buf_length = sizeof(values);
      info.buffer = reinterpret_cast<uint8_t*>(values);
      info.page_idx = static_cast<uint32_t>(p);
      // A failure to store this information costs only the information: it is logged and loading
      // goes on.
      try {
        AddResult(&info, false);
      } catch (const std::exception& e) {
        fs_.log(common::log::level::Warning, "source image info not stored: {}", e.what());
      }
    }
  }

  if (reader->currentImages.Empty()) return lumtar40::err::InvalidParameter;
  AddImageFullIfNone(&reader->currentImages);
  reader->currentImages.SetStateBits(0x1F);

  if (last < first) {
    multipage = first != last;
    AddGrayscaleIfNoIR(&reader->currentImages);
    return lumtar40::err::NoError;
  }
  for (int32_t m = first; m <= last; ++m) {
    // The page reset of the multipage passes: the modules and the wrappers
    // start the page afresh, the page images of the last page go and the
    // locator forgets the last position.
    common::modularity::ModuleOrchestrator::Instance().Call(kPageResetCommand, nullptr, nullptr, nullptr, nullptr);
    lumtar::calls::ResetVisualOcr();
    if (lumtar::calls::MrzReaderActive()) lumtar::calls::ResetMrzReader();
    lumtar::calls::DropFaceLocatorResult();
    RemoveResultsOfType(rtype::Images);
    lumtar::calls::DropBoundsPosition();
    // The location, cropping and placeholder calls below take no page argument, so the current
    // page must be set before them.
    currentPage_ = m;

    // A forced device type takes precedence over the marks found in the images.
    if (params.forceDeviceType != 0) {
      AddForcedDeviceTypeResult(static_cast<uint32_t>(params.forceDeviceType), m, false);
    } else {
      // The unnumbered page -1 looks up the mark stored for page 0; other pages use their own
      // number.
      auto it = deviceTypes.find(m == -1 ? 0 : m);
      if (it != deviceTypes.end() && !FindResultByTypeAndPage(rtype::Internal_DeviceType, m)) {
        TDeviceTypeInfo copy = it->second;
        TResultContainer c{};
        c.result_type = rtype::Internal_DeviceType;
        c.buf_length = sizeof(TDeviceTypeInfo);
        c.buffer = reinterpret_cast<uint8_t*>(&copy);
        c.page_idx = static_cast<uint32_t>(m);
        AddResult(&c, false);
      }
    }

    // The page's records (and those without a page yet) take a resolution
    // that was unknown at loading.
    const auto giveResolution = [this, reader, m](int32_t ppm) {
      std::lock_guard<std::recursive_mutex> lock(imagesMutex_);
      for (auto& r : reader->currentImages.items)
        if (r->page == m || r->page == -1) {
          r->image.SetResolution(ppm, ppm);
          if (r->image8.header) r->image8.SetResolution(ppm, ppm);
        }
    };
    // The resolution of the page as the MRZ pre-pass saw or found it; 0 when
    // unknown or when the pre-pass did not run.
    int32_t pageResolution = 0;
    // Runs only when the MRZ is wanted, location is not, and bit 0x400 is clear. Otherwise
    // pageResolution stays 0 and the resolution measured by the location is used further down.
    if (!locate && (mask & 0x40) && !(mask & 0x400)) {
      // The MRZ pre-pass: with "mrzPreProcess" the MRZ detector reads the MRZ
      // of the page's ready images.
      lumtar::PageList pageImages;
      const TScannedImage* reference = nullptr;
      for (auto& r : reader->currentImages.items) {
        if ((r->page != m && r->page != -1) || !(r->flags & 0x2) || !r->image.header) continue;
        pageImages.AddImage(r->light, r->image, m);
        // Here the first white image replaces a non-white reference and then stays, unlike the
        // size check above, where the last white one wins.
        if (!reference || ((r->light & kWhiteLights) && !(reference->light & kWhiteLights))) reference = r.get();
      }
      int32_t resolution = 0;
      if (reference) {
        // The view only borrows the record's header and pixels, so it must not outlive the record.
        TRawImageContainer view{reference->image.header, reference->image.bits};
        resolution = lumtar::HostImageResolution(&view, trustDpi, mask);
      }
      if (params.mrzPreProcess && !pageImages.Empty()) {
        // Remembers whether the resolution was unknown, because the detector may write its own
        // into the variable. Only an unknown one is filled in on the records; a known one is not
        // overwritten.
        const int32_t before = resolution;
        if (lumtar::calls::ReadMrzWithDetector(pageImages, lumtar40::StoredProcessParams(), &resolution, true)) {
          for (uint32_t type : {kMrzDetector, rtype::MRZ_OCR_Extended})
            for (TResultContainer* c : pageImages.FindAll(type)) {
              RemoveResultsOfTypeAndPage(type, m);
              AddResult(c, true);
            }
          lumtar::calls::MrzTransferResult();
          if (before == 0 && resolution > 0) giveResolution(resolution);
        }
      }
      pageResolution = resolution;
      AddEmptyResult(kMrzDetector);
      if (!FindResultByTypeAndPage(rtype::MRZ_OCR_Extended, m)) AddEmptyResult(rtype::MRZ_OCR_Extended);
    }

    // A page that already has a document format result is not located again. An unavailable
    // location lets the page continue, while other errors end the whole load.
    if (!FindResultByTypeAndPage(kDocFormat, m)) {
      const int32_t located = DoDocumentLocation(false, (mask & 0x10) != 0);
      if (located == lumtar40::err::NotAvailable) {
        fs_.log(common::log::level::Warning, "document location is not available: the page goes on as it is");
      } else if (located != 0) {
        RecordCommandEnd(located);
        stop = true;
        return located;
      }
      // The located page's images carry the known resolution, or else the
      // one the location measured; a position without one leaves them as
      // they are rather than erase a resolution they have.
      int32_t ppm = pageResolution;
      if (ppm == 0) {
        const TResultContainer* position = FindResultByTypeAndPage(rtype::DocumentPosition, m);
        if (HasData(position)) ppm = readDocumentPosition(position->buffer, position->buf_length).Dpi;
      }
      if (ppm > 0) giveResolution(ppm);
    }
    // Visible records of this page with more than the lowest state bit get bit 0x40: flags 31
    // become 95, while flags 1 stay as they are.
    for (auto& r : reader->currentImages.items)
      if ((r->page == m || r->page == -1) && !r->Hidden() && r->flags >= 2) r->flags |= 0x40;

    if (mask & 0x10) {
      const int32_t cropped = DoCropDocument(false);
      if (cropped != 0 && cropped != lumtar40::err::NotAvailable) {
        RecordCommandEnd(cropped);
        stop = true;
        return cropped;
      }
      PageRange(reader->currentImages, first, last);
      const TResultContainer* position = FindResultByTypeAndPage(rtype::DocumentPosition, m);
      if (HasData(position) && reinterpret_cast<const TDocumentPosition*>(position->buffer)->docFormat == 5) {
        fs_.log("Lumtar40::Process: docFormat is dfID3_x2");
        // The page's results describe the whole spread: they go, so that
        // neither half carries the double page's position (a half carrying
        // it would be cut again by the multipage passes).
        RemoveResultsOfPage(m);
        // Room for the second half: a single page not numbered yet becomes
        // pages 0 and 1; otherwise the later pages move up by one.
        int32_t split = m;
        if (first == -1 && last == -1) {
          first = 0;
          last = 1;
          split = 0;
        } else {
          // Goes from the top down so that each page moves into a place already free. To split
          // page 1 of 0..2, page 2 moves to 3, and the halves take 1 and 2.
          for (int32_t q = last; q > m; --q) SwapPages(q, q + 1);
          ++last;
        }
        currentPage_ = m;
        RemoveResultsOfTypeAndPage(kMrzDetector, m);
        SplitDoublePage(&reader->currentImages, split);
        // On with the page after the new one.
        m = split + 1;
        // The loop's own increment still follows. After splitting page 1, m is 2 here and becomes
        // 3, the old page 2, so neither half is located or split again in this loop.
        continue;
      }
      if (!FindResultByTypeAndPage(rtype::MRZ_OCR_Extended, m))
        for (uint32_t type : {kMrzDetector, 66u, 61u, rtype::MRZ_OCR_Extended}) RemoveResultsOfTypeAndPage(type, m);
    }
    DoMRZDocFormat();
  }
  // Set again from the final range: a single page that was split now covers 0..1 and counts as
  // multipage.
  multipage = first != last;
  AddGrayscaleIfNoIR(&reader->currentImages);
  return lumtar40::err::NoError;
}

// Loads the listed host pages again as new pages after last, which is raised once per host page.
// With last = 1 and pages 1 and 3, host page 1 becomes page 2, host page 3 becomes page 3, and
// last ends at 3.
void Lumtar40::ReloadExternalImages(const TResultContainerList* images, const std::vector<int32_t>& pages,
                                    bool border, int32_t& last, bool trustDpi, const std::string& request) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::ReloadExternalImages");
  TReaderDevice* reader = currentReader_;
  if (!images) {
    fs_.log(common::log::level::Warning, "Images empty!");
    return;
  }
  if (!reader) return;
  lumtar::HostImageConversion how;
  how.resizeDisabled = lumtar::IsResizeByResolutionDisabled(request);
  how.turnPortrait = true;
  how.border = border;
  for (int32_t c : pages) {
    ++last;
    currentPage_ = last;
    for (uint32_t i = 0; images->List && i < images->Count; ++i) {
      const TResultContainer& container = images->List[i];
      if (!IsImageContainer(container)) {
        fs_.log(common::log::level::Warning, "bad input data (check container type and contents).");
        continue;
      }
      const auto page = static_cast<int32_t>(container.page_idx);
      if (!multiPageMode && page != 0 && page != -1) {
        fs_.log(common::log::level::Warning, "bad input data (multiple pages with multipage processing disabled).");
        continue;
      }
      // The list holds the host's own page indexes, taken from the records' listIndex, so they are
      // compared with the container's index and not with the new page number.
      if (page != c) continue;
      const auto* raw = reinterpret_cast<const TRawImageContainer*>(container.buffer);
      const int32_t resolution = lumtar::HostImageResolution(raw, trustDpi, lumtar40::State().processingFlags);
      std::string why;
      std::unique_ptr<TScannedImage> record = lumtar::ConvertHostImage(container, resolution, how, why);
      if (!record) continue;
      // The host's index is kept beside the new page number, so the record can still be traced to
      // its source image after renumbering.
      record->listIndex = c;
      record->page = currentPage_;
      // 31 is 0x1F, the same state value that loading hands to SetStateBits for first-round
      // records.
      record->flags = 31;
      // The page's results went with the first round, its original
      // resolution among them: an unknown resolution stores it again, as
      // loading does, for the location and type found in this round.
      if (resolution == 0 && !trustDpi) {
        const BITMAPINFOHEADER& h = raw->bmi->bmiHeader;
        AddOriginalResolution(static_cast<uint32_t>(std::min(h.biXPelsPerMeter, h.biYPelsPerMeter)));
      }
      std::lock_guard<std::recursive_mutex> lock(imagesMutex_);
      reader->currentImages.items.push_back(std::move(record));
    }
  }
}


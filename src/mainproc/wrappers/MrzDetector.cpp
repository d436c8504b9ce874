/*
 * Runs MRZ and card access number detection through the detector module and merges the answers
 * into a list of result containers. Each read works on a copy of the input array, judges the
 * module's code and the check digits, and then passes the output to one transfer step. That step
 * corrects image headers, logs the findings and replaces containers of the same type and page in
 * the target. The overload that returns a plain list uses the detector's own frame storage as
 * target, so its result holds only until the next such call.
 */
#include "mainproc/wrappers/MrzDetector.h"
#include "procmgr/mrz_result_names.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "devices/ReaderDevice.h"
#include "mainproc/wrappers/MrzResolution.h"
#include "mainproc/wrappers/ProcessingSwitches.h"
#include "mainproc/wrappers/ProcessingUtilities.h"
#include "mainproc/wrappers/WrapperCommon.h"
#include "platform/wintypes.h"
#include "procmgr/field_names.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/visual_field_records.h"

namespace lumtar {

using namespace wrap;

namespace {

constexpr uint32_t kQuickReaderType = 0xD578115;
constexpr int32_t kTrustedResolution = 7283;

// The check-digit MRZ field types and the checksum field types they cover.
bool IsCheckField(uint32_t fieldType) { return isFieldTypeInFixedSets(static_cast<int32_t>(fieldType)); }

// The owned containers of a pointer list go with their buffers; a borrowed
// list only forgets its entries.
ContainerAction RemovalAction(const TResultContainerPointersList* list) {
  if (list->Borrowed) return [](TResultContainer*) -> TResultContainer* { return nullptr; };
  return {};
}

// The clone carries the given page and makes the target independent of the module's output. A null
// clone adds nothing.
void AppendCopy(TResultContainerPointersList* target, const TResultContainer& c, uint32_t page) {
  TResultContainer* clone = CloneResultContainer(&c, page);
  if (!clone) return;
  target->Add(clone);
  // An owning list took the record over; only the shell is left.
  if (!target->Borrowed) delete clone;
}

// Copies the container records but shares their buffers: changes to the records stay in the copy,
// changes to the buffers reach the caller's data.
std::vector<TResultContainer> Copy(const TResultContainerList* list) {
  if (!list || !list->List) return {};
  return std::vector<TResultContainer>(list->List, list->List + list->Count);
}

}  // namespace

const char* MrzDetectorResultName(int32_t code) {
  // The detector module's own codes end at 11.
  return code >= 0 && code <= 11 ? processmanagerdefault::mrzResultCodeName(code) : "unknown result";
}

// Needs at least one MRZ container with fields, so an empty or null list is unverified. Only a
// check field with Validity 2 counts as failed; other validity values, and an MRZ without check
// fields, pass.
bool MrzCheckDigitsVerified(const TResultContainerList* list) {
  bool verified = false;
  for (uint32_t i = 0; list && list->List && i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != rt::Mrz || !c.buffer) continue;
    const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c.buffer);
    if (info->nFields == 0 || !info->pArrayFields) continue;
    verified = true;
    for (uint32_t f = 0; f < info->nFields; ++f)
      if (IsCheckField(info->pArrayFields[f].wFieldType) && info->pArrayFields[f].Validity == 2) verified = false;
  }
  return verified;
}

bool TransferMrzDetectorResults(const TResultContainerList* images, TResultContainerPointersList* target,
                                const TResultContainerList* output, const char* scope) {
  if (!output || !output->List || output->Count == 0 || !target) return false;
  auto logger = common::log::get_logger();
  const char* tag = scope ? scope : "TransferMrzDetectorResults";
  // Worked out from the whole output before the loop, so images get it wherever they stand in the
  // list. Zero means unknown and leaves the header's resolution as it is.
  const uint32_t resolution = ResolutionFromMrzDetector(output);
  const bool haveImages = images && images->List && images->Count > 0;
  for (uint32_t i = 0; i < output->Count; ++i) {
    TResultContainer& c = output->List[i];
    // The output takes the page of the first input image; the replacement below matches on this
    // index.
    if (haveImages) c.page_idx = images->List[0].page_idx;
    if (c.result_type == rt::RawImage || c.result_type == rt::MrzImage) {
      const auto* image = reinterpret_cast<TRawImageContainer*>(c.buffer);
      if (!image || !image->bmi) continue;
      BITMAPINFOHEADER& h = image->bmi->bmiHeader;
      // Rows are padded to 4 bytes. At 24 bits and width 101, (2424 + 31) / 32 gives 76 units, or
      // 304 bytes a row; 10 rows make 3040. The height may be negative for a top-down bitmap,
      // hence abs.
      const uint32_t aligned =
          static_cast<uint32_t>((h.biBitCount * h.biWidth + 31) / 32 * std::abs(h.biHeight) * 4);
      // An image whose stated size disagrees is skipped, and the target keeps the one it had. A
      // size of 0 is refused as well unless the image is empty.
      if (h.biSizeImage != aligned) {
        logger->log(tag, common::log::level::Error, "wrong result image size (alignment): should be {}, got {}",
                    aligned, h.biSizeImage);
        continue;
      }
      // Brings the header to the plain form: 40 is the size of BITMAPINFOHEADER, compression 0 is
      // uncompressed, and 0 colours used means the full palette of the bit depth.
      h.biSize = 40;
      h.biPlanes = 1;
      h.biCompression = 0;
      h.biClrUsed = 0;
      h.biClrImportant = 0;
      if (resolution >= 1) {
        h.biXPelsPerMeter = static_cast<int32_t>(resolution);
        h.biYPelsPerMeter = static_cast<int32_t>(resolution);
      }
      // Renamed before the type is read for the replacement, so a raw image from the detector
      // takes the place of an MRZ image and never of the page image in the target.
      c.result_type = rt::MrzImage;
    } else if (c.result_type == rt::Mrz && c.buffer) {
      auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(c.buffer);
      logger->log(tag, common::log::level::Info, "got {} fields", info->nFields);
      for (uint32_t f = 0; info->pArrayFields && f < info->nFields; ++f) {
        TDocVisualExtendedField& field = info->pArrayFields[f];
        if (field.wFieldType != kFieldMrzStrings && field.wFieldType != kFieldCardAccessNumber &&
            field.wFieldType != kFieldMrzStringsIcaoRfid)
          continue;
        // A name that fills its array has no terminator, and logging it would read on into the
        // following memory.
        if (strnlen(field.FieldName, sizeof field.FieldName) == sizeof field.FieldName) field.FieldName[0] = '\0';
        // The value is personal data: kept out of a depersonalised log.
        if (!logger->depersonalize)
          logger->log(tag, common::log::level::Info, "'{}' = {}", field.FieldName, field.GetValue().c_str());
      }
    } else if (c.result_type == rt::MrzDetector && c.buffer) {
      const auto* record = reinterpret_cast<const TResultMRZDetector*>(c.buffer);
      const float* p = record->boundingQuadrangle;
      logger->log(tag, common::log::level::Info, "detection resut:");
      logger->log(tag, common::log::level::Info, "{:7.3f}:{:7.3f}\t\t\t{:7.3f}:{:7.3f}", p[0], p[1], p[2], p[3]);
      // Corners are stored going round the quadrangle, so the fourth is printed before the third
      // to put the lower row in left-to-right order.
      logger->log(tag, common::log::level::Info, "{:7.3f}:{:7.3f}\t\t\t{:7.3f}:{:7.3f}", p[6], p[7], p[4], p[5]);
    }
    const uint32_t type = c.result_type;
    const uint32_t page = c.page_idx;
    // Removal comes before the append, as the new copy would match the same test. Containers of
    // other pages or types stay.
    FilterResultContainers(
        target, [type, page](TResultContainer* t) { return t->result_type == type && t->page_idx == page; },
        RemovalAction(target), {}, {});
    AppendCopy(target, c, page);
  }
  // True says that the output was gone through, not that something was added: images may have been
  // skipped.
  return true;
}

TMrzDetector::~TMrzDetector() {
  for (uint32_t i = 0; frameResults_.List && i < frameResults_.Count; ++i) FreeResultContainer(frameResults_.List[i]);
  // The containers have just been freed one by one, so the list is marked as not owning them
  // before it is cleared.
  frameResults_.Borrowed = 1;
  frameResults_.Clear();
}

bool TMrzDetector::Init() {
  ResetResults();
  if (!active_ && !TSDKProcessingClass::Init()) Free(true);
  return active_;
}

void TMrzDetector::Free(bool unload) {
  if (!active_) return;
  ResetResults();
  TSDKProcessingClass::Free(unload);
}

bool TMrzDetector::ReadMrzWithDetector(const TResultContainerList* images, TResultContainerPointersList* target,
                                       const std::string& processParams, int32_t* resolution, bool* mrzDone,
                                       bool quick) {
  common::log::function_scope fs_("TMrzDetector::ReadMrzWithDetector");
  if (!active_ || !images || images->Count == 0 || !images->List || !target) {
    fs_.log(common::log::level::Warning, "unable to run");
    return false;
  }
  // The quick command needs both the caller's wish and the matching reader; otherwise the normal
  // one runs.
  const int command = quick && CurrentReaderIsType(kQuickReaderType) ? 2405 : 2401;
  std::vector<TResultContainer> copy = Copy(images);
  TResultContainerList input{static_cast<uint32_t>(copy.size()), copy.data()};
  TResultContainerList* output = nullptr;
  const int64_t start = NowMs();
  const int result = TSDKProcessingClass::Process(command, &input, processParams.c_str(), &output, nullptr);
  fs_.log("result {}: {}", NowMs() - start, MrzDetectorResultName(result));
  // Codes other than 0, 8 and 9 end the read with the resolution and the done flag untouched, so
  // they don't count as a first attempt.
  if (result != 0 && result != 8 && result != 9) return false;
  if (!output) return false;
  const bool done = mrzDone && *mrzDone;
  // A first read with failed check digits is refused but sets the flag, so the next call with the
  // same flag accepts such a text. Code 8 is accepted without this test, code 9 is not. With a
  // null flag, unverified text is refused at every call.
  if (!(done || result == 8 || MrzCheckDigitsVerified(output))) {
    if (mrzDone) *mrzDone = true;
    return false;
  }
  // A value up to 7283 is replaced when the detector measured one; from 7284 on the caller's value
  // stands.
  if (resolution && *resolution <= kTrustedResolution) {
    const uint32_t measured = ResolutionFromMrzDetector(output);
    if (measured > 0) *resolution = static_cast<int32_t>(measured);
  }
  const bool transferred = TransferMrzDetectorResults(images, target, output, "TMrzDetector::ReadMrzWithDetector");
  if (mrzDone) *mrzDone = true;
  return transferred;
}

bool TMrzDetector::ReadMrzWithDetector(const TResultContainerList* input, TResultContainerList** output,
                                       const std::string& processParams) {
  // The old containers go first, so the list handed out by the previous call must no longer be
  // used.
  FilterResultContainers(&frameResults_, [](TResultContainer*) { return true; }, {}, {}, {});
  frameRecords_.clear();
  frameList_ = TResultContainerList{0, nullptr};
  if (output) *output = nullptr;
  // Starts false for each frame, so no earlier attempt can let a text with failed check digits
  // through.
  bool done = false;
  if (!ReadMrzWithDetector(input, &frameResults_, processParams, nullptr, &done, true)) return false;
  // The frame storage holds pointers while the returned list needs adjoining records. Only the
  // records are copied; their buffers still belong to frameResults_.
  for (uint32_t i = 0; i < frameResults_.Count; ++i) frameRecords_.push_back(*frameResults_.List[i]);
  // The address is taken after the last push_back, since growth may move the array.
  frameList_ = TResultContainerList{static_cast<uint32_t>(frameRecords_.size()), frameRecords_.data()};
  if (output) *output = &frameList_;
  return true;
}

bool TMrzDetector::ReadCanWithDetector(const TResultContainerList* images, TResultContainerPointersList* target,
                                       const std::string& processParams) {
  common::log::function_scope fs_("TMrzDetector::ReadCanWithDetector");
  if (!active_ || !images || images->Count == 0 || !images->List || !target) return false;
  fs_.log("detecting...");
  std::vector<TResultContainer> copy = Copy(images);
  TResultContainerList input{static_cast<uint32_t>(copy.size()), copy.data()};
  TResultContainerList* output = nullptr;
  const int64_t start = NowMs();
  const int result = TSDKProcessingClass::Process(2404, &input, processParams.c_str(), &output, nullptr);
  fs_.log("result {}: {}", NowMs() - start, MrzDetectorResultName(result));
  // Stricter than the MRZ read: only code 8 will do, and the output must also hold fields without
  // a failed check digit. A null output fails here too.
  if (result != 8 || !MrzCheckDigitsVerified(output)) return false;
  return TransferMrzDetectorResults(images, target, output, "TMrzDetector::ReadCanWithDetector");
}

}  // namespace lumtar

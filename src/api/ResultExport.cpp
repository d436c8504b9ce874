// _CheckResult and its export step, _ResultTypeAvailable and the host's raw
// image containers.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>

#include "api/ApiCodes.h"
#include "api/ReportEntry.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/ResultListOps.h"
#include "api/ResultQueries.h"
#include "api/ResultText.h"
#include "common/files/FileUtils.h"
#include "common/files/SlashPath.h"
#include "common/log/function_scope.h"
#include "mainproc/wrappers/RecPass.h"
#include "modularity/ModuleOrchestrator.h"
#include "platform/clipboard.h"
#include "results/raw_image.h"
#include "results/records/barcode_records.h"
#include "results/records/candidate_records.h"

namespace lumtar40 {

namespace {

constexpr std::array<uint32_t, 27> kStoredTypes{3,  5,  6,  7,  8,  9,  10, 15, 17, 18, 19, 20, 25, 26,
                                                28, 29, 30, 32, 34, 35, 36, 38, 39, 40, 41, 85, 104};
// Types that count on any page.
constexpr std::array<uint32_t, 7> kAnyPageTypes{28, 32, 34, 38, 39, 40, 41};
constexpr int kRecPassChooseCandidate = 2703;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kCandidateRecordSize = sizeof(TOneCandidate);
constexpr uint32_t kNoPage = 0xFFFFFFFFu;

template <size_t N>
bool In(const std::array<uint32_t, N>& set, uint32_t value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

bool IsRawImageRequest(uint32_t type) { return type == rtype::RawImage || type == rtype::FileImage || type == rtype::Bayer; }

// Whether a stored container counts for a query of its type.
bool Counts(const TResultContainer& c, uint32_t type, int32_t currentPage) {
  if (c.result_type != type) return false;
  if (currentPage == -1 && c.page_idx != kNoPage && !In(kAnyPageTypes, type)) return false;
  if (!c.buffer) return false;
  if (type == rtype::Authenticity || type == rtype::Portrait_Comparison || type == rtype::FingerPrint_Comparison) {
    uint32_t count = 0;
    std::memcpy(&count, c.buffer, sizeof count);
    return count != 0;
  }
  return true;
}

std::mutex& RawContainerMutex() {
  static std::mutex mutex;
  return mutex;
}

// The data written to a file when no text form was asked for.
std::pair<const void*, size_t> RawData(const TResultContainer& c) {
  if ((c.result_type == rtype::MagneticStripe || c.result_type == rtype::FingerprintTemplateISO) && c.buffer)
    return {static_cast<const void*>(c.buffer), static_cast<size_t>(c.buf_length)};
  if (c.result_type == rtype::BarCodes && c.buffer) {
    const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(c.buffer);
    if (info->nFields > 0 && info->pArrayFields) {
      const TDocBarCodeField& field = info->pArrayFields[0];
      if (field.bcCountModule > 0 && field.bcDataModule && field.bcDataModule[0].mData &&
          field.bcDataModule[0].mLength > 0)
        return {static_cast<const void*>(field.bcDataModule[0].mData),
                static_cast<size_t>(field.bcDataModule[0].mLength)};
    }
  }
  return {nullptr, 0};
}

}  // namespace

int32_t WriteResultFile(const std::string& path, const void* data, size_t size) {
  const std::filesystem::path native = SlashPath(path).ToNativePath();
  if (native.has_parent_path()) std::filesystem::create_directories(native.parent_path());
  return WriteFileCreatingDirectories(native, data, size) ? 0 : status::WriteFailed;
}

int32_t PutOnClipboard(uint32_t format, const void* data, size_t size) {
  if (!platform::clipboard::Open()) return status::ClipboardError;
  int32_t result = 0;
  try {
    platform::clipboard::Empty();
    if (!platform::clipboard::SetData(format, data, size)) result = status::ClipboardError;
  } catch (const std::bad_alloc&) {
    result = status::ClipboardMemory;
  }
  platform::clipboard::Close();
  return result;
}

QueryResult ExportResult(Lumtar40& object, TResultContainer* container, uint32_t output, const std::string& path) {
  TAVRIN_FUNCTION_SCOPE_NAMED("lumtar40::ExportResult");
  auto [data, size] = RawData(*container);
  std::string text;
  const bool textAsked = (output & (out::Xml | out::Json)) != 0;
  if (output & out::Xml) {
    object.SetOutputFormat(output);
    std::lock_guard<std::recursive_mutex> lock(object.ExportMutex());
    if (container->XML_buffer) {
      fs_.log("already have XML for {:#X}", reinterpret_cast<uintptr_t>(container));
    } else {
      fs_.log("making XML for {:#X}...", reinterpret_cast<uintptr_t>(container));
      std::optional<std::string> xml =
          MakeContainerXml(object, *container, (output & out::NoInfo) == 0, container->page_idx);
      if (!xml) return {nullptr, status::WriteFailed};
      SetText(*container, xml->data(), xml->size());
      fs_.log("made XML for {:#X}: size {}, buffer {:#X}", reinterpret_cast<uintptr_t>(container),
              container->XML_length, reinterpret_cast<uintptr_t>(container->XML_buffer));
    }
    data = container->XML_buffer;
    size = container->XML_length;
  }
  if (output & out::Json) {
    DropText(*container);
    object.SetOutputFormat(output);
    fs_.log("making JSON for {:#X}...", reinterpret_cast<uintptr_t>(container));
    text = MakeContainerJson(object, *container, (output & out::NoInfo) == 0);
    if (text.empty()) return {nullptr, status::WriteFailed};
    SetText(*container, text.data(), text.size());
    fs_.log("made JSON for {:#X}: size {}, buffer {:#X}", reinterpret_cast<uintptr_t>(container),
            container->XML_length, reinterpret_cast<uintptr_t>(container->XML_buffer));
    data = container->XML_buffer;
    size = container->XML_length;
  }
  if (output & out::File) {
    if (!data || size == 0) {
      fs_.log(common::log::level::Error, "No data to write to file!");
      return {nullptr, status::WriteFailed};
    }
    fs_.log("writing result to file: {}", path);
    if (WriteResultFile(path, data, size) != 0) {
      fs_.log(common::log::level::Error, "writing failed!");
      return {nullptr, status::WriteFailed};
    }
  }
  if (output & out::Clipboard) {
    if (!platform::clipboard::Open()) {
      fs_.log(common::log::level::Error, "Error opening clipboard!");
      return {nullptr, status::ClipboardError};
    }
    platform::clipboard::Close();
    if (textAsked) {
      fs_.log("Writing text results to clipboard");
      std::string clip(reinterpret_cast<const char*>(container->XML_buffer), container->XML_length);
      const int32_t result = PutOnClipboard(platform::clipboard::CF_TEXT, clip.c_str(), clip.size() + 1);
      if (result != 0) return {nullptr, result};
    }
  }
  return {container, 0};
}

QueryResult check_result(Lumtar40& object, int32_t type, int32_t index, uint32_t output, int64_t param) {
  auto logger = common::log::get_logger();
  constexpr const char* kTag = "lumtar40::check_result";
  logger->log(kTag, common::log::level::Info, "Requested type {}, idx {:#X}, output {}, param {}", type,
              static_cast<uint32_t>(index), output, param);
  std::string path;
  if (output & out::File) {
    const char* text = reinterpret_cast<const char*>(static_cast<intptr_t>(param));
    if (!text) {
      logger->log(kTag, common::log::level::Error, "No file path for saving the results is specified!");
      return {nullptr, status::Invalid};
    }
    path = text;
    if (path.empty()) {
      logger->log(kTag, common::log::level::Error, "Empty file path to save the results!");
      return {nullptr, status::EmptyPath};
    }
  }
  const uint32_t rt = static_cast<uint32_t>(type);
  if (IsRawImageRequest(rt)) return check_result_raw_image(object, rt, index, output, path);

  if (In(kStoredTypes, rt)) {
    // The search and the export hold the store's lock, so that processing on
    // another thread cannot free the container meanwhile.
    std::lock_guard<std::recursive_mutex> query(object.QueryMutex());
    std::lock_guard<std::recursive_mutex> results(object.ResultsMutex());
    const TResultContainerPointersList& list = object.Results();
    int32_t seen = 0;
    for (uint32_t i = 0; list.List && i < list.Count; ++i) {
      TResultContainer* c = list.List[i];
      if (!c || !Counts(*c, rt, object.CurrentPage())) continue;
      if (seen++ == index) return ExportResult(object, c, output, path);
    }
    return {nullptr, status::NotFound};
  }

  TResultContainer* found = nullptr;
  // A report may run the lexical analysis, which takes the query mutex
  // before the results mutex.
  std::unique_lock<std::recursive_mutex> query(object.QueryMutex(), std::defer_lock);
  if (rt == rtype::BSI_XML_v2 || rt == rtype::BSI_XML) query.lock();
  std::lock_guard<std::recursive_mutex> results(object.ResultsMutex());
  switch (rt) {
    case rtype::DeviceInfo: {
      if (index < 0 || static_cast<size_t>(index) >= object.Readers().size()) return {nullptr, status::NotFound};
      found = object.Readers()[static_cast<size_t>(index)]->DeviceInfoContainer();
      break;
    }
    case rtype::Status:
      object.RebuildStatusResult();
      found = object.FindResultByTypeAndPage(rt, object.CurrentPage());
      break;
    case rtype::Images:
      if (!object.FindResultByTypeAndPage(rt, object.CurrentPage())) object.ReplaceResultContainers();
      found = object.FindResultByTypeAndPage(rt, object.CurrentPage());
      break;
    case rtype::Internal_CandidateInfo: {
      const TResultContainerPointersList& list = object.Results();
      for (uint32_t i = 0; list.List && i < list.Count && !found; ++i)
        if (list.List[i] && list.List[i]->result_type == rt && list.List[i]->list_idx == static_cast<uint32_t>(index))
          found = list.List[i];
      if (found) break;
      // The candidate's record is filled from its description, fetched by
      // its identifier, as the recognition wrapper fills its candidates.
      const int32_t id = index;
      if (id == 0 || id == -1) break;
      const std::string description = lumtar::DocDescById(id);
      TOneCandidate record{};
      record.ID = id;
      TResultContainer request{};
      request.result_type = kChosenCandidate;
      request.buf_length = kCandidateRecordSize;
      request.buffer = reinterpret_cast<uint8_t*>(&record);
      TResultContainerList input{1, &request};
      const int answer = common::modularity::ModuleOrchestrator::Instance().Call(
          kRecPassChooseCandidate, &input, description.c_str(), nullptr, nullptr);
      if (answer == 0) {
        TResultContainer made{};
        made.result_type = rt;
        made.buf_length = kCandidateRecordSize;
        made.buffer = reinterpret_cast<uint8_t*>(&record);
        made.list_idx = static_cast<uint32_t>(index);
        made.page_idx = 0;
        object.AddResult(&made, false);
      }
      // The store keeps its own copy: what the fill allocated in the local
      // record goes now.
      ClearOneCandidate(record);
      if (answer != 0) break;
      for (uint32_t i = 0; list.List && i < list.Count && !found; ++i)
        if (list.List[i] && list.List[i]->result_type == rt && list.List[i]->list_idx == static_cast<uint32_t>(index))
          found = list.List[i];
      break;
    }
    case rtype::BSI_XML_v2: {
      // The report is written on the first request and kept.
      const char* text = nullptr;
      if (DocumentCheckReportV4(object, nullptr, &text) != err::NoError) return {nullptr, status::NotSupported};
      found = object.FindResultByTypeAndPage(rt, object.CurrentPage());
      break;
    }
    case rtype::BSI_XML: {
      // The schema-version-2 report, likewise written once and kept.
      const char* text = nullptr;
      if (DocumentCheckReportV2(object, &text) != err::NoError) return {nullptr, status::NotSupported};
      found = object.FindResultByTypeAndPage(rt, object.CurrentPage());
      break;
    }
    default:
      break;
  }
  if (!found) return {nullptr, status::NotSupported};
  return ExportResult(object, found, output, path);
}

TResultContainer* CheckResult(int32_t type, int32_t index, int32_t output, int64_t param) {
  TAVRIN_FUNCTION_SCOPE_NAMED("::_CheckResult");
  try {
    ObjectAccess access;
    Lumtar40* object = access.get();
    if (!State().initialised || !object) {
      fs_.log(common::log::level::Error, "Library not initialized! (init state: {}, impl state: {})",
              State().initialised.load(), object != nullptr);
      return nullptr;
    }
    QueryResult result = check_result(*object, type, index, static_cast<uint32_t>(output), param);
    if (!result.container) {
      fs_.log(common::log::level::Error, "Error when receiving the result: code {}", result.status);
      return nullptr;
    }
    const TResultContainer* c = result.container;
    fs_.log("Result received (data `{:#X}`)", reinterpret_cast<uintptr_t>(c));
    fs_.log("  Container type: {:#X}, page: {}, buffer: {} ({:#X}), XML/JSON: {} ({:#X})", c->result_type,
            c->page_idx, c->buf_length, reinterpret_cast<uintptr_t>(c->buffer), c->XML_length,
            reinterpret_cast<uintptr_t>(c->XML_buffer));
    return result.container;
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "Exception when receiving the result: {}", e.what());
  } catch (...) {
    fs_.log(common::log::level::Error, "Unknown exception when receiving the result");
  }
  return nullptr;
}

int32_t ResultTypeAvailable(int32_t type) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::_ResultTypeAvailable");
  fs_.log("type = {}", type);
  ObjectAccess access;
  Lumtar40* object = access.get();
  if (!object) {
    fs_.log("no results available");
    return 0;
  }
  try {
    const uint32_t rt = static_cast<uint32_t>(type);
    if (IsRawImageRequest(rt)) return static_cast<int32_t>(CountRawImageResults(*object, rt));
    // A report may run the lexical analysis, which takes the query mutex
    // before the results mutex.
    std::unique_lock<std::recursive_mutex> query(object->QueryMutex(), std::defer_lock);
    if (rt == rtype::BSI_XML_v2 || rt == rtype::BSI_XML) query.lock();
    std::lock_guard<std::recursive_mutex> results(object->ResultsMutex());
    if (In(kStoredTypes, rt)) {
      int32_t count = 0;
      const TResultContainerPointersList& list = object->Results();
      for (uint32_t i = 0; list.List && i < list.Count; ++i)
        if (list.List[i] && Counts(*list.List[i], rt, object->CurrentPage())) ++count;
      return count;
    }
    // Only what _CheckResult can really hand out counts.
    switch (rt) {
      case rtype::DeviceInfo: {
        int32_t count = 0;
        for (const auto& reader : object->Readers())
          if (reader && reader->DeviceInfoContainer()) ++count;
        return count;
      }
      case rtype::Status:
        object->RebuildStatusResult();
        return object->FindResultByTypeAndPage(rt, object->CurrentPage()) ? 1 : 0;
      case rtype::Images: {
        if (!object->FindResultByTypeAndPage(rt, object->CurrentPage())) object->ReplaceResultContainers();
        int32_t count = 0;
        const TResultContainerPointersList& list = object->Results();
        for (uint32_t i = 0; list.List && i < list.Count; ++i)
          if (list.List[i] && list.List[i]->result_type == rt &&
              static_cast<int32_t>(list.List[i]->page_idx) == object->CurrentPage())
            ++count;
        return count;
      }
      case rtype::BSI_XML_v2: {
        // The schema-version-4 report is written on demand and kept.
        const char* text = nullptr;
        return DocumentCheckReportV4(*object, nullptr, &text) == err::NoError && text != nullptr ? 1 : 0;
      }
      case rtype::BSI_XML: {
        // The schema-version-2 report is written on demand and kept. This
        // answers a count: none when no report can be written (the report's
        // own code 26 is not a number of results).
        const char* text = nullptr;
        return DocumentCheckReportV2(*object, &text) == err::NoError && text != nullptr ? 1 : 0;
      }
      default:
        return 0;
    }
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "error: {}", e.what());
  } catch (...) {
    fs_.log(common::log::level::Error, "Unexpected error");
  }
  return 0;
}

int32_t AllocRawImageContainer(TRawImageContainer** container, int32_t width, int32_t height,
                               int32_t bitsPerPixel, int32_t pixelsPerMeter) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::_AllocRawImageContainer");
  std::unique_lock<std::mutex> lock(RawContainerMutex(), std::try_to_lock);
  if (!lock.owns_lock()) {
    fs_.log(common::log::level::Error, "failed - BUSY");
    return err::Busy;
  }
  if (!container || width <= 0 || height <= 0 || (bitsPerPixel != 8 && bitsPerPixel != 24))
    return err::InvalidParameter;
  const uint64_t row = (static_cast<uint64_t>(bitsPerPixel) * static_cast<uint64_t>(width) + 31) / 32 * 4;
  const uint64_t size = row * static_cast<uint64_t>(height);
  *container = nullptr;
  // biSizeImage is 32-bit: a larger image cannot be described.
  if (size > 0xFFFFFFFFull) return err::NotEnoughMemory;
  TRawImageContainer* made = nullptr;
  try {
    made = new TRawImageContainer{nullptr, nullptr};
    made->bmi = AllocBitmapInfo();
    made->bits = AllocImageBits(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    if (made) {
      FreeRawImageBlocks(*made);
      delete made;
    }
    return err::NotEnoughMemory;
  }
  BITMAPINFOHEADER& h = made->bmi->bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bitsPerPixel);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<uint32_t>(size);
  h.biXPelsPerMeter = pixelsPerMeter;
  h.biYPelsPerMeter = pixelsPerMeter;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    made->bmi->bmiColors[i] = RGBQUAD{v, v, v, 0};
  }
  *container = made;
  return err::NoError;
}

int32_t FreeRawImageContainer(TRawImageContainer* container) {
  std::unique_lock<std::mutex> lock(RawContainerMutex(), std::try_to_lock);
  if (!lock.owns_lock()) {
    common::log::get_logger()->log("Lumtar40::_FreeRawImageContainer", common::log::level::Error, "failed - BUSY");
    return err::Busy;
  }
  if (container) {
    FreeRawImageBlocks(*container);
    delete container;
  }
  return err::NoError;
}

}  // namespace lumtar40

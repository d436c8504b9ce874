// The raw page images of the result queries (raw images, their encoded file
// images and Bayer frames), and the item-by-item walk of text and graphics
// results of _CheckResultFromList.
#include <cstring>
#include <exception>
#include <vector>

#include "api/ApiCodes.h"
#include "api/LibraryState.h"
#include "api/Lumtar40.h"
#include "api/OutputImages.h"
#include "api/ResultListOps.h"
#include "api/ResultQueries.h"
#include "api/ResultText.h"
#include "common/log/function_scope.h"
#include "platform/clipboard.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

namespace lumtar40 {

namespace {

constexpr uint32_t kNoPage = 0xFFFFFFFFu;

// The one container the raw image queries hand out, refilled by each of
// them, with the image record it points at and the encoded bytes it owns
// when they are not kept in the image results (Bayer frames).
struct RawImageResult {
  TResultContainer container{};
  TRawImageContainer image{};
  std::vector<uint8_t> ownedBytes;

  void Reset() {
    DropText(container);
    container = TResultContainer{};
    image = TRawImageContainer{};
    ownedBytes.clear();
  }
};

// The container lives as long as the library's statics do: constant
// initialised (there when the library is), destroyed with them. A library
// freed at unload may free its stored results after that, and each free
// looks at the container first; the flag, which nothing destroys, tells it
// the container is gone. A container made on the heap instead would be
// lost whenever the host unloads the library.
//
// Every write of the container holds `writing` besides the image results'
// lock; a free that looks at the container only tries it (see
// ForgetRawImageResultOf).
struct RawImageResultStore {
  RawImageResult result;
  std::recursive_mutex writing;
  ~RawImageResultStore() { gone = true; }
  static inline bool gone = false;
};
constinit RawImageResultStore g_rawResult{};

RawImageResult& RawResult() { return g_rawResult.result; }

uint32_t BayerPatternCode(int32_t pattern) {
  switch (pattern) {
    case 1: return 0x90000000u;
    case 2: return 0xA0000000u;
    case 3: return 0xB0000000u;
    case 4: return 0xC0000000u;
    default: return 0x80000000u;
  }
}

bool Available(const TResultContainer& c, uint32_t type, int32_t currentPage) {
  return c.result_type == type && (currentPage != -1 || c.page_idx == kNoPage);
}

// The page under which the image results keep an entry made for the page: an
// entry of no page is stored under the current page (AddToImageResultsList),
// so that is where it is looked for again.
uint32_t StoredPage(const Lumtar40& object, uint32_t page) {
  return page == kNoPage ? static_cast<uint32_t>(object.CurrentPage()) : page;
}

TResultContainer* FindFileImage(TResultContainerPointersList& list, uint32_t page, uint32_t light) {
  for (uint32_t i = 0; list.List && i < list.Count; ++i) {
    TResultContainer* c = list.List[i];
    if (c && c->result_type == rtype::FileImage && c->page_idx == page && c->light == light) return c;
  }
  return nullptr;
}

}  // namespace

void ResetRawImageResult(Lumtar40& object) {
  std::lock_guard<std::recursive_mutex> lock(object.ImageResultsMutex());
  if (RawImageResultStore::gone) return;
  std::lock_guard<std::recursive_mutex> writing(g_rawResult.writing);
  RawResult().Reset();
}

void ForgetRawImageResultOf(const TResultContainer& freed) {
  // Only raw images, Bayer frames and file images lend bytes to the
  // container; they are freed under the image results' lock, which every
  // query of the container holds too. Other threads free containers of
  // their own (the processing's page lists) without it: the container is
  // read only when no query is writing it. While another thread writes it,
  // that thread holds the image results' lock, so this free is not of the
  // image results and cannot be of what the container lends; and a free
  // never waits here, whatever locks its caller holds.
  if (!freed.buffer || (freed.result_type != rtype::RawImage && freed.result_type != rtype::FileImage &&
                        freed.result_type != rtype::Bayer))
    return;
  if (RawImageResultStore::gone) return;
  std::unique_lock<std::recursive_mutex> writing(g_rawResult.writing, std::try_to_lock);
  if (!writing.owns_lock()) return;
  RawImageResult& result = RawResult();
  bool refers = result.container.buffer == freed.buffer;
  if (freed.result_type != rtype::FileImage) {
    const auto* image = reinterpret_cast<const TRawImageContainer*>(freed.buffer);
    refers = refers || (image->bmi && image->bmi == result.image.bmi) ||
             (image->bits && image->bits == result.image.bits);
  }
  if (refers) result.Reset();
}

uint32_t CountRawImageResults(Lumtar40& object, uint32_t type) {
  const uint32_t counted = type == rtype::Bayer ? rtype::Bayer
                           : (type == rtype::RawImage || type == rtype::FileImage) ? rtype::RawImage
                                                                                   : 0;
  if (counted == 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(object.ImageResultsMutex());
  const TResultContainerPointersList& list = object.ImageResults();
  uint32_t count = 0;
  for (uint32_t i = 0; list.List && i < list.Count; ++i)
    if (list.List[i] && Available(*list.List[i], counted, object.CurrentPage())) ++count;
  return count;
}

QueryResult check_result_raw_image(Lumtar40& object, uint32_t type, int32_t index, uint32_t output,
                                   const std::string& path) {
  TAVRIN_FUNCTION_SCOPE_NAMED("lumtar40::check_result_raw_image");
  // The store's lock order: stored results before image results (a change
  // of the output format touches both).
  std::lock_guard<std::recursive_mutex> results(object.ResultsMutex());
  std::lock_guard<std::recursive_mutex> lock(object.ImageResultsMutex());
  std::lock_guard<std::recursive_mutex> writing(g_rawResult.writing);
  RawImageResult& result = RawResult();
  result.Reset();
  TResultContainer& reply = result.container;
  TResultContainerPointersList& images = object.ImageResults();

  const uint32_t counted = type == rtype::Bayer ? rtype::Bayer : rtype::RawImage;
  const int32_t available = static_cast<int32_t>(CountRawImageResults(object, type));
  if (index < 0 || index >= available) return {nullptr, status::Invalid};
  TResultContainer* entry = nullptr;
  for (uint32_t i = 0, seen = 0; images.List && i < images.Count && !entry; ++i) {
    TResultContainer* c = images.List[i];
    if (c && Available(*c, counted, object.CurrentPage()) && seen++ == static_cast<uint32_t>(index)) entry = c;
  }
  if (!entry || !entry->buffer) return {nullptr, status::NotFound};
  auto* stored = reinterpret_cast<TRawImageContainer*>(entry->buffer);
  if (counted == rtype::RawImage && object.CurrentReader()) {
    // The reader may have replaced the pixels of its scanned image since.
    if (TScannedImage* scanned =
            object.CurrentReader()->currentImages.Find(static_cast<int32_t>(entry->page_idx), entry->light))
      if (scanned->image.bits) stored->bits = scanned->image.bits;
  }
  result.image = *stored;
  reply = *entry;
  reply.XML_buffer = nullptr;
  reply.XML_length = 0;
  reply.list_idx = 0;
  reply.buffer = reinterpret_cast<uint8_t*>(&result.image);
  if (type == rtype::Bayer) reply.light |= BayerPatternCode(object.CurrentReader() ? object.CurrentReader()->bayerPattern : 0);

  const void* data = nullptr;
  size_t size = 0;
  bool fileImage = false;
  if ((output & out::FileImage) || type == rtype::FileImage) {
    TResultContainer* file = nullptr;
    if (counted == rtype::RawImage) {
      fs_.log("searching for file image to store...");
      file = FindFileImage(images, StoredPage(object, entry->page_idx), entry->light);
    }
    if (file) {
      reply = *file;
      reply.XML_buffer = nullptr;
      reply.XML_length = 0;
      fs_.log("found file image to store");
    } else {
      fs_.log("file image not found");
      std::unique_ptr<TDib> copy = CopyImage(result.image.bmi, result.image.bits);
      fs_.log("tmp DIB created");
      std::vector<uint8_t> encoded;
      if (copy) {
        ApplyOutputSizeRules(*copy, nullptr);
        EncodeOutputImage(*copy, encoded);
      }
      if (encoded.empty()) {
        fs_.log(common::log::level::Error, "Saving failed!");
        return {nullptr, status::WriteFailed};
      }
      fs_.log("image saved to buffer, size = {}", encoded.size());
      if (counted == rtype::RawImage) {
        TResultContainer made = reply;
        made.result_type = rtype::FileImage;
        made.buf_length = static_cast<uint32_t>(encoded.size());
        made.buffer = encoded.data();
        fs_.log("AddToImageResultsList...");
        object.AddToImageResultsList(&made);
        file = FindFileImage(images, StoredPage(object, entry->page_idx), entry->light);
      }
      if (file) {
        reply = *file;
        reply.XML_buffer = nullptr;
        reply.XML_length = 0;
        fs_.log("found file image to store");
        fs_.log("AddToImageResultsList done");
      } else {
        // Bayer frames, or a copy the image results could not take: the
        // encoded bytes belong to the query's own container.
        result.ownedBytes = std::move(encoded);
        reply.buffer = result.ownedBytes.data();
        reply.buf_length = static_cast<uint32_t>(result.ownedBytes.size());
      }
    }
    reply.result_type = type;
    reply.list_idx = 0;
    fileImage = true;
    data = reply.buffer;
    size = reply.buf_length;
  }
  fs_.log("got result");

  if (output & out::Xml) {
    object.SetOutputFormat(output);
    fs_.log("making XML");
    TResultContainer described{};
    described.result_type = fileImage ? rtype::FileImage : type;
    described.buf_length = reply.buf_length;
    described.buffer = reply.buffer;
    described.page_idx = reply.page_idx;
    // Previews on, images as bitmaps.
    std::optional<std::string> xml =
        MakeContainerXml(object, described, (output & out::NoInfo) == 0, reply.page_idx, false);
    if (!xml) return {nullptr, status::WriteFailed};
    SetText(reply, xml->data(), xml->size());
    data = reply.XML_buffer;
    size = reply.XML_length;
  }
  if (output & out::Json) {
    object.SetOutputFormat(output);
    fs_.log("making JSON");
    const std::string json = MakeContainerJson(object, reply, (output & out::NoInfo) == 0);
    if (json.empty()) return {nullptr, status::WriteFailed};
    SetText(reply, json.data(), json.size());
    data = reply.XML_buffer;
    size = reply.XML_length;
  }
  if (output & out::File) {
    if (!data || size == 0) {
      fs_.log(common::log::level::Error, "Writing failed!");
      return {nullptr, status::WriteFailed};
    }
    fs_.log("Writing result to file: {}", path);
    if (WriteResultFile(path, data, size) != 0) {
      fs_.log(common::log::level::Error, "Writing failed!");
      return {nullptr, status::WriteFailed};
    }
  }
  if (output & out::Clipboard) {
    int32_t clip = 0;
    if (output & (out::Xml | out::Json)) {
      fs_.log("Writing text results to clipboard");
      std::string text(reinterpret_cast<const char*>(reply.XML_buffer), reply.XML_length);
      clip = PutOnClipboard(platform::clipboard::CF_TEXT, text.c_str(), text.size() + 1);
    } else {
      fs_.log("Writing image results to clipboard");
      const std::vector<uint8_t> block = PackedDib(result.image.bmi, result.image.bits);
      clip = PutOnClipboard(platform::clipboard::CF_DIB, block.data(), block.size());
    }
    if (clip != 0) {
      fs_.log(common::log::level::Error, "Error opening clipboard!");
      return {nullptr, clip};
    }
  }

  fs_.log("walk through image results...");
  for (uint32_t i = 0, seen = 0; images.List && i < images.Count; ++i) {
    TResultContainer* c = images.List[i];
    if (!c || c->result_type != type || seen++ != static_cast<uint32_t>(index)) continue;
    fs_.log("Found result on index {}", i);
    if (c->result_type == rtype::FileImage &&
        (c->XML_length != reply.XML_length || c->XML_buffer != reply.XML_buffer)) {
      fs_.log("Clearing current text data");
      DropText(*c);
      if (reply.XML_buffer) {
        fs_.log("Copying target text data");
        SetText(*c, reply.XML_buffer, reply.XML_length);
      }
    }
    break;
  }
  fs_.log("walk through image results done");
  return {&reply, 0};
}


namespace {

TResultContainer* FindFieldFileImage(TResultContainerPointersList& list, uint32_t page, uint32_t cursor) {
  for (uint32_t i = 0; list.List && i < list.Count; ++i) {
    TResultContainer* c = list.List[i];
    if (c && c->result_type == rtype::FieldFileImage && c->page_idx == page && c->list_idx == cursor) return c;
  }
  return nullptr;
}

// Stores the encoded image of a graphics field in the image results.
void StoreFieldFileImage(Lumtar40& object, const TResultContainer& container, uint32_t cursor,
                         std::vector<uint8_t>& bytes) {
  TResultContainer made{};
  made.result_type = rtype::FieldFileImage;
  made.light = container.light;
  made.buf_length = static_cast<uint32_t>(bytes.size());
  made.buffer = bytes.data();
  made.list_idx = cursor;
  made.page_idx = container.page_idx;
  object.AddToImageResultsList(&made);
}

// One item of a graphics result (graphic fields with images).
int32_t WalkGraphics(Lumtar40& object, TResultContainer& container, uint32_t output, int64_t param) {
  auto logger = common::log::get_logger();
  constexpr const char* kTag = "Lumtar40::_CheckResultFromList";
  const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(container.buffer);
  logger->log(kTag, common::log::level::Info, "CheckResultFromList(): cont->list_idx = {}, info->nFields = {}",
              container.list_idx, info->nFields);
  if (container.list_idx >= info->nFields || !info->pArrayFields) return status::EndOfList;
  const TDocGraphicField& field = info->pArrayFields[container.list_idx++];
  const uint32_t cursor = container.list_idx;
  const bool served = output == out::Clipboard || output == out::File || output == out::FileImage;
  if (!served) return field.FieldType;
  std::unique_ptr<TDib> image = CopyImage(field.image.bmi, field.image.bits);
  if (!image) return status::WriteFailed;
  ApplyOutputSizeRules(*image, nullptr);

  std::lock_guard<std::recursive_mutex> lock(object.ImageResultsMutex());
  TResultContainer* stored = nullptr;
  if (container.result_type == rtype::Graphics && output != out::Clipboard) {
    logger->log(kTag, common::log::level::Info, "searching for field file image to store");
    stored = FindFieldFileImage(object.ImageResults(), StoredPage(object, container.page_idx), cursor);
    if (stored) logger->log(kTag, common::log::level::Info, "found file image to store");
  }
  if (output == out::Clipboard) {
    const std::vector<uint8_t> block = PackedDib(image->header, image->bits);
    const int32_t clip = PutOnClipboard(platform::clipboard::CF_DIB, block.data(), block.size());
    return clip != 0 ? status::ClipboardError : field.FieldType;
  }
  if (param == 0) return status::Invalid;
  if (output == out::File) {
    const std::string path = reinterpret_cast<const char*>(static_cast<intptr_t>(param));
    if (path.empty()) return status::EmptyPath;
    if (stored) return WriteResultFile(path, stored->buffer, stored->buf_length) == 0 ? field.FieldType
                                                                                       : status::WriteFailed;
    std::vector<uint8_t> bytes;
    if (!EncodeOutputImage(*image, bytes)) return status::WriteFailed;
    WriteResultFile(path, bytes.data(), bytes.size());
    if (container.result_type == rtype::Graphics) StoreFieldFileImage(object, container, cursor, bytes);
    return field.FieldType;
  }
  // The encoded image into the host's container.
  auto* target = reinterpret_cast<TResultContainer*>(static_cast<intptr_t>(param));
  if (!stored) {
    std::vector<uint8_t> bytes;
    if (!EncodeOutputImage(*image, bytes)) return status::WriteFailed;
    if (container.result_type == rtype::Graphics) {
      StoreFieldFileImage(object, container, cursor, bytes);
      stored = FindFieldFileImage(object.ImageResults(), StoredPage(object, container.page_idx), cursor);
      if (!stored) {
        logger->log(kTag, common::log::level::Error, "CheckResultFromList(): can't find image buffer");
        return field.FieldType;
      }
    } else {
      std::lock_guard<std::recursive_mutex> writing(g_rawResult.writing);
      RawImageResult& result = RawResult();
      result.Reset();
      result.ownedBytes = std::move(bytes);
      result.container.result_type = rtype::FileImage;
      result.container.buf_length = static_cast<uint32_t>(result.ownedBytes.size());
      result.container.buffer = result.ownedBytes.data();
      SetText(result.container, result.ownedBytes.data(), result.ownedBytes.size());
      stored = &result.container;
    }
  }
  target->buffer = stored->buffer;
  target->buf_length = stored->buf_length;
  return field.FieldType;
}

}  // namespace

int32_t CheckResultFromList(TResultContainer* container, int32_t output, int64_t param) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::_CheckResultFromList");
  ObjectAccess access;
  Lumtar40* object = access.get();
  if (!State().initialised || !object) return err::NotInitialized;
  if (!container || reinterpret_cast<intptr_t>(container) < 0 || !container->buffer) {
    fs_.log(common::log::level::Error, "CheckResultFromList() - Wrong input parameter: {:#08X}, {:#08X}, {:#08X}",
            reinterpret_cast<uintptr_t>(container), static_cast<uint32_t>(output), static_cast<uint64_t>(param));
    return status::Invalid;
  }
  fs_.log("CheckResultFromList() - {}, {:#08X}, {}", container->result_type, static_cast<uint32_t>(output), param);
  try {
    switch (container->result_type) {
      case rtype::MRZ_OCR_Extended:
      case rtype::Visual_OCR_Extended:
      case rtype::BarCodes_TextData: {
        if (output != static_cast<int32_t>(out::Clipboard)) return status::NotSupported;
        const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(container->buffer);
        fs_.log("CheckResultFromList(): cont->list_idx = {}, info->nFields = {}", container->list_idx,
                info->nFields);
        if (container->list_idx >= info->nFields || !info->pArrayFields) {
          fs_.log("CheckResultFromList - ZOMA_ResultStatus_EndOfList");
          return status::EndOfList;
        }
        if (!platform::clipboard::Open()) {
          fs_.log(common::log::level::Error, "CheckResultFromList - ZOMA_ResultStatus_ClipboardError");
          return status::ClipboardError;
        }
        platform::clipboard::Close();
        const TDocVisualExtendedField& field = info->pArrayFields[container->list_idx++];
        std::string text = field.Buf_Text ? field.Buf_Text : "";
        text += "%";
        if (field.FieldMask) text += field.FieldMask;
        if (field.Buf_Length >= 0 && static_cast<size_t>(field.Buf_Length) < text.size())
          text.resize(static_cast<size_t>(field.Buf_Length));
        const int32_t clip = PutOnClipboard(platform::clipboard::CF_TEXT, text.c_str(), text.size() + 1);
        return clip != 0 ? clip : field.wFieldType;
      }
      case rtype::Graphics:
      case rtype::BarCodes_ImageData:
      case rtype::LivePortrait:
      case rtype::FingerPrints:
        return WalkGraphics(*object, *container, static_cast<uint32_t>(output), param);
      default:
        return 0;
    }
  } catch (const std::exception& e) {
    fs_.log(common::log::level::Error, "CheckResultFromList() - {}", e.what());
    return status::WriteFailed;
  }
}

}  // namespace lumtar40

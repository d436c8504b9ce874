// Images in JSON: encoding through the imaging library, the raw bitmap form
// and the decoding of input files.
#include "dochelpers/image_json.h"

#include <zlib.h>
#include <utility>

#include <openssl/evp.h>

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "dochelpers/output_image_settings.h"
#include "imaging/AllocationRegistry.h"
#include "imaging/ImageOperations.h"
#include "imaging/RawImage.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/codecs/base64.h"
#include "results/json/geometry_json.h"
#include "results/json/json_bytes.h"
#include "results/json/json_members.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"

namespace {

// Converts images between JSON and raw bitmap records. Reading an object tries the raw bitmap form
// first and falls back to the Base64 image file, whose bytes are hashed into the request, then
// rendered as PDF pages or decoded by the imaging library. The hash, the PDF rendering and the
// metadata container all depend on a holder being given. Blocks made by the imaging library are
// copied or encoded and then released here, so what a caller receives in an image record never
// belongs to that library.
constexpr uint32_t kResultProcessParams = 51;
constexpr uint32_t kResultInputImageExif = 114;
constexpr uint32_t kResultByteArray = 64;
constexpr int kCommandRenderPdf = 14001;

// The type is tested first because MemberCount may only be called on an object.
bool IsFilledObject(const rapidjson::Value& value) { return value.IsObject() && value.MemberCount() > 0; }

// Inflates a zlib stream, giving up when the output would exceed `limit`:
// the header says how large the rows are, so nothing larger is wanted.
std::vector<uint8_t> InflateBounded(const uint8_t* data, size_t size, size_t limit) {
  std::vector<uint8_t> out;
  // zlib counts its input in 32 bits, so a larger size is refused before the cast below could cut
  // it.
  if (data == nullptr || size == 0 || size > UINT32_MAX || limit == 0) return out;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return out;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  uint8_t chunk[32768];
  int rc = Z_OK;
  while (rc == Z_OK) {
    // Only the output window is reset each round; the stream itself remembers how far the input
    // was read.
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    size_t produced = sizeof chunk - stream.avail_out;
    // Tested before the append, so the result never grows past the limit. With a limit of 40000, a
    // first full chunk of 32768 is kept and a second one would make 65536, which ends the loop as
    // an error.
    if (out.size() + produced > limit) {
      rc = Z_DATA_ERROR;
      break;
    }
    out.insert(out.end(), chunk, chunk + produced);
    if (produced == 0 && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  // Only a stream that reached its end marker counts. Truncated, damaged or oversized data gives
  // an empty vector, never a partial image.
  if (rc != Z_STREAM_END) out.clear();
  return out;
}

// The pixel rows hold the whole image the header describes: modules read
// rows by the header, so a shorter buffer would be read past its end.
bool RowsCoverHeader(const BITMAPINFOHEADER& header, size_t length) {
  const uint32_t bits = header.biBitCount;
  // A negative height is valid and marks a bitmap stored top row first; only its magnitude matters
  // for the size.
  if (header.biWidth <= 0 || header.biHeight == 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  // Widened to 64 bits before the negation, because the smallest 32-bit height has no positive
  // counterpart in 32 bits.
  const uint64_t rows = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
  // The product is formed in 64 bits, so a huge width and height cannot wrap around to a small
  // size that would pass.
  return static_cast<uint64_t>(DibRowBytes(header.biWidth, bits)) * rows <= length;
}

std::string Sha512Base64(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-512 yields 64 bytes, which become 88 Base64 characters. A failed digest yields an empty
  // text, which is then stored as the hash.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha512(), nullptr) != 1) return {};
  Base64Encoder encoder(digest, length);
  return encoder.Result();
}

// Records the hash of the input in the request's processing parameters, with
// or without "processParam", and answers that member as compact text (empty
// without one).
std::string StoreInputHash(common::container::RclHolder& holder, const std::string& bytes) {
  TResultContainerList& list = holder.list();
  for (uint32_t i = 0; i < list.Count; ++i) {
    TResultContainer& container = list.List[i];
    // The first processing-parameter container with a buffer decides the outcome; later ones are
    // not looked at.
    if (container.result_type != kResultProcessParams || container.buffer == nullptr) continue;
    // For this container type the buffer points to a live Json::Value, not to serialised text, so
    // the change is seen by whoever holds the container.
    auto* request = reinterpret_cast<Json::Value*>(container.buffer);
    // Member access on a text, number or array would raise an error in the JSON library. Null is
    // let through because the assignment below turns it into an object.
    if (!request->isObject() && !request->isNull()) return {};
    (*request)["inputHash"] = Sha512Base64(bytes);
    if (!request->isMember("processParam")) return {};
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = false;
    // The const view selects the lookup that cannot insert a member.
    return Json::writeString(builder, std::as_const((*request))["processParam"]);
  }
  return {};
}

// Renders a PDF document into page images through the PDF module; the holder
// takes references to the pages, which stay the module's. False when no
// module renders PDF or no page came out.
bool RenderPdfPages(const std::string& bytes, const std::string& parameters, common::container::RclHolder& holder) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  if (!orchestrator.IsCommandAvailable(kCommandRenderPdf)) return false;
  TResultContainer input{};
  input.result_type = kResultByteArray;
  // The caller has to make sure that the size fits in 32 bits, as DecodeInputFileToImages does
  // before calling.
  input.buf_length = static_cast<uint32_t>(bytes.size());
  // The container only borrows the bytes, so they must stay alive until the call returns.
  input.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
  TResultContainerList list{1, &input};
  TResultContainerList* output = nullptr;
  char* outputText = nullptr;
  orchestrator.Call(kCommandRenderPdf, &list, parameters.c_str(), &output, &outputText);
  // Success is judged by the pages delivered alone.
  if (output == nullptr || output->List == nullptr || output->Count == 0) return false;
  for (uint32_t i = 0; i < output->Count; ++i) holder.add(output->List[i]);
  return true;
}

// The signature must start at the very first byte; a file with anything in front of it goes to the
// image decoder.
bool IsPdf(const std::string& bytes) { return bytes.size() > 4 && bytes.compare(0, 5, "%PDF-") == 0; }

// Decodes file bytes with the imaging library into blocks of our own, and
// takes the metadata text. The library's blocks are released here.
bool DecodeWithImaging(const std::string& bytes, TRawImageContainer& decoded, std::string& metadata) {
  imaging::ImageDecodeRequest request{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0};
  TResultContainer* container = nullptr;
  int32_t result = imaging::DecodeImageBuffer(&request, &container, true);
  bool ok = false;
  // Release depends on the container and not on the result code, so a container delivered along
  // with an error is freed too.
  if (container != nullptr) {
    const TRawImageContainer* image = imaging::RawImageOf(container);
    if (result == imaging::kOk && image != nullptr) {
      decoded = TRawImageContainer{nullptr, nullptr};
      // The copy has to be made before the releases below, since the source blocks belong to the
      // library.
      copyRawImage(*image, decoded);
      ok = decoded.bmi != nullptr && decoded.bits != nullptr;
      if (container->XML_buffer != nullptr && container->XML_length != 0)
        metadata.assign(reinterpret_cast<const char*>(container->XML_buffer), container->XML_length);
    }
    // The image goes first and the container last, because both the image and the metadata text
    // are reached through the container.
    imaging::ReleaseRawImage(container);
    imaging::ReleaseAllocation(container->XML_buffer);
    imaging::ReleaseAllocation(container);
  }
  // This also frees a copy that received only one of its two blocks.
  if (!ok) FreeRawImageBlocks(decoded);
  return ok;
}

}  // namespace

rapidjson::Value EncodeImageToJson(const TRawImageContainer& image,
                                   rapidjson::Document::AllocatorType& allocator) {
  rapidjson::Value object(rapidjson::kObjectType);
  if (image.bmi == nullptr || image.bits == nullptr || image.bmi->bmiHeader.biWidth == 0 ||
      image.bmi->bmiHeader.biHeight == 0)
    return object;
  // The imaging library may convert the image in place into blocks of its
  // own: it works on a view whose record is ours.
  TRawImageContainer view = image;
  TResultContainer container{};
  container.result_type = 1;
  container.light = 6;
  container.buf_length = sizeof(TRawImageContainer);
  container.buffer = reinterpret_cast<uint8_t*>(&view);
  uint8_t* output = nullptr;
  uint32_t outputLength = 0;
  const int32_t format = OutputImageFormat();
  imaging::ImageSaveRequest request{format, OutputImageQuality(), &container, nullptr, &output, &outputLength};
  int32_t result = imaging::kBadArgument;
  // An exception counts as a failed encoding, so the clean-up below still runs and the caller gets
  // an object without members.
  try {
    result = imaging::EncodeContainerImage(&request);
  } catch (const std::exception&) {
    result = imaging::kBadArgument;
  }
  // A changed buffer pointer means that the library put its own record in place of the view. That
  // record has to be released, while the view lives on the stack and must not be.
  if (container.buffer != reinterpret_cast<uint8_t*>(&view))
    imaging::ReleaseRawImageRecord(reinterpret_cast<TRawImageContainer*>(container.buffer));
  if (result == imaging::kOk && output != nullptr) {
    object.AddMember("image", BytesToJsonBase64(output, outputLength, allocator), allocator);
    // StringRef keeps only the pointer, so the extension text has to outlive the JSON value.
    object.AddMember("format", rapidjson::StringRef(ImageFormatExtension(format)), allocator);
  }
  imaging::ReleaseAllocation(output);
  return object;
}

bool readRawImageJson(const rapidjson::Value& object, TRawImageContainer& image) {
  // The old pointers are overwritten without being freed, so the image handed in must not own
  // blocks.
  image = TRawImageContainer{nullptr, nullptr};
  if (!IsFilledObject(object)) return false;
  // "bits_zip" wins over "bits", but the name does not decide about inflating; the length
  // comparison below does.
  const rapidjson::Value* pixels = &JsonMemberOrNull(object, "bits_zip");
  if (pixels->IsNull()) pixels = &JsonMemberOrNull(object, "bits");
  const rapidjson::Value& bmi = JsonMemberOrNull(object, "bmi");
  if (!IsFilledObject(bmi) || pixels->IsNull()) return false;

  BITMAPINFO* info = AllocBitmapInfo();
  ReadBitmapInfoHeader(JsonMemberOrNull(bmi, "bmiHeader"), info->bmiHeader);
  const rapidjson::Value& colours = JsonMemberOrNull(bmi, "bmiColors");
  // The colour table has room for 256 entries; further ones are ignored.
  if (colours.IsArray()) {
    for (rapidjson::SizeType i = 0; i < colours.Size() && i < 256; ++i)
      ReadRgbQuad(colours[i], info->bmiColors[i]);
  }

  uint8_t* decoded = nullptr;
  uint32_t length = 0;
  uint8_t* rows = nullptr;
  if (JsonBase64ToBytes(*pixels, decoded, length)) {
    BITMAPINFOHEADER& header = info->bmiHeader;
    // With biSizeImage 1000, 1200 decoded bytes are taken as plain rows and the size becomes 1200,
    // while 300 bytes are inflated to at most 1000. A biSizeImage of 0 makes any data count as
    // plain rows.
    if (length >= header.biSizeImage) {
      header.biSizeImage = length;
      rows = AllocImageBits(static_cast<size_t>(length) + 1);
      std::memcpy(rows, decoded, length);
    } else {
      std::vector<uint8_t> inflated = InflateBounded(decoded, length, header.biSizeImage);
      // The header takes the real byte count, so the coverage check below compares against what
      // was actually inflated.
      header.biSizeImage = static_cast<uint32_t>(inflated.size());
      if (!inflated.empty()) {
        rows = AllocImageBits(inflated.size() + 1);
        std::memcpy(rows, inflated.data(), inflated.size());
      }
    }
    results::DeleteBytes(decoded);
  }
  if (rows == nullptr || !RowsCoverHeader(info->bmiHeader, info->bmiHeader.biSizeImage)) {
    FreeImageBits(rows);
    FreeBitmapInfo(info);
    return false;
  }
  // Ownership passes to the caller only here; on every earlier return the image still holds two
  // null pointers.
  image.bmi = info;
  image.bits = rows;
  return true;
}

bool decodeImageMember(const rapidjson::Value& value, TRawImageContainer& image,
                       common::container::RclHolder* holder) {
  if (!value.IsString()) return false;
  return DecodeInputFileToImages(std::string_view(value.GetString(), value.GetStringLength()), image, holder);
}

bool DecodeInputFileToImages(std::string_view text, TRawImageContainer& image,
                             common::container::RclHolder* holder) {
  std::string bytes;
  if (!DecodeBase64Text(text, bytes)) return false;
  if (holder != nullptr) {
    // The hash is stored before the format is known, so it stays in the request even when decoding
    // fails later.
    std::string parameters = StoreInputHash(*holder, bytes);
    // PDF pages arrive only as containers; the image is left as it is.
    if (IsPdf(bytes) && bytes.size() <= UINT32_MAX && RenderPdfPages(bytes, parameters, *holder)) return true;
  }
  // Decoding goes into a local record so that a failure leaves the caller's image as it was.
  TRawImageContainer decoded{nullptr, nullptr};
  std::string metadata;
  if (!DecodeWithImaging(bytes, decoded, metadata)) return false;
  // The old blocks are freed only after success. The assignment then hands over the new pointers
  // without copying pixels, so the local record must not be freed.
  FreeRawImageBlocks(image);
  image = decoded;
  if (holder != nullptr && !metadata.empty()) {
    TResultContainerList::AddResult(*holder, kResultInputImageExif, metadata.data(),
                                    static_cast<uint32_t>(metadata.size()), 0);
  }
  return true;
}

bool readImageMember(const rapidjson::Value& object, TRawImageContainer& image,
                     common::container::RclHolder* holder) {
  if (!IsFilledObject(object)) return false;
  // A failed raw attempt leaves null pointers behind, so the fallback starts from an empty image.
  if (readRawImageJson(object, image)) return true;
  return decodeImageMember(JsonMemberOrNull(object, "image"), image, holder);
}

/*
 * Shared helpers for the processing wrappers: they filter and order result containers, turn light
 * flag words into the list a stage works on, compare two results by content and convert images
 * between bitmaps and encoded bytes. The functions keep no state between calls. SameResultContent
 * chooses the comparison by result type and passes raw images to SameImage, barcodes to
 * SameBarcodes and the other pointer-holding records to PayloadJson. The two image converters each
 * use an imaging helper that lives only for the call, so what is needed from it is taken out
 * before they return.
 */
#include "mainproc/wrappers/ProcessingUtilities.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/images/dib.h"
#include "devices/ReaderDevice.h"
#include "imaging/ImageHelper.h"
#include "imaging/ImagingTypes.h"
#include "imaging/RawImage.h"
#include "results/json/container_json.h"
#include "results/json/json_text.h"
#include "results/raw_image.h"
#include "results/records/barcode_records.h"
#include "results/records/visual_field_records.h"
#include "results/record_memory.h"

namespace lumtar {

// Counts before it changes anything, so a list with nothing to remove keeps its array and neither
// hook runs. The predicate must answer the same both times, because the first pass sizes the array
// that the second one fills. Null slots are not counted as removed, but they disappear when the
// array is rebuilt: five slots with one null and two picked give present 4, kept 2, a new Count of
// 2 and a return value of 2.
uint32_t FilterResultContainers(TResultContainerPointersList* list, ContainerPredicate predicate,
                                ContainerAction action, ListHook before, ListHook after) {
  if (!list || !list->List || list->Count == 0 || !predicate) return 0;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i] && !predicate(list->List[i])) ++kept;
  uint32_t present = 0;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i]) ++present;
  if (kept == present) return 0;
  if (!action) action = [](TResultContainer* c) { return FreeResultContainer(c); };
  if (before) before(list);
  // At least one slot is requested, so a list that loses all its containers still gets an array,
  // with Count 0.
  TResultContainer** array = results::NewArray<TResultContainer*>(std::max<uint32_t>(kept, 1));
  uint32_t j = 0;
  for (uint32_t i = 0; i < list->Count; ++i) {
    TResultContainer* c = list->List[i];
    if (!c) continue;
    if (predicate(c)) {
      // The action's return value is dropped; from here on the list no longer refers to the
      // container, so the action must free it or keep hold of it.
      action(c);
    } else {
      array[j++] = c;
    }
  }
  // Only the old pointer array goes here; the kept containers are already referred to by the new
  // one.
  results::DeleteArray(list->List);
  list->List = array;
  list->Count = j;
  if (after) after(list);
  return present - j;
}

// Works in three steps: cut the flags down to what the reader offers, emit lights in a fixed
// order, then swap forms the reader does not list for their partners. The result replaces the
// content of `out`. Without a reader, flags 0x1E give 6, 2, 4, 24.
void ProcessLightsFromFlags(uint32_t flags, std::vector<uint32_t>& out, const TReaderDevice* reader) {
  std::vector<uint32_t> offered;
  if (reader) {
    offered = reader->GetSupportedLights();
    uint32_t mask = 0;
    for (uint32_t light : offered) mask |= light;
    // These three lines let the alternative form of an offered light through the mask, so that the
    // last step can translate it. A reader listing 24 but not 0x1000000 still accepts the flag
    // 0x1000000, which ends up as 24.
    if (mask & 0x18) mask |= 0x1000000;
    if (mask & 0x6) mask |= 0x800000;
    if (mask & 0xC00) mask |= 512;
    flags &= mask;
  }
  std::vector<uint32_t> lights;
  // The combined entry comes first, as 0x800000 if that is flagged and otherwise as 6 when both 2
  // and 4 are. The single lights 2 and 4 are still added after it.
  if (flags & 0x800000) {
    lights.push_back(0x800000);
  } else if ((flags & 2) && (flags & 4)) {
    lights.push_back(6);
  }
  if (flags & 2) lights.push_back(2);
  if (flags & 4) lights.push_back(4);
  if (flags & 0x1000000) {
    lights.push_back(0x1000000);
  } else if (flags & 0x18) {
    lights.push_back(24);
  }
  if (flags & 256) lights.push_back(256);
  if (flags & 128) lights.push_back(128);
  // Either bit of 0xC00 gives 3072, and 512 is then left out even when it is flagged too.
  if (flags & 0xC00) {
    lights.push_back(3072);
  } else if (flags & 512) {
    lights.push_back(512);
  }
  for (uint32_t light : {0x200000u, 0x10000000u, 1u})
    if (flags & light) lights.push_back(light);
  if (reader) {
    auto offers = [&offered](uint32_t light) { return std::find(offered.begin(), offered.end(), light) != offered.end(); };
    for (uint32_t& light : lights) {
      if (offers(light)) continue;
      switch (light) {
        case 24: light = 0x1000000; break;
        case 0x1000000: light = 24; break;
        case 6: case 2: case 4: light = 0x800000; break;
        case 0x800000: light = 6; break;
        case 1024: case 2048: case 3072: light = 512; break;
        case 512: light = 3072; break;
        default: break;
      }
    }
  }
  out = lights;
}

// An exchange sort in place that swaps pointers only. Null slots are skipped and keep their
// positions. Pages 2a, 2b, 1 become 1, 2b, 2a, which shows how equal pages can change order.
void SortContainersByPage(TResultContainerPointersList& list) {
  for (uint32_t i = 0; i < list.Count; ++i)
    for (uint32_t j = i + 1; j < list.Count; ++j)
      if (list.List[i] && list.List[j] && list.List[j]->page_idx < list.List[i]->page_idx)
        std::swap(list.List[i], list.List[j]);
}

int32_t RelativeTurn(int32_t a, int32_t b) {
  auto angle = [](int32_t code) {
    switch (code) {
      case 1: return 0;
      case 4: return 90;
      case 2: return 180;
      case 8: return 270;
      default: return -1;
    }
  };
  const int32_t x = angle(a), y = angle(b);
  if (x < 0 || y < 0) return 1;
  // Adding 360 before the second remainder keeps the angle from being negative: from code 8 (270)
  // to code 1 (0) the difference is -270, which becomes 90 and gives code 4.
  switch (((y - x) % 360 + 360) % 360) {
    case 90: return 4;
    case 180: return 2;
    case 270: return 8;
    default: return 1;
  }
}

// The top bit is set in every marker, and types 1 to 4 add their number in the bits from 28 up, so
// type 3 gives 0xB0000000. Other types get the top bit alone.
uint32_t BayerLightMarker(uint32_t bayerType) {
  switch (bayerType) {
    case 1: return 0x90000000u;
    case 2: return 0xA0000000u;
    case 3: return 0xB0000000u;
    case 4: return 0xC0000000u;
    default: return 0x80000000u;
  }
}

// At least one of bits 28 to 30 must be set, and the low 28 bits must equal one listed light
// exactly. Bit 31 is ignored by both tests: 0x10000006 passes, while 0x00000006 and 0x80000006 do
// not.
bool IsAcceptedCalibrationImageWord(uint32_t word) {
  if ((word & 0x70000000u) == 0) return false;
  switch (word & 0x0FFFFFFFu) {
    case 2: case 4: case 6: case 8: case 16: case 24: case 128: case 0x800000: case 0x1000000: return true;
    default: return false;
  }
}

bool IsAlwaysPresentResultType(uint32_t resultType) { return resultType == 75 || resultType == 94 || resultType == 95; }

Json::Value MakeJsonIntArray(const int32_t* values, uint32_t count) {
  Json::Value array(Json::arrayValue);
  if (values)
    for (uint32_t i = 0; i < count; ++i) array.append(values[i]);
  return array;
}

// A negative count becomes an empty array instead of wrapping to a huge unsigned one.
Json::Value MakeJsonIntArray(const int32_t* values, int32_t count) {
  return MakeJsonIntArray(values, count > 0 ? static_cast<uint32_t>(count) : 0u);
}

bool HasDoubleFrameLightsSafe(const TReaderDevice* reader) { return reader && reader->HasDoubleFrameLights(); }
bool IsModelGroupMSafe(const TReaderDevice* reader) { return reader && reader->IsModelGroupM(); }
bool IsNotType10000001Safe(const TReaderDevice* reader) { return reader && reader->IsNotType10000001(); }

}  // namespace lumtar

namespace lumtar {

namespace {

constexpr uint32_t kResultRawImage = 1;
constexpr uint32_t kResultMrzOcrExtended = 3;
constexpr uint32_t kResultBarCodes = 5;
constexpr uint32_t kResultLexical = 15;
constexpr uint32_t kResultBarcodeText18 = 18;
constexpr uint32_t kResultBarcodeText19 = 19;
constexpr uint32_t kResultText = 36;
constexpr uint16_t kFieldMrzStrings = 51;

// Returns the first field of type 51 as a pointer into the container's own record, so it must not
// be used after that record is freed.
const TDocVisualExtendedField* MrzStringsField(const TResultContainer& c) {
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c.buffer);
  if (!info || !info->pArrayFields) return nullptr;
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (info->pArrayFields[i].wFieldType == kFieldMrzStrings) return &info->pArrayFields[i];
  return nullptr;
}

// A size of 0 matches whatever the pointers are, so two empty buffers are equal. With a size above
// 0, a null on either side counts as a difference and memcmp is not reached.
bool SameBytes(const void* a, const void* b, size_t size) {
  if (size == 0) return true;
  return a && b && std::memcmp(a, b, size) == 0;
}

// Two images hold the same when their headers, colour tables and pixels are
// equal.
bool SameImage(const TRawImageContainer* a, const TRawImageContainer* b) {
  if (!a || !b) return a == b;
  if (!a->bmi || !b->bmi) return a->bmi == b->bmi && a->bits == b->bits;
  const BITMAPINFOHEADER& h = a->bmi->bmiHeader;
  // The headers must match first, because the colour count and pixel size below are worked out
  // from one of them and used for both. The resolution fields take part, so equal pixels at
  // different pixels per metre are not the same image.
  if (std::memcmp(&h, &b->bmi->bmiHeader, sizeof h) != 0) return false;
  // An 8-bit image compares 256 colour entries; above 8 bits the count is 0 and the table
  // comparison passes.
  const size_t colours = h.biBitCount <= 8 ? (size_t{1} << h.biBitCount) : 0;
  if (!SameBytes(a->bmi->bmiColors, b->bmi->bmiColors, colours * sizeof(RGBQUAD))) return false;
  return SameBytes(a->bits, b->bits, DibImageBytes(h));
}

// Two barcode lists hold the same when they have as many barcodes and,
// barcode by barcode, the same detected and decoded types and data fields
// of the same lengths and bytes (the arrays are each copy's own). Where the
// detection found a barcode, at what angle and with what status are left
// out: a barcode held before the camera moves a little from frame to frame
// and is still the same result.
bool SameBarcodes(const TDocBarCodeInfo* a, const TDocBarCodeInfo* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  if (a->nFields != b->nFields) return false;
  // The field counts are equal by now, so missing arrays match only when there are no fields or
  // when both arrays are null.
  if (!a->pArrayFields || !b->pArrayFields) return a->nFields == 0 || a->pArrayFields == b->pArrayFields;
  for (uint32_t i = 0; i < a->nFields; ++i) {
    const TDocBarCodeField& x = a->pArrayFields[i];
    const TDocBarCodeField& y = b->pArrayFields[i];
    if (x.bcType_DETECT != y.bcType_DETECT || x.bcType_DECODE != y.bcType_DECODE ||
        x.bcCountModule != y.bcCountModule)
      return false;
    // The module counts are already equal, so clamping one side is enough; a negative count is
    // treated as no modules.
    const int32_t modules = std::max(x.bcCountModule, 0);
    if (modules == 0) continue;
    if (!x.bcDataModule || !y.bcDataModule) {
      if (x.bcDataModule != y.bcDataModule) return false;
      continue;
    }
    for (int32_t m = 0; m < modules; ++m) {
      const TBarCodeModule& p = x.bcDataModule[m];
      const TBarCodeModule& q = y.bcDataModule[m];
      // The length is signed. It is clamped at 0 before the cast, so that a negative one does not
      // turn into an enormous byte count.
      if (p.mLength != q.mLength || !SameBytes(p.mData, q.mData, static_cast<size_t>(std::max(p.mLength, 0))))
        return false;
    }
  }
  return true;
}

// The JSON form of what a container holds: its text, page and list position
// are left out, since each copy of one result carries its own.
std::string PayloadJson(const TResultContainer& c) {
  // The fields are cleared on a local copy, leaving the caller's container with its text and
  // indexes.
  TResultContainer bare = c;
  bare.XML_buffer = nullptr;
  bare.XML_length = 0;
  bare.page_idx = 0;
  bare.list_idx = 0;
  // Needed only for its allocator, and it has to live until the JSON value has been turned into
  // text.
  rapidjson::Document document;
  return JsonValueToText(ContainerToJson(bare, document.GetAllocator()));
}

}  // namespace

bool SameResultContent(const TResultContainer* a, const TResultContainer* b) {
  if (a == b) return true;
  if (!a || !b || a->result_type != b->result_type) return false;
  // MRZ results are decided before the buffer lengths are compared, so records that differ outside
  // field 51 can still match. Two separate results without that field count as different, while
  // two with empty lines of equal length count as the same.
  if (a->result_type == kResultMrzOcrExtended) {
    const TDocVisualExtendedField* x = MrzStringsField(*a);
    const TDocVisualExtendedField* y = MrzStringsField(*b);
    if (!x || !y || x->Buf_Length != y->Buf_Length) return false;
    return x->Buf_Length <= 0 || (x->Buf_Text && y->Buf_Text && std::memcmp(x->Buf_Text, y->Buf_Text, x->Buf_Length) == 0);
  }
  // For records that hold pointers this is the length of the record itself, not of the data behind
  // it, so equal lengths do not settle the comparison.
  if (a->buf_length != b->buf_length) return false;
  const bool holdsPointers = a->result_type == kResultRawImage || a->result_type == kResultBarCodes ||
                             a->result_type == kResultLexical || a->result_type == kResultBarcodeText18 ||
                             a->result_type == kResultBarcodeText19 || a->result_type == kResultText;
  if (!holdsPointers) return SameBytes(a->buffer, b->buffer, a->buf_length);
  if (!a->buffer || !b->buffer) return a->buffer == b->buffer;
  switch (a->result_type) {
    case kResultRawImage:
      return SameImage(reinterpret_cast<const TRawImageContainer*>(a->buffer),
                       reinterpret_cast<const TRawImageContainer*>(b->buffer));
    case kResultBarCodes:
      return SameBarcodes(reinterpret_cast<const TDocBarCodeInfo*>(a->buffer),
                          reinterpret_cast<const TDocBarCodeInfo*>(b->buffer));
    default:
      // Both sides are converted to JSON on each comparison, which makes this the costly path; it
      // is reached only when type and length already agree.
      return PayloadJson(*a) == PayloadJson(*b);
  }
}

// Every failure before Create leaves the caller's bitmap untouched. The pixels are copied row by
// row while the helper, and with it the decoded image, is still alive.
bool DecodeImageToDib(TDib* dib, const uint8_t* bytes, uint32_t length) {
  if (!dib || !bytes || length == 0) return false;
  imaging::CImageHelperLib helper;
  if (helper.DecodeMemory(bytes, length) != imaging::kOk) return false;
  const TResultContainer* held = helper.heldImage();
  const auto* image = held ? reinterpret_cast<const TRawImageContainer*>(held->buffer) : nullptr;
  if (!image || !image->bmi || !image->bits) return false;
  const BITMAPINFOHEADER& source = image->bmi->bmiHeader;
  if (dib->Create(source.biWidth, std::abs(source.biHeight), source.biBitCount) != S_OK || !dib->bits) return false;
  const int64_t rows = std::abs(source.biHeight);
  // Source rows are padded to 4 bytes: 101 pixels of 24 bits hold 303 bytes and take 304. The
  // target has its own stride, so the smaller of the two limits each row copy.
  const int64_t sourceStride = ((static_cast<int64_t>(source.biWidth) * source.biBitCount + 31) / 32) * 4;
  const int64_t copied = std::min(sourceStride, dib->stride);
  for (int64_t row = 0; row < rows; ++row)
    std::memcpy(dib->bits + row * dib->stride, image->bits + row * sourceStride, static_cast<size_t>(copied));
  BITMAPINFOHEADER& target = dib->Header();
  // Create is given only the dimensions and depth, so the image size and the resolution have to be
  // set afterwards.
  target.biSizeImage = static_cast<uint32_t>(rows * dib->stride);
  target.biXPelsPerMeter = source.biXPelsPerMeter;
  target.biYPelsPerMeter = source.biYPelsPerMeter;
  if (source.biBitCount <= 8) {
    // A biClrUsed of 0 means the full table for the bit depth, such as 16 entries for 4 bits. The
    // cap of 256 below bounds the copy if the header claims more.
    const size_t colours = source.biClrUsed ? source.biClrUsed : (size_t{1} << source.biBitCount);
    std::memcpy(dib->header->bmiColors, image->bmi->bmiColors, std::min<size_t>(colours, 256) * sizeof(RGBQUAD));
  }
  return true;
}

uint8_t* EncodeDibWithBudget(uint32_t budget, const uint8_t* bits, const BITMAPINFO* header, uint32_t* outLength) {
  if (outLength) *outLength = 0;
  if (!bits || !header || budget == 0) return nullptr;
  const BITMAPINFOHEADER& h = header->bmiHeader;
  const int64_t pixels = static_cast<int64_t>(h.biWidth) * std::abs(h.biHeight) * (h.biBitCount / 8);
  // The quality falls by one point for each 10 times the raw size exceeds the budget. A 1000 by
  // 1000 image of 24 bits is 3,000,000 bytes; with a budget of 6000 the ratio is 500 and the
  // quality 50.
  const int64_t ratio = pixels / budget;
  const auto quality = static_cast<int32_t>((1000.0f - static_cast<float>(ratio)) / 1000.0f * 100.0f);
  // The view borrows the caller's header and pixels, and the casts only fit them to the record's
  // field types. It sits on the stack and must not be released, which is why the buffer address is
  // checked after encoding.
  TRawImageContainer view{const_cast<BITMAPINFO*>(header), const_cast<uint8_t*>(bits)};
  TResultContainer container{};
  container.result_type = kResultRawImage;
  container.buf_length = sizeof(TRawImageContainer);
  container.buffer = reinterpret_cast<uint8_t*>(&view);
  uint8_t* output = nullptr;
  uint32_t length = 0;
  imaging::ImageSaveRequest request{imaging::kFormatJpeg2000, quality, &container, nullptr, &output, &length};
  imaging::CImageHelperLib helper;
  const int32_t result = helper.EncodeMemory(&request);
  // The encoder may have replaced the record by a converted copy of its own.
  if (container.buffer != reinterpret_cast<uint8_t*>(&view))
    imaging::ReleaseRawImageRecord(reinterpret_cast<TRawImageContainer*>(container.buffer));
  if (result != imaging::kOk || !output) {
    // A failed encode may still have left a buffer behind; delete[] accepts null when it has not.
    delete[] output;
    return nullptr;
  }
  if (outLength) *outLength = length;
  return output;
}

}  // namespace lumtar

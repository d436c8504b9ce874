// The summary of a document's results on a reader's own display: coloured
// markers with short labels, then the page images, each fitted to the
// display and sent as an encoded picture.
#include <algorithm>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "common/log/function_scope.h"
#include "devices/ReaderDevice.h"
#include "imaging/ImageHelper.h"
#include "imaging/ImagingTypes.h"
#include "results/records/graphic_records.h"

namespace {

// Operation codes placed first in a TDisplayBlock. All three travel through the same control
// command, kDisplayCommand, so this code alone tells a size query, a picture and the closing
// message apart.
constexpr int32_t kReadSize = 1;
constexpr int32_t kShowImage = 3;
constexpr int32_t kEndUpdate = 5;

namespace rtype {
constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrzOcrExtended = 3;
constexpr uint32_t kMrzTestQuality = 7;
constexpr uint32_t kChosenDocumentType = 9;
constexpr uint32_t kLexicalAnalysis = 15;
constexpr uint32_t kAuthenticity = 20;
constexpr uint32_t kDatabaseCheck = 28;
constexpr uint32_t kImageRecords = 103;  // the chip's images
}  // namespace rtype

// Copies the bytes instead of casting the address, because the records are read at raw byte
// offsets where alignment is not assured. The value is taken in the machine's own byte order.
int32_t Read32(const uint8_t* at) {
  int32_t v = 0;
  std::memcpy(&v, at, 4);
  return v;
}

// Reads a pointer stored inside a record, again by copying. In several records it follows a 4-byte
// count, so it sits at offset 4, which is not a multiple of eight. The result is borrowed from the
// record and must not be freed.
template <typename T>
T* ReadPointer(const uint8_t* at) {
  T* p = nullptr;
  std::memcpy(&p, at, sizeof p);
  return p;
}

// Marker colours (blue, green, red) by state.
cv::Scalar StateColour(int32_t state) {
  switch (state) {
    case 0:
      return {32, 32, 32};
    case 1:
      return {32, 32, 255};
    case 2:
      return {32, 255, 32};
    default:
      return {32, 255, 255};
  }
}

}  // namespace

// Last step for the status picture and for the page images alike. It works on the caller's dib
// itself, fitting it and, if needed, turning it to 24 bits, so pass a dib that may be changed.
bool TReaderDevice::SendImageToDisplay(TDib* dib, int32_t width, int32_t height) {
  if ((GetDeviceFlags() & reader_feature::kDisplay) == 0 || !dib || !dib->header || !dib->bits || width == 0 ||
      height == 0)
    return false;
  if (!FitImageToSize(dib, width, height)) return false;
  if (dib->BitCount() != 24) {
    TDib colour;
    if (colour.Create(dib->Width(), dib->Height(), 24) != S_OK ||
        !ConvertDibTo24Bit(dib->header, dib->bits, colour.header, colour.bits))
      return false;
    // The new dib does not get its resolution from the pixel conversion, so it is carried over
    // before the old picture is replaced.
    colour.SetResolution(dib->Header().biXPelsPerMeter, dib->Header().biYPelsPerMeter);
    dib->Assign(&colour);
  }
  // The container only points at the dib's header and pixels, and buf_length is the size of this
  // small struct, not of the pixels. Both locals must outlive the EncodeMemory call.
  TRawImageContainer image{dib->header, dib->bits};
  TResultContainer container{};
  container.result_type = rtype::kRawImage;
  container.buf_length = sizeof image;
  container.buffer = reinterpret_cast<uint8_t*>(&image);
  uint8_t* encoded = nullptr;
  uint32_t length = 0;
  imaging::ImageSaveRequest request{imaging::kFormatJpeg, 75, &container, nullptr, &encoded, &length};
  imaging::CImageHelperLib helper;
  // The encoder hands back an array that this method has to release with delete[]. It is freed on
  // failure too, where a null pointer does no harm.
  if (helper.EncodeMemory(&request) != imaging::kOk || !encoded) {
    delete[] encoded;
    return false;
  }
  std::vector<uint8_t> copy(encoded, encoded + length);
  delete[] encoded;
  // The block points into the vector, which therefore has to live until the command returns.
  TDisplayBlock block{kShowImage, static_cast<int32_t>(copy.size()), copy.data(), nullptr};
  return ExecuteControlCommand(reader_control::kDisplayCommand, &block) == 0;
}

// Builds a dib of its own from the borrowed image, since SendImageToDisplay changes what it is
// given and stored results must stay as they are.
bool TReaderDevice::ShowImageOnDisplay(const TRawImageContainer* image, int32_t width, int32_t height) {
  if ((GetDeviceFlags() & reader_feature::kDisplay) == 0 || !image || !image->bmi || !image->bits || width == 0 ||
      height == 0)
    return false;
  const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  TDib dib;
  if (dib.Create(h.biWidth, std::abs(h.biHeight), h.biBitCount) != S_OK || !dib.bits) return false;
  if (h.biBitCount <= 8) std::memcpy(dib.header->bmiColors, image->bmi->bmiColors, sizeof image->bmi->bmiColors);
  // biSizeImage may be zero for uncompressed bitmaps, so the size is then worked out from the
  // stride. The upper bound keeps a larger stated size from writing past the new dib.
  const size_t size = std::min<size_t>(h.biSizeImage ? h.biSizeImage : static_cast<size_t>(dib.stride) * dib.Height(),
                                       static_cast<size_t>(dib.stride) * dib.Height());
  std::memcpy(dib.bits, image->bits, size);
  dib.SetResolution(h.biXPelsPerMeter, h.biYPelsPerMeter);
  return SendImageToDisplay(&dib, width, height);
}

// Draws one row per text, with states[i] colouring the marker of texts[i]; lists of different
// length are refused.
bool TReaderDevice::ShowStatusImage(int32_t width, int32_t height, const std::vector<std::string>& texts,
                                    const std::vector<int32_t>& states) {
  if ((GetDeviceFlags() & reader_feature::kDisplay) == 0 || width == 0 || height == 0 || texts.empty() ||
      texts.size() != states.size())
    return false;
  cv::Mat picture(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
  const int font = cv::FONT_HERSHEY_SIMPLEX;
  const double scale = 0.7;
  const int thickness = 2;
  int y = 10;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, font, scale, thickness, &baseline);
    const int r = size.height / 2;
    const int cx = r + 10;
    // y moves from the row's top to the marker's centre, then to the text's baseline. With a text
    // height of 20, r is 10: the first centre is at 20, the baseline at 30, and the next row
    // starts at 40.
    y += r;
    cv::circle(picture, {cx, y}, r, StateColour(states[i]), cv::FILLED);
    cv::circle(picture, {cx, y}, r, cv::Scalar(0, 0, 0), 1);
    const int highlight = size.height / 10;
    cv::circle(picture, {cx - 2 * highlight, y - 2 * highlight}, highlight, cv::Scalar(255, 255, 255), cv::FILLED);
    y += r;
    const int x = 2 * cx;
    if (x + size.width <= width) {
      cv::putText(picture, text, {x, y}, font, scale, cv::Scalar(0, 0, 0), thickness);
    } else {
      // A label too wide for the display is split after its first hyphen or, lacking one, its
      // first space: "MRZ bad checksums" becomes "MRZ " and "bad checksums". With neither, the
      // whole text goes to the second line.
      size_t cut = text.find('-');
      if (cut == std::string::npos) cut = text.find(' ');
      std::string first, rest;
      if (cut == std::string::npos) {
        rest = text;
      } else {
        first = text.substr(0, cut + 1);
        rest = text.substr(cut + 1);
      }
      // Keeps the second line to 26 characters: 23 of the text plus three dots.
      if (rest.size() > 26) rest = rest.substr(0, 23) + "...";
      cv::putText(picture, first, {x, y}, font, scale, cv::Scalar(0, 0, 0), thickness);
      y += 2 * r + 10;
      cv::putText(picture, rest, {10, y}, font, scale, cv::Scalar(0, 0, 0), thickness);
    }
    y += 10;
  }
  // Bitmap rows run bottom-up.
  cv::flip(picture, picture, 0);
  TDib dib;
  if (dib.Create(width, height, 24) != S_OK || !dib.bits) return false;
  // Copied row by row because bitmap rows are padded to a multiple of four bytes: 101 pixels take
  // 303 bytes, but the row takes 304.
  for (int row = 0; row < height; ++row)
    std::memcpy(dib.bits + static_cast<int64_t>(row) * dib.stride, picture.ptr(row), static_cast<size_t>(width) * 3);
  return SendImageToDisplay(&dib, width, height);
}

bool TReaderDevice::ShowResultOnDisplay() {
  TAVRIN_FUNCTION_SCOPE_NAMED("TReaderDevice::ShowResultOnDisplay");
  if ((GetDeviceFlags() & reader_feature::kDisplay) == 0) return false;
  ClearDisplay();
  int32_t size[2] = {0, 0};
  int32_t received = 0;
  // The reply must be exactly the two 4-byte integers, width then height; any other length ends
  // the summary here.
  TDisplayBlock query{kReadSize, 8, size, &received};
  if (ExecuteControlCommand(reader_control::kDisplayCommand, &query) != 0 || received != 8) return false;
  const int32_t width = size[0], height = size[1];
  TReaderHost* host = reader_hooks::Host();
  // Without a host this yields an empty list, so the sections below keep their starting values.
  auto stored = [host](uint32_t type) {
    return host ? host->StoredResults(type) : std::vector<const TResultContainer*>{};
  };

  // Lexical analysis: any verification or comparison error of any field.
  int32_t lexical = 2;
  const auto lexicalResults = stored(rtype::kLexicalAnalysis);
  if (!lexicalResults.empty() && lexicalResults[0]->buffer) {
    const uint8_t* record = lexicalResults[0]->buffer;
    const auto count = static_cast<uint32_t>(Read32(record));
    const uint8_t* fields = ReadPointer<const uint8_t>(record + 4);
    for (uint32_t f = 0; fields && f < count && lexical == 2; ++f)
      for (int source = 0; source < 10; ++source) {
        // Each field record is 48 bytes, with ten validity bytes from offset 36. Field 2, source 3
        // is read at 96 + 36 + 3 = 135.
        const uint8_t validity = fields[48 * f + 36 + source];
        if (validity == 2 || validity == 4) lexical = 1;
      }
  }
  // Authenticity: the worst check result of every authenticity container.
  bool anyFailed = false, anyPassed = false, anyUndefined = false;
  for (const TResultContainer* c : stored(rtype::kAuthenticity)) {
    if (!c->buffer) continue;
    const auto count = static_cast<uint32_t>(Read32(c->buffer));
    const auto* checks = ReadPointer<uint8_t* const>(c->buffer + 4);
    for (uint32_t i = 0; checks && i < count; ++i) {
      if (!checks[i]) continue;
      const int32_t result = Read32(checks[i] + 4);
      anyFailed |= result == 0;
      anyPassed |= result == 1;
      anyUndefined |= result == 2;
    }
  }
  // One failure decides, whatever else was found. A pass outranks an undefined result, so results
  // 1 and 2 together give 2; with no result at all the marker stays grey.
  const int32_t authenticity = anyFailed ? 1 : anyPassed ? 2 : anyUndefined ? 3 : 0;
  // The document type.
  std::string documentLabel = "Document not recognized";
  int32_t document = 1;
  const auto candidates = stored(rtype::kChosenDocumentType);
  if (!candidates.empty() && candidates[0]->buffer && Read32(candidates[0]->buffer + 8) != -1) {
    document = 2;
    const auto* name = ReadPointer<const char>(candidates[0]->buffer);
    if (name && *name) documentLabel = name;
  }
  // The MRZ: the last MRZ with its quality record decides.
  std::string mrzLabel = "No MRZ";
  int32_t mrz = 0;
  const auto mrzResults = stored(rtype::kMrzOcrExtended);
  const auto qualities = stored(rtype::kMrzTestQuality);
  // MRZ and quality records are paired by index, and an MRZ without a partner is passed over. Each
  // complete pair overwrites the label and state of the one before.
  for (size_t k = 0; k < mrzResults.size() && k < qualities.size(); ++k) {
    if (!mrzResults[k]->buffer || !qualities[k]->buffer) continue;
    mrzLabel = "MRZ";
    mrz = 2;
    if (Read32(qualities[k]->buffer + 12) != 1) mrzLabel = "MRZ bad checksums", mrz = 1;
    // Tested after the checksums, so when both tests fail the label names the filling.
    if (Read32(qualities[k]->buffer + 8) != 1) mrzLabel = "MRZ bad filling", mrz = 1;
  }
  std::vector<std::string> texts{mrzLabel, documentLabel, "LEXICAL", "AUTHENTICITY"};
  std::vector<int32_t> states{mrz, document, lexical, authenticity};
  const auto checks = stored(rtype::kDatabaseCheck);
  if (!checks.empty() && checks[0]->buffer) {
    texts.emplace_back("Blacklist");
    // This row appears only when a database result exists; a nonzero value turns it red, zero
    // green.
    states.push_back(Read32(checks[0]->buffer) != 0 ? 1 : 2);
  }
  ShowStatusImage(width, height, texts, states);

  if (host) {
    for (const TResultContainer* c : host->ImageResults()) {
      // One set bit of the mask is enough to drop an image: light values 2 and 6 are skipped, 8 is
      // shown.
      if (c->result_type != rtype::kRawImage || (c->light & 0x800006u) != 0 || !c->buffer) continue;
      ShowImageOnDisplay(reinterpret_cast<const TRawImageContainer*>(c->buffer), width, height);
    }
  }
  // The chip's images: each graphic field holds its image in place. The
  // result type says what the buffer holds; its length field is not the
  // record's size for every producer (the mDL reading gives 8), so it is not
  // a test of the record.
  for (const TResultContainer* c : stored(rtype::kImageRecords)) {
    if (!c->buffer) continue;
    const auto* graphics = reinterpret_cast<const TDocGraphicsInfo*>(c->buffer);
    for (uint32_t i = 0; graphics->pArrayFields && i < graphics->nFields; ++i)
      ShowImageOnDisplay(&graphics->pArrayFields[i].image, width, height);
  }
  // Carries no data and goes out after the last picture.
  TDisplayBlock end{kEndUpdate, 0, nullptr, nullptr};
  ExecuteControlCommand(reader_control::kDisplayCommand, &end);
  return false;
}

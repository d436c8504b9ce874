// The result queries of the chip interface: a session container handed out
// as it is or rendered as text into the container, a file or the clipboard;
// the records of a text, image or original-image container one at a time.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RFIDSDKLib/results/json/rfid_json.h"
#include "RFIDSDKLib/results/rfid_container_text.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/session/rfid_containers.h"
#include "imaging/ImageHelper.h"
#include "imaging/ImagingCommands.h"
#include "imaging/ImagingTypes.h"
#include "imaging/RawImage.h"
#include "RFIDSDKLib/session/rfid_interface.h"
#include "platform/clipboard.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

namespace {

constexpr intptr_t kBadRequest = -3;
constexpr intptr_t kOutputFailed = -4;
constexpr uint32_t kFileIOError = 0x8001000Au;
constexpr uint32_t kNotEnoughMemory = RFID_Error_NotEnoughMemory;

// The container as JSON text (new[], its length without the terminator);
// null when nothing was made.
char* JsonText(const TResultContainer* container, uint32_t* length, bool detail) {
  char* text = RFIDJson_Instance()->ToJsonBuffer(container, length, detail ? 1u : 0u);
  if (text != nullptr && *length == 0) {
    delete[] text;
    return nullptr;
  }
  return text;
}

int ContainerIndex(uint32_t resultType) {
  switch (resultType) {
    case 101: return 0;
    case 104: return 1;
    case 103: return 2;
    case 102: return 3;
    case 105: return 4;
    case 109: return 6;
    default: return -1;
  }
}

bool WriteAll(const char* path, const void* data, size_t size) {
  if (data == nullptr || size == 0) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.flush();
  return static_cast<bool>(out);
}

// Puts the bytes on the clipboard in the format; false when it cannot be
// opened or written.
bool ToClipboard(uint32_t format, const void* data, size_t size) {
  if (!platform::clipboard::Open()) return false;
  platform::clipboard::Empty();
  const bool written = platform::clipboard::SetData(format, data, size);
  platform::clipboard::Close();
  return written;
}

const char* PathOf(intptr_t destination) { return reinterpret_cast<const char*>(destination); }

// The position of the extension's dot in the path's last part; npos when
// it has none.
size_t ExtensionDot(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : std::string::npos;
}

std::string ReplaceExtension(const std::string& path, const char* extension) {
  const size_t dot = ExtensionDot(path);
  return (dot != std::string::npos ? path.substr(0, dot) : path) + extension;
}

// The extension without its dot ("jpg" of "face.jpg"); empty when none.
std::string ExtensionOf(const std::string& path) {
  const size_t dot = ExtensionDot(path);
  return dot != std::string::npos ? path.substr(dot + 1) : std::string();
}

// The record at the container's cursor, advancing it; null past the end.
template <typename Record>
const Record* NextRecord(TResultContainer* container) {
  uint32_t count = 0;
  const Record* records = nullptr;
  std::memcpy(&count, container->buffer, sizeof count);
  std::memcpy(&records, container->buffer + sizeof count, sizeof records);
  const uint32_t index = container->list_idx;
  if (records == nullptr || index >= count) return nullptr;
  container->list_idx = index + 1;
  return records + index;
}

// The device-independent bitmap of an image record: header, palette (8-bit
// images) or the three masks (16- and 32-bit bit-field images), pixels.
bool BuildDib(const TDocGraphicField& field, std::vector<uint8_t>& dib) {
  const BITMAPINFO* info = field.image.bmi;
  if (info == nullptr || field.image.bits == nullptr) return false;
  BITMAPINFOHEADER header;
  std::memcpy(&header, &info->bmiHeader, sizeof header);
  if (header.biWidth == 0 || header.biHeight == 0) return false;
  const uint32_t height = static_cast<uint32_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
  const uint32_t stride = ((static_cast<uint32_t>(header.biWidth) * header.biBitCount + 31) / 32) * 4;
  const size_t pixels = static_cast<size_t>(stride) * height;
  size_t extra = 0;
  uint32_t masks[3] = {};
  if (header.biBitCount == 8) {
    extra = 1024;
  } else if (header.biBitCount == 16) {
    header.biCompression = BI_BITFIELDS;
    masks[0] = 0x7C00;
    masks[1] = 0x3E0;
    masks[2] = 0x1F;
    extra = sizeof masks;
  } else if (header.biBitCount == 32 && header.biCompression == BI_BITFIELDS) {
    std::memcpy(masks, info->bmiColors, sizeof masks);
    extra = sizeof masks;
  }
  header.biSizeImage = static_cast<DWORD>(pixels);
  dib.resize(sizeof header + extra + pixels);
  std::memcpy(dib.data(), &header, sizeof header);
  if (header.biBitCount == 8)
    std::memcpy(dib.data() + sizeof header, info->bmiColors, 1024);
  else if (extra != 0)
    std::memcpy(dib.data() + sizeof header, masks, extra);
  std::memcpy(dib.data() + sizeof header + extra, field.image.bits, pixels);
  return true;
}

const char* OriginalExtension(int32_t format) {
  switch (format) {
    case 2: return ".jpg";
    case 3: return ".jp2";
    case 4: return ".png";
    case 5: return ".wsq";
    default: return nullptr;
  }
}

// The image format of a file name's extension (upper-cased text after the
// last dot); 255 for none the encoder knows.
int32_t FormatOfName(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return 255;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const char* const kNames[] = {"BMP", "JPG", "PNG", "TIF", "GIF", "PCX", "TGA", "WSQ", "JP2", "WEB"};
  for (int32_t i = 0; i < 10; ++i)
    if (extension == kNames[i]) return i;
  return 255;
}

// The library's output buffer of the last image query (replaced by the
// next). It is kept across RFID_Free rather than released there: a host may
// still hold the reference a 0x20000 query handed out, and the next image
// query replaces it in any case.
std::vector<uint8_t>& OutputBuffer() {
  static std::vector<uint8_t>* buffer = new std::vector<uint8_t>();
  return *buffer;
}

// Encodes the image record in the format through the image helper.
bool EncodeImage(const TDocGraphicField& field, int32_t format, int32_t quality, std::vector<uint8_t>& out) {
  TRawImageContainer view = field.image;
  TResultContainer container{};
  container.result_type = 1;  // a raw image
  container.buf_length = sizeof(TRawImageContainer);
  container.buffer = reinterpret_cast<uint8_t*>(&view);
  uint8_t* output = nullptr;
  uint32_t length = 0;
  imaging::ImageSaveRequest request{format, quality, &container, nullptr, &output, &length};
  imaging::CImageHelperLib helper;
  const int32_t result = helper.EncodeMemory(&request);
  if (container.buffer != reinterpret_cast<uint8_t*>(&view))
    imaging::ReleaseRawImageRecord(reinterpret_cast<TRawImageContainer*>(container.buffer));
  std::unique_ptr<uint8_t[]> owned(output);
  if (result != imaging::kOk || output == nullptr || length == 0) return false;
  out.assign(output, output + length);
  return true;
}

// A portrait scaled to the check-result height: its own header and pixels,
// which the record handed on points at while the copy lives.
struct ScaledImage {
  BITMAPINFO info{};
  std::vector<uint8_t> pixels;
};

// Scales a portrait (field type 201, 8, 24 or 32 bits) to the height; the
// record keeps its image when the helper cannot resize it.
void ScaleToHeight(TDocGraphicField& field, uint32_t height, ScaledImage& scaled) {
  if (height == 0 || field.FieldType != 201 || field.image.bmi == nullptr || field.image.bits == nullptr) return;
  BITMAPINFOHEADER header;
  std::memcpy(&header, &field.image.bmi->bmiHeader, sizeof header);
  const int32_t sourceHeight = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  if (header.biWidth <= 0 || sourceHeight == 0) return;
  if (header.biBitCount != 8 && header.biBitCount != 24 && header.biBitCount != 32) return;
  const double factor = static_cast<double>(height) / sourceHeight;
  const int32_t width = static_cast<int32_t>(header.biWidth * factor);
  const int32_t newHeight = static_cast<int32_t>(sourceHeight * factor);
  if (width <= 0 || newHeight <= 0) return;
  const uint32_t stride = ((static_cast<uint32_t>(width) * header.biBitCount + 31) / 32) * 4;
  scaled.pixels.assign(static_cast<size_t>(stride) * newHeight, 0);
  imaging::ResizeImageRequest request{field.image.bits, header.biBitCount, header.biWidth, sourceHeight,
                                      scaled.pixels.data(), width, newHeight, 1};
  imaging::ImagingParamBlock block{&request, nullptr};
  if (imaging::ExecuteCommand(imaging::kCommandResize, &block) != 0) return;
  // Resolutions scale with the image; none means the screen's (96 dpi).
  const int32_t screen = static_cast<int32_t>(96 * 1000 / 25.4);
  // The header, and the palette only where the image has one.
  std::memcpy(&scaled.info.bmiHeader, &field.image.bmi->bmiHeader, sizeof scaled.info.bmiHeader);
  if (header.biBitCount == 8) std::memcpy(scaled.info.bmiColors, field.image.bmi->bmiColors, sizeof scaled.info.bmiColors);
  BITMAPINFOHEADER& h = scaled.info.bmiHeader;
  h.biXPelsPerMeter = static_cast<LONG>((header.biXPelsPerMeter != 0 ? header.biXPelsPerMeter : screen) * factor);
  h.biYPelsPerMeter = static_cast<LONG>((header.biYPelsPerMeter != 0 ? header.biYPelsPerMeter : screen) * factor);
  h.biWidth = width;
  h.biHeight = header.biHeight < 0 ? -newHeight : newHeight;
  h.biSizeImage = static_cast<DWORD>(scaled.pixels.size());
  field.image.bmi = &scaled.info;
  field.image.bits = scaled.pixels.data();
}

// An output failure with a code: the host is told, the query answers -4.
int32_t Failed(uint32_t code) {
  RFIDChip_Notify(0x00010000u, code);
  return static_cast<int32_t>(kOutputFailed);
}

}  // namespace

namespace rfid {

intptr_t CheckResult(uint32_t resultType, uint32_t output, intptr_t destination) {
  if (!RFIDChip_IsInitialised()) return 0;
  RFIDLog_Printf(0, nullptr, 0, "%sRFID_CheckResult() - 0x%08X, 0x%08X, 0x%p", RFIDLog_IndentText().c_str(),
                 resultType, output, reinterpret_cast<void*>(destination));
  const int index = ContainerIndex(resultType);
  if (index < 0) return kBadRequest;
  TResultContainer* container = RFIDResultContainer(index);
  if (output == 0) {
    RFIDLog_Printf(0, nullptr, 0, "%sRFID_CheckResult() - TResultContainer found (0x%p)",
                   RFIDLog_IndentText().c_str(), static_cast<void*>(container));
    return reinterpret_cast<intptr_t>(container);
  }
  if (output < 3 || output > 13 || (output == 13 && resultType != 109)) return kBadRequest;
  const bool toFile = output == 4 || output == 7 || output == 9 || output == 10 || output == 13;
  if (toFile && (destination == 0 || PathOf(destination)[0] == '\0')) return kBadRequest;
  if (output == 13) {
    if (!WriteAll(PathOf(destination), container->buffer, container->buf_length)) return kOutputFailed;
    return reinterpret_cast<intptr_t>(container);
  }
  delete[] container->XML_buffer;
  container->XML_buffer = nullptr;
  container->XML_length = 0;
  const bool json = output == 6 || output == 7 || output == 8 || output == 10 || output == 12;
  const bool detail = output <= 8;
  char* text = nullptr;
  uint32_t length = 0;
  text = json ? JsonText(container, &length, detail) : RFIDXml_ContainerToText(container, &length, detail);
  if (text == nullptr) return kOutputFailed;
  container->XML_buffer = reinterpret_cast<uint8_t*>(text);
  container->XML_length = length;
  RFIDLog_Printf(0, nullptr, 0, "%sRFID_CheckResult() - XML_buffer length = %d", RFIDLog_IndentText().c_str(),
                 static_cast<int>(length));
  if (output == 3 || output == 6) {
    if (!ToClipboard(platform::clipboard::CF_TEXT, text, static_cast<size_t>(length) + 1)) return kOutputFailed;
  } else if (toFile) {
    if (!WriteAll(PathOf(destination), text, length)) return kOutputFailed;
  }
  return reinterpret_cast<intptr_t>(container);
}

int32_t CheckResultFromList(TResultContainer* container, uint32_t flags, intptr_t destination) {
  if (!RFIDChip_IsInitialised()) return 0;
  RFIDLog_Printf(0, nullptr, 0, "%sRFID_CheckResultFromList() - 0x%p, 0x%08X, 0x%p", RFIDLog_IndentText().c_str(),
                 static_cast<void*>(container), flags, reinterpret_cast<void*>(destination));
  if (container == nullptr || container->buffer == nullptr || static_cast<int32_t>(container->list_idx) < 0)
    return static_cast<int32_t>(kBadRequest);
  std::string path;
  TResultContainer* target = nullptr;
  if ((flags & 0x20000) != 0) {
    target = reinterpret_cast<TResultContainer*>(destination);
    if (target == nullptr) return static_cast<int32_t>(kBadRequest);
    if (flags == 0x20000) {
      const char* name = reinterpret_cast<const char*>(target->XML_buffer);
      if (name == nullptr || name[0] == '\0') return static_cast<int32_t>(kBadRequest);
      path = name;
    }
  } else if ((flags & 0x0004) != 0) {
    if (destination == 0 || PathOf(destination)[0] == '\0') return static_cast<int32_t>(kBadRequest);
    path = PathOf(destination);
  }

  switch (container->result_type) {
    case 102: {
      const auto* field = NextRecord<TDocVisualExtendedField>(container);
      if (field == nullptr) return -2;
      char* value = nullptr;
      int32_t length = 0;
      std::memcpy(&value, &field->Buf_Text, sizeof value);
      std::memcpy(&length, &field->Buf_Length, sizeof length);
      uint32_t type = 0;
      std::memcpy(&type, &field->FieldType, sizeof type);
      if (value == nullptr) return static_cast<int32_t>(kOutputFailed);
      if (flags == 0) return static_cast<int32_t>(type);
      if (flags != 2) return -1;
      const std::string text(value, std::strlen(value));
      if (!ToClipboard(platform::clipboard::CF_TEXT, text.c_str(), text.size() + 1)) return Failed(kNotEnoughMemory);
      return static_cast<int32_t>(type);
    }
    case 105: {
      const auto* field = NextRecord<TOriginalRFIDGraphicsField>(container);
      if (field == nullptr) return -2;
      TOriginalRFIDGraphicsField record;
      std::memcpy(&record, field, sizeof record);
      if (record.Buffer == nullptr || record.Buf_Length == 0) return static_cast<int32_t>(kOutputFailed);
      if (flags == 0) return record.FieldType;
      if (flags == 0x0004) {
        const char* extension = OriginalExtension(record.GraphicsType);
        if (extension == nullptr) return -1;
        if (!WriteAll(ReplaceExtension(path, extension).c_str(), record.Buffer, record.Buf_Length))
          return Failed(kFileIOError);
        return record.FieldType;
      }
      if (flags == 0x20000) {
        target->result_type = 2;
        target->buf_length = record.Buf_Length;
        target->buffer = record.Buffer;
        return record.FieldType;
      }
      return -1;
    }
    case 103: {
      const auto* field = NextRecord<TDocGraphicField>(container);
      if (field == nullptr) return -2;
      TDocGraphicField record;
      std::memcpy(&record, field, sizeof record);
      std::vector<uint8_t> dib;
      if (!BuildDib(record, dib)) return static_cast<int32_t>(kOutputFailed);
      if (flags == 0) return record.FieldType;
      ScaledImage scaled;
      ScaleToHeight(record, RFIDChip_CheckResultHeight(), scaled);
      if (scaled.pixels.size() != 0 && !BuildDib(record, dib)) return static_cast<int32_t>(kOutputFailed);
      if (flags == 2) {
        if (!ToClipboard(platform::clipboard::CF_DIB, dib.data(), dib.size())) return static_cast<int32_t>(kOutputFailed);
        return record.FieldType;
      }
      if ((flags & 0x0004) != 0 || flags == 0x20000) {
        std::vector<uint8_t>& output = OutputBuffer();
        output.clear();
        RFIDLog_Printf(0, nullptr, 0, "%sRFID_CheckResultFromList() - Saving...", RFIDLog_IndentText().c_str());
        const bool encoded = EncodeImage(record, FormatOfName(path), static_cast<int32_t>(RFIDChip_CompressionRatio()), output);
        RFIDLog_Printf(0, nullptr, 0, "%sRFID_CheckResultFromList() - Save result = 0x%08X",
                       RFIDLog_IndentText().c_str(), encoded ? 1u : RFID_Error_Failed);
        if (!encoded) return static_cast<int32_t>(kOutputFailed);
        const bool wrapXml = (flags & 0x10000) != 0;
        const bool wrapJson = (flags & 0x80000) != 0;
        // A file-image container names the image's format by the file's
        // extension, as the container writers read it back ("Format").
        std::string format = ExtensionOf(path);
        std::string text;
        if (wrapJson) {
          TResultContainer file{};
          file.result_type = 2;
          file.buf_length = static_cast<uint32_t>(output.size());
          file.buffer = output.data();
          file.XML_buffer = reinterpret_cast<uint8_t*>(format.data());
          uint32_t length = 0;
          char* json = JsonText(&file, &length, (flags & 0x100000) == 0);
          if (json == nullptr) return static_cast<int32_t>(kOutputFailed);
          text.assign(json, length);
          delete[] json;
        } else if (wrapXml) {
          TResultContainer file{};
          file.result_type = 2;
          file.buf_length = static_cast<uint32_t>(output.size());
          file.buffer = output.data();
          file.XML_buffer = reinterpret_cast<uint8_t*>(format.data());
          uint32_t length = 0;
          char* xml = RFIDXml_ContainerToText(&file, &length, (flags & 0x100000) == 0);
          if (xml == nullptr) return static_cast<int32_t>(kOutputFailed);
          text.assign(xml, length);
          delete[] xml;
        }
        const bool wrapped = wrapXml || wrapJson;
        if ((flags & 0x0002) != 0 && wrapped) {
          if (!ToClipboard(platform::clipboard::CF_TEXT, text.c_str(), text.size() + 1))
            return static_cast<int32_t>(kOutputFailed);
        } else if (flags == 0x20000) {
          target->result_type = 2;
          target->buf_length = static_cast<uint32_t>(output.size());
          target->buffer = output.data();
        } else {
          const std::string name = wrapJson  ? ReplaceExtension(path, ".json")
                                   : wrapXml ? ReplaceExtension(path, ".xml")
                                             : path;
          const bool written = wrapped ? WriteAll(name.c_str(), text.data(), text.size())
                                      : WriteAll(name.c_str(), output.data(), output.size());
          if (!written) return Failed(kFileIOError);
        }
        return record.FieldType;
      }
      return -1;
    }
    default: return -1;
  }
}

}  // namespace rfid

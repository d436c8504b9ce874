// Image groups of the chip files: displayed portraits and signatures, the
// counted item groups DG8-DG10, the biometric groups, and the extraction of
// every image into the file's graphic fields and original images.
#include <algorithm>
#include <cstring>
#include <memory>

#include "RFIDSDKLib/files/biometrics/rfid_biometric_parsers.h"
#include "RFIDSDKLib/files/biometrics/rfid_image_groups.h"
#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "imaging/ImageHelper.h"
#include "results/raw_image.h"
#include "results/records/chip_data_records.h"
#include "results/records/graphic_records.h"

namespace {

constexpr uint32_t kNtfUnsupportedImageFormat = 0x9000011Au;
constexpr uint32_t kFormatRaw = 1, kFormatJpeg = 2, kFormatJpeg2000 = 3, kFormatPng = 4, kFormatWsq = 5;

RFIDFiles_UserNotifier gNotifier = nullptr;

// The field arrays sit unaligned in the packed file record: copied out and in.
template <typename T>
TRFIDFieldArray<T>* ArrayAt(TRFIDDataFile* file, size_t offset) {
  auto* slot = reinterpret_cast<uint8_t*>(file) + offset;
  TRFIDFieldArray<T>* array = nullptr;
  std::memcpy(&array, slot, sizeof array);
  if (array == nullptr) {
    array = new TRFIDFieldArray<T>{0, nullptr};
    std::memcpy(slot, &array, sizeof array);
  }
  return array;
}

template <typename T>
T* AppendField(TRFIDFieldArray<T>* array) {
  constexpr size_t kSize = sizeof(T);
  auto* bytes = new uint8_t[(array->Count + 1) * kSize]();
  if (array->Fields != nullptr) std::memcpy(bytes, array->Fields, array->Count * kSize);
  delete[] reinterpret_cast<uint8_t*>(array->Fields);
  array->Fields = reinterpret_cast<T*>(bytes);
  return &array->Fields[array->Count++];
}

void AppendOriginal(TRFIDDataFile* file, uint32_t fieldType, uint32_t format, uint32_t fileType, int32_t i1,
                    int32_t i2, int32_t i3, const uint8_t* bytes, uint32_t length) {
  auto* originals = ArrayAt<TOriginalRFIDGraphicsField>(file, offsetof(TRFIDDataFile, DocFields_Originals));
  // Originals are released one by one with delete[] on their buffer and the
  // array with delete[]: the array is grown as a typed array.
  auto* grown = new TOriginalRFIDGraphicsField[originals->Count + 1]();
  if (originals->Fields != nullptr)
    std::memcpy(static_cast<void*>(grown), originals->Fields, originals->Count * sizeof(TOriginalRFIDGraphicsField));
  delete[] originals->Fields;
  originals->Fields = grown;
  TOriginalRFIDGraphicsField& o = grown[originals->Count++];
  o.FieldType = static_cast<int32_t>(fieldType);
  o.GraphicsType = static_cast<int32_t>(format);
  o.RFID_OriginDG = static_cast<int32_t>(fileType);
  o.RFID_OriginDGTag = i1;
  o.RFID_OriginTagEntry = i2;
  o.RFID_OriginEntryView = i3;
  o.Buf_Length = length;
  o.Buffer = new uint8_t[length];
  std::memcpy(o.Buffer, bytes, length);
}

void AppendGraphic(TRFIDDataFile* file, uint32_t fieldType, uint32_t fileType, int32_t i1, int32_t i2, int32_t i3,
                   BITMAPINFO* bmi, uint8_t* bits) {
  auto* graphics = ArrayAt<TDocGraphicField>(file, offsetof(TRFIDDataFile, DocFields_Graphics));
  TDocGraphicField* field = AppendField(graphics);
  field->FieldType = static_cast<int32_t>(fieldType);
  const std::string name = RFIDUtils::ToUtf8String(RFIDUtils::GraphicFieldTypeName(fieldType));
  if (name.rfind("gf_", 0) == 0) std::strncpy(field->FieldName, name.c_str(), sizeof field->FieldName - 1);
  // The origin of the field: the data-file type and the three indexes.
  field->FieldRect.left = static_cast<int32_t>(fileType);
  field->FieldRect.top = i1;
  field->FieldRect.right = i2;
  field->FieldRect.bottom = i3;
  field->image.bmi = bmi;
  field->image.bits = bits;
}

uint32_t ImageFormatOfEdlByte(uint8_t b) {
  switch (b) {
    case 2: return kFormatWsq;
    case 3: return kFormatJpeg;
    case 4: return kFormatJpeg2000;
    default: return 0;
  }
}

// Image group item of the displayed-image and counted groups.
RFIDBinaryData* NewItem(const ASN_DER_Node& e) {
  auto* item = new RFIDBinaryData{};
  item->Status = 1;
  if (e.value != nullptr && e.valueLength != 0) {
    item->Length = static_cast<uint32_t>(e.valueLength);
    item->Data = new uint8_t[e.valueLength];
    std::memcpy(item->Data, e.value, e.valueLength);
  }
  return item;
}

// The item array for the declared count (at most 255 entries), all empty.
void SetCount(RFIDDataGroupList& group, uint32_t count) {
  delete[] group.Items;
  group.ItemCount = static_cast<uint8_t>(count);
  group.Items = group.ItemCount != 0 ? new void*[group.ItemCount]() : nullptr;
}

// An INTEGER of at most 4 bytes.
bool SmallInteger(const ASN_DER_Node& e, uint32_t& value) {
  if (RFIDFiles_TagOf(&e) != 0x02 || e.value == nullptr || e.valueLength < 1 || e.valueLength > 4) return false;
  uint32_t v = 0;
  for (uint64_t i = 0; i < e.valueLength; ++i) v = (v << 8) | e.value[i];
  value = v;
  return true;
}

}  // namespace

void RFIDFiles_SetUserNotifier(RFIDFiles_UserNotifier notifier) { gNotifier = notifier; }

// --- Group parses ---

int32_t RFIDImages_ParseDisplayed(const ASN_DER_Node* root, RFIDDataGroupList& group) {
  if (root == nullptr || root->childCount == 0) return static_cast<int32_t>(kErrDGUnexpectedData);
  uint32_t count = 0;
  if (!SmallInteger(root->children[0], count)) return static_cast<int32_t>(kErrDGUnexpectedData);
  SetCount(group, count);
  if (root->childCount < 2) return count == 0 ? 1 : static_cast<int32_t>(kErrDGUnexpectedData);
  for (uint64_t i = 0; i < group.ItemCount && i + 1 < root->childCount; ++i) {
    const ASN_DER_Node& e = root->children[i + 1];
    const uint32_t tag = RFIDFiles_TagOf(&e);
    if (tag == 0x5F40 || tag == 0x5F43) group.Items[i] = NewItem(e);
  }
  return 1;
}

int32_t RFIDImages_ParseEdlPortrait(const ASN_DER_Node* root, RFIDDataGroupList& group) {
  if (root == nullptr || root->childCount == 0) return static_cast<int32_t>(kErrDGUnexpectedData);
  const ASN_DER_Node& first = root->children[0];
  if (RFIDFiles_TagOf(&first) != 0x02 || first.value == nullptr || first.valueLength != 1)
    return static_cast<int32_t>(kErrDGUnexpectedData);
  const uint32_t count = first.value[0];
  SetCount(group, count);
  if (root->childCount < 2) return count == 0 ? 1 : static_cast<int32_t>(kErrDGUnexpectedData);
  for (uint64_t i = 0; i < group.ItemCount && i + 1 < root->childCount; ++i) {
    const ASN_DER_Node& e = root->children[i + 1];
    RFIDBinaryData* item = nullptr;
    if (RFIDFiles_TagOf(&e) == 0xA2 && e.childCount == 3) {
      uint32_t format = 0;
      for (uint64_t k = 0; k < e.childCount; ++k) {
        const ASN_DER_Node& c = e.children[k];
        const uint32_t tag = RFIDFiles_TagOf(&c);
        if (tag == 0x89 && c.value != nullptr && c.valueLength >= 1) format = c.value[0];
        if (tag == 0x5F40 && item == nullptr) item = NewItem(c);
      }
      if (item != nullptr) item->Type = format;
    }
    group.Items[i] = item;
  }
  return 1;
}

int32_t RFIDImages_ParseEdlSignature(const ASN_DER_Node* root, RFIDDataGroupList& group) {
  if (root == nullptr || root->childCount < 2) return static_cast<int32_t>(kErrDGUnexpectedData);
  const ASN_DER_Node& first = root->children[0];
  if (RFIDFiles_TagOf(&first) != 0x89 || first.value == nullptr || first.valueLength != 1)
    return static_cast<int32_t>(kErrDGUnexpectedData);
  group.Type = first.value[0];
  SetCount(group, 1);
  const ASN_DER_Node& e = root->children[1];
  const uint32_t tag = RFIDFiles_TagOf(&e);
  if (tag == 0x5F40 || tag == 0x5F43) group.Items[0] = NewItem(e);
  return 1;
}

int32_t RFIDImages_ParseItemGroup(const ASN_DER_Node* root, RFIDDataGroupList& group) {
  if (root == nullptr || root->childCount == 0) return static_cast<int32_t>(kErrDGUnexpectedData);
  uint32_t count = 0;
  if (!SmallInteger(root->children[0], count)) return static_cast<int32_t>(kErrDGUnexpectedData);
  SetCount(group, count);
  if (root->childCount < 2) return count == 0 ? 1 : static_cast<int32_t>(kErrDGUnexpectedData);
  for (uint64_t i = 0; i < group.ItemCount && i + 1 < root->childCount; ++i) group.Items[i] = NewItem(root->children[i + 1]);
  return 1;
}

// --- The data-file object's image operations ---

int32_t TRFIDDataFile::AddImage(const uint8_t* bytes, uint32_t length, uint32_t fieldType, uint32_t fileType,
                                int32_t i1, int32_t i2, int32_t i3, int32_t xResolution, int32_t yResolution,
                                uint32_t format) {
  if (bytes == nullptr || length == 0) return 1;
  imaging::CImageHelperLib helper;
  if (helper.DecodeMemory(bytes, length) != imaging::kOk) return static_cast<int32_t>(kNtfUnsupportedImageFormat);
  const TResultContainer* held = helper.heldImage();
  const auto* image = held != nullptr ? reinterpret_cast<const TRawImageContainer*>(held->buffer) : nullptr;
  if (image == nullptr || image->bmi == nullptr || image->bits == nullptr)
    return static_cast<int32_t>(kNtfUnsupportedImageFormat);
  TRawImageContainer copy{};
  copyRawImage(*image, copy);
  if (xResolution > 0) copy.bmi->bmiHeader.biXPelsPerMeter = xResolution;
  if (yResolution > 0) copy.bmi->bmiHeader.biYPelsPerMeter = yResolution;
  AppendGraphic(this, fieldType, fileType, i1, i2, i3, copy.bmi, copy.bits);
  AppendOriginal(this, fieldType, format, fileType, i1, i2, i3, bytes, length);
  helper.ResetImage();
  return 1;
}

bool TRFIDDataFile::AddRawImage(const uint8_t* bytes, uint32_t length, uint32_t bits, uint32_t width,
                                uint32_t height, uint32_t fieldType, uint32_t fileType, int32_t i1, int32_t i2,
                                int32_t i3, int32_t xResolution, int32_t yResolution) {
  const uint64_t required = static_cast<uint64_t>(bits) * height * width / 8;
  if (bytes == nullptr || required == 0 || length < required || (bits != 8 && bits != 24)) return false;
  const uint64_t rowBytes = (static_cast<uint64_t>(bits) * width + 31) / 32 * 4;
  const uint64_t total = rowBytes * height;
  if (total > 0x7FFFFFFFu) return false;
  BITMAPINFO* bmi = AllocBitmapInfo();
  BITMAPINFOHEADER& h = bmi->bmiHeader;
  h.biSize = 40;
  h.biWidth = static_cast<int32_t>(width);
  h.biHeight = static_cast<int32_t>(height);
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bits);
  h.biCompression = 0;
  h.biSizeImage = static_cast<uint32_t>(total);
  h.biXPelsPerMeter = xResolution < 1 ? 0 : xResolution;
  h.biYPelsPerMeter = yResolution < 1 ? 0 : yResolution;
  for (int i = 0; i < 256; ++i) {
    bmi->bmiColors[i].rgbBlue = bmi->bmiColors[i].rgbGreen = bmi->bmiColors[i].rgbRed = static_cast<uint8_t>(i);
    bmi->bmiColors[i].rgbReserved = 0;
  }
  uint8_t* pixels = AllocImageBits(static_cast<size_t>(total));
  const uint64_t sourceRow = static_cast<uint64_t>(width) * bits / 8;
  for (uint64_t y = 0; y < height; ++y) {
    const uint8_t* src = bytes + y * sourceRow;
    uint8_t* dst = pixels + (height - 1 - y) * rowBytes;
    if (bits == 8) {
      std::memcpy(dst, src, sourceRow);
    } else {
      for (uint64_t x = 0; x < width; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    }
  }
  AppendGraphic(this, fieldType, fileType, i1, i2, i3, bmi, pixels);
  AppendOriginal(this, fieldType, kFormatRaw, fileType, i1, i2, i3, bytes, static_cast<uint32_t>(required));
  return true;
}

void* TRFIDDataFile::ParseDisplayedImages(ASN_DER_Buffer* buffer) {
  const TRFIDFileDescriptor* row = ChipFileTable_Find(ApplicationType(), Type);
  if (row == nullptr) return nullptr;
  auto* group = new RFIDDataGroupList{};
  const ASN_DER_Node* root = buffer->tree;
  group->Type = root != nullptr && root->start != nullptr ? root->start[0] : 0;
  const uint32_t app = ApplicationType();
  int32_t status = 1;
  if (Type == 154)
    status = RFIDImages_ParseEdlPortrait(root, *group);
  else if (Type == 155)
    status = RFIDImages_ParseEdlSignature(root, *group);
  else
    status = RFIDImages_ParseDisplayed(root, *group);
  buffer->status = status;
  if (status != 1 || app == 8) return group;
  DeletePII();
  for (uint32_t i = 0; group->Items != nullptr && i < group->ItemCount; ++i) {
    const auto* item = static_cast<const RFIDBinaryData*>(group->Items[i]);
    if (item == nullptr || item->Data == nullptr || item->Length == 0) continue;
    uint32_t fieldType = 0, format = 0;
    if (app == 4) {
      if (row->Tag == 0x65) {
        fieldType = 201;
        format = ImageFormatOfEdlByte(static_cast<uint8_t>(item->Type));
      } else {
        fieldType = 204;
        format = ImageFormatOfEdlByte(group->Type);
      }
    } else {
      switch (row->Tag) {
        case 0x65: fieldType = 201; format = kFormatJpeg; break;
        case 0x66: fieldType = 202; format = kFormatWsq; break;
        case 0x67: fieldType = 204; format = kFormatJpeg; break;
        default: continue;
      }
    }
    const int32_t result = AddImage(item->Data, item->Length, fieldType, Type, static_cast<int32_t>(i), 0, 0, 0, 0, format);
    if (result != 1) RFIDFiles_AddFinding(this, static_cast<uint32_t>(result), false);
  }
  return group;
}

void* TRFIDDataFile::ParseItemGroup(ASN_DER_Buffer* buffer) {
  auto* group = new RFIDDataGroupList{};
  const ASN_DER_Node* root = buffer->tree;
  group->Type = root != nullptr && root->start != nullptr ? root->start[0] : 0;
  buffer->status = RFIDImages_ParseItemGroup(root, *group);
  return group;
}

void* TRFIDDataFile::ParseBiometricGroup(ASN_DER_Buffer* buffer) {
  const TRFIDFileDescriptor* row = ChipFileTable_Find(ApplicationType(), Type);
  if (row == nullptr) return nullptr;
  auto* group = new RFIDDataGroupList{};
  buffer->status = ::ParseBiometricGroup(buffer, group);
  if (buffer->status != 1 || ApplicationType() == 8) return group;
  DeletePII();
  const ASN_DER_Node* root = buffer->tree;
  if (root != nullptr && root->childCount == 2 && group->ItemCount == 0 &&
      RFIDFiles_TagOf(&root->children[1]) == 0x53) {
    if (gNotifier != nullptr) gNotifier(0x000F0000u + Type, 0);
    if (RFIDLog_IsOn())
      RFIDLog_Printf(0, nullptr, 0, "%sEmpty biometric data placeholder (0x53) used for %s",
                     RFIDLog_IndentText().c_str(), row->Name);
    return group;
  }
  // A finding without a file type in its low half is completed with it, as
  // the parse completes every finding of a group: 0x900B0000 of a cut raw
  // image reads 0x900B0000 + type like the record parsers' own findings.
  auto fail = [&](int32_t code) {
    if (code == 1) return;
    uint32_t finding = static_cast<uint32_t>(code);
    if ((finding & 0xFFFFu) == 0) finding += Type;
    RFIDFiles_AddFinding(this, finding, false);
  };
  for (uint32_t e = 0; group->Items != nullptr && e < group->ItemCount; ++e) {
    const auto* t = static_cast<const RFIDBiometricTemplate*>(group->Items[e]);
    if (t == nullptr || t->ParsedBDB == nullptr) continue;
    const int32_t ie = static_cast<int32_t>(e);
    switch (t->BDB.Type) {
      case kBdbKindFingerImage: case kBdbKindFingerBlock: {
        const auto* bdb = static_cast<const RFIDFingerBDB*>(t->ParsedBDB);
        const float scale = bdb->ScaleUnits.Value == 1 ? 1.0f / 0.0254f : bdb->ScaleUnits.Value == 2 ? 100.0f : 1.0f;
        const auto xRes = static_cast<int32_t>(static_cast<float>(bdb->ScanResolutionHorz.Value) * scale);
        const auto yRes = static_cast<int32_t>(static_cast<float>(bdb->ScanResolutionVert.Value) * scale);
        const uint32_t compression = bdb->ImageCompressionAlgorithm.Value;
        for (uint32_t i = 0; bdb->Records != nullptr && i < bdb->RecordCount; ++i) {
          const RFIDFingerRecord& r = bdb->Records[i];
          const uint32_t position = r.Position.Value;
          const uint32_t fieldType = position >= 1 && position <= 5    ? 304 + position
                                     : position >= 6 && position <= 10 ? 294 + position
                                                                         : 202;
          for (uint32_t j = 0; r.ViewData != nullptr && r.ViewLengths != nullptr && j < r.ViewCount; ++j) {
            if (compression == 0 || compression == 1) {
              if (!AddRawImage(r.ViewData[j], r.ViewLengths[j], bdb->PixelDepth.Value, r.HorzLineLength.Value,
                               r.VertLineLength.Value, fieldType, Type, ie, static_cast<int32_t>(i),
                               static_cast<int32_t>(j), xRes, yRes))
                fail(static_cast<int32_t>(kNtfBioDataLengthIncorrect));
            } else {
              const uint32_t format = compression == 2   ? kFormatWsq
                                      : compression == 3 ? kFormatJpeg
                                      : compression == 4 ? kFormatJpeg2000
                                      : compression == 5 ? kFormatPng
                                                         : 0;
              fail(AddImage(r.ViewData[j], r.ViewLengths[j], fieldType, Type, ie, static_cast<int32_t>(i),
                            static_cast<int32_t>(j), xRes, yRes, format));
            }
          }
        }
        break;
      }
      case kBdbKindFace: case kBdbKindFaceBlock: {
        const auto* bdb = static_cast<const RFIDFacialBDB*>(t->ParsedBDB);
        for (uint32_t i = 0; bdb->Records != nullptr && i < bdb->RecordCount; ++i) {
          const RFIDFacialRecord& r = bdb->Records[i];
          const uint32_t type = r.ImageDataType.Value;
          const uint32_t format = type == 0 ? kFormatJpeg : type == 1 || type == 2 ? kFormatJpeg2000 : type == 3 ? kFormatPng : 0;
          fail(AddImage(r.ImageData, r.ImageLength, 201, Type, ie, static_cast<int32_t>(i), 0, 0, 0, format));
        }
        break;
      }
      case kBdbKindIris: case kBdbKindIrisBlock: {
        const auto* bdb = static_cast<const RFIDIrisBDB*>(t->ParsedBDB);
        const uint32_t f = bdb->ImageFormat.Value;
        for (uint32_t i = 0; bdb->EyeRecords != nullptr && i < bdb->EyeRecordCount; ++i) {
          const RFIDEyeRecord& eye = bdb->EyeRecords[i];
          for (uint32_t j = 0; eye.Images != nullptr && j < eye.ImageCount; ++j) {
            const RFIDIrisImage& image = eye.Images[j];
            if (f == 2 || f == 4) {
              if (!AddRawImage(image.ImageData, image.ImageLength, f == 2 ? 8 : 24, bdb->ImageWidth.Value,
                               bdb->ImageHeight.Value, 203, Type, ie, static_cast<int32_t>(i), static_cast<int32_t>(j),
                               0, 0))
                fail(static_cast<int32_t>(kNtfBioDataLengthIncorrect));
            } else {
              const uint32_t format = (f == 6 || f == 8 || f == 10 || f == 12) ? kFormatJpeg
                                      : (f == 14 || f == 16)                   ? kFormatJpeg2000
                                                                               : 0;
              fail(AddImage(image.ImageData, image.ImageLength, 203, Type, ie, static_cast<int32_t>(i),
                            static_cast<int32_t>(j), 0, 0, format));
            }
          }
        }
        break;
      }
      case kBdbKindIris2011: {
        const auto* bdb = static_cast<const RFIDIrisBDB_v2*>(t->ParsedBDB);
        for (uint32_t i = 0; bdb->Representations != nullptr && i < bdb->RepresentationCount; ++i) {
          const RFIDIrisImage_v2& r = bdb->Representations[i];
          const uint32_t f = r.ImageFormat.Value;
          if (f == 2) {
            if (!AddRawImage(r.ImageData, r.ImageLength, 8, r.ImageWidth.Value, r.ImageHeight.Value, 203, Type, ie,
                             static_cast<int32_t>(i), 0, 0, 0))
              fail(static_cast<int32_t>(kNtfBioDataLengthIncorrect));
          } else {
            const uint32_t format = f == 10 ? kFormatJpeg2000 : f == 14 ? kFormatPng : 0;
            fail(AddImage(r.ImageData, r.ImageLength, 203, Type, ie, static_cast<int32_t>(i), 0, 0, 0, format));
          }
        }
        break;
      }
      default:
        break;
    }
  }
  return group;
}

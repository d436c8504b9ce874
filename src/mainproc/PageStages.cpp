#include "mainproc/PageStages.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "api/LibraryOptions.h"
#include "api/Lumtar40.h"
#include "common/images/dib.h"
#include "devices/ReaderDevice.h"
#include "mainproc/PageList.h"
#include "results/container_copy.h"
#include "results/records/document_position_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/visual_field_records.h"

namespace lumtar::pipeline {

uint32_t LightSortKey(uint32_t light) {
  if (light & 0x4000000u) return 0x4000000u;
  if (light & 0x800000u) return 0x800000u;
  if (light & 4u) return 4u;
  if (light & 16u) return 16u;
  return light;
}

std::vector<uint32_t> OrderLights(const std::vector<uint32_t>& required) {
  static constexpr uint32_t kOrder[] = {24,      0x1000000, 6,      0x800000, 4,        2,         0x4000000,
                                        0x400000, 128,      1,      0xC00,    0x400,    0x800,     0x200,
                                        32,      16,        8,      256,      64,       0x8000,    0x2000,
                                        0x10000, 0x200000,  0x10000000, 0};
  std::vector<uint32_t> ordered;
  for (uint32_t key : kOrder)
    for (uint32_t light : required)
      if (LightSortKey(light) == key) ordered.push_back(light);
  return ordered;
}

uint32_t TurnBy180(uint32_t code) {
  switch (code) {
    case 1: return 2;
    case 2: return 1;
    case 4: return 4;
    case 8: return 8;
    default: return 1;
  }
}

int32_t UprightFormat(int32_t format) {
  if (format >= 10 && format <= 12) return 0;
  if (format == 13) return 1;
  if (format == 14) return 2;
  return format;
}

std::vector<uint8_t> DeviceMarkPayload(const TReaderDevice* reader) {
  std::vector<uint8_t> payload(8, 0);
  if (!reader) return payload;
  uint32_t type = reader->deviceType;
  if (reader->smartUv) type |= 0x80000000u;
  if ((reader->calibrationVersion & 0x81000000u) == 0x81000000u) type |= 0x20000000u;
  const uint32_t serial = reader->serialNumber;
  for (int i = 0; i < 4; ++i) {
    payload[i] = static_cast<uint8_t>(type >> (8 * i));
    payload[4 + i] = static_cast<uint8_t>(serial >> (8 * i));
  }
  return payload;
}

int32_t EncodeDeviceMarkBits(const uint8_t* payload, size_t payloadLength, uint8_t* sequence, size_t count) {
  if (!payload || payloadLength == 0 || !sequence || count == 0) return -1;
  const size_t bits = payloadLength * 8;
  const size_t repeat = count / bits;
  if (repeat <= 1) return -1;
  size_t at = 0;
  for (size_t b = 0; b < bits; ++b) {
    const bool one = (payload[b / 8] >> (b % 8)) & 1u;
    for (size_t k = 0; k < repeat; ++k) sequence[at++] = one ? 75 : 0;
  }
  for (; at < count; ++at) sequence[at] = (at % 2) ? 75 : 0;
  return 0;
}

int32_t StampDeviceMark(BITMAPINFO* header, uint8_t* bits, const uint8_t* payload, size_t payloadLength) {
  if (!header || !bits || payloadLength != 8 || !payload) return -1;
  const int32_t width = header->bmiHeader.biWidth;
  const int32_t height = std::abs(header->bmiHeader.biHeight);
  const int32_t bitCount = header->bmiHeader.biBitCount;
  if (height <= 20 || width <= 0 || bitCount < 8) return -1;
  const size_t count = static_cast<size_t>(height - 20);
  if (count / 64 < 2) return -1;
  std::vector<uint8_t> sequence(count);
  if (EncodeDeviceMarkBits(payload, payloadLength, sequence.data(), count) != 0) return -1;
  const size_t stride = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
  const size_t lastOffset = (static_cast<size_t>(bitCount) * (width - 1)) / 8;
  const int bytes = bitCount > 8 ? 3 : 1;
  auto put = [&](int32_t row, size_t offset, uint8_t value) {
    uint8_t* p = bits + stride * static_cast<size_t>(row) + offset;
    for (int i = 0; i < bytes; ++i) p[i] = value;
  };
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t left = row < 20 ? 0 : sequence[row - 20];
    const uint8_t right = row < 20 ? 0 : sequence[count - 1 - (row - 20)];
    put(row, 0, left);
    put(row, lastOffset, right);
  }
  return 0;
}

void AddPageImages(Lumtar40& object, PageList& list, uint32_t stateLimit) {
  TReaderDevice* reader = object.CurrentReader();
  if (!reader) return;
  const int32_t page = object.CurrentPage();
  for (auto& image : reader->currentImages.items) {
    if (!image || !(image->flags & 0x2) || image->Hidden() || image->flags == 0xFFFFFFFFu) continue;
    if (image->page != page && image->page != -1) continue;
    if (stateLimit != 0 && image->flags >= stateLimit) continue;
    if (!image->HasPixels()) continue;
    list.AddImage(image->light, image->image, page);
  }
}

uint32_t ValueOf(const TResultContainer* container) {
  return container ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(container->buffer)) : 0;
}

bool HasData(const TResultContainer* container) { return container && container->buffer; }

void StoreValue(Lumtar40& object, uint32_t resultType, uint32_t value, uint32_t listIndex) {
  TResultContainer c{};
  c.result_type = resultType;
  c.buf_length = 4;
  c.buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(value));
  c.list_idx = listIndex;
  c.page_idx = static_cast<uint32_t>(object.CurrentPage());
  object.AddResult(&c, true);
}

void StoreRecord(Lumtar40& object, uint32_t resultType, const void* record, uint32_t length, uint32_t listIndex) {
  TResultContainer c{};
  c.result_type = resultType;
  c.buf_length = length;
  c.buffer = static_cast<uint8_t*>(const_cast<void*>(record));
  c.list_idx = listIndex;
  c.page_idx = static_cast<uint32_t>(object.CurrentPage());
  object.AddResult(&c, true);
}

std::vector<uint32_t> FieldTypes(const TResultContainer* container) {
  std::vector<uint32_t> types;
  if (!container || !container->buffer) return types;
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(container->buffer);
  for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i)
    types.push_back(info->pArrayFields[i].wFieldType);
  return types;
}

bool FirstPageImageSize(Lumtar40& object, int32_t& width, int32_t& height) {
  TReaderDevice* reader = object.CurrentReader();
  if (!reader) return false;
  for (auto& image : reader->currentImages.items) {
    if (!image || !image->HasPixels()) continue;
    if (image->page != object.CurrentPage() && image->page != -1) continue;
    width = image->image.Width();
    height = image->image.Height();
    return true;
  }
  return false;
}

void ScaleResultContainer(TResultContainer* container, double factor) {
  scaleResultCoordinates(container, static_cast<float>(factor));
}

std::string ProcessParams() { return lumtar40::StoredProcessParams(); }

}  // namespace lumtar::pipeline

// The result-container records that the imaging library fills and reads.
//
// These are the packed records shared byte for byte with hosts and with the
// other libraries. The result model owns them; this header holds the imaging
// library's copy of their layout until the result model's header replaces it.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

#pragma pack(push, 1)
// One typed result.
struct TResultContainer {
  uint32_t result_type;
  uint32_t light;
  uint32_t buf_length;
  uint8_t* buffer;
  uint32_t XML_length;
  uint8_t* XML_buffer;
  uint32_t list_idx;
  uint32_t page_idx;
};

// A counted, contiguous array of containers.
struct TResultContainerList {
  uint32_t Count;
  TResultContainer* List;
};
#pragma pack(pop)
static_assert(sizeof(TResultContainer) == 40);
static_assert(sizeof(TResultContainerList) == 12);

// The record behind raw-image containers: the bitmap information block (header
// and 256-entry palette) and the pixel rows, bottom-up, rows padded to 4 bytes.
struct TRawImageContainer {
  BITMAPINFO* bmi;
  uint8_t* bits;
};
static_assert(sizeof(TRawImageContainer) == 16);

inline constexpr uint32_t ZOMA_ResultType_RawImage = 1;
inline constexpr uint32_t ZOMA_ResultType_FileImage = 2;
inline constexpr uint32_t ZOMA_ResultType_RawUncroppedImage = 16;
inline constexpr uint32_t ZOMA_ResultType_Internal_ByteArray = 64;

inline constexpr uint32_t ZOMA_Light_White_Full = 6;
inline constexpr uint32_t ZOMA_Light_White_Gray = 0x2000000;

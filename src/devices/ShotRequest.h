// The shot request block of the frames command: 144 bytes, arrays of one
// entry a frame. The host fills it; the reader library reads it under the
// name of its frame request. One definition for both sides.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

struct TShotRequest {
  uint32_t count;
  uint32_t pad0;
  int32_t* modes;
  int32_t* lights;
  int32_t* results;
  uint8_t** pixels;
  uint8_t** pixels8;
  uint16_t* gains;
  BITMAPINFOHEADER** headers;
  uint8_t*** pixelAddresses;
  uint8_t zero72;
  uint8_t pad73[7];
  uint8_t* tags;
  int64_t* links;
  uint8_t* blocks;
  uint64_t zero104;
  uint64_t size;
  uint64_t zero120;
  uint64_t zero128;
  uint8_t* frameFlags;
};
static_assert(sizeof(TShotRequest) == 144, "the frames command takes a 144-byte block");

// The reader library's view of the fields.
static_assert(offsetof(TShotRequest, count) == 0);         // frames, 1 to 50
static_assert(offsetof(TShotRequest, modes) == 8);         // video mode of each frame
static_assert(offsetof(TShotRequest, lights) == 16);       // light flags of each frame
static_assert(offsetof(TShotRequest, results) == 24);      // conversion code of each frame
static_assert(offsetof(TShotRequest, pixels) == 32);       // converted image of each frame, or null
static_assert(offsetof(TShotRequest, pixels8) == 40);      // the caller's raw buffers (optional)
static_assert(offsetof(TShotRequest, gains) == 48);        // gain of each frame
static_assert(offsetof(TShotRequest, headers) == 56);      // result record of each frame
static_assert(offsetof(TShotRequest, zero72) == 72);
static_assert(offsetof(TShotRequest, tags) == 80);         // camera index of each frame (optional)
static_assert(offsetof(TShotRequest, links) == 88);        // event handle of each frame (optional)
static_assert(offsetof(TShotRequest, size) == 112);        // the block's size, 144
static_assert(offsetof(TShotRequest, frameFlags) == 136);  // exposures averaged into each frame
// The frame's format in its result record: 4 a JPEG stream, 0 raw bytes.
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);

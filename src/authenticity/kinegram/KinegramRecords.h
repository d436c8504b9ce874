// The records handed to the outside Kinegram verification library, laid out
// as the library reads them (natural alignment, 64-bit pointers).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kinegram {

// The page images as BMP files in memory; a missing image is a null slot
// of length 0. Zero-initialised before use.
struct CheckerInput {
  const uint8_t* whiteData;
  int32_t whiteSize;
  int32_t padding0;
  const uint8_t* irData;
  int32_t irSize;
  int32_t padding1;
  const uint8_t* uvData;
  int32_t uvSize;
  int32_t padding2;
  float reserved0;
  int32_t reserved1;
  uint8_t reserved2[8];
};

// What the library answers; its error texts are released by the library.
struct CheckerOutput {
  char** errors;
  uint64_t errorCount;
  float percent;
  int32_t status;
  uint8_t reserved[16];
};

static_assert(sizeof(void*) == 8, "the library's records are those of a 64-bit process");
static_assert(offsetof(CheckerInput, whiteSize) == 8);
static_assert(offsetof(CheckerInput, irData) == 16);
static_assert(offsetof(CheckerInput, irSize) == 24);
static_assert(offsetof(CheckerInput, uvData) == 32);
static_assert(offsetof(CheckerInput, uvSize) == 40);
static_assert(offsetof(CheckerInput, reserved0) == 48);
static_assert(offsetof(CheckerInput, reserved1) == 52);
static_assert(offsetof(CheckerInput, reserved2) == 56);
static_assert(sizeof(CheckerInput) == 64);
static_assert(offsetof(CheckerOutput, errorCount) == 8);
static_assert(offsetof(CheckerOutput, percent) == 16);
static_assert(offsetof(CheckerOutput, status) == 20);
static_assert(offsetof(CheckerOutput, reserved) == 24);
static_assert(sizeof(CheckerOutput) == 40);

using CheckKinegramFunction = int32_t (*)(const char* modelType, CheckerInput* input, CheckerOutput* output);
using ReleaseResultsFunction = void (*)(CheckerOutput* output);

}  // namespace kinegram

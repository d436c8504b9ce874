// The reader's module-wide settings and connection state: the options of
// "quorzel.ini" ([OPTIONS], [ConflictCoupleList], [DRAVLIK_SetParam]), the
// working resolution with the document sizes derived from it, and the
// connect and disconnect of the module.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "quorzel/formats/mrz_formats.h"

namespace quorzel {

inline constexpr int32_t kMaxConflictCouples = 256;

struct ConflictCouple {
  uint8_t FirstChar = 0;
  uint8_t SecondChar = 0;
  float FirstProb = 0, SecondProb = 0, FirstMargin = 0, SecondMargin = 0;
  int32_t FirstRect[4] = {};
  int32_t SecondRect[4] = {};
};

// Document sizes in pixels at the working resolution.
struct DocSizes {
  int32_t ID1HeightPx = 0, ID1WidthPx = 0, ID2HeightPx = 0, ID2WidthPx = 0, ID3HeightPx = 0, ID3WidthPx = 0;
  // (height, width): ID-1, ID-1 turned, ID-2, ID-3.
  std::array<std::array<int32_t, 2>, 4> DocSizePairs{};
  int32_t ID23HeightBoundPx = 0, ID23WidthBoundPx = 0, ID12HeightBoundPx = 0, ID12WidthBoundPx = 0;
  int32_t ID1HeightMinPx = 0, ID1WidthMinPx = 0, ID1HeightMaxPx = 0, ID1WidthMaxPx = 0;
};

struct ModuleOptions {
  // [OPTIONS]
  bool SHOW_MESSAGES = false;
  bool DEBUG_SAVE_IMAGES = false;
  bool CorrectOCRbyTypeMRZ = true;
  bool IsRecognizeBADSymbol = false;
  bool IsRecognizeWHITESymbol = false;
  bool DetectRotatedVisa = false;
  bool DetectRotatedPassport = false;
  std::string ChangeSpaseCharacter;  // 8-bit text
  bool Conflict_Symbols_Correction = true;
  bool BLICKS_DELETE = true;
  int32_t MIN_DD_IR_SYMBOL = 80;
  int32_t MAX_STRINGS_DISTANCE_Y = 0;  // tenths of a millimetre
  bool ID1_is_Limited = false, ID2_is_Limited = false, ID3_is_Limited = false;
  int32_t BadSymbolsCountMax = 25;
  int32_t ValidProbabilityMin = 80;
  // [DRAVLIK_SetParam]
  int32_t FAST_CMP = 0;
  int32_t FAST_CMP_SubFonts = 0;
  float RECOGN_FULL_PROB = 0.91f;
  bool TEST_MODE_OCR = false;
  // [ConflictCoupleList]
  std::array<ConflictCouple, kMaxConflictCouples> ConflictCouples{};
  int32_t ConflictCoupleCount = 0;

  // State of the connected module.
  bool Connected = false;
  int32_t DeviceType = 0;
  int32_t Resolution = 250;
  DocSizes DocSizesPx{};
  std::array<int32_t, 3> MrzPitchPx{27, 25, 24};
  int32_t MaxStringsDistanceYPx = 0;
  std::string DebugImageFolder;
  TAlphabets DefaultAlphabets{};
  std::array<float, 32> SkewAngles{};
  int64_t StartCount = 0;
};

ModuleOptions& Options();

// Writes the first `count` characters of the text into the array and fills
// the rest of the count with zero bytes.
void StrToCharArray(char* destination, size_t count, const std::string& text);

// Reads the options file found next to this library, else in the product
// folders, then loads the format descriptions. False when no file was found
// or the formats could not be loaded.
bool LoadOptions();
// The same from an explicit options file (the formats from the usual place).
bool LoadOptionsFrom(const std::string& path);

// 1 when not connected (nothing changes), -5002 at 86 dots per inch or
// less, else 0 after the sizes, pitches and line distance are set.
int32_t SetWorkingResolution(int32_t resolution);

// Field alphabets of the read-only formats: strict or for test reading.
void SetStrictReadOnlyAlphabets();
void SetTestReadOnlyAlphabets();

// The connect: 0, or the code of the first failure (the module then stays
// disconnected). A non-zero code also goes to the notify callback as (0, code).
int32_t ConnectModule(int32_t device_type);
// The connect's steps once the libraries are bound: work bitmaps, 251
// dots per inch, read-only alphabets, skew angles, default alphabets, the
// print-quality test and empty result records. The working resolution's
// code.
int32_t PrepareConnectedState();
// Releases everything the connect built. Never throws.
void DisconnectModule();
// The unload's part of DisconnectModule: what no destructor of an object of
// static storage releases, and nothing that one may already have destroyed.
void ReleaseModuleAtUnload();
// Hands a non-zero result to the notify callback as (0, code).
void NotifyResult(int32_t code);
// The comparison-library parameters after the connect.
int32_t SetParamsDravlik(int32_t code, int32_t* value);

}  // namespace quorzel

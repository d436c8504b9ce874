// Authenticity check results: a list of checks, one per check type, each
// holding the elements that were examined. Shared with host programs byte for
// byte, 4-byte packing. The first 32 bits of every element hold its result
// (low half, an eCheckResult code) and its diagnosis (high half).
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/records/geometry_records.h"

namespace cv {
class Mat;
}

#pragma pack(push, 4)

// A general element (the checks' `TSecurityFeatureCheck`).
struct TAuthenticityElement {
  uint16_t ElementResult;
  uint16_t ElementDiagnose;
  int32_t ElementType;
  TRect ElementRect;
  uint32_t Visibility;
  uint32_t CriticalFlag;
  TAreaArray* AreaList;
  uint32_t Reserved2;
};

// An element checked against a reference image (the checks' `TIdentElement`).
struct TAuthenticityImageElement {
  uint16_t ElementResult;
  uint16_t ElementDiagnose;
  uint32_t LightIndex;
  TRect Area;
  TRawImageContainer Image;
  TRawImageContainer EtalonImage;
  uint32_t PercentValue;
  TAreaArray* AreaList;
  uint16_t ElementType;
  uint16_t ElementID;

  // True when the image has its header block, rows, width and height.
  bool HasImage() const;
  bool HasEtalonImage() const;
  // Replace the image by one made from the matrix (rows in stored order) at
  // `ppm` pixels per metre; 0, or -1 when the matrix gives no image (the old
  // one is kept).
  int32_t SetImage(const cv::Mat& image, int32_t ppm);
  int32_t SetEtalonImage(const cv::Mat& image, int32_t ppm);
};

// Fibres and background luminescence (the checks' `TFibersElement`).
struct TAuthenticityFibersElement {
  uint16_t ElementResult;
  uint16_t ElementDiagnose;
  uint32_t RectCount;
  TRect* RectArray;
  uint32_t* Width;
  uint32_t* Length;
  uint32_t* Area;
  uint8_t ColorValues[3];
  uint32_t ExpectedCount;
};

// Photo identification and invisible personal information (the checks'
// `TAuthenticityImageElement`).
struct TAuthenticityPhotoIdentElement {
  uint16_t ElementResult;
  uint16_t ElementDiagnose;
  int32_t LightIndex;
  TRect Area;
  TRawImageContainer SourceImage;
  TRawImageList ResultImages;
  uint32_t FieldTypesCount;
  uint32_t* FieldTypesList;
  int32_t Step;
  int32_t Angle;
  int32_t Reserved3;
};

// Security text read by OCR and compared with a reference (the checks'
// `TSecurityTextElement`).
struct TAuthenticityOCRSecurityTextElement {
  uint16_t ElementResult;
  uint16_t ElementDiagnose;
  uint32_t CriticalFlag;
  uint32_t LightType;
  TRect FieldRect;
  uint32_t EtalonResultType;
  uint32_t EtalonFieldType;
  uint32_t EtalonLightType;
  TRect EtalonFieldRect;
  char SecurityTextResultOCR[256];
  char EtalonResultOCR[256];
  uint32_t Reserved1;
  uint32_t Reserved2;
};

// One check: its type (the checks' `CheckType`), overall result and element
// pointers (each pointing to the element record of the check type; an entry
// may be null).
struct TAuthenticityCheckResult {
  int32_t Type;
  int32_t Result;
  int32_t Count;
  void** List;

  // Frees the element-pointer array; Type 0, Result 2, Count 0.
  void Clear();
  // Grows the pointer array to `count` entries keeping the first ones.
  int32_t Reserve(int32_t count);
  // Removes one element pointer (the element is not freed); -1 for a bad
  // index, else 0.
  int32_t RemoveAt(int32_t index);
  // Recomputes Result from the elements (-1 when none decides); for types 32
  // and 0x200000 the passed elements are moved ahead of the others. Returns 0.
  int32_t UpdateResult();
};

// The list of checks (entries may be null).
struct TAuthenticityCheckList {
  int32_t Count;
  TAuthenticityCheckResult** List;

  void Clear();
  // Appends a check pointer; -1 for null, else 0.
  int32_t Add(TAuthenticityCheckResult* check);
};

// The crop, font and unsharp-mask settings a caller may give the
// letter-screen check in a letter-screen parameters container (59).
struct TLetterScreenParams {
  int32_t p1, p2, p3, p4;
  double fontSize;
  double usm1, usm2;
  int32_t usm3, usm4;
};

#pragma pack(pop)

static_assert(sizeof(TAuthenticityElement) == 44);
static_assert(sizeof(TAuthenticityImageElement) == 72);
static_assert(sizeof(TAuthenticityFibersElement) == 48);
static_assert(sizeof(TAuthenticityPhotoIdentElement) == 76);
static_assert(sizeof(TAuthenticityOCRSecurityTextElement) == 576);
static_assert(sizeof(TAuthenticityCheckResult) == 20);
static_assert(sizeof(TAuthenticityCheckList) == 12);
static_assert(offsetof(TLetterScreenParams, fontSize) == 16 && offsetof(TLetterScreenParams, usm3) == 40);
static_assert(sizeof(TLetterScreenParams) == 48);

// The element record kinds, chosen by check type.
enum class AuthenticityElementKind { None, General, Image, Fibers, PhotoIdent, SecurityText };
AuthenticityElementKind AuthenticityElementKindOf(int32_t checkType);

// Frees the rectangle array of a general element's area list and the list
// record, then zeroes the element.
void ClearAuthenticityElement(TAuthenticityElement& element);
// Frees an image element's area list completely and both images, zeroes the
// element and sets its result to 2.
void FreeAuthenticityElementData(TAuthenticityImageElement& element);
// Frees the rectangles, every point list and the point-list array; Count 0.
int32_t FreeNestedResultArrays(TAreaArray& areas);
// Frees the source image, every result image and the result-image array,
// and the field-type array of a photo-identification element, setting the
// counts to 0; the element itself stays (null for null).
TAuthenticityPhotoIdentElement* freeAuthElementBuffers(TAuthenticityPhotoIdentElement* element);
// Zeroes a photo-identification element before use.
void ZeroPhotoIdentElement(TAuthenticityPhotoIdentElement& element);

// 1 when B was merged into A (A grows to the bounding box of both, or B lay
// inside A), else 0.
int32_t MergeNearbyRect(TRect& a, const TRect& b);

namespace AuthenticityElement {
// Merges the rectangle into the image element's areas or appends it; -1 for
// an invalid rectangle, else 0.
int32_t AddArea(TAuthenticityImageElement& element, const TRect& rect);
// The same for a general element, without merging existing rectangles.
int32_t AddRect(TAuthenticityElement& element, const TRect& rect);
}  // namespace AuthenticityElement

// EtalonImage from the first matrix and Image from the last, each flipped
// vertically (top-down matrices become bottom-up rows); -1 for none, else 0.
int32_t matToRawImageFlipped(TAuthenticityImageElement& element, const cv::Mat* matrices,
                             size_t count);

// Deep copy of a whole check list by check type; free with FreeAuthenticityCheckList.
TAuthenticityCheckList* CopyAuthenticityCheckList(const TAuthenticityCheckList& source);
// Releases every check, every element with what it owns, and the list.
void FreeAuthenticityCheckList(TAuthenticityCheckList* list);

// Shared helpers of the wrapper implementations: result type numbers, list
// look-ups, the main object's store for the current page, and the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "results/result_container.h"

class Lumtar40;

namespace lumtar::wrap {

namespace rt {
inline constexpr uint32_t RawImage = 1;
inline constexpr uint32_t MrzText = 3;
inline constexpr uint32_t BarCodes = 5;
inline constexpr uint32_t Graphics = 6;
inline constexpr uint32_t MrzTestQuality = 7;
inline constexpr uint32_t Candidates = 8;
inline constexpr uint32_t ChosenCandidate = 9;
inline constexpr uint32_t OCRLexicalAnalyze = 15;
inline constexpr uint32_t RawUncroppedImage = 16;
inline constexpr uint32_t VisualText = 17;
inline constexpr uint32_t BarCodesText = 18;
inline constexpr uint32_t BarCodesImage = 19;
inline constexpr uint32_t Authenticity = 20;
inline constexpr uint32_t ExpertAnalyze = 21;
inline constexpr uint32_t MagStripeText = 26;
inline constexpr uint32_t DatabaseCheck = 28;
inline constexpr uint32_t FingerprintTemplate = 29;
inline constexpr uint32_t InputImageQuality = 30;
inline constexpr uint32_t Status = 33;
inline constexpr uint32_t Text = 36;
inline constexpr uint32_t ProcessParamsString = 47;
inline constexpr uint32_t FieldsSplitInfo = 52;
inline constexpr uint32_t DocumentJson = 63;
inline constexpr uint32_t ByteArray = 64;
inline constexpr uint32_t MrzImage = 66;
inline constexpr uint32_t BindLayers = 67;
inline constexpr uint32_t DocumentJsonDesc = 68;
inline constexpr uint32_t BindResult = 70;
inline constexpr uint32_t RequiredOcrFields = 77;
inline constexpr uint32_t DeviceType = 82;
inline constexpr uint32_t PreOrientation = 83;
inline constexpr uint32_t DocumentPosition = 85;
inline constexpr uint32_t MrzDetector = 87;
inline constexpr uint32_t VisaBounds = 88;
inline constexpr uint32_t DocFormatRotated = 94;
inline constexpr uint32_t DocFormat = 95;
inline constexpr uint32_t FaceDetection = 97;
inline constexpr uint32_t MainDocumentInfo = 98;
inline constexpr uint32_t PhotoPosition = 99;
}  // namespace rt

// Field types read by the wrappers.
inline constexpr uint32_t kFieldMrzType = 35;
inline constexpr uint32_t kFieldMrzStrings = 51;
inline constexpr uint32_t kFieldCardAccessNumber = 159;
inline constexpr uint32_t kFieldMrzStringsIcaoRfid = 464;

// The first / last container of the type in the list, or null.
TResultContainer* FirstOfType(const TResultContainerList* list, uint32_t type);
TResultContainer* LastOfType(const TResultContainerList* list, uint32_t type);

// The main object, or null.
Lumtar40* Main();
// The main object's current page index (-1 without a main object).
int32_t CurrentPage();
// The stored container of the type on the current page, or null.
TResultContainer* StoredOnPage(uint32_t type);
// Replaces the current page's stored containers of the record's type by a
// copy of the record.
void ReplaceOnPage(const TResultContainer& record);
// A container record of the type viewing the buffer.
TResultContainer MakeRecord(uint32_t type, const void* buffer, uint32_t length, int32_t page = -1,
                            uint32_t light = 0);
// The value a value-in-place container carries (types 75, 83, 84, 94, 95).
int32_t ValueInPlace(const TResultContainer* container);
void SetValueInPlace(TResultContainer& container, int32_t value);
// Hands the stored container to the host's result callback.
void Deliver(const TResultContainer* container, int32_t* postAction = nullptr, int32_t* parameter = nullptr);

// The stored process-parameter text, or null when empty (the caller keeps
// `holder` alive).
const char* StoredParamsOrNull(std::string& holder);

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace lumtar::wrap

// Result-type codes the page pipeline and the module wrappers work with.
#pragma once

#include <cstdint>

namespace lumtar::rt {
// Names the values that containers carry in result_type, so that lookups, removals and comparisons
// in different sources agree on them. The numbers are matched against stored containers, and some
// sources declare the same values as constants of their own, so a change here must be made there
// too.
inline constexpr uint32_t RawImage = 1;
inline constexpr uint32_t Mrz = 3;
inline constexpr uint32_t BarCodes = 5;
inline constexpr uint32_t Graphics = 6;
// NeedRedoMrz reads CHECK_SUMS from this record, where 1 means the checksums are right.
inline constexpr uint32_t MrzQuality = 7;
inline constexpr uint32_t Candidates = 8;
inline constexpr uint32_t ChosenCandidate = 9;
inline constexpr uint32_t OCRLexicalAnalyze = 15;
inline constexpr uint32_t RawUncroppedImage = 16;
inline constexpr uint32_t VisualText = 17;
inline constexpr uint32_t BarcodeText = 18;
inline constexpr uint32_t BarcodeImage = 19;
inline constexpr uint32_t Authenticity = 20;
inline constexpr uint32_t ExpertAnalyze = 21;
inline constexpr uint32_t Bayer = 24;
inline constexpr uint32_t MagStripe = 25;
inline constexpr uint32_t MagStripeText = 26;
inline constexpr uint32_t DatabaseCheck = 28;
inline constexpr uint32_t FingerprintTemplate = 29;
inline constexpr uint32_t InputImageQuality = 30;
// ResultSummaries.cpp repeats this value and Images as kStatus and kImages.
inline constexpr uint32_t Status = 33;
inline constexpr uint32_t Text = 36;
inline constexpr uint32_t Images = 37;
inline constexpr uint32_t ProcessParamsString = 47;
inline constexpr uint32_t FieldsSplit = 52;
inline constexpr uint32_t MrzPosition = 61;
inline constexpr uint32_t DocumentJson = 63;
inline constexpr uint32_t ByteArray = 64;
inline constexpr uint32_t MrzImage = 66;
inline constexpr uint32_t BindLayers = 67;
inline constexpr uint32_t DocumentJsonDesc = 68;
inline constexpr uint32_t BindResult = 70;
inline constexpr uint32_t OriginalResolution = 75;
inline constexpr uint32_t RequiredOcrFields = 77;
inline constexpr uint32_t DeviceType = 82;
inline constexpr uint32_t PreOrientation = 83;
inline constexpr uint32_t Orientation = 84;
// The buffer starts with an int32 that NeedRedoMrz compares with 1000, the custom format.
inline constexpr uint32_t DocumentPosition = 85;
inline constexpr uint32_t DocumentPositionVD = 86;
inline constexpr uint32_t MrzDetector = 87;
inline constexpr uint32_t VisaBounds = 88;
// Containers of this type and of DocFormat survive RemoveEmptyResults even without a buffer.
inline constexpr uint32_t DocFormatRotated = 94;
inline constexpr uint32_t DocFormat = 95;
inline constexpr uint32_t FaceDetection = 97;
inline constexpr uint32_t MainDocumentInfo = 98;
inline constexpr uint32_t PhotoPosition = 99;
}  // namespace lumtar::rt

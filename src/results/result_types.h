// The result type codes the result model itself acts on. The full public
// vocabulary with every name lives with the module framework.
#pragma once

#include <cstdint>

namespace results::rt {
inline constexpr uint32_t RawImage = 1;
inline constexpr uint32_t FileImage = 2;
inline constexpr uint32_t MRZ_OCR_Extended = 3;
inline constexpr uint32_t BarCodes = 5;
inline constexpr uint32_t OCRLexicalAnalyze = 15;
inline constexpr uint32_t RawUncroppedImage = 16;
inline constexpr uint32_t Visual_OCR_Extended = 17;
inline constexpr uint32_t BarCodes_TextData = 18;
inline constexpr uint32_t Authenticity = 20;
inline constexpr uint32_t OCRLexicalAnalyzeEx = 22;
inline constexpr uint32_t EOSImage = 23;
inline constexpr uint32_t Bayer = 24;
inline constexpr uint32_t MagneticStripe_TextData = 26;
inline constexpr uint32_t FieldFileImage = 27;
inline constexpr uint32_t Portrait_Comparison = 34;
inline constexpr uint32_t FingerPrint_Comparison = 39;
inline constexpr uint32_t Internal_RFID_Session = 48;
inline constexpr uint32_t Internal_ProcessParams = 51;
inline constexpr uint32_t Internal_MrzImage = 66;
inline constexpr uint32_t Internal_OriginalResolutionPPM = 75;
inline constexpr uint32_t Internal_LexAnalysisDepth = 76;
inline constexpr uint32_t Internal_PreOrientation = 83;
inline constexpr uint32_t Internal_DocFormatRotated = 94;
inline constexpr uint32_t Internal_DocFormat = 95;
inline constexpr uint32_t RFID_TextData = 102;
inline constexpr uint32_t Internal_DocOcclusionMask = 115;
}  // namespace results::rt

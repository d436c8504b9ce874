// Shared constants and small helpers of the hologram and liveness module's
// sources.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace holo {

// Result types.
inline constexpr uint32_t kRawImage = 1;
inline constexpr uint32_t kGraphics = 6;
inline constexpr uint32_t kChosenCandidate = 9;
inline constexpr uint32_t kRawUncroppedImage = 16;
inline constexpr uint32_t kAuthenticity = 20;
inline constexpr uint32_t kImageQuality = 30;
inline constexpr uint32_t kDocLivenessBinary = 42;
inline constexpr uint32_t kRclHolder = 43;
inline constexpr uint32_t kReprocPackage = 44;
inline constexpr uint32_t kProcessParams = 51;
inline constexpr uint32_t kDocumentJson = 63;
inline constexpr uint32_t kByteArray = 64;
inline constexpr uint32_t kDocumentJsonText = 68;
inline constexpr uint32_t kDocumentPosition = 85;
inline constexpr uint32_t kFaceDetection = 97;

// Lights.
inline constexpr uint32_t kWhiteFull = 6;
inline constexpr uint32_t kWhiteHolo = 0x4000006;

// Check types.
inline constexpr int32_t kHologramsCheck = 0x80000;
inline constexpr int32_t kLivenessCheck = 0x200000;

// Diagnoses.
inline constexpr uint16_t kDiagnoseOk = 1;
inline constexpr uint16_t kDiagnoseWaitNextFrame = 183;
inline constexpr uint16_t kDiagnoseNoAreas = 185;
inline constexpr uint16_t kDiagnoseTimeOver = 186;

// The geometry element's number.
inline constexpr int32_t kGeometryElement = 99;

// Member readers that never throw: the fallback for an absent member or a
// member of another type.
bool boolMember(const nlohmann::json& object, const char* key, bool fallback = false);
int64_t intMember(const nlohmann::json& object, const char* key, int64_t fallback = 0);
std::string stringMember(const nlohmann::json& object, const char* key);
const nlohmann::json& member(const nlohmann::json& object, const char* key);
// The value at a "|"-separated path of member names; null on any miss.
const nlohmann::json& valueByPath(const nlohmann::json& value, const std::string& path);
// A 32-bit integer from a number, truncated toward zero and saturated.
int32_t toInt32(const nlohmann::json& value, int32_t fallback);
// A document number of a description as the candidates carry it: the
// database numbers its documents unsigned, and one above the signed 32-bit
// range keeps its bits (3069557249 is -1225410047); any other value as
// toInt32.
int32_t toDocumentId(const nlohmann::json& value, int32_t fallback);

}  // namespace holo

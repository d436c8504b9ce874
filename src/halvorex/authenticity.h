// The authenticity interface of the preprocessing module: initialisation
// with its options file, the command and data-exchange calls, the module's
// result records, the notify callback and the debug-image switch.
#pragma once

#include <cstdint>
#include <string>

#include "quorzel/mrz_records.h"

namespace halvorex {

// Result codes of the authenticity interface.
inline constexpr int32_t kAuthNoLevel = -5500;
inline constexpr int32_t kAuthMissingArgument = -5501;
inline constexpr int32_t kAuthUnusableInput = -5502;
inline constexpr int32_t kAuthBadSize = -5503;
inline constexpr int32_t kAuthUnknownMask = -5504;
inline constexpr int32_t kAuthReferenceFailed = -5505;
inline constexpr int32_t kAuthUnexpected = -5506;
inline constexpr int32_t kAuthNoOptionsFile = -5507;
inline constexpr int32_t kAuthMeasureFailed = -5524;

// Commands of _AUTH_ProcessCommand.
inline constexpr int32_t AUTH_IR_B900 = 11;
inline constexpr int32_t AUTH_Holograms = 12;
inline constexpr int32_t AUTH_PhotoChecks = 13;

// Data types of _AUTH_ExchangeData.
inline constexpr int32_t AUTH_Data_SetHologramsData = 24;
inline constexpr int32_t AUTH_Data_GetColorPointsSize = 27;
inline constexpr int32_t AUTH_Data_WriteColorPoints = 28;
inline constexpr int32_t AUTH_Data_ReadColorPoints = 29;
inline constexpr int32_t AUTH_Data_GetColorPointsAddress = 30;
inline constexpr int32_t AUTH_Data_InitColorPoints = 31;

inline constexpr char kAuthOptionsFile[] = "Halvorex.ini";

// The options of the photo checks, read with the others.
struct TPhotoCheckOptions {
  float PhotoSize_Variance = 1.0f;
  float Pattern_Shift_Max = 0.2f;
  int32_t Delta_Hue = 4;
  int32_t Pattern_Hue_Def = 98;
  int32_t Pattern_Hue_DeltaToLeft = 10;
  int32_t Pattern_Hue_DeltaToRight = 10;
  int32_t Delta_Brightness = 25;
  int32_t MaxPercentIRVisibility = 25;
  int32_t Pattern_Interrupt_Porog = 100;
  int32_t Pattern_Interrupt_ShiftY = 5;
  double Different_Lines_Thickness = 0.04;
};

// Unit state.
bool SaveDebugImages();
const std::string& DebugImageFolder();
const TPhotoCheckOptions& PhotoCheckOptions();
bool AuthInitialised();
TAuthenticityCheckResult& IRB900Result();
TAuthenticityCheckResult& HologramsResult();
TAuthenticityCheckResult& PhotoCheckResult();
TObjectsList& HologramObjects();

// Reads "Halvorex.ini" next to this library, else the product's copy; false
// when neither exists. Debug images go into a private folder (0700) that is
// created here; when it cannot be made, debug images stay off.
bool LoadAuthOptions();
// Reads the options from that file (a file that cannot be read gives the
// defaults).
void ReadAuthOptionsFrom(const std::string& path);

int32_t AUTH_Init();
int32_t AUTH_ProcessCommand(int32_t command, TResultContainerList* containers, void** result);
int32_t AUTH_ExchangeData(int32_t dataType, TMemBuffer* data);
void AUTH_Disconnect();

// Hands (0, code) to the host's notify callback, void(int64_t, int64_t),
// when one is set.
void NotifyResult(int32_t code);

// The debug-image file name of a fixed name, or empty when debug images are
// off.
std::string DebugImagePath(const std::string& name);

}  // namespace halvorex

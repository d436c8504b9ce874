// The numeric vocabulary of the main library's exported interface as the
// library itself uses it: result codes, command codes, notification codes,
// output flags and the result query status codes. The host's copy of these
// codes is include/Lumtar40.h; a test keeps the two equal.
#pragma once

#include <array>
#include <cstdint>

namespace lumtar40 {

// ZOMA_Error_* codes used by the interface.
namespace err {
inline constexpr int32_t NoError = 0;
inline constexpr int32_t AlreadyDone = 1;
inline constexpr int32_t InvalidParameter = 12;
inline constexpr int32_t NotInitialized = 13;
inline constexpr int32_t Busy = 14;
inline constexpr int32_t NotEnoughMemory = 17;
inline constexpr int32_t NotAvailable = 26;
inline constexpr int32_t DeviceDisconnected = 32;
inline constexpr int32_t NoDocumentReadersFound = 50;
inline constexpr int32_t NoActiveDevice = 52;
inline constexpr int32_t ConnectingDevice = 53;
inline constexpr int32_t Failed = 54;
inline constexpr int32_t LightIsNotAllowed = 55;
inline constexpr int32_t ImageIOError = 56;
inline constexpr int32_t CantStoreCalibrationData = 57;
inline constexpr int32_t OperationCancelled = 60;
inline constexpr int32_t IncompleteImagesList = 64;
inline constexpr int32_t CalibrationTargetPosition = 73;
inline constexpr int32_t NotImplemented = 81;
// What a command answers for a function the reader or the capabilities do
// not offer.
inline constexpr int32_t NotOffered = -1;
}  // namespace err

// ZOMA_Command_* codes the library acts on by name.
namespace cmd {
inline constexpr int32_t Device_Disconnect = 6;
inline constexpr int32_t Process = 25;
inline constexpr int32_t OCRLexicalAnalyze = 44;
inline constexpr int32_t Options_BuildExtLog = 64;
inline constexpr int32_t Process_Cancel = 74;
inline constexpr int32_t PortraitGraphicalAnalyze = 86;
inline constexpr int32_t Add_External_Containers = 121;
inline constexpr int32_t Options_Set_UserData = 0x20000007;
inline constexpr int32_t Set_RFID_Data = 0x20000018;
inline constexpr int32_t CustomProcess = 0x2000001a;
}  // namespace cmd

// ZOMA_Notification_* codes the library sends itself.
namespace ntf {
inline constexpr int64_t Error = 0;
inline constexpr int64_t DeviceDisconnected = 1;
inline constexpr int64_t Calibration = 8;
inline constexpr int64_t CalibrationProgress = 9;
inline constexpr int64_t CalibrationStep = 10;
inline constexpr int64_t EnumeratingDevices = 12;
inline constexpr int64_t ConnectingDevice = 13;
inline constexpr int64_t VideoFrame = 22;
inline constexpr int64_t CompatibilityMode = 23;
inline constexpr int64_t Processing = 16;
}  // namespace ntf

// Output flags of the result queries.
namespace out {
inline constexpr uint32_t Clipboard = 0x2;
inline constexpr uint32_t File = 0x4;
inline constexpr uint32_t Xml = 0x10000;
inline constexpr uint32_t FileImage = 0x20000;
inline constexpr uint32_t Json = 0x80000;
inline constexpr uint32_t NoInfo = 0x100000;
// The bits of the output format word that decide the text form.
inline constexpr uint32_t FormatBits = 0x190000;
}  // namespace out

// Status codes of the result queries (logged by _CheckResult, returned by
// _CheckResultFromList).
namespace status {
inline constexpr int32_t NotFound = -1;
inline constexpr int32_t EndOfList = -2;
inline constexpr int32_t Invalid = -3;
inline constexpr int32_t WriteFailed = -5;
inline constexpr int32_t EmptyPath = -6;
inline constexpr int32_t ClipboardError = -7;
inline constexpr int32_t ClipboardMemory = -8;
inline constexpr int32_t NotSupported = -9;
}  // namespace status

// Result types of the interface (ZOMA_ResultType_*, RFID_ResultType_*).
namespace rtype {
inline constexpr uint32_t RawImage = 1;
inline constexpr uint32_t FileImage = 2;
inline constexpr uint32_t MRZ_OCR_Extended = 3;
inline constexpr uint32_t BarCodes = 5;
inline constexpr uint32_t Graphics = 6;
inline constexpr uint32_t OCRLexicalAnalyze = 15;
inline constexpr uint32_t RawUncroppedImage = 16;
inline constexpr uint32_t Visual_OCR_Extended = 17;
inline constexpr uint32_t BarCodes_TextData = 18;
inline constexpr uint32_t BarCodes_ImageData = 19;
inline constexpr uint32_t Authenticity = 20;
inline constexpr uint32_t Bayer = 24;
inline constexpr uint32_t MagneticStripe = 25;
inline constexpr uint32_t FieldFileImage = 27;
inline constexpr uint32_t FingerprintTemplateISO = 29;
inline constexpr uint32_t DeviceInfo = 31;
inline constexpr uint32_t LivePortrait = 32;
inline constexpr uint32_t Status = 33;
inline constexpr uint32_t Portrait_Comparison = 34;
inline constexpr uint32_t ExtPortrait = 35;
inline constexpr uint32_t Images = 37;
inline constexpr uint32_t FingerPrints = 38;
inline constexpr uint32_t FingerPrint_Comparison = 39;
inline constexpr uint32_t Internal_RFID_Session = 48;
inline constexpr uint32_t Internal_ByteArray = 64;
inline constexpr uint32_t Internal_CandidateInfo = 72;
inline constexpr uint32_t BSI_XML_v2 = 73;
inline constexpr uint32_t Internal_DeviceType = 82;
inline constexpr uint32_t DocumentPosition = 85;
inline constexpr uint32_t BSI_XML = 92;
inline constexpr uint32_t Internal_MainDocumentInfo = 98;
}  // namespace rtype

// The chip result types, which the safe view of the results leaves out.
inline constexpr std::array<uint32_t, 7> kChipResultTypes{101, 102, 103, 104, 105, 48, 109};

inline bool IsChipResultType(uint32_t type) {
  for (uint32_t t : kChipResultTypes)
    if (t == type) return true;
  return false;
}

// The library version: major 8, minor 4.
inline constexpr int32_t kVersionMajor = 8;
inline constexpr int32_t kVersionMinor = 4;
inline constexpr int32_t kLibraryVersion = (kVersionMajor << 16) | kVersionMinor;

// The mode code of _Initialize that asks for the reduced capabilities.
inline constexpr int32_t kReducedCapabilityMode = 0x5c27f90e;

}  // namespace lumtar40

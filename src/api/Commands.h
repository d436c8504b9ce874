// The command table of _ExecuteCommand: every named command code with the
// gate it passes and the function that serves it in this build.
#pragma once

#include <cstdint>

class Lumtar40;

namespace lumtar40 {

// What a command needs before it runs.
enum class Gate {
  Always,  // every state, without the lock
  Free,    // an initialised library, without the lock
  Waits,   // waits for the lock
  Lock,    // the lock
  Device,  // the lock and a connected current reader (else 52)
  Ready,   // and a current reader that is not the virtual reader (else 26)
  None,    // named, no command of its own: passes like Ready, then 26
};

// One call: the command code, the parameter P and the output O as the host
// gave them, and the main object (null before _Initialize).
struct CommandCall {
  int32_t command;
  intptr_t p;
  intptr_t o;
  Lumtar40* object;
  // Set by a body that hands back the reader's own answer: the dispatcher
  // then returns it at once, without the closing "ended in" line.
  bool answeredByReader = false;
};

using CommandFunction = int32_t (*)(CommandCall& call);

struct CommandEntry {
  int32_t code;
  Gate gate;
  CommandFunction run;  // null: this build does not serve the command (26)
};

// The entry of a code; null for an unnamed code.
const CommandEntry* FindCommand(int32_t code);

// The commands of the option, processing and custom-request families.
namespace commands {
// Options.
int32_t GraphicFormatCount(CommandCall& c);
int32_t GraphicFormatName(CommandCall& c);
int32_t GraphicFormatSelect(CommandCall& c);
int32_t GraphicFormatActiveIndex(CommandCall& c);
int32_t SetCompressionRatio(CommandCall& c);
int32_t GetCompressionRatio(CommandCall& c);
int32_t SetPrivateSavingFormat(CommandCall& c);
int32_t SetMrzTestQualityParams(CommandCall& c);
int32_t GetMrzTestQualityParams(CommandCall& c);
int32_t SetCurrentDocumentType(CommandCall& c);
int32_t GetCurrentDocumentType(CommandCall& c);
int32_t SetCustomDocTypeMode(CommandCall& c);
int32_t GetCustomDocTypeMode(CommandCall& c);
int32_t SetCheckResultHeight(CommandCall& c);
int32_t SetAuthenticityCheckMode(CommandCall& c);
int32_t GetAuthenticityCheckMode(CommandCall& c);
int32_t ExcludeCapabilities(CommandCall& c);
int32_t ExcludeAuthCapabilities(CommandCall& c);
int32_t SetExtendProcessingModes(CommandCall& c);
int32_t AppendVisa(CommandCall& c);
int32_t SetMultiPageProcessingMode(CommandCall& c);
int32_t GetQuickMrzProcessing(CommandCall& c);
int32_t SetQuickMrzProcessing(CommandCall& c);
int32_t GetQuickBoardingPassProcessing(CommandCall& c);
int32_t SetQuickBoardingPassProcessing(CommandCall& c);
int32_t SetWaitForReadingComplete(CommandCall& c);
int32_t SetVideoDetectionDivider(CommandCall& c);
int32_t GetVideoDetectionDivider(CommandCall& c);
int32_t UseVideoDetection(CommandCall& c);
int32_t GetLexAnalysisDepth(CommandCall& c);
int32_t SetLexAnalysisDepth(CommandCall& c);
int32_t GetLexDateFormat(CommandCall& c);
int32_t SetLexDateFormat(CommandCall& c);
int32_t GetGetJpegImages(CommandCall& c);
int32_t SetGetJpegImages(CommandCall& c);
int32_t GetTrustDpi(CommandCall& c);
int32_t SetTrustDpi(CommandCall& c);
int32_t GetStopOnBadInputImage(CommandCall& c);
int32_t SetStopOnBadInputImage(CommandCall& c);
int32_t SetVideodetectionLowSensibility(CommandCall& c);
int32_t SetTrustVideodetectionResult(CommandCall& c);
int32_t SetWhiteVideo(CommandCall& c);
int32_t SetRequiredOcrFields(CommandCall& c);
int32_t GetRequiredOcrFields(CommandCall& c);
int32_t SetPrivateSaving(CommandCall& c);
int32_t SetPrivateSavingMinDiskLimit(CommandCall& c);
int32_t SetPrivateDemosaicType(CommandCall& c);
int32_t SetOvi(CommandCall& c);
int32_t SetMrzSchema(CommandCall& c);
int32_t SetDocTypeSchema(CommandCall& c);
int32_t UseCustomDemosaic(CommandCall& c);
int32_t SetMrzLimitFonts(CommandCall& c);
int32_t SetFaceDetection(CommandCall& c);
int32_t SetDocumentLocationSettings(CommandCall& c);
int32_t SetExplicitChildDocumentMode(CommandCall& c);
int32_t SetBarcodesBeforeDocType(CommandCall& c);
int32_t SetProcessParametersJson(CommandCall& c);
// The reader's user data, which the process parameters may carry.
int32_t SetUserData(CommandCall& c);
int32_t DeviceDisconnect(CommandCall& c);

// Readers.
int32_t DeviceCount(CommandCall& c);
int32_t DeviceFeatures(CommandCall& c);
int32_t DeviceRefreshList(CommandCall& c);
int32_t DeviceActiveIndex(CommandCall& c);
int32_t DeviceConnect(CommandCall& c);
int32_t ScanListClear(CommandCall& c);
int32_t ScanListAddTo(CommandCall& c);
int32_t LightTurnOn(CommandCall& c);
int32_t DeviceLed(CommandCall& c);
int32_t SetLowLight(CommandCall& c);
int32_t GetLowLight(CommandCall& c);
int32_t PlaySound(CommandCall& c);
int32_t DeviceCalibration(CommandCall& c);
int32_t ScanListDefault(CommandCall& c);
int32_t ScanListCount(CommandCall& c);
int32_t ScanListItem(CommandCall& c);
int32_t GetSdkCapabilities(CommandCall& c);
int32_t IsCalibrated(CommandCall& c);
int32_t SetWorkingVideoMode(CommandCall& c);
int32_t GetWorkingVideoMode(CommandCall& c);
int32_t GetBatteryStatus(CommandCall& c);
int32_t GetSdkAuthCapabilities(CommandCall& c);
int32_t SetFrequencyDivider(CommandCall& c);
int32_t GetDriverVersion(CommandCall& c);
int32_t ApmMode(CommandCall& c);
int32_t GetFrequencyDivider(CommandCall& c);
int32_t SetGlareCompensation(CommandCall& c);
int32_t GetCalibrationFrequencyDivider(CommandCall& c);
int32_t SetSmartUv(CommandCall& c);
int32_t SetRotateResultImages(CommandCall& c);
int32_t GetBatteryNumber(CommandCall& c);
int32_t ReadingCompleteCommand(CommandCall& c);
int32_t DeviceGetLed(CommandCall& c);
int32_t SetVideoState(CommandCall& c);
int32_t GetUserData(CommandCall& c);
int32_t UseSideCalibrationLight(CommandCall& c);

// Processing and results.
int32_t Process(CommandCall& c);
int32_t ProcessImagesList(CommandCall& c);
int32_t MakeSingleShot(CommandCall& c);
int32_t ProcessCancel(CommandCall& c);
int32_t ClearResults(CommandCall& c);
int32_t StartNewDocument(CommandCall& c);
int32_t GetResultsList(CommandCall& c);
int32_t GetImageResultsList(CommandCall& c);
int32_t AddExternalContainers(CommandCall& c);
int32_t PortraitGraphicalAnalyze(CommandCall& c);
int32_t SetRfidData(CommandCall& c);
int32_t SetPrivateReCheckMrz(CommandCall& c);
int32_t GetDocumentsInfoList(CommandCall& c);
int32_t ExpertAnalyze(CommandCall& c);
int32_t ComplexAuthenticityCheck(CommandCall& c);
int32_t GetDatabaseInfo(CommandCall& c);
int32_t GetDatabaseVersion(CommandCall& c);
int32_t GetDatabaseId(CommandCall& c);

// The lexical analysis and the keyboard output after it.
int32_t OcrLexicalAnalyze(CommandCall& c);

// The fingerprint commands (scan, compare, search).
int32_t FingerprintsScan(CommandCall& c);
int32_t FingerprintsCompare(CommandCall& c);
int32_t FingerprintsSearch(CommandCall& c);

// The custom module request.
int32_t CustomProcess(CommandCall& c);
// The document-check report (schema version 4): p the host's containers
// (a TResultContainerList, may be 0), o the address of a text pointer.
int32_t DocumentCheckXml(CommandCall& c);
}  // namespace commands

// The barcode-authenticity re-check after results were handed in.
void RecheckBarcodeAuthenticity(Lumtar40* object);

}  // namespace lumtar40

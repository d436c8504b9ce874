// The main library as a host sees it: loaded with dlopen, driven only
// through the C interface of include/Lumtar40.h.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Lumtar40.h"
#include "modularity/ErrorCodes.h"
#include "modularity/PublicNames.h"
#include "Scratch.h"

namespace {

struct Exports {
  decltype(&_LibraryVersion) version = nullptr;
  decltype(&_Initialize) initialize = nullptr;
  decltype(&_Free) free = nullptr;
  decltype(&_SetCallbackFunc) setCallbacks = nullptr;
  decltype(&_ExecuteCommand) execute = nullptr;
  decltype(&_CheckResult) checkResult = nullptr;
  decltype(&_CheckResultFromList) checkResultFromList = nullptr;
  decltype(&_ResultTypeAvailable) available = nullptr;
  decltype(&_AllocRawImageContainer) allocImage = nullptr;
  decltype(&_FreeRawImageContainer) freeImage = nullptr;
  decltype(&_SetLogFunction) setLog = nullptr;
  decltype(&_SetNotifyFunction) setNotify = nullptr;
  decltype(&_ZelmUser_Connect) viewerConnect = nullptr;
  decltype(&_ZelmUser_Disconnect) viewerDisconnect = nullptr;
  decltype(&_ZelmUser_UpdateWindow) viewerWindow = nullptr;
  decltype(&_ZelmUser_UpdatePanel) viewerPanel = nullptr;
  decltype(&_ZelmUser_SelectDocument) viewerSelect = nullptr;
  decltype(&_ZelmUser_SelectDocument2) viewerSelect2 = nullptr;
};

template <class Fn>
void Bind(void* handle, const char* name, Fn& target) {
  target = reinterpret_cast<Fn>(::dlsym(handle, name));
  ASSERT_NE(target, nullptr) << name;
}

class LibraryHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = tavrin_test::RemoveAtExit(std::filesystem::temp_directory_path() /
                                      ("tavrin-host-test-" + std::to_string(::getpid())));
    std::filesystem::create_directories(root_ / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root_); }

  void SetUp() override { Load(); }
  void TearDown() override {
    if (lib.free) lib.free();
    Unload();
  }

  void Load() {
    handle_ = ::dlopen((std::string(TAVRIN_BIN_DIR) + "/libLumtar40.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    Bind(handle_, "_LibraryVersion", lib.version);
    Bind(handle_, "_Initialize", lib.initialize);
    Bind(handle_, "_Free", lib.free);
    Bind(handle_, "_SetCallbackFunc", lib.setCallbacks);
    Bind(handle_, "_ExecuteCommand", lib.execute);
    Bind(handle_, "_CheckResult", lib.checkResult);
    Bind(handle_, "_CheckResultFromList", lib.checkResultFromList);
    Bind(handle_, "_ResultTypeAvailable", lib.available);
    Bind(handle_, "_AllocRawImageContainer", lib.allocImage);
    Bind(handle_, "_FreeRawImageContainer", lib.freeImage);
    Bind(handle_, "_SetLogFunction", lib.setLog);
    Bind(handle_, "_SetNotifyFunction", lib.setNotify);
    Bind(handle_, "_ZelmUser_Connect", lib.viewerConnect);
    Bind(handle_, "_ZelmUser_Disconnect", lib.viewerDisconnect);
    Bind(handle_, "_ZelmUser_UpdateWindow", lib.viewerWindow);
    Bind(handle_, "_ZelmUser_UpdatePanel", lib.viewerPanel);
    Bind(handle_, "_ZelmUser_SelectDocument", lib.viewerSelect);
    Bind(handle_, "_ZelmUser_SelectDocument2", lib.viewerSelect2);
  }
  void Unload() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
    lib = Exports{};
  }

  Exports lib;
  void* handle_ = nullptr;
  static std::filesystem::path root_;
};

std::filesystem::path LibraryHostTest::root_;

struct NamedCode {
  int64_t code;
  const char* name;
};

constexpr NamedCode kCommands[] = {
    {ZOMA_Command_Device_Count, "ZOMA_Command_Device_Count"},
    {ZOMA_Command_Device_Features, "ZOMA_Command_Device_Features"},
    {ZOMA_Command_Device_RefreshList, "ZOMA_Command_Device_RefreshList"},
    {ZOMA_Command_Device_ActiveIndex, "ZOMA_Command_Device_ActiveIndex"},
    {ZOMA_Command_Device_Connect, "ZOMA_Command_Device_Connect"},
    {ZOMA_Command_Device_Disconnect, "ZOMA_Command_Device_Disconnect"},
    {ZOMA_Command_Device_Light_ScanList_Clear, "ZOMA_Command_Device_Light_ScanList_Clear"},
    {ZOMA_Command_Device_Light_ScanList_AddTo, "ZOMA_Command_Device_Light_ScanList_AddTo"},
    {ZOMA_Command_Device_Light_TurnOn, "ZOMA_Command_Device_Light_TurnOn"},
    {ZOMA_Command_Device_LED, "ZOMA_Command_Device_LED"},
    {ZOMA_Command_Device_Set_ParamLowLight, "ZOMA_Command_Device_Set_ParamLowLight"},
    {ZOMA_Command_Device_Get_ParamLowLight, "ZOMA_Command_Device_Get_ParamLowLight"},
    {ZOMA_Command_Device_PlaySound, "ZOMA_Command_Device_PlaySound"},
    {ZOMA_Command_Device_Calibration, "ZOMA_Command_Device_Calibration"},
    {ZOMA_Command_Device_Light_ScanList_Default, "ZOMA_Command_Device_Light_ScanList_Default"},
    {ZOMA_Command_Device_Light_ScanList_Count, "ZOMA_Command_Device_Light_ScanList_Count"},
    {ZOMA_Command_Device_Light_ScanList_Item, "ZOMA_Command_Device_Light_ScanList_Item"},
    {ZOMA_Command_Process, "ZOMA_Command_Process"},
    {ZOMA_Command_Options_GraphicFormat_Count, "ZOMA_Command_Options_GraphicFormat_Count"},
    {ZOMA_Command_Options_GraphicFormat_Name, "ZOMA_Command_Options_GraphicFormat_Name"},
    {ZOMA_Command_Options_GraphicFormat_Select, "ZOMA_Command_Options_GraphicFormat_Select"},
    {ZOMA_Command_Options_GetSDKCapabilities, "ZOMA_Command_Options_GetSDKCapabilities"},
    {ZOMA_Command_Options_GraphicFormat_ActiveIndex, "ZOMA_Command_Options_GraphicFormat_ActiveIndex"},
    {ZOMA_Command_Options_Set_MRZTestQualityParams, "ZOMA_Command_Options_Set_MRZTestQualityParams"},
    {ZOMA_Command_Options_Get_MRZTestQualityParams, "ZOMA_Command_Options_Get_MRZTestQualityParams"},
    {ZOMA_Command_ProcessImagesList, "ZOMA_Command_ProcessImagesList"},
    {ZOMA_Command_Options_Get_DBDirectory, "ZOMA_Command_Options_Get_DBDirectory"},
    {ZOMA_Command_Options_Set_DBDirectory, "ZOMA_Command_Options_Set_DBDirectory"},
    {ZOMA_Command_Options_Set_CurrentDocumentType, "ZOMA_Command_Options_Set_CurrentDocumentType"},
    {ZOMA_Command_Options_Get_CurrentDocumentType, "ZOMA_Command_Options_Get_CurrentDocumentType"},
    {ZOMA_Command_Options_Set_CustomDocTypeMode, "ZOMA_Command_Options_Set_CustomDocTypeMode"},
    {ZOMA_Command_Options_Get_CustomDocTypeMode, "ZOMA_Command_Options_Get_CustomDocTypeMode"},
    {ZOMA_Command_Get_DocumentsInfoList, "ZOMA_Command_Get_DocumentsInfoList"},
    {ZOMA_Command_OCRLexicalAnalyze, "ZOMA_Command_OCRLexicalAnalyze"},
    {ZOMA_Command_Device_IsCalibrated, "ZOMA_Command_Device_IsCalibrated"},
    {ZOMA_Command_Options_Set_CheckResultHeight, "ZOMA_Command_Options_Set_CheckResultHeight"},
    {ZOMA_Command_Device_Set_WorkingVideoMode, "ZOMA_Command_Device_Set_WorkingVideoMode"},
    {ZOMA_Command_Device_Get_WorkingVideoMode, "ZOMA_Command_Device_Get_WorkingVideoMode"},
    {ZOMA_Command_Options_Set_AuthenticityCheckMode, "ZOMA_Command_Options_Set_AuthenticityCheckMode"},
    {ZOMA_Command_Options_Get_AuthenticityCheckMode, "ZOMA_Command_Options_Get_AuthenticityCheckMode"},
    {ZOMA_Command_Options_Get_BatteryStatus, "ZOMA_Command_Options_Get_BatteryStatus"},
    {ZOMA_Command_Options_GetSDKAuthCapabilities, "ZOMA_Command_Options_GetSDKAuthCapabilities"},
    {ZOMA_Command_Options_BuildExtLog, "ZOMA_Command_Options_BuildExtLog"},
    {ZOMA_Command_Device_SetFrequencyDivider, "ZOMA_Command_Device_SetFrequencyDivider"},
    {ZOMA_Command_Device_Get_DriverVersion, "ZOMA_Command_Device_Get_DriverVersion"},
    {ZOMA_Command_Device_APM_Mode, "ZOMA_Command_Device_APM_Mode"},
    {ZOMA_Command_Device_UseVideoDetection, "ZOMA_Command_Device_UseVideoDetection"},
    {ZOMA_Command_ExpertAnalyze, "ZOMA_Command_ExpertAnalyze"},
    {ZOMA_Command_ClearResults, "ZOMA_Command_ClearResults"},
    {ZOMA_Command_Options_GraphicFormat_SetCompressionRatio, "ZOMA_Command_Options_GraphicFormat_SetCompressionRatio"},
    {ZOMA_Command_Options_GraphicFormat_GetCompressionRatio, "ZOMA_Command_Options_GraphicFormat_GetCompressionRatio"},
    {ZOMA_Command_Process_Cancel, "ZOMA_Command_Process_Cancel"},
    {ZOMA_Command_ExcludeCapabilities, "ZOMA_Command_ExcludeCapabilities"},
    {ZOMA_Command_ExcludeAuthCapabilities, "ZOMA_Command_ExcludeAuthCapabilities"},
    {ZOMA_Command_MakeSingleShot, "ZOMA_Command_MakeSingleShot"},
    {ZOMA_Command_Device_GetFrequencyDivider, "ZOMA_Command_Device_GetFrequencyDivider"},
    {ZOMA_Command_ComplexAuthenticityCheck, "ZOMA_Command_ComplexAuthenticityCheck"},
    {ZOMA_Command_Options_Set_GlareCompensation, "ZOMA_Command_Options_Set_GlareCompensation"},
    {ZOMA_Command_Options_Set_ExtendProcessingModes, "ZOMA_Command_Options_Set_ExtendProcessingModes"},
    {ZOMA_Command_Options_Get_AppendVisa, "ZOMA_Command_Options_Get_AppendVisa"},
    {ZOMA_Command_Options_Set_AppendVisa, "ZOMA_Command_Options_Set_AppendVisa"},
    {ZOMA_Command_Options_Set_MultiPageProcessingMode, "ZOMA_Command_Options_Set_MultiPageProcessingMode"},
    {ZOMA_Command_Device_Get_Calibration_FrequencyDivider, "ZOMA_Command_Device_Get_Calibration_FrequencyDivider"},
    {ZOMA_Command_PortraitGraphicalAnalyze, "ZOMA_Command_PortraitGraphicalAnalyze"},
    {ZOMA_Command_Options_Set_SmartUV, "ZOMA_Command_Options_Set_SmartUV"},
    {ZOMA_Command_Options_Set_RotateResultImages, "ZOMA_Command_Options_Set_RotateResultImages"},
    {ZOMA_Command_BSIDocCheckXML, "ZOMA_Command_BSIDocCheckXML"},
    {ZOMA_Command_Options_Get_QuickMrzProcessing, "ZOMA_Command_Options_Get_QuickMrzProcessing"},
    {ZOMA_Command_Options_Set_QuickMrzProcessing, "ZOMA_Command_Options_Set_QuickMrzProcessing"},
    {ZOMA_Command_Device_SetVideoDetectionDivider, "ZOMA_Command_Device_SetVideoDetectionDivider"},
    {ZOMA_Command_Device_GetVideoDetectionDivider, "ZOMA_Command_Device_GetVideoDetectionDivider"},
    {ZOMA_Command_Device_SetRequiredOcrFields, "ZOMA_Command_Device_SetRequiredOcrFields"},
    {ZOMA_Command_Device_GetRequiredOcrFields, "ZOMA_Command_Device_GetRequiredOcrFields"},
    {ZOMA_Command_Options_Get_BatteryNumber, "ZOMA_Command_Options_Get_BatteryNumber"},
    {ZOMA_Command_Options_Get_QuickBoardingPassProcessing, "ZOMA_Command_Options_Get_QuickBoardingPassProcessing"},
    {ZOMA_Command_Options_Set_QuickBoardingPassProcessing, "ZOMA_Command_Options_Set_QuickBoardingPassProcessing"},
    {ZOMA_Command_Options_Set_WaitForReadingComplete, "ZOMA_Command_Options_Set_WaitForReadingComplete"},
    {ZOMA_Command_ReadingComplete, "ZOMA_Command_ReadingComplete"},
    {ZOMA_Command_Options_Get_LexAnalysisDepth, "ZOMA_Command_Options_Get_LexAnalysisDepth"},
    {ZOMA_Command_Options_Set_LexAnalysisDepth, "ZOMA_Command_Options_Set_LexAnalysisDepth"},
    {ZOMA_Command_Options_Get_LexDateFormat, "ZOMA_Command_Options_Get_LexDateFormat"},
    {ZOMA_Command_Options_Set_LexDateFormat, "ZOMA_Command_Options_Set_LexDateFormat"},
    {ZOMA_Command_Device_Get_GetJpegImages, "ZOMA_Command_Device_Get_GetJpegImages"},
    {ZOMA_Command_Device_Set_GetJpegImages, "ZOMA_Command_Device_Set_GetJpegImages"},
    {ZOMA_Command_BSIDocCheckXMLv2, "ZOMA_Command_BSIDocCheckXMLv2"},
    {ZOMA_Command_Options_Get_TrustDPI, "ZOMA_Command_Options_Get_TrustDPI"},
    {ZOMA_Command_Options_Set_TrustDPI, "ZOMA_Command_Options_Set_TrustDPI"},
    {ZOMA_Command_Options_Get_LexParams, "ZOMA_Command_Options_Get_LexParams"},
    {ZOMA_Command_Options_Set_LexParams, "ZOMA_Command_Options_Set_LexParams"},
    {ZOMA_Command_Options_Get_StopOnBadInputImage, "ZOMA_Command_Options_Get_StopOnBadInputImage"},
    {ZOMA_Command_Options_Set_StopOnBadInputImage, "ZOMA_Command_Options_Set_StopOnBadInputImage"},
    {ZOMA_Command_Set_ProcessParametersJson, "ZOMA_Command_Set_ProcessParametersJson"},
    {ZOMA_Command_Options_Set_VideodetectionLowSensibility, "ZOMA_Command_Options_Set_VideodetectionLowSensibility"},
    {ZOMA_Command_Options_Set_TrustVideodetectionResult, "ZOMA_Command_Options_Set_TrustVideodetectionResult"},
    {ZOMA_Command_Device_Get_LED, "ZOMA_Command_Device_Get_LED"},
    {ZOMA_Command_Get_DatabaseInfo, "ZOMA_Command_Get_DatabaseInfo"},
    {ZOMA_Command_Device_Fingerprints_Scan, "ZOMA_Command_Device_Fingerprints_Scan"},
    {ZOMA_Command_Fingerprints_Compare, "ZOMA_Command_Fingerprints_Compare"},
    {ZOMA_Command_Add_External_Containers, "ZOMA_Command_Add_External_Containers"},
    {ZOMA_Command_Fingerprints_Search, "ZOMA_Command_Fingerprints_Search"},
    {ZOMA_Command_Options_Set_PrivateSaving, "ZOMA_Command_Options_Set_PrivateSaving"},
    {ZOMA_Command_Options_Set_PrivateSavingMinDiskLimit, "ZOMA_Command_Options_Set_PrivateSavingMinDiskLimit"},
    {ZOMA_Command_Options_Set_PrivateSavingFormat, "ZOMA_Command_Options_Set_PrivateSavingFormat"},
    {ZOMA_Command_Options_Set_PrivateReCheckMRZ, "ZOMA_Command_Options_Set_PrivateReCheckMRZ"},
    {ZOMA_Command_Options_ProcessFileList, "ZOMA_Command_Options_ProcessFileList"},
    {ZOMA_Command_Options_Set_PrivateDemosaicType, "ZOMA_Command_Options_Set_PrivateDemosaicType"},
    {ZOMA_Command_Options_Set_VideoState, "ZOMA_Command_Options_Set_VideoState"},
    {ZOMA_Command_Options_Set_UserData, "ZOMA_Command_Options_Set_UserData"},
    {ZOMA_Command_Options_Get_UserData, "ZOMA_Command_Options_Get_UserData"},
    {ZOMA_Command_Set_OVI, "ZOMA_Command_Set_OVI"},
    {ZOMA_Command_UseSideCalibrationLight, "ZOMA_Command_UseSideCalibrationLight"},
    {ZOMA_Command_Options_Set_MRZ_Schema, "ZOMA_Command_Options_Set_MRZ_Schema"},
    {ZOMA_Command_Options_Set_DocType_Schema, "ZOMA_Command_Options_Set_DocType_Schema"},
    {ZOMA_Command_Options_Use_Custom_Demosaic, "ZOMA_Command_Options_Use_Custom_Demosaic"},
    {ZOMA_Command_Options_Set_MRZ_LimitFonts, "ZOMA_Command_Options_Set_MRZ_LimitFonts"},
    {ZOMA_Command_Get_ImageResultsList, "ZOMA_Command_Get_ImageResultsList"},
    {ZOMA_Command_Get_ResultsList, "ZOMA_Command_Get_ResultsList"},
    {ZOMA_Command_Options_SetFaceDetection, "ZOMA_Command_Options_SetFaceDetection"},
    {ZOMA_Command_Options_SetDocumentLocationSettings, "ZOMA_Command_Options_SetDocumentLocationSettings"},
    {ZOMA_Command_Options_Set_ExplicitChildDocumentMode, "ZOMA_Command_Options_Set_ExplicitChildDocumentMode"},
    {ZOMA_Command_StartNewDocument, "ZOMA_Command_StartNewDocument"},
    {ZOMA_Command_Options_Set_BarcodesBeforeDocType, "ZOMA_Command_Options_Set_BarcodesBeforeDocType"},
    {ZOMA_Command_Get_DatabaseVersion, "ZOMA_Command_Get_DatabaseVersion"},
    {ZOMA_Command_Get_DatabaseId, "ZOMA_Command_Get_DatabaseId"},
    {ZOMA_Command_Set_RFID_Data, "ZOMA_Command_Set_RFID_Data"},
    {ZOMA_Command_Options_Set_WhiteVideo, "ZOMA_Command_Options_Set_WhiteVideo"},
    {ZOMA_Command_CustomProcess, "ZOMA_Command_CustomProcess"},
};

// What each command answers right after _Initialize, with no reader, a
// parameter 0 and no output: commands behind the reader gates answer
// ZOMA_Error_NoActiveDevice, the others their own answer.
struct Expected {
  int32_t command;
  int32_t result;
};
constexpr Expected kWithoutReader[] = {
    {ZOMA_Command_Device_Count, 12}, {ZOMA_Command_Device_Features, 12},
    // With no reader attached the list holds the virtual reader, which
    // connects (and is disconnected again by the next command).
    {ZOMA_Command_Device_RefreshList, 0}, {ZOMA_Command_Device_ActiveIndex, 12},
    {ZOMA_Command_Device_Connect, 0}, {ZOMA_Command_Device_Disconnect, 0},
    {ZOMA_Command_Device_Light_ScanList_Clear, 52}, {ZOMA_Command_Device_Light_ScanList_AddTo, 52},
    {ZOMA_Command_Device_Light_TurnOn, 52}, {ZOMA_Command_Device_LED, 12},
    {ZOMA_Command_Device_Set_ParamLowLight, 52}, {ZOMA_Command_Device_Get_ParamLowLight, 52},
    {ZOMA_Command_Device_PlaySound, 52}, {ZOMA_Command_Device_Calibration, 52},
    {ZOMA_Command_Device_Light_ScanList_Default, 52}, {ZOMA_Command_Device_Light_ScanList_Count, 52},
    {ZOMA_Command_Device_Light_ScanList_Item, 52}, {ZOMA_Command_Process, 52},
    {ZOMA_Command_Options_GraphicFormat_Count, 12}, {ZOMA_Command_Options_GraphicFormat_Name, 12},
    {ZOMA_Command_Options_GraphicFormat_Select, 0}, {ZOMA_Command_Options_GetSDKCapabilities, 52},
    {ZOMA_Command_Options_GraphicFormat_ActiveIndex, 12}, {ZOMA_Command_Options_Set_MRZTestQualityParams, 12},
    {ZOMA_Command_Options_Get_MRZTestQualityParams, 12}, {ZOMA_Command_ProcessImagesList, 52},
    {ZOMA_Command_Options_Get_DBDirectory, 52}, {ZOMA_Command_Options_Set_DBDirectory, 52},
    {ZOMA_Command_Options_Set_CurrentDocumentType, 0}, {ZOMA_Command_Options_Get_CurrentDocumentType, 12},
    {ZOMA_Command_Options_Set_CustomDocTypeMode, 0}, {ZOMA_Command_Options_Get_CustomDocTypeMode, 12},
    {ZOMA_Command_Get_DocumentsInfoList, 52}, {ZOMA_Command_OCRLexicalAnalyze, 52},
    {ZOMA_Command_Device_IsCalibrated, 52}, {ZOMA_Command_Options_Set_CheckResultHeight, 0},
    {ZOMA_Command_Device_Set_WorkingVideoMode, 52}, {ZOMA_Command_Device_Get_WorkingVideoMode, 52},
    {ZOMA_Command_Options_Set_AuthenticityCheckMode, 0}, {ZOMA_Command_Options_Get_AuthenticityCheckMode, 12},
    {ZOMA_Command_Options_Get_BatteryStatus, 52}, {ZOMA_Command_Options_GetSDKAuthCapabilities, 52},
    {ZOMA_Command_Options_BuildExtLog, 0}, {ZOMA_Command_Device_SetFrequencyDivider, 0},
    {ZOMA_Command_Device_Get_DriverVersion, 12}, {ZOMA_Command_Device_APM_Mode, 52},
    {ZOMA_Command_Device_UseVideoDetection, 0}, {ZOMA_Command_ExpertAnalyze, 52},
    {ZOMA_Command_ClearResults, 0}, {ZOMA_Command_Options_GraphicFormat_SetCompressionRatio, 0},
    {ZOMA_Command_Options_GraphicFormat_GetCompressionRatio, 12}, {ZOMA_Command_Process_Cancel, 0},
    {ZOMA_Command_ExcludeCapabilities, 0}, {ZOMA_Command_ExcludeAuthCapabilities, 0},
    {ZOMA_Command_MakeSingleShot, 52}, {ZOMA_Command_Device_GetFrequencyDivider, 12},
    {ZOMA_Command_ComplexAuthenticityCheck, -1}, {ZOMA_Command_Options_Set_GlareCompensation, 52},
    {ZOMA_Command_Options_Set_ExtendProcessingModes, 52}, {ZOMA_Command_Options_Get_AppendVisa, 81},
    {ZOMA_Command_Options_Set_AppendVisa, 81}, {ZOMA_Command_Options_Set_MultiPageProcessingMode, 52},
    {ZOMA_Command_Device_Get_Calibration_FrequencyDivider, 32}, {ZOMA_Command_PortraitGraphicalAnalyze, 52},
    {ZOMA_Command_Options_Set_SmartUV, 52}, {ZOMA_Command_Options_Set_RotateResultImages, 52},
    {ZOMA_Command_BSIDocCheckXML, 52}, {ZOMA_Command_Options_Get_QuickMrzProcessing, 12},
    {ZOMA_Command_Options_Set_QuickMrzProcessing, 0}, {ZOMA_Command_Device_SetVideoDetectionDivider, 0},
    {ZOMA_Command_Device_GetVideoDetectionDivider, 12}, {ZOMA_Command_Device_SetRequiredOcrFields, 52},
    {ZOMA_Command_Device_GetRequiredOcrFields, 52}, {ZOMA_Command_Options_Get_BatteryNumber, 52},
    {ZOMA_Command_Options_Get_QuickBoardingPassProcessing, 12},
    {ZOMA_Command_Options_Set_QuickBoardingPassProcessing, 0},
    {ZOMA_Command_Options_Set_WaitForReadingComplete, 0}, {ZOMA_Command_ReadingComplete, 0},
    {ZOMA_Command_Options_Get_LexAnalysisDepth, 12}, {ZOMA_Command_Options_Set_LexAnalysisDepth, 0},
    {ZOMA_Command_Options_Get_LexDateFormat, 52}, {ZOMA_Command_Options_Set_LexDateFormat, 52},
    {ZOMA_Command_Device_Get_GetJpegImages, 12}, {ZOMA_Command_Device_Set_GetJpegImages, 0},
    {ZOMA_Command_BSIDocCheckXMLv2, 52}, {ZOMA_Command_Options_Get_TrustDPI, 12},
    {ZOMA_Command_Options_Set_TrustDPI, 0}, {ZOMA_Command_Options_Get_LexParams, 52},
    {ZOMA_Command_Options_Set_LexParams, 52}, {ZOMA_Command_Options_Get_StopOnBadInputImage, 12},
    {ZOMA_Command_Options_Set_StopOnBadInputImage, 0}, {ZOMA_Command_Set_ProcessParametersJson, 12},
    {ZOMA_Command_Options_Set_VideodetectionLowSensibility, 0},
    {ZOMA_Command_Options_Set_TrustVideodetectionResult, 0}, {ZOMA_Command_Device_Get_LED, 0},
    {ZOMA_Command_Get_DatabaseInfo, 12}, {ZOMA_Command_Device_Fingerprints_Scan, 12},
    {ZOMA_Command_Fingerprints_Compare, 12}, {ZOMA_Command_Add_External_Containers, 12},
    {ZOMA_Command_Fingerprints_Search, 12}, {ZOMA_Command_Options_Set_PrivateSaving, 0},
    {ZOMA_Command_Options_Set_PrivateSavingMinDiskLimit, 0},
    {ZOMA_Command_Options_Set_PrivateSavingFormat, 0}, {ZOMA_Command_Options_Set_PrivateReCheckMRZ, 52},
    {ZOMA_Command_Options_ProcessFileList, 52}, {ZOMA_Command_Options_Set_PrivateDemosaicType, 0},
    {ZOMA_Command_Options_Set_VideoState, 52}, {ZOMA_Command_Options_Set_UserData, 13},
    {ZOMA_Command_Options_Get_UserData, 13}, {ZOMA_Command_Set_OVI, 52},
    {ZOMA_Command_UseSideCalibrationLight, 0}, {ZOMA_Command_Options_Set_MRZ_Schema, 52},
    {ZOMA_Command_Options_Set_DocType_Schema, 52}, {ZOMA_Command_Options_Use_Custom_Demosaic, 0},
    {ZOMA_Command_Options_Set_MRZ_LimitFonts, 52}, {ZOMA_Command_Get_ImageResultsList, 52},
    {ZOMA_Command_Get_ResultsList, 52}, {ZOMA_Command_Options_SetFaceDetection, 52},
    {ZOMA_Command_Options_SetDocumentLocationSettings, 52},
    {ZOMA_Command_Options_Set_ExplicitChildDocumentMode, 0}, {ZOMA_Command_StartNewDocument, 52},
    {ZOMA_Command_Options_Set_BarcodesBeforeDocType, 52}, {ZOMA_Command_Get_DatabaseVersion, 12},
    {ZOMA_Command_Get_DatabaseId, 12}, {ZOMA_Command_Set_RFID_Data, 0},
    {ZOMA_Command_Options_Set_WhiteVideo, 0}, {ZOMA_Command_CustomProcess, 52},
};

TEST_F(LibraryHostTest, TheViewerCallsAnswerNotAvailableWithoutTheViewer) {
  ASSERT_EQ(lib.initialize(nullptr, 0), 0);
  EXPECT_EQ(lib.viewerConnect(0), ZOMA_Error_NotAvailable);
  EXPECT_EQ(lib.viewerDisconnect(), ZOMA_Error_NotAvailable);
  EXPECT_EQ(lib.viewerWindow(10, 10, 1, 0), ZOMA_Error_NotAvailable);
  EXPECT_EQ(lib.viewerPanel(0, 0, 0, 0), ZOMA_Error_NotAvailable);
  EXPECT_EQ(lib.viewerSelect("UTO", "P<", 0), ZOMA_Error_NotAvailable);
  EXPECT_EQ(lib.viewerSelect2(nullptr), ZOMA_Error_NotAvailable);
}

TEST_F(LibraryHostTest, OnlyTheInterfaceIsExported) {
  EXPECT_EQ(::dlsym(handle_, "processgl"), nullptr);
  EXPECT_EQ(lib.setLog(nullptr), 0);
  int dummy = 0;
  EXPECT_EQ(lib.setNotify(&dummy), 0);
}

TEST_F(LibraryHostTest, VersionAndLifeCycle) {
  EXPECT_EQ(lib.version(), 524292);
  EXPECT_EQ(lib.free(), ZOMA_Error_NotInitialized);
  EXPECT_EQ(lib.initialize(nullptr, 0), ZOMA_Error_NoError);
  EXPECT_EQ(lib.initialize(nullptr, 0), ZOMA_Error_AlreadyDone);
  EXPECT_EQ(lib.free(), ZOMA_Error_NoError);
  EXPECT_EQ(lib.free(), ZOMA_Error_NotInitialized);
  const int32_t other = 7;
  EXPECT_EQ(lib.initialize(&other, 0), ZOMA_Error_NoError);
  EXPECT_EQ(lib.free(), ZOMA_Error_NoError);
}

TEST_F(LibraryHostTest, BeforeInitialisationOnlyTheExtendedLogRuns) {
  for (const NamedCode& c : kCommands)
    EXPECT_EQ(lib.execute(static_cast<int32_t>(c.code), 0, 0),
              c.code == ZOMA_Command_Options_BuildExtLog ? 0 : ZOMA_Error_NotInitialized)
        << c.name;
  EXPECT_EQ(lib.checkResult(ZOMA_ResultType_MRZ_OCR_Extended, 0, 0, 0), nullptr);
  TResultContainer c{};
  EXPECT_EQ(lib.checkResultFromList(&c, LUMTAR_OUTPUT_CLIPBOARD, 0), ZOMA_Error_NotInitialized);
  EXPECT_EQ(lib.available(ZOMA_ResultType_Status), 0);
}

TEST_F(LibraryHostTest, EveryCommandAnswersThroughItsGate) {
  ASSERT_EQ(lib.initialize(nullptr, 0), 0);
  EXPECT_EQ(sizeof(kWithoutReader) / sizeof(kWithoutReader[0]), 127u);
  for (const Expected& e : kWithoutReader)
    EXPECT_EQ(lib.execute(e.command, 0, 0), e.result) << e.command;
  EXPECT_EQ(lib.execute(123, 0, 0), ZOMA_Error_NoActiveDevice);
  EXPECT_EQ(lib.execute(0x20000004, 0, 0), ZOMA_Error_NoActiveDevice);
}

TEST_F(LibraryHostTest, ConcurrentCallsAnswerOrReportBusy) {
  ASSERT_EQ(lib.initialize(nullptr, 0), 0);
  std::atomic<bool> unexpected{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const int32_t r = (t % 2 == 0) ? lib.execute(ZOMA_Command_ClearResults, 0, 0) : lib.version();
        if (r != 0 && r != ZOMA_Error_Busy && r != 524292) unexpected = true;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(unexpected);
}

TEST_F(LibraryHostTest, ExternalContainersComeBackAsContainerAndJson) {
  ASSERT_EQ(lib.initialize(nullptr, 0), 0);
  char stripe[] = "%B4000001234567899^UTOPIA^2512?";
  TResultContainer c{};
  c.result_type = ZOMA_ResultType_MagneticStripe;
  c.buf_length = static_cast<uint32_t>(sizeof(stripe) - 1);
  c.buffer = reinterpret_cast<uint8_t*>(stripe);
  c.page_idx = 0;
  TResultContainerList list{1, &c};
  EXPECT_EQ(lib.execute(ZOMA_Command_Add_External_Containers, reinterpret_cast<intptr_t>(&list), 0), 0);
  stripe[0] = 'X';  // the library keeps its own copy
  EXPECT_EQ(lib.available(ZOMA_ResultType_MagneticStripe), 1);
  TResultContainer* stored = lib.checkResult(ZOMA_ResultType_MagneticStripe, 0, LUMTAR_OUTPUT_CONTAINER, 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored->buffer), stored->buf_length),
            "%B4000001234567899^UTOPIA^2512?");
  TResultContainer* json = lib.checkResult(ZOMA_ResultType_MagneticStripe, 0, LUMTAR_OUTPUT_JSON, 0);
  ASSERT_NE(json, nullptr);
  const std::string text(reinterpret_cast<const char*>(json->XML_buffer), json->XML_length);
  EXPECT_NE(text.find("\"result_type\":25"), std::string::npos);
  EXPECT_NE(text.find("\"Info\""), std::string::npos);
  TResultContainer* xml = lib.checkResult(ZOMA_ResultType_MagneticStripe, 0, LUMTAR_OUTPUT_XML, 0);
  ASSERT_NE(xml, nullptr);
  const std::string xmlText(reinterpret_cast<const char*>(xml->XML_buffer), xml->XML_length);
  EXPECT_EQ(xmlText.rfind("<?xml", 0), 0u) << xmlText;
  EXPECT_NE(xmlText.find("<Data>JUI0MDAwMDAxMjM0NTY3ODk5XlVUT1BJQV4yNTEyPw==</Data>"), std::string::npos) << xmlText;
  // Multi-page processing is on by default: clearing keeps the results of
  // the pages taken.
  EXPECT_EQ(lib.execute(ZOMA_Command_ClearResults, 0, 0), 0);
  EXPECT_EQ(lib.available(ZOMA_ResultType_MagneticStripe), 1);
}

TEST_F(LibraryHostTest, RawImageContainersOfTheHost) {
  TRawImageContainer* image = nullptr;
  ASSERT_EQ(lib.allocImage(&image, 3, 5, 24, 11811), 0);
  EXPECT_EQ(image->bmi->bmiHeader.biSizeImage, 60u);
  EXPECT_EQ(lib.freeImage(image), 0);
  EXPECT_EQ(lib.allocImage(&image, 3, 5, 16, 0), ZOMA_Error_InvalidParameter);
}

TEST_F(LibraryHostTest, UnloadingAnInitialisedLibraryFreesIt) {
  ASSERT_EQ(lib.initialize(nullptr, 0), 0);
  Unload();
  Load();
  EXPECT_EQ(lib.free(), ZOMA_Error_NotInitialized);
  EXPECT_EQ(lib.initialize(nullptr, 0), 0);
}

// Nothing of an unloaded library is left to run when the process exits, and
// a library still loaded at exit ends with the process without touching what
// static destruction took (UnloadAtExitTest runs each stage of use).
TEST_F(LibraryHostTest, ExitAfterUnloadingOrWhileLoaded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        lib.initialize(nullptr, 0);
        Unload();
        Load();
        lib.initialize(nullptr, 0);
        Unload();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        lib.initialize(nullptr, 0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Never initialised, with logging on: the unload's own log line is written
  // while the logger still stands.
  EXPECT_EXIT(
      {
        Unload();
        ::setenv("TAVRIN_LOG", "1", 1);
        Load();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The codes of the public header name the library's vocabulary.
TEST(PublicHeaderTest, CodesMatchTheVocabulary) {
  for (const NamedCode& c : kCommands) EXPECT_EQ(common::modularity::GetCommandName(c.code), c.name);
  const NamedCode notifications[] = {
      {ZOMA_Notification_Error, "ZOMA_Notification_Error"},
      {ZOMA_Notification_DeviceDisconnected, "ZOMA_Notification_DeviceDisconnected"},
      {ZOMA_Notification_DocumentReady, "ZOMA_Notification_DocumentReady"},
      {ZOMA_Notification_Scanning, "ZOMA_Notification_Scanning"},
      {ZOMA_Notification_Calibration, "ZOMA_Notification_Calibration"},
      {ZOMA_Notification_CalibrationProgress, "ZOMA_Notification_CalibrationProgress"},
      {ZOMA_Notification_CalibrationStep, "ZOMA_Notification_CalibrationStep"},
      {ZOMA_Notification_EnumeratingDevices, "ZOMA_Notification_EnumeratingDevices"},
      {ZOMA_Notification_ConnectingDevice, "ZOMA_Notification_ConnectingDevice"},
      {ZOMA_Notification_DocumentCanBeRemoved, "ZOMA_Notification_DocumentCanBeRemoved"},
      {ZOMA_Notification_LidOpen, "ZOMA_Notification_LidOpen"},
      {ZOMA_Notification_Processing, "ZOMA_Notification_Processing"},
      {ZOMA_Notification_DownloadingCalibrationInfo, "ZOMA_Notification_DownloadingCalibrationInfo"},
      {ZOMA_Notification_OperationProgress, "ZOMA_Notification_OperationProgress"},
      {ZOMA_Notification_LatestAvailableSDK, "ZOMA_Notification_LatestAvailableSDK"},
      {ZOMA_Notification_LatestAvailableDatabase, "ZOMA_Notification_LatestAvailableDatabase"},
      {ZOMA_Notification_VideoFrame, "ZOMA_Notification_VideoFrame"},
      {ZOMA_Notification_CompatibilityMode, "ZOMA_Notification_CompatibilityMode"},
  };
  for (const NamedCode& n : notifications) {
    auto it = common::modularity::NotificationNameTable().find(static_cast<uint64_t>(n.code));
    ASSERT_NE(it, common::modularity::NotificationNameTable().end()) << n.name;
    EXPECT_EQ(it->second, n.name);
  }
  const NamedCode resultTypes[] = {
      {ZOMA_ResultType_Empty, "ZOMA_ResultType_Empty"},
      {ZOMA_ResultType_RawImage, "ZOMA_ResultType_RawImage"},
      {ZOMA_ResultType_FileImage, "ZOMA_ResultType_FileImage"},
      {ZOMA_ResultType_MRZ_OCR_Extended, "ZOMA_ResultType_MRZ_OCR_Extended"},
      {ZOMA_ResultType_BarCodes, "ZOMA_ResultType_BarCodes"},
      {ZOMA_ResultType_Graphics, "ZOMA_ResultType_Graphics"},
      {ZOMA_ResultType_MRZ_TestQuality, "ZOMA_ResultType_MRZ_TestQuality"},
      {ZOMA_ResultType_DocumentTypesCandidates, "ZOMA_ResultType_DocumentTypesCandidates"},
      {ZOMA_ResultType_ChosenDocumentTypeCandidate, "ZOMA_ResultType_ChosenDocumentTypeCandidate"},
      {ZOMA_ResultType_DocumentsInfoList, "ZOMA_ResultType_DocumentsInfoList"},
      {ZOMA_ResultType_OCRLexicalAnalyze, "ZOMA_ResultType_OCRLexicalAnalyze"},
      {ZOMA_ResultType_RawUncroppedImage, "ZOMA_ResultType_RawUncroppedImage"},
      {ZOMA_ResultType_Visual_OCR_Extended, "ZOMA_ResultType_Visual_OCR_Extended"},
      {ZOMA_ResultType_BarCodes_TextData, "ZOMA_ResultType_BarCodes_TextData"},
      {ZOMA_ResultType_BarCodes_ImageData, "ZOMA_ResultType_BarCodes_ImageData"},
      {ZOMA_ResultType_Authenticity, "ZOMA_ResultType_Authenticity"},
      {ZOMA_ResultType_ExpertAnalyze, "ZOMA_ResultType_ExpertAnalyze"},
      {ZOMA_ResultType_OCRLexicalAnalyzeEx, "ZOMA_ResultType_OCRLexicalAnalyzeEx"},
      {ZOMA_ResultType_EOSImage, "ZOMA_ResultType_EOSImage"},
      {ZOMA_ResultType_Bayer, "ZOMA_ResultType_Bayer"},
      {ZOMA_ResultType_MagneticStripe, "ZOMA_ResultType_MagneticStripe"},
      {ZOMA_ResultType_MagneticStripe_TextData, "ZOMA_ResultType_MagneticStripe_TextData"},
      {ZOMA_ResultType_FieldFileImage, "ZOMA_ResultType_FieldFileImage"},
      {ZOMA_ResultType_DatabaseCheck, "ZOMA_ResultType_DatabaseCheck"},
      {ZOMA_ResultType_FingerprintTemplateISO, "ZOMA_ResultType_FingerprintTemplateISO"},
      {ZOMA_ResultType_InputImageQuality, "ZOMA_ResultType_InputImageQuality"},
      {ZOMA_ResultType_DeviceInfo, "ZOMA_ResultType_DeviceInfo"},
      {ZOMA_ResultType_LivePortrait, "ZOMA_ResultType_LivePortrait"},
      {ZOMA_ResultType_Status, "ZOMA_ResultType_Status"},
      {ZOMA_ResultType_Portrait_Comparison, "ZOMA_ResultType_Portrait_Comparison"},
      {ZOMA_ResultType_ExtPortrait, "ZOMA_ResultType_ExtPortrait"},
      {ZOMA_ResultType_Text, "ZOMA_ResultType_Text"},
      {ZOMA_ResultType_Images, "ZOMA_ResultType_Images"},
      {ZOMA_ResultType_FingerPrints, "ZOMA_ResultType_FingerPrints"},
      {ZOMA_ResultType_FingerPrint_Comparison, "ZOMA_ResultType_FingerPrint_Comparison"},
      {ZOMA_ResultType_FaceDatabaseCheck, "ZOMA_ResultType_FaceDatabaseCheck"},
      {ZOMA_ResultType_FingerprintDatabaseCheck, "ZOMA_ResultType_FingerprintDatabaseCheck"},
      {ZOMA_ResultType_BarcodePosition, "ZOMA_ResultType_BarcodePosition"},
      {ZOMA_ResultType_BSI_XML_v2, "ZOMA_ResultType_BSI_XML_v2"},
      {ZOMA_ResultType_DocumentPosition, "ZOMA_ResultType_DocumentPosition"},
      {ZOMA_ResultType_BSI_XML, "ZOMA_ResultType_BSI_XML"},
      {ZOMA_ResultType_Custom, "ZOMA_ResultType_Custom"},
      {RFID_ResultType_RFID_RawData, "RFID_ResultType_RFID_RawData"},
      {RFID_ResultType_RFID_TextData, "RFID_ResultType_RFID_TextData"},
      {RFID_ResultType_RFID_ImageData, "RFID_ResultType_RFID_ImageData"},
      {RFID_ResultType_RFID_BinaryData, "RFID_ResultType_RFID_BinaryData"},
      {RFID_ResultType_RFID_OriginalGraphics, "RFID_ResultType_RFID_OriginalGraphics"},
      {RFID_ResultType_RFID_DTC_VC, "RFID_ResultType_RFID_DTC_VC"},
      {ZOMA_ResultType_mDL_Device_RawResponse, "ZOMA_ResultType_mDL_Device_RawResponse"},
      {ZOMA_ResultType_mDL_Device_ParsedReponse, "ZOMA_ResultType_mDL_Device_ParsedReponse"},
  };
  for (const NamedCode& r : resultTypes) EXPECT_EQ(common::modularity::GetResultTypeName(r.code), r.name);
  const NamedCode errors[] = {
      {ZOMA_Error_NoError, "ZOMA_Error_NoError"},
      {ZOMA_Error_AlreadyDone, "ZOMA_Error_AlreadyDone"},
      {ZOMA_Error_NoGraphManager, "ZOMA_Error_NoGraphManager"},
      {ZOMA_Error_CantRegisterMessages, "ZOMA_Error_CantRegisterMessages"},
      {ZOMA_Error_NoServiceManager, "ZOMA_Error_NoServiceManager"},
      {ZOMA_Error_CantConnectServiceManager, "ZOMA_Error_CantConnectServiceManager"},
      {ZOMA_Error_CantCreateDeviceLibraryEvent, "ZOMA_Error_CantCreateDeviceLibraryEvent"},
      {ZOMA_Error_InvalidParameter, "ZOMA_Error_InvalidParameter"},
      {ZOMA_Error_NotInitialized, "ZOMA_Error_NotInitialized"},
      {ZOMA_Error_Busy, "ZOMA_Error_Busy"},
      {ZOMA_Error_NotEnoughMemory, "ZOMA_Error_NotEnoughMemory"},
      {ZOMA_Error_BadVideo, "ZOMA_Error_BadVideo"},
      {ZOMA_Error_ScanAborted, "ZOMA_Error_ScanAborted"},
      {ZOMA_Error_CantRecognizeDocumentType, "ZOMA_Error_CantRecognizeDocumentType"},
      {ZOMA_Error_CantSetupSensor, "ZOMA_Error_CantSetupSensor"},
      {ZOMA_Error_NotTrueColorDesktop, "ZOMA_Error_NotTrueColorDesktop"},
      {ZOMA_Error_NotAvailable, "ZOMA_Error_NotAvailable"},
      {ZOMA_Error_DeviceError, "ZOMA_Error_DeviceError"},
      {ZOMA_Error_DeviceDisconnected, "ZOMA_Error_DeviceDisconnected"},
      {ZOMA_Error_WrongThreadContext, "ZOMA_Error_WrongThreadContext"},
      {ZOMA_Error_COMServers, "ZOMA_Error_COMServers"},
      {ZOMA_Error_NoDocumentReadersFound, "ZOMA_Error_NoDocumentReadersFound"},
      {ZOMA_Error_NoTranslationMngr, "ZOMA_Error_NoTranslationMngr"},
      {ZOMA_Error_NoActiveDevice, "ZOMA_Error_NoActiveDevice"},
      {ZOMA_Error_ConnectingDevice, "ZOMA_Error_ConnectingDevice"},
      {ZOMA_Error_Failed, "ZOMA_Error_Failed"},
      {ZOMA_Error_LightIsNotAllowed, "ZOMA_Error_LightIsNotAllowed"},
      {ZOMA_Error_ImageIOError, "ZOMA_Error_ImageIOError"},
      {ZOMA_Error_CantStoreCalibrationData, "ZOMA_Error_CantStoreCalibrationData"},
      {ZOMA_Error_DeviceNotCalibrated, "ZOMA_Error_DeviceNotCalibrated"},
      {ZOMA_Error_CantCompensateDistortion, "ZOMA_Error_CantCompensateDistortion"},
      {ZOMA_Error_OperationCancelled, "ZOMA_Error_OperationCancelled"},
      {ZOMA_Error_CantLocateDocumentBounds, "ZOMA_Error_CantLocateDocumentBounds"},
      {ZOMA_Error_CantRefineImages, "ZOMA_Error_CantRefineImages"},
      {ZOMA_Error_CantCropRotateImages, "ZOMA_Error_CantCropRotateImages"},
      {ZOMA_Error_IncompleteImagesList, "ZOMA_Error_IncompleteImagesList"},
      {ZOMA_Error_CantReadMRZ, "ZOMA_Error_CantReadMRZ"},
      {ZOMA_Error_CantFindBarcodes, "ZOMA_Error_CantFindBarcodes"},
      {ZOMA_Error_DeviceIDNotSupported, "ZOMA_Error_DeviceIDNotSupported"},
      {ZOMA_Error_DeviceIDNotStored, "ZOMA_Error_DeviceIDNotStored"},
      {ZOMA_Error_DeviceDriver, "ZOMA_Error_DeviceDriver"},
      {ZOMA_Error_Calibration_OpenLid, "ZOMA_Error_Calibration_OpenLid"},
      {ZOMA_Error_Calibration_Brightness, "ZOMA_Error_Calibration_Brightness"},
      {ZOMA_Error_Calibration_WhiteBalance, "ZOMA_Error_Calibration_WhiteBalance"},
      {ZOMA_Error_Calibration_TargetPosition, "ZOMA_Error_Calibration_TargetPosition"},
      {ZOMA_Error_Calibration_LightBlank, "ZOMA_Error_Calibration_LightBlank"},
      {ZOMA_Error_Calibration_LightDistortion, "ZOMA_Error_Calibration_LightDistortion"},
      {ZOMA_Error_Calibration_LightLevel, "ZOMA_Error_Calibration_LightLevel"},
      {ZOMA_Error_Calibration_LightLevelHigh, "ZOMA_Error_Calibration_LightLevelHigh"},
      {ZOMA_Error_Calibration_LightLevelLow, "ZOMA_Error_Calibration_LightLevelLow"},
      {ZOMA_Error_VD67CameraAbsent, "ZOMA_Error_VD67CameraAbsent"},
      {ZOMA_Error_NotImplemented, "ZOMA_Error_NotImplemented"},
      {ZOMA_Error_RemoveDocument, "ZOMA_Error_RemoveDocument"},
  };
  EXPECT_EQ(sizeof(errors) / sizeof(errors[0]), common::modularity::ErrorCodeTable().size());
  size_t i = 0;
  for (const auto& record : common::modularity::ErrorCodeTable()) {
    EXPECT_EQ(record.code, errors[i].code);
    EXPECT_EQ(std::string(record.name.begin(), record.name.end()), errors[i].name);
    ++i;
  }
}

}  // namespace

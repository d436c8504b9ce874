// The command table: all 127 named command codes, in code order, with
// their gates and the functions that serve them. A null function means this
// build has no command for the code: it passes its gate and answers 26.
#include <algorithm>
#include <array>

#include "api/Commands.h"

namespace lumtar40 {

namespace {

constexpr std::array<CommandEntry, 127> kCommands{{
    {1, Gate::Lock, &commands::DeviceCount},  // ZOMA_Command_Device_Count
    {2, Gate::Lock, &commands::DeviceFeatures},  // ZOMA_Command_Device_Features
    {3, Gate::Lock, &commands::DeviceRefreshList},  // ZOMA_Command_Device_RefreshList
    {4, Gate::Lock, &commands::DeviceActiveIndex},  // ZOMA_Command_Device_ActiveIndex
    {5, Gate::Lock, &commands::DeviceConnect},  // ZOMA_Command_Device_Connect
    {6, Gate::Waits, &commands::DeviceDisconnect},  // ZOMA_Command_Device_Disconnect
    {7, Gate::Ready, &commands::ScanListClear},  // ZOMA_Command_Device_Light_ScanList_Clear
    {8, Gate::Ready, &commands::ScanListAddTo},  // ZOMA_Command_Device_Light_ScanList_AddTo
    {9, Gate::Ready, &commands::LightTurnOn},  // ZOMA_Command_Device_Light_TurnOn
    {11, Gate::Free, &commands::DeviceLed},  // ZOMA_Command_Device_LED
    {12, Gate::Ready, &commands::SetLowLight},  // ZOMA_Command_Device_Set_ParamLowLight
    {13, Gate::Ready, &commands::GetLowLight},  // ZOMA_Command_Device_Get_ParamLowLight
    {15, Gate::Ready, &commands::PlaySound},  // ZOMA_Command_Device_PlaySound
    {21, Gate::Ready, &commands::DeviceCalibration},  // ZOMA_Command_Device_Calibration
    {22, Gate::Ready, &commands::ScanListDefault},  // ZOMA_Command_Device_Light_ScanList_Default
    {23, Gate::Ready, &commands::ScanListCount},  // ZOMA_Command_Device_Light_ScanList_Count
    {24, Gate::Ready, &commands::ScanListItem},  // ZOMA_Command_Device_Light_ScanList_Item
    {25, Gate::Ready, &commands::Process},  // ZOMA_Command_Process
    {26, Gate::Free, &commands::GraphicFormatCount},  // ZOMA_Command_Options_GraphicFormat_Count
    {27, Gate::Free, &commands::GraphicFormatName},  // ZOMA_Command_Options_GraphicFormat_Name
    {28, Gate::Lock, &commands::GraphicFormatSelect},  // ZOMA_Command_Options_GraphicFormat_Select
    {30, Gate::Device, &commands::GetSdkCapabilities},  // ZOMA_Command_Options_GetSDKCapabilities
    {32, Gate::Free, &commands::GraphicFormatActiveIndex},  // ZOMA_Command_Options_GraphicFormat_ActiveIndex
    {34, Gate::Lock, &commands::SetMrzTestQualityParams},  // ZOMA_Command_Options_Set_MRZTestQualityParams
    {35, Gate::Free, &commands::GetMrzTestQualityParams},  // ZOMA_Command_Options_Get_MRZTestQualityParams
    {36, Gate::Device, &commands::ProcessImagesList},  // ZOMA_Command_ProcessImagesList
    {37, Gate::None, nullptr},  // ZOMA_Command_Options_Get_DBDirectory
    {38, Gate::None, nullptr},  // ZOMA_Command_Options_Set_DBDirectory
    {39, Gate::Lock, &commands::SetCurrentDocumentType},  // ZOMA_Command_Options_Set_CurrentDocumentType
    {40, Gate::Lock, &commands::GetCurrentDocumentType},  // ZOMA_Command_Options_Get_CurrentDocumentType
    {41, Gate::Lock, &commands::SetCustomDocTypeMode},  // ZOMA_Command_Options_Set_CustomDocTypeMode
    {42, Gate::Lock, &commands::GetCustomDocTypeMode},  // ZOMA_Command_Options_Get_CustomDocTypeMode
    {43, Gate::Device, &commands::GetDocumentsInfoList},  // ZOMA_Command_Get_DocumentsInfoList
    {44, Gate::Free, &commands::OcrLexicalAnalyze},  // ZOMA_Command_OCRLexicalAnalyze
    {45, Gate::Ready, &commands::IsCalibrated},  // ZOMA_Command_Device_IsCalibrated
    {46, Gate::Lock, &commands::SetCheckResultHeight},  // ZOMA_Command_Options_Set_CheckResultHeight
    {48, Gate::Ready, &commands::SetWorkingVideoMode},  // ZOMA_Command_Device_Set_WorkingVideoMode
    {49, Gate::Ready, &commands::GetWorkingVideoMode},  // ZOMA_Command_Device_Get_WorkingVideoMode
    {50, Gate::Lock, &commands::SetAuthenticityCheckMode},  // ZOMA_Command_Options_Set_AuthenticityCheckMode
    {51, Gate::Free, &commands::GetAuthenticityCheckMode},  // ZOMA_Command_Options_Get_AuthenticityCheckMode
    {52, Gate::Ready, &commands::GetBatteryStatus},  // ZOMA_Command_Options_Get_BatteryStatus
    {53, Gate::Device, &commands::GetSdkAuthCapabilities},  // ZOMA_Command_Options_GetSDKAuthCapabilities
    {64, Gate::Always, nullptr},  // ZOMA_Command_Options_BuildExtLog
    {65, Gate::Lock, &commands::SetFrequencyDivider},  // ZOMA_Command_Device_SetFrequencyDivider
    {66, Gate::Free, &commands::GetDriverVersion},  // ZOMA_Command_Device_Get_DriverVersion
    {68, Gate::Ready, &commands::ApmMode},  // ZOMA_Command_Device_APM_Mode
    {69, Gate::Lock, &commands::UseVideoDetection},  // ZOMA_Command_Device_UseVideoDetection
    {70, Gate::Device, &commands::ExpertAnalyze},  // ZOMA_Command_ExpertAnalyze
    {71, Gate::Lock, &commands::ClearResults},  // ZOMA_Command_ClearResults
    {72, Gate::Lock, &commands::SetCompressionRatio},  // ZOMA_Command_Options_GraphicFormat_SetCompressionRatio
    {73, Gate::Free, &commands::GetCompressionRatio},  // ZOMA_Command_Options_GraphicFormat_GetCompressionRatio
    {74, Gate::Free, &commands::ProcessCancel},  // ZOMA_Command_Process_Cancel
    {75, Gate::Lock, &commands::ExcludeCapabilities},  // ZOMA_Command_ExcludeCapabilities
    {76, Gate::Lock, &commands::ExcludeAuthCapabilities},  // ZOMA_Command_ExcludeAuthCapabilities
    {77, Gate::Ready, &commands::MakeSingleShot},  // ZOMA_Command_MakeSingleShot
    {78, Gate::Free, &commands::GetFrequencyDivider},  // ZOMA_Command_Device_GetFrequencyDivider
    {79, Gate::Free, &commands::ComplexAuthenticityCheck},  // ZOMA_Command_ComplexAuthenticityCheck
    {80, Gate::Device, &commands::SetGlareCompensation},  // ZOMA_Command_Options_Set_GlareCompensation
    {81, Gate::Device, &commands::SetExtendProcessingModes},  // ZOMA_Command_Options_Set_ExtendProcessingModes
    {82, Gate::Free, &commands::AppendVisa},  // ZOMA_Command_Options_Get_AppendVisa
    {83, Gate::Lock, &commands::AppendVisa},  // ZOMA_Command_Options_Set_AppendVisa
    {84, Gate::Device, &commands::SetMultiPageProcessingMode},  // ZOMA_Command_Options_Set_MultiPageProcessingMode
    {85, Gate::Free, &commands::GetCalibrationFrequencyDivider},  // ZOMA_Command_Device_Get_Calibration_FrequencyDivider
    {86, Gate::Free, &commands::PortraitGraphicalAnalyze},  // ZOMA_Command_PortraitGraphicalAnalyze
    {87, Gate::Device, &commands::SetSmartUv},  // ZOMA_Command_Options_Set_SmartUV
    {88, Gate::Device, &commands::SetRotateResultImages},  // ZOMA_Command_Options_Set_RotateResultImages
    {89, Gate::Device, &commands::DocumentCheckXml},  // ZOMA_Command_BSIDocCheckXML
    {90, Gate::Lock, &commands::GetQuickMrzProcessing},  // ZOMA_Command_Options_Get_QuickMrzProcessing
    {91, Gate::Lock, &commands::SetQuickMrzProcessing},  // ZOMA_Command_Options_Set_QuickMrzProcessing
    {92, Gate::Lock, &commands::SetVideoDetectionDivider},  // ZOMA_Command_Device_SetVideoDetectionDivider
    {93, Gate::Lock, &commands::GetVideoDetectionDivider},  // ZOMA_Command_Device_GetVideoDetectionDivider
    {94, Gate::Device, &commands::SetRequiredOcrFields},  // ZOMA_Command_Device_SetRequiredOcrFields
    {95, Gate::Device, &commands::GetRequiredOcrFields},  // ZOMA_Command_Device_GetRequiredOcrFields
    {96, Gate::Ready, &commands::GetBatteryNumber},  // ZOMA_Command_Options_Get_BatteryNumber
    {97, Gate::Lock, &commands::GetQuickBoardingPassProcessing},  // ZOMA_Command_Options_Get_QuickBoardingPassProcessing
    {98, Gate::Lock, &commands::SetQuickBoardingPassProcessing},  // ZOMA_Command_Options_Set_QuickBoardingPassProcessing
    {99, Gate::Lock, &commands::SetWaitForReadingComplete},  // ZOMA_Command_Options_Set_WaitForReadingComplete
    {100, Gate::Lock, &commands::ReadingCompleteCommand},  // ZOMA_Command_ReadingComplete
    {101, Gate::Lock, &commands::GetLexAnalysisDepth},  // ZOMA_Command_Options_Get_LexAnalysisDepth
    {102, Gate::Lock, &commands::SetLexAnalysisDepth},  // ZOMA_Command_Options_Set_LexAnalysisDepth
    {103, Gate::Device, &commands::GetLexDateFormat},  // ZOMA_Command_Options_Get_LexDateFormat
    {104, Gate::Device, &commands::SetLexDateFormat},  // ZOMA_Command_Options_Set_LexDateFormat
    {105, Gate::Lock, &commands::GetGetJpegImages},  // ZOMA_Command_Device_Get_GetJpegImages
    {106, Gate::Lock, &commands::SetGetJpegImages},  // ZOMA_Command_Device_Set_GetJpegImages
    {107, Gate::Device, &commands::DocumentCheckXml},  // ZOMA_Command_BSIDocCheckXMLv2
    {108, Gate::Lock, &commands::GetTrustDpi},  // ZOMA_Command_Options_Get_TrustDPI
    {109, Gate::Lock, &commands::SetTrustDpi},  // ZOMA_Command_Options_Set_TrustDPI
    {110, Gate::None, nullptr},  // ZOMA_Command_Options_Get_LexParams
    {111, Gate::None, nullptr},  // ZOMA_Command_Options_Set_LexParams
    {112, Gate::Lock, &commands::GetStopOnBadInputImage},  // ZOMA_Command_Options_Get_StopOnBadInputImage
    {113, Gate::Lock, &commands::SetStopOnBadInputImage},  // ZOMA_Command_Options_Set_StopOnBadInputImage
    {114, Gate::Lock, &commands::SetProcessParametersJson},  // ZOMA_Command_Set_ProcessParametersJson
    {115, Gate::Lock, &commands::SetVideodetectionLowSensibility},  // ZOMA_Command_Options_Set_VideodetectionLowSensibility
    {116, Gate::Lock, &commands::SetTrustVideodetectionResult},  // ZOMA_Command_Options_Set_TrustVideodetectionResult
    {117, Gate::Free, &commands::DeviceGetLed},  // ZOMA_Command_Device_Get_LED
    {118, Gate::Free, &commands::GetDatabaseInfo},  // ZOMA_Command_Get_DatabaseInfo
    {119, Gate::Lock, &commands::FingerprintsScan},  // ZOMA_Command_Device_Fingerprints_Scan
    {120, Gate::Lock, &commands::FingerprintsCompare},  // ZOMA_Command_Fingerprints_Compare
    {121, Gate::Free, &commands::AddExternalContainers},  // ZOMA_Command_Add_External_Containers
    {122, Gate::Lock, &commands::FingerprintsSearch},  // ZOMA_Command_Fingerprints_Search
    {0x20000000, Gate::Lock, &commands::SetPrivateSaving},  // ZOMA_Command_Options_Set_PrivateSaving
    {0x20000001, Gate::Lock, &commands::SetPrivateSavingMinDiskLimit},  // ZOMA_Command_Options_Set_PrivateSavingMinDiskLimit
    {0x20000002, Gate::Lock, &commands::SetPrivateSavingFormat},  // ZOMA_Command_Options_Set_PrivateSavingFormat
    {0x20000003, Gate::Device, &commands::SetPrivateReCheckMrz},  // ZOMA_Command_Options_Set_PrivateReCheckMRZ
    {0x20000004, Gate::None, nullptr},  // ZOMA_Command_Options_ProcessFileList
    {0x20000005, Gate::Lock, &commands::SetPrivateDemosaicType},  // ZOMA_Command_Options_Set_PrivateDemosaicType
    {0x20000006, Gate::Ready, &commands::SetVideoState},  // ZOMA_Command_Options_Set_VideoState
    {0x20000007, Gate::Lock, &commands::SetUserData},  // ZOMA_Command_Options_Set_UserData
    {0x20000008, Gate::Lock, &commands::GetUserData},  // ZOMA_Command_Options_Get_UserData
    {0x20000009, Gate::Ready, &commands::SetOvi},  // ZOMA_Command_Set_OVI
    {0x2000000a, Gate::Lock, &commands::UseSideCalibrationLight},  // ZOMA_Command_UseSideCalibrationLight
    {0x2000000b, Gate::Ready, &commands::SetMrzSchema},  // ZOMA_Command_Options_Set_MRZ_Schema
    {0x2000000c, Gate::Ready, &commands::SetDocTypeSchema},  // ZOMA_Command_Options_Set_DocType_Schema
    {0x2000000d, Gate::Lock, &commands::UseCustomDemosaic},  // ZOMA_Command_Options_Use_Custom_Demosaic
    {0x2000000e, Gate::Device, &commands::SetMrzLimitFonts},  // ZOMA_Command_Options_Set_MRZ_LimitFonts
    {0x2000000f, Gate::Device, &commands::GetImageResultsList},  // ZOMA_Command_Get_ImageResultsList
    {0x20000010, Gate::Device, &commands::GetResultsList},  // ZOMA_Command_Get_ResultsList
    {0x20000011, Gate::Device, &commands::SetFaceDetection},  // ZOMA_Command_Options_SetFaceDetection
    {0x20000012, Gate::Device, &commands::SetDocumentLocationSettings},  // ZOMA_Command_Options_SetDocumentLocationSettings
    {0x20000013, Gate::Lock, &commands::SetExplicitChildDocumentMode},  // ZOMA_Command_Options_Set_ExplicitChildDocumentMode
    {0x20000014, Gate::Device, &commands::StartNewDocument},  // ZOMA_Command_StartNewDocument
    {0x20000015, Gate::Device, &commands::SetBarcodesBeforeDocType},  // ZOMA_Command_Options_Set_BarcodesBeforeDocType
    {0x20000016, Gate::Free, &commands::GetDatabaseVersion},  // ZOMA_Command_Get_DatabaseVersion
    {0x20000017, Gate::Free, &commands::GetDatabaseId},  // ZOMA_Command_Get_DatabaseId
    {0x20000018, Gate::Free, &commands::SetRfidData},  // ZOMA_Command_Set_RFID_Data
    {0x20000019, Gate::Lock, &commands::SetWhiteVideo},  // ZOMA_Command_Options_Set_WhiteVideo
    {0x2000001a, Gate::Device, &commands::CustomProcess},  // ZOMA_Command_CustomProcess
}};

}  // namespace

const CommandEntry* FindCommand(int32_t code) {
  auto it = std::lower_bound(kCommands.begin(), kCommands.end(), code,
                             [](const CommandEntry& e, int32_t c) { return e.code < c; });
  return it != kCommands.end() && it->code == code ? &*it : nullptr;
}

}  // namespace lumtar40

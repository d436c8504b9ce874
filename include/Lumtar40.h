/* Lumtar40: the main library of the Tavrin identity-document SDK.
 *
 * The C interface a host program uses: it loads libLumtar40.so, initialises
 * it, sets its callbacks, drives it with numeric commands and reads the
 * typed result containers it produces. Every function returns an integer
 * code of eZOMA_ErrorCodes unless said otherwise; nothing the library hands
 * out (containers, lists, texts) is freed by the host, except raw image
 * containers made with _AllocRawImageContainer.
 *
 * Records are packed to 4 bytes and shared byte for byte with the library.
 */
#ifndef TAVRIN_LUMTAR40_H
#define TAVRIN_LUMTAR40_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records ---------------------------------------------------------- */

#pragma pack(push, 4)

typedef struct tagLumtarBitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight; /* rows are stored bottom-up */
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
} LUMTAR_BITMAPINFOHEADER;

typedef struct tagLumtarRgbQuad {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
} LUMTAR_RGBQUAD;

/* The 1064-byte block in front of every image: header and 256 colours. */
typedef struct tagLumtarBitmapInfo {
  LUMTAR_BITMAPINFOHEADER bmiHeader;
  LUMTAR_RGBQUAD bmiColors[256];
} LUMTAR_BITMAPINFO;

/* An image: the information block and the pixel rows, each row padded to a
 * multiple of 4 bytes. */
typedef struct tagTRawImageContainer {
  LUMTAR_BITMAPINFO* bmi;
  uint8_t* bits;
} TRawImageContainer;

/* One typed result. `buffer` holds the record of the result type (for
 * ZOMA_ResultType_RawImage a TRawImageContainer); `XML_buffer` the XML or
 * JSON text last made for it with _CheckResult; `page_idx` the page of the
 * document (255: the whole document). */
typedef struct tagTResultContainer {
  uint32_t result_type;
  uint32_t light;
  uint32_t buf_length;
  uint8_t* buffer;
  uint32_t XML_length;
  uint8_t* XML_buffer;
  uint32_t list_idx;
  uint32_t page_idx;
} TResultContainer;

/* A counted array of containers: what the host hands in (host images,
 * external containers, chip results). */
typedef struct tagTResultContainerList {
  uint32_t Count;
  TResultContainer* List;
} TResultContainerList;

/* A counted array of container pointers: the library's result lists that
 * ZOMA_Command_Process, ZOMA_Command_Get_ResultsList and
 * ZOMA_Command_Get_ImageResultsList hand out. */
typedef struct tagTResultContainerPointersList {
  uint32_t Count;
  TResultContainer** List;
} TResultContainerPointersList;

/* The required OCR field list of ZOMA_Command_Device_SetRequiredOcrFields. */
typedef struct tagTRequiredOcrFields {
  uint32_t Count;
  int32_t* FieldTypes;
} TRequiredOcrFields;

#pragma pack(pop)

/* ---- Callbacks -------------------------------------------------------- */

/* Called for every result, synchronously on the thread that produced it; the
 * container is lent for the duration of the call. The two pointers are null
 * unless the library asks the host for an answer: then each points to a
 * 32-bit integer (0 on entry) that the host may set. */
typedef void (*LumtarResultCallback)(const TResultContainer* result, int32_t* postAction,
                                     int32_t* postActionParameter);
/* Called with a notification code of eZOMA_Notifications and its value. */
typedef void (*LumtarNotificationCallback)(int64_t code, int64_t value);

/* ---- Exported functions ----------------------------------------------- */

/* Major version in the high 16 bits, minor in the low 16 bits (8.4); 14 while
 * another call holds the library. */
int32_t _LibraryVersion(void);
/* modeCode may be null; windowParameter is passed through. 0, 1 when already
 * initialised, 14 busy, 54 failed. */
int32_t _Initialize(const int32_t* modeCode, intptr_t windowParameter);
/* 0, or 13 when not initialised. Waits for a running command to finish. */
int32_t _Free(void);
/* Either callback may be null. Always 0. */
int32_t _SetCallbackFunc(LumtarResultCallback resultCallback,
                         LumtarNotificationCallback notificationCallback);
/* Runs one command of eZOMA_Commands; `parameter` and `output` are read as
 * each command says (a value, or the address of a text, record or output
 * variable). */
int32_t _ExecuteCommand(int32_t command, intptr_t parameter, intptr_t output);
/* The index-th result of a type, with the output flags LUMTAR_OUTPUT_*;
 * param is the address of a UTF-8 path for LUMTAR_OUTPUT_FILE. Null when
 * there is none or the output failed. */
TResultContainer* _CheckResult(int32_t resultType, int32_t index, int32_t output, int64_t param);
/* Walks the items of a text or graphics result one per call (the container's
 * list_idx is the cursor): the item's field type, or a LUMTAR_STATUS_* code. */
int32_t _CheckResultFromList(TResultContainer* container, int32_t output, int64_t param);
/* How many results of the type _CheckResult can return. */
int32_t _ResultTypeAvailable(int32_t resultType);
/* A grey (8 bits) or colour (24 bits) image of the size, zero-filled; free it
 * with _FreeRawImageContainer. */
int32_t _AllocRawImageContainer(TRawImageContainer** container, int32_t width, int32_t height,
                                int32_t bitsPerPixel, int32_t pixelsPerMeter);
int32_t _FreeRawImageContainer(TRawImageContainer* container);
/* Accepted for compatibility; they do nothing and return 0. */
int32_t _SetLogFunction(void* function);
int32_t _SetNotifyFunction(void* function);

/* ---- Output flags of _CheckResult and _CheckResultFromList -------------- */

#define LUMTAR_OUTPUT_CONTAINER 0x0
#define LUMTAR_OUTPUT_CLIPBOARD 0x2
#define LUMTAR_OUTPUT_FILE 0x4
#define LUMTAR_OUTPUT_XML 0x10000
#define LUMTAR_OUTPUT_FILE_IMAGE 0x20000
#define LUMTAR_OUTPUT_JSON 0x80000
#define LUMTAR_OUTPUT_NO_INFO 0x100000

/* Status codes of _CheckResultFromList. */
#define LUMTAR_STATUS_NOT_FOUND (-1)
#define LUMTAR_STATUS_END_OF_LIST (-2)
#define LUMTAR_STATUS_INVALID (-3)
#define LUMTAR_STATUS_WRITE_FAILED (-5)
#define LUMTAR_STATUS_EMPTY_PATH (-6)
#define LUMTAR_STATUS_CLIPBOARD_ERROR (-7)
#define LUMTAR_STATUS_CLIPBOARD_MEMORY (-8)
#define LUMTAR_STATUS_NOT_SUPPORTED (-9)

/* The mode code of _Initialize that leaves out the MRZ detector. */
#define LUMTAR_REDUCED_CAPABILITY_MODE 0x5c27f90e

/* ---- Codes -------------------------------------------------------------- */

enum eZOMA_Commands {
  ZOMA_Command_Device_Count                              = 1,
  ZOMA_Command_Device_Features                           = 2,
  ZOMA_Command_Device_RefreshList                        = 3,
  ZOMA_Command_Device_ActiveIndex                        = 4,
  ZOMA_Command_Device_Connect                            = 5,
  ZOMA_Command_Device_Disconnect                         = 6,
  ZOMA_Command_Device_Light_ScanList_Clear               = 7,
  ZOMA_Command_Device_Light_ScanList_AddTo               = 8,
  ZOMA_Command_Device_Light_TurnOn                       = 9,
  ZOMA_Command_Device_LED                                = 11,
  ZOMA_Command_Device_Set_ParamLowLight                  = 12,
  ZOMA_Command_Device_Get_ParamLowLight                  = 13,
  ZOMA_Command_Device_PlaySound                          = 15,
  ZOMA_Command_Device_Calibration                        = 21,
  ZOMA_Command_Device_Light_ScanList_Default             = 22,
  ZOMA_Command_Device_Light_ScanList_Count               = 23,
  ZOMA_Command_Device_Light_ScanList_Item                = 24,
  ZOMA_Command_Process                                   = 25,
  ZOMA_Command_Options_GraphicFormat_Count               = 26,
  ZOMA_Command_Options_GraphicFormat_Name                = 27,
  ZOMA_Command_Options_GraphicFormat_Select              = 28,
  ZOMA_Command_Options_GetSDKCapabilities                = 30,
  ZOMA_Command_Options_GraphicFormat_ActiveIndex         = 32,
  ZOMA_Command_Options_Set_MRZTestQualityParams          = 34,
  ZOMA_Command_Options_Get_MRZTestQualityParams          = 35,
  ZOMA_Command_ProcessImagesList                         = 36,
  ZOMA_Command_Options_Get_DBDirectory                   = 37,
  ZOMA_Command_Options_Set_DBDirectory                   = 38,
  ZOMA_Command_Options_Set_CurrentDocumentType           = 39,
  ZOMA_Command_Options_Get_CurrentDocumentType           = 40,
  ZOMA_Command_Options_Set_CustomDocTypeMode             = 41,
  ZOMA_Command_Options_Get_CustomDocTypeMode             = 42,
  ZOMA_Command_Get_DocumentsInfoList                     = 43,
  ZOMA_Command_OCRLexicalAnalyze                         = 44,
  ZOMA_Command_Device_IsCalibrated                       = 45,
  ZOMA_Command_Options_Set_CheckResultHeight             = 46,
  ZOMA_Command_Device_Set_WorkingVideoMode               = 48,
  ZOMA_Command_Device_Get_WorkingVideoMode               = 49,
  ZOMA_Command_Options_Set_AuthenticityCheckMode         = 50,
  ZOMA_Command_Options_Get_AuthenticityCheckMode         = 51,
  ZOMA_Command_Options_Get_BatteryStatus                 = 52,
  ZOMA_Command_Options_GetSDKAuthCapabilities            = 53,
  ZOMA_Command_Options_BuildExtLog                       = 64,
  ZOMA_Command_Device_SetFrequencyDivider                = 65,
  ZOMA_Command_Device_Get_DriverVersion                  = 66,
  ZOMA_Command_Device_APM_Mode                           = 68,
  ZOMA_Command_Device_UseVideoDetection                  = 69,
  ZOMA_Command_ExpertAnalyze                             = 70,
  ZOMA_Command_ClearResults                              = 71,
  ZOMA_Command_Options_GraphicFormat_SetCompressionRatio = 72,
  ZOMA_Command_Options_GraphicFormat_GetCompressionRatio = 73,
  ZOMA_Command_Process_Cancel                            = 74,
  ZOMA_Command_ExcludeCapabilities                       = 75,
  ZOMA_Command_ExcludeAuthCapabilities                   = 76,
  ZOMA_Command_MakeSingleShot                            = 77,
  ZOMA_Command_Device_GetFrequencyDivider                = 78,
  ZOMA_Command_ComplexAuthenticityCheck                  = 79,
  ZOMA_Command_Options_Set_GlareCompensation             = 80,
  ZOMA_Command_Options_Set_ExtendProcessingModes         = 81,
  ZOMA_Command_Options_Get_AppendVisa                    = 82,
  ZOMA_Command_Options_Set_AppendVisa                    = 83,
  ZOMA_Command_Options_Set_MultiPageProcessingMode       = 84,
  ZOMA_Command_Device_Get_Calibration_FrequencyDivider   = 85,
  ZOMA_Command_PortraitGraphicalAnalyze                  = 86,
  ZOMA_Command_Options_Set_SmartUV                       = 87,
  ZOMA_Command_Options_Set_RotateResultImages            = 88,
  ZOMA_Command_BSIDocCheckXML                            = 89,
  ZOMA_Command_Options_Get_QuickMrzProcessing            = 90,
  ZOMA_Command_Options_Set_QuickMrzProcessing            = 91,
  ZOMA_Command_Device_SetVideoDetectionDivider           = 92,
  ZOMA_Command_Device_GetVideoDetectionDivider           = 93,
  ZOMA_Command_Device_SetRequiredOcrFields               = 94,
  ZOMA_Command_Device_GetRequiredOcrFields               = 95,
  ZOMA_Command_Options_Get_BatteryNumber                 = 96,
  ZOMA_Command_Options_Get_QuickBoardingPassProcessing   = 97,
  ZOMA_Command_Options_Set_QuickBoardingPassProcessing   = 98,
  ZOMA_Command_Options_Set_WaitForReadingComplete        = 99,
  ZOMA_Command_ReadingComplete                           = 100,
  ZOMA_Command_Options_Get_LexAnalysisDepth              = 101,
  ZOMA_Command_Options_Set_LexAnalysisDepth              = 102,
  ZOMA_Command_Options_Get_LexDateFormat                 = 103,
  ZOMA_Command_Options_Set_LexDateFormat                 = 104,
  ZOMA_Command_Device_Get_GetJpegImages                  = 105,
  ZOMA_Command_Device_Set_GetJpegImages                  = 106,
  ZOMA_Command_BSIDocCheckXMLv2                          = 107,
  ZOMA_Command_Options_Get_TrustDPI                      = 108,
  ZOMA_Command_Options_Set_TrustDPI                      = 109,
  ZOMA_Command_Options_Get_LexParams                     = 110,
  ZOMA_Command_Options_Set_LexParams                     = 111,
  ZOMA_Command_Options_Get_StopOnBadInputImage           = 112,
  ZOMA_Command_Options_Set_StopOnBadInputImage           = 113,
  ZOMA_Command_Set_ProcessParametersJson                 = 114,
  ZOMA_Command_Options_Set_VideodetectionLowSensibility  = 115,
  ZOMA_Command_Options_Set_TrustVideodetectionResult     = 116,
  ZOMA_Command_Device_Get_LED                            = 117,
  ZOMA_Command_Get_DatabaseInfo                          = 118,
  ZOMA_Command_Device_Fingerprints_Scan                  = 119,
  ZOMA_Command_Fingerprints_Compare                      = 120,
  ZOMA_Command_Add_External_Containers                   = 121,
  ZOMA_Command_Fingerprints_Search                       = 122,
  ZOMA_Command_Options_Set_PrivateSaving                 = 0x20000000,
  ZOMA_Command_Options_Set_PrivateSavingMinDiskLimit     = 0x20000001,
  ZOMA_Command_Options_Set_PrivateSavingFormat           = 0x20000002,
  ZOMA_Command_Options_Set_PrivateReCheckMRZ             = 0x20000003,
  ZOMA_Command_Options_ProcessFileList                   = 0x20000004,
  ZOMA_Command_Options_Set_PrivateDemosaicType           = 0x20000005,
  ZOMA_Command_Options_Set_VideoState                    = 0x20000006,
  ZOMA_Command_Options_Set_UserData                      = 0x20000007,
  ZOMA_Command_Options_Get_UserData                      = 0x20000008,
  ZOMA_Command_Set_OVI                                   = 0x20000009,
  ZOMA_Command_UseSideCalibrationLight                   = 0x2000000A,
  ZOMA_Command_Options_Set_MRZ_Schema                    = 0x2000000B,
  ZOMA_Command_Options_Set_DocType_Schema                = 0x2000000C,
  ZOMA_Command_Options_Use_Custom_Demosaic               = 0x2000000D,
  ZOMA_Command_Options_Set_MRZ_LimitFonts                = 0x2000000E,
  ZOMA_Command_Get_ImageResultsList                      = 0x2000000F,
  ZOMA_Command_Get_ResultsList                           = 0x20000010,
  ZOMA_Command_Options_SetFaceDetection                  = 0x20000011,
  ZOMA_Command_Options_SetDocumentLocationSettings       = 0x20000012,
  ZOMA_Command_Options_Set_ExplicitChildDocumentMode     = 0x20000013,
  ZOMA_Command_StartNewDocument                          = 0x20000014,
  ZOMA_Command_Options_Set_BarcodesBeforeDocType         = 0x20000015,
  ZOMA_Command_Get_DatabaseVersion                       = 0x20000016,
  ZOMA_Command_Get_DatabaseId                            = 0x20000017,
  ZOMA_Command_Set_RFID_Data                             = 0x20000018,
  ZOMA_Command_Options_Set_WhiteVideo                    = 0x20000019,
  ZOMA_Command_CustomProcess                             = 0x2000001A,
};

enum eZOMA_ErrorCodes {
  ZOMA_Error_NoError                      = 0,
  ZOMA_Error_AlreadyDone                  = 1,
  ZOMA_Error_NoGraphManager               = 2,
  ZOMA_Error_CantRegisterMessages         = 3,
  ZOMA_Error_NoServiceManager             = 4,
  ZOMA_Error_CantConnectServiceManager    = 6,
  ZOMA_Error_CantCreateDeviceLibraryEvent = 9,
  ZOMA_Error_InvalidParameter             = 12,
  ZOMA_Error_NotInitialized               = 13,
  ZOMA_Error_Busy                         = 14,
  ZOMA_Error_NotEnoughMemory              = 17,
  ZOMA_Error_BadVideo                     = 20,
  ZOMA_Error_ScanAborted                  = 21,
  ZOMA_Error_CantRecognizeDocumentType    = 22,
  ZOMA_Error_CantSetupSensor              = 24,
  ZOMA_Error_NotTrueColorDesktop          = 25,
  ZOMA_Error_NotAvailable                 = 26,
  ZOMA_Error_DeviceError                  = 27,
  ZOMA_Error_DeviceDisconnected           = 32,
  ZOMA_Error_WrongThreadContext           = 48,
  ZOMA_Error_COMServers                   = 49,
  ZOMA_Error_NoDocumentReadersFound       = 50,
  ZOMA_Error_NoTranslationMngr            = 51,
  ZOMA_Error_NoActiveDevice               = 52,
  ZOMA_Error_ConnectingDevice             = 53,
  ZOMA_Error_Failed                       = 54,
  ZOMA_Error_LightIsNotAllowed            = 55,
  ZOMA_Error_ImageIOError                 = 56,
  ZOMA_Error_CantStoreCalibrationData     = 57,
  ZOMA_Error_DeviceNotCalibrated          = 58,
  ZOMA_Error_CantCompensateDistortion     = 59,
  ZOMA_Error_OperationCancelled           = 60,
  ZOMA_Error_CantLocateDocumentBounds     = 61,
  ZOMA_Error_CantRefineImages             = 62,
  ZOMA_Error_CantCropRotateImages         = 63,
  ZOMA_Error_IncompleteImagesList         = 64,
  ZOMA_Error_CantReadMRZ                  = 65,
  ZOMA_Error_CantFindBarcodes             = 66,
  ZOMA_Error_DeviceIDNotSupported         = 67,
  ZOMA_Error_DeviceIDNotStored            = 68,
  ZOMA_Error_DeviceDriver                 = 69,
  ZOMA_Error_Calibration_OpenLid          = 70,
  ZOMA_Error_Calibration_Brightness       = 71,
  ZOMA_Error_Calibration_WhiteBalance     = 72,
  ZOMA_Error_Calibration_TargetPosition   = 73,
  ZOMA_Error_Calibration_LightBlank       = 74,
  ZOMA_Error_Calibration_LightDistortion  = 75,
  ZOMA_Error_Calibration_LightLevel       = 76,
  ZOMA_Error_Calibration_LightLevelHigh   = 77,
  ZOMA_Error_Calibration_LightLevelLow    = 78,
  ZOMA_Error_VD67CameraAbsent             = 80,
  ZOMA_Error_NotImplemented               = 81,
  ZOMA_Error_RemoveDocument               = 82,
};

enum eZOMA_Notifications {
  ZOMA_Notification_Error                      = 0,
  ZOMA_Notification_DeviceDisconnected         = 1,
  ZOMA_Notification_DocumentReady              = 2,
  ZOMA_Notification_Scanning                   = 4,
  ZOMA_Notification_Calibration                = 8,
  ZOMA_Notification_CalibrationProgress        = 9,
  ZOMA_Notification_CalibrationStep            = 10,
  ZOMA_Notification_EnumeratingDevices         = 12,
  ZOMA_Notification_ConnectingDevice           = 13,
  ZOMA_Notification_DocumentCanBeRemoved       = 14,
  ZOMA_Notification_LidOpen                    = 15,
  ZOMA_Notification_Processing                 = 16,
  ZOMA_Notification_DownloadingCalibrationInfo = 17,
  ZOMA_Notification_OperationProgress          = 19,
  ZOMA_Notification_LatestAvailableSDK         = 20,
  ZOMA_Notification_LatestAvailableDatabase    = 21,
  ZOMA_Notification_VideoFrame                 = 22,
  ZOMA_Notification_CompatibilityMode          = 23,
};

enum eZOMA_ResultTypes {
  ZOMA_ResultType_Empty                       = 0,
  ZOMA_ResultType_RawImage                    = 1,
  ZOMA_ResultType_FileImage                   = 2,
  ZOMA_ResultType_MRZ_OCR_Extended            = 3,
  ZOMA_ResultType_BarCodes                    = 5,
  ZOMA_ResultType_Graphics                    = 6,
  ZOMA_ResultType_MRZ_TestQuality             = 7,
  ZOMA_ResultType_DocumentTypesCandidates     = 8,
  ZOMA_ResultType_ChosenDocumentTypeCandidate = 9,
  ZOMA_ResultType_DocumentsInfoList           = 10,
  ZOMA_ResultType_OCRLexicalAnalyze           = 15,
  ZOMA_ResultType_RawUncroppedImage           = 16,
  ZOMA_ResultType_Visual_OCR_Extended         = 17,
  ZOMA_ResultType_BarCodes_TextData           = 18,
  ZOMA_ResultType_BarCodes_ImageData          = 19,
  ZOMA_ResultType_Authenticity                = 20,
  ZOMA_ResultType_ExpertAnalyze               = 21,
  ZOMA_ResultType_OCRLexicalAnalyzeEx         = 22,
  ZOMA_ResultType_EOSImage                    = 23,
  ZOMA_ResultType_Bayer                       = 24,
  ZOMA_ResultType_MagneticStripe              = 25,
  ZOMA_ResultType_MagneticStripe_TextData     = 26,
  ZOMA_ResultType_FieldFileImage              = 27,
  ZOMA_ResultType_DatabaseCheck               = 28,
  ZOMA_ResultType_FingerprintTemplateISO      = 29,
  ZOMA_ResultType_InputImageQuality           = 30,
  ZOMA_ResultType_DeviceInfo                  = 31,
  ZOMA_ResultType_LivePortrait                = 32,
  ZOMA_ResultType_Status                      = 33,
  ZOMA_ResultType_Portrait_Comparison         = 34,
  ZOMA_ResultType_ExtPortrait                 = 35,
  ZOMA_ResultType_Text                        = 36,
  ZOMA_ResultType_Images                      = 37,
  ZOMA_ResultType_FingerPrints                = 38,
  ZOMA_ResultType_FingerPrint_Comparison      = 39,
  ZOMA_ResultType_FaceDatabaseCheck           = 40,
  ZOMA_ResultType_FingerprintDatabaseCheck    = 41,
  ZOMA_ResultType_BarcodePosition             = 62,
  ZOMA_ResultType_BSI_XML_v2                  = 73,
  ZOMA_ResultType_DocumentPosition            = 85,
  ZOMA_ResultType_BSI_XML                     = 92,
  ZOMA_ResultType_Custom                      = 100,
  RFID_ResultType_RFID_RawData                = 101,
  RFID_ResultType_RFID_TextData               = 102,
  RFID_ResultType_RFID_ImageData              = 103,
  RFID_ResultType_RFID_BinaryData             = 104,
  RFID_ResultType_RFID_OriginalGraphics       = 105,
  RFID_ResultType_RFID_DTC_VC                 = 109,
  ZOMA_ResultType_mDL_Device_RawResponse      = 120,
  ZOMA_ResultType_mDL_Device_ParsedReponse    = 121,
};

#ifdef __cplusplus
}
#endif

#endif /* TAVRIN_LUMTAR40_H */

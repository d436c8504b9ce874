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

/* ---- The document reference viewer -------------------------------------
 * Present when the viewer library is installed (registry key
 * "Software\Tavrin\Zelm"); every call answers 26 without it. None waits
 * for a running command. */
/* 0; 26 without the viewer, the library or capability 0x80; 54 when the
 * viewer fails. */
int32_t _ZelmUser_Connect(intptr_t host);
/* 0; 26 without the viewer; -1 when the library is not initialised. */
int32_t _ZelmUser_Disconnect(void);
/* Shows (show != 0, then sized) or hides the viewer's panel. 0; 26 when not
 * connected. */
int32_t _ZelmUser_UpdateWindow(int32_t width, int32_t height, int32_t show, intptr_t panel);
/* Passed to the viewer's panel as they are. 0; 26 without the viewer. */
int32_t _ZelmUser_UpdatePanel(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
/* Shows the reference of a country code and MRZ document code (or null).
 * 0 when shown; 26 otherwise. */
int32_t _ZelmUser_SelectDocument(const char* country, const char* documentCode, int32_t value);
/* The same with a 28-byte selection record of the host. 0 when shown; 12 for
 * null (when connected); 26 otherwise. */
int32_t _ZelmUser_SelectDocument2(const void* selection);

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
  // The custom module request: P is a zero-terminated JSON request, O the
  // address of a `const char*` that must be null on entry and receives the
  // answer (container-list JSON, owned by the library until the next custom
  // request). Needs a connected reader (the virtual reader will do).
  //   {"command": N, "images": [{"light": 6, "pageIdx": 0, "data": "<Base64
  //    of an image file>"}], "List": [<containers as JSON>], ...}
  // runs the in-library module command N on those containers (the request's
  // other members are the module's parameters) and answers the inputs with
  // each result type the module produced replaced by its output. It
  // answers 0 when the command did its work, ZOMA_Error_IncompleteImagesList
  // (with what the series gave so far) when the command took its input and
  // is not finished yet (a frame of a series not confirmed yet, a scenario
  // still going on), and ZOMA_Error_Failed (with an empty
  // list) when it failed or made nothing, whatever code of its own the
  // module answered (the README names each). "copyToResults": true also
  // adds the answer to the library's results. The barcode module commands:
  //   2281  barcode front module, read a document page with every reader
  //         (PDF417, linear, QR/Aztec/DataMatrix, JAB Code); one barcode
  //         container (ZOMA_ResultType_BarCodes) with a field per code
  //   2282  the same for a video frame (state kept between frames)
  //   2283  a barcode given as JSON: {"barcodeData": {"type", "data",
  //         "base64"}}
  //   2201  PDF417 reader alone, document page (2202: video frame); a
  //         field's data module 0 holds the decoded data (UTF-8 when the
  //         symbol names a character set by ECI), a data module of type 4
  //         the Macro PDF417 segment (file id as text, segment index in
  //         mReserved1, 1 in mReserved2 for the last segment)
  //   2251  linear (1D) reader alone (2253: video frame)
  //   2271  QR/Aztec/DataMatrix reader alone (2272: video frame)
  //   14702 JAB Code reader alone
  //   1101  payload conversion of the barcode container given in "List":
  //         the parsed document fields (ZOMA_ResultType_BarCodes_TextData)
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

/* ---- Chip interface ----------------------------------------------------
 * A second plain-function interface for the contactless chip: initialise it
 * once, set a notification callback, drive it with numbered commands
 * (RFID_Command_*), free it. Results are 32-bit codes: 1 success, 2 already
 * done, 0xFFFFFFFF failed, 0x80000000 and above errors. Each function is
 * also exported with a leading underscore (the context setter as
 * _RFID_SetCallbackWithContextFunc). Pointer-sized arguments are intptr_t;
 * wide texts handed out (reader names, PKD folders, code transcriptions) are
 * UTF-16. A call made while another thread is inside the interface answers
 * RFID_Error_Busy (0x8001000B). */

typedef void (*RFIDNotificationCallback)(uint32_t code, intptr_t value);
typedef void (*RFIDNotificationContextCallback)(uint32_t code, intptr_t value, void* context);

/* 0x30006: version 3.6. */
uint32_t RFID_LibraryVersion(void);
/* 1, or 2 when already initialised (nothing changes then). */
uint32_t RFID_Initialize(int32_t detectionMode);
/* 1; 2 when not initialised; RFID_Error_Busy inside the callback. */
uint32_t RFID_Free(void);
void RFID_SetCallbackFunc(RFIDNotificationCallback callback);
void RFID_SetCallbackContextFunc(RFIDNotificationContextCallback callback, void* context);
uint32_t RFID_ExecuteCommand(uint32_t command, intptr_t parameter, intptr_t result);
/* The chip result queries: null (0) until the chip results are available. */
intptr_t RFID_CheckResult(uint32_t resultType, uint32_t output, intptr_t destination);
int32_t RFID_CheckResultFromList(TResultContainer* container, uint32_t flags, intptr_t destination);

/* Codes of RFID_ExecuteCommand. */
enum eRFID_Commands {
  RFID_Command_BuildLog                            = 0x00000019,
  RFID_Command_FlushLog                            = 0x00000020,
  RFID_Command_LogDirectory                        = 0x00000021,
  RFID_Command_UseDeviceDriverLog                  = 0x00000022,
  RFID_Command_Get_CodeTranscription               = 0x00000103,
  RFID_Command_Get_AvailableGraphicFormats         = 0x00000013,
  RFID_Command_Get_DeviceCount                     = 0x00000001,
  RFID_Command_Get_CurrentDevice                   = 0x00000002,
  RFID_Command_Set_CurrentDevice                   = 0x00000003,
  RFID_Command_SelectDeviceByName                  = 0x00000040,
  RFID_Command_SelectDeviceBySN                    = 0x00000041,
  RFID_Command_Get_DeviceDescription               = 0x00000016,
  RFID_Command_Get_DeviceFirmwareVersion           = 0x00000007,
  RFID_Command_Get_DeviceDriverVersion             = 0x00000017,
  RFID_Command_Get_DeviceSN                        = 0x00000042,
  RFID_Command_Get_DeviceInstanceID                = 0x00000100,
  RFID_Command_Get_ParentInstanceID                = 0x00000101,
  RFID_Command_Get_DeviceHardwareID                = 0x00000102,
  RFID_Command_Set_DetectionMode                   = 0x00000081,
  RFID_Command_Set_DeviceConnectionMode            = 0x00000082,
  RFID_Command_Get_OperationalBaudRate             = 0x00000014,
  RFID_Command_Set_OperationalBaudRate             = 0x00000015,
  RFID_Command_GetTransferBufferSize               = 0x00000055,
  RFID_Command_SetTransferBufferSize               = 0x00000054,
  RFID_Command_Layer1_4_Param_Set                  = 0x00004000,
  RFID_Command_Layer1_4_Param_Get                  = 0x00004001,
  RFID_Command_ReadCardProperties                  = 0x00000004,
  RFID_Command_ReadCardPropertiesExt               = 0x00000069,
  RFID_Command_ReadCardPropertiesExt2              = 0x00000080,
  RFID_Command_DocumentDone                        = 0x0000000A,
  RFID_Command_CancelReading                       = 0x0000001A,
  RFID_Command_IsDocument                          = 0x0000000B,
  RFID_PrivateCommand_SendData                     = 0x10000001,
  RFID_Command_SetCryptKey                         = 0x00000008,
  RFID_Command_GetCryptKey                         = 0x00000009,
  RFID_Command_SetMIFARE_KeyMode                   = 0x0000000F,
  RFID_Command_GetMIFARE_KeyMode                   = 0x00000010,
  RFID_Command_SetMIFARE_KeyTable                  = 0x00000011,
  RFID_Command_GetMIFARE_KeyTable                  = 0x00000012,
  RFID_Command_SetUserDefinedFilesToRead           = 0x00000060,
  RFID_Command_ReadProtocol4                       = 0x00000005,
  RFID_Command_ReadProtocol3                       = 0x00000006,
  RFID_Command_Set_CheckResultHeight               = 0x0000002E,
  RFID_Command_SetDataProcessingLevel              = 0x00000050,
  RFID_Command_GetDataProcessingLevel              = 0x00000051,
  RFID_Command_Set_OnlineTAToSignDataType          = 0x00000074,
  RFID_Command_Get_OnlineTAToSignDataType          = 0x00000075,
  RFID_Command_Set_ProfilerType                    = 0x00000070,
  RFID_Command_Get_ProfilerType                    = 0x00000071,
  RFID_Command_Set_Processing_Amendment            = 0x00000078,
  RFID_Command_Set_ParsedCustomDataType            = 0x00000079,
  RFID_Command_Set_UseShortFileID                  = 0x0000007C,
  RFID_Command_Get_UseShortFileID                  = 0x0000007D,
  RFID_Command_Set_Graphics_CompressionRatio       = 0x0000007E,
  RFID_Command_Get_Graphics_CompressionRatio       = 0x0000007F,
  RFID_Command_ClearResults                        = 0x0000001B,
  RFID_Command_Set_Default_Params                  = 0x00005002,
  RFID_Command_Set_PassivePKD                      = 0x00000032,
  RFID_Command_Get_PassivePKD                      = 0x00000033,
  RFID_Command_Set_EAC_PKD                         = 0x00000034,
  RFID_Command_Get_EAC_PKD                         = 0x00000035,
  RFID_Command_Set_UseExternalDS                   = 0x00000062,
  RFID_Command_Get_UseExternalDS                   = 0x00000063,
  RFID_Command_Set_UseExternalCSCA                 = 0x0000007A,
  RFID_Command_Get_UseExternalCSCA                 = 0x0000007B,
  RFID_Command_Set_TrustedPKD                      = 0x0000006B,
  RFID_Command_Get_TrustedPKD                      = 0x0000006A,
  RFID_Command_Set_LoadCRLFromRemote               = 0x0000006C,
  RFID_Command_Get_LoadCRLFromRemote               = 0x0000006D,
  RFID_Command_PKD_BeginUpdate                     = 0x00002000,
  RFID_Command_PKD_AddResource                     = 0x00002001,
  RFID_Command_PKD_Refresh                         = 0x00002002,
  RFID_Command_PKD_Clear                           = 0x00002003,
  RFID_Command_PKD_EndUpdate                       = 0x00002004,
  RFID_Command_PKD_CheckResource                   = 0x00002005,
  RFID_Command_Set_TCC_Params                      = 0x00005000,
  RFID_Command_Set_Reprocessing_Params             = 0x00005001,
  RFID_Command_Session_Open                        = 0x00001000,
  RFID_Command_Session_SetTerminalType             = 0x00001009,
  RFID_Command_Session_SetProcedureType            = 0x0000100A,
  RFID_Command_Session_SetAccessKey                = 0x00001008,
  RFID_Command_Session_SelectApplication           = 0x00001001,
  RFID_Command_Session_AccessControlProc           = 0x00001002,
  RFID_Command_Session_SelectFile                  = 0x00001041,
  RFID_Command_Session_ReadFile                    = 0x00001003,
  RFID_Command_Session_PA_CheckSO                  = 0x00001004,
  RFID_Command_Session_PA_CheckFile                = 0x00001005,
  RFID_Command_Session_PA_IsFileCheckAvailable     = 0x00001012,
  RFID_Command_Session_PA_CrossCheck               = 0x00001042,
  RFID_Command_Session_ReadMifare                  = 0x00001007,
  RFID_Command_Session_ReadSAM                     = 0x00001040,
  RFID_Command_Session_WriteFile                   = 0x0000100B,
  RFID_Command_Session_Verify                      = 0x0000100C,
  RFID_Command_Session_Password_ChangePIN          = 0x0000100D,
  RFID_Command_Session_Password_ChangeCAN          = 0x0000100E,
  RFID_Command_Session_Password_UnblockPIN         = 0x0000100F,
  RFID_Command_Session_Password_ActivatePIN        = 0x00001010,
  RFID_Command_Session_Password_DeactivatePIN      = 0x00001011,
  RFID_Command_Session_eSign_CreatePIN             = 0x00001020,
  RFID_Command_Session_eSign_ChangePIN             = 0x00001021,
  RFID_Command_Session_eSign_UnblockPIN            = 0x00001022,
  RFID_Command_Session_eSign_TerminatePIN          = 0x00001023,
  RFID_Command_Session_eSign_VerifyPIN             = 0x00001024,
  RFID_Command_Session_eSign_GenerateKeyPair       = 0x00001025,
  RFID_Command_Session_eSign_TerminateKeyPair      = 0x00001026,
  RFID_Command_Session_eSign_SignData              = 0x00001027,
  RFID_Command_Session_Close                       = 0x00001006,
  /* Session data block. SaveData: parameter {buffer, 32-bit size}, result
     the session; a null buffer (or one too small) asks for the size, which
     is always returned. LoadData and LoadData_Reparse: parameter {data,
     32-bit length}, result where the session pointer is written. A loaded
     block is copied into the library, checked whole and only then relocated
     there: the host's bytes are never changed or referred to afterwards.
     Without re-parsing, the session handed back and every result taken from
     it live in the library's copy until the next load or RFID_Free. */
  RFID_Command_Session_SaveData                    = 0x00001031,
  RFID_Command_Session_LoadData                    = 0x00001030,
  RFID_Command_Session_LoadData_Reparse            = 0x00001032,
  RFID_Command_Scenario_Process                    = 0x00003000,
  RFID_Command_Scenario_ProcessRequest             = 0x00003001,
  RFID_Command_ParseRawData                        = 0x00000018,
  RFID_Command_CheckVDSData                        = 0x00000090,
  RFID_Command_CheckSignature                      = 0x00000091,
  RFID_Command_ParseDTC_VC                         = 0x00000092,
};

/* Result codes that every chip host meets. */
enum eRFID_ErrorCodes {
  RFID_Error_NoError                       = (int32_t)0x00000001,
  RFID_Error_AlreadyDone                   = (int32_t)0x00000002,
  RFID_Error_Failed                        = (int32_t)0xFFFFFFFF,
  RFID_Error_NoChipDetected                = (int32_t)0x80010001,
  RFID_Error_NotAvailable                  = (int32_t)0x80010002,
  RFID_Error_InvalidParameter              = (int32_t)0x80010004,
  RFID_Error_NotInitialized                = (int32_t)0x80010005,
  RFID_Error_NotEnoughMemory               = (int32_t)0x80010006,
  RFID_Error_NotEnoughData                 = (int32_t)0x80010007,
  RFID_Error_InvalidDirectory              = (int32_t)0x80010008,
  RFID_Error_UnknownCommand                = (int32_t)0x80010009,
  RFID_Error_FileIOError                   = (int32_t)0x8001000A,
  RFID_Error_Busy                          = (int32_t)0x8001000B,
  RFID_Error_OldFirmware                   = (int32_t)0x8001000C,
  RFID_Error_PCSC_Failed                   = (int32_t)0x80020000,
  RFID_Error_PCSC_ReaderNotAvailable       = (int32_t)0x80020001,
  RFID_Error_PCSC_CantConnectCard          = (int32_t)0x80020002,
  RFID_Error_PCSC_CardIsNotConnected       = (int32_t)0x80020003,
  RFID_Error_PCSC_OperationCancelled       = (int32_t)0x80020004,
  RFID_Error_PCSC_CardIsBusy               = (int32_t)0x80020005,
  RFID_Error_PCSC_FailedSCard              = (int32_t)0x80020006,
  RFID_Error_PCSC_ExtLe_Failed             = (int32_t)0x80020010,
  RFID_Error_NotPerformed                  = (int32_t)0x83000000,
  RFID_Error_Session_IsClosed              = (int32_t)0x83000001,
  /* Secure messaging was lost during the reading (an answer without the
     chip's MAC, or the chip reporting secure-messaging errors): nothing was
     read after it, and no command is sent until access control runs again. */
  RFID_LAYER6_SM_SESSION_LOST              = (int32_t)0x86000205,
};

/* Passive authentication, per object and per session.

   The PA_Status of a data file, a signer info (RFID_SignerInfo_Ex) and a
   certificate says what the check of that one object found:
     RFID_Error_NoError (1)            data file: its hash was checked and is
                                       equal; signer info: its signature holds
                                       over the security object; certificate:
                                       its signature holds;
     RFID_Error_Failed (0xFFFFFFFF)    the hash differs, the signature does
                                       not hold;
     RFID_Error_NotAvailable           nothing to check against (a file that
                                       no security object hashes, or no
                                       security object at all);
     RFID_Error_NotPerformed           not checked (yet).
   A signature that holds says nothing about trust: an untrusted or missing
   CSCA, an expired or revoked signer, a messageDigest that does not match
   are notifications of the signer info (ntfLDS_Auth_SignerInfo_* and
   ntfLDS_ASN_SignerInfo_MessageDigestAttr_*).

   The session's PA verdict (RFID_Session_Data_Status, "PA") weighs all of
   them: 1 only when every security object read verifies and chains to a
   trusted CSCA (no untrusted or missing root, no revoked or badly signed
   certificate, no messageDigest finding) and every data group read of the
   active application has its hash checked and equal; 0 when any signer,
   object or data group fails, or a read failed (secure messaging lost
   included); 2 (not checked) when something read could not be checked, for
   example data groups read without EF.SOD or groups no security object
   hashes (as the eDTC's). */

#ifdef __cplusplus
}
#endif

#endif /* TAVRIN_LUMTAR40_H */

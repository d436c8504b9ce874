#include "modularity/PublicNames.h"

#include <gtest/gtest.h>

#include <string>

using namespace common::modularity;

namespace {

struct NameCase {
  uint64_t code;
  const char* name;
};

// Representative rows of each table, from both ends, gaps and both command
// ranges.
constexpr NameCase kCommands[] = {
    {1, "ZOMA_Command_Device_Count"},
    {2, "ZOMA_Command_Device_Features"},
    {9, "ZOMA_Command_Device_Light_TurnOn"},
    {11, "ZOMA_Command_Device_LED"},
    {15, "ZOMA_Command_Device_PlaySound"},
    {21, "ZOMA_Command_Device_Calibration"},
    {25, "ZOMA_Command_Process"},
    {30, "ZOMA_Command_Options_GetSDKCapabilities"},
    {36, "ZOMA_Command_ProcessImagesList"},
    {44, "ZOMA_Command_OCRLexicalAnalyze"},
    {53, "ZOMA_Command_Options_GetSDKAuthCapabilities"},
    {64, "ZOMA_Command_Options_BuildExtLog"},
    {70, "ZOMA_Command_ExpertAnalyze"},
    {74, "ZOMA_Command_Process_Cancel"},
    {89, "ZOMA_Command_BSIDocCheckXML"},
    {100, "ZOMA_Command_ReadingComplete"},
    {107, "ZOMA_Command_BSIDocCheckXMLv2"},
    {114, "ZOMA_Command_Set_ProcessParametersJson"},
    {118, "ZOMA_Command_Get_DatabaseInfo"},
    {122, "ZOMA_Command_Fingerprints_Search"},
    {0x20000000, "ZOMA_Command_Options_Set_PrivateSaving"},
    {0x20000004, "ZOMA_Command_Options_ProcessFileList"},
    {0x2000000A, "ZOMA_Command_UseSideCalibrationLight"},
    {0x2000000F, "ZOMA_Command_Get_ImageResultsList"},
    {0x20000014, "ZOMA_Command_StartNewDocument"},
    {0x20000018, "ZOMA_Command_Set_RFID_Data"},
    {0x2000001A, "ZOMA_Command_CustomProcess"},
};

constexpr NameCase kNotifications[] = {
    {0, "ZOMA_Notification_Error"},
    {1, "ZOMA_Notification_DeviceDisconnected"},
    {2, "ZOMA_Notification_DocumentReady"},
    {4, "ZOMA_Notification_Scanning"},
    {8, "ZOMA_Notification_Calibration"},
    {12, "ZOMA_Notification_EnumeratingDevices"},
    {15, "ZOMA_Notification_LidOpen"},
    {17, "ZOMA_Notification_DownloadingCalibrationInfo"},
    {19, "ZOMA_Notification_OperationProgress"},
    {22, "ZOMA_Notification_VideoFrame"},
    {23, "ZOMA_Notification_CompatibilityMode"},
};

constexpr NameCase kResultTypes[] = {
    {0, "ZOMA_ResultType_Empty"},
    {1, "ZOMA_ResultType_RawImage"},
    {3, "ZOMA_ResultType_MRZ_OCR_Extended"},
    {5, "ZOMA_ResultType_BarCodes"},
    {10, "ZOMA_ResultType_DocumentsInfoList"},
    {15, "ZOMA_ResultType_OCRLexicalAnalyze"},
    {20, "ZOMA_ResultType_Authenticity"},
    {33, "ZOMA_ResultType_Status"},
    {48, "ZOMA_ResultType_Internal_RFID_Session"},
    {51, "ZOMA_ResultType_Internal_ProcessParams"},
    {62, "ZOMA_ResultType_BarcodePosition"},
    {73, "ZOMA_ResultType_BSI_XML_v2"},
    {85, "ZOMA_ResultType_DocumentPosition"},
    {92, "ZOMA_ResultType_BSI_XML"},
    {99, "ZOMA_ResultType_Internal_PhotoPosition"},
    {100, "ZOMA_ResultType_Custom"},
    {101, "RFID_ResultType_RFID_RawData"},
    {105, "RFID_ResultType_RFID_OriginalGraphics"},
    {109, "RFID_ResultType_RFID_DTC_VC"},
    {111, "ZOMA_ResultType_Internal_ImageInputParam"},
    {115, "ZOMA_ResultType_Internal_DocOcclusionMask"},
    {120, "ZOMA_ResultType_mDL_Device_RawResponse"},
    {121, "ZOMA_ResultType_mDL_Device_ParsedReponse"},
};

TEST(PublicNamesTest, TablesHoldTheirFullSizes) {
  EXPECT_EQ(CommandNameTable().size(), 127u);
  EXPECT_EQ(NotificationNameTable().size(), 18u);
  EXPECT_EQ(ResultTypeNameTable().size(), 106u);
}

TEST(PublicNamesTest, CommandNamesMatchTheirCodes) {
  for (const auto& c : kCommands) EXPECT_EQ(GetCommandName(c.code), c.name) << c.code;
}

TEST(PublicNamesTest, NotificationNamesMatchTheirCodes) {
  const auto& table = NotificationNameTable();
  for (const auto& c : kNotifications) {
    auto it = table.find(c.code);
    ASSERT_NE(it, table.end()) << c.code;
    EXPECT_EQ(it->second, c.name);
  }
}

TEST(PublicNamesTest, ResultTypeNamesMatchTheirCodes) {
  for (const auto& c : kResultTypes) EXPECT_EQ(GetResultTypeName(c.code), c.name) << c.code;
}

TEST(PublicNamesTest, EveryNameCarriesItsFamilyPrefix) {
  for (const auto& [code, name] : CommandNameTable()) EXPECT_EQ(name.rfind("ZOMA_Command_", 0), 0u) << code;
  for (const auto& [code, name] : NotificationNameTable())
    EXPECT_EQ(name.rfind("ZOMA_Notification_", 0), 0u) << code;
  for (const auto& [code, name] : ResultTypeNameTable()) {
    const bool prefixed = name.rfind("ZOMA_ResultType_", 0) == 0 || name.rfind("RFID_ResultType_", 0) == 0;
    EXPECT_TRUE(prefixed) << code << " " << name;
  }
}

TEST(PublicNamesTest, FirstNameListedForACodeStays) {
  EXPECT_EQ(GetResultTypeName(0), "ZOMA_ResultType_Empty");
  for (const auto& [code, name] : ResultTypeNameTable()) EXPECT_NE(name, "RFID_ResultType_Empty");
}

TEST(PublicNamesTest, FallbackTextIsZeroFilledLowerCaseHex) {
  struct Case {
    const char* kind;
    uint64_t value;
    const char* text;
  };
  const Case cases[] = {
      {"Command", 10, "<Unknown Command> = 0x0000000a"},
      {"ResultType", 4, "<Unknown ResultType> = 0x00000004"},
      {"Notification", 3, "<Unknown Notification> = 0x00000003"},
      {"Command", 0xABCDEF12, "<Unknown Command> = 0xabcdef12"},
      {"Command", 0x123456789ULL, "<Unknown Command> = 0x123456789"},
      {"", 0, "<Unknown > = 0x00000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatUnknownEnumName(c.kind, c.value), c.text);
}

TEST(PublicNamesTest, UnknownCodesGetTheFallbackText) {
  // Gaps of the first command range, the codes just outside both ranges.
  for (uint64_t code : {0ULL, 10ULL, 14ULL, 16ULL, 20ULL, 54ULL, 63ULL, 123ULL, 0x1FFFFFFFULL, 0x2000001BULL})
    EXPECT_EQ(GetCommandName(code), FormatUnknownEnumName("Command", code)) << code;
  for (uint64_t code : {4ULL, 11ULL, 49ULL, 50ULL, 106ULL, 110ULL, 112ULL, 116ULL, 122ULL, 0xFFFFFFFFULL})
    EXPECT_EQ(GetResultTypeName(code), FormatUnknownEnumName("ResultType", code)) << code;
  EXPECT_EQ(NotificationNameTable().count(3), 0u);
  EXPECT_EQ(NotificationNameTable().count(24), 0u);
}

TEST(PublicNamesTest, NegativeCommandCodeWidensWithSignExtension) {
  const int32_t command = -1;
  EXPECT_EQ(GetCommandName(static_cast<int64_t>(command)), "<Unknown Command> = 0xffffffffffffffff");
  // A code that would hit a table entry only after truncation is still unknown.
  EXPECT_EQ(GetCommandName(0x100000019ULL), "<Unknown Command> = 0x100000019");
}

TEST(PublicNamesTest, ResultTypeWidensWithZeros) {
  const uint32_t type = 0xFFFFFFFFu;
  EXPECT_EQ(GetResultTypeName(type), "<Unknown ResultType> = 0xffffffff");
}

}  // namespace

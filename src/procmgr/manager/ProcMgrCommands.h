// Command codes of the processing manager and of the modules it calls.
#pragma once

#include <cstdint>

namespace procmgr {

inline constexpr int32_t kModulesInit = 205;
inline constexpr int32_t kModulesFree = 206;
inline constexpr int32_t ePC_ProcMgr_FinishInit = 12100;
inline constexpr int32_t ePC_ProcMgr_ProcessFrame = 12101;
inline constexpr int32_t ePC_ProcMgr_ProcessFrameAsIs = 12102;
inline constexpr int32_t ePC_ProcMgr_UpdateResources = 12103;
inline constexpr int32_t ePC_ProcMgr_ProcessImage = 12104;
inline constexpr int32_t ePC_ProcMgr_StartNewDocument = 12105;
inline constexpr int32_t ePC_ProcMgr_StartNewPage = 12106;
inline constexpr int32_t ePC_ProcMgr_FreeModules = 12107;
inline constexpr int32_t ePC_ProcMgr_ProcessRfid = 12108;
inline constexpr int32_t ePC_ProcMgr_GetDatabaseInfo = 12109;
inline constexpr int32_t ePC_ProcMgr_RestartPage = 12110;
inline constexpr int32_t ePC_ProcMgr_ProcessPortrait = 12111;
inline constexpr int32_t ePC_ProcMgr_GetInfo = 12112;
inline constexpr int32_t ePC_ProcMgr_AddUserCertificates = 12113;
inline constexpr int32_t ePC_ProcMgr_ClearUserCertificates = 12114;
inline constexpr int32_t ePC_ProcMgr_SetRfidOptions = 12115;
inline constexpr int32_t ePC_ProcMgr_UpdateDatabase = 12116;
inline constexpr int32_t ePC_ProcMgr_RfidReprocess = 12117;
inline constexpr int32_t ePC_ProcMgr_GenerateCAKeys = 12118;
inline constexpr int32_t ePC_ProcMgr_GenerateAAChallenge = 12119;
inline constexpr int32_t ePC_ProcMgr_GetReprocData = 12120;
inline constexpr int32_t ePC_ProcMgr_AddDataToPackage = 12121;
inline constexpr int32_t ePC_ProcMgr_FinalizePackage = 12122;
inline constexpr int32_t ePC_ProcMgr_ReprocessPackage = 12123;
inline constexpr int32_t ePC_ProcMgr_CreateEncryptionKeys = 12124;
inline constexpr int32_t ePC_ProcMgr_CreateBackendTransaction = 12125;
inline constexpr int32_t ePC_ProcMgr_DecryptData = 12126;
inline constexpr int32_t ePC_ProcMgr_ClearPackage = 12127;
inline constexpr int32_t ePC_ProcMgr_MdlEngageDevice = 12128;
inline constexpr int32_t ePC_ProcMgr_MdlRetrieveData = 12129;

// Commands of other modules.
inline constexpr int32_t kLogOn = 203;
inline constexpr int32_t kLogOff = 204;
inline constexpr int32_t kSessionLogStart = 207;
inline constexpr int32_t kLexicalAnalysis = 651;
inline constexpr int32_t kDescriptionArchive = 2701;
inline constexpr int32_t kDescriptionsFromContainers = 2704;
inline constexpr int32_t kParseMrzStrings = 2407;
inline constexpr int32_t kDefaultProcessFrame = 12201;
inline constexpr int32_t kDefaultProcessFrameAsIs = 12202;
inline constexpr int32_t kDefaultInit = 12203;
inline constexpr int32_t kDefaultProcessImage = 12204;
inline constexpr int32_t kDefaultStartNewDocument = 12205;
inline constexpr int32_t kDefaultStartNewPage = 12209;
inline constexpr int32_t kDefaultRestartPage = 12212;
inline constexpr int32_t kDefaultProcessPortrait = 12213;
inline constexpr int32_t kDefaultQuickReprocess = 12217;
inline constexpr int32_t kDefaultMdlEngage = 12218;
inline constexpr int32_t kDefaultMdlRetrieve = 12219;
inline constexpr int32_t kDefaultProcessRfid = 12500;
inline constexpr int32_t kChipAddUserCertificates = 12516;
inline constexpr int32_t kChipClearUserCertificates = 12517;
inline constexpr int32_t kChipSetOptions = 12518;
inline constexpr int32_t kChipInit = 12520;
inline constexpr int32_t kChipFree = 12521;
inline constexpr int32_t kChipClearSession = 12523;
inline constexpr int32_t kDeviceTypesFromImages = 13801;

}  // namespace procmgr

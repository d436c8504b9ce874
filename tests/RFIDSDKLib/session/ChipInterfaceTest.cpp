// The chip interface: version, initialisation and release, the callback
// contract, the requirement check and the chip mutex.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ChipFixture.h"
#include "Threads.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_result_height.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/results/json/rfid_json_register.h"
#include "support/Threads.h"

namespace {

using Interface = ChipFixture;

TEST_F(Interface, VersionAnswersWithOrWithoutInitialisation) {
  EXPECT_EQ(rfid::LibraryVersion(), 0x30006u);
  Init();
  EXPECT_EQ(rfid::LibraryVersion(), 0x30006u);
}

TEST_F(Interface, CommandsBeforeInitialiseAnswerNotInitialized) {
  EXPECT_EQ(Run(RFID_Command_Get_DeviceCount), 0x80010005u);
  EXPECT_EQ(Run(0x7777), 0x80010005u) << "before the command is even looked up";
  EXPECT_EQ(rfid::CheckResult(101, 0, 0), 0);
  EXPECT_EQ(rfid::CheckResultFromList(nullptr, 0, 0), 0);
}

TEST_F(Interface, SecondInitialiseKeepsTheFirstDetectionMode) {
  Init(5);
  EXPECT_EQ(rfid::Initialize(7), 2u);
  EXPECT_EQ(RFIDChip().detectionMode.load(), 5);
  EXPECT_EQ(Session().detectionMode, 5u);
}

TEST_F(Interface, InitialiseRegistersTheChipJsonWriterAndKeepsIt) {
  RFIDJson_Withdraw();
  ASSERT_FALSE(RFIDJson_IsRegistered());
  Init();
  EXPECT_TRUE(RFIDJson_IsRegistered());
  EXPECT_EQ(rfid::Free(), 1u);
  EXPECT_TRUE(RFIDJson_IsRegistered()) << "the instance outlives the release";
}

TEST_F(Interface, CheckResultHeightReachesTheImageScaling) {
  Init();
  EXPECT_EQ(Run(RFID_Command_Set_CheckResultHeight, 320), 1u);
  EXPECT_EQ(RFIDCheckResultHeight(), 320);
  EXPECT_EQ(rfid::Free(), 1u);
  EXPECT_EQ(RFIDCheckResultHeight(), 0);
}

TEST_F(Interface, FreeWithoutInitialiseAnswersAlreadyDone) {
  EXPECT_EQ(rfid::Free(), 2u);
  Init();
  EXPECT_EQ(rfid::Free(), 1u);
  EXPECT_EQ(rfid::Free(), 2u);
  EXPECT_EQ(Run(RFID_Command_ClearResults), 0x80010005u);
}

uint32_t gFreeAnswer = 0;
void FreeFromCallback(uint32_t, intptr_t) { gFreeAnswer = rfid::Free(); }

TEST_F(Interface, FreeInsideTheCallbackIsBusyAndKeepsEverything) {
  Init();
  rfid::SetCallbackFunc(&FreeFromCallback);
  gFreeAnswer = 0;
  Session().SendUserNotification(0x00020030u, 0);
  EXPECT_EQ(gFreeAnswer, 0x8001000Bu);
  EXPECT_TRUE(RFIDChip().initialised.load());
  ASSERT_NE(RFIDChip().session, nullptr);
  EXPECT_EQ(RFIDChip().inCallback.load(), 0);
  rfid::SetCallbackFunc(nullptr);
  EXPECT_EQ(rfid::Free(), 1u);
}

TEST_F(Interface, FreeRefusedWhileTheReaderListIsRebuilt) {
  Init();
  RFIDChip().deviceListChanging.store(true);
  EXPECT_EQ(rfid::Free(), 0x8001000Bu);
  RFIDChip().deviceListChanging.store(false);
  EXPECT_EQ(rfid::Free(), 1u);
}

void* gContextSeen = nullptr;
void RecordWithContext(uint32_t code, intptr_t value, void* context) {
  gContextSeen = context;
  ChipFixture::notes().emplace_back(code | 0x40000000u, value);
}

TEST_F(Interface, CallbackContract) {
  Init();
  // Without any callback: chip presence is still followed, the reader-list
  // flag is not set.
  Session().SendUserNotification(0x00010001u, 1);
  EXPECT_EQ(Session().cardPresent.load(), 1);
  Session().SendUserNotification(0x00020008u, 0);
  EXPECT_FALSE(RFIDChip().deviceListChanging.load());

  int context = 0;
  rfid::SetCallbackFunc(&Record);
  rfid::SetCallbackContextFunc(&RecordWithContext, &context);
  Session().SendUserNotification(0x00010001u, 0);
  EXPECT_EQ(Session().cardPresent.load(), 0);
  ASSERT_EQ(notes().size(), 2u);
  EXPECT_EQ(notes()[0], (std::pair<uint32_t, intptr_t>{0x00010001u, 0}));
  EXPECT_EQ(notes()[1], (std::pair<uint32_t, intptr_t>{0x40010001u, 0})) << "plain first, then with context";
  EXPECT_EQ(gContextSeen, &context);

  Session().SendUserNotification(0x00020008u, 0);
  EXPECT_TRUE(RFIDChip().deviceListChanging.load());
  EXPECT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 0x8001000Bu) << "requirement D while the list is rebuilt";
  Session().SendUserNotification(0x00020001u, 0);
  EXPECT_FALSE(RFIDChip().deviceListChanging.load());
}

TEST_F(Interface, ScenarioRequestAnsweredInsideNeverReachesTheHost) {
  Init();
  rfid::SetCallbackFunc(&Record);
  Session().scenarioStep = [](uint64_t request) { return request == 42; };
  Session().SendUserNotification(0x00020020u, 42);
  EXPECT_TRUE(notes().empty());
  Session().SendUserNotification(0x00020020u, 43);
  EXPECT_EQ(notes().size(), 1u);
}

TEST_F(Interface, ExtendedLengthOutcomeLandsInTheLiveRecord) {
  Init();
  Session().SendUserNotification(0x00020010u, 1);
  EXPECT_EQ(RFIDChip().liveRecord.ExtLeSupport, 1u);
  Session().SendUserNotification(0x00020010u, 0);
  EXPECT_EQ(RFIDChip().liveRecord.ExtLeSupport, RFID_Error_NotAvailable);
}

// Requirements are tested in the order R, O, L, C, D, V, H, S; the first
// that fails answers.
TEST_F(Interface, RequirementOrder) {
  Init();
  ASSERT_EQ(RFIDLogger, nullptr) << "no chip log in this test";
  uint32_t out = 0;
  const intptr_t result = reinterpret_cast<intptr_t>(&out);
  struct Case {
    const char* what;
    uint32_t command;
    intptr_t parameter, result;
    bool listChanging, chipPresent, sessionOpen;
    uint32_t expected;
  } cases[] = {
      {"unknown command", 0x7777, 0, 0, false, false, false, 0x80010009u},
      {"O before D", RFID_Command_Get_DeviceCount, 0, 0, true, false, false, 0x80010004u},
      {"R before L", RFID_Command_FlushLog, 0, 0, false, false, false, 0x80010004u},
      {"L", RFID_Command_FlushLog, 1, 0, false, false, false, 0x80010002u},
      {"C before D", RFID_Command_Session_Open, 0, 0, true, false, true, 0x80020005u},
      {"D before H", RFID_Command_Session_Open, 0, 0, true, false, false, 0x8001000Bu},
      {"H", RFID_Command_Session_Open, 0, 0, false, false, false, 0x80010001u},
      {"V", RFID_Command_DocumentDone, 0, 0, false, true, false, 0x80020001u},
      {"S: no session", RFID_Command_Session_SetProcedureType, 1, 0, false, true, false, 0x83000001u},
      {"S: not the handle", RFID_Command_Session_SetProcedureType, 1, result, false, true, true, 0x80010004u},
  };
  for (const Case& c : cases) {
    RFIDChip().deviceListChanging.store(c.listChanging);
    Session().cardPresent.store(c.chipPresent ? 1 : 0);
    RFIDChip().liveRecord.SessionFlags = c.sessionOpen ? RFIDSession_Open : 0;
    EXPECT_EQ(Run(c.command, c.parameter, c.result), c.expected) << c.what;
  }
  RFIDChip().deviceListChanging.store(false);
  RFIDChip().liveRecord.SessionFlags = 0;
}

TEST_F(Interface, SessionOpenWhileASessionIsOpenIsCardBusy) {
  Init();
  ChipPresent();
  OpenSession();
  EXPECT_EQ(Run(RFID_Command_Session_Open, 0, Handle()), 0x80020005u);
  EXPECT_EQ(Run(RFID_Command_Session_SetProcedureType, 2, Handle()), 0x83000012u)
      << "passes the gate; the step refuses without a terminal type";
  RFIDChip().liveRecord.SessionFlags = 0;
}

TEST_F(Interface, SettingsAfterFreeAndNewInitialise) {
  Init();
  EXPECT_EQ(Run(RFID_Command_SetTransferBufferSize, 100), 1u);
  EXPECT_EQ(Run(RFID_Command_Set_Graphics_CompressionRatio, 50), 1u);
  EXPECT_EQ(Run(RFID_Command_Set_OperationalBaudRate, 3), 1u);
  EXPECT_EQ(Run(RFID_Command_SetDataProcessingLevel, 1), 1u);
  EXPECT_EQ(Run(RFID_Command_Set_TrustedPKD, 1), 1u);
  EXPECT_EQ(Run(RFID_Command_SetMIFARE_KeyMode, 2), 1u);
  EXPECT_EQ(Get32(RFID_Command_GetTransferBufferSize), 100u);
  ASSERT_EQ(rfid::Free(), 1u);
  Init();
  EXPECT_EQ(Get32(RFID_Command_GetTransferBufferSize), 231u);
  EXPECT_EQ(Get32(RFID_Command_Get_Graphics_CompressionRatio), 100u);
  EXPECT_EQ(Get32(RFID_Command_Get_OperationalBaudRate), 127u);
  EXPECT_EQ(Get32(RFID_Command_GetDataProcessingLevel), 0u);
  EXPECT_EQ(Get32(RFID_Command_GetMIFARE_KeyMode), 1u);
  EXPECT_EQ(Get32(RFID_Command_Get_TrustedPKD), 1u) << "kept across RFID_Free";
  EXPECT_EQ(Run(RFID_Command_Set_TrustedPKD, 0), 1u);
}

TEST_F(Interface, PaSensitiveDefaults) {
  Init();
  const auto& codes = RFIDDefaultSensitiveCodes();
  EXPECT_EQ(codes.size(), 53u);
  EXPECT_EQ(codes.front(), 0x90000002u);
  EXPECT_EQ(codes.back(), 0x00022019u);
}

// Another thread finds the chip taken and gets a busy answer; the owner
// re-enters from its own callback.
std::mutex gGateMutex;
std::condition_variable gGate;
bool gInside = false;
bool gRelease = false;
uint32_t gReentry = 0;
void HoldTheChip(uint32_t code, intptr_t) {
  if (code != 0x00020030u) return;
  gReentry = rfid::ExecuteCommand(RFID_Command_Get_UseShortFileID, 0, 0);
  std::unique_lock<std::mutex> lock(gGateMutex);
  gInside = true;
  gGate.notify_all();
  gGate.wait(lock, [] { return gRelease; });
}

TEST_F(Interface, SecondThreadGetsBusy) {
  Init();
  rfid::SetCallbackFunc(&HoldTheChip);
  gInside = gRelease = false;
  std::thread owner([] {
    // A command of the owner's whose handler notifies: the notification is
    // raised here directly, under the chip mutex like a command would.
    std::unique_lock<std::recursive_mutex> chip(RFIDChip().mutex);
    RFIDChip().session->SendUserNotification(0x00020030u, 0);
  });
  {
    std::unique_lock<std::mutex> lock(gGateMutex);
    gGate.wait(lock, [] { return gInside; });
  }
  EXPECT_EQ(gReentry, 0x80010004u) << "the owner re-entered and reached the requirement check";
  uint32_t value = 0;
  EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_Get_UseShortFileID, 0, reinterpret_cast<intptr_t>(&value)),
            0x8001000Bu);
  EXPECT_EQ(rfid::Free(), 0x8001000Bu);
  EXPECT_EQ(rfid::Initialize(0), 0x8001000Bu);
  {
    std::lock_guard<std::mutex> lock(gGateMutex);
    gRelease = true;
  }
  gGate.notify_all();
  owner.join();
  rfid::SetCallbackFunc(nullptr);
  EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_Get_UseShortFileID, 0, reinterpret_cast<intptr_t>(&value)), 1u);
}

void ThrowOnReaderRelease(uint32_t code, intptr_t) {
  if (code == 0x00020000u) throw std::out_of_range("Out of bounds");
}

TEST_F(Interface, AnExceptionInsideACommandAnswersFailed) {
  Init();
  ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
  // Disconnecting the reader notifies on the command's thread.
  rfid::SetCallbackFunc(&ThrowOnReaderRelease);
  EXPECT_EQ(Run(RFID_Command_Set_CurrentDevice, -1), 0xFFFFFFFFu);
  EXPECT_EQ(RFIDChip().inCallback.load(), 0) << "the callback flag came down";
  rfid::SetCallbackFunc(nullptr);
  uint32_t flag = 7;
  EXPECT_EQ(Run(RFID_Command_Get_UseShortFileID, 0, reinterpret_cast<intptr_t>(&flag)), 1u)
      << "the chip mutex was released";
  EXPECT_EQ(rfid::Free(), 1u);
}

// The host's callback throws at the start or at the end of a device-list
// change (a reader unplugged): the watcher thread that delivers it ends
// without taking the process with it, and the change is over, so the
// library can still be freed.
std::atomic<uint32_t> gThrowAt{0};
std::atomic<bool> gThrown{false};
void ThrowAtListChange(uint32_t code, intptr_t) {
  if (code != gThrowAt.load()) return;
  gThrown = true;
  throw std::runtime_error("host callback failed");
}

size_t WatcherThreads() { return tavrin_test::ThreadsNamed("tv-pcsc-watch"); }

TEST_F(Interface, AnExceptionInADeviceChangeNotificationEndsOnlyTheWatcher) {
  for (const uint32_t code : {0x00020008u, 0x00020001u}) {
    SCOPED_TRACE(::testing::Message() << "thrown at 0x" << std::hex << code);
    card_.SetPlugged(true);
    Init();
    ASSERT_EQ(tavrin_test::StartedThreadCount(WatcherThreads, size_t{1}), 1u);
    gThrowAt = code;
    gThrown = false;
    rfid::SetCallbackFunc(&ThrowAtListChange);
    card_.SetPlugged(false);
    EXPECT_EQ(tavrin_test::SettledThreadCount(WatcherThreads, size_t{0}), 0u) << "the watcher ended";
    EXPECT_TRUE(gThrown.load());
    EXPECT_FALSE(RFIDChip().deviceListChanging.load()) << "the change is over";
    rfid::SetCallbackFunc(nullptr);
    EXPECT_EQ(rfid::Free(), 1u);
  }
}

TEST_F(Interface, ChipLogTracesCommandsWithIndentation) {
  EnableChipLog();
  Init();
  ASSERT_NE(RFIDLogger, nullptr);
  EXPECT_EQ(Run(RFID_Command_BuildLog, 1), 1u);
  EXPECT_EQ(Run(RFID_Command_SetTransferBufferSize, 200), 1u);
  TRFIDLogSection* s = RFIDLogger->CurrentSection();
  std::vector<std::u16string> texts(s->strings.begin(), s->strings.begin() + s->count);
  const auto at = std::find(texts.begin(), texts.end(), u" RFID_Command_SetTransferBufferSize");
  ASSERT_NE(at, texts.end()) << RFIDUtils::ToUtf8String(texts.empty() ? u"" : texts.back()) << texts.size();
  ASSERT_NE(at + 1, texts.end());
  EXPECT_EQ(*(at + 1), u"     params:    200");
  EXPECT_EQ(RFIDLogIndentLevel, 0) << "lowered after the command";
}

}  // namespace

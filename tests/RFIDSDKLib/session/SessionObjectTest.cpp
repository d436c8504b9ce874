// The session object on the simulated bus: the virtual chip behind the
// session record, the progress thread, the log files of construction and of
// the logging commands.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "ChipFixture.h"
#include "Threads.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "chipemu/card_emulator.h"
#include "support/Threads.h"

namespace {

using SessionObject = ChipFixture;

TEST_F(SessionObject, InitAndGateOnTheVirtualChip) {
  chipemu::CardEmulator chip("", chipemu::SyntheticPassportFiles());
  card_.SetResponder([&](const std::vector<uint8_t>& c) { return chip.Process(c); });
  Init();
  ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
  TTavrinPCSCReader* reader = RFIDCurrentReader();
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->ConnectCard());
  TRFID_Session_Access& record = RFIDChip().liveRecord;
  ASSERT_EQ(record.Init(RFIDChip().session.get(), 0), 1u);
  // Opened as the session opening step will: terminal, procedure, key set.
  record.SessionFlags = RFIDSession_Open | RFIDSession_TerminalSet | RFIDSession_ProcedureSet;
  EXPECT_EQ(record.CheckOperation(3), 1u);
  EXPECT_EQ(record.CheckOperation(4), 0x8300001Bu);
  record.SessionFlags |= RFIDSession_AccessKeySet;
  EXPECT_EQ(record.CheckOperation(4), 1u);
  EXPECT_EQ(record.CheckOperation(8), 0x83000021u) << "no secure messaging yet";
  uint8_t properties[sizeof(CardProperties)] = {};
  ChipPresent();
  EXPECT_EQ(Run(RFID_Command_ReadCardPropertiesExt, 0, reinterpret_cast<intptr_t>(properties)), 1u);
  EXPECT_EQ(std::memcmp(properties, &reader->properties, sizeof properties), 0);
  record.SessionFlags = 0;
}

TEST_F(SessionObject, NewDocumentResetsTheChannelAndTheRecord) {
  chipemu::CardEmulator chip("", chipemu::SyntheticPassportFiles());
  card_.SetResponder([&](const std::vector<uint8_t>& c) { return chip.Process(c); });
  Init();
  ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
  ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
  TRFIDApduChannel* channel = Session().readerManager->ConnectedChannel();
  ASSERT_NE(channel, nullptr);
  struct Case {
    uint8_t reported, result, failure;
    uint32_t extLe;
  } cases[] = {{0, 1, 0, 0x83000000u},
               {1, 1, 0, 1u},
               {1, 0, 1, RFID_Error_NotAvailable},
               {1, 0, 0, RFID_Error_NotAvailable}};  // a short answer to an extended probe
  for (const Case& c : cases) {
    channel->progress.store(40);
    channel->largestShortChunk = 100;
    channel->extendedLengthReported = c.reported;
    channel->extendedLengthResult = c.result;
    channel->extendedLengthFailure = c.failure;
    Session().cvcaFileId[1] = 0x1D;
    Session().progressTotal.store(5);
    RFIDChip().liveRecord.Status = 1;
    EXPECT_EQ(Run(RFID_Command_ClearResults), 1u);
    EXPECT_EQ(channel->progress.load(), 0u);
    EXPECT_EQ(channel->largestShortChunk, 231u);
    EXPECT_EQ(channel->smActive, 0);
    EXPECT_EQ(RFIDChip().liveRecord.ExtLeSupport, c.extLe);
    EXPECT_EQ(RFIDChip().liveRecord.Status, 0x83000000u);
    EXPECT_EQ(Session().cvcaFileId[1], 0x1C);
    EXPECT_EQ(Session().progressTotal.load(), 1);
  }
}

std::mutex gProgressMutex;
std::condition_variable gProgress;
std::vector<intptr_t> gPercents;
void RecordProgress(uint32_t code, intptr_t value) {
  if (code != 0x0001000Bu) return;
  std::lock_guard<std::mutex> lock(gProgressMutex);
  gPercents.push_back(value);
  gProgress.notify_all();
}

TEST_F(SessionObject, ProgressThreadReportsWhileAFileIsRead) {
  chipemu::CardEmulator chip("", chipemu::SyntheticPassportFiles());
  card_.SetResponder([&](const std::vector<uint8_t>& c) { return chip.Process(c); });
  Init();
  ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
  ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
  TRFIDApduChannel* channel = Session().readerManager->ConnectedChannel();
  ASSERT_NE(channel, nullptr);
  gPercents.clear();
  rfid::SetCallbackFunc(&RecordProgress);
  channel->progress.store(50);
  Session().progressTotal.store(4);
  Session().progressDone.store(2);
  Session().reading.store(true);
  rfidsession::StartProgressThread(Session());
  {
    std::unique_lock<std::mutex> lock(gProgressMutex);
    ASSERT_TRUE(gProgress.wait_for(lock, std::chrono::seconds(30), [] { return !gPercents.empty(); }));
    EXPECT_EQ(gPercents.front(), 63);
  }
  Session().reading.store(false);
  rfid::SetCallbackFunc(nullptr);
  Session().StopProgressThread();
  EXPECT_FALSE(Session().progressThread.joinable());
}

// A host callback that throws at a progress notification ends the
// progress thread, not the process; the stop still comes after.
bool gProgressThrown = false;
void ThrowAtProgress(uint32_t code, intptr_t) {
  if (code != 0x0001000Bu) return;
  {
    std::lock_guard<std::mutex> lock(gProgressMutex);
    gProgressThrown = true;
  }
  gProgress.notify_all();
  throw std::runtime_error("host callback failed");
}

size_t ProgressThreads() { return tavrin_test::ThreadsNamed("tv-chip-prog"); }

TEST_F(SessionObject, ProgressThreadEndedByAThrowingCallback) {
  Init();
  ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
  ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
  TRFIDApduChannel* channel = Session().readerManager->ConnectedChannel();
  ASSERT_NE(channel, nullptr);
  gProgressThrown = false;
  rfid::SetCallbackFunc(&ThrowAtProgress);
  channel->progress.store(50);
  Session().progressTotal.store(4);
  Session().reading.store(true);
  rfidsession::StartProgressThread(Session());
  {
    std::unique_lock<std::mutex> lock(gProgressMutex);
    ASSERT_TRUE(gProgress.wait_for(lock, std::chrono::seconds(30), [] { return gProgressThrown; }));
  }
  EXPECT_EQ(tavrin_test::SettledThreadCount(ProgressThreads, size_t{0}), 0u) << "the thread ended";
  Session().reading.store(false);
  rfid::SetCallbackFunc(nullptr);
  Session().StopProgressThread();
  EXPECT_FALSE(Session().progressThread.joinable());
}

TEST_F(SessionObject, ConstructionWritesTheInitLog) {
  EnableChipLog();
  Init();
  ASSERT_NE(RFIDLogger, nullptr);
  const std::u16string path = RFIDLogger->logFolder + u"Pellamy Init.log";
  std::string native = RFIDUtils::ToUtf8String(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  struct stat st {};
  ASSERT_EQ(::stat(native.c_str(), &st), 0) << native;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SessionObject, ConstructionWritesTheStoreLogsWithTheBanner) {
  EnableChipLog();
  Init();
  ASSERT_NE(RFIDLogger, nullptr);
  for (const char16_t* name : {u"RFID PA Store.log", u"RFID EAC Store.log"}) {
    std::string native = RFIDUtils::ToUtf8String(RFIDLogger->logFolder + name);
    std::replace(native.begin(), native.end(), '\\', '/');
    std::ifstream in(native);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("***   Pellamy DLL Log"), std::string::npos) << native;
  }
}

TEST_F(SessionObject, FlushLogWritesIntoTheLogDirectory) {
  EnableChipLog();
  Init();
  const std::filesystem::path folder = dir_ / "logs" / "chip";
  EXPECT_EQ(Run(RFID_Command_LogDirectory, reinterpret_cast<intptr_t>(folder.c_str())), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(Run(RFID_Command_SetTransferBufferSize, 231), 1u);
  EXPECT_EQ(Run(RFID_Command_FlushLog, reinterpret_cast<intptr_t>("elsewhere/session:1.log")), 1u);
  std::filesystem::path written;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) written = entry.path();
  ASSERT_FALSE(written.empty()) << "the file goes into the log directory";
  std::ifstream in(written);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("RFID_Command_SetTransferBufferSize"), std::string::npos);
  EXPECT_NE(text.find("*** Time Stamp - "), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(written.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace

namespace {

TEST_F(SessionObject, FlushedLogBecomesARootFileOfTheSession) {
  EnableChipLog();
  Init();
  TRFID_Session_Access& record = RFIDChip().liveRecord;
  record.VirtualMode = 1;
  ASSERT_EQ(record.Init(RFIDChip().session.get(), 0), 1u);
  const std::filesystem::path folder = dir_ / "flush";
  ASSERT_EQ(Run(RFID_Command_LogDirectory, reinterpret_cast<intptr_t>(folder.c_str())), 1u);
  EXPECT_EQ(Run(RFID_Command_FlushLog, reinterpret_cast<intptr_t>("chip.log"), Handle()), 1u);
  const RFIDList* rootFiles = record.RootFiles;
  ASSERT_NE(rootFiles, nullptr);
  ASSERT_EQ(rootFiles->Count, 1u);
  const auto* file = reinterpret_cast<const TRFIDDataFile*>(rootFiles->Items[0]);
  EXPECT_EQ(file->Type, 702u);
  EXPECT_EQ(file->ReadingStatus, RFID_Error_NotAvailable);
  const uint8_t* bytes = file->FileData.Data;
  EXPECT_NE(bytes, nullptr);
  EXPECT_NE(file->FileData.Length, 0u);
  EXPECT_EQ(Run(RFID_Command_FlushLog, reinterpret_cast<intptr_t>("other.log"), 0), 1u);
  EXPECT_EQ(rootFiles->Count, 1u) << "no handle, no root file";
  record.VirtualMode = 0;
  record.Clear();
}

}  // namespace

// The chip interface over the real pcscd with vsmartcard's virtual reader:
// the reader list and names agree with pyscard's, the virtual reader is
// selected by index, and our software chip attaching to it raises the chip
// arrival notification. Run by chip_interface_vpcd_test.sh.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "RFIDSDKLib/results/rfid_session_records.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_interface.h"
#include "chipemu/card_emulator.h"

// Drives the reader library through one long sequence in which later steps use what earlier ones
// left behind: the reader list gives the index to select, the selected reader reports the chip,
// and the chip is then read twice. The first read goes step by step through a session handle, the
// second in a single command. Notifications come in through a callback that stores them under a
// mutex, and the test waits on them there. ASSERT guards values that later lines index or
// dereference, while EXPECT lets the run go on.
extern char** environ;

namespace {

// Guards gNotes, which the callback may fill from a thread other than the one running the test.
std::mutex gMutex;
std::condition_variable gChanged;
std::vector<std::pair<uint32_t, intptr_t>> gNotes;

// Appends and never removes, so a notification that comes before the test starts waiting is still
// found later.
void Record(uint32_t code, intptr_t value) {
  std::lock_guard<std::mutex> lock(gMutex);
  gNotes.emplace_back(code, value);
  gChanged.notify_all();
}

TEST(ChipInterfaceVpcd, ReaderListSelectionAndChipArrival) {
  const char* expectedFile = std::getenv("TAVRIN_EXPECTED_READERS");
  const char* chipProgram = std::getenv("TAVRIN_CHIP_PROGRAM");
  const char* chipSod = std::getenv("TAVRIN_CHIP_SOD");
  // chip_interface_vpcd_test.sh (ctest -R rfidsession_pcsc_vpcd) starts
  // pcscd, lists the readers through pyscard and names the software chip.
  ASSERT_NE(expectedFile, nullptr) << "TAVRIN_EXPECTED_READERS is not set: run through chip_interface_vpcd_test.sh";
  ASSERT_NE(chipProgram, nullptr) << "TAVRIN_CHIP_PROGRAM is not set: run through chip_interface_vpcd_test.sh";
  std::vector<std::string> expected;
  std::ifstream in(expectedFile);
  // Blank lines are dropped so that position i in the list stays the index of reader i.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) expected.push_back(line);

  ASSERT_EQ(rfid::Initialize(0), 1u);
  rfid::SetCallbackFunc(&Record);
  uint32_t count = 0;
  ASSERT_EQ(rfid::ExecuteCommand(RFID_Command_Get_DeviceCount, 0, reinterpret_cast<intptr_t>(&count)), 1u);
  // Must stop the test on a mismatch, because the loop below indexes expected with every i under
  // count.
  ASSERT_EQ(count, expected.size());
  int32_t virtualIndex = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const char16_t* name = nullptr;
    ASSERT_EQ(rfid::ExecuteCommand(RFID_Command_Get_DeviceDescription, i, reinterpret_cast<intptr_t>(&name)), 1u);
    const std::string text = RFIDUtils::ToUtf8String(name);
    EXPECT_EQ(text, expected[i]) << "reader " << i;
    // The first match wins: once virtualIndex is 0 or more, later readers with the same text are
    // ignored. It stays -1 when none matches.
    if (virtualIndex < 0 && text.find("Virtual PCD") != std::string::npos) virtualIndex = static_cast<int32_t>(i);
  }
  ASSERT_GE(virtualIndex, 0);
  ASSERT_EQ(rfid::ExecuteCommand(RFID_Command_Set_CurrentDevice, virtualIndex, 0), 1u);
  // Starts at a value that no index found above can have, so a command that succeeds without
  // writing the result fails the comparison.
  int32_t current = -2;
  ASSERT_EQ(rfid::ExecuteCommand(RFID_Command_Get_CurrentDevice, 0, reinterpret_cast<intptr_t>(&current)), 1u);
  EXPECT_EQ(current, virtualIndex);

  // posix_spawn takes non-const argument pointers, hence the writable local strings. An unset
  // variable becomes an empty argument, so the chip program still receives the same number of
  // arguments.
  std::string sod = chipSod != nullptr ? chipSod : "";
  std::string port = "35963";
  char* argv[] = {const_cast<char*>(chipProgram), port.data(), sod.data(), nullptr};
  pid_t chip = 0;
  ASSERT_EQ(::posix_spawn(&chip, chipProgram, nullptr, nullptr, argv, environ), 0);
  bool arrived = false;
  {
    std::unique_lock<std::mutex> lock(gMutex);
    // The predicate is checked before the first wait and again after each wake-up, so an early
    // arrival returns at once and unrelated notifications keep it waiting, for 30 seconds at most.
    arrived = gChanged.wait_for(lock, std::chrono::seconds(30), [] {
      for (const auto& n : gNotes)
        if (n.first == 0x00010001u && n.second == 1) return true;
      return false;
    });
  }
  EXPECT_TRUE(arrived) << "the chip arrival notification 0x00010001";
  uint32_t present = 0;
  EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_IsDocument, 0, reinterpret_cast<intptr_t>(&present)), 1u);
  EXPECT_EQ(present, 1u);

  // A step-by-step session with the software chip: open, set-up, MRZ key,
  // select, BAC on demand, EF.COM, DG1, EF.SOD, the DG1 hash, close.
  // The host connects the chip by asking for its properties.
  uint8_t properties[1024] = {};
  EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_ReadCardProperties, 0, reinterpret_cast<intptr_t>(properties)), 1u);
  intptr_t handle = 0;
  EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_Session_Open, 0, reinterpret_cast<intptr_t>(&handle)), 1u);
  ASSERT_NE(handle, 0);
  TRFIDTerminalTypeRequest terminal{};
  terminal.TermType = 1;
  EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_Session_SetTerminalType, reinterpret_cast<intptr_t>(&terminal), handle), 1u);
  EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_Session_SetProcedureType, 1, handle), 1u);
  const std::string mrz = chipemu::kSpecimenMrz;
  // Holds a bare pointer into mrz together with its length, so mrz has to outlive the call and
  // stay unmodified.
  TRFIDAccessKeyRequest key{1, 1, 1, 0, static_cast<uint32_t>(mrz.size()), reinterpret_cast<const uint8_t*>(mrz.data())};
  EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_Session_SetAccessKey, reinterpret_cast<intptr_t>(&key), handle), 1u);
  // The first four bytes are the length, 7, in little-endian order; the seven bytes of the
  // application identifier follow.
  const uint8_t aid[] = {7, 0, 0, 0, 0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
  EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_Session_SelectApplication, reinterpret_cast<intptr_t>(aid), handle), 1u);
  for (uint16_t fid : {0x011E, 0x0101, 0x011D}) {
    // High byte first: 0x011E becomes 01 1E.
    const uint8_t id[] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)};
    const TRFIDFileIdentifier file{id, 2, 1, 1, 0};
    EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_Session_ReadFile, reinterpret_cast<intptr_t>(&file), handle), 1u)
        << std::hex << fid;
  }
  // The handle is itself the address of the session record, so the files just read can be looked
  // up in it directly.
  const auto* record = reinterpret_cast<const TRFID_Session_Access*>(handle);
  const auto* application = reinterpret_cast<const TRFIDApplication*>(record->Applications->Items[0]);
  TRFIDDataFile* dg1 = nullptr;
  for (uint32_t i = 0; i < application->Files->Count; ++i)
    if (auto* f = reinterpret_cast<TRFIDDataFile*>(application->Files->Items[i]); f->Type == 1) dg1 = f;
  ASSERT_NE(dg1, nullptr);
  // Passive authentication is checked only when the chip was given an EF.SOD; an unset and an
  // empty variable both skip it.
  if (chipSod != nullptr && chipSod[0] != '\0')
    EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_Session_PA_CheckFile, reinterpret_cast<intptr_t>(dg1), handle), 1u);
  EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_Session_Close, 1, handle), 1u);
  EXPECT_NE(rfid::CheckResult(101, 5, 0), -4);

  // The whole document in one command: the reading scenario with the stored
  // MRZ, DG1 and DG2 with passive authentication.
  EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_ReadCardProperties, 0, reinterpret_cast<intptr_t>(properties)), 1u);
  EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_SetCryptKey, reinterpret_cast<intptr_t>(mrz.c_str()), 0), 1u);
  EXPECT_EQ(rfid::ExecuteCommand(RFID_Command_ReadProtocol4, 0x00010003, 0), 1u);
  const TRFID_Session_Access& whole = *reinterpret_cast<const TRFID_Session_Access*>(handle);  // the live record
  // A negative index means that the application is absent, so it is ruled out before Items is
  // indexed.
  const int32_t passport = whole.IndexOfApplication(1);
  ASSERT_GE(passport, 0);
  const auto* read = reinterpret_cast<const TRFIDApplication*>(whole.Applications->Items[passport]);
  // Counts the data groups checked, since the loop alone would also pass if DG1 or DG2 were
  // missing.
  uint32_t groups = 0;
  for (uint32_t i = 0; i < read->Files->Count; ++i) {
    const auto* f = reinterpret_cast<const TRFIDDataFile*>(read->Files->Items[i]);
    if (f->Type != 1 && f->Type != 2) continue;
    ++groups;
    EXPECT_EQ(f->ReadingStatus, 1u) << f->Type;
    if (chipSod != nullptr && chipSod[0] != '\0') EXPECT_EQ(f->PA_Status, 1u) << f->Type;
  }
  EXPECT_EQ(groups, 2u);
  ::kill(chip, SIGTERM);
  ::waitpid(chip, nullptr, 0);
  // Detaches Record before the library is shut down.
  rfid::SetCallbackFunc(nullptr);
  EXPECT_EQ(rfid::Free(), 1u);
}

}  // namespace

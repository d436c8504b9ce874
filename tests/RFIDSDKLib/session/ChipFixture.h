// A chip interface between RFID_Initialize and RFID_Free, with a private
// registry and data folder and one simulated PC/SC reader.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_interface.h"
#include "platform/pcsc.h"
#include "platform/registry.h"
#include "Scratch.h"

class ChipFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("rfidsession-" + std::to_string(::getpid()) + "-" +
            tavrin_test::ScratchTestName());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "registry");
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("TAVRIN_SYSFS_ROOT", (dir_ / "sys").c_str(), 1);
    notes().clear();
    testThread() = std::this_thread::get_id();
  }
  void TearDown() override {
    rfid::SetCallbackFunc(nullptr);
    rfid::SetCallbackContextFunc(nullptr, nullptr);
    // Free is refused while a notification is delivered (the progress
    // thread of an open session may be delivering one): try again.
    for (int attempt = 0; attempt < 100 && rfid::Free() == 0x8001000Bu; ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RFIDLogDirectory.clear();
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("TAVRIN_SYSFS_ROOT");
    std::filesystem::remove_all(dir_);
  }
  // Switches the chip log on for the next RFID_Initialize.
  void EnableChipLog() {
    ASSERT_EQ(platform::registry::SetDword(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Common",
                                           u"Debug", 1),
              0);
  }
  // A chip logger of the test's own, for a library that started with the
  // chip log off; deleted with the guard.
  class OwnChipLogger {
   public:
    explicit OwnChipLogger(const std::u16string& name) { RFIDLogger = new TTavrinLogger(name); }
    ~OwnChipLogger() {
      delete RFIDLogger;
      RFIDLogger = nullptr;
    }
    OwnChipLogger(const OwnChipLogger&) = delete;
    OwnChipLogger& operator=(const OwnChipLogger&) = delete;
  };
  void Init(int32_t mode = 0) { ASSERT_EQ(rfid::Initialize(mode), 1u); }
  static uint32_t Run(uint32_t command, intptr_t parameter = 0, intptr_t result = 0) {
    return rfid::ExecuteCommand(command, parameter, result);
  }
  static uint32_t Get32(uint32_t command, intptr_t parameter = 0) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(Run(command, parameter, reinterpret_cast<intptr_t>(&value)), 1u) << std::hex << command;
    return value;
  }
  static TRFIDThread& Session() { return *RFIDChip().session; }
  static void ChipPresent() { Session().cardPresent.store(1); }
  static void OpenSession() { RFIDChip().liveRecord.SessionFlags |= RFIDSession_Open; }
  static intptr_t Handle() { return reinterpret_cast<intptr_t>(&RFIDChip().liveRecord); }


 public:
  // Notifications seen by the recording callbacks.
  static std::vector<std::pair<uint32_t, intptr_t>>& notes() {
    static std::vector<std::pair<uint32_t, intptr_t>> n;
    return n;
  }
  // Only the notifications raised on the test's own thread: the progress
  // and reader status threads would race with the test reading the list.
  static void Record(uint32_t code, intptr_t value) {
    if (std::this_thread::get_id() == testThread()) notes().emplace_back(code, value);
  }
  static std::thread::id& testThread() {
    static std::thread::id id;
    return id;
  }

 protected:
  std::filesystem::path dir_;
  platform::pcsc::SimulatedCard card_;
  platform::pcsc::ScopedSimulatedReader reader_{card_};
};

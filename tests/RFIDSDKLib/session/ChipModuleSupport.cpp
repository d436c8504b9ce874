#include "ChipModuleSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_interface.h"
#include "chipemu/card_emulator.h"
#include "platform/pcsc.h"

namespace {

std::map<uint16_t, std::vector<uint8_t>> Passport() {
  auto files = chipemu::SyntheticPassportFiles();
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/chip/EF_SOD.bin", std::ios::binary);
  files[0x011D] = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  return files;
}

}  // namespace

struct ChipModulePassport::State {
  std::filesystem::path dir;
  chipemu::CardEmulator chip{chipemu::kSpecimenKeyString, Passport()};
  platform::pcsc::SimulatedCard card;
  std::unique_ptr<platform::pcsc::ScopedSimulatedReader> reader;
};

ChipModulePassport::ChipModulePassport(const std::string& dir) : state_(std::make_unique<State>()) {
  state_->dir = dir;
  std::filesystem::remove_all(state_->dir);
  std::filesystem::create_directories(state_->dir / "registry");
  ::setenv("TAVRIN_REGISTRY_DIR", (state_->dir / "registry").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (state_->dir / "data").c_str(), 1);
  ::setenv("TAVRIN_SYSFS_ROOT", (state_->dir / "sys").c_str(), 1);
  state_->card.SetResponder([this](const std::vector<uint8_t>& c) { return state_->chip.Process(c); });
  state_->reader = std::make_unique<platform::pcsc::ScopedSimulatedReader>(state_->card);
}

ChipModulePassport::~ChipModulePassport() {
  RFIDChip().liveRecord.SessionFlags = 0;
  rfid::Free();
  state_->reader.reset();
  ::unsetenv("TAVRIN_REGISTRY_DIR");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("TAVRIN_SYSFS_ROOT");
  std::filesystem::remove_all(state_->dir);
}

bool ChipModulePassport::Connect() {
  if (rfid::ExecuteCommand(RFID_Command_Set_CurrentDevice, 0, 0) != 1) return false;
  TTavrinPCSCReader* reader = RFIDCurrentReader();
  if (reader == nullptr || !reader->ConnectCard()) return false;
  RFIDChip().session->cardPresent.store(1);
  return true;
}

void ChipModulePassport::Unplug() { state_->card.SetPlugged(false); }

bool ChipModulePassport::VirtualRecordInUse() { return RFIDChip().virtualRecord.VirtualMode == 1; }

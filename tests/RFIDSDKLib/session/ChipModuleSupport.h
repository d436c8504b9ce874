// The software passport behind a simulated reader for tests that cannot see
// the reader types (the module framework's headers and the PC/SC headers
// do not mix in one file).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ChipModulePassport {
 public:
  // A private registry and data folder under `dir`; the software passport
  // in the simulated reader.
  explicit ChipModulePassport(const std::string& dir);
  ~ChipModulePassport();
  // Selects the reader and connects the chip (after RFID_Initialize).
  bool Connect();
  // Unplugs the simulated reader: the chip library then lists no reader,
  // whatever the machine's own PC/SC service offers.
  void Unplug();
  // Whether the last reparse left the virtual record.
  static bool VirtualRecordInUse();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

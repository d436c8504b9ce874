// The travel-data service client: announces itself to a travel-data service
// and sends the MRZ, barcode and chip results of each document to it. Its
// connector thread (started by the main object) tries to connect once per
// second while the client is not connected.
//
// Messages go out through the data-transfer module; until that module is
// part of the library the client never connects, and results sent while it
// is not connected are dropped with ZOMA_Error_NotAvailable.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "results/result_container.h"

class IataTps {
 public:
  // The "iata" settings object as compact JSON text (empty: none).
  void SetSettings(std::string text);
  std::string Settings();
  // Sends the connection message when "bgrdata" is set.
  void Connect();
  // 0 success; 26 when not connected.
  int32_t SendResult(const TResultContainer* container);
  // Reports the readers offline and forgets the settings.
  void Shutdown();

  std::atomic<bool> connected{false};
  std::atomic<bool> running{true};

 private:
  std::mutex mutex_;
  std::string settings_;
};

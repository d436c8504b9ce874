#include "api/IataTps.h"

#include "api/ApiCodes.h"

void IataTps::SetSettings(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = std::move(text);
}

std::string IataTps::Settings() {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

void IataTps::Connect() {
  // The connection message needs the data-transfer module, which this
  // library does not carry yet: the client stays disconnected.
}

int32_t IataTps::SendResult(const TResultContainer* /*container*/) {
  if (!connected) return lumtar40::err::NotAvailable;
  return lumtar40::err::NotAvailable;
}

void IataTps::Shutdown() {
  connected = false;
  SetSettings({});
  running = false;
}

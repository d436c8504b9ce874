// PC/SC call table over pcsclite, and the simulated reader.
#include "platform/pcsc.h"

#include <PCSC/reader.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform::pcsc {

namespace {

LONG RealTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, LPCBYTE send, DWORD sendLength,
                  SCARD_IO_REQUEST* receivePci, LPBYTE receive, LPDWORD receiveLength) {
  return SCardTransmit(card, sendPci, send, sendLength, receivePci, receive, receiveLength);
}
LONG RealControl(SCARDHANDLE card, DWORD code, LPCVOID send, DWORD sendLength, LPVOID receive, DWORD size,
                 LPDWORD received) {
  return SCardControl(card, code, send, sendLength, receive, size, received);
}

const CallTable kPcscLite = {
    SCardEstablishContext, SCardReleaseContext, SCardListReaders, SCardConnect, SCardDisconnect,
    RealTransmit,          RealControl,         SCardGetStatusChange, SCardCancel,
};

std::atomic<const CallTable*> gTable{&kPcscLite};
std::atomic<SimulatedCard*> gCard{nullptr};

constexpr SCARDCONTEXT kSimContext = 0x5151;
constexpr SCARDHANDLE kSimCard = 0x7171;

LONG SimEstablish(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
  if (context == nullptr) return SCARD_E_INVALID_PARAMETER;
  *context = kSimContext;
  return SCARD_S_SUCCESS;
}
LONG SimRelease(SCARDCONTEXT) { return SCARD_S_SUCCESS; }
LONG SimList(SCARDCONTEXT, LPCSTR, LPSTR readers, LPDWORD length) {
  SimulatedCard* card = gCard.load();
  if (card == nullptr || length == nullptr) return SCARD_E_NO_READERS_AVAILABLE;
  const std::string& name = card->readerName;
  const DWORD needed = static_cast<DWORD>(name.size() + 2);
  if (readers != nullptr) {
    if (*length < needed) {
      *length = needed;
      return SCARD_E_INSUFFICIENT_BUFFER;
    }
    std::memcpy(readers, name.c_str(), name.size() + 1);
    readers[name.size() + 1] = 0;
  }
  *length = needed;
  return SCARD_S_SUCCESS;
}
LONG SimConnect(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE card, LPDWORD protocol) {
  if (gCard.load() == nullptr) return SCARD_E_NO_SMARTCARD;
  if (card != nullptr) *card = kSimCard;
  if (protocol != nullptr) *protocol = SCARD_PROTOCOL_T1;
  return SCARD_S_SUCCESS;
}
LONG SimDisconnect(SCARDHANDLE, DWORD) { return SCARD_S_SUCCESS; }
LONG SimTransmit(SCARDHANDLE handle, const SCARD_IO_REQUEST*, LPCBYTE send, DWORD sendLength, SCARD_IO_REQUEST*,
                 LPBYTE receive, LPDWORD receiveLength) {
  SimulatedCard* card = gCard.load();
  if (card == nullptr || handle != kSimCard) return SCARD_E_INVALID_HANDLE;
  return card->Exchange(send, sendLength, receive, receiveLength);
}
LONG SimControl(SCARDHANDLE handle, DWORD, LPCVOID send, DWORD sendLength, LPVOID receive, DWORD size,
                LPDWORD received) {
  SimulatedCard* card = gCard.load();
  if (card == nullptr || handle != kSimCard || received == nullptr) return SCARD_E_INVALID_HANDLE;
  *received = size;
  return card->Exchange(static_cast<const uint8_t*>(send), sendLength, static_cast<uint8_t*>(receive), received);
}
LONG SimStatus(SCARDCONTEXT, DWORD, SCARD_READERSTATE* states, DWORD count) {
  for (DWORD i = 0; i < count; ++i) states[i].dwEventState = SCARD_STATE_PRESENT;
  return SCARD_S_SUCCESS;
}
LONG SimCancel(SCARDCONTEXT) { return SCARD_S_SUCCESS; }

const CallTable kSimulated = {SimEstablish, SimRelease, SimList,   SimConnect, SimDisconnect,
                              SimTransmit,  SimControl, SimStatus, SimCancel};

}  // namespace

const CallTable& Calls() { return *gTable.load(); }
void SetCalls(const CallTable* table) { gTable.store(table != nullptr ? table : &kPcscLite); }

const SCARD_IO_REQUEST* PciT0() { return SCARD_PCI_T0; }
const SCARD_IO_REQUEST* PciT1() { return SCARD_PCI_T1; }
DWORD EscapeControlCode() { return SCARD_CTL_CODE(3500); }

void SimulatedCard::Expect(Bytes command, Bytes response) {
  script_.push_back({std::move(command), std::move(response), SCARD_S_SUCCESS});
}

void SimulatedCard::FailNext(LONG code) { script_.push_back({{}, {}, code}); }

LONG SimulatedCard::Exchange(const uint8_t* send, DWORD sendLength, uint8_t* receive, DWORD* receiveLength) {
  if (receiveLength == nullptr || (send == nullptr && sendLength != 0)) return SCARD_E_INVALID_PARAMETER;
  Bytes command(send, send + sendLength);
  sent.push_back(command);
  Bytes response;
  if (!script_.empty()) {
    Step step = std::move(script_.front());
    script_.pop_front();
    if (step.failure != SCARD_S_SUCCESS) return step.failure;
    if (!step.command.empty() && step.command != command) {
      mismatch = true;
      return SCARD_E_PROTO_MISMATCH;
    }
    response = std::move(step.response);
  } else if (responder_) {
    response = responder_(command);
  } else {
    return SCARD_W_REMOVED_CARD;
  }
  if (response.size() > *receiveLength || receive == nullptr) return SCARD_E_INSUFFICIENT_BUFFER;
  std::copy(response.begin(), response.end(), receive);
  *receiveLength = static_cast<DWORD>(response.size());
  return SCARD_S_SUCCESS;
}

ScopedSimulatedReader::ScopedSimulatedReader(SimulatedCard& card)
    : previousTable_(gTable.load()), previousCard_(gCard.load()) {
  gCard.store(&card);
  SetCalls(&kSimulated);
}

ScopedSimulatedReader::~ScopedSimulatedReader() {
  gTable.store(previousTable_);
  gCard.store(previousCard_);
}

}  // namespace platform::pcsc

// PC/SC call table over pcsclite, and the simulated reader.
#include "platform/pcsc.h"

#include <PCSC/reader.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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
  if (card == nullptr || length == nullptr || !card->Plugged()) return SCARD_E_NO_READERS_AVAILABLE;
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
LONG SimControl(SCARDHANDLE handle, DWORD code, LPCVOID send, DWORD sendLength, LPVOID receive, DWORD size,
                LPDWORD received) {
  SimulatedCard* card = gCard.load();
  if (card == nullptr || handle != kSimCard || received == nullptr) return SCARD_E_INVALID_HANDLE;
  return card->Control(code, static_cast<const uint8_t*>(send), sendLength, static_cast<uint8_t*>(receive), size,
                       received);
}
// Presence changes and cancels wake the status waits.
std::mutex gStatusMutex;
std::condition_variable gStatusChanged;
uint64_t gCancelCount = 0;
uint64_t gPlugEvents = 0;

DWORD SimState() {
  SimulatedCard* card = gCard.load();
  return card != nullptr && card->Present() ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY;
}

LONG SimStatus(SCARDCONTEXT, DWORD timeout, SCARD_READERSTATE* states, DWORD count) {
  std::unique_lock<std::mutex> lock(gStatusMutex);
  const uint64_t cancels = gCancelCount;
  // The PnP pseudo-reader counts plug events in the high word.
  auto stateOf = [](const SCARD_READERSTATE& s) {
    if (s.szReader != nullptr && std::strcmp(s.szReader, "\\\\?PnP?\\Notification") == 0)
      return static_cast<DWORD>(((gPlugEvents + 1) & 0xFFFF) << 16);
    return SimState();
  };
  auto changed = [&] {
    for (DWORD i = 0; i < count; ++i)
      if ((states[i].dwCurrentState & ~SCARD_STATE_CHANGED) != stateOf(states[i])) return true;
    return false;
  };
  if (!changed()) {
    const bool woke = gStatusChanged.wait_for(lock, std::chrono::milliseconds(timeout == INFINITE ? 3600000 : timeout),
                                              [&] { return changed() || gCancelCount != cancels; });
    if (gCancelCount != cancels) return SCARD_E_CANCELLED;
    if (!woke) return SCARD_E_TIMEOUT;
  }
  for (DWORD i = 0; i < count; ++i) {
    const DWORD now = stateOf(states[i]);
    states[i].dwEventState = now | ((states[i].dwCurrentState & ~SCARD_STATE_CHANGED) != now ? SCARD_STATE_CHANGED : 0);
  }
  return SCARD_S_SUCCESS;
}
LONG SimCancel(SCARDCONTEXT) {
  {
    std::lock_guard<std::mutex> lock(gStatusMutex);
    ++gCancelCount;
  }
  gStatusChanged.notify_all();
  return SCARD_S_SUCCESS;
}

const CallTable kSimulated = {SimEstablish, SimRelease, SimList,   SimConnect, SimDisconnect,
                              SimTransmit,  SimControl, SimStatus, SimCancel};

// While a call that was given up on is still running, the calls that would
// queue behind it on the same connection fail at once.
std::atomic<int> gStuckCalls{0};
std::atomic<const CallTable*> gStuckBase{&kPcscLite};

std::atomic<SCARDCONTEXT> gStuckContext{0};

// Other contexts than the one of the stuck call go on their own.
LONG HeldRelease(SCARDCONTEXT context) {
  return context != gStuckContext.load() ? gStuckBase.load()->ReleaseContext(context) : SCARD_E_READER_UNAVAILABLE;
}
LONG HeldList(SCARDCONTEXT, LPCSTR, LPSTR, LPDWORD) { return SCARD_E_READER_UNAVAILABLE; }
LONG HeldConnect(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE, LPDWORD) { return SCARD_E_READER_UNAVAILABLE; }
LONG HeldDisconnect(SCARDHANDLE, DWORD) { return SCARD_E_READER_UNAVAILABLE; }
LONG HeldTransmit(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*, LPBYTE, LPDWORD) {
  return SCARD_E_READER_UNAVAILABLE;
}
LONG HeldControl(SCARDHANDLE, DWORD, LPCVOID, DWORD, LPVOID, DWORD, LPDWORD) { return SCARD_E_READER_UNAVAILABLE; }
LONG HeldEstablish(DWORD scope, LPCVOID r1, LPCVOID r2, LPSCARDCONTEXT context) {
  return gStuckBase.load()->EstablishContext(scope, r1, r2, context);
}
LONG HeldStatus(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count) {
  return gStuckBase.load()->GetStatusChange(context, timeout, states, count);
}
LONG HeldCancel(SCARDCONTEXT context) { return gStuckBase.load()->Cancel(context); }

const CallTable kHeld = {HeldEstablish, HeldRelease, HeldList,   HeldConnect, HeldDisconnect,
                         HeldTransmit,  HeldControl, HeldStatus, HeldCancel};

}  // namespace

const CallTable& Calls() { return gStuckCalls.load() > 0 ? kHeld : *gTable.load(); }
void SetCalls(const CallTable* table) { gTable.store(table != nullptr ? table : &kPcscLite); }

void CallStuck(SCARDCONTEXT context) {
  gStuckBase.store(gTable.load());
  gStuckContext.store(context);
  gStuckCalls.fetch_add(1);
}
void StuckCallReturned() {
  int n = gStuckCalls.load();
  while (n > 0 && !gStuckCalls.compare_exchange_weak(n, n - 1)) {
  }
}
bool CallsHeld() { return gStuckCalls.load() > 0; }

const SCARD_IO_REQUEST* PciT0() { return SCARD_PCI_T0; }
const SCARD_IO_REQUEST* PciT1() { return SCARD_PCI_T1; }
DWORD EscapeControlCode() { return SCARD_CTL_CODE(3500); }
DWORD ControlCode(DWORD function) { return SCARD_CTL_CODE(function); }

void SimulatedCard::SetPresent(bool present) {
  {
    std::lock_guard<std::mutex> lock(gStatusMutex);
    present_ = present;
  }
  gStatusChanged.notify_all();
}

bool SimulatedCard::Present() const { return present_; }

void SimulatedCard::SetPlugged(bool plugged) {
  {
    std::lock_guard<std::mutex> lock(gStatusMutex);
    plugged_ = plugged;
    ++gPlugEvents;
  }
  gStatusChanged.notify_all();
}

bool SimulatedCard::Plugged() const {
  std::lock_guard<std::mutex> lock(gStatusMutex);
  return plugged_;
}

LONG SimulatedCard::Control(DWORD code, const uint8_t* send, DWORD sendLength, uint8_t* receive, DWORD size,
                            DWORD* received) {
  if (!escape_) {
    *received = size;
    return Exchange(send, sendLength, receive, received);
  }
  if (send == nullptr && sendLength != 0) return SCARD_E_INVALID_PARAMETER;
  Bytes out;
  const LONG rc = escape_(code, Bytes(send, send + sendLength), out);
  if (rc != SCARD_S_SUCCESS) return rc;
  if (out.size() > size || (receive == nullptr && !out.empty())) return SCARD_E_INSUFFICIENT_BUFFER;
  std::copy(out.begin(), out.end(), receive);
  *received = static_cast<DWORD>(out.size());
  return SCARD_S_SUCCESS;
}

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

namespace platform::pcsc {

SimulatedMakersReader::SimulatedMakersReader(SimulatedCard& card) {
  card.readerName = "Tavrin Contactless Reader 0";
  card.SetEscapeHandler([this](DWORD code, const Bytes& input, Bytes& output) { return Answer(code, input, output); });
}

LONG SimulatedMakersReader::Answer(DWORD control, const Bytes& input, Bytes& out) {
  uint8_t code = 0;
  Bytes data;
  bool tunnelled = false;
  if (control == EscapeControlCode()) {
    static const uint8_t head[] = {'T', 'a', 'v', 'r', 'i', 'n', 0xFF};
    if (input.size() < 11 || !std::equal(head, head + 7, input.begin())) return SCARD_E_INVALID_PARAMETER;
    code = input[7];
    data.assign(input.begin() + 11, input.end());
    tunnelled = true;
  } else {
    const DWORD function = control - ControlCode(0);
    if (function < 2048 || function > 2048 + 255) return SCARD_E_UNSUPPORTED_FEATURE;
    code = static_cast<uint8_t>(function - 2048);
    data = input;
    if (directFails) return SCARD_E_UNSUPPORTED_FEATURE;
  }
  calls.push_back({code, tunnelled, data});
  if (onEscape) onEscape(code);
  auto le32 = [](uint32_t v) {
    return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                 static_cast<uint8_t>(v >> 24)};
  };
  switch (code) {
    case 1: out = atqa; break;
    case 2: out = atqb; break;
    case 3: out = sak; break;
    case 5: out = {static_cast<uint8_t>(extraRates), static_cast<uint8_t>(extraRates >> 8)}; break;
    case 6: out = {sendRate}; break;
    case 7: out = {receiveRate}; break;
    case 8: out = uid; break;
    case 9: out = le32(iso14443_4); break;
    case 10: out = {cardType}; break;
    case 100: out = {firmwareMajor, firmwareMinor, 0, 0}; break;
    case 117: out = le32(mifareMemory); break;
    case 119: out = le32(mifareSupport); break;
    case 120: {
      // The whole MIFARE memory at once (old firmware): a validity flag per
      // block, the size, then the blocks that exist.
      const size_t blocks = std::min<size_t>(mifare.size() / 16, 256);
      out.assign(256, 0);
      std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(blocks), 1);
      const Bytes size = le32(static_cast<uint32_t>(blocks * 16));
      out.insert(out.end(), size.begin(), size.end());
      out.insert(out.end(), mifare.begin(), mifare.begin() + static_cast<std::ptrdiff_t>(blocks * 16));
      break;
    }
    case 124: out = le32(serial); break;
    case 200: out = Bytes(13, 0); out[4] = 1; break;
    case 201: {
      const uint32_t parameter = data.size() >= 4 ? data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24 : 0;
      Bytes value = parameter == 17 ? properties2 : Bytes{};
      if (parameter == 25 && data.size() >= 13) {
        // A MIFARE block: 16 bytes of the memory, when the block exists.
        const size_t block = data[12];
        if ((block + 1) * 16 <= mifare.size()) value.assign(mifare.begin() + block * 16, mifare.begin() + block * 16 + 16);
        mifareReads.push_back({data[12], Bytes(data.begin() + 13, data.begin() + 19)});
      }
      if (parameter == 37) value = samAnswer;
      if (auto it = parameters.find(parameter); it != parameters.end()) value = it->second;
      out = le32(parameter);
      const Bytes status = le32(1), length = le32(static_cast<uint32_t>(value.size()));
      out.insert(out.end(), status.begin(), status.end());
      out.insert(out.end(), length.begin(), length.end());
      out.insert(out.end(), value.begin(), value.end());
      break;
    }
    default: out.clear(); break;
  }
  return SCARD_S_SUCCESS;
}

}  // namespace platform::pcsc

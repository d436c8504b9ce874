// One PC/SC reader: status thread, card connection and properties, and the
// escape commands of the maker's readers.
#include <chrono>
#include <cstring>

#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "platform/pcsc.h"
#include "common/threads/ThreadName.h"

std::atomic<uint8_t> RFIDEscapeFirst{0};
std::atomic<int32_t> RFIDOpenAccessCount{0};

namespace {

std::string Indent() { return RFIDLog_IndentText(); }
const auto& Calls() { return platform::pcsc::Calls(); }

LONG Escape(SCARDHANDLE card, uint8_t code, const std::vector<uint8_t>& input, std::vector<uint8_t>& out,
            uint32_t capacity) {
  out.assign(capacity, 0);
  uint32_t received = 0;
  const LONG rc = SCardEscapeCommand(card, code, input.data(), static_cast<uint32_t>(input.size()), out.data(),
                                     capacity, &received);
  out.resize(rc == 0 ? received : 0);
  return rc;
}

uint32_t Le32(const std::vector<uint8_t>& b) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < b.size(); ++i) v |= static_cast<uint32_t>(b[i]) << (8 * i);
  return v;
}

std::vector<uint8_t> Le32Bytes(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

uint8_t RateValue(const std::vector<uint8_t>& b) {
  if (b.empty() || b[0] < 1 || b[0] > 6) return 1;
  return static_cast<uint8_t>(1u << b[0]);
}

std::vector<uint8_t> RecordBytes(const Layer14Param& r) {
  std::vector<uint8_t> out = Le32Bytes(r.code);
  const auto s = Le32Bytes(r.status), l = Le32Bytes(r.length);
  out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), l.begin(), l.end());
  out.insert(out.end(), r.data.begin(), r.data.begin() + std::min<size_t>(r.length, r.data.size()));
  return out;
}

}  // namespace

LONG SCardEscapeCommand(SCARDHANDLE card, uint8_t code, const uint8_t* input, uint32_t inputLength,
                        uint8_t* output, uint32_t capacity, uint32_t* received) {
  if (inputLength > 255) return SCARD_E_INVALID_PARAMETER;
  std::vector<uint8_t> tunnel = {'T', 'a', 'v', 'r', 'i', 'n', 0xFF, code, 0x00, 0x00,
                                 static_cast<uint8_t>(inputLength)};
  if (inputLength > 0) tunnel.insert(tunnel.end(), input, input + inputLength);
  const std::vector<uint8_t> direct(input, input + inputLength);
  auto attempt = [&](bool tunnelled) {
    const std::vector<uint8_t>& bytes = tunnelled ? tunnel : direct;
    const bool log = RFIDEscapeLogSwitch.load();
    if (log) {
      RFIDLog_Printf(0, nullptr, 0, "%s", "");
      RFIDLog_Printf(0, bytes.data(), static_cast<int32_t>(bytes.size()), "    Sent data ::SCardControl():");
    }
    DWORD got = 0;
    const DWORD controlCode = tunnelled ? platform::pcsc::EscapeControlCode()
                                        : platform::pcsc::ControlCode(2048 + static_cast<DWORD>(code));
    const LONG rc = Calls().Control(card, controlCode, bytes.empty() ? nullptr : bytes.data(),
                                    static_cast<DWORD>(bytes.size()), output, capacity, &got);
    if (rc == SCARD_S_SUCCESS) {
      if (received != nullptr) *received = static_cast<uint32_t>(got);
      if (log) RFIDLog_Printf(0, output, static_cast<int32_t>(got), "        received data :");
    }
    return rc;
  };
  const bool tunnelFirst = RFIDEscapeFirst.load() != 0;
  if (attempt(tunnelFirst) == SCARD_S_SUCCESS) return 0;
  const LONG second = attempt(!tunnelFirst);
  return second == SCARD_S_SUCCESS ? 0 : second;
}

TBrisaneSCardReaderAccess::TBrisaneSCardReaderAccess(SCARDCONTEXT context, const std::string& reader,
                                                     DWORD shareMode, bool counted)
    : counted_(counted) {
  if (counted_) RFIDOpenAccessCount.fetch_add(1);
  DWORD protocol = 0;
  SCARDHANDLE handle = 0;
  const LONG rc = Calls().Connect(context, reader.c_str(), shareMode,
                                  shareMode == SCARD_SHARE_SHARED ? SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1 : 0,
                                  &handle, &protocol);
  RFIDLog_Printf(1, nullptr, 0, "TBrisaneSCardReaderAccess connected in %d mode", static_cast<int>(shareMode));
  if (rc == SCARD_S_SUCCESS) card = handle;
}

TBrisaneSCardReaderAccess::~TBrisaneSCardReaderAccess() {
  if (card != 0) Calls().Disconnect(card, SCARD_UNPOWER_CARD);
  if (counted_) {
    int32_t v = RFIDOpenAccessCount.load();
    while (v > 0 && !RFIDOpenAccessCount.compare_exchange_weak(v, v - 1)) {
    }
  }
}

TTavrinPCSCReader::TTavrinPCSCReader(TTavrinPSCSManager* m, const std::string& n) : manager(m), name(n) {
  if (manager != nullptr && manager->session != nullptr) detectionMode = manager->session->detectionMode;
  if (!IsMakersReader() || manager == nullptr) return;
  TBrisaneSCardReaderAccess access(manager->context, name, SCARD_SHARE_DIRECT, false);
  if (access.card == 0) return;
  std::vector<uint8_t> out;
  if (Escape(access.card, 100, {}, out, 4) == 0 && out.size() >= 2) {
    firmwareMajor = out[0];
    firmwareMinor = out[1];
  }
  RFIDEscapeFirst.store(firmwareMajor > 20 ? 1 : 0);
  if (Escape(access.card, 124, {}, out, 4) == 0 && out.size() >= 4) serialNumber = static_cast<int32_t>(Le32(out));
}

TTavrinPCSCReader::~TTavrinPCSCReader() {
  Disconnect(false);
  if (card && manager != nullptr && manager->session != nullptr && manager->session->connectedChannel == card.get())
    manager->session->connectedChannel = nullptr;
}

bool TTavrinPCSCReader::IsOwnReader(uint32_t minimumMajor) const {
  return IsMakersReader() && firmwareMajor >= minimumMajor;
}

SCARDHANDLE TTavrinPCSCReader::HandleOr(SCARDHANDLE access) const {
  if (access != 0) return access;
  return card ? card->card : 0;
}

uint32_t TTavrinPCSCReader::Connect() {
  TRFIDLogScope scope(u"TTavrinPCSCReader::Connect()");
  if (Connected()) return 1;
  RFIDEscapeFirst.store(NewFirmware() ? 1 : 0);
  if (IsMakersReader()) {
    TBrisaneSCardReaderAccess access(manager->context, name, manager->shareMode, false);
    std::vector<uint8_t> out;
    if (access.card != 0) Escape(access.card, 122, {}, out, 0);
  }
  SetDetectionMode(detectionMode);
  SetBaudRate();
  stop_.Reset();
  statusThread_ = std::thread([this] {
    common::threads::NameThisThread("tv-pcsc-card");
    OnCardThreadSTD();
    stop_.MarkEnded();
  });
  connected_.store(true);
  return 1;
}

void TTavrinPCSCReader::StopStatusThread() {
  if (!statusThread_.joinable()) return;
  stop_.Request();
  // The service cancels only a wait under way: a cancel that comes just
  // before the thread begins its next wait is lost, and that wait would run
  // its two seconds. The cancel is sent again until the thread has ended.
  // (A call from the thread itself does not wait for its own end.)
  const bool own = statusThread_.get_id() == std::this_thread::get_id();
  do Calls().Cancel(statusContext_.load());
  while (!own && !stop_.WaitEnded());
  statusThread_.join();
}

void TTavrinPCSCReader::OnCardThreadSTD() {
  // The thread's own context, released on every way out (an exception of
  // the host's callback included); the manager's is never released here.
  SCARDCONTEXT own = 0;
  bool ownContext = false;
  try {
    while (!stop_.Requested()) {
      own = 0;
      ownContext = Calls().EstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &own) == SCARD_S_SUCCESS;
      statusContext_.store(ownContext ? own : manager->context);
      SCARD_READERSTATE state{};
      state.szReader = name.c_str();
      state.dwCurrentState = SCARD_STATE_UNAWARE;
      uint8_t lastReported = 0;
      bool restart = false;
      while (!stop_.Requested() && !restart) {
        const LONG rc = Calls().GetStatusChange(statusContext_.load(), 2000, &state, 1);
        if (rc == SCARD_E_TIMEOUT) continue;
        if (rc != SCARD_S_SUCCESS) {
          // A failure other than the time-out (and the cancel of the stop)
          // comes at once, and again at once while its cause lasts (the
          // service gone, the reader unknown): pause before the next wait,
          // the stop ending the pause. Without readers, and when the
          // context is lost, the thread starts again with a new context.
          if (stop_.Requested() || stop_.Pause()) continue;
          if (rc == SCARD_E_NO_READERS_AVAILABLE || RFIDPcscContextLost(rc)) restart = true;
          continue;
        }
        if (state.dwEventState == state.dwCurrentState) continue;
        const uint8_t present = (state.dwEventState & SCARD_STATE_PRESENT) != 0 ? 1 : 0;
        cardPresent.store(present);
        if ((state.dwEventState & SCARD_STATE_UNAVAILABLE) != 0 && stateChangeExpected.load() == 0) {
          state.dwCurrentState = state.dwEventState;
          continue;
        }
        if (present == lastReported || RFIDOpenAccessCount.load() > 0) {
          state.dwCurrentState = state.dwEventState;
          continue;
        }
        {
          std::lock_guard<std::mutex> lock(atrMutex_);
          if (present)
            atr_.assign(state.rgbAtr, state.rgbAtr + std::min<DWORD>(state.cbAtr, 36));
          else
            atr_.clear();
        }
        if (manager->session != nullptr) {
          manager->session->cardPresent.store(present);
          manager->session->SendUserNotification(0x10001, present);
        }
        lastReported = present;
        state.dwCurrentState = state.dwEventState;
      }
      statusContext_.store(0);
      if (ownContext) Calls().ReleaseContext(own);
      ownContext = false;
    }
  } catch (const std::exception& e) {
    RFIDLog_Printf(1, nullptr, 0, "OnCardThreadSTD() exception caught: %s", e.what());
  } catch (...) {
    RFIDLog_Printf(1, nullptr, 0, "OnCardThreadSTD() unknown exception caught!");
  }
  statusContext_.store(0);
  if (ownContext) Calls().ReleaseContext(own);
}

std::vector<uint8_t> TTavrinPCSCReader::Atr() {
  std::lock_guard<std::mutex> lock(atrMutex_);
  return atr_;
}

void TTavrinPCSCReader::Disconnect(bool keepSettings) {
  TRFIDLogScope scope(u"TTavrinPCSCReader::Disconnect()");
  if (!Connected()) return;
  if (manager->session != nullptr) manager->session->cardPresent.store(0);
  StopStatusThread();
  connected_.store(false);
  if (!keepSettings) {
    TBrisaneSCardReaderAccess access(manager->context, name, manager->shareMode, false);
    if (access.card != 0 && IsMakersReader()) {
      std::vector<uint8_t> out;
      Escape(access.card, 123, {}, out, 0);
    }
    if (access.card != 0) lastBaudRateCode = -1;
  }
  RFIDEscapeFirst.store(0);
  if (manager->session != nullptr) manager->session->SendUserNotification(0x20000, static_cast<uint64_t>(listIndex));
}

bool TTavrinPCSCReader::ConnectCard() {
  TRFIDLogScope scope(u"TTavrinPCSCReader::ConnectCard()");
  SCARDHANDLE handle = 0;
  DWORD protocol = 0;
  LONG rc = SCARD_E_SHARING_VIOLATION;
  for (int attempt = 0; attempt < 50; ++attempt) {
    rc = Calls().Connect(manager->context, name.c_str(), SCARD_SHARE_EXCLUSIVE,
                         SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &protocol);
    if (rc == SCARD_E_SHARING_VIOLATION || rc == 0x16) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (rc == SCARD_W_REMOVED_CARD)
      rc = Calls().Connect(manager->context, name.c_str(), SCARD_SHARE_DIRECT, 0, &handle, &protocol);
    break;
  }
  if (rc != SCARD_S_SUCCESS) {
    scope.errorText = u"no card";
    return false;
  }
  TRFIDThread* session = manager->session;
  if (session != nullptr && card && session->connectedChannel == card.get()) session->connectedChannel = nullptr;
  card = std::make_unique<TRFIDApduChannel>(handle, session, this, manager->context);
  card->readerName = name;
  card->detectionMode = detectionMode;
  if (session != nullptr && session->connectedChannel == nullptr) session->connectedChannel = card.get();
  FillCardProperties();
  return true;
}

void TTavrinPCSCReader::FillCardProperties() {
  properties = CardProperties{};
  std::memset(properties2, 0, sizeof properties2);
  hasProperties2 = false;
  if (!IsMakersReader()) return;
  CardProperties& p = properties;
  const SCARDHANDLE h = card->card;
  std::vector<uint8_t> out;
  p.Support_4 = 1;
  if (Escape(h, 10, {}, out, 1) == 0 && !out.empty()) p.RFID_Type = out[0] == 5 ? 1 : out[0] == 6 ? 2 : 0;
  if (p.RFID_Type == 1) {
    if (Escape(h, 9, {}, out, 4) == 0) {
      p.Support_4 = Le32(out) != 0 ? 1 : 0;
      if (Escape(h, 1, {}, out, 2) == 0 && !out.empty()) std::memcpy(p.ATQ_A, out.data(), std::min<size_t>(2, out.size()));
      if (Escape(h, 3, {}, out, 1) == 0 && !out.empty()) p.SAK = out[0];
      if (Escape(h, 5, {}, out, 2) == 0) {
        const uint32_t c = out.empty() ? 0 : out[0] | (out.size() > 1 ? out[1] << 8 : 0);
        uint16_t rates = 1;
        for (uint32_t bit = 1; bit <= 6; ++bit)
          if (c >= bit) rates |= static_cast<uint16_t>(1u << bit);
        p.Baudrate1 = p.Baudrate2 = rates;
      }
      if (Escape(h, 8, {}, out, 10) == 0) {
        p.UIDLength = static_cast<uint8_t>(std::min<size_t>(10, out.size()));
        if (p.UIDLength > 0) std::memcpy(p.UID, out.data(), p.UIDLength);
      }
      if (RFIDEscapeFirst.load() == 0) {
        if (Escape(h, 119, {}, out, 4) == 0) p.Support_Mifare = Le32(out) != 0 ? 1 : 0;
        if (p.Support_Mifare != 0 && Escape(h, 117, {}, out, 4) == 0) p.MifareMemory = Le32(out);
      }
    }
  } else if (p.RFID_Type == 2) {
    if (Escape(h, 2, {}, out, 13) == 0 && !out.empty()) std::memcpy(p.ATQ_B, out.data(), std::min<size_t>(13, out.size()));
    p.Baudrate1 = p.Baudrate2 = 1;
    const uint8_t protocolByte = p.ATQ_B[9];
    for (int i = 0; i < 3; ++i) {
      if (protocolByte & (1u << (4 + i))) p.Baudrate1 |= static_cast<uint16_t>(1u << (1 + i));
      if (protocolByte & (1u << i)) p.Baudrate2 |= static_cast<uint16_t>(1u << (1 + i));
    }
    p.UIDLength = 4;
    std::memcpy(p.UID, p.ATQ_B + 1, 4);
    p.Support_4 = p.ATQ_B[10] & 1;
  }
  if (Escape(h, 6, {}, out, 1) == 0) p.BitRateS = RateValue(out);
  if (Escape(h, 7, {}, out, 1) == 0) p.BitRateR = RateValue(out);
  const std::vector<uint8_t> atr = Atr();
  p.ATRLength = static_cast<uint32_t>(atr.size());
  if (!atr.empty()) std::memcpy(p.ATR, atr.data(), std::min<size_t>(atr.size(), sizeof p.ATR));
  if (RFIDLog_IsOn()) {
    RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), std::string(84, '-').c_str());
    RFIDLog_Printf(0, nullptr, 0, "%sCard Type     : %s", Indent().c_str(),
                   p.RFID_Type == 1 ? "Type-A" : p.RFID_Type == 2 ? "Type-B" : "Unknown");
    RFIDLog_Printf(0, p.ATR, static_cast<int32_t>(p.ATRLength), "%s     ATR      :", Indent().c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), std::string(84, '-').c_str());
  }
  if (!NewFirmware()) return;
  Layer14Param request, answer;
  request.code = 17;
  answer.code = 17;
  answer.length = 83;
  if (Layer14ParamGet(&request, &answer) == 1 && answer.length >= 83 && answer.data.size() >= 83) {
    std::memcpy(properties2, answer.data.data(), 83);
    hasProperties2 = true;
    p.Support_Mifare = properties2[81] & 1;
    p.SAK = properties2[82];
    if (p.Support_Mifare != 0) {
      switch (p.SAK) {
        case 0x00: p.ChipType_A = 3; p.MifareMemory = 512; break;
        case 0x08: p.ChipType_A = 1; p.MifareMemory = 1024; break;
        case 0x18: p.ChipType_A = 2; p.MifareMemory = 4096; break;
        default: p.ChipType_A = 0; p.MifareMemory = 0; break;
      }
    }
  }
}

uint32_t TTavrinPCSCReader::ReadPropertiesExt(const CardProperties** out) {
  TRFIDLogScope scope(u"TTavrinPCSCReader::ReadPropertiesExt()");
  if (!card && !ConnectCard()) return RFID_Error_PCSC_CantConnectCard;
  if (out != nullptr) *out = &properties;
  return 1;
}

uint32_t TTavrinPCSCReader::ReadPropertiesExt2(const uint8_t** out) {
  TRFIDLogScope scope(u"TTavrinPCSCReader::ReadPropertiesExt2()");
  if (!card && !ConnectCard()) return RFID_Error_PCSC_CantConnectCard;
  if (!hasProperties2) return RFID_Error_NotAvailable;
  if (out != nullptr) *out = properties2;
  return 1;
}

void TTavrinPCSCReader::DocumentDone(int32_t mode) {
  TRFIDLogScope scope(u"TTavrinPCSCReader::DocumentDone()");
  if (mode == -3) return;
  if (card) {
    TRFIDLogScope inner(u"TTavrinPCSCReader::DisconnectCard()");
    Calls().Disconnect(card->card, SCARD_UNPOWER_CARD);
    TRFIDThread* session = manager->session;
    if (session != nullptr && session->connectedChannel == card.get()) session->connectedChannel = nullptr;
    card.reset();
  }
  if ((detectionMode & 1) != 0) {
    if (mode == 1) {
      baudRateSent = 0;
      RestartDetection();
    } else if (mode == -2 && baudRateSent != 0) {
      SetBaudRate();
      baudRateSent = 0;
    }
  }
}

void TTavrinPCSCReader::SetDetectionMode(uint32_t mode) {
  detectionMode = mode;
  if (card) card->detectionMode = mode;
  TBrisaneSCardReaderAccess access(manager->context, name, IsMakersReader() ? manager->shareMode : SCARD_SHARE_DIRECT,
                                   (mode & 1) != 0);
  const SCARDHANDLE h = HandleOr(access.card);
  if (h == 0) return;
  if (IsMakersReader()) {
    std::vector<uint8_t> out;
    Escape(h, 102, {static_cast<uint8_t>(mode & 1)}, out, 0);
    return;
  }
  uint8_t apdu[7] = {0xFF, 0x68, 0x00, 0x08, 0x01, 0x03, 0x01};
  if ((mode & 1) != 0) apdu[5] = 0x00;
  uint8_t answer[280];
  DWORD got = 0;
  if (Calls().Control(h, platform::pcsc::ControlCode(2048), apdu, 7, answer, sizeof answer, &got) == 1)
    Calls().Control(h, platform::pcsc::EscapeControlCode(), apdu, 7, answer, sizeof answer, &got);
}

void TTavrinPCSCReader::RestartDetection() {
  TBrisaneSCardReaderAccess access(manager->context, name, SCARD_SHARE_DIRECT, false);
  if (access.card == 0) return;
  if (IsMakersReader()) {
    stateChangeExpected.exchange(1);
    std::vector<uint8_t> out;
    Escape(access.card, 103, Le32Bytes(1), out, 0);
    stateChangeExpected.exchange(0);
    return;
  }
  const uint8_t apdu[7] = {0xFF, 0x68, 0x00, 0x08, 0x01, 0x03, 0x01};
  uint8_t answer[280];
  DWORD got = 0;
  if (Calls().Control(access.card, platform::pcsc::ControlCode(2048), apdu, 7, answer, sizeof answer, &got) == 1)
    Calls().Control(access.card, platform::pcsc::EscapeControlCode(), apdu, 7, answer, sizeof answer, &got);
}

void TTavrinPCSCReader::SetBaudRate() {
  if (!IsMakersReader()) return;
  const uint32_t bits = manager->session != nullptr ? manager->session->operationalBaudRate : 0;
  int32_t code = 0;
  if (bits == 0) {
    code = 255;
  } else {
    for (int bit = 6; bit >= 1; --bit)
      if (bits & (1u << bit)) {
        code = bit;
        break;
      }
  }
  // The code is capped before it is compared with the last one sent, so a
  // setting that older firmware caps is sent once, not on every call.
  if (firmwareMajor <= 29 && code > 3) code = 3;
  if (code == lastBaudRateCode) return;
  TBrisaneSCardReaderAccess access(manager->context, name, SCARD_SHARE_DIRECT, (detectionMode & 1) != 0);
  const SCARDHANDLE h = HandleOr(access.card);
  if (h == 0) return;
  std::vector<uint8_t> out;
  Escape(h, 114, Le32Bytes(static_cast<uint32_t>(code)), out, 0);
  lastBaudRateCode = code;
  baudRateSent = 1;
}

uint32_t TTavrinPCSCReader::Layer14ParamSet(Layer14Param* record) {
  if (record == nullptr) return RFID_Error_InvalidParameter;
  if (!NewFirmware()) return RFID_Error_PCSC_ReaderNotAvailable;
  TBrisaneSCardReaderAccess access(manager->context, name, manager->shareMode, false);
  const SCARDHANDLE h = HandleOr(access.card);
  if (h == 0) return RFID_Error_PCSC_ReaderNotAvailable;
  // A record no escape can carry fails as its escape would.
  if (record->length > kLayer14MaxData || record->data.size() < record->length) return RFID_Error_Failed;
  std::vector<uint8_t> out;
  if (Escape(h, 200, RecordBytes(*record), out, 13) != 0) return RFID_Error_Failed;
  if (out.size() >= 8) record->status = Le32(std::vector<uint8_t>(out.begin() + 4, out.begin() + 8));
  if (record->code == 1) {
    const bool on = !record->data.empty() && record->data[0] != 0;
    detectionMode = on ? (detectionMode | 1) : (detectionMode & ~1u);
  }
  return 1;
}

uint32_t TTavrinPCSCReader::Layer14ParamGet(const Layer14Param* request, Layer14Param* answer) {
  if (answer == nullptr) return RFID_Error_InvalidParameter;
  if (!NewFirmware()) return RFID_Error_PCSC_ReaderNotAvailable;
  TBrisaneSCardReaderAccess access(manager->context, name, SCARD_SHARE_DIRECT, false);
  const SCARDHANDLE h = HandleOr(access.card);
  if (h == 0) return RFID_Error_PCSC_ReaderNotAvailable;
  std::vector<uint8_t> input;
  if (request != nullptr) {
    if (request->length > kLayer14MaxData || request->data.size() < request->length) return RFID_Error_Failed;
    input = RecordBytes(*request);
  } else {
    input = RecordBytes(*answer);
    input.resize(13, 0);
  }
  std::vector<uint8_t> out;
  if (Escape(h, 201, input, out, 2048) != 0) return RFID_Error_Failed;
  if (out.size() >= 12) {
    answer->status = Le32(std::vector<uint8_t>(out.begin() + 4, out.begin() + 8));
    const uint32_t length = Le32(std::vector<uint8_t>(out.begin() + 8, out.begin() + 12));
    if (length <= answer->length && length <= out.size() - 12) {
      answer->data.assign(out.begin() + 12, out.begin() + 12 + length);
      answer->length = length;
    }
  }
  return 1;
}

uint32_t TTavrinPCSCReader::EscapeRaw(TRFIDRawCommand* raw, uint16_t* statusWord) {
  if (raw == nullptr || statusWord == nullptr) return RFID_Error_InvalidParameter;
  if (raw->mode != -1) return RFID_Error_NotAvailable;
  TBrisaneSCardReaderAccess access(manager->context, name, manager->shareMode, false);
  if (access.card == 0) return RFID_Error_PCSC_ReaderNotAvailable;
  RFIDLog_Printf(0, raw->data, raw->dataLength, "::SCardControl() Data to send (ESC):");
  DWORD got = 0;
  const LONG rc = Calls().Control(access.card, platform::pcsc::EscapeControlCode(), raw->data, raw->dataLength,
                                  RFIDResponseBuffer, RFIDResponseBufferSize, &got);
  raw->statusWord = 0;
  *statusWord = 0;
  if (rc != SCARD_S_SUCCESS) {
    raw->answer = nullptr;
    raw->answerLength = 0;
    RFIDLog_Printf(0, nullptr, 0, "%s::SCardControl() (ESC) FAILED with code 0x%08X", Indent().c_str(),
                   static_cast<uint32_t>(rc));
    return static_cast<uint32_t>(rc);
  }
  raw->answer = RFIDResponseBuffer;
  raw->answerLength = static_cast<uint32_t>(got);
  RFIDLog_Printf(0, RFIDResponseBuffer, static_cast<int32_t>(got), "::SCardControl() Response Data (ESC):");
  return 1;
}

// Services of the maker's readers reached through the card: the firmware
// trace, MIFARE Classic memory and the secure access module.
#include <cstring>

#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "platform/pcsc.h"

std::atomic<uint8_t> RFIDDriverLogSwitch{0};

namespace {

std::string Indent() { return RFIDLog_IndentText(); }

const char* FrameName(uint8_t type) {
  switch (type) {
    case 1: return "REQA";
    case 2: return "WUPA";
    case 3: return "HLTA";
    case 4: return "ANTICOLLISION";
    case 5: return "SELECT";
    case 6: return "RATS";
    case 7: return "PPS";
    case 8: return "MIFARE Block";
    case 9: return "MIFARE Auth";
    case 10: return "REQB";
    case 11: return "WUPB";
    case 12: return "HLTB";
    case 13: return "SLOT";
    case 14: return "ATTRIB";
    case 33: return "I-Block [PICC]";
    case 34: case 39: return "R-Block [RACK]";
    case 35: case 40: return "S-Block [SWTX]";
    case 36: case 41: return "S-Block [DESELECT]";
    case 37: return "I-Block [PCD]";
    case 38: return "R-Block [RNAK]";
    case 48: return "S-Block [PARAMETERS]";
    case 64: return "SAM Command";
    case 65: return "SAM Block [RFID]";
    case 66: return "SAM Block [I2C]";
    case 67: return "SAM Response";
    default: return "";
  }
}

std::string ResultName(uint8_t r) {
  return RFIDUtils::ToUtf8String(RFIDUtils::CodeToName(0x84000000u + r * 65536u));
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

bool MakersReader(const TTavrinPCSCReader* r) { return r != nullptr && r->IsMakersReader(); }

// The escape-log lines stay off while in scope.
struct EscapeLinesOff {
  EscapeLinesOff() { RFIDEscapeLogSwitch.store(false); }
  ~EscapeLinesOff() { RFIDEscapeLogSwitch.store(true); }
};

}  // namespace

Layer14Param* TRFIDApduChannel::StartFirmwareTrace() {
  if (RFIDDriverLogSwitch.load() == 0 || !MakersReader(reader)) return nullptr;
  if (reader->hasProperties2) {
    Layer14Param stop{14, 0, 1, {0}};
    reader->Layer14ParamSet(&stop);
    Layer14Param start{14, 0, 1, {1}};
    reader->Layer14ParamSet(&start);
    auto* trace = new Layer14Param;
    trace->code = 15;
    trace->length = 2048;
    return trace;
  }
  const uint8_t apdu[10] = {0xFF, 0xFF, 0x7E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  uint8_t answer[16];
  DWORD length = sizeof answer;
  SCARD_IO_REQUEST pci = *platform::pcsc::PciT1();
  platform::pcsc::Calls().Transmit(card, platform::pcsc::PciT1(), apdu, sizeof apdu, &pci, answer, &length);
  return nullptr;
}

void TRFIDApduChannel::DumpFirmwareTrace(Layer14Param* trace, bool continuation, bool noFooter) {
  if (RFIDDriverLogSwitch.load() == 0 || !MakersReader(reader)) return;
  if (!reader->hasProperties2) {
    const uint8_t apdu[6] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00};
    std::vector<uint8_t> answer(1 << 20);
    DWORD length = static_cast<DWORD>(answer.size());
    SCARD_IO_REQUEST pci = *platform::pcsc::PciT1();
    if (platform::pcsc::Calls().Transmit(card, platform::pcsc::PciT1(), apdu, sizeof apdu, &pci, answer.data(),
                                         &length) != SCARD_S_SUCCESS ||
        !RFIDLog_IsOn())
      return;
    RFIDLog_Printf(1, nullptr, 0, "%s", "");
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
      if (i == length || answer[i] == '\n') {
        if (i > start)
          RFIDLog_Printf(0, nullptr, 0, "%s",
                         std::string(reinterpret_cast<const char*>(answer.data()) + start, i - start).c_str());
        start = i + 1;
      }
    }
    RFIDLog_Printf(1, nullptr, 0, "%s", "");
    return;
  }
  if (trace == nullptr) return;
  trace->status = 0;
  trace->length = 2048;
  if (reader->Layer14ParamGet(nullptr, trace) == 1) DecodeFirmwareTrace(trace, continuation, noFooter);
}

void TRFIDApduChannel::StopFirmwareTrace(Layer14Param* trace) {
  if (RFIDDriverLogSwitch.load() != 0 && MakersReader(reader)) {
    if (reader->hasProperties2) {
      Layer14Param stop{14, 0, 1, {0}};
      reader->Layer14ParamSet(&stop);
    } else {
      const uint8_t apdu[10] = {0xFF, 0xFF, 0x7E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
      uint8_t answer[16];
      DWORD length = sizeof answer;
      SCARD_IO_REQUEST pci = *platform::pcsc::PciT1();
      platform::pcsc::Calls().Transmit(card, platform::pcsc::PciT1(), apdu, sizeof apdu, &pci, answer, &length);
    }
  }
  delete trace;
}

void TRFIDApduChannel::DecodeFirmwareTrace(const Layer14Param* trace, bool continuation, bool noFooter) {
  if (trace == nullptr || trace->status != 1 || !RFIDLog_IsOn()) return;
  const uint8_t* d = trace->data.data();
  const size_t n = std::min<size_t>(trace->length, trace->data.size());
  if (!continuation) {
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
    RFIDLog_Printf(0, nullptr, 0, "%s",
                   "========================================================================== FIRMWARE ===");
  }
  size_t pos = 0;
  bool first = true;
  while (n - pos >= 12) {
    const uint8_t* e = d + pos;
    const uint8_t s = e[6], g = e[11];
    if (!first || continuation) RFIDLog_Printf(0, nullptr, 0, "%s", std::string(61, '-').c_str());
    first = false;
    uint32_t ms = Le32(e + 2);
    if (ms == 0) ms = Le32(e + 7);
    const std::string name = e[0] == 32 ? "[" + ResultName(e[1]) + "]" : FrameName(e[0]);
    char time[32];
    std::snprintf(time, sizeof time, "%08.3f", ms / 1000.0);
    RFIDLog_Printf(0, e, 12, "%s%s :   %s", Indent().c_str(), time, name.c_str());
    const bool complete = pos + 12 + s + g <= n;
    if (s > 0 && pos + 12 + s <= n) RFIDLog_Printf(0, e + 12, s, "%s---->>>>", Indent().c_str());
    if (complete && g > 0) RFIDLog_Printf(0, e + 12 + s, g, "%s<<<<----", Indent().c_str());
    if (e[0] != 32 && e[1] != 0) {
      RFIDLog_Printf(1, nullptr, 0, "%s", "");
      RFIDLog_Printf(0, nullptr, 0, "              [%s]", ResultName(e[1]).c_str());
    }
    if (!complete) break;
    pos += 12u + s + g;
  }
  if (!noFooter)
    RFIDLog_Printf(0, nullptr, 0, "%s",
                   "=======================================================================================\n");
}

uint32_t TRFIDApduChannel::ReadMifareMemory(const uint8_t* keyTable, RFIDMifareMemory* result) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  if (keyTable == nullptr || result == nullptr) return RFID_Error_InvalidParameter;
  if (!MakersReader(reader) || reader->properties.Support_Mifare == 0) return RFID_Error_NotAvailable;
  result->data.assign(result->memorySize + 1, 0);
  std::memset(result->valid, 0, sizeof result->valid);
  bool lastWorked = true;
  const uint32_t blocks = std::min<uint32_t>(result->memorySize / 16, 256);
  if (reader->firmwareMajor <= 20) {
    // Old firmware reads the whole memory in one escape; the summary and the
    // answer below are those of the block-by-block read.
    std::vector<uint8_t> out(result->memorySize + 261);
    uint32_t received = 0;
    const LONG rc = SCardEscapeCommand(card, 120, keyTable, 240, out.data(), static_cast<uint32_t>(out.size()),
                                       &received);
    lastWorked = rc == 0;
    // The answer is the result block: flags, size, data.
    if (lastWorked && received >= 260) {
      std::memcpy(result->valid, out.data(), 256);
      const size_t bytes = std::min<size_t>(received - 260, result->memorySize);
      std::memcpy(result->data.data(), out.data() + 260, bytes);
    }
  } else {
    EscapeLinesOff quiet;
    Layer14Param* trace = StartFirmwareTrace();
    Layer14Param begin{26, 0, 0, {}};
    reader->Layer14ParamSet(&begin);
    DumpFirmwareTrace(trace, false, true);
    for (uint32_t i = 0; i < blocks; ++i) {
      const uint32_t sector = i < 128 ? i / 4 : 32 + (i - 128) / 16;
      if (sector > 39) break;
      Layer14Param request{25, 0, 13, {}};
      request.data.push_back(static_cast<uint8_t>(i));
      request.data.insert(request.data.end(), keyTable + sector * 6, keyTable + sector * 6 + 6);
      request.data.insert(request.data.end(), keyTable + sector * 6, keyTable + sector * 6 + 6);
      Layer14Param answer{25, 0, 16, {}};
      lastWorked = reader->Layer14ParamGet(&request, &answer) == 1;
      DumpFirmwareTrace(trace, true, true);
      if (!lastWorked) break;
      if (answer.data.size() >= 16) {
        std::memcpy(result->data.data() + i * 16, answer.data.data(), 16);
        result->valid[i] = 1;
      }
      progress.store((i + 1) * 1600 / result->memorySize);
      if (cancel.load() != 0) break;
    }
    progress.store(100);
    Layer14Param end{27, 0, 0, {}};
    reader->Layer14ParamSet(&end);
    DumpFirmwareTrace(trace, true, false);
    StopFirmwareTrace(trace);
  }
  if (RFIDLog_IsOn()) {
    RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), std::string(84, '-').c_str());
    RFIDLog_Printf(0, result->data.data(), static_cast<int32_t>(result->memorySize),
                   "%sBytes read actually :  %d byte(s)", Indent().c_str(), static_cast<int>(result->memorySize));
    RFIDLog_Printf(0, result->valid, static_cast<int32_t>(blocks), "%sValidity flags      :  %d byte(s)",
                   Indent().c_str(), static_cast<int>(result->memorySize / 16));
    RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), std::string(84, '-').c_str());
  }
  if (cancel.load() != 0) return RFID_Error_PCSC_OperationCancelled;
  return lastWorked ? 1 : RFID_Error_Failed;
}

uint32_t TRFIDApduChannel::SendSAMCommand(const uint8_t* command, uint32_t length, uint8_t* answer,
                                          uint32_t* answerLength) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  if (command == nullptr || length < 1 || length > 28) return RFID_Error_InvalidParameter;
  if (!MakersReader(reader) || !reader->hasProperties2 || (reader->properties2[81] & 2) == 0 ||
      reader->firmwareMajor <= 20)
    return RFID_Error_NotAvailable;
  EscapeLinesOff quiet;
  Layer14Param* trace = StartFirmwareTrace();
  progress.store(0);
  Layer14Param request{37, 0, length, std::vector<uint8_t>(command, command + length)};
  Layer14Param reply{37, 0, 2048, {}};
  const bool worked = reader->Layer14ParamGet(&request, &reply) == 1;
  DumpFirmwareTrace(trace, false, false);
  if (worked && reply.status == 1 && answerLength != nullptr) {
    const uint32_t size = static_cast<uint32_t>(reply.data.size());
    if (answer != nullptr && size > 0 && *answerLength >= size) std::memcpy(answer, reply.data.data(), size);
    *answerLength = size;
  }
  progress.store(100);
  StopFirmwareTrace(trace);
  return worked ? 1 : RFID_Error_Failed;
}

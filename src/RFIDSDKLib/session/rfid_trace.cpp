// Command trace, process-log messages and small helpers of the chip
// interface.
#include "RFIDSDKLib/session/rfid_trace.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "common/log/logger.h"

namespace {

void Line(const char* format, const char* a = "", const char* b = "") {
  RFIDLog_Printf(0, nullptr, 0, format, RFIDLog_IndentText().c_str(), a, b);
}

std::string Hex(uintptr_t p) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08" PRIxPTR, p);
  return text;
}

const char* Validity(intptr_t p) { return p == 0 ? "(invalid)" : " "; }

std::string Number(const char* format, int64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

std::string TextParameter(intptr_t parameter) {
  return parameter == 0 ? std::string() : std::string(reinterpret_cast<const char*>(parameter));
}

void ValueLine(const std::string& value) { Line("%s    value:     %s", value.c_str()); }

void TypeLine(const std::u16string& name) { Line("%s     Type:     %s", RFIDUtils::ToUtf8String(name).c_str()); }

void CryptKeyLines(const std::string& key) {
  if (RFIDLog_Depersonalising()) return;
  RFIDLog_MrzLines(RFIDUtils::ToWString(key));
}

}  // namespace

int RFIDLog_MrzLines(const std::u16string& mrz) {
  size_t first = 0;
  size_t step = 0;
  switch (mrz.size()) {
    case 90: first = step = 30; break;
    case 88: first = step = 44; break;
    case 72: first = step = 36; break;
    case 30: first = step = 30; break;
    default: return 0;
  }
  int lines = 0;
  for (size_t at = 0; at < mrz.size(); at += step) {
    const std::string part = RFIDUtils::ToUtf8String(mrz.substr(at, at == 0 ? first : step));
    Line(at == 0 ? "%s    value:     %s" : "%s               %s", part.c_str());
    ++lines;
  }
  return lines;
}

void RFIDLog_Banner() {
  if (!RFIDLog_IsOn()) return;
  const std::string stars(57, '*');
  RFIDLog_Printf(0, nullptr, 0, "%s", stars.c_str());
  RFIDLog_Printf(0, nullptr, 0, "***   Pellamy DLL Log");
  RFIDLog_Printf(0, nullptr, 0, "***   SDK Version %d.%d", 3, 6);
  RFIDLog_Printf(0, nullptr, 0, "***   %s", RFIDUtils::ToUtf8String(RFIDUtils::DateTimeText()).c_str());
  RFIDLog_Printf(0, nullptr, 0, "%s", stars.c_str());
}

void RFIDLog_MessageStr(const std::string& text) {
  common::log::get_logger()->log("Pellamy", common::log::level::Info, "{}", text);
}

void RFIDLog_Message(const char* text) { RFIDLog_MessageStr(text != nullptr ? text : ""); }

void RFIDLog_TraceCommand(uint32_t command, intptr_t parameter, intptr_t result) {
  if (!RFIDLog_IsOn()) return;
  std::u16string name;
  RFIDUtils::CodeToName(name, command, RFIDUtils::RFIDVocabulary::Commands, false);
  Line("%s%s", RFIDUtils::ToUtf8String(name).c_str());
  RFIDChipState& chip = RFIDChip();
  const RFIDChipSettings& s = chip.settings;
  const uintptr_t res = static_cast<uintptr_t>(result);
  switch (command) {
    case 0x01: case 0x02: case 0x07: case 0x09: case 0x10: case 0x13: case 0x14: case 0x33: case 0x35:
    case 0x51: {
      Line("%s    result:    %s %s", Hex(res).c_str(), Validity(result));
      TTavrinPSCSManager* manager = chip.session ? chip.session->readerManager.get() : nullptr;
      if (command == 0x01) ValueLine(Number("%" PRId64, manager != nullptr ? static_cast<int64_t>(manager->Count()) : 0));
      if (command == 0x02) ValueLine(Number("%" PRId64, manager != nullptr ? manager->CurrentReaderIndex() : -1));
      if (command == 0x09) CryptKeyLines(chip.accessText);
      if (command == 0x10) ValueLine(Number("0x%08" PRIX64, s.mifareKeyMode));
      if (command == 0x13) ValueLine("BMP;JPG;JP2;TIF;PNG;WEB;WSQ");
      if (command == 0x14) ValueLine(Number("0x%08" PRIX64, s.operationalBaudRate));
      if (command == 0x33) ValueLine(s.passivePKD);
      if (command == 0x35) ValueLine(s.eacPKD);
      if (command == 0x51) ValueLine(Number("%" PRId64, s.dataProcessingLevel));
      break;
    }
    case 0x03: case 0x0F: case 0x19: case 0x22: case 0x2E: case 0x50: case 0x54: case 0x62: case 0x6B:
    case 0x6C: case 0x70: case 0x74: case 0x7A: case 0x7C: case 0x7E:
      Line("%s    params:    %s", Number("%" PRId64, static_cast<int32_t>(parameter)).c_str());
      break;
    case 0x08:
      Line("%s    params:    %s", Hex(static_cast<uintptr_t>(parameter)).c_str());
      if (parameter != 0) CryptKeyLines(TextParameter(parameter));
      break;
    case 0x11:
      Line("%s    params:    %s %s", Hex(static_cast<uintptr_t>(parameter)).c_str(), Validity(parameter));
      break;
    case 0x12:
      Line("%s    result:    %s %s", Hex(res).c_str(), Validity(result));
      break;
    case 0x15: case 0x18: case 0x81: case 0x92:
      Line("%s    params:    %s", Hex(static_cast<uintptr_t>(parameter)).c_str());
      break;
    case 0x20: case 0x21: case 0x32: case 0x34: case 0x40:
      Line("%s    params:    %s", TextParameter(parameter).c_str());
      break;
    case 0x100D: case 0x100E:
      Line("%s    params:    ");
      break;
    case 0x78:
      if (parameter != 0)
        Line("%s    params:    %s", TextParameter(parameter).c_str());
      else
        Line("%s    params:    %s", "0");
      break;
    case 0x1008: {
      if (parameter == 0 || RFIDLog_Depersonalising()) break;
      const auto* request = reinterpret_cast<const TRFIDAccessKeyRequest*>(parameter);
      uint32_t keyType = 0;
      uint32_t keyLength = 0;
      const uint8_t* key = nullptr;
      std::memcpy(&keyType, &request->KeyType, sizeof keyType);
      std::memcpy(&keyLength, &request->KeyLength, sizeof keyLength);
      std::memcpy(&key, &request->Key, sizeof key);
      TypeLine(RFIDUtils::PasswordTypeName(keyType, false));
      // Only an MRZ is written; CAN, PIN, PUK, eSign PIN, SAI and key seeds
      // never are.
      if (keyType == pptMRZ && key != nullptr)
        RFIDLog_MrzLines(RFIDUtils::ToWString(std::string(reinterpret_cast<const char*>(key), keyLength)));
      break;
    }
    case 0x1009: {
      if (parameter == 0) break;
      uint32_t type = 0;
      std::memcpy(&type, reinterpret_cast<const void*>(parameter), sizeof type);
      TypeLine(RFIDUtils::TerminalTypeName(type, false));
      break;
    }
    case 0x100A:
      TypeLine(RFIDUtils::ProcedureTypeName(static_cast<uint32_t>(parameter)));
      break;
    default:
      break;
  }
}

namespace RFIDUtils {

uint32_t CodeToText(std::u16string& out, uint32_t code) {
  if ((code & 0xFFFFFFF0u) == 0x801063C0u) {
    CodeToName(out, 0x801063C0u, RFIDVocabulary::ChipResults, true);
    return 1;
  }
  const uint32_t family = code & 0xFFFF0000u;
  const bool withFileType = (family >= 0x83010000u && family <= 0x83080000u) ||
                            (family >= 0x90010000u && family <= 0x900C0000u) ||
                            (family >= 0x90100000u && family <= 0x901A0000u);
  if (withFileType) {
    CodeToName(out, family, RFIDVocabulary::ChipResults, true);
    if (out != u"<Unknown>") out += u" (" + DataFileTypeName(code & 0xFFFFu, false, false) + u")";
    return 1;
  }
  CodeToName(out, code & 0xFFFFFF00u, RFIDVocabulary::ChipResults, true);
  return 1;
}

}  // namespace RFIDUtils

void RFIDNotificationList_Add(RFIDList* list, uint32_t code) {
  if (!RFIDCodeList_Add(list, code, false) || !RFIDLog_IsOn()) return;
  std::u16string name;
  RFIDUtils::CodeToName(name, code, RFIDUtils::RFIDVocabulary::ChipResults, true);
  RFIDLog_Printf(1, nullptr, 0, "%s               %-50s\t(0x%08X)", RFIDLog_IndentText().c_str(),
                 RFIDUtils::ToUtf8String(name).c_str(), code);
}

void RFIDNotificationList_Free(RFIDList* list) { RFIDCodeList_Free(list); }

bool RFIDFlags_Test(const uint8_t* flags, uint32_t bit) {
  if (flags == nullptr || bit >= 16) return false;
  return (flags[bit / 8] >> (bit % 8) & 1u) != 0;
}

void RFIDFlags_Set(uint8_t* flags, uint32_t bit) {
  if (flags == nullptr || bit >= 16) return;
  flags[bit / 8] = static_cast<uint8_t>(flags[bit / 8] | 1u << (bit % 8));
}

void* RFIDList_ItemAt(const RFIDList* list, int64_t index) { return RFIDList_At(list, index); }

std::vector<uint32_t> RFIDCodes_Difference(std::vector<uint32_t> a, std::vector<uint32_t> b) {
  if (!std::is_sorted(a.begin(), a.end())) std::sort(a.begin(), a.end());
  if (!std::is_sorted(b.begin(), b.end())) std::sort(b.begin(), b.end());
  std::vector<uint32_t> out;
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] < b[j]) {
      out.push_back(a[i++]);
    } else if (a[i] == b[j]) {
      ++i;
      ++j;
    } else {
      ++j;
    }
  }
  out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
  return out;
}

// Reading and updating chip files, and the table of known files.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/rfid_cipher.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "dochelpers/der/der_node.h"
#include "platform/pcsc.h"

namespace RFIDUtils {

namespace {

// The known files in the chip library's own form, made once from the file
// descriptor table (rfid_chip_vocabulary.h), in its look-up order.
struct KnownFiles {
  std::vector<std::u16string> names;
  std::vector<FileDescription> files;
  KnownFiles() {
    uint32_t count = 0;
    const TRFIDFileDescriptor* table = RFID_FileDescriptorTable(&count);
    names.reserve(count);
    for (uint32_t i = 0; i < count; ++i) names.push_back(ToWStringC(table[i].Name));
    for (uint32_t i = 0; i < count; ++i) {
      const TRFIDFileDescriptor& d = table[i];
      FileDescription f{};
      f.applicationKind = static_cast<int32_t>(d.ApplicationType);
      f.shortFileId = static_cast<uint8_t>(d.ShortFileId);
      f.identifierLength = static_cast<uint8_t>(std::min<uint32_t>(d.FileId->Length, sizeof(f.identifier)));
      std::memcpy(f.identifier, d.FileId->Data, f.identifierLength);
      f.name = names[i].c_str();
      f.fileType = static_cast<int32_t>(d.FileType);
      files.push_back(f);
    }
  }
};

const std::vector<FileDescription>& Files() {
  static const KnownFiles known;
  return known.files;
}

}  // namespace

const FileDescription* FindFileDescription(const uint8_t* id, uint32_t idLength, int32_t applicationKind) {
  if (id == nullptr) return nullptr;
  for (const FileDescription& f : Files())
    if (f.applicationKind == applicationKind && f.identifierLength == idLength &&
        std::memcmp(f.identifier, id, idLength) == 0)
      return &f;
  return nullptr;
}

bool IsPersonalDataFileType(int32_t t) {
  return (t >= 1 && t <= 5) || t == 7 || (t >= 11 && t <= 13);
}

}  // namespace RFIDUtils

namespace {

constexpr int32_t kUndescribedType = 1000;

std::string Indent() { return RFIDLog_IndentText(); }

uint32_t SwCode(uint16_t sw) { return 0x80000000u + sw; }

int32_t ApplicationKind(TRFIDThread* session) {
  if (session != nullptr)
    if (TRFIDApplication* app = session->CurrentApplication()) return static_cast<int32_t>(app->Type);
  return 1;
}

void Notify(TRFIDThread* session, uint32_t code, uint64_t value) {
  if (session != nullptr) session->SendUserNotification(code, value);
}

void LogDashes() {
  RFIDLog_Printf(0, nullptr, 0, "%s%s", Indent().c_str(), std::string(84, '-').c_str());
}

// The TLV header at the start of a file: tags of up to four bytes, lengths
// in the short form or the long form with one to four length octets.
enum class TlvHeader { Complete, Incomplete, Bad };

// `*needed` is the header's size once the bytes show it (at most 8).
TlvHeader ReadTlvHeader(const uint8_t* data, uint32_t length, uint32_t* needed, uint64_t* fileLength) {
  *needed = 2;
  if (length == 0) return TlvHeader::Incomplete;
  uint32_t tag = 1;
  if ((data[0] & 0x1F) == 0x1F) {
    while (true) {
      if (tag >= length) {
        *needed = tag + 2;
        return TlvHeader::Incomplete;
      }
      const bool more = (data[tag] & 0x80) != 0;
      ++tag;
      if (tag > 4) return TlvHeader::Bad;
      if (!more) break;
    }
  }
  if (tag >= length) {
    *needed = tag + 1;
    return TlvHeader::Incomplete;
  }
  const uint8_t first = data[tag];
  const uint32_t octets = first < 0x80 ? 0 : first - 0x80u;
  if (first == 0x80 || octets > 4) return TlvHeader::Bad;  // indefinite, or more than four octets
  *needed = tag + 1 + octets;
  if (length < *needed) return TlvHeader::Incomplete;
  uint64_t value = first < 0x80 ? first : 0;
  for (uint32_t i = 0; i < octets; ++i) value = (value << 8) | data[tag + 1 + i];
  *fileLength = *needed + value;
  return TlvHeader::Complete;
}

}  // namespace

void TRFIDApduChannel::PowerCycleAndDropSM() {
  if ((detectionMode & 1) == 0) {
    const auto& calls = platform::pcsc::Calls();
    calls.Disconnect(card, SCARD_UNPOWER_CARD);
    SCARDHANDLE handle = 0;
    DWORD protocol = 0;
    if (calls.Connect(context, readerName.c_str(), SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                      &handle, &protocol) == SCARD_S_SUCCESS)
      card = handle;
    else
      card = 0;
  }
  {
    TRFIDLogScope scope(u"PCSC --- Activating Security Messaging session...");
    // The chip starts afresh without keys: nothing more is read on this
    // session until access control has run again.
    if (smActive != 0 && cipher != nullptr) smLost = 1;
    cipher = nullptr;
    smActive = 0;
    largestShortChunk = 231;
  }
  extendedLengthReported = 0;
}

uint32_t TRFIDApduChannel::ExtendedLengthSupport() const {
  // A probe failed with an error status (failure flag), or was answered 9000
  // with a short answer (reported, result 0): both stay for the life of the
  // card, and the session hears no new notification of either.
  if (extendedLengthFailure != 0 || (extendedLengthReported != 0 && extendedLengthResult == 0))
    return RFID_Error_NotAvailable;
  if (extendedLengthReported != 0 && extendedLengthResult == 1) return 1;
  return RFID_Error_NotPerformed;
}

uint32_t TRFIDApduChannel::ReadFileHeader(uint8_t* out, uint32_t capacity, const uint8_t* first,
                                          uint32_t firstLength, uint64_t* fileLength, uint32_t* copied) {
  constexpr uint32_t kLongestHeader = 8;
  uint8_t header[kLongestHeader + 256];
  uint32_t have = std::min<uint32_t>(firstLength, sizeof header);
  std::memcpy(header, first, have);
  uint32_t needed = 0;
  TlvHeader state = ReadTlvHeader(header, have, &needed, fileLength);
  // The header's missing bytes, each answer no longer than asked.
  for (int round = 0; state == TlvHeader::Incomplete && round < static_cast<int>(kLongestHeader); ++round) {
    const uint32_t want = needed - have;
    const uint8_t h[4] = {0x00, 0xB0, static_cast<uint8_t>(have >> 8), static_cast<uint8_t>(have)};
    auto cmd = BuildCommand(h, 0, nullptr, static_cast<int32_t>(want), false);
    if (!cmd) return RFID_Error_Failed;
    const uint32_t rc = SendCommand(cmd.get());
    if (rc != 1) return rc;
    if (cmd->statusWord != 0x9000) return SwCode(cmd->statusWord);
    if (cmd->dataLength > want) return RFID_LAYER6_WRONG_LENGTH;
    if (cmd->dataLength == 0) return RFID_LAYER6_NON_TLV_RESPONSE_DATA;
    std::memcpy(header + have, cmd->response, cmd->dataLength);
    have += cmd->dataLength;
    state = ReadTlvHeader(header, have, &needed, fileLength);
  }
  if (state != TlvHeader::Complete) {
    RFIDLog_Printf(0, header, static_cast<int32_t>(std::min<uint32_t>(have, kLongestHeader)),
                   "%sNo TLV header at the start of the file", Indent().c_str());
    return RFID_LAYER6_NON_TLV_RESPONSE_DATA;
  }
  const uint32_t kept = static_cast<uint32_t>(std::min<uint64_t>({have, *fileLength, capacity}));
  std::memcpy(out, header, kept);
  *copied = kept;
  return 1;
}

uint32_t TRFIDApduChannel::ReadFile(const uint8_t* id, uint32_t idLength, int32_t selectKind, uint32_t requested,
                                    uint8_t* out, uint32_t* size) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  if (id == nullptr || idLength > 64) return RFID_Error_PCSC_Failed;
  if (out == nullptr || size == nullptr || *size == 0 || (requested >= 65536 && requested != 0xFFFFFFFFu))
    return RFID_Error_NotEnoughMemory;
  const uint32_t capacity = *size;
  bool forceShort = false;
  for (;;) {
    bool restart = false;
    uint32_t copied = 0;
    const uint32_t rc = ReadFilePass(id, idLength, selectKind, requested, out, capacity, &copied, &forceShort,
                                     &restart);
    *size = copied;
    if (!restart) return rc;
    // A restart reads the whole file again with short commands.
  }
}

uint32_t TRFIDApduChannel::ReadFilePass(const uint8_t* id, uint32_t idLength, int32_t selectKind,
                                        uint32_t requested, uint8_t* out, uint32_t capacity, uint32_t* copiedOut,
                                        bool* forceShort, bool* restart) {
  const RFIDUtils::FileDescription* desc = RFIDUtils::FindFileDescription(id, idLength, ApplicationKind(session));
  const std::u16string name = desc != nullptr ? desc->name : u"User-Defined";
  const int32_t fileType = desc != nullptr ? desc->fileType : kUndescribedType;
  TRFIDLogScope scope((u"Reading File Contents..." + name).c_str());
  if (RFIDLog_IsOn()) {
    RFIDLog_Printf(1, id, static_cast<int32_t>(idLength), "%sFile ID", Indent().c_str());
    if (desc != nullptr && desc->shortFileId != 0)
      RFIDLog_Printf(0, &desc->shortFileId, 1, "%sShort File ID", Indent().c_str());
    RFIDLog_Printf(0, nullptr, 0, "%s", "----->PII BLOCK START");
  }
  uint32_t copied = 0;
  uint64_t fileLength = 0;
  uint32_t result = 1;
  uint8_t sfiFlag = desc == nullptr ? 1 : 0;  // no SFI for undescribed files
  uint8_t sfi = desc != nullptr ? desc->shortFileId : 0;

  auto finishLengthLog = [&]() {
    if (RFIDLog_IsOn()) {
      LogDashes();
      RFIDLog_Printf(0, nullptr, 0, "%sFile %s length :  %d byte(s)", Indent().c_str(),
                     RFIDUtils::ToUtf8String(name).c_str(), static_cast<int>(fileLength));
      RFIDLog_Printf(0, out, static_cast<int32_t>(copied), "%sBytes read actually :  %d byte(s)", Indent().c_str(),
                     static_cast<int>(copied));
      RFIDLog_Printf(0, nullptr, 0, "%sReturn code :  0x%08X", Indent().c_str(), result);
      LogDashes();
    }
    if (desc != nullptr) Notify(session, 0x30000u + static_cast<uint32_t>(fileType), 1);
  };

  [&]() {
    if (selectKind != 0) {
      // On entry the flag forbids the switch from a file identifier to SFI
      // (files without a description); SelectFile gives it back set when SFI
      // is used, also for a caller that asked for the SFI kind itself.
      readingFile = true;
      result = SelectFile(id, idLength, selectKind, &sfi, &sfiFlag);
      readingFile = false;
      if (result != 1) return;
    } else {
      sfiFlag = 0;
    }
    smExpected = smActive;
    progress.store(0);
    if (desc == nullptr) Notify(session, 0x30000u + kUndescribedType, 0);

    // First READ BINARY.
    const uint8_t header[4] = {0x00, 0xB0, static_cast<uint8_t>(sfiFlag != 0 ? 0x80 + sfi : 0x00), 0x00};
    int32_t le;
    if (requested == 0)
      le = 5;
    else if (requested == 0xFFFFFFFFu)
      le = shortFirstRead != 0 ? 5 : 256;
    else
      le = (requested & 0xFF) == 0 ? 256 : static_cast<int32_t>(requested & 0xFF);
    auto apdu = BuildCommand(header, 0, nullptr, le, false);
    if (!apdu) {
      result = RFID_Error_Failed;
      return;
    }
    result = SendCommand(apdu.get());
    if (result != 1) return;
    const uint16_t sw = apdu->statusWord;
    if (sw == 0x6982 || sw == 0x6987) {
      result = RFID_LAYER6_SECURITY_MANAGER;
      smExpected = 1;
      return;
    }
    if (sfiTrial) {
      // Reading by short file identifier stood in for a SELECT the chip
      // refused in every form.
      if (sw == 0x9000) selectForm = SelectFormShortFileId;
      sfiTrial = false;
    }
    if (sw != 0x9000) {
      result = SwCode(sw);
      return;
    }
    if (apdu->dataLength > static_cast<uint32_t>(le)) {
      // More bytes than asked for: the answer cannot be placed in the file.
      RFIDLog_Printf(0, nullptr, 0, "%sREAD BINARY answered %u byte(s) for Le %d", Indent().c_str(),
                     apdu->dataLength, le);
      result = RFID_LAYER6_WRONG_LENGTH;
      return;
    }
    if (desc != nullptr) Notify(session, 0x30000u + static_cast<uint32_t>(fileType), 0);
    uint64_t total;
    if (requested == 0xFFFFFFFFu) {
      total = apdu->dataLength;
      fileLength = apdu->dataLength;
    } else if (requested != 0) {
      // A length given by the caller: the header only tells the log.
      uint32_t needed = 0;
      if (ReadTlvHeader(apdu->response, apdu->dataLength, &needed, &fileLength) != TlvHeader::Complete)
        fileLength = 0;
      total = requested;
    } else {
      const uint32_t rc = ReadFileHeader(out, capacity, apdu->response, apdu->dataLength, &fileLength, &copied);
      if (rc != 1) {
        result = rc;
        finishLengthLog();
        return;
      }
      total = fileLength;
    }
    // Offsets of READ BINARY reach 65535 at most.
    if (total > capacity || total > 65536) {
      copied = 0;
      result = RFID_Error_NotEnoughMemory;
      finishLengthLog();
      return;
    }
    if (requested != 0) {
      copied = static_cast<uint32_t>(std::min<uint64_t>(apdu->dataLength, total));
      std::memcpy(out, apdu->response, copied);
    } else {
      // The header's bytes are in `out` already; what the first answers
      // held beyond the file is dropped.
      copied = static_cast<uint32_t>(std::min<uint64_t>(copied, total));
    }
    uint64_t remainder = total - copied;

    const uint32_t transfer = session != nullptr ? session->transferBufferSize : 0;
    while (remainder > 0) {
      uint64_t chunk;
      if (*forceShort || transfer == 0)
        chunk = smActive != 0 ? largestShortChunk : 242;
      else if (transfer == 0xFFFFFFFFu)
        chunk = remainder;
      else
        chunk = transfer & 0xFFFF;
      chunk = std::min(chunk, remainder);
      if (chunk == 0) {
        result = RFID_Error_Failed;
        break;
      }
      const uint32_t offset = copied;
      const bool odd = offset + chunk > 32767;
      const bool extended = !*forceShort && chunk > largestShortChunk;
      le = static_cast<int32_t>(chunk);
      std::unique_ptr<TRFIDApdu> cmd;
      if (!odd) {
        const uint8_t h[4] = {0x00, 0xB0, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)};
        cmd = BuildCommand(h, 0, nullptr, static_cast<int32_t>(chunk), extended);
      } else {
        const uint8_t h[4] = {0x00, 0xB1, 0x00, 0x00};
        const uint8_t data[4] = {0x54, 0x02, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)};
        le = static_cast<int32_t>(chunk + (chunk < 128 ? 2 : chunk < 256 ? 3 : 4));
        cmd = BuildCommand(h, 4, data, le, extended);
      }
      if (!cmd) {
        result = RFID_Error_Failed;
        progress.store(100);
        break;
      }
      result = SendCommand(cmd.get());
      if (result != 1) {
        progress.store(100);
        break;
      }
      uint32_t got = 0;
      if (odd) {
        if (cmd->statusWord == 0x9000 || cmd->dataLength > 0) {
          ASN_DER_Node node{};
          const bool ok = cmd->dataLength > 0 &&
                          ASN_DER_Node_Parse(&node, cmd->response, cmd->dataLength) == ASN_DER_Good &&
                          node.identifierLength == 1 && (node.start[0] == 0x53 || node.start[0] == 0x73);
          const uint64_t valueLength = ok && node.value != nullptr ? node.valueLength : 0;
          const bool tooLong = ok && (valueLength > chunk || cmd->dataLength > static_cast<uint32_t>(le));
          if (ok && !tooLong) {
            got = static_cast<uint32_t>(std::min<uint64_t>(valueLength, remainder));
            if (got > 0) std::memcpy(out + offset, node.value, got);
          }
          ASN_DER_Node_Free(&node);
          if (!ok || tooLong) {
            result = tooLong ? RFID_LAYER6_WRONG_LENGTH : RFID_LAYER6_NON_TLV_RESPONSE_DATA;
            progress.store(100);
            break;
          }
        }
      } else {
        if (cmd->dataLength > chunk) {
          RFIDLog_Printf(0, nullptr, 0, "%sREAD BINARY answered %u byte(s) for Le %u", Indent().c_str(),
                         cmd->dataLength, static_cast<uint32_t>(chunk));
          result = RFID_LAYER6_WRONG_LENGTH;
          progress.store(100);
          break;
        }
        got = static_cast<uint32_t>(std::min<uint64_t>(cmd->dataLength, remainder));
        if (got > 0) std::memcpy(out + offset, cmd->response, got);
      }
      copied += got;
      remainder -= got;

      if (cmd->extended != 0) {
        const bool worked = cmd->statusWord == 0x9000 && cmd->dataLength > largestShortChunk;
        if (worked) {
          extendedLengthResult = 1;
        } else {
          extendedLengthResult = 0;
          RFIDLog_Printf(0, nullptr, 0, "%s", "");
          RFIDLog_Printf(0, nullptr, 0, "%sSwitching back to Short Le mode...", Indent().c_str());
          RFIDLog_Printf(0, nullptr, 0, "%s", "");
          *forceShort = true;
          if (cmd->statusWord != 0x9000) PowerCycleAndDropSM();
        }
        if (extendedLengthReported == 0) {
          Notify(session, 0x20010, extendedLengthResult);
          extendedLengthReported = 1;
        }
        if (extendedLengthResult == 0) {
          if (cmd->statusWord == 0x9000) {
            *restart = true;
            result = 1;
            return;
          }
          if (extendedLengthFailure == 0) {
            extendedLengthFailure = 1;
            result = RFID_Error_PCSC_ExtLe_Failed;
            progress.store(100);
            break;
          }
        }
      }
      if (cmd->statusWord != 0x9000) {
        result = SwCode(cmd->statusWord);
        progress.store(100);
        break;
      }
      if (got == 0) {
        // 9000 without data: the chip has no more bytes where the header
        // promised them.
        result = RFID_LAYER6_FILE_EOF1;
        progress.store(100);
        break;
      }
      progress.store(fileLength > 0 ? static_cast<uint32_t>(copied * 100 / fileLength) : 0);
      if (cancel.load() != 0) {
        result = RFID_Error_PCSC_OperationCancelled;
        progress.store(100);
        break;
      }
    }
    if (remainder == 0 && result == 1) progress.store(100);
    finishLengthLog();
  }();

  if (RFIDLog_IsOn()) RFIDLog_Printf(0, nullptr, 0, "%s", "----->PII BLOCK FINISH");
  if (desc == nullptr) Notify(session, 0x30000u + kUndescribedType, 1);
  *copiedOut = copied;
  // A pass that ends well (a restart included: its block is closed here and
  // the next pass writes its own) leaves no personal data in the log.
  if (result == 1 && RFIDLogger != nullptr && RFIDUtils::IsPersonalDataFileType(fileType)) DeletePII();
  if (*restart) return 1;
  if (result != 1) scope.errorText = RFIDUtils::CodeToName(result);
  return result;
}

uint32_t TRFIDApduChannel::UpdateFile(const uint8_t* id, uint32_t idLength, int32_t selectKind, const uint8_t* data,
                                      uint32_t length) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  if (id == nullptr || data == nullptr || length == 0 || length > 65535) return RFID_Error_PCSC_Failed;
  const RFIDUtils::FileDescription* desc = RFIDUtils::FindFileDescription(id, idLength, ApplicationKind(session));
  const std::u16string name = desc != nullptr ? desc->name : u"User-Defined";
  const int32_t fileType = desc != nullptr ? desc->fileType : kUndescribedType;
  TRFIDLogScope scope((u"Updating File Contents..." + name).c_str());
  RFIDLog_Printf(1, id, static_cast<int32_t>(idLength), "%sFile ID", Indent().c_str());
  if (desc != nullptr && desc->shortFileId != 0)
    RFIDLog_Printf(0, &desc->shortFileId, 1, "%sShort File ID", Indent().c_str());
  uint8_t sfi = desc != nullptr ? desc->shortFileId : 0;
  // Writing switches from a file identifier to SFI only for files without a
  // description; the SFI kind asked for by the caller is kept for every file.
  uint8_t sfiFlag = desc != nullptr ? 1 : 0;
  uint32_t result = SelectFile(id, idLength, selectKind, &sfi, &sfiFlag);
  if (result != 1) {
    scope.errorText = RFIDUtils::CodeToName(result);
    return result;
  }
  Notify(session, 0xC0000u + static_cast<uint32_t>(fileType), 0);
  const uint8_t header[4] = {0x00, 0xD6, static_cast<uint8_t>(sfiFlag != 0 ? 0x80 + sfi : 0x00), 0x00};
  auto apdu = BuildCommand(header, length, data, 0, length >= 256);
  if (!apdu) {
    result = RFID_Error_Failed;
  } else {
    result = SendCommand(apdu.get());
    if (result == 1) {
      if (apdu->statusWord == 0x6982)
        result = RFID_LAYER6_SECURITY_MANAGER;
      else if (apdu->statusWord != 0x9000)
        result = SwCode(apdu->statusWord);
    }
  }
  Notify(session, 0xC0000u + static_cast<uint32_t>(fileType), 1);
  if (result != 1) scope.errorText = RFIDUtils::CodeToName(result);
  return result;
}

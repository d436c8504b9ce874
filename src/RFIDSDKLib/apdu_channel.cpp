// APDU channel and secure messaging.
#include "RFIDSDKLib/apdu_channel.h"

#include <dlfcn.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/files/ModuleFile.h"
#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/rfid_cipher.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "dochelpers/der/der_node.h"
#include "platform/pcsc.h"

// Shared by SendCommand, CompleteAnswer and TransmitRaw. The response pointers they hand out lead
// into this buffer, so the next exchange overwrites the data; copy what must outlive it.
uint8_t RFIDResponseBuffer[RFIDResponseBufferSize];
std::atomic<bool> RFIDEscapeLogSwitch{true};
std::atomic<uint32_t> RFIDApduTimeoutMs{RFIDDefaultApduTimeoutMs};

namespace {

// Upper bound for the MAC input that Wrap assembles: SSC, padded header and data objects together.
constexpr size_t kWorkBufferSize = 8192;

std::string Indent() { return RFIDLog_IndentText(); }

// Switches the escape log off for the life of the object.
struct EscapeLogOff {
  // The destructor stores true rather than the value found here, so an inner object of two nested
  // ones would switch the log back on early.
  EscapeLogOff() { RFIDEscapeLogSwitch.store(false); }
  ~EscapeLogOff() { RFIDEscapeLogSwitch.store(true); }
};

// DER length: one byte up to 127, then 81 or 82 with one or two bytes after it. 200 becomes 81 C8,
// 300 becomes 82 01 2C. Above 65535 the high bits would be cut off; Wrap refuses such sizes
// beforehand.
void AppendLength(std::vector<uint8_t>& out, size_t n) {
  if (n <= 127) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n <= 255) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
}

// One exchange handed to a worker thread; shared with it, so that a worker
// given up on finds its buffers still there when the call returns.
struct PendingExchange {
  // Guards finished, rc and length. The answer bytes belong to the worker until it has set
  // finished under this lock.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  LONG rc = SCARD_E_TIMEOUT;
  std::vector<uint8_t> command;
  std::vector<uint8_t> answer;
  DWORD length = 0;
};

// The code of this library stays mapped while a worker given up on may
// still return into it.
void KeepLibraryLoaded() { KeepThisModuleLoaded(); }

// The command with its short Le field set to `le` (added when it had none);
// empty for extended commands.
std::vector<uint8_t> WithShortLe(const std::vector<uint8_t>& command, uint8_t le) {
  if (command.size() < 4) return {};
  std::vector<uint8_t> out(command);
  // The total size tells which fields are present. Four bytes are a bare header, five a header
  // with Le. Otherwise byte 4 is Lc: with Lc = 2, a 7-byte command ends with its data and gets Le
  // appended, an 8-byte one has its last byte replaced, and another size is refused with an empty
  // result.
  if (command.size() == 4) {
    out.push_back(le);
  } else if (command.size() == 5) {
    out[4] = le;
  } else {
    const size_t lc = command[4];
    if (lc == 0) return {};  // extended form
    if (command.size() == 5 + lc)
      out.push_back(le);
    else if (command.size() == 6 + lc)
      out.back() = le;
    else
      return {};
  }
  return out;
}

}  // namespace

TRFIDApduChannel::TRFIDApduChannel(SCARDHANDLE handle, TRFIDThread* s, TTavrinPCSCReader* r, SCARDCONTEXT c)
    : card(handle), reader(r), context(c), session(s) {}

// Encodes the plain command first, for the log and for use without secure messaging, and then lets
// Wrap build a protected one in its place when a session is active. Returns null when the header
// is missing or the data do not fit the chosen form.
std::unique_ptr<TRFIDApdu> TRFIDApduChannel::BuildCommand(const uint8_t header[4], uint32_t dataLength,
                                                          const uint8_t* data, int32_t le, bool extended) {
  if (header == nullptr) return nullptr;
  // A short Lc is one byte and an extended one two, hence the limits of 255 and 65535.
  if ((dataLength >= 256 && !extended) || dataLength > 65535) return nullptr;
  auto apdu = std::make_unique<TRFIDApdu>();
  std::vector<uint8_t>& cmd = apdu->command;
  cmd.assign(header, header + 4);
  // A length given without a data pointer counts as no data, so no Lc field is written.
  const bool hasData = dataLength > 0 && data != nullptr;
  if (hasData) {
    if (extended) {
      cmd.push_back(0);
      cmd.push_back(static_cast<uint8_t>(dataLength >> 8));
    }
    cmd.push_back(static_cast<uint8_t>(dataLength));
    cmd.insert(cmd.end(), data, data + dataLength);
  }
  if (le != 0) {
    if (extended) {
      // The zero byte that marks the extended form stands once, before Lc or, without data, before
      // Le. An le of 0x0400 without data gives 00 04 00.
      if (!hasData) cmd.push_back(0);
      cmd.push_back(static_cast<uint8_t>((le >> 8) & 0xFF));
      cmd.push_back(static_cast<uint8_t>(le & 0xFF));
    } else {
      // An le of 256 becomes 00, which a card reads as "up to 256 bytes".
      cmd.push_back(static_cast<uint8_t>(le & 0xFF));
    }
  }
  apdu->commandLength = static_cast<uint32_t>(cmd.size());
  apdu->extended = extended ? 1 : 0;
  apdu->responseLength = RFIDResponseBufferSize;
  apdu->response = RFIDResponseBuffer;
  // With secretCommandData set, only the four header bytes reach the log, not the command data.
  RFIDLog_Printf(1, cmd.data(), secretCommandData != 0 ? 4 : static_cast<int32_t>(cmd.size()),
                 "%sCommand APDU   :   %d byte(s)", Indent().c_str(), static_cast<int>(cmd.size()));
  // Wrap takes the header and data apart instead of the encoded bytes, because protection replaces
  // the data and Le with data objects and computes a new Lc.
  if (smActive != 0 && cipher != nullptr)
    return Wrap(std::move(apdu), header, hasData ? dataLength : 0, hasData ? data : nullptr, le, extended);
  return apdu;
}

std::unique_ptr<TRFIDApdu> TRFIDApduChannel::Wrap(std::unique_ptr<TRFIDApdu> plain, const uint8_t header[4],
                                                  uint32_t dataLength, const uint8_t* data, int32_t le,
                                                  bool extended) {
  const size_t n = cipher->BlockBytes();
  // The MAC input begins with the SSC as exactly one cipher block, so a counter of another length
  // cannot be used.
  if (n == 0 || cipher->ssc.size() != n) return nullptr;
  // The MAC input: SSC, padded header, data objects.
  const size_t padded = dataLength > 0 ? dataLength + n - dataLength % n : 0;
  // Checked before the counter moves, so that a command refused for its size leaves the SSC as it
  // was.
  if (2 * n + padded + 8 + 4 > kWorkBufferSize) return nullptr;

  // The counter advances once for the command here and once for the answer in Unwrap. The MAC must
  // cover the new value, so this comes before macInput is filled.
  cipher->IncrementSSC();
  std::vector<uint8_t> macInput(cipher->ssc);
  // The bits 0x0C in the class byte announce secure messaging with an authenticated header: class
  // 00 goes out as 0C. The same byte must enter both the MAC input and the command.
  const uint8_t cla = static_cast<uint8_t>(header[0] | 0x0C);
  macInput.push_back(cla);
  macInput.insert(macInput.end(), header + 1, header + 4);
  // Pads the header to a whole block with 80 and zeros. With 8-byte blocks, 0C A4 02 0C becomes 0C
  // A4 02 0C 80 00 00 00, which makes 16 bytes with the SSC.
  macInput.push_back(0x80);
  macInput.resize(2 * n, 0);

  std::vector<uint8_t> objects;
  if (dataLength > 0) {
    std::vector<uint8_t> plainData(padded, 0);
    std::memcpy(plainData.data(), data, dataLength);
    // The padding is always present: the rest of the zero-filled buffer follows this 80. With
    // 8-byte blocks, 5 data bytes take 8 and 8 data bytes take 16, so the receiver can always find
    // where the data end.
    plainData[dataLength] = 0x80;
    std::vector<uint8_t> cryptogram(padded);
    const bool ok = cipher->Crypt(plainData.data(), cryptogram.data(), padded, cipher->kEnc.data(), 0);
    // Wiped before the result is looked at, so the clear copy goes on both paths.
    OPENSSL_cleanse(plainData.data(), plainData.size());
    if (!ok) return nullptr;
    // An even instruction byte uses object 87, whose value starts with the padding indicator 01;
    // an odd one uses 85 without it. The length therefore counts one byte more in the even case.
    const bool even = (header[1] & 1) == 0;
    objects.push_back(even ? 0x87 : 0x85);
    AppendLength(objects, padded + (even ? 1 : 0));
    if (even) objects.push_back(0x01);
    objects.insert(objects.end(), cryptogram.begin(), cryptogram.end());
  }
  // The requested length travels as object 97 so that the MAC covers it: 256 gives 97 01 00,
  // 0x0400 gives 97 02 04 00.
  if (le != 0) {
    objects.push_back(0x97);
    if (le <= 256) {
      objects.push_back(1);
      objects.push_back(static_cast<uint8_t>(le & 0xFF));
    } else {
      objects.push_back(2);
      objects.push_back(static_cast<uint8_t>((le >> 8) & 0xFF));
      objects.push_back(static_cast<uint8_t>(le & 0xFF));
    }
  }
  // The header and data parameters point to the caller's memory, not into this APDU, so they stay
  // valid after its release.
  plain.reset();
  macInput.insert(macInput.end(), objects.begin(), objects.end());
  if (macInput.size() > kWorkBufferSize) return nullptr;

  uint8_t mac[8];
  size_t macLength = sizeof mac;
  // The third argument is true when data objects follow the header. Without them the input is
  // already exactly two blocks long.
  if (!cipher->ComputeMAC(macInput.data(), macInput.size(), dataLength > 0 || le != 0, mac, &macLength))
    return nullptr;

  // The new Lc covers the objects and the ten bytes of the MAC object, 8E 08 and eight MAC bytes.
  // Two data bytes under 8-byte blocks and an even instruction give 87 09 01 and 8 bytes, 11 in
  // all, so m is 21.
  const size_t m = objects.size() + 10;
  auto apdu = std::make_unique<TRFIDApdu>();
  std::vector<uint8_t>& cmd = apdu->command;
  cmd.push_back(cla);
  cmd.insert(cmd.end(), header + 1, header + 4);
  // Protection can push a short command past one length byte: 240 data bytes under 8-byte blocks
  // pad to 248, the object takes 252 and m is 262. Such a command goes out in extended form
  // although the caller did not ask for it.
  const bool shortForm = !extended && m < 256;
  if (shortForm) {
    cmd.push_back(static_cast<uint8_t>(m));
  } else {
    cmd.push_back(0);
    cmd.push_back(static_cast<uint8_t>(m >> 8));
    cmd.push_back(static_cast<uint8_t>(m));
  }
  cmd.insert(cmd.end(), objects.begin(), objects.end());
  cmd.push_back(0x8E);
  cmd.push_back(0x08);
  cmd.insert(cmd.end(), mac, mac + 8);
  // The outer Le is sent even when the caller expects no data, since the protected answer still
  // brings its status and MAC objects. Zero asks for the maximum; the extended form needs two
  // bytes for it.
  cmd.push_back(0);
  if (!shortForm) cmd.push_back(0);
  apdu->extended = shortForm ? 0 : 1;
  apdu->commandLength = static_cast<uint32_t>(cmd.size());
  // Remembered for Unwrap, which then insists on an encrypted data object when the status is 9000.
  apdu->leExpected = le != 0 ? 1 : 0;
  RFIDLog_Printf(1, cmd.data(), static_cast<int32_t>(cmd.size()), "%sEncoded C-APDU :   %d byte(s)",
                 Indent().c_str(), static_cast<int>(cmd.size()));
  return apdu;
}

// Returns 1 when the exchange and any MAC check succeeded, otherwise an error code. A refusal by
// the chip is no error here: a plain answer of 6A82 returns 1, so callers must also look at
// apdu->statusWord.
uint32_t TRFIDApduChannel::SendCommand(TRFIDApdu* apdu) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  if (apdu == nullptr) return RFID_Error_PCSC_Failed;
  if (cancel.load() != 0) return RFID_Error_PCSC_OperationCancelled;
  if (smLost != 0) {
    // Nothing goes out, protected or not, once secure messaging was lost.
    RFIDLog_Printf(1, nullptr, 0, "%sSendCommand() refused: secure messaging was lost", Indent().c_str());
    return RFID_LAYER6_SM_SESSION_LOST;
  }
  // An earlier exchange was given up while its worker still held the card, and a new one would
  // queue behind it.
  if (stalled) return RFID_Error_PCSC_Timeout;

  uint32_t result = 1;
  bool received = false;
  // Under secure messaging every answer must carry a MAC of the chip; one
  // that does not ends the secure-messaging session (never plain reading).
  const bool protectedExchange = smActive != 0 && cipher != nullptr;
  const char* loss = nullptr;
  {
    EscapeLogOff escapeLogOff;
    Layer14Param* trace = StartFirmwareTrace();
    DWORD length = RFIDResponseBufferSize;
    LONG rc = TransmitWithin(apdu->command.data(), static_cast<DWORD>(apdu->command.size()), RFIDResponseBuffer,
                             &length);
    // The follow-up commands of CompleteAnswer go out without protection, so they are sent only
    // while secure messaging is off.
    if (rc == SCARD_S_SUCCESS && smActive == 0) rc = CompleteAnswer(apdu->command, length);
    apdu->response = RFIDResponseBuffer;
    bytesSent += static_cast<uint32_t>(apdu->command.size());
    if (rc == SCARD_S_SUCCESS) bytesReceived += static_cast<uint32_t>(length);
    DumpFirmwareTrace(trace, false, false);
    StopFirmwareTrace(trace);
    if (rc != SCARD_S_SUCCESS) {
      RFIDLog_Printf(1, nullptr, 0, "%sSCardTransmit() FAILED with code 0x%08X", Indent().c_str(),
                     static_cast<uint32_t>(rc));
      if (session != nullptr) session->SendUserNotification(0x10000, RFID_Error_PCSC_FailedSCard);
      result = rc == SCARD_E_TIMEOUT     ? RFID_Error_PCSC_Timeout
               : rc == SCARD_E_CANCELLED ? RFID_Error_PCSC_OperationCancelled
                                         : RFID_Error_PCSC_FailedSCard;
      apdu->responseLength = 0;
      apdu->dataLength = 0;
    } else {
      received = true;
      apdu->responseLength = static_cast<uint32_t>(length);
      RFIDLog_Printf(1, RFIDResponseBuffer, static_cast<int32_t>(length), "%sResponse APDU  :   %d byte(s)",
                     Indent().c_str(), static_cast<int>(length));
      // Without two bytes there is no status word to read; 6F00 stands in so that callers see an
      // error status. Under secure messaging this still goes to Unwrap, finds no objects and ends
      // the session.
      if (length < 2) {
        apdu->statusWord = 0x6F00;
        apdu->dataLength = 0;
      } else {
        apdu->statusWord = static_cast<uint16_t>((RFIDResponseBuffer[length - 2] << 8) | RFIDResponseBuffer[length - 1]);
        apdu->dataLength = static_cast<uint32_t>(length - 2);
      }
      bool unwrap = protectedExchange;
      if (protectedExchange && apdu->statusWord != 0x9000 && length == 2) {
        // A bare status word carries no MAC: the command ends with it, and
        // the secure-messaging session with it.
        unwrap = false;
        loss = "a status word without MAC";
      }
      // The next answer is captured into the current application, and the
      // capture disarmed even when the answer is a bare status word that ends
      // secure messaging or no application is current to take it: left
      // armed, it would record an answer of a later session under other keys
      // as this one.
      if (session != nullptr && session->pendingCaptureType != 0) {
        if (TRFIDApplication* app = session->CurrentApplication()) {
          TRFIDDataFile* file = TRFIDDataFile_New(static_cast<uint32_t>(session->pendingCaptureType), app);
          // The answer was received whole, so the captured file counts as
          // read rather than "not performed" like a file not yet asked for.
          file->ReadingStatus = RFID_Error_NoError;
          // Records the answer as received, status word included. It must run before Unwrap, which
          // writes the decrypted data over the start of the same buffer.
          file->Parse(RFIDResponseBuffer, length, 0);
          TRFIDApplication_AddFile(app, file);
        }
        session->pendingCaptureType = 0;
      }
      if (unwrap) {
        // Unwrap also returns 1 when the status is not 9000 and no protected object came, without
        // a MAC having been checked. The flag tells this case from a verified answer.
        bool verified = false;
        result = Unwrap(apdu, &verified);
        if (result == 1 && !verified) loss = "an answer without MAC";
      }
    }
  }
  // Looked at after Unwrap, because the status word may have been replaced there by the one inside
  // object 99.
  if (received && (apdu->statusWord == 0x6987 || apdu->statusWord == 0x6988)) {
    // The chip found our secure-messaging objects wrong and has left the
    // session (a MAC of its own or not).
    if (protectedExchange && loss == nullptr) loss = "the chip's secure-messaging error";
    smActive = 0;
  }
  // Left to the end because it drops the cipher that Unwrap works with.
  if (loss != nullptr) LoseSecureMessaging(loss);
  if (result != 1)
    RFIDLog_Printf(1, nullptr, 0, "%sSendCommand() FAILED with code 0x%08X", Indent().c_str(), result);
  return result;
}

void TRFIDApduChannel::LoseSecureMessaging(const char* why) {
  RFIDLog_Printf(0, nullptr, 0, "%sSecure messaging lost (%s): no further command until access control runs again",
                 Indent().c_str(), why != nullptr ? why : "");
  // The cipher is let go here, not deleted. With smLost set, SendCommand refuses further commands
  // until BeginAccessControl, ResetSecureMessaging or a new cipher clears it.
  cipher = nullptr;
  smActive = 0;
  smLost = 1;
  largestShortChunk = 231;
}

void TRFIDApduChannel::BeginAccessControl() {
  // Without a loss nothing changes, so a session that is still running stays active with its keys.
  if (smLost == 0) return;
  RFIDLog_Printf(0, nullptr, 0, "%sAccess control starts over without secure messaging", Indent().c_str());
  smLost = 0;
  smActive = 0;
  cipher = nullptr;
  largestShortChunk = 231;
}

void TRFIDApduChannel::ResetSecureMessaging() {
  // Cleared here because ActivateSecureMessaging leaves the mark standing when it is given null.
  // Unlike BeginAccessControl, this also switches off a session that is still running.
  smLost = 0;
  ActivateSecureMessaging(nullptr);
}

// Runs the blocking PC/SC call on a worker thread so that the caller can stop waiting on timeout
// or cancellation. *receiveLength holds the buffer's capacity on entry and the answer's length on
// return from a finished exchange.
LONG TRFIDApduChannel::TransmitWithin(const uint8_t* send, DWORD sendLength, uint8_t* receive, DWORD* receiveLength) {
  const platform::pcsc::CallTable& calls = platform::pcsc::Calls();
  const uint32_t limit = RFIDApduTimeoutMs.load();
  // A limit of 0 means no timeout: the call runs on this thread, and cancel is not looked at while
  // it waits.
  if (limit == 0) {
    SCARD_IO_REQUEST receivePci = *platform::pcsc::PciT1();
    return calls.Transmit(card, platform::pcsc::PciT1(), send, sendLength, &receivePci, receive, receiveLength);
  }
  auto exchange = std::make_shared<PendingExchange>();
  exchange->command.assign(send, send + sendLength);
  exchange->answer.resize(*receiveLength);
  // Copied into locals so that the worker does not capture this: it may still be running after the
  // channel is gone.
  const SCARDHANDLE handle = card;
  const auto transmit = calls.Transmit;
  std::thread worker([exchange, handle, transmit] {
    SCARD_IO_REQUEST receivePci = *platform::pcsc::PciT1();
    DWORD length = static_cast<DWORD>(exchange->answer.size());
    const LONG rc = transmit(handle, platform::pcsc::PciT1(), exchange->command.data(),
                             static_cast<DWORD>(exchange->command.size()), &receivePci, exchange->answer.data(),
                             &length);
    // Taken only after the transmission, so the waiting thread can keep checking cancel and the
    // deadline meanwhile.
    std::lock_guard<std::mutex> lock(exchange->mutex);
    exchange->rc = rc;
    exchange->length = length;
    exchange->finished = true;
    exchange->done.notify_all();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  bool cancelled = false;
  {
    std::unique_lock<std::mutex> lock(exchange->mutex);
    // The finished flag is tested before cancel and the deadline, so an answer that arrives during
    // the last wait is still taken.
    while (!exchange->finished) {
      if (cancel.load() != 0) {
        cancelled = true;
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      // A finished worker wakes this at once. Setting cancel notifies nobody, so the wait is cut
      // into slices of at most 10 ms to notice it.
      exchange->done.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(10)));
    }
    if (exchange->finished) {
      lock.unlock();
      worker.join();
      // Keeps the copy within the caller's buffer whatever length was reported.
      const DWORD length = std::min<DWORD>(exchange->length, *receiveLength);
      if (exchange->rc == SCARD_S_SUCCESS) std::memcpy(receive, exchange->answer.data(), length);
      *receiveLength = length;
      return exchange->rc;
    }
  }
  // The chip keeps the exchange: the worker is left to finish on its own,
  // and until it does the PC/SC calls that would queue behind it fail.
  stalled = true;
  KeepLibraryLoaded();
  // Announced before the thread below starts, so that StuckCallReturned cannot run ahead of it.
  // That thread joins the worker, holds the exchange until then and reports the return once.
  platform::pcsc::CallStuck(context);
  std::thread([exchange, w = std::move(worker)]() mutable {
    w.join();
    platform::pcsc::StuckCallReturned();
  }).detach();
  if (cancelled) {
    RFIDLog_Printf(1, nullptr, 0, "%sExchange cancelled while waiting for the chip", Indent().c_str());
    return SCARD_E_CANCELLED;
  }
  RFIDLog_Printf(1, nullptr, 0, "%sThe chip did not answer within %u ms", Indent().c_str(), limit);
  return SCARD_E_TIMEOUT;
}

// Finishes a plain answer in place in RFIDResponseBuffer: 6Cxx repeats the command with the right
// Le, 61xx fetches the rest. Both length and the buffer are updated, and the loop then judges the
// new status word.
LONG TRFIDApduChannel::CompleteAnswer(const std::vector<uint8_t>& command, DWORD& length) {
  bool repeated = false;
  // At most one buffer's worth of GET RESPONSE rounds.
  for (int round = 0; round < 256 && length >= 2; ++round) {
    const uint8_t sw1 = RFIDResponseBuffer[length - 2], sw2 = RFIDResponseBuffer[length - 1];
    // Done once at most, so a chip that keeps answering 6Cxx cannot hold the loop. After 6C 10,
    // the command is resent with Le 10.
    if (sw1 == 0x6C && !repeated && length == 2) {
      // Wrong Le: the same command once more with the Le the chip named.
      repeated = true;
      const std::vector<uint8_t> again = WithShortLe(command, sw2);
      // The command has no short Le to correct, so the 6Cxx answer is passed on as it is.
      if (again.empty()) return SCARD_S_SUCCESS;
      RFIDLog_Printf(1, again.data(), static_cast<int32_t>(again.size()), "%sCommand APDU   :   %d byte(s)",
                     Indent().c_str(), static_cast<int>(again.size()));
      length = RFIDResponseBufferSize;
      const LONG rc = TransmitWithin(again.data(), static_cast<DWORD>(again.size()), RFIDResponseBuffer, &length);
      bytesSent += static_cast<uint32_t>(again.size());
      if (rc != SCARD_S_SUCCESS) return rc;
      bytesReceived += static_cast<uint32_t>(length);
      RFIDLog_Printf(1, RFIDResponseBuffer, static_cast<int32_t>(length), "%sResponse APDU  :   %d byte(s)",
                     Indent().c_str(), static_cast<int>(length));
      continue;
    }
    if (sw1 != 0x61) return SCARD_S_SUCCESS;
    // More data: GET RESPONSE for xx bytes (00: up to 256).
    const uint8_t get[5] = {static_cast<uint8_t>(command.empty() ? 0 : command[0] & 0x03), 0xC0, 0x00, 0x00, sw2};
    // Room for 256 data bytes and the status word.
    std::vector<uint8_t> part(258);
    DWORD got = static_cast<DWORD>(part.size());
    RFIDLog_Printf(1, get, 5, "%sCommand APDU   :   5 byte(s)", Indent().c_str());
    const LONG rc = TransmitWithin(get, 5, part.data(), &got);
    bytesSent += 5;
    if (rc != SCARD_S_SUCCESS) return rc;
    bytesReceived += static_cast<uint32_t>(got);
    RFIDLog_Printf(1, part.data(), static_cast<int32_t>(got), "%sResponse APDU  :   %d byte(s)", Indent().c_str(),
                   static_cast<int>(got));
    if (got < 2) return SCARD_S_SUCCESS;
    // The new part overwrites the old 61xx. With 100 data bytes held (length 102) and 34 received,
    // kept is 100 and the length becomes 134, ending in the new status word.
    const DWORD kept = length - 2;
    // Must precede the copy, since the parts together can exceed the fixed buffer.
    if (kept + got > RFIDResponseBufferSize) return SCARD_E_INSUFFICIENT_BUFFER;
    std::memcpy(RFIDResponseBuffer + kept, part.data(), got);
    length = kept + got;
  }
  return SCARD_S_SUCCESS;
}

// Collects the protected objects, decrypts the data and checks the MAC over all of it, and only
// then puts the plaintext into the response. *verified becomes true only after the MAC matched.
uint32_t TRFIDApduChannel::Unwrap(TRFIDApdu* apdu, bool* verified) {
  *verified = false;
  const size_t n = cipher->BlockBytes();
  // The answer's own step of the counter, after the one Wrap made for the command.
  cipher->IncrementSSC();
  std::vector<uint8_t> macInput(cipher->ssc);
  macInput.reserve(n + apdu->dataLength);

  const uint8_t* data = apdu->response;
  const uint64_t total = apdu->dataLength;
  uint64_t pos = 0;
  bool decrypted = false, paddingError = false, seen99 = false, seen8E = false, anyObject = false;
  std::vector<uint8_t> plaintext;
  uint8_t receivedMac[8] = {0};

  // Ends at the first object that does not parse, has an unknown tag or has unusable content. What
  // was gathered until then is judged below, where missing objects turn into error codes.
  while (pos < total) {
    ASN_DER_Node node{};
    const uint16_t st = ASN_DER_Node_Parse(&node, data + pos, total - pos);
    if (st != ASN_DER_Good) {
      RFIDLog_Printf(0, nullptr, 0, "%sIncorrect Chip ASN.1 data (%s)", Indent().c_str(),
                     RFIDUtils::ToUtf8String(RFIDUtils::CodeToName(st, 1)).c_str());
      ASN_DER_Node_Free(&node);
      break;
    }
    uint32_t tag = 0;
    for (unsigned i = 0; i < node.identifierLength; ++i) tag = (tag << 8) | node.start[i];
    const uint8_t* value = node.value;
    const uint64_t valueLength = node.value != nullptr ? node.valueLength : 0;
    const uint64_t tlvLength = node.totalSize;
    bool stop = false;
    if (tag == 0x87 || tag == 0x85) {
      anyObject = true;
      // The MAC covers the object as received, tag and length included, in the order of arrival.
      macInput.insert(macInput.end(), data + pos, data + pos + tlvLength);
      // Object 87 has the padding indicator before the cryptogram; 85 starts with the cryptogram
      // itself.
      const uint64_t skip = tag == 0x87 ? 1 : 0;
      if (valueLength <= skip) {
        stop = true;
      } else {
        const uint64_t cryptoLength = valueLength - skip;
        std::vector<uint8_t> out(static_cast<size_t>(cryptoLength));
        if (!cipher->Crypt(value + skip, out.data(), static_cast<size_t>(cryptoLength), cipher->kEnc.data(), 1)) {
          stop = true;
        } else {
          decrypted = true;
          // Removes zeros from the end and then one 80. For 60 14 80 00 00 00 00 00, end goes from
          // 8 to 3 and then to 2. Zeros belonging to the data stand before the 80 and survive.
          // Another last non-zero byte is a padding error.
          size_t end = out.size();
          while (end > 0 && out[end - 1] == 0x00) --end;
          if (end > 0) {
            if (out[end - 1] == 0x80)
              --end;
            else
              paddingError = true;
          }
          RFIDLog_Printf(0, out.data(), static_cast<int32_t>(end), "%sDecoded R-APDU :   %d byte(s)",
                         Indent().c_str(), static_cast<int>(end));
          // Held back in a separate buffer because the MAC has not been checked yet.
          if (!paddingError) plaintext.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(end));
          OPENSSL_cleanse(out.data(), out.size());
        }
      }
    } else if (tag == 0x99) {
      anyObject = true;
      macInput.insert(macInput.end(), data + pos, data + pos + tlvLength);
      if (valueLength != 2) {
        stop = true;
      } else {
        const uint16_t sw = static_cast<uint16_t>((value[0] << 8) | value[1]);
        // The protected status wins over the outer one only when it is a 6x status: outer 9000
        // with 6282 inside gives 6282, and the checks below then take the branch for other status
        // words.
        if (sw != apdu->statusWord && value[0] >= 0x60 && value[0] <= 0x6F) apdu->statusWord = sw;
        seen99 = true;
      }
    } else if (tag == 0x8E) {
      anyObject = true;
      if (valueLength != 8) {
        stop = true;
      } else {
        // The MAC object is kept aside and not added to macInput, as it cannot cover itself.
        std::memcpy(receivedMac, value, 8);
        seen8E = true;
      }
    } else {
      stop = true;
    }
    ASN_DER_Node_Free(&node);
    if (stop) break;
    pos += tlvLength;
  }

  uint32_t result = 1;
  // Missing or malformed objects are reported before the MAC is computed, so the caller learns the
  // more specific cause.
  if (apdu->statusWord == 0x9000) {
    if (paddingError)
      result = RFID_LAYER6_SM_DO87_INCORRECT;
    else if (apdu->leExpected != 0 && !decrypted)
      result = RFID_LAYER6_SM_DO87_MISSING;
    else if (!seen99)
      result = RFID_LAYER6_SM_DO99_MISSING;
    else if (!seen8E)
      result = RFID_LAYER6_SM_DO8E_MISSING;
    else if (!cipher->ValidateMAC(macInput.data(), macInput.size(), receivedMac, 8))
      result = RFID_LAYER6_SM_MAC_INCORRECT;
    else
      *verified = true;
  } else if (anyObject) {
    // Protected objects under any other status word are authenticated too.
    if (!seen8E)
      result = RFID_LAYER6_SM_DO8E_MISSING;
    else if (!cipher->ValidateMAC(macInput.data(), macInput.size(), receivedMac, 8))
      result = RFID_LAYER6_SM_MAC_INCORRECT;
    else
      *verified = true;
  }
  // A decrypted object with result 1 implies a matching MAC. The plaintext is shorter than its
  // cryptogram and so fits over it. Afterwards no status word follows the data in the buffer:
  // responseLength equals dataLength, and the status is only in apdu->statusWord.
  if (decrypted && !paddingError && result == 1) {
    std::copy(plaintext.begin(), plaintext.end(), apdu->response);
    apdu->responseLength = static_cast<uint32_t>(plaintext.size());
    apdu->dataLength = static_cast<uint32_t>(plaintext.size());
  } else if (result != 1 || paddingError) {
    // The data stay as received.
  }
  if (!plaintext.empty()) OPENSSL_cleanse(plaintext.data(), plaintext.size());
  return result;
}

void TRFIDApduChannel::ActivateSecureMessaging(TRFID_SymmetricCipher_Base* newCipher) {
  TRFIDLogScope scope(u"PCSC --- Activating Security Messaging session...");
  cipher = newCipher;
  smActive = newCipher != nullptr ? 1 : 0;
  // New keys open a new session; switching off leaves a lost one lost.
  if (newCipher != nullptr) smLost = 0;
  if (newCipher != nullptr && newCipher->BlockBytes() > 0) {
    const uint32_t b = static_cast<uint32_t>(newCipher->BlockBytes());
    // The largest data size that, with its one byte of padding, fills whole blocks within 232
    // bytes: 231 for 8-byte blocks, 223 for 16-byte ones. The 223 bytes pad to 224, and with
    // object head, MAC and a one-byte Le object come to 241, which still fits a short Lc.
    largestShortChunk = 232 / b * b - 1;
  } else {
    largestShortChunk = 231;
  }
  if (newCipher != nullptr)
    RFIDLog_Printf(0, newCipher->ssc.data(), static_cast<int32_t>(newCipher->ssc.size()), "%sSSC              :",
                   Indent().c_str());
}

// Sends the bytes exactly as given, on the calling thread, without secure messaging and without
// moving the SSC. The timeout of TransmitWithin does not apply here.
uint32_t TRFIDApduChannel::TransmitRaw(TRFIDRawCommand* raw, uint16_t* statusWord) {
  if (card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  if (raw == nullptr || statusWord == nullptr) return RFID_Error_InvalidParameter;
  RFIDLog_Printf(0, raw->data, raw->dataLength, "RDR-->PICC  Data to send :");
  DWORD length = RFIDResponseBufferSize;
  LONG rc;
  // Mode -1 is an escape command to the reader, mode 1 uses T=1 and other values use T=0.
  if (raw->mode == -1) {
    rc = platform::pcsc::Calls().Control(card, platform::pcsc::EscapeControlCode(), raw->data, raw->dataLength,
                                         RFIDResponseBuffer, RFIDResponseBufferSize, &length);
  } else {
    const SCARD_IO_REQUEST* pci = raw->mode == 1 ? platform::pcsc::PciT1() : platform::pcsc::PciT0();
    SCARD_IO_REQUEST receivePci = *pci;
    rc = platform::pcsc::Calls().Transmit(card, pci, raw->data, raw->dataLength, &receivePci, RFIDResponseBuffer,
                                          &length);
  }
  bytesSent += raw->dataLength;
  if (rc == SCARD_S_SUCCESS) bytesReceived += static_cast<uint32_t>(length);
  uint32_t result = 1;
  if (rc != SCARD_S_SUCCESS) {
    raw->statusWord = 0;
    raw->answer = nullptr;
    raw->answerLength = 0;
    RFIDLog_Printf(1, nullptr, 0, "%sRDR-->PICC  FAILED with code 0x%08X", Indent().c_str(),
                   static_cast<uint32_t>(rc));
    // The PC/SC code is passed on unchanged here, while SendCommand maps it to the library's own
    // codes.
    result = static_cast<uint32_t>(rc);
  } else {
    // A reader's escape answer has no status word, so its whole length counts as data and the
    // status is reported as 0.
    if (raw->mode == -1) {
      raw->statusWord = 0;
      raw->answerLength = static_cast<uint32_t>(length);
    } else if (length < 2) {
      raw->statusWord = 0;
      raw->answerLength = 0;
    } else {
      raw->statusWord = static_cast<uint16_t>((RFIDResponseBuffer[length - 2] << 8) | RFIDResponseBuffer[length - 1]);
      raw->answerLength = static_cast<uint32_t>(length - 2);
    }
    // Points into the shared buffer and is valid only until the next exchange.
    raw->answer = RFIDResponseBuffer;
    RFIDLog_Printf(0, RFIDResponseBuffer, static_cast<int32_t>(length), "RDR-->PICC  Response Data :");
  }
  *statusWord = raw->statusWord;
  return result;
}

// PC/SC smart-card calls through one table: pcsclite by default; tests swap
// in a simulated reader holding a scripted card.
#pragma once

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform::pcsc {

struct CallTable {
  LONG (*EstablishContext)(DWORD scope, LPCVOID reserved1, LPCVOID reserved2, LPSCARDCONTEXT context);
  LONG (*ReleaseContext)(SCARDCONTEXT context);
  LONG (*ListReaders)(SCARDCONTEXT context, LPCSTR groups, LPSTR readers, LPDWORD length);
  LONG (*Connect)(SCARDCONTEXT context, LPCSTR reader, DWORD shareMode, DWORD protocols, LPSCARDHANDLE card,
                  LPDWORD activeProtocol);
  LONG (*Disconnect)(SCARDHANDLE card, DWORD disposition);
  LONG (*Transmit)(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, LPCBYTE send, DWORD sendLength,
                   SCARD_IO_REQUEST* receivePci, LPBYTE receive, LPDWORD receiveLength);
  LONG (*Control)(SCARDHANDLE card, DWORD code, LPCVOID send, DWORD sendLength, LPVOID receive, DWORD receiveSize,
                  LPDWORD received);
  LONG (*GetStatusChange)(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count);
  LONG (*Cancel)(SCARDCONTEXT context);
};

// The table in use.
const CallTable& Calls();
// Installs a table; null goes back to pcsclite.
void SetCalls(const CallTable* table);

// A call given up on (a chip that stopped answering) keeps its connection
// busy until it returns: from CallStuck to StuckCallReturned, Calls() gives
// a table whose calls on connections and cards fail at once with
// SCARD_E_READER_UNAVAILABLE instead of queueing behind it; new contexts,
// status waits, their cancel and the release of other contexts than
// `context` (the stuck call's, left to the end of the process) still reach
// the table in use.
void CallStuck(SCARDCONTEXT context);
void StuckCallReturned();
bool CallsHeld();

// Protocol control information of T=0 and T=1.
const SCARD_IO_REQUEST* PciT0();
const SCARD_IO_REQUEST* PciT1();
// The reader escape control code (the platform's SCARD_CTL_CODE(3500)).
DWORD EscapeControlCode();
// The platform's SCARD_CTL_CODE of a vendor function number.
DWORD ControlCode(DWORD function);

// A contactless card in a simulated reader. Exchanges are answered from the
// script in order; an entry with an expected command fails the exchange
// (SCARD_E_PROTO_MISMATCH) when the command differs. With an empty script
// the responder answers, if any; else the card is gone (SCARD_W_REMOVED_CARD).
class SimulatedCard {
 public:
  using Bytes = std::vector<uint8_t>;
  using Responder = std::function<Bytes(const Bytes& command)>;

  // Next exchange: expects `command` (any when empty) and answers `response`.
  void Expect(Bytes command, Bytes response);
  // Next exchange fails with the PC/SC code.
  void FailNext(LONG code);
  // Answers SCardControl in place of the script (a maker's reader): the
  // control code, the input, the answer; returns the PC/SC result.
  using EscapeHandler = std::function<LONG(DWORD code, const Bytes& input, Bytes& output)>;
  void SetEscapeHandler(EscapeHandler handler) { escape_ = std::move(handler); }
  // Card presence seen by SCardGetStatusChange; a change wakes waiting calls.
  void SetPresent(bool present);
  // Plugs the reader in or out: SCardListReaders lists it or none, and the
  // "\\?PnP?\Notification" pseudo-reader reports the change.
  void SetPlugged(bool plugged);
  bool Plugged() const;
  bool Present() const;
  LONG Control(DWORD code, const uint8_t* send, DWORD sendLength, uint8_t* receive, DWORD size, DWORD* received);
  void SetResponder(Responder responder) { responder_ = std::move(responder); }
  size_t Pending() const { return script_.size(); }

  // Every command received, in order.
  std::vector<Bytes> sent;
  // Set when a command differed from the script.
  bool mismatch = false;
  std::string readerName = "Simulated Contactless Reader 0";

  LONG Exchange(const uint8_t* send, DWORD sendLength, uint8_t* receive, DWORD* receiveLength);

 private:
  struct Step {
    Bytes command;
    Bytes response;
    LONG failure = SCARD_S_SUCCESS;
  };
  std::deque<Step> script_;
  Responder responder_;
  EscapeHandler escape_;
  bool present_ = true;
  bool plugged_ = true;
};

// Routes the call table to a simulated card while in scope; the table and
// card in use before come back at its end.
class ScopedSimulatedReader {
 public:
  explicit ScopedSimulatedReader(SimulatedCard& card);
  ~ScopedSimulatedReader();
  ScopedSimulatedReader(const ScopedSimulatedReader&) = delete;
  ScopedSimulatedReader& operator=(const ScopedSimulatedReader&) = delete;

 private:
  const CallTable* previousTable_;
  SimulatedCard* previousCard_;
};

}  // namespace platform::pcsc

namespace platform::pcsc {

// The maker's reader in simulation: its name holds "Tavrin", and it answers
// the escape commands, tunnelled (SCARD_CTL_CODE(3500) with the "Tavrin"
// header) or direct (SCARD_CTL_CODE(2048 + code)), from the fields below.
class SimulatedMakersReader {
 public:
  using Bytes = std::vector<uint8_t>;
  explicit SimulatedMakersReader(SimulatedCard& card);

  struct Call {
    uint8_t code;
    bool tunnelled;
    Bytes input;
  };
  std::vector<Call> calls;
  // Direct escapes fail (as on readers that only take the tunnel).
  bool directFails = false;
  uint8_t firmwareMajor = 21, firmwareMinor = 0;
  uint32_t serial = 123456;
  uint8_t cardType = 5;  // 5 type A, 6 type B
  Bytes atqa{0x44, 0x00}, sak{0x20}, uid{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  Bytes atqb = Bytes(13, 0);
  uint16_t extraRates = 3;
  uint8_t sendRate = 2, receiveRate = 2;
  uint32_t iso14443_4 = 1;
  uint32_t mifareSupport = 0, mifareMemory = 0;
  Bytes properties2 = Bytes(83, 0);
  // MIFARE memory read block by block (parameter 25), and each read's block
  // number and key; the answer of the secure access module (parameter 37).
  Bytes mifare;
  std::vector<std::pair<uint8_t, Bytes>> mifareReads;
  Bytes samAnswer;
  // Called with the code of each escape before it is answered.
  std::function<void(uint8_t)> onEscape;
  // Answers of the layer 1-4 parameter get, by parameter code.
  std::map<uint32_t, Bytes> parameters;

 private:
  LONG Answer(DWORD code, const Bytes& input, Bytes& output);
};

}  // namespace platform::pcsc

// PC/SC smart-card calls through one table: pcsclite by default; tests swap
// in a simulated reader holding a scripted card.
#pragma once

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <cstdint>
#include <deque>
#include <functional>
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

// Protocol control information of T=0 and T=1.
const SCARD_IO_REQUEST* PciT0();
const SCARD_IO_REQUEST* PciT1();
// The reader escape control code (the platform's SCARD_CTL_CODE(3500)).
DWORD EscapeControlCode();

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

// The APDU layer of a connected contactless card: ISO/IEC 7816-4 command
// APDUs in short or extended form, ICAO Doc 9303 secure messaging, the
// exchange over PC/SC, and the chip command set built on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <PCSC/pcsclite.h>

class TRFID_SymmetricCipher_Base;
class TRFIDThread;
class TTavrinPCSCReader;

// Answers of SCardTransmit and of raw sends land here; a TRFIDApdu points
// into it until the next transmission of any channel.
inline constexpr uint32_t RFIDResponseBufferSize = 0xFFFF;
extern uint8_t RFIDResponseBuffer[RFIDResponseBufferSize];
// Off while an exchange runs: the reader's escape commands write no log.
extern std::atomic<bool> RFIDEscapeLogSwitch;

// Process-wide: how long one exchange with the chip may take, in
// milliseconds (0: no limit). A chip that has not answered by then ends the
// reading with RFID_Error_PCSC_Timeout.
inline constexpr uint32_t RFIDDefaultApduTimeoutMs = 20000;
extern std::atomic<uint32_t> RFIDApduTimeoutMs;

// Process-wide: the reader firmware trace is copied into the chip log.
extern std::atomic<uint8_t> RFIDDriverLogSwitch;

struct Layer14Param;

// The memory of a MIFARE Classic card.
struct RFIDMifareMemory {
  uint8_t valid[256] = {};
  uint32_t memorySize = 0;
  std::vector<uint8_t> data;  // memorySize bytes
};

// One command and its answer.
struct TRFIDApdu {
  uint8_t leExpected = 0;
  uint8_t* response = RFIDResponseBuffer;
  uint32_t responseLength = RFIDResponseBufferSize;
  uint16_t statusWord = 0;
  uint32_t dataLength = 0;
  uint8_t extended = 0;
  uint32_t commandLength = 0;
  std::vector<uint8_t> command;
};

// The record of the session's SendData operation.
struct TRFIDRawCommand {
  int16_t mode = 0;  // -1 reader escape, 1 T=1, other T=0
  uint8_t* answer = nullptr;
  uint16_t statusWord = 0;
  uint32_t answerLength = 0;
  uint16_t dataLength = 0;
  const uint8_t* data = nullptr;
};

// The forms of selecting an elementary file that a chip took.
enum : uint8_t {
  SelectFormAsAsked = 0,    // the kind's own form (or nothing learnt yet)
  SelectFormUnderDF = 1,    // 00 A4 02 0C with the file identifier
  SelectFormShortFileId = 2,  // no SELECT; READ BINARY by short file identifier
};

// Kinds of SelectFile.
enum : int32_t {
  SelectKindFileId = 1,
  SelectKindShortFileId = 2,
  SelectKindApplication = 3,
  SelectKindApplicationShort = 4,
  SelectKindChildFile = 5,
};

class TRFIDApduChannel {
 public:
  TRFIDApduChannel(SCARDHANDLE card, TRFIDThread* session = nullptr, TTavrinPCSCReader* reader = nullptr,
                   SCARDCONTEXT context = 0);

  // A new command (SM-wrapped while secure messaging is on), or null when
  // the data are too long for the form.
  std::unique_ptr<TRFIDApdu> BuildCommand(const uint8_t header[4], uint32_t dataLength, const uint8_t* data,
                                          int32_t le, bool extended);
  // 1 when the exchange worked (the caller judges the status word), else an
  // error code. Unwraps secure-messaging answers in place.
  uint32_t SendCommand(TRFIDApdu* apdu);
  // Installs the cipher and switches secure messaging on; null switches it
  // off (a lost secure-messaging session stays lost).
  void ActivateSecureMessaging(TRFID_SymmetricCipher_Base* cipher);
  // Closes a secure-messaging session that can no longer be trusted: the
  // cipher is dropped and every command is refused with
  // RFID_LAYER6_SM_SESSION_LOST, unprotected ones included, until
  // ActivateSecureMessaging installs new keys or an access control starts
  // over with BeginAccessControl. `why` goes to the chip log.
  void LoseSecureMessaging(const char* why);
  // An access control (BAC, PACE) that starts from nothing: a lost session
  // is forgotten and the commands of the protocol go out unprotected.
  void BeginAccessControl();
  // Forgets every secure-messaging state (a new reading session).
  void ResetSecureMessaging();
  // The session's SendData operation.
  uint32_t TransmitRaw(TRFIDRawCommand* raw, uint16_t* statusWord);

  // --- Services of the maker's readers ---
  // The firmware trace around a chip command (nothing unless the driver log
  // is on and the reader is the maker's).
  Layer14Param* StartFirmwareTrace();
  void DumpFirmwareTrace(Layer14Param* trace, bool continuation, bool noFooter);
  void StopFirmwareTrace(Layer14Param* trace);
  void DecodeFirmwareTrace(const Layer14Param* trace, bool continuation, bool noFooter);
  // Reads a MIFARE Classic memory with one key per sector (40 keys of 6
  // bytes).
  uint32_t ReadMifareMemory(const uint8_t* keyTable, RFIDMifareMemory* result);
  // Passes a command (1..28 bytes) to the reader's secure access module.
  uint32_t SendSAMCommand(const uint8_t* command, uint32_t length, uint8_t* answer, uint32_t* answerLength);

  // --- Command set ---
  uint32_t GetChallenge(uint8_t* out8);
  // Selects (kind 0: no SELECT) and reads a whole file with READ BINARY.
  // `requested`: 0 a TLV file, 0xFFFFFFFF whatever the first answer holds,
  // else that many bytes. `*size` is the capacity in, the bytes read out.
  uint32_t ReadFile(const uint8_t* id, uint32_t idLength, int32_t selectKind, uint32_t requested, uint8_t* out,
                    uint32_t* size);
  // Selects a file and writes it with one UPDATE BINARY.
  uint32_t UpdateFile(const uint8_t* id, uint32_t idLength, int32_t selectKind, const uint8_t* data,
                      uint32_t length);
  uint32_t SelectFile(const uint8_t* id, uint32_t idLength, int32_t kind, uint8_t* shortFileId, uint8_t* sfiFlag);
  uint32_t MSESetKAT(const std::vector<uint8_t>& ephemeralKey, const std::vector<uint8_t>* keyReference);
  uint32_t MSESetDST(const std::string& reference);
  uint32_t ExternalAuthenticate(const std::vector<uint8_t>& signature);
  uint32_t MSESetAT_TA(const char* reference, const std::vector<uint8_t>* oid,
                       const std::vector<uint8_t>* ephemeralKey, const std::vector<uint8_t>* auxiliaryData);
  uint32_t MSESetAT_PACE(uint8_t passwordReference, const std::vector<uint8_t>* oid,
                         const std::vector<uint8_t>* keyReference, const std::vector<uint8_t>* extraData);
  uint32_t MSESetAT_CA(const std::vector<uint8_t>* oid, const std::vector<uint8_t>* keyReference);
  uint32_t GeneralAuthenticate_PACENonce(uint8_t* out, uint32_t* length);
  uint32_t GeneralAuthenticate_PACEMap(const std::vector<uint8_t>& mappingData, uint8_t* out, uint32_t* length);
  uint32_t GeneralAuthenticate_PACEKeyAgreement(const std::vector<uint8_t>& ephemeralKey, uint8_t* out,
                                                uint32_t* length);
  uint32_t GeneralAuthenticate_PACEMutualAuth(const std::vector<uint8_t>& token, uint8_t* tokenOut,
                                              uint32_t* tokenLength, uint8_t* referencesOut,
                                              uint32_t* referencesLength, std::vector<uint8_t>* chipData);
  uint32_t GeneralAuthenticate_CA(const std::vector<uint8_t>& ephemeralKey, uint8_t* nonce, uint32_t* nonceLength,
                                  uint8_t* token, uint32_t* tokenLength);
  uint32_t GeneralAuthenticate_RI(int32_t keyKind, const std::vector<uint8_t>& sectorKey, uint8_t* out,
                                  uint32_t* length);
  uint32_t ResetRetryCounter(int32_t passwordReference, const std::vector<uint8_t>* newValue);
  uint32_t ChangeESignPIN(const std::vector<uint8_t>* oldPin, const std::vector<uint8_t>* newPin,
                          uint8_t keyReference);
  uint32_t GenerateESignKeyPair(uint8_t keyReference, uint8_t* out, uint32_t* length);
  uint32_t TerminateESignKeyPair(uint8_t keyReference);

  SCARDHANDLE card = 0;
  std::atomic<uint32_t> progress{0};
  std::atomic<uint8_t> cancel{0};
  uint8_t extendedLengthResult = 1;
  uint8_t extendedLengthReported = 0;
  uint8_t extendedLengthFailure = 0;
  // What the probes of this card found, as the session record states it: 1
  // when extended length works, RFID_Error_NotAvailable when a probe found
  // that it does not, RFID_Error_NotPerformed before any probe.
  uint32_t ExtendedLengthSupport() const;
  TTavrinPCSCReader* reader = nullptr;
  SCARDCONTEXT context = 0;
  // The reader the card sits in (for reconnecting after a power cycle) and
  // its detection mode (bit 0: never power-cycle the card).
  std::string readerName;
  uint32_t detectionMode = 0;
  TRFID_SymmetricCipher_Base* cipher = nullptr;
  // Set once a chip status-word failure of a file read was handled by one
  // extra attempt; later failures on this channel are final.
  uint8_t oneRetryUsed = 0;
  uint8_t smExpected = 0;
  uint8_t smActive = 0;
  // Set by LoseSecureMessaging; while set nothing is sent.
  uint8_t smLost = 0;
  uint8_t shortFirstRead = 0;
  uint32_t largestShortChunk = 231;
  // Bytes of the commands sent to the card and of its answers since the
  // channel opened.
  uint32_t bytesSent = 0;
  uint32_t bytesReceived = 0;
  TRFIDThread* session = nullptr;
  // Set once an exchange was given up on (no answer in time, or cancelled
  // while waiting): the card is left alone from then on.
  bool stalled = false;
  // How the chip takes the selection of an elementary file, learnt from its
  // answers (SelectForm*).
  uint8_t selectForm = 0;
  // Set while a file is read by short file identifier because no SELECT
  // form worked: a first READ BINARY that works teaches SelectFormShortFileId.
  bool sfiTrial = false;
  // Set while ReadFile selects its file.
  bool readingFile = false;
  // Set while a command carries a PIN or another secret: the chip log then
  // shows only the command header, never the data.
  uint8_t secretCommandData = 0;

 private:
  std::unique_ptr<TRFIDApdu> Wrap(std::unique_ptr<TRFIDApdu> plain, const uint8_t header[4], uint32_t dataLength,
                                  const uint8_t* data, int32_t le, bool extended);
  // `*verified` tells whether a MAC of the chip covered the answer.
  uint32_t Unwrap(TRFIDApdu* apdu, bool* verified);
  // One exchange within the time limit, watching the cancel flag.
  LONG TransmitWithin(const uint8_t* send, DWORD sendLength, uint8_t* receive, DWORD* receiveLength);
  // The ISO/IEC 7816-4 follow-ups of a plain answer in the response buffer:
  // 61xx fetches the rest with GET RESPONSE, 6Cxx repeats the command with
  // Le xx. `length` is the answer's length in and out.
  LONG CompleteAnswer(const std::vector<uint8_t>& command, DWORD& length);
  // SELECT of an elementary file in the forms the chip may take: the kind's
  // own, then P1 02 P2 0C under the current application, then reading by
  // short file identifier.
  uint32_t SelectElementaryFile(const std::vector<uint8_t>& ident, const uint8_t header[4], uint8_t shortFileId,
                                bool sfiAllowed, uint8_t* sfiFlag);
  uint32_t SendSelect(const uint8_t header[4], const std::vector<uint8_t>& body);
  // One pass of ReadFile from the SELECT on; *restart asks for another.
  uint32_t ReadFilePass(const uint8_t* id, uint32_t idLength, int32_t selectKind, uint32_t requested, uint8_t* out,
                        uint32_t capacity, uint32_t* copiedOut, bool* forceShort, bool* restart);
  void PowerCycleAndDropSM();
  // The TLV header of a file from the first answer, reading the header's
  // missing bytes when the answer ends inside it; the bytes go to `out`.
  uint32_t ReadFileHeader(uint8_t* out, uint32_t capacity, const uint8_t* first, uint32_t firstLength,
                          uint64_t* fileLength, uint32_t* copied);
  // Builds and sends; *apduOut receives the answered command.
  uint32_t GeneralAuthenticate(bool chained, const std::vector<uint8_t>& data, std::unique_ptr<TRFIDApdu>& apdu,
                               uint32_t failure);
  uint32_t Exchange(const uint8_t header[4], const std::vector<uint8_t>& data, int32_t le, bool extended,
                    std::unique_ptr<TRFIDApdu>& apduOut, uint32_t failure);
};

// The ICAO 9303 check digit of a text used for the BAC and PACE keys; the
// text is upper-cased in place.
char MrzKeyCheckDigit(std::string& text);

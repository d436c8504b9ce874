// The chip reader's own log.
//
// Every step of a chip session writes records into the current in-memory
// section: a text, a high-resolution time, an optional byte block (written as
// a hex dump) and an optional link to an earlier record, so that the closing
// line of a block shows its duration. Sections go to text files when the
// library is freed, when the host asks, or after a certificate store is
// built. Records with text are also forwarded to the library-wide logger.
//
// One lock serialises the whole log: hold RFIDLogLock() from formatting into
// RFIDLogBuffer until TTavrinLogger::Write has returned (RFIDLog_Printf does
// so for its callers).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "RFIDSDKLib/rfid_string_list.h"

struct TRFIDLogRecord {
  int64_t counter = 0;
  double secondsSinceOrigin = 0;
  uint8_t* data = nullptr;
  int32_t dataLength = 0;
  int64_t parentCounter = 0;
  double secondsSinceParent = 0;
  int32_t linkNumber = 0;
  uint8_t kind = 0;
  uint8_t written = 0;

  ~TRFIDLogRecord() { delete[] data; }
};

// A section: the string list's objects are the records, its strings their
// texts.
class TRFIDLogSection : public TRFIDStringList {
 public:
  TRFIDLogSection() : TRFIDStringList(4) {}
  ~TRFIDLogSection() override { FreeRecords(); }

  // Adds a record; returns its index.
  uint32_t Add(uint8_t kind, const std::u16string& text, const uint8_t* data, int32_t length, int32_t parentIndex);
  // Empties the section and reserves 20000 slots; times count from now.
  void Reset();
  void ComputeTimes();
  TRFIDLogRecord* Record(uint32_t i) const { return static_cast<TRFIDLogRecord*>(objects[i]); }
  // Removes `n` records from index `first` on; later records move down.
  void Remove(uint32_t first, uint32_t n);

  int64_t timeOrigin = 0;
  int32_t linkCounter = 0;
  char16_t letter = u'a';
  uint8_t live = 1;
  int32_t writtenCount = 0;
  // Set between the personal-data markers while the log is depersonalised:
  // those records are kept for DeletePII but not forwarded.
  bool inPersonalData = false;

 private:
  void FreeRecords();
};

// Raised by the constructor when the chip log is switched off.
class TRFIDLogDisabled : public std::runtime_error {
 public:
  TRFIDLogDisabled() : std::runtime_error("chip log is switched off") {}
};

class TTavrinLogger {
 public:
  // Reads Software\Tavrin\Common (Debug, LogToDebugView); throws
  // TRFIDLogDisabled when Debug is 0 or missing.
  explicit TTavrinLogger(const std::u16string& logName);
  ~TTavrinLogger();

  int32_t Write(const std::u16string* text, const uint8_t* data, int32_t length, uint8_t kind, int32_t parent);
  int32_t Write(const std::u16string& text, const uint8_t* data = nullptr, int32_t length = 0, uint8_t kind = 0,
                int32_t parent = 0) {
    return Write(&text, data, length, kind, parent);
  }
  void NewSection();
  void ResetAll();
  void SetSectionStart(int64_t counter);
  // Writes the section at `index` (and later live sections when merging)
  // under RFIDLogOptions.
  void WriteSectionToFile(uint32_t index, const std::u16string& path, const std::u16string& title);
  // Writes the current section to the log file, then frees every section.
  void Flush();
  TRFIDLogSection* CurrentSection() const;
  std::u16string LogFilePath() const { return logFolder + logName + u".log"; }

  int32_t currentSection = -1;
  std::vector<TRFIDLogSection*> sections;
  std::u16string logFolder;
  std::u16string logName;
  uint32_t debugLevel = 0;
  std::atomic<uint8_t> collecting{1};
  uint8_t debuggerFlag = 0;
  uint16_t letterCounter = 'a';
};

// Restores a byte when it goes out of scope.
class ScopedByteRestore {
 public:
  explicit ScopedByteRestore(uint8_t* p) : pointer_(p), saved_(p != nullptr ? *p : 0) {}
  ~ScopedByteRestore() {
    if (pointer_ != nullptr) *pointer_ = saved_;
  }
  ScopedByteRestore(const ScopedByteRestore&) = delete;
  ScopedByteRestore& operator=(const ScopedByteRestore&) = delete;

 private:
  uint8_t* pointer_;
  uint8_t saved_;
};

// A block: an opening line, and at its end a closing line linked to it.
class TRFIDLogScope {
 public:
  TRFIDLogScope(const char16_t* title, bool blankLine = false, bool noDefaultResult = false);
  ~TRFIDLogScope();
  TRFIDLogScope(const TRFIDLogScope&) = delete;
  TRFIDLogScope& operator=(const TRFIDLogScope&) = delete;

  std::u16string text;
  int32_t openingRecord = 0;
  bool blankLine = false;
  std::u16string errorText;
  std::u16string resultText;

 private:
  bool active_ = false;
};

extern TTavrinLogger* RFIDLogger;
extern uint8_t RFIDLogGate;
extern int RFIDLogIndentLevel;
extern char16_t RFIDLogIndent[256];
extern char16_t RFIDLogBuffer[2048];
extern uint32_t RFIDLogOptions;
extern std::u16string RFIDLogDirectory;
extern std::u16string RFIDLogSessionTime;

inline constexpr uint32_t RFIDLogOptionMerge = 0x1;
inline constexpr uint32_t RFIDLogOptionAppend = 0x100;
inline constexpr uint32_t RFIDLogOptionRewrite = 0x1000;

inline constexpr char16_t RFIDLogPiiStart[] = u"----->PII BLOCK START";
inline constexpr char16_t RFIDLogPiiFinish[] = u"----->PII BLOCK FINISH";

std::recursive_mutex& RFIDLogLock();
bool RFIDLog_IsOn();
// The indentation prefix as UTF-8 spaces.
std::string RFIDLog_IndentText();
// Formats (printf style, UTF-8; "%s" with RFIDLog_IndentText() for the
// prefix) into RFIDLogBuffer and writes it; nothing while the log is off.
// Returns what Write returned, 0 when off.
int32_t RFIDLog_Printf(uint8_t kind, const uint8_t* data, int32_t length, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void RFIDLog_Forward(const std::u16string& text);
void RFIDLog_ForwardHexDump(const uint8_t* data, int32_t length);
// The hex-dump lines of a block (16 bytes a line), each ending in "\n".
std::string RFIDLog_WriteHexDump(const uint8_t* data, int32_t length);
// One level deeper (a command while the log is on) and back, the latter
// with an empty separator record.
void RFIDLog_Indent();
void RFIDLog_Unindent();
// True when the process logger keeps personal data out of the logs.
bool RFIDLog_Depersonalising();
// Removes the last personal-data block of the current section.
void DeletePII();

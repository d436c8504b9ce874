// Scenario threads: one complete chip scenario run from the options of a
// parameters XML, driving the session only through the library's own
// command function, so every step is checked, logged and stored as in a
// host-driven session. Despite the name the object runs in its caller's
// thread: the creator registers it, calls Execute and destroys it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RFIDSDKLib/session/rfid_interface.h"
#include "RFIDSDKLib/session/rfid_options.h"

struct TRFID_Session_Access;
struct TResultContainer;

// The seven exported entry points handed to a scenario thread; only
// ExecuteCommand is called.
struct RFIDEntryPoints {
  uint32_t (*LibraryVersion)() = nullptr;
  uint32_t (*Initialize)(int32_t) = nullptr;
  uint32_t (*Free)() = nullptr;
  void (*SetCallbackFunc)(RFIDNotificationCallback) = nullptr;
  uint32_t (*ExecuteCommand)(uint32_t, intptr_t, intptr_t) = nullptr;
  intptr_t (*CheckResult)(uint32_t, uint32_t, intptr_t) = nullptr;
  int32_t (*CheckResultFromList)(TResultContainer*, uint32_t, intptr_t) = nullptr;
};
// This library's own entry points.
RFIDEntryPoints RFIDLibraryEntryPoints();

class TRFID_Thread_Base {
 public:
  enum class Class { Continue, Restart, Stop, Failure };

  TRFID_Thread_Base(TRFIDOptions* options, const RFIDEntryPoints& entry) : options(options), entry(entry) {}
  virtual ~TRFID_Thread_Base();
  TRFID_Thread_Base(const TRFID_Thread_Base&) = delete;
  TRFID_Thread_Base& operator=(const TRFID_Thread_Base&) = delete;

  virtual void RequestAccessKey() = 0;
  virtual void RequestKeyManagement() = 0;
  virtual void OnFinalStep() {}
  virtual void RequestACOptionSelection() = 0;
  // The reading scenario.
  virtual void Execute();

  uint32_t SetTerminal(const std::string& certificate);
  uint32_t SetAccessKey(uint32_t accessType, std::string& key);
  Class ClassifyResult(uint32_t& result);
  // 1 done, 2 retry, 3 stop, 4 ask again for the key, 5 start over.
  int PerformPACE(uint32_t& result);
  bool IsPACEWithChipAuthMapping() const;
  // The user-defined files of the application type (0 outside any
  // application): 0 when done, else the class (restart, stop) that ended it.
  int ReadUserFiles(uint32_t applicationType);

  TRFIDOptions* options;
  uint32_t lastResult = 1;
  bool answered = false;
  bool transferBufferReset = false;
  RFIDEntryPoints entry;
  uint32_t scenarioResult = 0;
  uint64_t threadId = 0;
  TRFID_Session_Access* session = nullptr;
  bool cardLost = false;
  // The blocked-passes byte: bit n, password type n may not be offered.
  uint8_t blockedPasses = 0;

 protected:
  uint32_t Command(uint32_t code, intptr_t parameter, intptr_t result);
  uint32_t Handle() const { return 0; }
  intptr_t SessionHandle() const { return reinterpret_cast<intptr_t>(session); }
  // Sends the scenario-step request text; the answer text (empty when the
  // application refused), and whether it answered.
  bool SendStep(const std::string& request, std::string& answer, bool log, bool logAnswer);

 private:
  enum class Round { End, Restart, StartOver };
  Round RunRound();
  Round ReadPassport(int& procedure, bool& caDone, bool& taDone);
  Round ReadEid();
  bool Strict() { return options->GetStrictProcessing(); }
  // The outcome of a classified step read the key rule's way.
  enum class Step { Go, Fail, Restart, End };
  Step Judge(uint32_t rc);
  uint32_t ReadFile(const uint8_t* id, uint32_t length);
  uint32_t SelectApplication(const uint8_t* aid, uint32_t length);
  uint32_t AccessControl(uint32_t type, const void* options);
  uint32_t CheckSecurityObjects();
  uint32_t CheckFiles(uint32_t applicationType);

  std::string keyText_, previousKey_;
  bool sameKey_ = false;
  bool proceedAnyway_ = false;
  bool triedBac_ = false;
  uint32_t openFlags_ = 0;
  std::string terminalCertificate_;
  std::vector<uint32_t> passportStates_, idStates_;
  bool wishPassport_ = false, wishId_ = false, wishDtc_ = false, wishDl_ = false, wishUser_ = false;
  uint32_t userFilesIn_ = 0;  // the application type the first user file names (1, 2 or 4), else 0
};

// The reading scenario with logged application steps and blocked passes.
class TRFID_Thread_SDK : public TRFID_Thread_Base {
 public:
  using TRFID_Thread_Base::TRFID_Thread_Base;
  void RequestAccessKey() override;
  void RequestKeyManagement() override;
  void RequestACOptionSelection() override;
};

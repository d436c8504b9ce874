// Scenario threads: one complete chip scenario run from the options of a
// parameters XML, driving the session only through the library's own
// command function, so every step is checked, logged and stored as in a
// host-driven session. Despite the name the object runs in its caller's
// thread: the creator registers it, calls Execute and destroys it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "RFIDSDKLib/session/rfid_interface.h"
#include "RFIDSDKLib/session/rfid_options.h"

struct TRFID_Session_Access;
struct TResultContainer;
struct TRFIDAccessControlInfo;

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
  // The three application requests; `logged` adds the request logging and
  // the blocked passes of the reading thread.
  void AskAccessKey(bool logged);
  void AskKeyManagement(bool logged);
  void AskACOptionSelection(bool logged);
  // The password work a PACE run left behind (unblock or activate the
  // PIN): 0 none, 1 done (start over), 2 failed (end).
  int PendingPasswordWork();
  bool Strict() { return options->GetStrictProcessing(); }
  enum class Step { Go, Fail, Restart, End };
  Step Judge(uint32_t rc);
  uint32_t ReadFile(const uint8_t* id, uint32_t length);
  uint32_t SelectApplication(const uint8_t* aid, uint32_t length);
  uint32_t AccessControl(uint32_t type, const void* options);
  // Terminal authentication with the chosen option (and "OnlineTA"); with
  // `auxiliary` the data the chip is to verify later (age, validity,
  // community ID) as the options ask.
  uint32_t TerminalAuthentication(bool auxiliary, bool staticBinding = false);
  // Every signer information not checked yet, of the security objects
  // whose file belongs to an application of `applicationType` (any file
  // when negative); the first failure answered.
  uint32_t CheckSecurityObjects(int32_t applicationType = -1);
  // The session's first and last access-control entry of the type; the
  // index of the first option of the version (-1 when none).
  const TRFIDAccessControlInfo* FirstControl(uint32_t type) const;
  const TRFIDAccessControlInfo* LastControl(uint32_t type) const;
  static int32_t OptionIndexOfVersion(const TRFIDAccessControlInfo* info, uint32_t version);
  // The access key, asked again while the application corrects it, then
  // PACE when `usePace`. Done: the key is set (and PACE performed); End:
  // the round ends with lastResult; StartOver: PACE asks for a new start;
  // PaceFailed: PACE answered `pace` (2 retry, 3 stop).
  enum class KeyStep { Done, End, StartOver, PaceFailed };
  KeyStep SetKeyAndPerformPACE(bool usePace, int& pace);
  // The marks on the blocked passes (and the password-management action)
  // before the application is asked for the key.
  virtual void BeforeKeyRequest() {}
  // The general procedure's first half: the chip-authentication key
  // agreement with the option the application chose, then terminal
  // authentication with its chosen option (`firstTAOption`: offered from
  // option 0 again; `auxiliary` as for TerminalAuthentication). False when
  // the application refused a choice or a step failed (see lastResult).
  bool PrepareCAAndPerformTA(bool auxiliary, bool firstTAOption);
  std::string keyText_, previousKey_;
  bool sameKey_ = false;
  std::string terminalCertificate_;

 private:
  // Next: the application step is over, the reading goes on with the next
  // application (only the application steps answer it).
  enum class Round { End, Restart, StartOver, Next };
  Round RunRound();
  // The ePassport application, its groups read when `wished` (else only
  // selected for the host's files); `selected` false when the chip has no
  // such application (its user files are then left too).
  Round ReadPassport(bool wished, int& procedure, bool& caDone, bool& taDone, bool& selected);
  // After a failed selection of an application: false with strict
  // processing (the reading ends); otherwise the kept status comes back, the
  // last result is 1 and the reading goes on without the application.
  bool GoOnWithout(uint32_t keptStatus);
  // The eID application; `selected` false when it could not be selected
  // (its user files are then left too).
  Round ReadEid(bool& selected);
  // The eDTC-PC application, read in place of the ePassport one.
  Round ReadDtc(int& procedure, bool& caDone);
  // The eDL application; `selected` false when neither of its identifiers
  // could be selected (its user files are then left too).
  Round ReadLicence(int& procedure, bool& caDone, bool& taDone, bool& selected);
  // The MIFARE memory and the reader's SAM objects, after the applications.
  void ReadMemories();
  // The option `index` of access control `type` offered to the application
  // to choose; false, with lastResult cancelled, when it refused.
  bool ChooseOption(int32_t type, int32_t index);
  // Chip authentication with the option `index` unless done; false when the
  // application refused the choice or the step failed (see lastResult).
  bool ChipAuthentication(int32_t index, bool& caDone);
  // Terminal authentication (read `cvca` first) unless done, for the groups
  // behind it; false when `cvca` could not be read or the application
  // refused the choice.
  bool GuardedTerminalAuthentication(const uint8_t* cvca, int32_t taIndex, bool& taDone);
  // The groups 1 to `last` that `states` marks present, each read (file
  // identifier `fileHigh` and the group number) and checked against the
  // security object of `applicationType`; a failed DG1 ends the reading
  // unless in proceed-anyway mode. With terminal authentication to come
  // (procedure 2) the `guarded` groups are read after it, and only when it
  // is done. Next when the reading goes on.
  Round ReadPresentGroups(std::vector<uint32_t>& states, uint32_t last, const std::array<uint32_t, 2>& guarded,
                          uint32_t applicationType, uint8_t fileHigh, int procedure, int32_t taIndex, bool& taDone);
  uint32_t CheckFiles(uint32_t applicationType);

  bool proceedAnyway_ = false;
  bool triedBac_ = false;
  // The record showed restricted identification not performed; the mark
  // stays for the whole scenario.
  bool riNotPerformed_ = false;
  uint32_t openFlags_ = 0;
  std::vector<uint32_t> passportStates_, idStates_, dtcStates_, licenceStates_;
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

// The scenarios that change the chip: one eID write, one eSign operation or
// one password-management operation after the opening, the access key,
// PACE and the general procedure. They ask the application without logging
// the steps and without the blocked passes.
class TRFID_Changing_Thread : public TRFID_Thread_Base {
 public:
  using TRFID_Thread_Base::TRFID_Thread_Base;
  void RequestAccessKey() override { AskAccessKey(false); }
  void RequestKeyManagement() override { AskKeyManagement(false); }
  void RequestACOptionSelection() override { AskACOptionSelection(false); }
  void Execute() override;

 protected:
  enum class Kind { Writing, ESign, Managing };
  virtual Kind What() const = 0;
  // Reads the operation from the options at the start.
  virtual void TakeAction() {}
  // The operation once the chip is open and authenticated; true when the
  // chip is to be opened again (a restart by the key rule).
  virtual bool Operate() = 0;

 private:
  enum class Frame { Operate, End, Restart, StartOver };
  Frame Open();
  bool paceSeen_ = false;
};

// Writes "eID_Data" into the eID groups DG17 to DG21.
class TRFIDWritingThread : public TRFID_Changing_Thread {
 public:
  using TRFID_Changing_Thread::TRFID_Changing_Thread;
  ~TRFIDWritingThread() override { writeResults.clear(); }
  // The result of each write, in order.
  std::vector<uint32_t> writeResults;

 protected:
  Kind What() const override { return Kind::Writing; }
  bool Operate() override;
};

// One eSign operation ("SignManagementAction"): 1 create the PIN, 2 change
// it, 3 unblock it, 4 terminate it, 5 generate the key pair, 6 terminate
// it, 7 sign "eSign_Data".
class TRFIDeSignThread : public TRFID_Changing_Thread {
 public:
  using TRFID_Changing_Thread::TRFID_Changing_Thread;
  uint8_t eSignReference = 1;
  uint32_t eSignAction = 0;

 protected:
  Kind What() const override { return Kind::ESign; }
  void TakeAction() override { eSignAction = static_cast<uint32_t>(options->GetSignManagementAction()); }
  void BeforeKeyRequest() override;
  bool Operate() override;
};

// One password-management operation of the eID
// ("PasswordManagementAction"): 1 change the CAN, 2 change the PIN,
// 3 activate, 4 deactivate, 5 unblock the PIN.
class TRFIDManagingThread : public TRFID_Changing_Thread {
 public:
  using TRFID_Changing_Thread::TRFID_Changing_Thread;
  void RequestKeyManagement() override {}
  uint32_t passwordAction = 0;

 protected:
  Kind What() const override { return Kind::Managing; }
  void TakeAction() override { passwordAction = static_cast<uint32_t>(options->GetPasswordManagementAction()); }
  void BeforeKeyRequest() override;
  bool Operate() override;
};

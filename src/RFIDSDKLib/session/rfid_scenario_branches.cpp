// The reading scenario's eDTC-PC and eDL applications and its last step,
// the MIFARE memory and the reader's SAM objects.
#include <algorithm>
#include <cstring>
#include <vector>

#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_scenario_thread.h"

namespace {

constexpr uint32_t kDirectory = 700;
constexpr uint32_t kChipProperties = 703;
constexpr uint32_t kHashCheckFailed = 0x83000031u;

const uint8_t kPassportAid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
const uint8_t kLicenceAid[] = {0xA0, 0x00, 0x00, 0x04, 0x56, 0x45, 0x44, 0x4C, 0x2D, 0x30, 0x31};
const uint8_t kLicenceAidOld[] = {0xA0, 0x00, 0x00, 0x02, 0x48, 0x02, 0x00};

template <typename T>
T* Item(const RFIDList* list, uint32_t index) {
  return static_cast<T*>(RFIDList_At(list, index));
}
uint32_t CountOf(const RFIDList* list) { return list != nullptr && list->Items != nullptr ? list->Count : 0; }

// The data-file types the application's directory lists.
std::vector<uint32_t> Listed(const TRFIDApplication* application) {
  std::vector<uint32_t> types;
  for (uint32_t f = 0; application != nullptr && f < CountOf(application->Files); ++f) {
    const auto* file = Item<TRFIDDataFile>(application->Files, f);
    if (file == nullptr || file->Type != kDirectory) continue;
    const auto* listed = static_cast<const RFIDList*>(file->ParsedData);
    for (uint32_t i = 0; i < CountOf(listed); ++i) types.push_back(static_cast<uint32_t>(listed->Items[i]));
  }
  return types;
}

// The group of a listed data-file type is present: wished (1) becomes
// wished and present (2).
void MarkPresent(std::vector<uint32_t>& states, uint32_t type) {
  const int32_t group = RFIDUtils::DataGroupOfFileType(type);
  if (group >= 1 && static_cast<size_t>(group) < states.size() && states[group] == 1) states[group] = 2;
}

bool Wished(const TRFIDDGSwitches& switches, uint32_t group) {
  return group >= 1 && group <= switches.bytes.size() && switches.bytes[group - 1] != 0;
}

}  // namespace

bool TRFID_Thread_Base::ChipAuthentication(int32_t index, bool& caDone) {
  if (caDone) return true;
  TRFIDOptions& o = *options;
  if (!ChooseOption(3, index)) return false;
  const RFIDAccessControlSelection selection{static_cast<uint32_t>(o.GetCurrentACOptionIdx()),
                                             IsPACEWithChipAuthMapping() ? 2u : 0u};
  lastResult = AccessControl(3, &selection);
  caDone = lastResult == 1;
  return caDone;
}

bool TRFID_Thread_Base::GuardedTerminalAuthentication(const uint8_t* cvca, int32_t taIndex, bool& taDone) {
  if (taDone) return true;
  TRFIDOptions& o = *options;
  lastResult = ReadFile(cvca, 2);
  if (lastResult != 1) return false;
  if (!ChooseOption(4, taIndex)) return false;
  lastResult = TerminalAuthentication(false, o.GetPACE_StaticBinding());
  taDone = lastResult == 1;
  return true;
}

TRFID_Thread_Base::Round TRFID_Thread_Base::ReadPresentGroups(std::vector<uint32_t>& states, uint32_t last,
                                                              const std::array<uint32_t, 2>& guarded,
                                                              uint32_t applicationType, uint8_t fileHigh,
                                                              int procedure, int32_t taIndex, bool& taDone) {
  auto readGroup = [&](uint32_t n) -> Step {
    const uint8_t id[] = {fileHigh, static_cast<uint8_t>(n)};
    return Judge(ReadFile(id, 2));
  };
  std::vector<uint32_t> waiting;
  for (uint32_t n = 1; n < states.size() && n <= last; ++n) {
    if (states[n] != 2) continue;
    if ((n == guarded[0] || n == guarded[1]) && procedure == 2) {
      waiting.push_back(n);
      continue;
    }
    const Step s = readGroup(n);
    if (s == Step::Restart) return Round::Restart;
    if (s == Step::End || (s == Step::Fail && (Strict() || (n == 1 && !proceedAnyway_)))) return Round::End;
    if (CheckFiles(applicationType) != 1) return Round::End;
    states[n] = 3;
    lastResult = 1;
  }
  if (waiting.empty()) return Round::Next;
  // EF.CVCA, under the same identifier in the ePassport and the eDL
  // application.
  const uint8_t cvca[] = {0x01, 0x1C};
  if (!GuardedTerminalAuthentication(cvca, taIndex, taDone)) return Round::End;
  if (!taDone) return Round::Next;
  for (uint32_t n : waiting) {
    const Step s = readGroup(n);
    if (s == Step::Restart) return Round::Restart;
    if (s == Step::End || (s == Step::Fail && Strict())) return Round::End;
    if (CheckFiles(applicationType) != 1) return Round::End;
    states[n] = 3;
    lastResult = 1;
  }
  return Round::Next;
}

// The eDTC-PC: the ePassport identifier selected with the mark that makes
// the session record it as an eDTC-PC application, its hash list and
// security object, its identity (DG22), chip and active authentication and
// the groups it lists.
TRFID_Thread_Base::Round TRFID_Thread_Base::ReadDtc(int& procedure, bool& caDone) {
  TRFIDOptions& o = *options;
  const uint32_t status = session->Status;
  if (session->CurrentApplication == -1) session->CurrentApplication = -2;
  Step s = Judge(SelectApplication(kPassportAid, sizeof kPassportAid));
  if (s == Step::Restart) return Round::Restart;
  if (s == Step::End) return Round::End;
  if (s == Step::Fail) return GoOnWithout(status) ? Round::Next : Round::End;
  for (uint32_t n = 1; n < dtcStates_.size(); ++n) dtcStates_[n] = Wished(o.dtcDGs, n) ? 1 : 0;

  // The file identifier of each group; DG19 to DG21 have none.
  auto readGroup = [&](uint32_t n) -> Step {
    if (n >= 19 && n <= 21) return Judge(Command(RFID_Command_Session_ReadFile, 0, SessionHandle()));
    const uint8_t id[] = {0x01, static_cast<uint8_t>(n)};
    return Judge(ReadFile(id, 2));
  };
  if (o.GetPassiveAuth()) {
    for (uint32_t n : {18u, 24u}) {
      s = readGroup(n);
      if (s == Step::Restart) return Round::Restart;
      if (s == Step::End || (s == Step::Fail && Strict())) return Round::End;
    }
    const uint32_t rc = CheckSecurityObjects();
    if (rc != 1 && Strict()) {
      lastResult = rc;
      return Round::End;
    }
  }
  // The groups the directories of the eDTC-PC applications list are
  // present, and the content information (DG17) always is.
  for (uint32_t a = 0; a < CountOf(session->Applications); ++a) {
    const auto* application = Item<TRFIDApplication>(session->Applications, a);
    if (application == nullptr || application->Type != 8) continue;
    for (uint32_t type : Listed(application)) MarkPresent(dtcStates_, type);
    MarkPresent(dtcStates_, 57);  // DG17
  }
  if (dtcStates_.size() > 22 && dtcStates_[22] == 2) {
    s = readGroup(22);
    if (s == Step::Restart) return Round::Restart;
    if (s == Step::End) return Round::End;
    if (s == Step::Fail) {
      if (Strict()) return Round::End;
      if (procedure == 2) procedure = 1;
    }
    if (CheckFiles(8) != 1) return Round::End;
    dtcStates_[22] = 3;
  }
  const TRFIDAccessControlInfo* aa = LastControl(5);
  const TRFIDAccessControlInfo* ca = LastControl(3);
  if (procedure == 2) {
    int32_t index = OptionIndexOfVersion(ca, 1);
    if (index < 0) {
      if (IsPACEWithChipAuthMapping()) index = 0;
      else procedure = 1;
    }
    // A refused choice ends the reading; a failed authentication only
    // without proceed-anyway mode.
    if (procedure == 2 && !ChipAuthentication(index, caDone) && (!answered || !proceedAnyway_)) return Round::End;
  }
  if (aa != nullptr && CountOf(aa->AccessControlOptions) >= 1 && (procedure != 2 || !o.GetSkipAA())) {
    lastResult = AccessControl(5, nullptr);
    if (lastResult != 1 && Strict()) return Round::End;
  }
  for (uint32_t n = 1; n < dtcStates_.size() && n <= 24; ++n) {
    if (dtcStates_[n] != 2) continue;
    s = readGroup(n);
    if (s == Step::Restart) return Round::Restart;
    if (s == Step::End || (s == Step::Fail && Strict())) return Round::End;
    if (CheckFiles(8) != 1) return Round::End;
    dtcStates_[n] = 3;
    lastResult = 1;
  }
  if (o.GetPassiveAuth()) {
    // The ePassport security objects the eDTC-PC carried, then the
    // ePassport groups they hash.
    const uint32_t rc = CheckSecurityObjects(1);
    if (rc != 1 && Strict()) {
      lastResult = rc;
      return Round::End;
    }
    const int32_t index = session->IndexOfApplication(1);
    const auto* passport =
        index < 0 ? nullptr : Item<TRFIDApplication>(session->Applications, static_cast<uint32_t>(index));
    for (uint32_t f = 0; passport != nullptr && f < CountOf(passport->Files); ++f) {
      auto* file = Item<TRFIDDataFile>(passport->Files, f);
      if (file == nullptr || file->Type < 1 || file->Type > 16) continue;
      const uint32_t checked =
          Command(RFID_Command_Session_PA_CheckFile, reinterpret_cast<intptr_t>(file), SessionHandle());
      if (checked == kHashCheckFailed && Strict()) {
        lastResult = checked;
        return Round::End;
      }
    }
  }
  return Round::Next;
}

// The eDL: its application under either identifier, EF.SOD and EF.COM, the
// chip-authentication keys (DG14), chip and active authentication (DG13),
// the groups EF.COM lists and those behind terminal authentication.
TRFID_Thread_Base::Round TRFID_Thread_Base::ReadLicence(int& procedure, bool& caDone, bool& taDone,
                                                        bool& selected) {
  TRFIDOptions& o = *options;
  const uint32_t status = session->Status;
  selected = true;
  for (uint32_t n = 1; n < licenceStates_.size(); ++n) licenceStates_[n] = Wished(o.licenceDGs, n) ? 1 : 0;
  Step s = Judge(SelectApplication(kLicenceAid, sizeof kLicenceAid));
  if (s == Step::Fail) s = Judge(SelectApplication(kLicenceAidOld, sizeof kLicenceAidOld));
  if (s == Step::Restart) return Round::Restart;
  if (s == Step::End) return Round::End;
  if (s == Step::Fail) {
    selected = false;
    return GoOnWithout(status) ? Round::Next : Round::End;
  }
  auto readGroup = [&](uint32_t n) -> Step {
    const uint8_t id[] = {0x00, static_cast<uint8_t>(n)};
    return Judge(ReadFile(id, 2));
  };
  if (o.GetPassiveAuth()) {
    s = readGroup(0x1D);
    if (s == Step::Restart) return Round::Restart;
    if (s == Step::End || (s == Step::Fail && !proceedAnyway_)) return Round::End;
    const uint32_t rc = CheckSecurityObjects();
    if (rc != 1 && Strict()) {
      lastResult = rc;
      return Round::End;
    }
  }
  const uint8_t com[] = {0x00, 0x1E};
  lastResult = ReadFile(com, 2);
  if (lastResult != 1) return Round::End;
  const int32_t index = session->IndexOfApplication(4);
  const auto* licence = index < 0 ? nullptr : Item<TRFIDApplication>(session->Applications, static_cast<uint32_t>(index));
  if (licence == nullptr) return Round::End;
  for (uint32_t type : Listed(licence)) MarkPresent(licenceStates_, type);

  if (licenceStates_.size() > 14 && licenceStates_[14] == 2) {
    s = readGroup(14);
    if (s == Step::Restart) return Round::Restart;
    if (s == Step::End) return Round::End;
    if (CheckFiles(4) != 1) return Round::End;
    licenceStates_[14] = 3;
    if (s == Step::Fail && procedure == 2) procedure = 1;
  }
  int32_t taIndex = 0;
  if (procedure == 2) {
    const TRFIDAccessControlInfo* ca = LastControl(3);
    const TRFIDAccessControlInfo* ta = LastControl(4);
    int32_t caIndex = OptionIndexOfVersion(ca, 1);
    taIndex = std::max(0, OptionIndexOfVersion(ta, 1));
    if (ca == nullptr || ta == nullptr || caIndex < 0) {
      if (IsPACEWithChipAuthMapping()) caIndex = 0;
      else procedure = 1;
    }
    if (procedure == 2 && !ChipAuthentication(caIndex, caDone)) return Round::End;
  }
  if (licenceStates_.size() > 13 && licenceStates_[13] == 2) {
    const uint8_t dg13[] = {0x00, 0x0D};
    lastResult = ReadFile(dg13, 2);
    if (lastResult != 1) return Round::End;
    if (CheckFiles(4) != 1) return Round::End;
    if (procedure != 2 || !o.GetSkipAA()) {
      lastResult = AccessControl(5, nullptr);
      if (lastResult != 1 && !proceedAnyway_) return Round::End;
    }
    licenceStates_[13] = 3;
  }
  // DG7 and DG8 behind terminal authentication.
  return ReadPresentGroups(licenceStates_, 14, {7, 8}, 4, 0x00, procedure, taIndex, taDone);
}

// The MIFARE memory of an ISO/IEC 14443-3 chip, then each SAM object the
// options ask for when the reader reports a secure access module.
void TRFID_Thread_Base::ReadMemories() {
  TRFIDOptions& o = *options;
  if (session->CardProperties.Support_Mifare != 0 && o.GetRead_3()) {
    lastResult = Command(RFID_Command_Session_ReadMifare, 0, SessionHandle());
    if (lastResult != 1) return;
  }
  if (!o.GetRead_SAM()) return;
  const TRFIDDataFile* properties = nullptr;
  for (uint32_t i = 0; i < CountOf(session->RootFiles) && properties == nullptr; ++i)
    if (const auto* file = Item<TRFIDDataFile>(session->RootFiles, i); file && file->Type == kChipProperties)
      properties = file;
  if (properties == nullptr || properties->ParsedData == nullptr) return;
  TRFIDCardProperties2 card;
  std::memcpy(&card, properties->ParsedData, kRFIDCardProperties2Size);
  if ((card.Flags & 0x02) == 0) return;
  for (const TRFIDSamEntry& entry : o.samEntries) {
    if (!entry.read) continue;
    // The object identifier as the session takes it: its length, then its
    // bytes.
    uint8_t request[sizeof entry.length + sizeof entry.data] = {};
    std::memcpy(request, &entry.length, sizeof entry.length);
    std::memcpy(request + sizeof entry.length, entry.data, sizeof entry.data);
    lastResult = Command(RFID_Command_Session_ReadSAM, reinterpret_cast<intptr_t>(request), SessionHandle());
    if (lastResult != 1) return;
  }
}

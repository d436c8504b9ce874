/*
 * Drives one chip reading through function pointers looked up in an already loaded library, and
 * turns the XML it answers with into a JSON report. ReadChip has OpenFirstReader bring the chip
 * interface up to a connected chip, runs one scenario, passes the results to ChipReportFromXml and
 * AddChipVerdicts, and only then frees the interface. The XML helpers accept a null element, so an
 * absent branch of the results gives empty text or an empty array instead of a crash. Failures
 * come back as an object with an "error" key, which callers must test for.
 */
#include "ChipReading.h"

#include "ChipVerdict.h"

#include <PCSC/winscard.h>

#include <dlfcn.h>
#include <tinyxml2.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "ChipContents.h"

namespace host {

namespace {

using nlohmann::json;

// Chip interface command codes (Lumtar40.h, eRFID_Commands).
constexpr uint32_t kSetCurrentDevice = 0x03;
constexpr uint32_t kGetDeviceCount = 0x01;
constexpr uint32_t kIsDocument = 0x0B;
constexpr uint32_t kReadCardProperties = 0x04;
constexpr uint32_t kGetDeviceDescription = 0x16;
constexpr uint32_t kScenarioProcess = 0x3000;

// Gives "" for a null parent, a missing child or a child without text, so the result can go
// straight into a std::string. The pointer belongs to the XML document and lasts only as long as
// it does.
const char* Text(const tinyxml2::XMLElement* parent, const char* name) {
  const tinyxml2::XMLElement* e = parent != nullptr ? parent->FirstChildElement(name) : nullptr;
  return e != nullptr && e->GetText() != nullptr ? e->GetText() : "";
}

// Text of a chain of children, each the first of its name.
const tinyxml2::XMLElement* Path(const tinyxml2::XMLElement* e, std::initializer_list<const char*> names) {
  // Once a name is not found, e stays null through the remaining names.
  for (const char* n : names) e = e != nullptr ? e->FirstChildElement(n) : nullptr;
  return e;
}

// Visits the children in document order; a null parent means f is not called.
template <typename F>
void Each(const tinyxml2::XMLElement* parent, const char* name, F f) {
  for (auto* e = parent != nullptr ? parent->FirstChildElement(name) : nullptr; e != nullptr;
       e = e->NextSiblingElement(name))
    f(e);
}

// A file of the results: its identity, statuses and, when it was read,
// what it holds.
json DataGroupEntry(const std::string& application, const tinyxml2::XMLElement* file, const std::string& saveImages) {
  const tinyxml2::XMLElement* data = file->FirstChildElement("FileData");
  const std::string type = Text(file, "Type");
  json entry{{"application", application},
             {"type", type},
             {"fileId", Text(file, "FileID")},
             {"length", data != nullptr ? data->IntAttribute("Length") : 0},
             {"readingStatus", Text(file, "ReadingStatus")},
             {"paStatus", Text(file, "PA_Status")}};
  // The name starts after the underscore, so a type ending in "_DG11" gives "DG11".
  // AddListedGroups compares this with the names from ListedGroups, so both must keep the same
  // form.
  const size_t dg = type.rfind("_DG");
  if (dg != std::string::npos) entry["name"] = type.substr(dg + 1);
  else if (type.find("_COM") != std::string::npos) entry["name"] = "EF.COM";
  else if (type.find("_SOD") != std::string::npos) entry["name"] = "EF.SOD";
  std::vector<uint8_t> bytes;
  // Without decodable content the entry still goes into the report, with its identity and statuses
  // but no contents.
  if (data != nullptr && data->GetText() != nullptr && DecodeBase64(data->GetText(), bytes)) {
    AddGroupContents(entry, bytes, saveImages);
    // Kept on the EF.COM entry for AddListedGroups, which runs once all files have been gathered.
    if (entry.value("name", std::string()) == "EF.COM") entry["lists"] = ListedGroups(bytes);
  }
  return entry;
}

// A signer of a security object: its issuer, status and the notifications
// of its check (the trust of its chain among them).
json SignerEntry(const tinyxml2::XMLElement* si) {
  json notifications = json::array();
  Each(Path(si, {"Notifications"}), "Item", [&](const tinyxml2::XMLElement* item) {
    if (item->GetText() != nullptr) notifications.push_back(item->GetText());
  });
  return {{"issuer", Text(Path(si, {"Issuer"}), "FriendlyName")},
          {"paStatus", Text(si, "PA_Status")},
          {"notifications", notifications}};
}

// Every data group EF.COM lists gets an entry, "not read" when the results
// have none.
void AddListedGroups(json& report) {
  json& groups = report["dataGroups"];
  // A copy, because the push_back below can move the entries of the array while the names are
  // still being walked.
  std::vector<std::string> listed;
  for (const json& g : groups)
    if (g.contains("lists")) listed = g["lists"].get<std::vector<std::string>>();
  for (const std::string& name : listed) {
    bool present = false;
    for (json& g : groups)
      if (g.value("name", std::string()) == name) {
        g["listed"] = true;
        present = true;
      }
    // If EF.COM lists DG1, DG2 and DG3 but the results hold only the first two, DG3 is added here.
    // The added entry has no "type", so AddChipVerdicts marks it "not read" and does not count it
    // towards the session's verdict.
    if (!present)
      groups.push_back({{"name", name}, {"listed", true}, {"readingStatus", "not read"}, {"paStatus", ""}});
  }
}

// The active authentication's outcome: "passed", "failed", "not performed"
// or "not available" (the chip offers none).
void AddActiveAuthentication(json& report) {
  // Stays so when the access controls hold no "acptAA" entry.
  std::string outcome = "not performed";
  for (const json& ac : report["accessControls"])
    if (ac.value("type", std::string()) == "acptAA") {
      const std::string status = ac.value("status", std::string());
      // Only the start of the status is compared, so text after the code does not matter. A status
      // that matches none of the three, an empty one included, counts as "failed".
      outcome = status.rfind("RFID_Error_NoError", 0) == 0          ? "passed"
                : status.rfind("RFID_Error_NotPerformed", 0) == 0 ? "not performed"
                : status.rfind("RFID_Error_NotAvailable", 0) == 0 ? "not available"
                                                                    : "failed";
    }
  report["activeAuthentication"] = outcome;
}

}  // namespace

json ChipReportFromXml(const std::string& xml) { return ChipReportFromXml(xml, std::string()); }

json ChipReportFromXml(const std::string& xml, const std::string& saveImages) {
  // The three arrays exist from the start, so even XML that does not parse gives a report whose
  // lists can be walked. Such a report has no "sessionStatus" or "activeAuthentication".
  json report{{"dataGroups", json::array()}, {"accessControls", json::array()}, {"securityObjects", json::array()}};
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) return report;
  const tinyxml2::XMLElement* session = Path(doc.RootElement(), {"RFID_Session"});
  Each(Path(session, {"Applications"}), "RFID_Application", [&](const tinyxml2::XMLElement* app) {
    Each(Path(app, {"Files"}), "RFID_DataFile", [&](const tinyxml2::XMLElement* file) {
      report["dataGroups"].push_back(DataGroupEntry(Text(app, "Type"), file, saveImages));
    });
  });
  // Needs the complete list of files, as EF.COM may come after groups it names.
  AddListedGroups(report);
  Each(Path(session, {"AccessControls"}), "RFID_AccessControlInfo", [&](const tinyxml2::XMLElement* ac) {
    report["accessControls"].push_back({{"type", Text(ac, "Type")}, {"status", Text(ac, "Status")}});
  });
  Each(Path(session, {"SecurityObjects"}), "RFID_SecurityObject", [&](const tinyxml2::XMLElement* so) {
    json signers = json::array();
    Each(Path(so, {"SignerInfos"}), "RFID_SignerInfo_Ex", [&](const tinyxml2::XMLElement* si) {
      // Signers and security objects must stay in document order with none left out:
      // AddChipVerdicts walks the same XML again and matches them to these arrays by index.
      signers.push_back(SignerEntry(si));
    });
    report["securityObjects"].push_back(
        {{"file", Text(so, "FileReference")}, {"objectType", Text(so, "ObjectType")}, {"signers", signers}});
  });
  report["sessionStatus"] = Text(session, "Status");
  // Reads the "accessControls" filled above, so it cannot run earlier.
  AddActiveAuthentication(report);
  return report;
}

json ReadChip(void* library, const std::string& mrz, int waitSeconds) {
  return ReadChip(library, mrz, waitSeconds, ChipReadOptions());
}

namespace {

// Waits for a card in the reader through PC/SC status changes; false when
// none came within the time.
bool WaitForCard(const std::string& reader, int waitSeconds) {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return false;
  SCARD_READERSTATE state{};
  state.szReader = reader.c_str();
  // With the state given as unaware, the first call answers at once with the current one, so a
  // card already lying on the reader is found without waiting for a change.
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  bool present = false;
  while (!present) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is cut to whole milliseconds, so 0 still allows one immediate look, which
    // matters when waitSeconds is 0.
    if (left.count() < 0) break;
    const LONG rc = SCardGetStatusChange(context, static_cast<DWORD>(left.count()), &state, 1);
    // A timeout ends the wait here too, as it is not SCARD_S_SUCCESS.
    if (rc != SCARD_S_SUCCESS) break;
    // A card that is present but mute does not count; the wait goes on until the state changes
    // again.
    present = (state.dwEventState & SCARD_STATE_PRESENT) != 0 && (state.dwEventState & SCARD_STATE_MUTE) == 0;
    // Handing back the state just seen makes the next call block until something differs from it;
    // otherwise the loop would spin.
    state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
  }
  SCardReleaseContext(context);
  return present;
}

}  // namespace

json OpenFirstReader(void* library, int waitSeconds, const ChipReadOptions& options, std::string& readerName) {
  using Initialize = uint32_t (*)(int32_t);
  using Free = uint32_t (*)();
  using Execute = uint32_t (*)(uint32_t, intptr_t, intptr_t);
  auto initialize = reinterpret_cast<Initialize>(::dlsym(library, "RFID_Initialize"));
  auto release = reinterpret_cast<Free>(::dlsym(library, "RFID_Free"));
  auto execute = reinterpret_cast<Execute>(::dlsym(library, "RFID_ExecuteCommand"));
  // ReadChip relies on this check: it looks up the same symbols itself but calls them only after
  // this function has succeeded.
  if (initialize == nullptr || release == nullptr || execute == nullptr)
    return {{"error", "the library has no chip interface"}};
  const uint32_t init = initialize(0);
  // Nothing is released on this path, whereas each later failure calls release() before returning.
  if (init != 1 && init != 2) return {{"error", "RFID_Initialize answered " + std::to_string(init)}};
  std::string trustError;
  if (!SetTrustAnchors(library, options.trust, trustError)) {
    release();
    return {{"error", trustError}};
  }
  uint32_t count = 0;
  // The command's own code is not looked at; count starts at 0, so a call that writes nothing is
  // reported as no reader.
  execute(kGetDeviceCount, 0, reinterpret_cast<intptr_t>(&count));
  if (count == 0) {
    release();
    return {{"error", "no PC/SC reader"}};
  }
  const uint32_t selected = execute(kSetCurrentDevice, 0, 0);
  if (selected != 1) {
    release();
    return {{"error", "the first reader cannot be used"}, {"code", selected}};
  }
  // The reader's name (UTF-16 from the library; ASCII kept).
  const char16_t* name = nullptr;
  readerName.clear();
  if (execute(kGetDeviceDescription, 0, reinterpret_cast<intptr_t>(&name)) == 1 && name != nullptr)
    for (const char16_t* c = name; *c != 0; ++c) readerName += *c < 0x80 ? static_cast<char>(*c) : '?';
  // Wait for a chip on the reader: PC/SC tells when one arrives.
  uint32_t present = 0;
  execute(kIsDocument, 0, reinterpret_cast<intptr_t>(&present));
  if (present == 0 && !readerName.empty() && WaitForCard(readerName, waitSeconds)) {
    // The library's own watch of the reader sees the card a moment later.
    const auto seenBy = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Polls every 2 ms for at most 3 s, and stops early if the command answers anything but 1.
    while (execute(kIsDocument, 0, reinterpret_cast<intptr_t>(&present)) == 1 && present == 0 &&
           std::chrono::steady_clock::now() < seenBy)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (present == 0) {
    release();
    return {{"error", "no chip on the reader"}, {"reader", readerName}};
  }
  // Asking for the chip's properties connects it; a chip that has just
  // arrived may need a moment.
  uint8_t properties[1024] = {};
  uint32_t connected = 0;
  const auto connectBy = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Tries at least once, then every 10 ms for up to 2 s. The last code is kept for the error
  // report. With the 3 s above, a call can outlast waitSeconds by about 5 s.
  while ((connected = execute(kReadCardProperties, 0, reinterpret_cast<intptr_t>(properties))) != 1 &&
         std::chrono::steady_clock::now() < connectBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (connected != 1) {
    release();
    return {{"error", "the chip cannot be connected"}, {"code", connected}, {"reader", readerName}};
  }
  // The interface stays initialised from here on, and the caller has to free it.
  return json::object();
}

void ReleaseChipInterface(void* library) {
  using Free = uint32_t (*)();
  if (auto release = reinterpret_cast<Free>(::dlsym(library, "RFID_Free"))) release();
}

json ReadChip(void* library, const std::string& mrz, int waitSeconds, const ChipReadOptions& options) {
  using Free = uint32_t (*)();
  using Execute = uint32_t (*)(uint32_t, intptr_t, intptr_t);
  auto release = reinterpret_cast<Free>(::dlsym(library, "RFID_Free"));
  auto execute = reinterpret_cast<Execute>(::dlsym(library, "RFID_ExecuteCommand"));
  // Checked before anything is opened, so there is nothing to release.
  if (mrz.empty()) return {{"error", "no MRZ to open the chip with"}};
  std::string readerName;
  json report = OpenFirstReader(library, waitSeconds, options, readerName);
  // OpenFirstReader has already freed the interface on this path; a release() here would be a
  // second one.
  if (report.contains("error")) return report;
  json scenarioOptions{{"MRZ", mrz}, {"PassiveAuth", "true"}};
  // Sent as decimal text, so 5000 becomes "5000"; for 0 the key is left out.
  if (options.apduTimeoutMs != 0) scenarioOptions["APDUTimeout"] = std::to_string(options.apduTimeoutMs);
  if (options.pace) scenarioOptions["BaseSMProcedure"] = 2;
  // The anchors handed over are trusted for this reading too.
  if (!options.trust.Empty()) scenarioOptions["TrustedPKD"] = "true";
  json request;
  request["RFIDTEST_OPTIONS"] = scenarioOptions;
  // Must be a named string that outlives the call, since the command receives only a pointer to
  // its characters.
  const std::string scenario = request.dump();
  const char* results = nullptr;
  const uint32_t rc = execute(kScenarioProcess, reinterpret_cast<intptr_t>(scenario.c_str()),
                              reinterpret_cast<intptr_t>(&results));
  // Results are parsed whenever there are any, whatever rc says, so a reading that broke off still
  // reports what it got.
  report = results != nullptr ? ChipReportFromXml(results, options.saveImages) : json::object();
  // Has to be set before AddChipVerdicts, which reads "result" to recognise a loss of secure
  // messaging.
  report["result"] = rc;
  if (results != nullptr) AddChipVerdicts(report, results);
  report["reader"] = readerName;
  // Comes after the report is complete and before release(), which ends the library's hold on the
  // results.
  if (options.whileResultsHeld) options.whileResultsHeld(library);
  release();
  return report;
}

}  // namespace host

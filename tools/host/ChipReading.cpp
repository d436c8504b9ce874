#include "ChipReading.h"

#include "ChipVerdict.h"

#include <dlfcn.h>
#include <tinyxml2.h>

#include <chrono>
#include <cstdint>
#include <thread>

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
constexpr uint32_t kSetPassivePKD = 0x32;

const char* Text(const tinyxml2::XMLElement* parent, const char* name) {
  const tinyxml2::XMLElement* e = parent != nullptr ? parent->FirstChildElement(name) : nullptr;
  return e != nullptr && e->GetText() != nullptr ? e->GetText() : "";
}

// Text of a chain of children, each the first of its name.
const tinyxml2::XMLElement* Path(const tinyxml2::XMLElement* e, std::initializer_list<const char*> names) {
  for (const char* n : names) e = e != nullptr ? e->FirstChildElement(n) : nullptr;
  return e;
}

template <typename F>
void Each(const tinyxml2::XMLElement* parent, const char* name, F f) {
  for (auto* e = parent != nullptr ? parent->FirstChildElement(name) : nullptr; e != nullptr;
       e = e->NextSiblingElement(name))
    f(e);
}

}  // namespace

json ChipReportFromXml(const std::string& xml) {
  json report{{"dataGroups", json::array()}, {"accessControls", json::array()}, {"securityObjects", json::array()}};
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) return report;
  const tinyxml2::XMLElement* session = Path(doc.RootElement(), {"RFID_Session"});
  Each(Path(session, {"Applications"}), "RFID_Application", [&](const tinyxml2::XMLElement* app) {
    Each(Path(app, {"Files"}), "RFID_DataFile", [&](const tinyxml2::XMLElement* file) {
      const tinyxml2::XMLElement* data = file->FirstChildElement("FileData");
      if (data == nullptr) return;
      report["dataGroups"].push_back({{"application", Text(app, "Type")},
                                      {"type", Text(file, "Type")},
                                      {"fileId", Text(file, "FileID")},
                                      {"length", data->IntAttribute("Length")},
                                      {"readingStatus", Text(file, "ReadingStatus")},
                                      {"paStatus", Text(file, "PA_Status")}});
    });
  });
  Each(Path(session, {"AccessControls"}), "RFID_AccessControlInfo", [&](const tinyxml2::XMLElement* ac) {
    report["accessControls"].push_back({{"type", Text(ac, "Type")}, {"status", Text(ac, "Status")}});
  });
  Each(Path(session, {"SecurityObjects"}), "RFID_SecurityObject", [&](const tinyxml2::XMLElement* so) {
    json signers = json::array();
    Each(Path(so, {"SignerInfos"}), "RFID_SignerInfo_Ex", [&](const tinyxml2::XMLElement* si) {
      signers.push_back({{"issuer", Text(Path(si, {"Issuer"}), "FriendlyName")}, {"paStatus", Text(si, "PA_Status")}});
    });
    report["securityObjects"].push_back(
        {{"file", Text(so, "FileReference")}, {"objectType", Text(so, "ObjectType")}, {"signers", signers}});
  });
  report["sessionStatus"] = Text(session, "Status");
  return report;
}

json ReadChip(void* library, const std::string& mrz, int waitSeconds, const std::string& trustFolder, bool pace) {
  using Initialize = uint32_t (*)(int32_t);
  using Free = uint32_t (*)();
  using Execute = uint32_t (*)(uint32_t, intptr_t, intptr_t);
  auto initialize = reinterpret_cast<Initialize>(::dlsym(library, "RFID_Initialize"));
  auto release = reinterpret_cast<Free>(::dlsym(library, "RFID_Free"));
  auto execute = reinterpret_cast<Execute>(::dlsym(library, "RFID_ExecuteCommand"));
  if (initialize == nullptr || release == nullptr || execute == nullptr)
    return {{"error", "the library has no chip interface"}};
  json report;
  if (mrz.empty()) return {{"error", "no MRZ to open the chip with"}};
  const uint32_t init = initialize(0);
  if (init != 1 && init != 2) return {{"error", "RFID_Initialize answered " + std::to_string(init)}};
  uint32_t count = 0;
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
  // Wait for a chip on the reader.
  uint32_t present = 0;
  for (int i = 0; i < waitSeconds * 10 && present == 0; ++i) {
    execute(kIsDocument, 0, reinterpret_cast<intptr_t>(&present));
    if (present == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (present == 0) {
    release();
    return {{"error", "no chip on the reader"}};
  }
  // The reader's name (UTF-16 from the library; ASCII kept).
  const char16_t* name = nullptr;
  std::string readerName;
  if (execute(kGetDeviceDescription, 0, reinterpret_cast<intptr_t>(&name)) == 1 && name != nullptr)
    for (const char16_t* c = name; *c != 0; ++c) readerName += *c < 0x80 ? static_cast<char>(*c) : '?';
  // Asking for the chip's properties connects it; a chip that has just
  // arrived may need a moment.
  uint8_t properties[1024] = {};
  uint32_t connected = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    connected = execute(kReadCardProperties, 0, reinterpret_cast<intptr_t>(properties));
    if (connected == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (connected != 1) {
    release();
    return {{"error", "the chip cannot be connected"}, {"code", connected}, {"reader", readerName}};
  }
  if (!trustFolder.empty()) {
    // The passive-authentication trust store: the CSCA certificates (and
    // revocation lists) in the folder.
    const uint32_t set = execute(kSetPassivePKD, reinterpret_cast<intptr_t>(trustFolder.c_str()), 0);
    if (set != 1) {
      release();
      return {{"error", "the trust folder cannot be used"}, {"code", set}};
    }
  }
  json options;
  options["RFIDTEST_OPTIONS"] = {{"MRZ", mrz}, {"PassiveAuth", "true"}};
  if (pace) options["RFIDTEST_OPTIONS"]["BaseSMProcedure"] = 2;
  // The folder is the host's own list of trust anchors: its CSCAs are
  // trusted for this reading.
  if (!trustFolder.empty()) options["RFIDTEST_OPTIONS"]["TrustedPKD"] = "true";
  const std::string scenario = options.dump();
  const char* results = nullptr;
  const uint32_t rc = execute(kScenarioProcess, reinterpret_cast<intptr_t>(scenario.c_str()),
                              reinterpret_cast<intptr_t>(&results));
  report = results != nullptr ? ChipReportFromXml(results) : json::object();
  report["result"] = rc;
  if (results != nullptr) AddChipVerdicts(report, results);
  report["reader"] = readerName;
  release();
  return report;
}

}  // namespace host

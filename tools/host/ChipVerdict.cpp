#include "ChipVerdict.h"

#include <tinyxml2.h>

#include <cstring>

namespace host {

namespace {

using nlohmann::json;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

const char* TextOf(const tinyxml2::XMLElement* parent, const char* name) {
  const tinyxml2::XMLElement* e = parent != nullptr ? parent->FirstChildElement(name) : nullptr;
  return e != nullptr && e->GetText() != nullptr ? e->GetText() : "";
}

// The first element of the name anywhere under `e`.
const tinyxml2::XMLElement* Find(const tinyxml2::XMLElement* e, const char* name) {
  for (auto* c = e != nullptr ? e->FirstChildElement() : nullptr; c != nullptr; c = c->NextSiblingElement()) {
    if (std::strcmp(c->Name(), name) == 0) return c;
    if (auto* below = Find(c, name)) return below;
  }
  return nullptr;
}

// Signer findings that deny trust: no trusted CSCA, a revoked or badly
// signed certificate, signed attributes that do not cover the content.
bool DeniesTrust(const std::string& code) {
  static const char* const kCodes[] = {
      "ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted", "ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA",
      "ntfLDS_Auth_SignerInfo_Certificate_Revoked",          "ntfLDS_Auth_SignerInfo_Certificate_SignatureInvalid",
      "ntfLDS_Auth_SignerInfo_Certificate_Validity",         "ntfLDS_ASN_SignerInfo_MessageDigestAttr",
      "errLDS_"};
  for (const char* c : kCodes)
    if (StartsWith(code, c)) return true;
  return false;
}

// A signer whose chain ends at no trusted CSCA (its signature may hold).
bool UntrustedChain(const std::string& code) {
  return StartsWith(code, "ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted") ||
         StartsWith(code, "ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA");
}

const char* VerdictName(int value) { return value == 1 ? "passed" : value == 0 ? "failed" : "not checked"; }

}  // namespace

void AddChipVerdicts(json& report, const std::string& xml) {
  // Data groups: the hash check of each group read.
  bool groupFailed = false, groupUnchecked = false;
  for (json& group : report["dataGroups"]) {
    const std::string reading = group.value("readingStatus", std::string());
    const std::string pa = group.value("paStatus", std::string());
    const char* verdict;
    if (!StartsWith(reading, "RFID_Error_NoError")) verdict = "not read";
    else if (StartsWith(pa, "RFID_Error_NoError")) verdict = "passed";
    else if (StartsWith(pa, "RFID_Error_Failed")) verdict = "failed";
    else verdict = "not checked";
    group["verdict"] = verdict;
    // The session's verdict counts the data groups (EF.COM and the security
    // objects carry no hash of their own).
    if (group.value("type", std::string()).find("_DG") == std::string::npos) continue;
    groupFailed = groupFailed || std::strcmp(verdict, "failed") == 0;
    groupUnchecked = groupUnchecked || std::strcmp(verdict, "not checked") == 0;
  }
  // Signers: the signature holds and the chain is trusted and unrevoked.
  tinyxml2::XMLDocument doc;
  const bool parsed = doc.Parse(xml.c_str(), xml.size()) == tinyxml2::XML_SUCCESS;
  const tinyxml2::XMLElement* session = parsed ? Find(doc.RootElement(), "RFID_Session") : nullptr;
  if (parsed && session == nullptr && doc.RootElement() != nullptr &&
      std::strcmp(doc.RootElement()->Name(), "RFID_Session") == 0)
    session = doc.RootElement();
  bool signerFailed = false, signerUnchecked = false;
  // Whether every signer that failed did so only for want of a trusted
  // chain, its signature holding.
  bool onlyUntrustedChains = true;
  const tinyxml2::XMLElement* objects = session != nullptr ? session->FirstChildElement("SecurityObjects") : nullptr;
  size_t i = 0;
  for (auto* so = objects != nullptr ? objects->FirstChildElement("RFID_SecurityObject") : nullptr;
       so != nullptr && i < report["securityObjects"].size(); so = so->NextSiblingElement("RFID_SecurityObject"), ++i) {
    json& signers = report["securityObjects"][i]["signers"];
    const tinyxml2::XMLElement* list = so->FirstChildElement("SignerInfos");
    size_t j = 0;
    for (auto* si = list != nullptr ? list->FirstChildElement("RFID_SignerInfo_Ex") : nullptr;
         si != nullptr && j < signers.size(); si = si->NextSiblingElement("RFID_SignerInfo_Ex"), ++j) {
      const std::string pa = TextOf(si, "PA_Status");
      bool denied = false, otherDenial = false;
      if (const tinyxml2::XMLElement* notes = si->FirstChildElement("Notifications"))
        for (auto* item = notes->FirstChildElement("Item"); item != nullptr; item = item->NextSiblingElement("Item"))
          if (item->GetText() != nullptr && DeniesTrust(item->GetText())) {
            denied = true;
            if (!UntrustedChain(item->GetText())) otherDenial = true;
          }
      int verdict = 2;
      if (StartsWith(pa, "RFID_Error_NoError")) verdict = denied ? 0 : 1;
      else if (!StartsWith(pa, "RFID_Error_NotPerformed")) verdict = 0;
      if (verdict == 0 && (otherDenial || !StartsWith(pa, "RFID_Error_NoError"))) onlyUntrustedChains = false;
      signers[j]["verdict"] = VerdictName(verdict);
      signerFailed = signerFailed || verdict == 0;
      signerUnchecked = signerUnchecked || verdict == 2;
    }
  }
  // The session's verdict: every signer trusted, every data group read
  // checked; a failure decides, then anything unchecked.
  const bool anyObject = !report["securityObjects"].empty();
  int session_verdict = groupFailed || signerFailed ? 0 : (groupUnchecked || signerUnchecked || !anyObject) ? 2 : 1;
  const std::string sessionStatus = report.value("sessionStatus", std::string());
  const bool lost = StartsWith(sessionStatus, "RFID_LAYER6_SM_SESSION_LOST") ||
                    report.value("result", 0u) == 0x86000205u;
  // Nothing read after a loss of secure messaging is trusted.
  if (lost && session_verdict == 1) session_verdict = 0;
  // A failure that is only a chain ending at no trusted CSCA is told apart:
  // the host may lack the country's anchors rather than hold a forgery.
  const bool untrusted = session_verdict == 0 && signerFailed && !groupFailed && !lost && onlyUntrustedChains;
  report["verdict"] = untrusted ? "untrusted chain" : VerdictName(session_verdict);
  report["secureMessagingLost"] = lost;
}

}  // namespace host

// Restricted Identification (BSI TR-03110): sector keys into public-key data
// objects, MSE:Set AT, General Authenticate and the host's verdict.
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/access_control_util.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/scenario_step.h"
#include "common/files/SlashPath.h"

namespace {

using namespace rfidac;

// Accepts a node only when it exists, has bytes behind it and was parsed without error. The null
// test lets callers pass an optional child, such as absent algorithm parameters, without checking
// it first.
bool Ok(const ASN_DER_Node* n) { return n != nullptr && n->start != nullptr && n->status == ASN_DER_Good; }

// Copies a node's content without tag and length. An unusable node gives an empty vector, which
// RIBuildSectorKeyData later reports as errLDS_RI_SectorKey_IncompleteData, so a missing field
// needs no handling where it is read.
Bytes ValueOf(const ASN_DER_Node* n) {
  if (!Ok(n) || n->value == nullptr) return {};
  return Bytes(n->value, n->value + n->valueLength);
}

// Joins the identifier bytes into one number, first byte highest: 7F 49 becomes 0x7F49 and a
// single A0 becomes 0xA0. It stops after four bytes, the capacity of the result, and does not test
// the node, so pass only a parsed one.
uint32_t TagBytes(const ASN_DER_Node* n) {
  uint32_t tag = 0;
  for (uint8_t i = 0; i < n->identifierLength && i < 4; ++i) tag = tag << 8 | n->start[i];
  return tag;
}

// Gives the dotted text, or an empty string for another tag or a decoding failure. The first call
// passes no buffer, so ASN_DER_BufferTooSmall is the expected answer there: it delivers the size
// for the second call.
std::string OidText(const ASN_DER_Node* n) {
  if (!Ok(n) || n->start[0] != 0x06) return {};
  uint64_t size = 0;
  if (ASN_DER_Node_GetObjectIdentifier(n, ASN_DER_CheckUniversalPrimitive, nullptr, &size) != ASN_DER_BufferTooSmall)
    return {};
  std::vector<char> t(static_cast<size_t>(size));
  if (ASN_DER_Node_GetObjectIdentifier(n, ASN_DER_CheckUniversalPrimitive, t.data(), &size) != ASN_DER_Good) return {};
  return t.data();
}

// Ties a parsed node to a scope, so that the many early returns of RIBuildSectorKeyData release
// it. The destructor also runs when parsing was refused or skipped, which is why n starts zeroed.
// Check ok before reading n.
struct Node {
  ASN_DER_Node n{};
  bool ok = false;
  Node(const uint8_t* b, size_t l) { ok = b != nullptr && l > 0 && ASN_DER_Node_Init(&n, b, l) == ASN_DER_Good; }
  ~Node() { ASN_DER_Node_Free(&n); }
};

}  // namespace

// Turns a sector public key into the data for GeneralAuthenticate_RI. A key already in data-object
// form is unwrapped; a SubjectPublicKeyInfo is rebuilt as the protocol OID followed by tagged
// objects. Refusals are told apart by the status, where 1 stands for no error.
std::vector<uint8_t> RIBuildSectorKeyData(const uint8_t* key, size_t length, const std::vector<uint8_t>& protocolDer,
                                          uint32_t* status) {
  *status = 1;
  LogBytes(Bytes(key, key + length), "Sector Public Key Data:");
  Node root(key, length);
  if (!root.ok) {
    *status = errLDS_RI_SectorKey_IncorrectData;
    return {};
  }
  // Anything but a SEQUENCE must carry one of the three tags below. Its content is returned as it
  // stands, without protocolDer in front.
  if (root.n.start[0] != 0x30) {
    const uint32_t tag = TagBytes(&root.n);
    if (tag != 0x7F49 && tag != 0xA0 && tag != 0xA1) {
      *status = errLDS_RI_SectorKey_IncorrectData;
      return {};
    }
    return ValueOf(&root.n);
  }
  // SubjectPublicKeyInfo { AlgorithmIdentifier { OID, parameters }, BIT STRING }.
  if (root.n.childCount != 2 || root.n.children[0].childCount < 1) return {};
  const ASN_DER_Node* algorithm = &root.n.children[0];
  const std::string oid = OidText(&algorithm->children[0]);
  if (oid.empty()) return {};
  RFIDLog_Printf(0, nullptr, 0, "%sSector Public Key: \t\t%-20s (%s)", Indent().c_str(),
                 RFIDUtils::ToUtf8String(RFIDUtils::OidToName(oid.c_str())).c_str(), oid.c_str());
  // Stays null when the identifier has no parameters; both algorithm branches test it through Ok
  // before reading it.
  const ASN_DER_Node* params = algorithm->childCount > 1 ? &algorithm->children[1] : nullptr;
  Bytes bits = ValueOf(&root.n.children[1]);
  if (!bits.empty()) bits.erase(bits.begin());  // unused-bits byte
  std::vector<std::pair<uint8_t, Bytes>> objects;
  if (oid == "1.2.840.10046.2.1") {
    TRFIDLogScope scope(u"--------  Parsing Diffie-Hellman Public Key");
    // The Diffie-Hellman bit string wraps another DER INTEGER and is parsed again, while the
    // elliptic curve branch uses the bit string directly as the point.
    Node y(bits.data(), bits.size());
    if (!y.ok || y.n.start[0] != 0x02 || !Ok(params) || params->start[0] != 0x30 || params->childCount < 3) {
      *status = errLDS_RI_SectorKey_IncorrectData;
      return {};
    }
    // DomainParameters { p, g, q, ... }: 81 p, 82 q, 83 g, 84 y.
    objects = {{0x81, ValueOf(&params->children[0])},
               {0x82, ValueOf(&params->children[2])},
               {0x83, ValueOf(&params->children[1])},
               {0x84, ValueOf(&y.n)}};
    LogBytes(protocolDer, "OID:");
    const char* labels[] = {"Prime Modulus DO:", "Order of subgroup DO:", "Generator DO:", "Public value DO:"};
    for (size_t i = 0; i < 4; ++i) LogBytes(objects[i].second, labels[i]);
  } else if (oid == "1.2.840.10045.2.1") {
    if (bits.size() < 3 || !Ok(params)) {
      *status = errLDS_RI_SectorKey_IncorrectData;
      return {};
    }
    // ECParameters { version, fieldID { OID, p }, curve { a, b [, seed] }, G, n [, h] }.
    Bytes p, a, b, g, r, f;
    // Only explicit parameters fill the fields. A curve named by its OID leaves them empty, so the
    // check after the branches answers IncompleteData; a sequence of fewer than five elements
    // falls to the next branch and gets IncorrectData.
    if (params->start[0] == 0x30 && params->childCount >= 5) {
      const ASN_DER_Node* field = &params->children[1];
      const ASN_DER_Node* curve = &params->children[2];
      if (field->childCount >= 2) p = ValueOf(&field->children[1]);
      if (curve->childCount >= 2) {
        a = ValueOf(&curve->children[0]);
        b = ValueOf(&curve->children[1]);
      }
      g = ValueOf(&params->children[3]);
      r = ValueOf(&params->children[4]);
      // With just five elements f stays empty, and the key is then refused as incomplete.
      if (params->childCount >= 6) f = ValueOf(&params->children[5]);
    } else if (params->start[0] != 0x06) {
      *status = errLDS_RI_SectorKey_IncorrectData;
      return {};
    }
    objects = {{0x81, p}, {0x82, a}, {0x83, b}, {0x84, g}, {0x85, r}, {0x86, bits}, {0x87, f}};
    LogBytes(protocolDer, "OID:");
    const char* labels[] = {"Prime Modulus DO:",       "First coefficient DO:", "Second coefficient DO:", "Base point DO:",
                            "Order of base point DO:", "Public point DO:",      "Cofactor DO:"};
    for (size_t i = 0; i < objects.size(); ++i) LogBytes(objects[i].second, labels[i]);
  } else {
    return {};
  }
  for (const auto& o : objects)
    if (o.second.empty()) {
      *status = errLDS_RI_SectorKey_IncompleteData;
      return {};
    }
  // The OID element comes first, then the objects in list order with rising tags; a Diffie-Hellman
  // key gives OID, 81, 82, 83, 84.
  Bytes full = protocolDer;
  for (const auto& o : objects) AppendTlv(full, {o.first}, o.second);
  LogBytes(full, "Full Sector PK DO:");
  return full;
}

// Only the option index is taken over; the access key is ignored. A null selection is still passed
// on, so a missing card is reported ahead of the invalid parameter.
uint32_t TRFID_AccessControl_RI::Perform(const RFIDAccessControlSelection* selection, const RFIDAccessKey*) {
  if (selection == nullptr) return Perform(static_cast<const RFIDRIParams*>(nullptr));
  RFIDRIParams params;
  params.OptionIndex = static_cast<int32_t>(selection->OptionIndex);
  return Perform(&params);
}

// Runs the protocol for up to two sector keys, each with its own MSE:Set AT and General
// Authenticate. The first failure ends the run. When neither key is given, it returns 1 without
// sending a command.
uint32_t TRFID_AccessControl_RI::Perform(const RFIDRIParams* params) {
  TRFIDApduChannel* channel = session_ != nullptr ? session_->connectedChannel : nullptr;
  if (channel == nullptr || channel->card == 0) return RFID_Error_PCSC_CardIsNotConnected;
  if (info != nullptr && info->Status == RFID_Error_NotAvailable) return RFID_Error_NotAvailable;
  if (params == nullptr || info == nullptr || info->Type != 6 || params->OptionIndex < 0 ||
      static_cast<size_t>(params->OptionIndex) >= info->Options.size() ||
      info->Options[static_cast<size_t>(params->OptionIndex)].RIInfo == nullptr)
    return RFID_Error_InvalidParameter;
  TRFIDLogScope scope(u"Performing Restricted Identification (RI)...");
  info->ActiveOptionIdx = params->OptionIndex;
  const TASN_RestrictedIdentificationInfo* ri = info->Options[static_cast<size_t>(params->OptionIndex)].RIInfo;
  const Bytes protocolDer = ri->protocol && ri->protocol->value
                                ? Bytes(ri->protocol->value, ri->protocol->value + ri->protocol->valueLength)
                                : Bytes();
  // The OID is needed in two forms: the stored bytes lead the key data objects, while the
  // ElementContent result goes into MSE:Set AT.
  const Bytes protocolContent = ElementContent(protocolDer.data(), protocolDer.size());
  const Bytes keyId = ri->keyId && ri->keyId->value ? Bytes(ri->keyId->value, ri->keyId->value + ri->keyId->valueLength)
                                                    : Bytes();
  const char* oidText = ri->protocol ? ri->protocol->OidText() : nullptr;
  // Logs the text of the original code, then replaces only the general RFID_Error_Failed with the
  // code of this procedure; others, such as a cancellation, reach the caller unchanged.
  auto result = [&](uint32_t s) {
    if (s != 1) scope.errorText = RFIDUtils::CodeToName(s);
    return s == RFID_Error_Failed ? RFID_Error_Session_AccessControl_RI_Failed : s;
  };
  for (int32_t sector = 0; sector < 2; ++sector) {
    const char* file = sector == 0 ? params->SectorKey1File : params->SectorKey2File;
    const RFIDBinaryData& given = sector == 0 ? params->SectorKey1 : params->SectorKey2;
    const uint8_t* givenData = given.Data;
    Bytes key;
    if (givenData != nullptr && given.Length != 0) key.assign(givenData, givenData + given.Length);
    // A file name wins over key bytes in memory, because its content overwrites key. A file that
    // cannot be opened ends the run even if bytes were given as well; an empty file just skips the
    // sector.
    if (file != nullptr && file[0] != '\0') {
      std::ifstream in(SlashPath(file).ToNativePath(), std::ios::binary);
      if (!in) {
        info->Notifications.push_back(errLDS_RI_SectorKey_CantFind);
        info->Status = RFID_Error_Failed;
        return result(info->Status);
      }
      key.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (key.empty()) continue;
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
    RFIDLog_Printf(0, nullptr, 0, "%sRI Public Key Algorithm: \t%-20s (%s)", Indent().c_str(),
                   RFIDUtils::ToUtf8String(RFIDUtils::OidToName(oidText)).c_str(), oidText ? oidText : "");
    RFIDLog_Printf(0, nullptr, 0, "%s", "");
    info->Status = channel->MSESetAT_CA(&protocolContent, keyId.empty() ? nullptr : &keyId);
    // The return value is dropped because the outcome travels through info->Status, which the next
    // line reads. A failure set there also keeps the second sector from being tried.
    if (info->Status == 1) RIProcessSectorKey(key.data(), key.size(), sector, protocolDer);
    if (info->Status != 1) return result(info->Status);
  }
  return 1;
}

// Sends one sector key to the chip, stores the returned identifier in SectorID1 or SectorID2 and
// asks the host for its verdict. Sector counts from 0, but the chip command, log and notification
// use 1 and 2.
uint32_t TRFID_AccessControl_RI::RIProcessSectorKey(const uint8_t* key, size_t length, int32_t sector,
                                                    const std::vector<uint8_t>& protocolDer) {
  TRFIDApduChannel* channel = session_ != nullptr ? session_->connectedChannel : nullptr;
  if (channel == nullptr || channel->card == 0 || info == nullptr) return RFID_Error_PCSC_CardIsNotConnected;
  RFIDAccessControlInfo::SectorID& target = sector == 0 ? info->SectorID1 : info->SectorID2;
  const int32_t number = sector + 1;
  uint32_t status = 1;
  const Bytes data = RIBuildSectorKeyData(key, length, protocolDer, &status);
  if (status != 1) {
    info->Notifications.push_back(status);
    info->Status = RFID_Error_Failed;
    return info->Status;
  }
  // Cleared before the exchange, so a refused command leaves an empty identifier marked as not
  // performed instead of an earlier result.
  target.Data.clear();
  target.Status = RFID_Error_NotPerformed;
  Bytes id(1024);
  uint32_t idLength = static_cast<uint32_t>(id.size());
  info->Status = channel->GeneralAuthenticate_RI(number, data, id.data(), &idLength);
  if (info->Status != 1) return info->Status;
  // idLength goes in as the capacity, 1024, and comes back as the received length. A larger value
  // is not copied, and the identifier stays empty.
  if (idLength <= id.size()) target.Data.assign(id.begin(), id.begin() + idLength);
  RFIDLog_Printf(0, target.Data.data(), static_cast<int32_t>(target.Data.size()), "%s Sector ID #%d:",
                 Indent().c_str(), number);
  if (session_->scenarioRunning) {
    TTavrinXMLDocument2 step(u"", u"SDK_Scenario_Step");
    TTavrinXMLNode2 request = step.Root.AddChild("SDK_Request");
    request.SetAttribute("Type", u"RI_Status");
    request.SetChildText("Sector_ID", RFIDScenario_Base64(target.Data.data(), target.Data.size()).c_str());
    std::string answer;
    if (!RFIDScenario_Exchange(session_, step, answer, {})) {
      RFIDLog_Printf(0, nullptr, 0, "%s Error: Operation CANCELLED ", Indent().c_str());
      info->Status = RFID_Error_PCSC_OperationCancelled;
      return info->Status;
    }
    TTavrinXMLDocument2 response(u"", u"SDK_Scenario_Step");
    if (response.LoadFromString(answer.c_str())) {
      const TTavrinXMLNode2 verdict = response.Root.FindChild(u"Sector_ID_Status");
      // Only the text -1 gives status 1; 0, 1 or unreadable text gives 0. Without a verdict
      // element the status stays RFID_Error_NotPerformed. Neither case changes info->Status.
      if (!verdict.IsEmpty()) target.Status = std::atoi(verdict.GetTextA("0").c_str()) == -1 ? 1u : 0u;
    }
  } else {
    // The host reads the identifier as the flat record and may change its
    // status word, which is all that is taken back.
    RFIDSectorIDRecord shown{target.Status, target.Reserved, static_cast<uint32_t>(target.Data.size()),
                             target.Data.empty() ? nullptr : target.Data.data()};
    // The record and the buffer it points to are handed over by address, so the host may use them
    // only during this call.
    session_->SendUserNotification(RFIDNotification_RISectorID + static_cast<uint32_t>(number),
                                   reinterpret_cast<uint64_t>(&shown));
    target.Status = shown.Status;
    // A host refusal becomes a failure of the procedure: Perform stops and returns
    // RFID_Error_Session_AccessControl_RI_Failed.
    if (target.Status == RFID_Error_Failed) info->Status = RFID_Error_Failed;
  }
  return info->Status;
}

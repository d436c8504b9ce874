// Authentication summary: XML and release.
#include "RFIDSDKLib/results/rfid_authentication_info.h"

#include <cstring>
#include <string>

#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

namespace {

using Node = TTavrinXMLNode2;

// The bytes up to the first zero; empty without data.
std::string TextOf(const RFIDBinaryData& value) {
  const uint8_t* data = value.Data;
  const uint32_t length = value.Length;
  if (data == nullptr || length == 0) return {};
  const char* text = reinterpret_cast<const char*>(data);
  return std::string(text, strnlen(text, length));
}

void SetText(Node& e, const char* name, const RFIDBinaryData& value) { e.SetChildText(name, TextOf(value).c_str()); }

void Codes(Node& parent, const char* name, const uint32_t* codes, uint32_t count) {
  for (uint32_t i = 0; codes != nullptr && i < count; ++i)
    parent.AddChild(name, true).SetAttribute("Value", static_cast<int32_t>(codes[i]));
}

}  // namespace

void RFIDAuthCertificate_WriteXml(const RFIDAuthCertificate* record, const TTavrinXMLNode2& parent) {
  if (record == nullptr || parent.IsEmpty()) return;
  Node e = Node(parent).AddChild("Certificate", true);
  SetText(e, "SignatureAlgorithm", record->SignatureAlgorithm);
  SetText(e, "Issuer", record->Issuer);
  SetText(e, "Subject", record->Subject);
  SetText(e, "ValidFrom", record->ValidFrom);
  SetText(e, "ValidTo", record->ValidTo);
}

void RFIDAuthSignerInfo_WriteXml(const RFIDAuthSignerInfo* record, const TTavrinXMLNode2& parent) {
  if (record == nullptr || parent.IsEmpty()) return;
  Node e = Node(parent).AddChild("SignerInfo", true);
  e.SetChildInt("ErrorStatus", record->ErrorStatus);
  const uint32_t* codes = record->Notifications;
  if (codes != nullptr) {
    Node list = e.AddChild("Notifications", true);
    Codes(list, "Notification", codes, record->NotificationCount);
  }
  RFIDAuthCertificate_WriteXml(record->Certificate, e);
  e.SetChildInt("Version", record->Version);
  SetText(e, "DigestAlgorithm", record->DigestAlgorithm);
  SetText(e, "SignatureAlgorithm", record->SignatureAlgorithm);
}

void RFIDAuthenticationInfo_WriteXml(const RFIDAuthenticationInfo* record, const TTavrinXMLNode2& parent) {
  if (record == nullptr || parent.IsEmpty()) return;
  Node e(parent);
  e.SetChildInt("SODErrorStatus", record->SODErrorStatus);
  Node notifications = e.AddChild("SODNotifications", true);
  Codes(notifications, "SODNotification", record->SODNotifications, record->SODNotificationCount);
  e.SetChildInt("Version", record->Version);
  SetText(e, "SO_DigestAlgorithm", record->SO_DigestAlgorithm);
  SetText(e, "SO_ID", record->SO_ID);
  Node digests = e.AddChild("DataGroupDigests", true);
  const RFIDDataGroupDigest* d = record->Digests;
  for (uint32_t i = 0; d != nullptr && i < record->DigestCount; ++i) {
    Node item = digests.AddChild("DataGroupDigest", true);
    item.SetAttribute("DigestCheckResult", d[i].Result);
    item.SetAttribute("DataGroup", d[i].DataGroup);
  }
  Node signers = e.AddChild("SignerInfos", true);
  RFIDAuthSignerInfo** infos = record->SignerInfos;
  for (uint32_t i = 0; infos != nullptr && i < record->SignerInfoCount; ++i)
    RFIDAuthSignerInfo_WriteXml(infos[i], signers);
  SetText(e, "AA_KeyAlgorithm", record->AA_KeyAlgorithm);
  e.SetChildInt("AA_Status", record->AA_Status);
  SetText(e, "CA_Scheme", record->CA_Scheme);
  SetText(e, "CA_KeyAlgorithm", record->CA_KeyAlgorithm);
  e.SetChildInt("CA_Status", record->CA_Status);
  SetText(e, "TA_Scheme", record->TA_Scheme);
  e.SetChildInt("TA_Status", record->TA_Status);
}

void RFIDAuthenticationInfo_Release(RFIDAuthenticationInfo* record) {
  if (record == nullptr) return;
  delete[] record->SODNotifications;
  delete[] record->Digests;
  if (record->SignerInfos != nullptr) {
    for (uint32_t i = 0; i < record->SignerInfoCount; ++i) {
      RFIDAuthSignerInfo* info = record->SignerInfos[i];
      if (info == nullptr) continue;
      delete[] info->Notifications;
      if (info->Certificate != nullptr) {
        for (RFIDBinaryData* f : {&info->Certificate->SignatureAlgorithm, &info->Certificate->Issuer,
                                  &info->Certificate->Subject, &info->Certificate->ValidFrom,
                                  &info->Certificate->ValidTo})
          RFIDBinaryData_Clear(f);
        delete info->Certificate;
      }
      RFIDBinaryData_Clear(&info->DigestAlgorithm);
      RFIDBinaryData_Clear(&info->SignatureAlgorithm);
      delete info;
    }
    delete[] record->SignerInfos;
  }
  for (RFIDBinaryData* f : {&record->SO_DigestAlgorithm, &record->SO_ID, &record->AA_KeyAlgorithm, &record->CA_Scheme,
                            &record->CA_KeyAlgorithm, &record->TA_Scheme})
    RFIDBinaryData_Clear(f);
  std::memset(record, 0, sizeof *record);
}

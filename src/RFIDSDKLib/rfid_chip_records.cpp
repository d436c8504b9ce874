// Chip result record operations.
#include "RFIDSDKLib/rfid_chip_records.h"

#include <cstring>

#include "RFIDSDKLib/tavrin_xml_node2.h"

void RFIDChipRecord_Release(TDocVisualExtendedField* record) {
  if (record == nullptr) return;
  record->Clear();
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->Validity = 1;
}

TDocVisualExtendedField* RFIDChipRecord_Copy(TDocVisualExtendedField* target, const TDocVisualExtendedField* source) {
  if (target == nullptr || target == source) return target;
  RFIDChipRecord_Release(target);
  target->CopyFrom(source);
  return target;
}

void WriteSessionDataStatus(const RFID_Session_Data_Status* status, TTavrinXMLNode2& node) {
  if (status == nullptr || node.IsEmpty()) return;
  node.SetChildInt("PA", status->PA);
  node.SetChildInt("CA", status->CA);
  node.SetChildInt("AA", status->AA);
  node.SetChildInt("TA", status->TA);
  node.SetChildInt("BAC", status->BAC);
  node.SetChildInt("PACE", status->PACE);
  node.SetChildInt("overallStatus", status->overallStatus);
}

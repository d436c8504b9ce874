// Chip result record operations.
#include "RFIDSDKLib/rfid_chip_records.h"

#include <cstring>

#include "RFIDSDKLib/tavrin_xml_node2.h"

// RFIDChipRecord_Release and RFIDChipRecord_Copy live with the other record
// operations (rfid_record_ops.cpp).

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

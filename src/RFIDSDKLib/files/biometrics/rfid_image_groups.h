// The parsed image groups of the chip files: displayed portraits and
// signatures (DG5-DG7, licence DG4 and DG5) and the counted item groups
// DG8-DG10.
#pragma once

#include <cstdint>

#include "RFIDSDKLib/results/rfid_data_groups.h"

struct ASN_DER_Node;

// A group is the result record RFIDDataGroupList: Type holds the root
// tag's first byte (licence DG5: the group's image-format byte), ItemCount
// the declared count (modulo 256) and Items that many entries, each an
// RFIDBinaryData {image-format code (0 until known), flag 1, length, copy of
// the bytes} or null when its element is absent or is no image. Released
// with RFIDBinaryList_Free.
// The group parses: 1 or 0x80000071.
int32_t RFIDImages_ParseDisplayed(const ASN_DER_Node* root, RFIDDataGroupList& group);
int32_t RFIDImages_ParseEdlPortrait(const ASN_DER_Node* root, RFIDDataGroupList& group);
int32_t RFIDImages_ParseEdlSignature(const ASN_DER_Node* root, RFIDDataGroupList& group);
int32_t RFIDImages_ParseItemGroup(const ASN_DER_Node* root, RFIDDataGroupList& group);

// The user notifications of the parsers (the empty biometric placeholder)
// go through this hook; the chip interface installs the session's sender.
using RFIDFiles_UserNotifier = void (*)(uint32_t code, uint64_t value);
void RFIDFiles_SetUserNotifier(RFIDFiles_UserNotifier notifier);

// The parsed image groups of the chip files: displayed portraits and
// signatures (DG5-DG7, licence DG4 and DG5) and the counted item groups
// DG8-DG10.
#pragma once

#include <cstdint>
#include <vector>

#include "RFIDSDKLib/results/rfid_session_records.h"

struct ASN_DER_Node;

// One image (or item) of a group: format code (0 until known), a flag, and
// a copy of the bytes.
struct TRFIDImageItem {
  uint32_t format = 0;
  uint32_t flag = 1;
  std::vector<uint8_t> data;
};

// The group: the root tag's first byte (licence DG5: the image-format
// byte), the count as declared (modulo 256) and one entry per element read;
// an entry is null when its element is not an image.
struct TRFIDImageGroup : TRFIDParsedGroup {
  uint8_t firstByte = 0;
  uint8_t count = 0;
  std::vector<TRFIDImageItem*> items;
  ~TRFIDImageGroup() override;
};

// The group parses: 1 or 0x80000071.
int32_t RFIDImages_ParseDisplayed(const ASN_DER_Node* root, TRFIDImageGroup& group);
int32_t RFIDImages_ParseEdlPortrait(const ASN_DER_Node* root, TRFIDImageGroup& group);
int32_t RFIDImages_ParseEdlSignature(const ASN_DER_Node* root, TRFIDImageGroup& group);
int32_t RFIDImages_ParseItemGroup(const ASN_DER_Node* root, TRFIDImageGroup& group);

// The user notifications of the parsers (the empty biometric placeholder)
// go through this hook; the chip interface installs the session's sender.
using RFIDFiles_UserNotifier = void (*)(uint32_t code, uint64_t value);
void RFIDFiles_SetUserNotifier(RFIDFiles_UserNotifier notifier);

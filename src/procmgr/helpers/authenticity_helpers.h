// Authenticity check lists (finding a check, the presentation order of the
// checks, one check wrapped in a holder) and the seal payloads of barcodes:
// visible digital seals in their binary and JSON forms, and the other
// standard seal payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "results/records/authenticity_records.h"
#include "results/records/barcode_records.h"
#include "results/result_container.h"

namespace common::container {
class RclHolder;
}

namespace rclhelp {

using common::container::RclHolder;

// The first check of the type in the authenticity (20), then portrait
// comparison (34), then fingerprint comparison (39) containers; null when
// none has it or the list is null.
TAuthenticityCheckResult* findAuthenticityCheck(const TResultContainerList* list, int32_t checkType);
// Every check of the type in those containers, of every page, in the same
// order; none when the list is null.
std::vector<TAuthenticityCheckResult*> findAuthenticityChecks(const TResultContainerList* list, int32_t checkType);
// The first entry of the first container of type 20, 34 or 39 (in that
// order) whose list has entries; null when none.
TAuthenticityCheckResult* getFirstAuthenticityCheck(const TResultContainerList* list);
// Clears the holder; for a check, adds an owned deep copy of an authenticity
// container (20) holding only that check and points `out` (when given) at it.
// Returns the stored record, null for a null check.
TResultContainer* setSingleAuthenticityCheck(const TAuthenticityCheckResult* check, RclHolder& holder,
                                             TResultContainer** out = nullptr);
// Puts the checks into the fixed presentation order: one check per type
// follows the order table (IR_B900, Holograms, Photo_Area, ...), the rest
// keep their order behind them.
void sortAuthenticityChecks(TAuthenticityCheckList& list);
// sortAuthenticityChecks on every authenticity (20) record with entries.
void sortAuthenticityResults(RclHolder& holder);

// A visible digital seal: the JSON form ({"data": {"hdr", "msg"}, "sig"}) or
// the binary header 0xDC with version byte 2 or 3.
bool isVdsPayload(const uint8_t* data, size_t length);
// A seal payload of another standard: six ';' pieces whose fourth, Base64
// decoded, holds "AUT" at 2 and a '<'; a blank-free "IDB1" + A-D; a text
// "DC0..." longer than 22 bytes; or 0xDC 0x04 with more than 19 bytes.
bool isSealBarcodePayload(const std::vector<uint8_t>& payload);
bool hasVdsNcBarcode(const TDocBarCodeInfo* info);
bool hasVdsBarcode(RclHolder& holder);
// The first field whose non-empty payload is a seal; `payload` / `length`
// receive each payload tested.
const TDocBarCodeField* findVdsBarcodeField(const TDocBarCodeInfo* info, const uint8_t*& payload, size_t& length);
// "VDS-NC" for a JSON seal, "VDS" for a binary one, empty without a seal.
std::string getVdsKind(const TDocBarCodeInfo* info);
// 173 "VDS-NC", 190 "VDS", 0 otherwise.
int32_t vdsKindCode(const std::string& kind);

}  // namespace rclhelp

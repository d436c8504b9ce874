// Checks over result containers used when host-given results are re-checked:
// whether a barcode carries an ICAO IDB seal, and whether an authenticity
// check holds an element of a given type.
#pragma once

#include <cstdint>
#include <vector>

#include "results/result_container.h"

// True when the first data module of a barcode field of a barcode result
// (type 5) begins with the IDB identifier "RDB" and a flag character A-D, or
// is a seal payload of rclhelp::isSealBarcodePayload ("IDB1" + A-D, ...).
bool hasIdbBarcode(const std::vector<const TResultContainer*>& containers);

// True when an authenticity result (type 20) holds a check of `checkType`
// with an element of `elementType`.
bool hasAuthCheckElementOfType(const std::vector<const TResultContainer*>& containers, int32_t checkType,
                               int32_t elementType);

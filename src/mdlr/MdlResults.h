// The elements of a retrieved driving licence as the system's ordinary
// results: text fields (result type 102) and the portrait and signature
// image (result type 103).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mdlr/MdlResponse.h"
#include "results/rcl_holder.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

namespace mdlr {

inline constexpr uint32_t kResultTypeMdlTextData = 102;   // RFID_ResultType_RFID_TextData
inline constexpr uint32_t kResultTypeMdlImageData = 103;  // RFID_ResultType_RFID_ImageData

// Validity bits of a field made from an element (1 when none is raised).
inline constexpr int32_t kValidityDigestNotConfirmed = 2;
inline constexpr int32_t kValidityAgeCheckFalse = 8;

// The first document of type "org.iso.18013.5.1.mDL" as containers 102
// then 103 (light 0, page 0), added as owned copies even without fields;
// nothing without such a document.
void populateMdlResults(const DeviceResponse& response, common::container::RclHolder& holder);
// Fields of the issuer-signed elements of "org.iso.18013.5.1" (the failure
// "invalid unordered_map<K, T> key" without that name space).
void addMdlTextFields(const Document& document, TDocVisualExtendedInfo& text);
// The portrait and signature images: "bad variant access" for a value that
// is no bytes, "could not read graphic data" for bytes that are no image,
// "could not add a graphic field" when the list cannot grow.
void addMdlGraphicFields(const Document& document, TDocGraphicsInfo& graphics);
// A field of the element's type and mask holding the value; "could not add
// a text field" when the list cannot grow.
void addElementTextField(TDocVisualExtendedInfo& text, const std::string& identifier, const std::string& value,
                         int32_t validity);
// Date and code fields per known category, then ft_DL_Class with the
// categories joined by "/"; each field carries the validity of the
// driving_privileges element.
void addDrivingPrivilegeFields(TDocVisualExtendedInfo& text, const std::vector<DrivingPrivilege>& privileges,
                               int32_t validity);
// The text form of a value handed to addElementTextField (privileges to
// addDrivingPrivilegeFields, bytes to nothing).
void writeElementText(TDocVisualExtendedInfo& text, const ElementValue& value, const std::string& identifier,
                      int32_t validity);
// The validity bits of an issuer-signed item of a document.
int32_t elementValidity(const Document& document, const IssuerSignedItem& item);

}  // namespace mdlr

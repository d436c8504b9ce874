// The XML namespaces of the check-transaction report, schema version 4.
//
// UNVERIFIED: the names below follow the pattern of the published schema
// family but could not be compared with a copy of its Part 3 here; they
// are kept in this one table so that a check against the schema files
// changes nothing else.
#pragma once

namespace reports::ns {

inline constexpr const char* kCheckTransaction = "http://www.bsi.bund.de/tr03135/checktransaction/v4";
inline constexpr const char* kDocumentCheck = "http://www.bsi.bund.de/tr03135/documentcheck/v4";
inline constexpr const char* kOpticalCheck = "http://www.bsi.bund.de/tr03135/documentcheck/optical/v4";
inline constexpr const char* kElectronicCheck = "http://www.bsi.bund.de/tr03135/documentcheck/electronic/v4";
inline constexpr const char* kSealCheck = "http://www.bsi.bund.de/tr03135/documentcheck/seal/v1";
inline constexpr const char* kCombinedCheck = "http://www.bsi.bund.de/tr03135/documentcheck/combined/v4";
// The W3C schema-instance namespace.
inline constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

}  // namespace reports::ns

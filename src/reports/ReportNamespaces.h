// The XML namespaces of the check-transaction report, schema versions 4
// and 2.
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
// Schema version 2 (the check-transactions report). UNVERIFIED in the same
// way as the names above.
inline constexpr const char* kCheckTransactionV2 = "http://www.bsi.bund.de/tr03135/checktransaction/v2";
inline constexpr const char* kDocumentCheckV2 = "http://www.bsi.bund.de/tr03135/documentcheck/v2";
inline constexpr const char* kOpticalCheckV2 = "http://www.bsi.bund.de/tr03135/documentcheck/optical/v2";
inline constexpr const char* kElectronicCheckV2 = "http://www.bsi.bund.de/tr03135/documentcheck/electronic/v2";
inline constexpr const char* kCombinedCheckV2 = "http://www.bsi.bund.de/tr03135/documentcheck/combined/v2";
// The W3C schema-instance namespace.
inline constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

}  // namespace reports::ns

// The built-in bank-card document types.
#pragma once

#include <cstdint>

// Identifier of the built-in bank-card document description.
inline constexpr uint32_t kBankCardDocumentId = 643060834;

// True for the bank-card description and the identifier that follows it.
inline bool IsBankCardDocument(uint32_t documentId) { return documentId - kBankCardDocumentId < 2; }

// The built-in bank-card document types.
#pragma once

#include <cstdint>

// Identifier of the built-in bank-card document description.
inline constexpr uint32_t kBankCardDocumentId = 643060834;

// True for the bank-card description and the identifier one above it, by the
// unsigned difference, as every other bank-card test of the system decides.
// The identifier forced for a card's second page, 467925016, is not one of them.
inline bool IsBankCardDocument(uint32_t documentId) { return documentId - kBankCardDocumentId < 2; }

// C40 text of a digital-seal message item.
#pragma once

#include <string>

#include "codeconvertor/seal_message_item.h"

// Decodes every pair of the item's value with RFIDUtils::DecodeC40Pair: each
// pair contributes the characters before its first shift value, and a raw
// pair (first octet 254) its one character. The cursor ends behind the value.
// Empty text when the item has no cursor or a zero length. A last octet
// without a partner is skipped, never read as half a pair.
std::string DecodeC40Text(SealMessageItem& item);

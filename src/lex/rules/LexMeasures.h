// Height and weight of the holder: every spelling a document prints becomes
// one text in the run's measure system (1 imperial, else metric), with the
// implausible and unreadable values marked.
#pragma once

#include <string>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

// The value's text, else the text of its source field (within Buf_Length,
// UTF-8 decoded, an invalid sequence as U+FFFD); empty when neither has one.
std::u16string valueOrSourceText(const LexFieldValue& value);
// The value's mask, else the source field's mask; empty when neither has one.
std::string valueOrSourceMask(const LexFieldValue& value);

// Heights (field type 13): feet and inches with the imperial system, else
// centimetres. Validity 11 for a text that cannot be read (and for a value
// without a mask, also on the entry), 12 above 300 cm.
void convertHeight(LexFieldTableEntry& entry, const LexDataMT& runContext, const LexDataJson& lexData);

// Weights (field types 14, 62, 63, 267): pounds with the imperial system,
// else kilograms; the one-digit weight classes become their ranges.
void convertWeight(LexFieldTableEntry& entry, const LexDataMT& runContext);

}  // namespace Lex

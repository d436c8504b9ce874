// The text-field records of a read: their list, texts, names and validity
// codes, and the field parser that fills them from the MRZ record.
#pragma once

#include <cstdint>
#include <string>

#include "quorzel/formats/mrz_formats.h"

namespace quorzel {

int32_t SetMemForResultByFormat(TDocVisualExtendedInfo* list, const TMRZ_Options* format);
int32_t BuildFieldText(TDocVisualExtendedField* record);
int32_t SetBuffTexts(TDocVisualExtendedInfo* list);
int32_t MarkConfirmedGeneratedFields(const TMRZ_Options* format, const TDocVisualExtendedInfo* list,
                                     TDocMRZTestQuality* quality);
int32_t SetValidityFromTestQuality(TDocMRZTestQuality* quality, TDocVisualExtendedInfo* list);

// Field parsing by format: record 0 holds the MRZ lines; 0, or 2 when an
// exception ended the parse.
int32_t Field0_ParserByFormat(TDocVisualExtendedInfo* list, TMRZ_Options* format);
int32_t ClearFieldFillers(TDocVisualExtendedInfo* list);

std::u16string TranslitToCyrillic(const std::u16string& text);
std::u16string FilterRusVisaCode(const std::u16string& text);

// Copies of texts into record memory.
void SetRecordMask(TDocVisualExtendedField& record, const std::string& mask);
void SetRecordName(TDocVisualExtendedField& record, int32_t type);

}  // namespace quorzel

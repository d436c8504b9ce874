// Dates and sexes derived from other fields: the age at issue, the expiry of
// the Russian internal passport, far expiry dates for documents that print a
// word, and a date of birth or sex letter inside another field.
#pragma once

#include <cstdint>

#include "lex/LexData.h"

namespace Lex {

// Age at issue (522) from the dates of birth and issue of the same source.
void makeAgeAtIssue(LexFieldTable& table, LexDataMT& runContext);
// "MAKE_FT3_RUS": the expiry from the birth date by the age at issue (20 or
// 45 years, or 100 years from 43 on at issue; nothing under 14).
void makeExpiryRus(LexFieldTable& table, LexDataMT& runContext);
// Far expiry dates of rule number 1065 ("MAKE_FT3_10"), 1026 ("MAKE_FT3_2050"),
// 1066 ("MAKE_FT3_2099") or 10250 ("MAKE_FT3_2100", with "NO CADUCA").
void makeFarExpiryDates(LexFieldTable& table, LexDataMT& runContext, int32_t ruleNumber);
// "MAKE_FT5": a date of birth at a position of the listed fields.
void makeBirthDateFromField(LexFieldTable& table, LexDataMT& runContext);
// "MAKE_FT12": a sex letter at a position of the listed fields.
void makeSexFromField(LexFieldTable& table, LexDataMT& runContext);

}  // namespace Lex

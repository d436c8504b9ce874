// Date rules of the date and expiry-date correctors, and the clock they read.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include <json/value.h>

#include "MrzErrorCorrectorLib/SymbolCandidates.h"

namespace mrz_error_corrector {

// Today's calendar date (tm_year since 1900, tm_mon 0-11, tm_mday). An empty
// function restores the machine's local date.
void setMrzClock(std::function<std::tm()> clock);
std::tm mrzToday();

// The digit-or-filler reading of a date part of two or four positions.
std::string chooseDigitsOrFillers(const CandidateString& part);

// True when the YYMMDD or YYYYMMDD text is a valid date for the mode:
// 0 the date moved by shiftExpiryDate months is not before today, 1 before
// today, 2 not after today.
bool isValidMrzDate(const std::string& text, bool always2000, bool strictDigits, int mode, bool plus100);

// True for no patterns (null, empty, not an array) or when one pattern of the
// text's length matches it, '*' matching any character.
bool matchesSpecialDates(const Json::Value& specialDates, const std::string& text);

// DDMMYY to YYMMDD (the first six characters).
std::string ddmmyyToYymmdd(const std::string& text);

}  // namespace mrz_error_corrector

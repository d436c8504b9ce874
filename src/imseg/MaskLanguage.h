// The small operations of the field-mask language: the HARD rule, options
// added to a mask's option block "{_@ ... @}", reading the option map and
// tidying a mask text.
//
// A mask is one or more alternatives split at "|"; each is literal
// characters, "^" line breaks, "!" (the next element is optional) and tokens
// in braces, which may carry a language list in square brackets and a result
// field type in double quotes. The option block is parsed by
// ParseMaskFunctionList (dochelpers/masks/field_mask.h) into an option map:
// option number -> argument text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace imseg {

using MaskOptions = std::map<int32_t, std::string>;

// Option numbers the engine reads.
enum MaskOption : int32_t {
  kOptionZeroForO = 2,
  kOptionOutputMask = 7,
  kOptionColorBackgroundRemove = 9,
  kOptionFrv = 10,
  kOptionLct = 11,
  kOptionBcNumber = 12,
  kOptionBcDate = 13,
  kOptionBcName = 14,
  kOptionHard = 15,
  kOptionBc = 17,
  kOptionRotateText = 18,
  kOptionParseMask = 19,
  kOptionDontExclude = 20,
  kOptionLex = 21,
  kOptionLexAll = 22,
  kOptionReturnOnMatch = 23,
  kOptionReverseMask = 24,
  kOptionRemoveLastNonLetter = 25,
  kOptionSplitDnn = 26,
  kOptionSparse = 27,
};

// Adds the option HARD when `force` is set, the field type is 17 (address),
// or the text contains "MEASURE", "TRASH", "FOOT" or "INCHES".
void addHardOption(std::string& mask, uint16_t fieldType, bool force);

// Without a complete option block: "{_@" + name + "@}" + mask. With one:
// "," + name before the first "@}", unless the name occurs anywhere in the
// text (then nothing changes).
void insertOption(std::string& mask, const std::string& name);

// The option's argument, empty when the option is absent.
std::string optionArgument(const MaskOptions& options, int32_t number);
// Empty when absent; else the number in decimal, with "(" argument ")" when
// the argument is not empty.
std::string optionCall(const MaskOptions& options, int32_t number);
// The argument of option 7 (the mask text of the result fields).
std::string outputMaskOption(const MaskOptions& options);

// In place, nothing for an empty text: runs of "{SPACE}" become one; one "^"
// and then one "{SPACE}" are removed from the start and from the end; a zero
// byte is appended.
void normaliseMaskText(std::vector<char>& mask);

}  // namespace imseg

// Rules named in a field mask's rule list (mask function 21), entered into
// the custom rule table of the run.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace Lex {

// Registers the "|"-separated rule list of a field for its FieldType word:
// prefixed rules ("STATIC:", "STATIC_REWRITE:", "STATIC_PART:",
// "STATIC_PART_REWRITE:", "VALID:") as objects, the parameterised rules
// ("MAKE_FT5", "PARSE_CASE", "MAKE_FT12", "SPLIT_DL_CATEGORY") when their
// parameters pass, every other item as a plain rule name.
void registerMaskRules(const std::string& text, int32_t word, Json::Value& table);

}  // namespace Lex

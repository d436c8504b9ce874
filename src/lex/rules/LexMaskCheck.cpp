// The character-mask check of field values.
#include "lex/rules/LexMaskCheck.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "lex/LexRules.h"

namespace Lex {
namespace {

// Cleans a field value and compares it position by position with its mask. The caller's value
// loses spaces and hyphens, while output also loses punctuation; the comparison runs before that
// second cleaning.
void removeChars(std::string& text, std::string_view set, std::string_view keep = {}) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [&](char c) {
                              return set.find(c) != std::string_view::npos && keep.find(c) == std::string_view::npos;
                            }),
             text.end());
}

std::string stripForComparison(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Codes 32 to 47 run from the space to '/', so '&', '-' and '.' go as well.
    if ((u >= 32 && u <= 47) || c == '^' || c == '{' || c == '}') continue;
    out.push_back(c);
  }
  return out;
}

bool fits(char maskClass, char c) {
  const auto u = static_cast<unsigned char>(c);
  const bool digit = u < 128 && std::isdigit(u);
  const bool letter = u < 128 && std::isalpha(u);
  switch (maskClass) {
    case 'D':
      return digit;
    case 'C':
      return letter;
    case 'W':
      return digit || letter;
    // Other mask characters accept anything; they are not compared as literals.
    default:
      return true;
  }
}

int32_t comparePositions(const std::string& text, const std::string& mask) {
  const std::string value = stripForComparison(text);
  const std::string classes = stripForComparison(mask);
  // Unequal lengths count as not checkable, not as a misfit. With equal ones, "1A" against "DD"
  // fails at 'A' and gives 15.
  if (value.size() != classes.size() || value.empty()) return 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (fits(classes[i], value[i])) continue;
    // Searches the raw mask, because stripping has removed the '&' from classes.
    if (mask.find(std::string("&") + classes[i]) != std::string::npos) continue;
    return 15;
  }
  return 0;
}

}  // namespace

int32_t checkCharacterMask(std::string& value, const std::string& mask, std::string& output,
                           const TDocVisualExtendedField* source) {
  // Must come before the removal of spaces, which would empty this value.
  if (value == " " && source && source->Validity != 0) {
    output = value;
    return 0;
  }
  removeChars(value, " ");
  removeChars(value, "-");
  output = value;
  if (mask.empty()) {
    removeChars(output, "=+*/^()<>#,.\"'~!@$%&;:?` ");
    return 0;
  }
  const std::string keep = getMaskFunctionArgument(mask, kMaskFunctionDontExclude);
  int32_t result = 0;
  if (mask.find('{') != std::string::npos) {
    // Masks naming STRING or WORD are not compared by position.
    if (mask.find("STRING") == std::string::npos && mask.find("WORD") == std::string::npos)
      result = comparePositions(output, mask);
  } else if (mask.size() == value.size()) {
    result = comparePositions(output, mask);
  }
  output = value;
  // Characters listed in the mask's keep argument survive here.
  removeChars(output, "-+*\\()<>/#,{}.:;$'=[]", keep);
  return result;
}

}  // namespace Lex

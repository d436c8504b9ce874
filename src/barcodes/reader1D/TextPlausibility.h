// Shape check of a decoded 1D text: a line that crossed a symbol badly, or
// crossed printed text, often still yields valid characters.
#pragma once

#include <string>

namespace reader1D {

// True when the text is to be refused (punctuation, spaces, runs of similar
// letters, unbalanced brackets or odd letter case).
bool isImplausibleText(const std::string& text);

}  // namespace reader1D

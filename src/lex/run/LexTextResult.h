// The text result of a lexical run (result type 36): every field with the
// value chosen for the document, each source's value with its origin,
// probability and symbols, each source's validity, each pair's comparison
// and an overall status; and the sources that contributed.
#pragma once

#include "lex/LexData.h"

class CLex;
namespace common::container {
class RclHolder;
}

namespace Lex {
// `holder` holds the input containers followed by the lexical-analysis
// container. True when a text-result container was added to `output`
// (owned by it).
bool buildTextResult(CLex& module, common::container::RclHolder& holder, const LexFieldList& list,
                     common::container::RclHolder& output);
}  // namespace Lex

// Run options of the lexical analysis: the processing parameters of a
// request and the analysis depth.
#pragma once

#include <cstdint>
#include <string>

struct LexDataMT;

namespace Lex {

// Sets the switches from the bits of the depth (0: the defaults); copies
// the three mirrored switches. Returns 0.
int32_t setAnalysisDepth(LexDataMT& data, int32_t depth);
// Applies the parameters of a non-empty JSON text (the "processParam" object,
// or a request holding one).
void Lex_SetProcParams(LexDataMT& data, const std::string& jsonText);
// The per-request stop list of an "extendedStopList" text; empty when it does
// not parse to an object.
void parseProcessParamsStopList(const std::string& text, LexDataMT& data);

}  // namespace Lex

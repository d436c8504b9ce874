// The key-point teaching of the security-pattern engine over the manager of
// its identification stage (see authenticity/patterns/PatternTeaching.h).
#pragma once

namespace patterns {

// Registers the teaching operations with the engine library. Call once
// with RegisterPatternIdentification; calling it again does no harm.
void RegisterPatternTeaching();

}  // namespace patterns

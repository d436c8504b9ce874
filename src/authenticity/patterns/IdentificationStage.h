// The identification of a page needs the key-point manager and the element
// checks, which come in later libraries than the engine. The library that
// carries them registers a maker here; an engine makes its stage on first
// use and keeps it for its life. Without a registered maker the engine
// answers Process as not supported.
#pragma once

#include <cstdint>
#include <memory>

struct TAuthenticityCheckResult;
struct TResultContainerList;

namespace patterns {

class CPatterns;

class IdentificationStage {
 public:
  virtual ~IdentificationStage() = default;
  // The checks of the current page; see CPatterns::identification.
  virtual int32_t identify(CPatterns& engine, const TResultContainerList* input, TAuthenticityCheckResult** out) = 0;
  // The engine's reset commands: the stage forgets its document state.
  virtual void reset() = 0;
};

using IdentificationStageMaker = std::unique_ptr<IdentificationStage> (*)();

// Registers the maker (null withdraws it). Engines made before keep theirs.
void SetIdentificationStageMaker(IdentificationStageMaker maker);
IdentificationStageMaker GetIdentificationStageMaker();

}  // namespace patterns

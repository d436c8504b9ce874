// The identification stage of the security-pattern engine: the key-point
// manager's walk, the unique-pattern driver and the UV stage over one page.
#pragma once

namespace keypoints {
class CKeyPointsManager;
}

namespace patterns {

class CPatterns;

// Registers the stage with the engine library (see IdentificationStage.h).
// Call once before the first Process; calling it again does no harm.
void RegisterPatternIdentification();

// The key-point manager of the engine's stage; null when the engine's stage
// is not this one (or none is registered).
keypoints::CKeyPointsManager* PatternKeyPointsManager(CPatterns& engine);

}  // namespace patterns

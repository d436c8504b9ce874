// What the board's lamps put on the scene its camera sensors see. The light
// board switches the white and infrared groups; the ultraviolet lamps hang
// on the bridge's GPIO lines. The sensors take the colour cast of the lamps
// lit at the moment of each frame, so a sensor's own white balance and the
// driver's calibration meet the light the reader switched.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/simreader/BoardSensors.h"
#include "platform/simreader/SimOptics.h"

namespace platform::simboard {

class Board;
class LightBoard;
class SimOv5640;
class SimArSensor;

// The GPIO lines that light the ultraviolet lamps.
inline constexpr uint32_t kUltravioletGpio = 0x1800000;

// The light on the scene for the lamps lit: the sum of the casts of the
// white group (light 1), the infrared group (light 2) and the ultraviolet
// lamps (light 3, whose luminescence shows in blue). With no lamp lit the
// scene keeps the models' neutral room light (1 in every channel).
Illumination IlluminationOf(bool white, bool infrared, bool ultraviolet);

// Which lamps the board has lit now: the light board's groups (when there
// is one) and the ultraviolet GPIO lines.
struct LitLamps {
  bool white = false, infrared = false, ultraviolet = false;
};
LitLamps LampsLit(const Board& board, const LightBoard* lights);

// Has the sensor take the light of the board's lamps at each frame. The
// sensor keeps weak references: a board or light board gone leaves the
// neutral light.
void FeedLampLight(const std::shared_ptr<Board>& board, const std::shared_ptr<LightBoard>& lights, SimOv5640& sensor);
void FeedLampLight(const std::shared_ptr<Board>& board, const std::shared_ptr<LightBoard>& lights, SimArSensor& sensor);

}  // namespace platform::simboard

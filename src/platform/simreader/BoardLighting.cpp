/*
 * Installs a callback in a camera sensor that reads the lamps anew at each call, first as three
 * flags from the light board and the GPIO lines, then as one summed light. Nothing is cached
 * between calls, so a lamp switched in between counts from the next call on.
 */
#include "platform/simreader/BoardLighting.h"

#include "platform/simreader/LightBoard.h"
#include "platform/simreader/SimArSensor.h"
#include "platform/simreader/SimBoard.h"
#include "platform/simreader/SimOv5640.h"

namespace platform::simboard {

Illumination IlluminationOf(bool white, bool infrared, bool ultraviolet) {
  if (!white && !infrared && !ultraviolet) return {1.0, 1.0, 1.0};
  Illumination sum;
  const auto add = [&](const LightCast& c) {
    sum.red += c.red;
    sum.green += c.green;
    sum.blue += c.blue + c.ultraviolet;
  };
  if (white) add(LightCastFor(1));
  if (infrared) add(LightCastFor(2));
  if (ultraviolet) add(LightCastFor(3));
  return sum;
}

LitLamps LampsLit(const Board& board, const LightBoard* lights) {
  LitLamps lit;
  if (lights) {
    lit.white = lights->WhiteGroup() != 0;
    lit.infrared = lights->InfraredGroup() != 0;
  }
  // Either of the two bits is enough to count these lamps as lit.
  lit.ultraviolet = (board.GpioLines() & kUltravioletGpio) != 0;
  return lit;
}

namespace {

template <typename Sensor>
void Feed(const std::shared_ptr<Board>& board, const std::shared_ptr<LightBoard>& lights, Sensor& sensor) {
  // The callback holds weak references, so a sensor owned by the board does not in turn keep the
  // board alive.
  std::weak_ptr<Board> b = board;
  std::weak_ptr<LightBoard> l = lights;
  sensor.SetIllumination([b, l]() -> Illumination {
    const auto boardNow = b.lock();
    if (!boardNow) return {1.0, 1.0, 1.0};
    // Without a light board the white and infrared flags stay false, but the ultraviolet lines
    // still count.
    const auto lightsNow = l.lock();
    const LitLamps lit = LampsLit(*boardNow, lightsNow.get());
    return IlluminationOf(lit.white, lit.infrared, lit.ultraviolet);
  });
}

}  // namespace

void FeedLampLight(const std::shared_ptr<Board>& board, const std::shared_ptr<LightBoard>& lights, SimOv5640& sensor) {
  Feed(board, lights, sensor);
}

void FeedLampLight(const std::shared_ptr<Board>& board, const std::shared_ptr<LightBoard>& lights,
                   SimArSensor& sensor) {
  Feed(board, lights, sensor);
}

}  // namespace platform::simboard

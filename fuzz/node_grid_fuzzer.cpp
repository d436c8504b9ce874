// Packed node grids from untrusted bytes: read, measure, write back, read
// again, and a map transformation built from what was read.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "calibration/geometry/MapTransformation.h"
#include "calibration/geometry/NodeGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  calibration::NodeGrid grid;
  if (grid.readPacked(data, size) != 0) return 0;
  if (grid.count > 4096) return 0;
  (void)grid.boundingRect();
  (void)grid.canAddRowAbove(640, 480);
  (void)grid.canAddColumnRight(640, 480);
  std::ostringstream out;
  if (grid.writePacked(out) == 0) {
    const std::string bytes = out.str();
    calibration::NodeGrid again;
    again.readPacked(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  calibration::CMapTransformation2 map;
  float step = 0.0f;
  if (map.init(grid, step, cv::Size(640, 480)) == 0) {
    cv::Point2f p;
    map.pointFromReal(cv::Point2f(320, 240), p);
  }
  return 0;
}

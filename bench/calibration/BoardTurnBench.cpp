// The target node search on the rendered board of tests/data/calibration
// (its green plane) turned about the image centre by a sweep of angles, with
// the shipped search settings of device type 0. The board is cut by the
// image's corners once turned, so the block asked for is its middle part
// along the image axes (half the inner nodes each way, no added rows), as
// the turned-board test asks; "shipped" keeps the shipped thresholds,
// "relaxed" lowers them as that test does for the axis-aligned template.
// Counters: found (1 when the search answered 0), the nodes of the output
// grid and the worst distance of one of them to the nearest true node (px).
//
//   bench_calibration --benchmark_filter=board-turn
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "RenderedTarget.h"
#include "calibration/geometry/CalibrationIni.h"
#include "calibration/geometry/PointSearch.h"

namespace {

using calibration::CCalibrationIni;
using calibration::CPointSearch;
using calibration::SearchSettings;

SearchSettings shippedSettings() {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/Calibration.ini", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  CCalibrationIni::instance().reset();
  SearchSettings s;
  if (CCalibrationIni::instance().loadFromText(text.str()) != 0 || !CCalibrationIni::instance().initSearchSettings(0, s))
    s.loaded = false;
  CCalibrationIni::instance().reset();
  return s;
}

void BoardTurn(benchmark::State& state, double degrees, bool relaxed) {
  RenderedTarget t;
  if (!loadRenderedTarget("board40", t)) {
    state.SkipWithError("tests/data/calibration/board40 is missing");
    return;
  }
  SearchSettings settings = shippedSettings();
  if (!settings.loaded) {
    state.SkipWithError("data/Calibration.ini gives no search settings");
    return;
  }
  settings.squareNumberWH = {t.innerNodes.width / 2, t.innerNodes.height / 2};
  settings.squareNumberAddLTRB = {0, 0, 0, 0};
  settings.posPointBaseOut = {0, 0};
  if (relaxed) {
    settings.probPrimarySearch = 0.5f;
    settings.probToAdmitCv = 0.4f;
    settings.filtrADeviation = 0.45f;
  }
  const TurnedTarget turned = turnedGreenPlane(t, degrees);
  int32_t answer = -1;
  double nodes = 0, worst = 0;
  for (auto _ : state) {
    CPointSearch search;
    search.settings = settings;
    answer = search.searchPoints(turned.image, cv::Point2f(-1, -1));
    nodes = static_cast<double>(search.grid.points.size());
    worst = worstNearestDistance(search.grid.points, turned.nodes);
  }
  state.counters["found"] = answer == 0 ? 1 : 0;
  state.counters["nodes"] = answer == 0 ? nodes : 0;
  state.counters["worst_px"] = answer == 0 ? worst : 0;
}

int registered = [] {
  for (bool relaxed : {false, true})
    for (double degrees : {0.0, 5.0, 10.0, 15.0, 17.5, 20.0, 22.5, 25.0, 27.5, 30.0, 32.5, 35.0, 40.0, 45.0, -25.0, -30.0}) {
      char name[64];
      std::snprintf(name, sizeof name, "board-turn/%s/%g", relaxed ? "relaxed" : "shipped", degrees);
      benchmark::RegisterBenchmark(name, [degrees, relaxed](benchmark::State& s) { BoardTurn(s, degrees, relaxed); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  return 0;
}();

}  // namespace

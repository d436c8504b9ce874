// The status generation of the host road benchmark, timed on the containers
// a one-request answer gave. Kept apart from HostRoadBench.cpp: that file
// sees the host's view of the container types (include/Lumtar40.h), this one
// the processing side's own.
#include "HostRoadStatusTiming.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "procmgr/ProcessParams.h"
#include "procmgr/overall_status.h"
#include "results/json/container_list_json.h"
#include "results/rcl_holder.h"

namespace hostroad {

double MedianStatusGenerationMs(const std::string& answer, const std::string& request, int runs) {
  common::container::RclHolder holder;
  if (runs <= 0 || !JsonToContainerList(answer, holder) || holder.list().Count == 0) return -1.0;
  const ProcessParams params(request);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    TStatusResult record{};
    const auto start = std::chrono::steady_clock::now();
    status::generateStatus(holder, params, record);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace hostroad

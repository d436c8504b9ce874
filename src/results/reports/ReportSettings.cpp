#include "results/reports/ReportSettings.h"

#include <mutex>

namespace reports {

namespace {
std::mutex g_mutex;
std::string g_settings;
}  // namespace

std::string ReportSettings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_settings;
}

void SetReportSettings(std::string compactJson) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_settings = std::move(compactJson);
}

}  // namespace reports

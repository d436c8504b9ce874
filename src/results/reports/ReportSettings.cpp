/*
 * Keeps one string behind a mutex: the setter replaces it whole, and the getter copies it under
 * the lock, so later changes never reach callers.
 */
#include "results/reports/ReportSettings.h"

#include <mutex>

namespace reports {

namespace {
struct Settings {
  std::mutex mutex;
  std::string text;
};
Settings& Stored() {
  static Settings settings;
  return settings;
}
}  // namespace

std::string ReportSettings() {
  std::lock_guard<std::mutex> lock(Stored().mutex);
  return Stored().text;
}

void SetReportSettings(std::string compactJson) {
  std::lock_guard<std::mutex> lock(Stored().mutex);
  Stored().text = std::move(compactJson);
}

}  // namespace reports

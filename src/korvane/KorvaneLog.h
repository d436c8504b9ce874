// The reader library's log lines: tag "Korvane", information level unless
// a line says otherwise.
#pragma once

#include <string_view>

#include "common/log/logger.h"

namespace korvane {

inline constexpr std::string_view kLogTag = "Korvane";

template <typename... Args>
void Log(std::string_view format, Args&&... args) {
  common::log::get_logger()->log(kLogTag, common::log::level::Info, format, std::forward<Args>(args)...);
}

template <typename... Args>
void LogAt(int32_t level, std::string_view format, Args&&... args) {
  common::log::get_logger()->log(kLogTag, level, format, std::forward<Args>(args)...);
}

}  // namespace korvane

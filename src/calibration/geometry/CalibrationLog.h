// Information lines of the calibration code, under its own tag.
#pragma once

#include <string_view>
#include <utility>

#include "common/log/logger.h"

namespace calibration {

template <typename... Args>
void logInfo(std::string_view format, Args&&... args) {
  common::log::get_logger()->log("Calibration", common::log::level::Info, format, std::forward<Args>(args)...);
}

}  // namespace calibration

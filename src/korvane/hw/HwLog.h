// Log lines of the reader hardware: tag "CI" for the hardware classes,
// "HWDevice" for the transport's low level; information level unless a line
// says otherwise.
#pragma once

#include <string_view>

#include "common/log/logger.h"

namespace hwdeviceqzt {

inline constexpr std::string_view kCiTag = "CI";
inline constexpr std::string_view kHwDeviceTag = "HWDevice";

template <typename... Args>
void CiLog(std::string_view format, Args&&... args) {
  common::log::get_logger()->log(kCiTag, common::log::level::Info, format, std::forward<Args>(args)...);
}

template <typename... Args>
void CiLogAt(int32_t level, std::string_view format, Args&&... args) {
  common::log::get_logger()->log(kCiTag, level, format, std::forward<Args>(args)...);
}

template <typename... Args>
void HwLog(std::string_view format, Args&&... args) {
  common::log::get_logger()->log(kHwDeviceTag, common::log::level::Info, format, std::forward<Args>(args)...);
}

// The logger's enabled flag as the reader device's log switch sets it (an
// explicit setting of the host wins).
inline void SetLog(bool on) { common::log::get_logger()->set_if_not_explicit(on); }

}  // namespace hwdeviceqzt

// The taught luminescence mask of the ultraviolet page and the statistic it
// is extracted from: one object for the whole process, shared by every
// security-pattern engine. No lock: commands reach the module one at a time.
#pragma once

#include <cstdint>
#include <memory>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace patterns {

struct MaskLumData {
  cv::Mat m_maskLum;      // 0 or 255, one channel, 4000 pixels per metre
  cv::Mat m_maskLumStat;  // running mean of the binarised samples
  cv::Mat m_alignRef;     // grey alignment reference
  int32_t m_statCount = 0;
  int32_t m_haveBlueObj = 0;
  bool m_maskChanged = false;
  cv::Rect m_photoRect;
  int32_t m_firstPercent = 0;

  // What the reset commands clear: the mask, the statistic and their
  // counters; the other members stay.
  void clear();
};

// The process-wide object, created empty on first use.
std::shared_ptr<MaskLumData> GetMaskLumData();

}  // namespace patterns

// The taught luminescence mask of the ultraviolet page and the statistic it
// is extracted from: one object for the whole process, shared by every
// security-pattern engine. Teaching, the dispatcher's check pool and the
// reference loads reach it from several threads, so every read and write
// goes through LockMaskLumData; the operations below take the lock
// themselves (it may be held already by the calling thread).
//
// The statistic and the mask live at 4000 pixels per metre (4 pixels per
// millimetre).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace patterns {

struct MaskLumData {
  cv::Mat m_maskLum;      // 0 or 255, one channel
  cv::Mat m_maskLumStat;  // running mean of the binarised samples
  cv::Mat m_alignRef;     // grey alignment reference
  int32_t m_statCount = 0;
  int32_t m_haveBlueObj = 0;
  bool m_maskChanged = false;
  cv::Rect m_photoRect;
  int32_t m_firstPercent = 0;

  // What the reset commands clear: the mask, the statistic and their
  // counters; the other members stay. Takes the lock.
  void clear();

  std::recursive_mutex mutex;
};

// The process-wide object, created empty on first use. Hold
// LockMaskLumData's lock while touching its members.
std::shared_ptr<MaskLumData> GetMaskLumData();

// The process-wide object with its lock held for the holder's lifetime.
class LockedMaskLum {
 public:
  LockedMaskLum();
  MaskLumData* operator->() const { return data_.get(); }
  MaskLumData& operator*() const { return *data_; }

 private:
  std::shared_ptr<MaskLumData> data_;
  std::unique_lock<std::recursive_mutex> lock_;
};
inline LockedMaskLum LockMaskLumData() { return LockedMaskLum(); }

using PatternDescription = std::map<int32_t, Json::Value>;

// One binarised sample (rows x cols of the statistic) into the statistic: a
// running mean of the first ten, then a pixel that differs moves one
// eleventh of the way. Integer arithmetic.
void AccumulateMaskLumStat(const cv::Mat& sample, cv::Mat& stat);
// True when the reference has more than 5 % set and the sample more than
// 1.6 times the reference's set pixels.
bool IsOutlierSample(const cv::Mat& sample, const cv::Mat& reference);
// Aligns the image (and a companion of any size) to the alignment
// reference by normalised correlation within 5 % of the width; the shift
// found, (0, 0) when none is trusted.
cv::Point2f AlignToMaskReference(cv::Mat& image, cv::Mat* companion);
// One UV page (three channels) of resolution `resolution` into the
// statistic. 0, or -1 for an unusable image or resolution.
int32_t updateMaskLum2(const cv::Mat& image, int32_t resolution, bool paintPhoto, int32_t percent);
// The description's UV pattern rectangles (pixels of the statistic, image
// rows) and their channels.
void CollectUvPatternRects(const PatternDescription& description, std::vector<cv::Rect>& rects,
                           std::vector<int32_t>& channels);
// The luminescence of one pattern rectangle of a page into the statistic.
void AccumulatePatternArea(cv::Mat image, const cv::Rect& rect, int32_t channel);
// Objects of area 32 or less are erased, except those above 16 inside a
// protected rectangle.
void RemoveSmallObjects(cv::Mat& mask, const std::vector<cv::Rect>& protectedRects);
// Teach: the mask from the statistic at the first level of 48, 96, .., 240
// that leaves at most 70 % set. 0, or -1 without a statistic.
int32_t ExtractMaskLum(const PatternDescription& description);
// The mask's object rectangles in millimetres. 0, or -1 for an empty mask.
int32_t GetLumMaskRects(std::vector<cv::Rect>& rects);
// A binarised page widens the mask unless it is an outlier. 0, or -1 for an
// empty mask or sample or a multi-channel sample.
int32_t MergeIntoMaskLum(const cv::Mat& sample);

}  // namespace patterns

// The candidate search: narrows the allowed codes of a prepared character
// down to a short list of (code, sub-font, variant) references, using the
// reduced references and the distance 10000 / correlation score.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace dravlik {

class CCompareMRZ;

// Entries ordered by ascending distance, at most `capacity` of them. A new
// entry goes after every entry of equal distance; an entry of distance
// 300000 or more is never placed.
template <class T>
class RankedList {
 public:
  explicit RankedList(size_t capacity) : capacity_(capacity) {}
  void Place(const T& value, int32_t distance) {
    if (distance >= 300000) return;
    size_t at = 0;
    while (at < entries_.size() && entries_[at].distance <= distance) ++at;
    if (at >= capacity_) return;
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), Entry{value, distance});
    if (entries_.size() > capacity_) entries_.pop_back();
  }
  struct Entry {
    T value;
    int32_t distance;
  };
  std::vector<Entry>& entries() { return entries_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  size_t capacity_;
  std::vector<Entry> entries_;
};

class LocalProces {
 public:
  // Fills the object's candidate list for the prepared and normalised
  // character (24 by 37). 0, or -3 for an empty character. Edits the
  // object's allowed-code mask. Throws when the working image is missing
  // (the library was not initialised).
  static int FastSearchMRZ2(CCompareMRZ& object, const cv::Mat& character);
};

}  // namespace dravlik

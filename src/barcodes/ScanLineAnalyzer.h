// ScanLineAnalyzer: the measuring instrument of the barcode readers. One line
// of grey samples across a barcode (a line image or an integer profile)
// becomes a list of edges (sub-sample positions where the intensity turns),
// their strengths, the element widths between them in hundredths of a sample
// and the intensity inside each element.
//
// Each user owns its analyser, sets `gradientThreshold`, `polarityMode` and
// `adaptiveThreshold`, calls one of the extraction operations and reads the
// four lists. Every extraction clears and rebuilds the lists; after a failed
// call they are empty. Lines of up to 300 samples need no heap memory for the
// gradient. Not for sharing between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cv {
class Mat;
}

namespace barcodes {

// The central differences of a run of 8-bit samples: gradient[i] =
// samples[i + 1] - samples[i - 1] for 1 <= i <= n - 2. The two ends of
// `gradient` are left as they are; fewer than three samples write nothing.
void centralDifferences(const uint8_t* samples, size_t n, int16_t* gradient);

// A run of samples of one sign, as the edge location gathers it: the index
// after its last sample, the sum of its samples and the sum of their indices
// weighted by them (as double additions, in order, make it).
struct SignRun {
  size_t end;
  double weighted;
  int64_t sum;
};
// The run that begins at `from` (its sample not 0), up to `n`.
SignRun gatherSignRun(const int16_t* gradient, size_t from, size_t n);
SignRun gatherSignRun(const int32_t* gradient, size_t from, size_t n);
// True when every partial weighted sum of a run on a line of `samples`
// samples of `sampleBytes` bytes stays below 2^53, whatever the samples.
bool runSumsExact(size_t samples, size_t sampleBytes);

class ScanLineAnalyzer {
 public:
  static constexpr size_t kInlineSamples = 300;

  ScanLineAnalyzer() = default;
  ~ScanLineAnalyzer();
  ScanLineAnalyzer(const ScanLineAnalyzer&) = delete;
  ScanLineAnalyzer& operator=(const ScanLineAnalyzer&) = delete;
  ScanLineAnalyzer(ScanLineAnalyzer&&) noexcept = default;
  ScanLineAnalyzer& operator=(ScanLineAnalyzer&&) noexcept = default;

  // Edges of an 8-bit line image (one row, one column, or any continuous
  // image read as one run of samples). `moduleHint` is the expected module
  // width in samples (0: defaults); `thinMode` 0 keeps gradient runs, 1 keeps
  // the head of long runs, 2 their tail. 0, or -2 when the line has no pixel
  // data, no sample of the starting polarity or fewer than two edges.
  int extractEdges(const cv::Mat& line, float moduleHint, int thinMode);
  // The same over a profile of integers (0-255); -1 for an empty profile.
  int extractEdgesFromProfile(const std::vector<int32_t>& profile, float moduleHint, int thinMode);
  // The module size in samples from `elementWidths`; `size` holds the first
  // candidate on entry. 0, or -2 with too few widths; `size` is -1 when no
  // width lies near the chosen module.
  int estimateModuleSize(float& size) const;
  // Empties the lists, restores the defaults and gives back the gradient's
  // heap memory.
  void reset();

  // True while the gradient lives on the heap (a line longer than 300).
  bool gradientOnHeap() const { return heapGradient_ != nullptr; }

  std::vector<float> edgePositions;
  std::vector<int32_t> edgeStrengths;
  std::vector<int32_t> elementWidths;   // hundredths of a sample
  std::vector<int32_t> intervalValues;  // intensity inside each element
  int32_t gradientThreshold = 20;
  int32_t negativeRunLimit = 0;
  int32_t positiveRunLimit = 0;
  int32_t polarityMode = 1;  // 1: start at the first falling sample, 2: rising
  bool adaptiveThreshold = true;
  // When set, the thresholded gradient of the last line is kept (with a
  // copy of its samples), and a line of the very same samples read again
  // with the same hint, threshold and adaptiveThreshold (as a cell's line
  // is, once for each thinning) takes it instead of working it out anew:
  // the same lists. Off by default; reset() turns it off.
  bool reuseGradient = false;

 private:
  int16_t* gradient(size_t samples);
  // The central differences of the samples with those under the threshold
  // (of each window, when adaptive) cleared, into g.
  void thresholdedGradient(const uint8_t* samples, size_t n, float moduleHint, int16_t* g) const;
  void clearLists();
  template <class G>
  int analyse(G* g, size_t n, float moduleHint, int thinMode, bool profile);

  // The last line's thresholded gradient and what it was made of, for
  // reuseGradient.
  bool keptGradient_ = false;
  float keptHint_ = 0;
  int32_t keptThreshold_ = 0;
  bool keptAdaptive_ = false;
  std::vector<uint8_t> keptSamples_;
  std::vector<int16_t> keptValues_;

  std::array<int16_t, kInlineSamples> inlineGradient_{};
  std::unique_ptr<int16_t[]> heapGradient_;
  size_t heapCapacity_ = 0;
  // The gradient of the last profile (kept for the next one's memory).
  std::vector<int32_t> profileGradient_;
};

}  // namespace barcodes

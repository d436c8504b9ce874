#pragma once
// The line network of "MRZLineNet.dat": a convolution-only network that
// reads one MRZ line cut from a detected area, without cutting it into
// symbols first. It is trained on the areas the detector finds on
// photographed pages (scripts/train_mrz_line_net.py), so that it reads the
// zones of small, blurred or glared characters whose symbols the blobs no
// longer separate. The detector reads an area by it only when the forests'
// reading does not verify and the fixed-pitch one does not either, or only
// by a guess of the corrector (see recognizeAreas); and, on an image read
// enlarged, it reads again the area of a reading that verifies, whose
// characters it gives only where the fixed pitch reads them alike
// (takeCharactersReadAlike).
//
// Input "line": float {1, 1, 32, W}, grey levels 0-255, dark ink on light
// paper, W a multiple of 4; output "logits": float {1, 1, W/4, 38}, one frame
// every 4 columns, the classes kLineNetClasses then the blank.
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "mrz/MrzTypes.h"

namespace inference {
class InferenceRunnerORT;
}

namespace mrz_detector {

inline constexpr const char* kLineNetFileName = "MRZLineNet.dat";
inline constexpr const char kLineNetClasses[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<";
inline constexpr int kLineNetHeight = 32;
inline constexpr int kLineNetPad = 8;
inline constexpr int kLineNetStride = 4;

// One line of an area as the network reads it: the area cut into `lines`
// bands of equal height, each widened by 12 % of a band above and below,
// scaled to kLineNetHeight rows (its width in proportion) and padded by
// kLineNetPad columns of its own border on each side, the width rounded up
// to a multiple of kLineNetStride. `scale` is the band's scale and `top`
// its first row in the area. Empty for an empty area or a line past the
// last.
struct LineStrip {
  cv::Mat image;  // CV_8U
  double scale = 1.0;
  int top = 0;
  int bottom = 0;
};
LineStrip lineStripOf(const cv::Mat& area, int lines, int line);

// A best path through the frames of one line: each frame's best class,
// repeats merged and blanks dropped. Each symbol carries the classes of the
// frame where its probability peaked, best first (at most four, their
// probabilities the frame's softmax), and that frame's index.
struct DecodedSymbol {
  std::vector<RecognitionCandidate> candidates;
  int frame = 0;
};
std::vector<DecodedSymbol> bestPath(const std::vector<float>& logits, int frames, int classes);

class MrzLineNet {
 public:
  MrzLineNet();
  ~MrzLineNet();
  MrzLineNet(const MrzLineNet&) = delete;
  MrzLineNet& operator=(const MrzLineNet&) = delete;

  // The network from the bytes of an ONNX graph; false (and no network)
  // when they hold none that runs to the described output.
  bool load(const std::string& bytes);
  bool loaded() const { return runner_ != nullptr; }
  // Reads an area (grey, dark ink) of `lines` lines of `symbols` symbols:
  // true with one line of symbols each, their boxes in the area's pixels,
  // when every line reads exactly `symbols` symbols.
  bool read(const cv::Mat& area, int lines, int symbols, RecognitionResult& out) const;

 private:
  std::unique_ptr<inference::InferenceRunnerORT> runner_;
};

}  // namespace mrz_detector

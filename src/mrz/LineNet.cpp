/*
 * Cuts a grey line strip out of a detected area, runs it through an ONNX network and turns the
 * per-frame scores into symbols with boxes in the area's pixels. A successful load must come
 * before a read, which otherwise returns false. Each line then goes from strip to scores to best
 * path, and the strip's scale, top and padding are what map frames back to the area. One failing
 * line fails the whole read.
 */
#include "mrz/LineNet.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <opencv2/imgproc.hpp>

#include "face/DnnHolder.h"

namespace mrz_detector {

namespace {

constexpr int kClasses = static_cast<int>(sizeof(kLineNetClasses) - 1);
constexpr int kOutputs = kClasses + 1;  // the blank last
constexpr double kBandMargin = 0.12;

}  // namespace

LineStrip lineStripOf(const cv::Mat& area, int lines, int line) {
  LineStrip out;
  if (area.empty() || lines <= 0 || line < 0 || line >= lines) return out;
  cv::Mat grey = area;
  if (area.channels() == 3) cv::cvtColor(area, grey, cv::COLOR_BGR2GRAY);
  if (grey.type() != CV_8U) return out;
  const double band = static_cast<double>(grey.rows) / lines;
  out.top = std::max(0, static_cast<int>(std::lround(line * band - kBandMargin * band)));
  out.bottom = std::min(grey.rows, static_cast<int>(std::lround((line + 1) * band + kBandMargin * band)));
  const int h = out.bottom - out.top;
  if (h <= 0) return out;
  out.scale = static_cast<double>(kLineNetHeight) / h;
  const int width = std::max(kLineNetStride, static_cast<int>(std::lround(grey.cols * out.scale)));
  cv::Mat scaled;
  cv::resize(grey.rowRange(out.top, out.bottom), scaled, cv::Size(width, kLineNetHeight), 0, 0,
             h > kLineNetHeight ? cv::INTER_AREA : cv::INTER_LINEAR);
  // Rounding up adds at most 3 columns, all on the right: a width of 622 gives 640, padded by 8 on
  // the left and 10 on the right. The left pad stays fixed because read() subtracts it.
  const int total = (width + 2 * kLineNetPad + kLineNetStride - 1) / kLineNetStride * kLineNetStride;
  cv::copyMakeBorder(scaled, out.image, 0, 0, kLineNetPad, total - width - kLineNetPad, cv::BORDER_REPLICATE);
  return out;
}

std::vector<DecodedSymbol> bestPath(const std::vector<float>& logits, int frames, int classes) {
  std::vector<DecodedSymbol> out;
  if (frames <= 0 || classes < 2 || logits.size() != static_cast<size_t>(frames) * classes) return out;
  const int blank = classes - 1;
  int previous = -1;
  float peak = -1.0f;
  std::vector<float> p(static_cast<size_t>(classes));
  for (int t = 0; t < frames; ++t) {
    const float* row = logits.data() + static_cast<size_t>(t) * classes;
    const int best = static_cast<int>(std::max_element(row, row + classes) - row);
    if (best != blank) {
      float sum = 0.0f;
      // Subtracting the best score keeps every exponent at or below zero, so exp cannot overflow,
      // and makes the best class's term 1, hence its probability 1 / sum.
      for (int k = 0; k < classes; ++k) sum += p[k] = std::exp(row[k] - row[best]);
      const float top = 1.0f / sum;
      if (best != previous) {
        out.push_back({});
        peak = -1.0f;
      }
      // On a tie the earlier frame stays. The blank's share remains in the sum, so the candidates'
      // probabilities may add up to less than 1.
      if (top > peak) {
        // The classes of the frame where the symbol is surest, the blank left out.
        peak = top;
        std::vector<int> order;
        for (int k = 0; k < blank; ++k) order.push_back(k);
        std::partial_sort(order.begin(), order.begin() + 4, order.end(),
                          [&](int a, int b) { return p[a] > p[b] || (p[a] == p[b] && a < b); });
        DecodedSymbol& s = out.back();
        s.candidates.clear();
        for (int k = 0; k < 4; ++k) s.candidates.push_back({kLineNetClasses[order[k]], p[order[k]] / sum});
        s.frame = t;
      }
    }
    // Blanks are remembered too, which keeps doubled characters apart: frames 7, 7, blank, 7 give
    // two symbols, not one.
    previous = best;
  }
  return out;
}

MrzLineNet::MrzLineNet() = default;
MrzLineNet::~MrzLineNet() = default;

bool MrzLineNet::load(const std::string& bytes) {
  runner_.reset();
  if (bytes.empty()) return false;
  const int width = 64;
  try {
    auto runner = std::make_unique<inference::InferenceRunnerORT>(
        std::vector<inference::TensorDescription>{{"line", {1, 1, kLineNetHeight, width}}},
        std::vector<inference::TensorDescription>{{"logits", {1, 1, width / kLineNetStride, kOutputs}}},
        bytes.data(), bytes.size());
    std::vector<std::vector<float>> outputs;
    // A trial run on a blank 32 by 64 strip must give 16 frames of 38 finite values; only then is
    // the runner kept, so a failed load leaves none.
    if (!runner->runSingle(1, std::vector<float>(static_cast<size_t>(kLineNetHeight) * width, 255.0f), outputs) ||
        outputs.size() != 1 || outputs[0].size() != static_cast<size_t>(width / kLineNetStride) * kOutputs)
      return false;
    for (float v : outputs[0])
      if (!std::isfinite(v)) return false;
    runner_ = std::move(runner);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool MrzLineNet::read(const cv::Mat& area, int lines, int symbols, RecognitionResult& out) const {
  if (!runner_ || area.empty() || lines <= 0 || symbols <= 0) return false;
  RecognitionResult result;
  std::vector<float> input;
  std::vector<std::vector<float>> outputs;
  for (int l = 0; l < lines; ++l) {
    const LineStrip strip = lineStripOf(area, lines, l);
    if (strip.image.empty()) return false;
    const int width = strip.image.cols;
    const int frames = width / kLineNetStride;
    // Strip widths vary between lines, so the shared runner's input shape is set before each run,
    // even though this method is const.
    runner_->mutableInputs()[0].shape = {1, 1, kLineNetHeight, width};
    input.assign(strip.image.begin<uint8_t>(), strip.image.end<uint8_t>());
    try {
      if (!runner_->runSingle(1, input, outputs) || outputs.size() != 1 ||
          outputs[0].size() != static_cast<size_t>(frames) * kOutputs)
        return false;
    } catch (const std::exception&) {
      return false;
    }
    const std::vector<DecodedSymbol> decoded = bestPath(outputs[0], frames, kOutputs);
    if (decoded.size() != static_cast<size_t>(symbols)) return false;
    // Each symbol's box: a pitch wide about the centre of its frame, the
    // band's height, in the area's pixels.
    const double first = (decoded.front().frame + 0.5) * kLineNetStride - kLineNetPad;
    const double last = (decoded.back().frame + 0.5) * kLineNetStride - kLineNetPad;
    // Frames 4 and 176 for 44 symbols lie 688 strip columns apart, 16 per symbol; at scale 0.8
    // that is 20 area pixels.
    const double pitch = symbols > 1 ? (last - first) / (symbols - 1) / strip.scale : 1.0;
    std::vector<RecognizedSymbol> line;
    for (const DecodedSymbol& d : decoded) {
      const double cx = ((d.frame + 0.5) * kLineNetStride - kLineNetPad) / strip.scale;
      RecognizedSymbol s;
      s.candidates = d.candidates;
      // A centre may fall in the padding (frame 0 gives -6), hence the clamp; the width is then
      // limited by what remains right of x.
      const int x = std::clamp(static_cast<int>(std::lround(cx - pitch / 2)), 0, std::max(0, area.cols - 1));
      const int w = std::clamp(static_cast<int>(std::lround(pitch)), 1, std::max(1, area.cols - x));
      s.box = cv::Rect(x, strip.top, w, std::max(1, strip.bottom - strip.top));
      line.push_back(std::move(s));
    }
    result.lines.push_back(std::move(line));
  }
  // Assigned only once all lines have been read, so a failed read leaves the caller's result
  // untouched.
  out = std::move(result);
  return true;
}

}  // namespace mrz_detector

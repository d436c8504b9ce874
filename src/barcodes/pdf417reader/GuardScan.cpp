#include "barcodes/pdf417reader/GuardScan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace pdf417reader {

namespace {

constexpr std::array<float, 8> kStart{8, 1, 1, 1, 1, 1, 1, 3};
constexpr std::array<float, 9> kStop{7, 1, 1, 3, 1, 1, 1, 2, 1};

// The sum of the runs w[0..N), added in order.
template <size_t N>
float runTotal(const float* w) {
  float total = 0;
  for (size_t i = 0; i < N; ++i) total += w[i];
  return total;
}

// True when the runs w[0..N), of the sum `total` (runTotal), have the
// pattern's proportions, with a tolerance of most of a module per run (blur
// and aliasing at one or two pixels per module move an edge by up to a
// pixel).
template <size_t N>
bool matches(const float* w, const std::array<float, N>& pattern, bool reversed, float total, float& unit) {
  unit = total / 17.f;
  if (unit < 0.6f) return false;
  const float each = 0.8f * unit + 0.5f, mean = 0.45f * unit + 0.25f;
  float sum = 0;
  for (size_t i = 0; i < N; ++i) {
    const float want = pattern[reversed ? N - 1 - i : i] * unit;
    const float off = std::fabs(w[i] - want);
    if (off > each) return false;
    sum += off;
  }
  return sum / float(N) <= mean;
}

// Cuts one line of pixels into runs between edges and looks for a guard
// pattern among them. Edges are the mid-level crossings between turning
// points of the profile, a turning point being a reversal larger than the
// hysteresis: noise and print texture within a bar make no edge.
// A guard seen on one line: where it begins and ends and its module width.
struct Hit {
  float x;
  float end;
  float unit;
};

// The turning points of the walk from the first sample on: see the header.
// The running extreme's walk is made sixteen samples at a time while they
// last: the running extreme before each of them is the block's prefix
// maximum (on the inverted samples when looking for a minimum), a sample
// at or past it moves it, and the first sample that falls back from it by
// the hysteresis turns the walk.
void turningPointsImpl(const uint8_t* p, int n, int hysteresis, std::vector<int>& turns) {
  turns.clear();
  int ext = 0;      // index of the current running extreme
  int rising = -1;  // -1 unknown, 1 looking for a maximum, 0 for a minimum
  int runMin = 0, runMax = 0;
  int i = 1;
  // Until the first swing as large as the hysteresis shows which way the
  // profile goes.
  for (; i < n && rising < 0; ++i) {
    if (p[i] < p[runMin]) runMin = i;
    if (p[i] > p[runMax]) runMax = i;
    if (p[runMax] - p[runMin] >= hysteresis) {
      rising = runMax > runMin ? 1 : 0;
      turns.push_back(rising ? runMin : runMax);
      ext = rising ? runMax : runMin;
    }
  }
  int extreme = rising < 0 ? 0 : p[ext];
#if CV_SIMD128
  const bool blocks = hysteresis >= 1 && hysteresis <= 255;
  const cv::v_uint8x16 fall = cv::v_setall_u8(uint8_t(std::clamp(hysteresis, 1, 255)));
#else
  const bool blocks = false;
#endif
  while (i < n) {
    bool turned = false;
#if CV_SIMD128
    // Looking for a maximum on the samples, for a minimum on the inverted
    // ones (255 less each): a sample at or past the extreme moves it.
    const bool up = rising != 0;
    for (; blocks && i + 16 <= n;) {
      const cv::v_uint8x16 raw = cv::v_load(p + i);
      const cv::v_uint8x16 v = up ? raw : ~raw;
      cv::v_uint8x16 peak = v;
      peak = cv::v_max(peak, cv::v_rotate_left<1>(peak));
      peak = cv::v_max(peak, cv::v_rotate_left<2>(peak));
      peak = cv::v_max(peak, cv::v_rotate_left<4>(peak));
      peak = cv::v_max(peak, cv::v_rotate_left<8>(peak));
      peak = cv::v_max(peak, cv::v_setall_u8(uint8_t(up ? extreme : 255 - extreme)));
      const unsigned turnsHere = unsigned(cv::v_signmask((peak - v) >= fall));
      const unsigned moves = unsigned(cv::v_signmask(v == peak));
      const unsigned before = turnsHere == 0 ? moves : moves & ((1u << __builtin_ctz(turnsHere)) - 1u);
      if (before != 0) ext = i + 31 - __builtin_clz(before);
      if (turnsHere == 0) {
        // The prefix maximum's last lane is the block's (and the extreme's)
        // maximum.
        const int top = cv::v_extract_n<15>(peak);
        extreme = up ? top : 255 - top;
        i += 16;
        continue;
      }
      const int k = __builtin_ctz(turnsHere);
      turns.push_back(ext);
      ext = i + k;
      extreme = p[i + k];
      rising = up ? 0 : 1;
      i += k + 1;
      turned = true;
      break;
    }
    if (turned) continue;
#endif
    // The last samples one by one.
    if (rising) {
      for (; i < n; ++i) {
        const int v = p[i];
        if (v >= extreme) {
          ext = i;
          extreme = v;
        } else if (extreme - v >= hysteresis) {
          turns.push_back(ext);
          ext = i++;
          extreme = v;
          rising = 0;
          break;
        }
      }
    } else {
      for (; i < n; ++i) {
        const int v = p[i];
        if (v <= extreme) {
          ext = i;
          extreme = v;
        } else if (v - extreme >= hysteresis) {
          turns.push_back(ext);
          ext = i++;
          extreme = v;
          rising = 1;
          break;
        }
      }
    }
  }
}

// Light pixels added at both ends of a line: a symbol cut without a quiet
// zone shows its outer guard bar against them.
constexpr int kPad = 2;

class LineScanner {
 public:
  // The guards seen on the line, in `hits`.
  void scan(const uint8_t* line, int width, std::vector<Hit>& hits) {
    hits.clear();
    if (width < 17) return;
    // Sixteen bytes at a time with the image library's vector types.
    int lo = 255, hi = 0, at = 0;
#if CV_SIMD128
    if (width >= 16) {
      cv::v_uint8x16 lows = cv::v_setall_u8(255), highs = cv::v_setzero_u8();
      for (; at + 16 <= width; at += 16) {
        const cv::v_uint8x16 v = cv::v_load(line + at);
        lows = cv::v_min(lows, v);
        highs = cv::v_max(highs, v);
      }
      lo = cv::v_reduce_min(lows);
      hi = cv::v_reduce_max(highs);
    }
#endif
    for (; at < width; ++at) lo = std::min(lo, int(line[at])), hi = std::max(hi, int(line[at]));
    const int n = width + 2 * kPad;
    padded_.resize(size_t(n));
    std::fill(padded_.begin(), padded_.begin() + kPad, uint8_t(hi));
    std::copy(line, line + width, padded_.begin() + kPad);
    std::fill(padded_.end() - kPad, padded_.end(), uint8_t(hi));
    const uint8_t* p = padded_.data();
    // A tenth of the line's range: at one pixel per module a half-pixel
    // phase leaves the thin bars of a guard a fifth of the contrast.
    const int hysteresis = std::clamp((hi - lo) / 10, 12, 40);
    if (hi - lo < 2 * hysteresis) return;
    guardTurningPoints(p, n, hysteresis, turns_);
    if (turns_.size() < 10) return;
    // Edges between consecutive turning points; falling edges open a bar.
    edges_.clear();
    const bool firstFalls = p[turns_[0]] > p[turns_[1]];
    // The crossing is looked for in whole numbers, twice each sample against
    // the sum of the two levels (the mid level is that sum's exact half),
    // and only the crossing found is placed in floats. Between two levels
    // that differ the first crossing is the sample before the first one past
    // the mid level: the samples before it, from the first turning point
    // on, lie on that point's side, and the second point lies past it, so
    // the walk needs no other end.
    for (size_t k = 0; k + 1 < turns_.size(); ++k) {
      const int a = turns_[k], b = turns_[k + 1];
      const int twiceMid = int(p[a]) + int(p[b]);
      const bool falls = p[a] > p[b];
      int x = a;
      if (falls) {
        int j = a + 1;
        while (2 * int(p[j]) >= twiceMid) ++j;
        x = j - 1;
      } else if (p[a] < p[b]) {
        int j = a + 1;
        while (2 * int(p[j]) <= twiceMid) ++j;
        x = j - 1;
      } else {
        while (x < b && !(2 * int(p[x]) <= twiceMid && 2 * int(p[x + 1]) > twiceMid)) ++x;
      }
      float at = float(b);
      if (x < b) {
        const float mid = 0.5f * (float(p[a]) + float(p[b]));
        const float v0 = p[x], v1 = p[x + 1];
        at = float(x) + (v0 - mid) / (v0 - v1) + 0.5f;
      }
      edges_.push_back(at);
    }
    // Runs: run k lies between edge k and edge k + 1; it is a bar when
    // edge k falls.
    const size_t runs = edges_.size() - 1;
    widths_.resize(runs);
    for (size_t k = 0; k < runs; ++k) widths_[k] = edges_[k + 1] - edges_[k];
    for (size_t k = 0; k < runs; ++k) {
      const bool bar = (k % 2 == 0) == firstFalls;
      float unit = 0;
      size_t length = 0;
      // A pattern's widest run lies next to a run of one module: each within
      // 0.8 of a module and half a pixel of its width, of a module of 0.6
      // pixels at the least, the wide run of eight modules is at least 2.24
      // pixels wider than its neighbour (of seven, 1.64 pixels). Runs short
      // of that are no such pattern, whatever their total, and are passed
      // without it (the margins are far beyond the floats' rounding).
      const float* w = &widths_[k];
      if (bar) {
        const bool start = k + 8 <= runs && w[0] - w[1] >= 2.f;
        const bool stop = k + 9 <= runs && w[0] - w[1] >= 1.5f;
        const bool stopReversed = k + 9 <= runs && w[8] - w[7] >= 1.5f;
        if (start || stop || stopReversed) {
          // The nine runs' sum is the eight runs' and the ninth, added in
          // order as runTotal adds them.
          const float eight = k + 8 <= runs ? runTotal<8>(w) : 0.f;
          const float nine = k + 9 <= runs ? eight + w[8] : 0.f;
          if (start && matches(w, kStart, false, eight, unit)) {
            length = 8;
          } else if ((stop && matches(w, kStop, false, nine, unit)) ||
                     (stopReversed && matches(w, kStop, true, nine, unit))) {
            length = 9;
          }
        }
      } else if (k + 8 <= runs && w[7] - w[6] >= 2.f && matches(w, kStart, true, runTotal<8>(w), unit)) {
        length = 8;
      }
      if (length > 0) hits.push_back({edges_[k] - kPad, edges_[k + length] - kPad, unit});
    }
  }

 private:
  std::vector<uint8_t> padded_;
  std::vector<int> turns_;
  std::vector<float> edges_;
  std::vector<float> widths_;
};

// Lines on which a guard is seen that was seen on the line scanned before
// too, at about the same place: a guard runs across many lines, chance
// matches in print or noise seldom do.
void lookOnRows(const cv::Mat& image, int step, int enough, LineScanner& scanner, GuardSightings& out) {
  std::vector<Hit> before, now;
  for (int y = 0; y < image.rows && out.lines < enough; y += step) {
    scanner.scan(image.ptr<uint8_t>(y), image.cols, now);
    bool confirmed = false;
    for (const Hit& h : now) {
      const bool again = std::any_of(before.begin(), before.end(), [&](const Hit& b) {
        return std::fabs(h.x - b.x) <= 2.f * std::max(h.unit, b.unit) + float(step);
      });
      if (!again) continue;
      confirmed = true;
      out.moduleWidth = out.moduleWidth > 0 ? std::min(out.moduleWidth, h.unit) : h.unit;
      if (h.x < h.unit || h.end > float(image.cols) - h.unit) out.atBorder = true;
    }
    out.lines += confirmed;
    std::swap(before, now);
  }
}

}  // namespace

void guardTurningPoints(const uint8_t* samples, int n, int hysteresis, std::vector<int>& turns) {
  turningPointsImpl(samples, n, hysteresis, turns);
}

GuardSightings lookForGuards(const cv::Mat& image, int enough) {
  GuardSightings seen;
  if (image.empty() || image.depth() != CV_8U) return seen;
  cv::Mat grey = image;
  if (image.channels() == 3) {
    cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
  } else if (image.channels() == 4) {
    cv::cvtColor(image, grey, cv::COLOR_RGBA2GRAY);
  } else if (image.channels() != 1) {
    return seen;
  }
  // A guard is as tall as its symbol (three rows at the least): every line
  // on small pages, every second or third on large ones.
  const int longer = std::max(grey.cols, grey.rows);
  const int step = longer <= 800 ? 1 : longer <= 1600 ? 2 : 3;
  LineScanner scanner;
  lookOnRows(grey, step, enough, scanner, seen);
  if (seen.lines >= enough) return seen;
  cv::Mat across;
  cv::transpose(grey, across);
  lookOnRows(across, step, enough, scanner, seen);
  return seen;
}

int countGuardSightings(const cv::Mat& grey, int enough) {
  return grey.type() == CV_8UC1 ? lookForGuards(grey, enough).lines : 0;
}

bool mayHoldSymbol(const cv::Mat& image) { return lookForGuards(image).lines >= kSightingsNeeded; }

}  // namespace pdf417reader

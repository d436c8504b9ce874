#include "korvane/FrameConversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <future>
#include <optional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <system_error>
#include <vector>

#include "common/threads/TaskThreadPool.h"

namespace korvane {

namespace {

// The chips whose mosaic starts on the other row phase.
bool InP(uint32_t chip) { return chip == 0x1621 || chip == 0x1801 || chip == 0x2B01 || chip == 0x2C01; }
bool InQ(uint32_t chip) { return InP(chip) || chip == 0x2E00 || chip == 0x2E01; }

// A colour correction: the product tables of its nine coefficients, row by
// row, each entry the rounded-down product of the coefficient's magnitude
// and the byte, carrying the coefficient's sign.
struct Correction {
  std::array<std::array<int32_t, 256>, 9> products;
};

Correction MakeCorrection(const double (&c)[9]) {
  Correction out{};
  for (int k = 0; k < 9; ++k) {
    const int32_t sign = c[k] < 0 ? -1 : 1;
    const double magnitude = std::fabs(c[k]);
    for (int v = 0; v < 256; ++v) out.products[k][v] = sign * static_cast<int32_t>(std::floor(magnitude * v));
  }
  return out;
}

// The eighteen product tables: nine for each of the two corrected families.
const Correction& FirstFamily() {
  static const Correction c = MakeCorrection({1.99197, -1.013, 0.021, -0.115, 1.205, -0.09, -0.15, -0.165, 1.315});
  return c;
}
const Correction& SecondFamily() {
  static const Correction c =
      MakeCorrection({2.877, -1.829, -0.048, 0.23498, 0.923, -0.158, 0.28796, -0.745, 1.45596});
  return c;
}

const Correction* CorrectionOf(uint32_t chip) {
  switch (chip) {
    case 0x1621:
    case 0x1801:
    case 0x2B01:
    case 0x9657:
    case 0x96B1:
      return &FirstFamily();
    case 0x3610:
      return &SecondFamily();
    default:
      return nullptr;
  }
}

inline uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline void Correct(const Correction& c, uint8_t* px) {
  const int32_t p0 = px[0], p1 = px[1], p2 = px[2];
  const auto& t = c.products;
  px[0] = Clamp255(t[0][p0] + t[1][p1] + t[2][p2]);
  px[1] = Clamp255(t[3][p0] + t[4][p1] + t[5][p2]);
  px[2] = Clamp255(t[6][p0] + t[7][p1] + t[8][p2]);
}

// The column rules of conversions 2, 5 and 7 reach one past the row in its
// last column; there the row's last sample is used.
inline int32_t Column(int32_t x, int32_t width) { return x < width ? x : width - 1; }
inline int32_t Up2(int32_t v) { return 2 * ((v + 1) / 2); }

void MosaicAsColour(const uint8_t* raw, int32_t w, int32_t h, uint8_t* image, uint32_t chip) {
  const int32_t phase = (chip == 0x1621 || chip == 0x2B01) ? 0 : 1;
  for (int32_t y = 0; y < h; ++y) {
    const bool phaseRow = (y & 1) == phase;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t s = raw[static_cast<size_t>(y) * w + x];
      uint8_t* px = image + (static_cast<size_t>(y) * w + x) * 3;
      px[0] = px[1] = px[2] = 0;
      const bool even = (x & 1) == 0;
      if (phaseRow) {
        px[even ? 1 : 2] = s;
      } else {
        px[even ? 0 : 1] = s;
      }
    }
  }
}

void GreyFromCells(const uint8_t* raw, int32_t w, int32_t h, uint8_t* image) {
  for (int32_t y = 0; y + 1 < h; ++y) {
    const uint8_t* r1 = raw + static_cast<size_t>(y | 1) * w;
    const uint8_t* r2 = raw + static_cast<size_t>(Up2(y)) * w;
    uint8_t* out = image + static_cast<size_t>(y) * w * 3;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t c1 = Column(x | 1, w), c2 = Column(Up2(x), w);
      const uint8_t g = static_cast<uint8_t>((r1[c1] + r1[c2] + r2[c1] + r2[c2]) >> 2);
      out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = g;
    }
  }
}

int32_t OpenCvBayer(const uint8_t* raw, int32_t w, int32_t h, uint8_t* image, uint32_t chip, uint32_t chip2) {
  int code = cv::COLOR_BayerRG2BGR;
  if (chip == 0x50 || chip == 0x1621 || chip == 0x1801 || chip == 0x2C01 || (chip == 0x265 && chip2 == 0x1457))
    code = cv::COLOR_BayerGB2BGR;
  else if (chip == 0x265)
    code = cv::COLOR_BayerGR2BGR;
  try {
    const cv::Mat in(h, w, CV_8UC1, const_cast<uint8_t*>(raw));
    cv::Mat out(h, w, CV_8UC3, image);
    cv::cvtColor(in, out, code);
    if (out.data != image) return -1;
  } catch (const cv::Exception&) {
    return -1;
  }
  return 0;
}

void QuickDemosaic(const uint8_t* raw, int32_t w, int32_t h, uint8_t* image, uint32_t chip) {
  const Correction* correction = CorrectionOf(chip);
  for (int32_t y = 0; y + 1 < h; ++y) {
    int32_t a = Up2(y), b = y | 1;
    if (InP(chip)) std::swap(a, b);
    const uint8_t* ra = raw + static_cast<size_t>(a) * w;
    const uint8_t* rb = raw + static_cast<size_t>(b) * w;
    uint8_t* out = image + static_cast<size_t>(y) * w * 3;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t e = Column(Up2(x), w), o = Column(x | 1, w);
      uint8_t* px = out + 3 * x;
      px[0] = ra[e];
      px[2] = rb[o];
      px[1] = static_cast<uint8_t>((rb[e] + ra[o]) >> 1);
      if (correction) Correct(*correction, px);
    }
  }
}

void TwoSamplePreview(const uint8_t* raw, int32_t w, int32_t h, uint8_t* image, uint32_t chip) {
  for (int32_t y = 0; y + 1 < h; ++y) {
    int32_t s = y | 1, c = Up2(y);
    if (chip == 0x1621) std::swap(s, c);
    const uint8_t* rs = raw + static_cast<size_t>(s) * w;
    const uint8_t* rc = raw + static_cast<size_t>(c) * w;
    uint8_t* out = image + static_cast<size_t>(y) * w * 3;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t a = rs[Column(Up2(x), w)];
      const int32_t b = rc[Column(2 * (x / 2) + 1, w)];
      out[3 * x] = static_cast<uint8_t>(b);
      out[3 * x + 1] = static_cast<uint8_t>((a + b) >> 1);
      out[3 * x + 2] = static_cast<uint8_t>(a);
    }
  }
}

// Reciprocals for the divisions of the interpolation: for 0 <= n <= 65025
// and 1 <= d <= 255, (n * m) >> 32 with m = floor(2^32 / d) + 1 is exactly
// n / d rounded down (the error term stays below 1/d).
constexpr std::array<uint64_t, 256> MakeReciprocals() {
  std::array<uint64_t, 256> t{};
  for (uint64_t d = 1; d < 256; ++d) t[d] = (uint64_t{1} << 32) / d + 1;
  return t;
}
constexpr std::array<uint64_t, 256> kReciprocals = MakeReciprocals();

// n / d truncated toward zero, for |n| <= 65025 and |d| <= 255 (0 is taken
// as 1). Written without branches: the pixel data decide nothing here.
inline int32_t Divide(int32_t n, int32_t d) {
  const uint64_t an = static_cast<uint64_t>(n < 0 ? -n : n);
  const int32_t ad = d < 0 ? -d : (d == 0 ? 1 : d);
  const int32_t q = static_cast<int32_t>((an * kReciprocals[ad]) >> 32);
  return (n ^ d) < 0 ? -q : q;
}

// The interpolation of a missing colour along a pair of neighbours: along
// the green slope when the green lies strictly between the neighbours',
// otherwise from their mean and the green's curvature.
inline uint8_t Interpolate(int32_t a, int32_t ga, int32_t b, int32_t gb, int32_t g) {
  const bool between = ((ga < g) & (g < gb)) | ((gb < g) & (g < ga));
  const int32_t slope = a + Divide((g - ga) * (b - a), gb - ga);
  const int32_t mean = ((a + b) >> 1) + (2 * g - ga - gb) / 4;
  return Clamp255(between ? slope : mean);
}

// The visits of a pass along one axis: from `start` in steps of 2, as many
// as the frame allows with two samples of margin on the far side.
int32_t Visits(int32_t start, int32_t size) {
  int32_t count = (size - 5) / 2 + 1;
  while (count > 0 && start + 2 * (count - 1) + 2 > size - 1) --count;
  return count;
}

class EdgeDirected {
 public:
  EdgeDirected(const uint8_t* raw, int32_t w, int32_t h, uint8_t* image) : raw_(raw), w_(w), h_(h), img_(image) {}

  int32_t S(int32_t y, int32_t x) const { return raw_[static_cast<size_t>(y) * w_ + x]; }
  uint8_t* Px(int32_t y, int32_t x) const { return img_ + (static_cast<size_t>(y) * w_ + x) * 3; }
  int32_t G(int32_t y, int32_t x) const { return Px(y, x)[1]; }

  // Passes 1 and 2: green at a colour site, the colour itself into
  // `channel`, and the green sample to its right.
  void Greens(int32_t startRow, int32_t startCol, int channel) {
    const int32_t rows = Visits(startRow, h_), cols = Visits(startCol, w_);
    const size_t w = static_cast<size_t>(w_);
    for (int32_t i = 0; i < rows; ++i) {
      const int32_t y = startRow + 2 * i;
      const uint8_t* __restrict r0 = raw_ + y * w;
      const uint8_t* __restrict u1 = r0 - w;
      const uint8_t* __restrict u2 = r0 - 2 * w;
      const uint8_t* __restrict d1 = r0 + w;
      const uint8_t* __restrict d2 = r0 + 2 * w;
      uint8_t* __restrict out = img_ + y * w * 3;
      for (int32_t j = 0; j < cols; ++j) {
        const int32_t x = startCol + 2 * j;
        const int32_t X = r0[x];
        const int32_t gL = r0[x - 1], gR = r0[x + 1], gU = u1[x], gD = d1[x];
        const int32_t xL = r0[x - 2], xR = r0[x + 2], xU = u2[x], xD = d2[x];
        const int32_t horizontal = std::abs(gL - gR), vertical = std::abs(gU - gD);
        // Preference among equal costs: up, down, left, right.
        int32_t best = vertical + 2 * std::abs(X - xU), estimate = 3 * gU + gD - xU;
        if (const int32_t down = vertical + 2 * std::abs(X - xD); down < best) {
          best = down;
          estimate = 3 * gD + gU - xD;
        }
        if (const int32_t left = horizontal + 2 * std::abs(X - xL); left < best) {
          best = left;
          estimate = 3 * gL + gR - xL;
        }
        if (const int32_t right = horizontal + 2 * std::abs(X - xR); right < best) estimate = 3 * gR + gL - xR;
        const int32_t v = X + estimate;
        uint8_t* px = out + 3 * x;
        px[channel] = static_cast<uint8_t>(X);
        px[1] = v < 0 ? 0 : (v >= 1024 ? 255 : static_cast<uint8_t>(v >> 2));
        px[4] = static_cast<uint8_t>(gR);
      }
    }
  }

  // Passes 3 and 4: the missing colours of a colour row. `other` is the
  // channel missing at the site, `own` the site's own channel.
  void Colours(int32_t startRow, int32_t startCol, int own, int other) {
    const int32_t rows = Visits(startRow, h_), cols = Visits(startCol, w_);
    const size_t w = static_cast<size_t>(w_);
    for (int32_t i = 0; i < rows; ++i) {
      const int32_t y = startRow + 2 * i;
      const uint8_t* __restrict r0 = raw_ + y * w;
      const uint8_t* __restrict u1 = r0 - w;
      const uint8_t* __restrict u2 = r0 - 2 * w;
      const uint8_t* __restrict d1 = r0 + w;
      const uint8_t* __restrict d2 = r0 + 2 * w;
      uint8_t* row = img_ + y * w * 3;
      const uint8_t* up = row - w * 3;
      const uint8_t* down = row + w * 3;
      for (int32_t j = 0; j < cols; ++j) {
        const int32_t x = startCol + 2 * j;
        const int32_t X = r0[x], g = row[3 * x + 1];
        const int32_t gUL = up[3 * (x - 1) + 1], gUR = up[3 * (x + 1) + 1];
        const int32_t gDL = down[3 * (x - 1) + 1], gDR = down[3 * (x + 1) + 1];
        const int32_t gRight = row[3 * (x + 2) + 1];
        const int32_t sUL = u1[x - 1], sUR = u1[x + 1], sDL = d1[x - 1], sDR = d1[x + 1];
        const int32_t mainCost = std::abs(X - u2[x - 2]) + std::abs(X - d2[x + 2]) + std::abs(sUL - sDR) +
                                 std::abs(g - gDR) + std::abs(g - gUL);
        const int32_t antiCost = std::abs(X - u2[x + 2]) + std::abs(X - d2[x - 2]) + std::abs(sUR - sDL) +
                                 std::abs(g - gDL) + std::abs(g - gUR);
        row[3 * x + other] =
            mainCost < antiCost ? Interpolate(sUL, gUL, sDR, gDR, g) : Interpolate(sUR, gUR, sDL, gDL, g);
        const int32_t gr = r0[x + 1];
        uint8_t* right = row + 3 * (x + 1);
        right[own] = Interpolate(X, g, r0[x + 2], gRight, gr);
        right[other] = Interpolate(sUR, gUR, sDR, gDR, gr);
      }
    }
  }

  void CorrectColours(const Correction& c) {
    for (int32_t y = 2; y <= h_ - 3; ++y)
      for (int32_t x = 2; x <= w_ - 3; ++x) Correct(c, Px(y, x));
  }

 private:
  const uint8_t* raw_;
  int32_t w_, h_;
  uint8_t* img_;
};

void EdgeDirectedDemosaic(const uint8_t* raw, int32_t w, int32_t h, uint8_t* image, uint32_t chip) {
  if (w < 5 || h < 5) return;
  EdgeDirected d(raw, w, h, image);
  // One phase for every pass: the chips of the second family take the
  // first-channel samples on the odd rows throughout.
  const bool odd = InQ(chip);
  d.Greens(odd ? 3 : 2, 2, 0);
  d.Greens(odd ? 2 : 3, 3, 2);
  d.Colours(odd ? 3 : 2, 2, 0, 2);
  d.Colours(odd ? 2 : 3, 3, 2, 0);
  if (const Correction* c = CorrectionOf(chip)) d.CorrectColours(*c);
}

int32_t Yuy2(const uint8_t* raw, int32_t w, int32_t h, uint8_t* image) {
  // Pixels come in pairs sharing their chroma: an odd width is no YUY2 frame.
  if (w % 2 != 0) return -1;
  try {
    const cv::Mat in(h, w, CV_8UC2, const_cast<uint8_t*>(raw));
    cv::Mat out(h, w, CV_8UC3, image);
    cv::cvtColor(in, out, cv::COLOR_YUV2BGR_YUY2);
    if (out.data != image) return -1;
  } catch (const cv::Exception&) {
    return -1;
  }
  return 0;
}

const std::array<uint8_t, 4096>& Curve12() {
  static const std::array<uint8_t, 4096> table = [] {
    std::array<uint8_t, 4096> t{};
    for (uint32_t v = 0; v < 4096; ++v) {
      double out;
      if (v < 64)
        out = std::floor(v / 2.0 + 0.5);
      else if (v < 384)
        out = std::floor(v / 4.0 + 0.5) + 16;
      else if (v < 1024)
        out = std::floor(v / 8.0 + 0.5) + 64;
      else if (v < 2032)
        out = std::floor(v / 16.0 + 0.5) + 128;
      else
        out = 255;
      t[v] = static_cast<uint8_t>(std::min(out, 255.0));
    }
    return t;
  }();
  return table;
}

// Indexed by the two transfer bytes of a sample: first byte low.
const std::vector<uint8_t>& Curve10ByBytes() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(65536);
    for (uint32_t first = 0; first < 256; ++first)
      for (uint32_t second = 0; second < 256; ++second)
        t[first | (second << 8)] = Compand10((first << 2) | (second & 3));
    return t;
  }();
  return table;
}

template <typename Convert>
int32_t Parallel16(const uint8_t* transfer, uint32_t byteCount, uint8_t* output, uint32_t workers, Convert convert) {
  if (!transfer || !output) return -2;
  const size_t n = byteCount / 2;
  if (n == 0) return 0;
  // A pool that cannot start its workers is an answer, not an exception: the
  // frame read that called the conversion fails as any failed read does, and
  // its caller's clean-up (light off, sensor restarted) still runs.
  std::optional<TaskThreadPool> started;
  try {
    started.emplace(workers);
  } catch (const std::system_error&) {
    return kWorkersNotStarted;
  }
  TaskThreadPool& pool = *started;
  // Chunks of at least one sample, so a transfer shorter than the pool
  // still finishes.
  const size_t chunk = std::max<size_t>(1, n / pool.thread_count());
  std::vector<std::future<void>> done;
  size_t begin = 0;
  while (n - begin > chunk) {
    done.push_back(pool.submit([=] { convert(transfer, output, begin, begin + chunk); }));
    begin += chunk;
  }
  done.push_back(pool.submit([=] { convert(transfer, output, begin, n); }));
  for (auto& f : done) f.get();
  return 0;
}

}  // namespace

uint8_t Compand10(uint32_t v) {
  v &= 1023;
  if (v < 32) return static_cast<uint8_t>(v);
  if (v < 192) return static_cast<uint8_t>(32 + (v - 32) / 2);
  if (v < 512) return static_cast<uint8_t>(112 + (v - 192) / 4);
  return static_cast<uint8_t>(192 + (v - 512) / 8);
}

uint8_t Compand12(uint32_t v) { return Curve12()[v & 4095]; }

int32_t ConvertRawFrame(int32_t code, const uint8_t* raw, int32_t width, int32_t height, uint8_t* image,
                        uint32_t chip, uint32_t chip2) {
  if (!raw || !image || code < 1 || code > 8) return -2;
  if (width <= 0 || height <= 0) return 0;
  switch (code) {
    case 1:
      MosaicAsColour(raw, width, height, image, chip);
      return 0;
    case 2:
      GreyFromCells(raw, width, height, image);
      return 0;
    case 3:
      return OpenCvBayer(raw, width, height, image, chip, chip2);
    case 4:
      EdgeDirectedDemosaic(raw, width, height, image, chip);
      return 0;
    case 5:
      QuickDemosaic(raw, width, height, image, chip);
      return 0;
    case 6: {
      const size_t n = static_cast<size_t>(width) * height;
      for (size_t i = 0; i < n; ++i) image[3 * i] = image[3 * i + 1] = image[3 * i + 2] = raw[i];
      return 0;
    }
    case 7:
      TwoSamplePreview(raw, width, height, image, chip);
      return 0;
    default:
      return Yuy2(raw, width, height, image);
  }
}

int32_t FlipImage(uint8_t* image, int32_t width, int32_t height, int32_t mode) {
  if (!image) return -2;
  if (mode == 0) return 0;
  const int flipCode = mode == 2 ? 1 : (mode == 3 ? -1 : 0);
  try {
    cv::Mat m(height, width, CV_8UC3, image);
    cv::flip(m, m, flipCode);
  } catch (const cv::Exception&) {
    return -1;
  }
  return 0;
}

double HistogramPercentileLevel(const cv::Mat& image, double fraction) {
  if (image.empty() || image.depth() != CV_8U) return -1;
  cv::Mat hist;
  const int channels[] = {0};
  const int bins[] = {256};
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::calcHist(&image, 1, channels, cv::Mat(), hist, 1, bins, ranges);
  const double wanted = static_cast<double>(image.rows) * image.cols * fraction;
  double running = 0;
  for (int level = 0; level < 256; ++level) {
    running += std::round(hist.at<float>(level));
    if (running >= wanted) return level;
  }
  return -1;
}

void UnpackRaw12(const uint8_t* packed, uint8_t* frame, uint32_t width, uint32_t rows) {
  if (!packed || !frame || width == 0) return;
  const size_t rowBytes = static_cast<size_t>(width / 2) * 3;
  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t* in = packed + rowBytes * i;
    uint8_t* out = frame + static_cast<size_t>(width) * i;
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(x / 2) * 3;
      if (at + 2 >= rowBytes) {
        out[x] = x > 0 ? out[x - 1] : 0;
        continue;
      }
      const uint32_t v = (x & 1) == 0 ? in[at] * 16u + (in[at + 2] & 0x0F) : in[at + 1] * 16u + (in[at + 2] >> 4);
      out[x] = Compand12(v);
    }
  }
}

int32_t CompandTransfer10(const uint8_t* transfer, uint32_t byteCount, uint8_t* output, uint32_t workers) {
  const std::vector<uint8_t>& curve = Curve10ByBytes();
  return Parallel16(transfer, byteCount, output, workers,
                    [&curve](const uint8_t* in, uint8_t* out, size_t begin, size_t end) {
                      for (size_t k = begin; k < end; ++k) out[k] = curve[in[2 * k] | (in[2 * k + 1] << 8)];
                    });
}

int32_t TruncateTransfer16(const uint8_t* transfer, uint32_t byteCount, uint8_t* output, uint32_t workers) {
  return Parallel16(transfer, byteCount, output, workers, [](const uint8_t* in, uint8_t* out, size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) out[k] = in[2 * k];
  });
}

}  // namespace korvane

#include "Pdf417Drawing.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

namespace pdf417reader::drawing {

namespace {

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string hexToBits(const std::string& line) {
  std::istringstream in(line);
  std::string byte, bits;
  while (in >> byte) {
    // A row whose width is not a whole number of bytes ends in a single hex
    // digit: four bits, not a byte.
    const int v = std::stoi(byte, nullptr, 16);
    for (int b = 4 * int(byte.size()) - 1; b >= 0; --b) bits += ((v >> b) & 1) ? '1' : '0';
  }
  return bits;
}

}  // namespace

ModuleRows zintPdf417(const std::string& zint, const std::string& text, int ecc, int columns, bool binary) {
  ModuleRows out;
  std::string cmd = shellQuote(zint) + " -b 55 --dump --secure=" + std::to_string(ecc);
  if (binary) cmd += " --binary";
  if (columns > 0) cmd += " --cols=" + std::to_string(columns);
  cmd += " -d " + shellQuote(text) + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[4096];
  std::vector<std::string> bits;
  while (fgets(buffer, sizeof buffer, pipe.get())) {
    const std::string b = hexToBits(buffer);
    if (!b.empty()) bits.push_back(b);
  }
  // Rows are padded to whole bytes; the stop pattern ends with a bar.
  size_t width = 0;
  for (const auto& b : bits) {
    const size_t last = b.find_last_of('1');
    if (last != std::string::npos) width = std::max(width, last + 1);
  }
  for (auto& b : bits) out.rows.push_back(b.substr(0, width));
  return out;
}

std::string randomText(std::mt19937& rng, int length) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ,.-/";
  std::uniform_int_distribution<int> pick(0, int(sizeof kChars) - 2);
  std::string s;
  for (int i = 0; i < length; ++i) s += kChars[pick(rng)];
  return s;
}

DrawnSymbol drawSymbol(const ModuleRows& rows, const DrawOptions& o) {
  DrawnSymbol out;
  std::mt19937 rng(o.seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  cv::Mat page(o.page, CV_8U);
  // A light page with a soft gradient and text-like marks.
  const double base = 215 + 25 * uni(rng);
  for (int y = 0; y < page.rows; ++y)
    for (int x = 0; x < page.cols; ++x)
      page.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(base - 10.0 * y / page.rows);
  if (o.clutter) {
    const int lines = 8 + int(uni(rng) * 10);
    for (int i = 0; i < lines; ++i) {
      const int y = int(uni(rng) * page.rows), x = int(uni(rng) * page.cols * 0.7);
      const int h = 6 + int(uni(rng) * 14);
      int cx = x;
      const int words = 2 + int(uni(rng) * 8);
      for (int w = 0; w < words; ++w) {
        const int len = int(h * (1.5 + uni(rng) * 4));
        for (int k = 0; k < len; k += std::max(2, h / 3))
          cv::rectangle(page,
                        cv::Rect(cx + k, y + int(uni(rng) * h / 3), std::max(1, h / 6), h - int(uni(rng) * h / 2)),
                        cv::Scalar(40 + uni(rng) * 60), cv::FILLED);
        cx += len + h;
      }
    }
  }
  const int W = rows.width(), R = int(rows.rows.size());
  if (W == 0 || R == 0) {
    out.image = page;
    return out;
  }
  // Upright symbol at a whole number of pixels per module with a quiet zone.
  const int k = std::max(2, int(std::ceil(o.pxPerModule * 2)));
  const int rowPx = int(std::lround(o.rowHeightModules * k));
  const int quiet = 2 * k;
  cv::Mat upright(R * rowPx + 2 * quiet, W * k + 2 * quiet, CV_8U, cv::Scalar(255));
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < W; ++c)
      if (rows.rows[size_t(r)][size_t(c)] == '1')
        upright(cv::Rect(quiet + c * k, quiet + r * rowPx, k, rowPx)).setTo(0);
  const double f = o.pxPerModule / k;  // page pixels per upright pixel
  cv::GaussianBlur(upright, upright, cv::Size(), std::max(0.3, 0.45 / f));
  const double wPx = upright.cols * f, hPx = upright.rows * f;
  // Symbol centre on the page so that the turned symbol fits.
  const double a = o.angleDegrees * CV_PI / 180.0;
  const double ext = std::abs(std::cos(a)) * wPx + std::abs(std::sin(a)) * hPx;
  const double eyt = std::abs(std::sin(a)) * wPx + std::abs(std::cos(a)) * hPx;
  const double cx = ext / 2 + uni(rng) * std::max(0.0, page.cols - ext);
  const double cy = eyt / 2 + uni(rng) * std::max(0.0, page.rows - eyt);
  auto place = [&](double ux, double uy) {
    // Upright pixel -> page point: scale, perspective shortening of the right
    // side, turn about the centre.
    double x = ux * f - wPx / 2, y = uy * f - hPx / 2;
    const double t = (x + wPx / 2) / wPx;
    y *= 1.0 - o.perspective * t;
    return cv::Point2f(float(cx + x * std::cos(a) - y * std::sin(a)), float(cy + x * std::sin(a) + y * std::cos(a)));
  };
  const std::vector<cv::Point2f> src{
      {0.f, 0.f}, {float(upright.cols), 0.f}, {float(upright.cols), float(upright.rows)}, {0.f, float(upright.rows)}};
  std::vector<cv::Point2f> dst;
  for (const auto& p : src) dst.push_back(place(p.x, p.y));
  const cv::Mat H = cv::getPerspectiveTransform(src, dst);
  cv::Mat warped, mask;
  cv::warpPerspective(upright, warped, H, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
  cv::warpPerspective(cv::Mat(upright.size(), CV_8U, cv::Scalar(255)), mask, H, page.size(), cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, cv::Scalar(0));
  // Paper under the symbol is white; ink darkens the page.
  for (int y = 0; y < page.rows; ++y)
    for (int x = 0; x < page.cols; ++x) {
      const double m = mask.at<uint8_t>(y, x) / 255.0;
      if (m <= 0) continue;
      const double v = page.at<uint8_t>(y, x) * (1 - m) + m * (25 + warped.at<uint8_t>(y, x) * (base - 25) / 255.0);
      page.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(v);
    }
  auto quad = [&](double x0, double x1) {
    const double y0 = quiet, y1 = quiet + R * rowPx;
    return std::array<cv::Point2f, 4>{place(quiet + x0 * k, y0), place(quiet + x1 * k, y0), place(quiet + x1 * k, y1),
                                      place(quiet + x0 * k, y1)};
  };
  out.symbol = quad(0, W);
  out.start = quad(0, 17);
  out.stop = quad(W - 18, W);
  out.modulePx = o.pxPerModule;
  double ang = std::fmod(o.angleDegrees, 360.0);
  if (ang < 0) ang += 360.0;
  out.upsideDown = ang > 90.0 && ang < 270.0;
  out.fits = true;
  for (const auto& p : out.symbol)
    if (p.x < 0 || p.y < 0 || p.x >= page.cols || p.y >= page.rows) out.fits = false;
  if (o.unevenLight > 0) {
    const double phase = uni(rng) * CV_PI * 2;
    for (int y = 0; y < page.rows; ++y)
      for (int x = 0; x < page.cols; ++x) {
        const double g = 1.0 - o.unevenLight * 0.5 * (1 + std::sin(phase + 3.0 * x / page.cols + 2.0 * y / page.rows));
        page.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(page.at<uint8_t>(y, x) * g);
      }
  }
  if (o.blurSigma > 0) cv::GaussianBlur(page, page, cv::Size(), o.blurSigma);
  if (o.noiseSigma > 0) {
    cv::Mat noise(page.size(), CV_32F);
    cv::RNG cvrng(o.seed);
    cvrng.fill(noise, cv::RNG::NORMAL, 0, o.noiseSigma);
    cv::Mat f32;
    page.convertTo(f32, CV_32F);
    f32 += noise;
    f32.convertTo(page, CV_8U);
  }
  if (o.jpegQuality > 0) {
    std::vector<uint8_t> bytes;
    cv::imencode(".jpg", page, bytes, {cv::IMWRITE_JPEG_QUALITY, o.jpegQuality});
    page = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
  }
  out.image = page;
  return out;
}

}  // namespace pdf417reader::drawing

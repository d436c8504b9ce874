// Test pages for the 2D code module, made here and never shipped: zint draws
// each symbol as a module pattern (--dump), the pattern is rendered at a
// chosen module size, turned and blurred as asked, and pasted into an A4
// page at 300 dpi (or a 1280 x 720 frame) of seeded paper noise. Each pasted
// code keeps zint's input text (the oracle) and where it landed, and a
// document description with matching field rectangles can be made from the
// page.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/ImageOperations.h"
#include "results/raw_image.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"

namespace codes2d_test {

// zint symbologies.
inline constexpr int kZintQr = 58;
inline constexpr int kZintMicroQr = 97;
inline constexpr int kZintAztec = 92;
inline constexpr int kZintDataMatrix = 71;

// 300 dpi in pixels per metre.
inline constexpr int32_t kPpm300 = 11811;

// The module pattern zint dumps for a square symbol (255 light, 0 dark).
inline cv::Mat ZintModules(int symbology, const std::string& text) {
  const std::string command = std::string(TAVRIN_ZINT) + " -b " + std::to_string(symbology) + " --square -d '" +
                              text + "' --dump 2>/dev/null";
  std::vector<std::vector<int>> rows;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  char buffer[8192];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::vector<int> bits;
    for (const char* c = buffer; *c; ++c) {
      int v;
      if (*c >= '0' && *c <= '9') v = *c - '0';
      else if (*c >= 'A' && *c <= 'F') v = *c - 'A' + 10;
      else continue;
      for (int b = 3; b >= 0; --b) bits.push_back((v >> b) & 1);
    }
    if (!bits.empty()) rows.push_back(bits);
  }
  ::pclose(pipe);
  const int n = static_cast<int>(rows.size());
  cv::Mat modules(n, n, CV_8UC1, cv::Scalar(255));
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n && c < static_cast<int>(rows[r].size()); ++c)
      if (rows[r][c]) modules.at<uint8_t>(r, c) = 0;
  return modules;
}

// The symbol at `module` pixels per module inside a quiet zone of four
// modules, dark 25 and light 230.
inline cv::Mat RenderSymbol(const cv::Mat& modules, int module) {
  cv::Mat symbol;
  cv::resize(modules, symbol, cv::Size(modules.cols * module, modules.rows * module), 0, 0, cv::INTER_NEAREST);
  cv::Mat out(symbol.rows + 8 * module, symbol.cols + 8 * module, CV_8UC1, cv::Scalar(255));
  symbol.copyTo(out(cv::Rect(4 * module, 4 * module, symbol.cols, symbol.rows)));
  out.convertTo(out, CV_8UC1, (230.0 - 25.0) / 255.0, 25.0);
  return out;
}

struct Placed {
  std::string text;
  int symbology = 0;
  cv::Rect rect;  // where the symbol with its quiet zone lies on the page
  cv::Rect symbolRect;  // the symbol alone (axis-aligned bounds)
};

struct PasteJob {
  int symbology;
  std::string text;
  int module;  // pixels per module
  cv::Point at;  // top-left corner of the pasted image
  double angle = 0;  // degrees, counter-clockwise
  double blur = 0;   // Gaussian sigma, 0 for none
};

// A page of seeded paper noise with the symbols pasted in.
struct Page {
  Page(int width, int height, uint32_t seed) : image(height, width, CV_8UC1), random(seed) {
    cv::Mat noise(height, width, CV_8UC1);
    cv::randu(noise, 0, 12);
    image.setTo(cv::Scalar(214));
    image += noise;
  }

  // Pastes a symbol; the record of where it went.
  Placed paste(const PasteJob& job) {
    const cv::Mat modules = ZintModules(job.symbology, job.text);
    cv::Mat symbol = RenderSymbol(modules, job.module);
    const int q = 4 * job.module;
    cv::Rect core(q, q, modules.cols * job.module, modules.rows * job.module);
    if (job.angle != 0) {
      const cv::Point2f centre(symbol.cols / 2.0f, symbol.rows / 2.0f);
      cv::Mat turn = cv::getRotationMatrix2D(centre, job.angle, 1.0);
      const cv::Rect2f box = cv::RotatedRect(centre, symbol.size(), static_cast<float>(job.angle)).boundingRect2f();
      turn.at<double>(0, 2) += box.width / 2.0 - centre.x;
      turn.at<double>(1, 2) += box.height / 2.0 - centre.y;
      cv::Mat turned;
      cv::warpAffine(symbol, turned, turn, cv::Size(static_cast<int>(box.width), static_cast<int>(box.height)),
                     cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(230));
      std::vector<cv::Point2f> corners = {core.tl(), cv::Point2f(core.br().x, core.y), core.br(),
                                          cv::Point2f(core.x, core.br().y)},
                               moved;
      cv::transform(corners, moved, turn);
      core = cv::boundingRect(moved);
      symbol = turned;
    }
    if (job.blur > 0) cv::GaussianBlur(symbol, symbol, cv::Size(0, 0), job.blur);
    const cv::Rect where(job.at, symbol.size());
    symbol.copyTo(image(where));
    return Placed{job.text, job.symbology, where, core + job.at};
  }

  // A light gradient over the page (uneven light) of `depth` grey levels.
  void unevenLight(int depth) {
    for (int y = 0; y < image.rows; ++y) {
      uint8_t* row = image.ptr<uint8_t>(y);
      for (int x = 0; x < image.cols; ++x)
        row[x] = cv::saturate_cast<uint8_t>(row[x] - depth * x / image.cols);
    }
  }

  cv::Mat image;
  std::mt19937 random;
};

// An owned raw-image container of a top-down grey image.
struct RawImage {
  RawImage(const cv::Mat& grey, uint32_t light, int32_t ppm) {
    cv::Mat bottomUp;
    cv::flip(grey, bottomUp, 0);
    raw = rawImageFromMat(bottomUp, ppm, ppm);
    container.result_type = 1;
    container.light = light;
    container.buf_length = sizeof(TRawImageContainer);
    container.buffer = reinterpret_cast<uint8_t*>(&raw);
  }
  ~RawImage() { FreeRawImageBlocks(raw); }
  RawImage(const RawImage&) = delete;
  RawImage& operator=(const RawImage&) = delete;
  TRawImageContainer raw{};
  TResultContainer container{};
};

// The page after a JPEG round trip at the quality given (the imaging
// library's codec; its blocks stay with its allocation registry).
inline cv::Mat JpegRoundTrip(const cv::Mat& grey, int quality) {
  RawImage raw(grey, 6, kPpm300);
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  imaging::ImageSaveRequest request{imaging::kFormatJpeg, quality, &raw.container, nullptr, &bytes, &length};
  if (imaging::EncodeContainerImage(&request) != 0 || bytes == nullptr) return {};
  TResultContainer decoded{};
  if (imaging::DecodeImageMemory(bytes, length, imaging::kFormatJpeg, &decoded, true) != 0) return {};
  const cv::Mat view = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(decoded.buffer));
  cv::Mat top;
  cv::flip(view, top, 0);
  if (top.channels() == 3) cv::cvtColor(top, top, cv::COLOR_BGR2GRAY);
  return top;
}

// The description field of a pasted symbol: its rectangle in metres, y
// measured from the page bottom.
inline Json::Value FieldEntry(const cv::Rect& r, int rows, int32_t ppm, int codeType, int number) {
  Json::Value entry;
  entry["codeType"] = codeType;
  entry["number"] = number;
  Json::Value rel;
  rel["left"] = static_cast<double>(r.x) / ppm;
  rel["right"] = static_cast<double>(r.x + r.width) / ppm;
  rel["top"] = static_cast<double>(rows - r.y) / ppm;
  rel["bottom"] = static_cast<double>(rows - (r.y + r.height)) / ppm;
  entry["relRect"] = rel;
  return entry;
}

// A parsed document description in a container of type 63.
struct Description {
  explicit Description(const Json::Value& barcodeRects) {
    if (!barcodeRects.isNull()) value["document"]["barcodeRects"] = barcodeRects;
    else value["document"]["name"] = "page";
    container.result_type = 63;
    container.buf_length = 1;
    container.buffer = reinterpret_cast<uint8_t*>(&value);
  }
  Json::Value value;
  TResultContainer container{};
};

}  // namespace codes2d_test
